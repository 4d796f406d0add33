// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/common/plimerror.h"
#include "core/image/imagecodes.h"
#include "core/image/imagefile.h"
#include "core/image/plimimage.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <set>

// Checks the 12288-byte image layout, the validity tables and their texts, and reading and writing
// image files.
class TestImage : public QObject
{
    Q_OBJECT
private slots:
    void fieldOffsets_data();
    void fieldOffsets();
    void handlerAccess();
    void consistencyMark();
    void validity();
    void displayTexts_data();
    void displayTexts();
    void commandListSizes();
    void readFile_data();
    void readFile();
    void readFailures();
    void writeReadRoundTrip();
    void failedWriteKeepsOldFile();
};

namespace {

// Ranges as the controller documents them, written out independently of the code under test.
std::set<int> expand(std::initializer_list<std::pair<int, int>> ranges)
{
    // Turns inclusive ranges into a set of values, so a value in two ranges counts once.
    std::set<int> values;
    for (const auto &[first, last] : ranges) {
        for (int v = first; v <= last; ++v)
            values.insert(v);
    }
    return values;
}

} // namespace

void TestImage::fieldOffsets_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("fieldIndex");
    // Each row: where the field must lie; the test writes through the member and looks where
    // the bytes land in the record.
    const struct
    {
        const char *name;
        int offset;
        int size;
    } fields[] = {{"Identifier1", 0, 3},    {"Res0", 3, 1},           {"IfButton", 4, 96},
                  {"Res1", 100, 4},         {"IfRelais", 104, 24},    {"Res2", 128, 76},
                  {"IfComport", 204, 64},   {"Res3", 268, 36},        {"IfTCP", 304, 252},
                  {"Res4", 556, 48},        {"IfWait", 604, 65},      {"Res5", 669, 35},
                  {"IfCount", 704, 26},     {"Res6", 730, 74},        {"IfVolume", 804, 144},
                  {"Res7", 948, 56},        {"IfPlimnet", 1004, 21},  {"Res8", 1025, 3071},
                  {"Identifier2", 4096, 3}, {"CmdStack", 4099, 3955}, {"Res9", 8054, 138},
                  {"Identifier3", 8192, 3}, {"Handlers", 8195, 4000}, {"Res10", 12195, 93}};
    // fieldIndex selects the member from the pointer list in fieldOffsets, so that list and this
    // table must keep the same order.
    int index = 0;
    for (const auto &field : fields)
        QTest::newRow(field.name) << field.offset << field.size << index++;
}

void TestImage::fieldOffsets()
{
    QFETCH(int, offset);
    QFETCH(int, size);
    QFETCH(int, fieldIndex);

    TplimSuite1Image image {};
    // Holds a pointer to the first byte of each field. For IfPlimnet and Handlers, this is the
    // first byte of their first member.
    quint8 *const members[] = {image.Identifier1,
                               &image.Res0,
                               image.IfButton,
                               image.Res1,
                               image.IfRelais,
                               image.Res2,
                               image.IfComport,
                               image.Res3,
                               image.IfTCP,
                               image.Res4,
                               image.IfWait,
                               image.Res5,
                               image.IfCount,
                               image.Res6,
                               image.IfVolume,
                               image.Res7,
                               &image.IfPlimnet.plimnetGroup,
                               image.Res8,
                               image.Identifier2,
                               image.CmdStack,
                               image.Res9,
                               image.Identifier3,
                               &image.Handlers[0].Actions[0].OutTaskID,
                               image.Res10};
    // The last byte of the field is reached from its first byte, size - 1 bytes further on.
    quint8 *first = members[fieldIndex];
    first[0] = 0xA5;
    // For a one-byte field this overwrites the 0xA5 just written, which is why the checks expect
    // 0x5A when size is 1.
    first[size - 1] = 0x5A;
    const QByteArray bytes = image.toByteArray();
    QCOMPARE(bytes.size(), 12288);
    QCOMPARE(quint8(bytes[offset]), quint8(size == 1 ? 0x5A : 0xA5));
    QCOMPARE(quint8(bytes[offset + size - 1]), quint8(0x5A));
    // The image starts all zero, so exactly two bytes (one for a one-byte field) may differ. This
    // proves no neighbouring byte was touched.
    QCOMPARE(bytes.count(char(0)), 12288 - (size == 1 ? 1 : 2));
}

void TestImage::handlerAccess()
{
    TplimSuite1Image image {};
    image.IfPlimnet.plimnetGroup = 7;
    image.action(10, 1) = {0x11, 0x22};
    image.action(199, 10) = {0x33, 0x44};
    const QByteArray bytes = image.toByteArray();
    // Offset 1004 is where IfPlimnet starts, and plimnetGroup is its first byte.
    QCOMPARE(quint8(bytes[1004]), quint8(7));
    // Handlers start at 8195, with 20 bytes per event (ten 2-byte actions). Event 10, action 1 is
    // at 8195 + 10 × 20 = 8395, and its command is the next byte.
    QCOMPARE(quint8(bytes[8395]), quint8(0x11));
    QCOMPARE(quint8(bytes[8396]), quint8(0x22));
    // Event 199, action 10 is at 8195 + 199 × 20 + 9 × 2 = 12193, the last pair before Res10.
    QCOMPARE(quint8(bytes[12193]), quint8(0x33));
    QCOMPARE(quint8(bytes[12194]), quint8(0x44));
    QCOMPARE(actionOffset(10, 1), 8395);
    QCOMPARE(actionOffset(199, 10), 12193);
}

void TestImage::consistencyMark()
{
    TplimSuite1Image image {};
    // The consistency mark is the third byte of each identifier, at offsets 2, 4098 and 8194.
    image.Identifier1[2] = image.Identifier2[2] = image.Identifier3[2] = 0x42;
    image.Identifier1[0] = 1; // only the third bytes count
    QVERIFY(image.isConsistent());
    // Changing any one of the three marks alone must break consistency.
    for (int offset : {2, 4098, 8194}) {
        TplimSuite1Image broken = image;
        broken.data()[offset] = 0x43;
        QVERIFY2(!broken.isConsistent(), qPrintable(QString::number(offset)));
    }
}

void TestImage::validity()
{
    // The input-event ranges hold 40 + 10 + 5 + 12 + 20 = 87 ids. The output ranges below hold 8 +
    // 4 + 4 + 2 + 2 + 5 + 2 + 2 = 29.
    const std::set<int> inTasks = expand({{10, 49}, {60, 69}, {80, 84}, {90, 101}, {180, 199}});
    const std::set<int> outTasks
        = expand({{10, 17}, {20, 23}, {30, 33}, {40, 41}, {50, 51}, {60, 64}, {70, 71}, {75, 76}});
    QCOMPARE(int(inTasks.size()), 87);
    QCOMPARE(int(outTasks.size()), 29);

    // Command range of each interface, straight from the command table
    const auto commandRange = [](int id) -> std::pair<int, int> {
        if (id >= 10 && id <= 17)
            return {10, 16};
        if ((id >= 20 && id <= 23) || (id >= 30 && id <= 33))
            return {20, 56};
        if (id == 40)
            return {60, 69};
        if (id == 41)
            return {90, 99};
        if (id == 50 || id == 51)
            return {70, 71};
        if (id >= 60 && id <= 64)
            return {75, 78};
        if (id == 70 || id == 71)
            return {80, 82};
        if (id == 75 || id == 76)
            return {85, 87};
        // {1, 0} is an empty range, so ids without commands accept no command at all.
        return {1, 0};
    };

    for (int v = 0; v < 256; ++v) {
        QCOMPARE(IsValidInTaskID(quint8(v)), inTasks.count(v) == 1);
        QCOMPARE(IsValidOutTaskID(quint8(v)), outTasks.count(v) == 1);
        // The leaf text is empty exactly for ids that are not input events.
        QCOMPARE(inTaskLeafText(quint8(v)).isEmpty(), inTasks.count(v) == 0);
        const auto [first, last] = commandRange(v);
        for (int cmd = 0; cmd < 256; ++cmd) {
            const bool expected = outTasks.count(v) && cmd >= first && cmd <= last;
            // Uses QFAIL with the pair in its message rather than QCOMPARE, so a failure among the
            // 65536 checks names the id and command.
            if (IsValidOutTaskCmd(quint8(v), quint8(cmd)) != expected)
                QFAIL(qPrintable(QStringLiteral("IsValidOutTaskCmd(%1, %2)").arg(v).arg(cmd)));
            // A command text exists exactly for the valid pairs.
            QCOMPARE(outTaskCmdText(quint8(v), quint8(cmd)).isEmpty(), !expected);
        }
    }
    // The examples the controller's documentation gives
    QVERIFY(IsValidOutTaskCmd(20, 56));
    QVERIFY(!IsValidOutTaskCmd(20, 57));
    QVERIFY(!IsValidOutTaskCmd(10, 17));
}

void TestImage::displayTexts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("text");

    // kind picks the function under test: group or leaf text for an input event, interface text
    // for an output id, or otherwise command text for an id and command pair.
    const auto row
        = [](const char *name, const char *kind, int code, int command, const char *text) {
              QTest::newRow(name) << QString::fromUtf8(kind) << code << command
                                  << QString::fromUtf8(text);
          };
    row("group key 1", "group", 10, 0, "Taste 1");
    row("group key 8", "group", 49, 0, "Taste 8");
    row("leaf key press", "leaf", 10, 0, "drücken");
    row("leaf key release", "leaf", 16, 0, "loslassen");
    row("leaf key hold", "leaf", 22, 0, "halten");
    row("leaf first", "leaf", 28, 0, "1. Druck");
    row("leaf second", "leaf", 49, 0, "2. Druck");
    row("group com", "group", 69, 0, "Com 1");
    row("leaf com", "leaf", 69, 0, "Befehl 10");
    row("group wait", "group", 80, 0, "Warten");
    row("leaf wait", "leaf", 84, 0, "Trigger 5");
    row("group counter 1", "group", 94, 0, "Zähler 1");
    row("group counter 2", "group", 95, 0, "Zähler 2");
    row("leaf counter", "leaf", 95, 0, "Zähler auf  1");
    row("leaf counter last", "leaf", 99, 0, "Zähler auf  5");
    row("group volume", "group", 101, 0, "Lautstärke-Steuerung");
    row("leaf volume", "leaf", 101, 0, "Trigger 2");
    row("group plimnet", "group", 180, 0, "plimnet");
    row("leaf plimnet", "leaf", 189, 0, "Trigger 10");
    row("group macros", "group", 190, 0, "Macros");
    row("leaf macros", "leaf", 199, 0, "Trigger 10");
    row("if none", "interface", 0, 0, "nicht belegt");
    row("if led", "interface", 17, 0, "LED 8");
    row("if com", "interface", 21, 0, "Com 2");
    row("if tcp", "interface", 33, 0, "TCP 4");
    row("if macro", "interface", 40, 0, "Macro");
    row("if plimnet", "interface", 41, 0, "plimnet");
    row("if relay", "interface", 51, 0, "Relais 2");
    row("if wait", "interface", 64, 0, "Warten 5");
    row("if counter", "interface", 70, 0, "Zähler 1");
    row("if volume", "interface", 76, 0, "Lautstärke-Steuerung 2");
    // Id 18 falls between the LED ids 10 to 17 and the Com ids 20 to 23, so it has no text.
    row("if invalid", "interface", 18, 0, "");
    row("led on", "command", 10, 10, "an");
    row("led group", "command", 11, 14, "An/Grp. aus");
    row("led all", "command", 12, 16, "Alle aus");
    row("com first", "command", 20, 20, "Befehl 1");
    row("com last numbered", "command", 21, 54, "Befehl 35");
    row("com volume 1", "command", 30, 55, "Lautstärke 1");
    row("tcp volume 2", "command", 33, 56, "Lautstärke 2");
    row("macro", "command", 40, 69, "Macro 10 Trigger");
    row("plimnet", "command", 41, 90, "plimnet 1 Trigger");
    row("relay on", "command", 50, 70, "an");
    row("relay off", "command", 51, 71, "aus");
    row("wait fire", "command", 60, 78, "Auslösen");
    row("wait reset", "command", 64, 77, "Reset");
    row("counter sub", "command", 70, 81, "Subtrahieren");
    row("counter reset", "command", 71, 82, "Reset");
    row("volume 50", "command", 75, 87, "50%");
    // Command 10 is valid for LEDs but not for a relay, so the command text depends on the pair,
    // not on the command alone.
    row("led code on relay", "command", 50, 10, "");
}

void TestImage::displayTexts()
{
    QFETCH(QString, kind);
    QFETCH(int, code);
    QFETCH(int, command);
    QFETCH(QString, text);
    QString actual;
    if (kind == "group")
        actual = inTaskGroupText(quint8(code));
    else if (kind == "leaf")
        actual = inTaskLeafText(quint8(code));
    else if (kind == "interface")
        actual = outTaskText(quint8(code));
    else
        actual = outTaskCmdText(quint8(code), quint8(command));
    QCOMPARE(actual, text);
}

void TestImage::commandListSizes()
{
    const auto count = [](int id) {
        int n = 0;
        for (int cmd = 0; cmd < 256; ++cmd)
            n += IsValidOutTaskCmd(quint8(id), quint8(cmd)) ? 1 : 0;
        return n;
    };
    // Each count is the width of the range in validity: 10 to 16 gives 7, 20 to 56 gives 37, 60 to
    // 69 gives 10, 75 to 78 gives 4, and so on.
    QCOMPARE(count(10), 7);
    QCOMPARE(count(20), 37);
    QCOMPARE(count(30), 37);
    QCOMPARE(count(40), 10);
    QCOMPARE(count(41), 10);
    QCOMPARE(count(50), 2);
    QCOMPARE(count(60), 4);
    QCOMPARE(count(70), 3);
    QCOMPARE(count(75), 3);
    QCOMPARE(count(0), 0);
}

void TestImage::readFile_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("succeeds");
    // A file must hold at least 12288 bytes. Any extra bytes after that are ignored.
    QTest::newRow("exact") << 12288 << true;
    QTest::newRow("one short") << 12287 << false;
    QTest::newRow("empty") << 0 << false;
    QTest::newRow("longer") << 20000 << true;
}

void TestImage::readFile()
{
    QFETCH(int, size);
    QFETCH(bool, succeeds);
    QTemporaryDir dir;
    const QString path = dir.filePath("image.plim1");
    QByteArray bytes(size, Qt::Uninitialized);
    // The value depends on the position, so a byte read from the wrong offset shows up in the
    // comparison.
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + 3);
    QVERIFY(writeBytes(path, bytes));

    if (succeeds) {
        const TplimSuite1Image image = readImageFile(path);
        // From the longer file, only the first 12288 bytes become the image.
        QCOMPARE(image.toByteArray(), bytes.left(12288));
    } else {
        QVERIFY_THROWS_EXCEPTION(PlimError, readImageFile(path));
    }
}

void TestImage::readFailures()
{
    QTemporaryDir dir;
    try {
        readImageFile(dir.filePath("missing.plim1"));
        QFAIL("a missing file was read");
    } catch (const PlimError &error) {
        // The message names the file that failed.
        QVERIFY2(error.message().contains("missing.plim1"), qPrintable(error.message()));
#ifndef Q_OS_WIN
        // On systems other than Windows, the message includes the system's English text for a
        // missing file.
        QVERIFY2(error.message().contains("No such file"), qPrintable(error.message()));
#endif
        // The system's own reason, in its words (Windows: also in the user's language)
        QFile probe(dir.filePath("missing.plim1"));
        QVERIFY(!probe.open(QIODevice::ReadOnly));
        // The message ends with the same reason that QFile gives when it opens the same path.
        QVERIFY2(error.message().endsWith(": " + probe.errorString()), qPrintable(error.message()));
    }
    // A folder in place of a file must also be refused.
    QVERIFY_THROWS_EXCEPTION(PlimError, readImageFile(dir.path()));
}

void TestImage::writeReadRoundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("round.plim1");
    // A longer file is written first, so the size check below shows that the write replaced it
    // instead of overwriting only its start.
    QVERIFY(writeBytes(path, QByteArray(30000, 'x'))); // an existing longer file is replaced
    const TplimSuite1Image image = randomImage(4711);
    writeImageFile(path, image);
    QCOMPARE(QFileInfo(path).size(), 12288);
    // Checks that the image compares equal to the original and that the file's bytes match it.
    QVERIFY(readImageFile(path) == image);
    QCOMPARE(readBytes(path), image.toByteArray());
}

void TestImage::failedWriteKeepsOldFile()
{
    QTemporaryDir dir;
#ifdef Q_OS_WIN
    // Windows does not replace a file that another handle holds open without sharing its
    // deletion (as Qt opens files), so the write fails at the swap and the old file stays.
    // Names as long as below exceed Windows' path limit.
    const QString path = dir.filePath("old.plim1");
    const TplimSuite1Image old = randomImage(1);
    writeImageFile(path, old);
    QFile holder(path);
    // Holding the file open makes the later replacement fail on Windows.
    QVERIFY(holder.open(QIODevice::ReadOnly));
    QVERIFY_THROWS_EXCEPTION(PlimError, writeImageFile(path, randomImage(2)));
    holder.close();
#else
    // The longest name the file system takes is written like any other (the temporary file
    // beside it keeps only the start of the name); a write that fails (a full disk, for every
    // writer) is tst_filewriters' table. Here a file in the target's place that is a folder
    // of its own fails the swap, for root too, and the old file beside it stays.
    const QString longPath = dir.filePath(QString(249, 'o') + ".plim1");
    writeImageFile(longPath, randomImage(4));
    writeImageFile(longPath, randomImage(5));
    // The same seed gives the same image, so the second write is the one expected here.
    QCOMPARE(readBytes(longPath), randomImage(5).toByteArray());
    // Removes the long-named file so that the folder listing below holds only old.plim1.
    QVERIFY(QFile::remove(longPath));
    const QString path = dir.filePath("old.plim1");
    const TplimSuite1Image old = randomImage(1);
    writeImageFile(path, old);
    // A folder named like the target stands in the write's path, so the swap cannot put a file
    // there.
    QVERIFY(QDir(dir.path()).mkdir("sub.plim1"));
    QVERIFY_THROWS_EXCEPTION(PlimError, writeImageFile(dir.filePath("sub.plim1"), randomImage(2)));
    // rmdir succeeds only on an empty folder, so the failed write left nothing inside it.
    QVERIFY(QDir(dir.path()).rmdir("sub.plim1"));
#endif
    QCOMPARE(readBytes(path), old.toByteArray());
    // The only file left is the old one, so the failed write left no temporary file behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList {path.section('/', -1)});

    // A folder given as the target
    QVERIFY_THROWS_EXCEPTION(PlimError, writeImageFile(dir.path(), randomImage(3)));
    // The refused write left the folder as a folder.
    QVERIFY(QFileInfo(dir.path()).isDir());
}

QTEST_GUILESS_MAIN(TestImage)
#include "tst_image.moc"
