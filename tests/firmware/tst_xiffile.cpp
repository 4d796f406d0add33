// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/common/confinedread.h"
#include "core/firmware/firmwarefolder.h"
#include "core/firmware/firmwareprereqs.h"
#include "core/firmware/firmwarerelease.h"
#include "core/firmware/localaddress.h"
#include "core/firmware/xiffile.h"
#include "core/firmware/xifsubnet.h"
#include "support/fixedlocaladdress.h"
#include "support/testfiles.h"
#include "support/testhelpers.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#endif
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// A second marker for AddressSanitizer, taken from __has_feature, which hugeFileMemory checks
// alongside __SANITIZE_ADDRESS__.
#define PLIM_TEST_ASAN 1
#endif
#endif

namespace {

// A marker no row's real value equals, used to express an absent value in the data table.
const QString missing = QStringLiteral("<missing>");

QByteArray utf16(const QString &text, QStringEncoder::Encoding encoding)
{
    // WriteBom puts the byte-order mark in front of the text. badFiles_data drops those first two
    // bytes with mid(2) to get text without a mark.
    QStringEncoder encoder(encoding, QStringEncoder::Flag::WriteBom);
    return encoder.encode(text);
}

} // namespace

class TestXifFile : public QObject
{
    Q_OBJECT
private slots:
    void values_data();
    void values();
    void flags_data();
    void flags();
    void numbers_data();
    void numbers();
    void encodings_data();
    void encodings();
    void badFiles_data();
    void badFiles();
    void missingFileReadsEmpty();
    void longValues();
    void hugeFile();
    void characterAcrossChunks_data();
    void characterAcrossChunks();
    void hugeFileMemory();
    void imagePaths_data();
    void imagePaths();
    void imageConfinement_data();
    void imageConfinement();
    void openImage_data();
    void openImage();
    void refusalWordings_data();
    void refusalWordings();
    void openedImageIsChecked_data();
    void openedImageIsChecked();
    void compareSubnet_data();
    void compareSubnet();
    void localAddressRule_data();
    void localAddressRule();
    void systemLocalAddressIsIPv4();
};

void TestXifFile::values_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    // CR LF line ends are the plain case here.
    const QByteArray base = "[FWINFO]\r\nVersion=1.2\r\n";
    QTest::newRow("plain") << base << "FWINFO"
                           << "Version"
                           << "1.2";
    // Section and key names match without regard to case, whichever side is upper case.
    QTest::newRow("lower-case names in file")
        << QByteArray("[bootloader]\nenable=1\n") << "BOOTLOADER"
        << "Enable"
        << "1";
    QTest::newRow("mixed-case query") << base << "fwInfo"
                                      << "VERSION"
                                      << "1.2";
    // Spaces and tabs around the key, the equals sign and the value are dropped, while blanks
    // inside the value stay.
    QTest::newRow("blanks around")
        << QByteArray("[FWINFO]\n  Version \t=  \t 1.2 \t \n") << "FWINFO"
        << "Version"
        << "1.2";
    QTest::newRow("blanks inside kept")
        << QByteArray("[FWINFO]\nProduct= plim Control  2 \n") << "FWINFO"
        << "Product"
        << "plim Control  2";
    QTest::newRow("section with blanks") << QByteArray("  [ FWINFO ]  \nVersion=3\n") << "FWINFO"
                                         << "Version"
                                         << "3";
    // One matching pair of quotes is removed after trimming, and everything between them is kept,
    // blanks included.
    QTest::newRow("double quotes") << QByteArray("[F]\nK=\" a b \"\n") << "F"
                                   << "K"
                                   << " a b ";
    QTest::newRow("single quotes") << QByteArray("[F]\nK='x'\n") << "F"
                                   << "K"
                                   << "x";
    // Only the outer pair comes off: ""x"" reads as "x".
    QTest::newRow("only one pair") << QByteArray("[F]\nK=\"\"x\"\"\n") << "F"
                                   << "K"
                                   << "\"x\"";
    // A quote counts only as part of a matching pair at both ends, so mixed, inner or lone quotes
    // stay in the value.
    QTest::newRow("mixed quotes kept") << QByteArray("[F]\nK=\"x'\n") << "F"
                                       << "K"
                                       << "\"x'";
    QTest::newRow("inner quote kept") << QByteArray("[F]\nK=a\"b\"\n") << "F"
                                      << "K"
                                      << "a\"b\"";
    QTest::newRow("lone quote kept") << QByteArray("[F]\nK=\"\n") << "F"
                                     << "K"
                                     << "\"";
    QTest::newRow("quoted empty") << QByteArray("[F]\nK=\"\"\n") << "F"
                                  << "K"
                                  << "";
    // The key ends at the first equals sign, and later ones belong to the value.
    QTest::newRow("after first equals") << QByteArray("[F]\nK=a=b=c\n") << "F"
                                        << "K"
                                        << "a=b=c";
    QTest::newRow("empty value") << QByteArray("[FWINFO]\nVersion=\n") << "FWINFO"
                                 << "Version"
                                 << "";
    QTest::newRow("blank value") << QByteArray("[FWINFO]\nVersion=   \n") << "FWINFO"
                                 << "Version"
                                 << "";
    QTest::newRow("missing key") << base << "FWINFO"
                                 << "Date" << missing;
    QTest::newRow("missing section") << base << "MPFS"
                                     << "Version" << missing;
    // Lines before the first section header belong to no section.
    QTest::newRow("key before any section") << QByteArray("Version=1\n[FWINFO]\n") << "FWINFO"
                                            << "Version" << missing;
    QTest::newRow("key of other section") << QByteArray("[A]\nX=1\n[B]\nY=2\n") << "B"
                                          << "X" << missing;
    QTest::newRow("line without equals") << QByteArray("[F]\nVersion\n") << "F"
                                         << "Version" << missing;
    // The first occurrence of a key wins, even when the later one differs only in case.
    QTest::newRow("duplicate key: first") << QByteArray("[F]\nK=1\nk=2\n") << "F"
                                          << "K"
                                          << "1";
    // A repeated section, matched without regard to case, is not merged: only the first [F] is
    // read, so keys found only in the second are missing.
    QTest::newRow("duplicate section: first") << QByteArray("[F]\nA=1\n[f]\nA=2\nB=3\n") << "F"
                                              << "A"
                                              << "1";
    QTest::newRow("duplicate section: later keys unread")
        << QByteArray("[F]\nA=1\n[f]\nA=2\nB=3\n") << "F"
        << "B" << missing;
    // A bare CR also ends a line, and the last line needs no line end at all.
    QTest::newRow("CR line ends") << QByteArray("[F]\rK=v\rL=w") << "F"
                                  << "L"
                                  << "w";
    QTest::newRow("no final line end") << QByteArray("[F]\nK=v") << "F"
                                       << "K"
                                       << "v";
    // Bytes that are not valid UTF-8 are read as 8-bit text, and the same word written in UTF-8
    // reads the same.
    QTest::newRow("8-bit text") << QByteArray("[F]\nK=Gr\xF6\xDF"
                                              "e\n")
                                << "F"
                                << "K" << QStringLiteral("Größe");
    QTest::newRow("UTF-8 without BOM") << QByteArray("[F]\nK=Gr\xC3\xB6\xC3\x9F"
                                                     "e\n")
                                       << "F"
                                       << "K" << QStringLiteral("Größe");
}

void TestXifFile::values()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    const XifFile xif = XifFile::fromBytes(file);
    // value() returns an empty optional for an absent value, which the test turns into the
    // `missing` marker.
    const std::optional<QString> value = xif.value(section, key);
    QCOMPARE(value.value_or(missing), expected);
    // readString gives "not available" where value() gives nothing, and the plain value otherwise.
    QCOMPARE(xif.readString(section, key),
             expected == missing ? QStringLiteral("not available") : expected);
}

// A flag is on when its value reads as a nonzero integer: decimal with an optional sign, or hex
// with 0x, 0X or $. Any other text, an empty value or a missing key is off, and nonzero numbers
// too large for 32 or 64 bits still count as on.
void TestXifFile::flags_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("on");
    QTest::newRow("1") << QByteArray("Enable=1") << true;
    QTest::newRow("-1") << QByteArray("Enable=-1") << true;
    QTest::newRow("+2") << QByteArray("Enable=+2") << true;
    QTest::newRow("0x10") << QByteArray("Enable=0x10") << true;
    QTest::newRow("0X0a") << QByteArray("Enable=0X0a") << true;
    QTest::newRow("$1") << QByteArray("Enable=$1") << true;
    QTest::newRow("$FFFFFFFF") << QByteArray("Enable=$FFFFFFFF") << true;
    QTest::newRow("quoted 1") << QByteArray("Enable=\"1\"") << true;
    QTest::newRow("blanks around 1") << QByteArray("Enable=  1  ") << true;
    QTest::newRow("0") << QByteArray("Enable=0") << false;
    QTest::newRow("-0") << QByteArray("Enable=-0") << false;
    QTest::newRow("0x0") << QByteArray("Enable=0x0") << false;
    QTest::newRow("$0") << QByteArray("Enable=$0") << false;
    QTest::newRow("empty") << QByteArray("Enable=") << false;
    QTest::newRow("true") << QByteArray("Enable=true") << false;
    QTest::newRow("yes") << QByteArray("Enable=yes") << false;
    QTest::newRow("1 with text") << QByteArray("Enable=1a") << false;
    QTest::newRow("blank inside") << QByteArray("Enable=1 0") << false;
    QTest::newRow("0x only") << QByteArray("Enable=0x") << false;
    QTest::newRow("$ only") << QByteArray("Enable=$") << false;
    QTest::newRow("sign only") << QByteArray("Enable=-") << false;
    QTest::newRow("beyond 32 bits") << QByteArray("Enable=99999999999") << true;
    QTest::newRow("2^32") << QByteArray("Enable=4294967296") << true;
    QTest::newRow("hex beyond 32 bits") << QByteArray("Enable=0x100000000") << true;
    QTest::newRow("beyond 64 bits") << QByteArray("Enable=123456789012345678901234567890") << true;
    QTest::newRow("negative beyond 64 bits") << QByteArray("Enable=-0x1000000000000000000") << true;
    QTest::newRow("zero with many digits")
        << QByteArray("Enable=0000000000000000000000000") << false;
    QTest::newRow("missing") << QByteArray("Other=1") << false;
}

void TestXifFile::flags()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, on);
    // Each row's line is placed in an [MPFS] section of its own.
    const XifFile xif = XifFile::fromBytes("[MPFS]\n" + line + "\n");
    QCOMPARE(xif.readFlag("MPFS", "Enable"), on);
    // The same query in lower case must give the same answer.
    QCOMPARE(xif.readFlag("mpfs", "enable"), on);
}

void TestXifFile::numbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("value");
    // Values beyond qint64 clamp to this maximum, or to its negative (not to the minimum) for
    // negative numbers.
    const qint64 largest = std::numeric_limits<qint64>::max();
    QTest::newRow("$ffffffff") << "$ffffffff" << qint64(0xFFFFFFFF);
    QTest::newRow("0xFFFFFFFF") << "0xFFFFFFFF" << qint64(0xFFFFFFFF);
    QTest::newRow("4294967295") << "4294967295" << qint64(0xFFFFFFFF);
    // A sign in front of $ applies to the hex value: this row reads as −2147483648.
    QTest::newRow("-$80000000") << "-$80000000" << -qint64(0x80000000);
    QTest::newRow("leading zeros") << "000000000000000000000000000042" << qint64(42);
    QTest::newRow("2^63 - 1") << "9223372036854775807" << largest;
    // 2^63 is one above the maximum and clamps to 2^63 − 1.
    QTest::newRow("2^63") << "9223372036854775808" << largest;
    QTest::newRow("hex beyond 64 bits") << "$10000000000000000" << largest;
    QTest::newRow("negative beyond 64 bits") << "-99999999999999999999" << -largest;
}

// A number reads as its value whatever its form and length, and the value written in decimal
// reads back as itself.
void TestXifFile::numbers()
{
    QFETCH(QString, text);
    QFETCH(qint64, value);
    QCOMPARE(XifFile::parseInteger(text), std::optional<qint64>(value));
    // For −largest, QString::number writes "-9223372036854775807", which lies inside the range and
    // reads back exactly.
    QCOMPARE(XifFile::parseInteger(QString::number(value)), std::optional<qint64>(value));
}

void TestXifFile::encodings_data()
{
    QTest::addColumn<QByteArray>("file");
    // The same text in five encodings: two UTF-16 byte orders with a mark, UTF-8 with and without
    // a mark, and 8-bit text.
    const QString text = QStringLiteral("[FWINFO]\r\nProduct=plimControl Größe\r\n");
    QTest::newRow("UTF-16 LE with BOM") << utf16(text, QStringEncoder::Utf16LE);
    QTest::newRow("UTF-16 BE with BOM") << utf16(text, QStringEncoder::Utf16BE);
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    QTest::newRow("UTF-8") << text.toUtf8();
    QTest::newRow("Latin-1") << text.toLatin1();
}

void TestXifFile::encodings()
{
    QFETCH(QByteArray, file);
    QTemporaryDir dir;
    // load reads from a path, so each row's bytes go through a temporary file.
    const QString path = dir.filePath("fw.xif");
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();
    QCOMPARE(XifFile::load(path).readString("FWINFO", "Product"),
             QStringLiteral("plimControl Größe"));
}

// Inputs that must yield no values at all: every query reads "not available" and the flag is off.
void TestXifFile::badFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("no INI content") << QByteArray("just some text\nwithout sections\n");
    // 64 KiB of random bytes from a fixed seed, so every run gets the same input.
    QByteArray binary(64 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char &c : binary)
        c = char(generator.bounded(256));
    // Removing every '[' means no section header can appear in the random bytes by chance.
    binary.replace('[', 'x');
    QTest::newRow("binary") << binary;
    // UTF-16 without a byte-order mark is 8-bit text with NUL bytes: nothing matches
    QByteArray noBom = utf16(QStringLiteral("[FWINFO]\r\nVersion=1\r\n"), QStringEncoder::Utf16LE);
    QTest::newRow("UTF-16 without BOM") << noBom.mid(2);
    // A little-endian mark followed by an odd number of bytes, so the last UTF-16 unit is cut in
    // half.
    QTest::newRow("UTF-16 odd length") << QByteArray("\xFF\xFE[\0F\0", 6) + QByteArray("\x00", 1);
    QTest::newRow("BOM only") << QByteArray("\xFF\xFE");
    // "[FWINFO" without its closing bracket is not a section header, so Version is never found
    // under FWINFO.
    QTest::newRow("unclosed section") << QByteArray("[FWINFO\nVersion=1\n[MPFS]\nEnable=1\n");
}

void TestXifFile::badFiles()
{
    QFETCH(QByteArray, file);
    const XifFile xif = XifFile::fromBytes(file);
    QCOMPARE(xif.readString("FWINFO", "Version"), QStringLiteral("not available"));
    QCOMPARE(xif.readString("BOOTLOADER", "Filename"), QStringLiteral("not available"));
    QVERIFY(!xif.readFlag("BOOTLOADER", "Enable"));
}

void TestXifFile::missingFileReadsEmpty()
{
    // A path inside the temporary folder that is never created.
    QTemporaryDir dir;
    const XifFile xif = XifFile::load(dir.filePath("gone.xif"));
    QCOMPARE(xif.readString("FWINFO", "Version"), QStringLiteral("not available"));
    // A folder is no file either
    QCOMPARE(XifFile::load(dir.path()).readString("FWINFO", "Version"),
             QStringLiteral("not available"));
}

void TestXifFile::longValues()
{
    // 4999 'a' characters followed by a 'z', so a cut anywhere before the end loses the 'z'.
    const QString value5000 = QString(4999, QLatin1Char('a')) + QLatin1Char('z');
    XifFile xif = XifFile::fromBytes("[F]\nK=" + value5000.toLatin1() + "\nNext=1\n");
    // Values are cut to 2047 characters, and the rest of the long line is skipped rather than read
    // as further lines, as Next shows.
    QCOMPARE(xif.readString("F", "K"), value5000.left(2047));
    QCOMPARE(xif.readString("F", "Next"), QStringLiteral("1"));

    xif = XifFile::fromBytes("[F]\nK=\"" + value5000.toLatin1() + "\"\n");
    // The quotes are removed before the cut, so the result starts with 'a' and not with a quote.
    QCOMPARE(xif.readString("F", "K"), value5000.left(2047));

    // Exactly the limit, and one beyond it
    const QString exact(2047, QLatin1Char('b'));
    // 2047 characters are kept whole; a 2048th character is dropped.
    QCOMPARE(XifFile::fromBytes("[F]\nK=" + exact.toLatin1() + "\n").readString("F", "K"), exact);
    QCOMPARE(XifFile::fromBytes("[F]\nK=" + exact.toLatin1() + "c\n").readString("F", "K"), exact);

    // A line far longer than any the reader keeps whole: quotes around it still come off
    const QByteArray endless(200 * 1024, 'q');
    xif = XifFile::fromBytes("[F]\nK=\"" + endless + "\"  \nL=2\n");
    QCOMPARE(xif.readString("F", "K"), QString(2047, QLatin1Char('q')));
    QCOMPARE(xif.readString("F", "L"), QStringLiteral("2"));
    xif = XifFile::fromBytes("[F]\nK=\"" + endless + "\n");
    // With the closing quote missing, the opening quote stays and takes one of the 2047 places,
    // leaving 2046 'q' characters.
    QCOMPARE(xif.readString("F", "K"), QLatin1Char('"') + QString(2046, QLatin1Char('q')));
}

void TestXifFile::hugeFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("huge.xif");
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // 24 sections, each holding one line of 1 MiB, come before the section the test asks for.
    const QByteArray junk = "[JUNK]\n" + QByteArray(1024 * 1024, 'j') + "\n";
    for (int i = 0; i < 24; ++i)
        QVERIFY(out.write(junk) == junk.size());
    QVERIFY(out.write("[FWINFO]\nVersion=9.9\n") > 0);
    out.close();
    // FWINFO, written after 24 MiB of other lines, must still be found.
    QCOMPARE(XifFile::load(path).readString("FWINFO", "Version"), QStringLiteral("9.9"));
}

void TestXifFile::characterAcrossChunks_data()
{
    QTest::addColumn<QString>("character");
    QTest::addColumn<int>("offset");
    // ü, € and U+1F600 take 2, 3 and 4 bytes in UTF-8.
    for (const QString &character :
         {QStringLiteral("ü"), QStringLiteral("€"), QString::fromUcs4(U"\U0001F600")}) {
        // Offsets next to 65536 and 131071 put the character's first byte just before, at or just
        // after those positions, so its bytes can straddle them.
        for (int offset : {65533, 65534, 65535, 65536, 2 * 65536 - 1})
            QTest::addRow("%s at %d", qPrintable(character), offset) << character << offset;
    }
}

// The file is read in pieces; a character of several UTF-8 bytes that a piece boundary cuts
// is read whole.
void TestXifFile::characterAcrossChunks()
{
    QFETCH(QString, character);
    QFETCH(int, offset);
    const QByteArray head = "[FWINFO]\nProduct=Gr";
    // Filler lines up to the value, whose character then starts at the offset
    QByteArray file = "[FILL]\n";
    // head is 19 bytes. For offset 65533 the target is 65514: after "[FILL]\n" (7 bytes), 65 lines
    // of 1001 bytes bring the file to 65072, and a line of 441 'g' plus its newline brings it to
    // exactly 65514.
    const qsizetype target = offset - head.size();
    // The loop stops while at least one byte is still missing, so the padding line that follows
    // never has a negative length.
    while (file.size() + 1001 < target)
        file += QByteArray(1000, 'f') + '\n';
    file += QByteArray(target - file.size() - 1, 'g') + '\n';
    file += head;
    // At this point the character's first byte lies exactly at the row's offset.
    QCOMPARE(file.size(), qsizetype(offset));
    file += (character + QStringLiteral("e\n")).toUtf8();

    QTemporaryDir dir;
    const QString path = dir.filePath("fw.xif");
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();
    // The character must come out whole, between "Gr" and "e".
    QCOMPARE(XifFile::load(path).readString("FWINFO", "Product"),
             QStringLiteral("Gr") + character + QLatin1Char('e'));
}

// The tool keeps of a firmware information file only the keys it reads: a file of 100 MB of
// other keys takes little more memory than the file's size. Measured in a process of its own,
// whose peak the system reports.
void TestXifFile::hugeFileMemory()
{
#if defined(__SANITIZE_ADDRESS__) || defined(PLIM_TEST_ASAN)
    QSKIP("AddressSanitizer keeps freed memory in quarantine: the peak says nothing here");
#elif !defined(Q_OS_LINUX)
    QSKIP("the peak memory of a process is read from getrusage on Linux");
#else
    QTemporaryDir dir;
    const QString path = dir.filePath("huge.xif");
    constexpr qint64 size = 100 * 1000 * 1000;
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The keys the tool reads, among a great many it does not: in its own sections and in
        // sections of other names
        QByteArray block = "[MPFS]\nUser=admin\n";
        qint64 written = 0;
        int n = 0;
        while (written < size) {
            // After the first quarter of the file, each block of about 1 MiB opens a new section,
            // so the reader also has to pass over many section names.
            if (written > size / 4)
                block += "[Other" + QByteArray::number(n) + "]\n";
            // n carries over from block to block, so every key and section name in the file is
            // distinct.
            for (; block.size() < 1 << 20; ++n)
                block += "Key" + QByteArray::number(n) + "=value" + QByteArray::number(n) + '\n';
            QVERIFY(out.write(block) == block.size());
            written += block.size();
            block.clear();
        }
    }
    const qint64 fileSize = QFileInfo(path).size();

    QProcess probe;
    // Runs this very binary again. main() sees PLIM_XIF_PROBE and acts as the probe instead of
    // running the tests, so the peak belongs to a process that did nothing but load the file.
    probe.setProgram(QCoreApplication::applicationFilePath());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PLIM_XIF_PROBE"), path);
    probe.setProcessEnvironment(environment);
    probe.start();
    // The probe has up to two minutes.
    QVERIFY(probe.waitForFinished(120000));
    QCOMPARE(probe.exitCode(), 0);
    // The probe prints the user and the peak separated by one blank, for example "admin 123456".
    const QList<QByteArray> answer = probe.readAllStandardOutput().trimmed().split(' ');
    QCOMPARE(answer.size(), 2);
    QCOMPARE(answer[0], QByteArray("admin"));
    // getrusage gives the peak in KiB on Linux, so this converts it to bytes.
    const qint64 peak = answer[1].toLongLong() * 1024;
    // For a file of 100 MB, the limit is 220 MB.
    QVERIFY2(peak < 2 * fileSize + 20 * 1000 * 1000,
             qPrintable(QStringLiteral("%1 MB for a file of %2 MB")
                            .arg(peak / 1000000)
                            .arg(fileSize / 1000000)));
#endif
}

// The image path is the .xif file's folder joined with the name, with backslashes turned into
// slashes. An empty name gives the folder itself, with its trailing slash.
void TestXifFile::imagePaths_data()
{
    QTest::addColumn<QString>("xif");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << "/fw/rel/a.xif"
                           << "boot.bin"
                           << "/fw/rel/boot.bin";
    QTest::newRow("backslash folder") << "/fw/rel/a.xif"
                                      << "fw\\boot.bin"
                                      << "/fw/rel/fw/boot.bin";
    QTest::newRow("slash folder") << "/fw/rel/a.xif"
                                  << "fw/boot.bin"
                                  << "/fw/rel/fw/boot.bin";
    QTest::newRow("empty name is the folder") << "/fw/rel/a.xif"
                                              << ""
                                              << "/fw/rel/";
    QTest::newRow("root folder") << "/a.xif"
                                 << "b.bin"
                                 << "/b.bin";
}

void TestXifFile::imagePaths()
{
    QFETCH(QString, xif);
    QFETCH(QString, name);
    QFETCH(QString, path);
    QCOMPARE(firmwareImagePath(xif, name), path);
}

void TestXifFile::imageConfinement_data()
{
    // A name is refused when it leads out of the release folder through "..", an absolute path
    // with either kind of slash, a drive letter (also drive-relative), or a symbolic link pointing
    // outside. A missing file is not refused.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("refused");
    // In the release folder: boot.bin, fw/boot.bin, in.bin (a link to boot.bin), out.bin (a
    // link to a file beside the folder), outdir (a link to the folder beside it).
    QTest::newRow("plain") << "boot.bin" << false;
    QTest::newRow("subfolder, backslash") << "fw\\boot.bin" << false;
    QTest::newRow("link inside the folder") << "in.bin" << false;
    QTest::newRow("missing file") << "none.bin" << false;
    QTest::newRow("parent folder") << "../secret.bin" << true;
    QTest::newRow("parent folder, backslash") << "..\\secret.bin" << true;
    QTest::newRow("down and out again") << "fw/../../secret.bin" << true;
    QTest::newRow("absolute") << "/etc/hostname" << true;
    QTest::newRow("absolute, backslash") << "\\etc\\hostname" << true;
    QTest::newRow("drive letter") << "C:\\Windows\\win.ini" << true;
    QTest::newRow("drive relative") << "c:secret.bin" << true;
    QTest::newRow("link to a file outside") << "out.bin" << true;
    QTest::newRow("under a link to a folder outside") << "outdir/secret.bin" << true;
}

void TestXifFile::imageConfinement()
{
    QFETCH(QString, name);
    QFETCH(bool, refused);
#ifdef Q_OS_WIN
    if (name == QLatin1String("out.bin") || name.startsWith(QLatin1String("outdir/")))
        QSKIP("QFile::link makes a shortcut file on Windows, not a symbolic link");
#endif

    // Layout: root holds secret.bin and rel/, rel/ holds boot.bin, fw/boot.bin, the three links
    // and r.xif.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    QVERIFY(QDir(root).mkpath(QStringLiteral("rel/fw")));
    for (const QString &file : {QStringLiteral("rel/boot.bin"), QStringLiteral("rel/fw/boot.bin"),
                                QStringLiteral("secret.bin")}) {
        QFile out(root + u'/' + file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QVERIFY(out.write("image") == 5);
    }
    QVERIFY(
        QFile::link(root + QStringLiteral("/rel/boot.bin"), root + QStringLiteral("/rel/in.bin")));
    QVERIFY(
        QFile::link(root + QStringLiteral("/secret.bin"), root + QStringLiteral("/rel/out.bin")));
    // outdir points at the temporary root, so outdir/secret.bin reaches the file beside rel/.
    QVERIFY(QFile::link(root, root + QStringLiteral("/rel/outdir")));
    const QString xif = root + QStringLiteral("/rel/r.xif");
    {
        QFile out(xif);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The bootloader and MPFS entries carry the same name, so a refused name produces two
        // refusals.
        out.write("[BOOTLOADER]\nEnable=1\nIP=127.0.0.1\nFilename=" + name.toUtf8()
                  + "\n[APPLICATION]\nIP=127.0.0.1\n[MPFS]\nEnable=1\nFilename=" + name.toUtf8()
                  + "\n");
    }

    QCOMPARE(!firmwareImageRefusal(xif, name).isEmpty(), refused);

    // A refused name is not available anywhere: records, tree, labels, start buttons.
    const FirmwareRelease release = FirmwareRelease::load(xif);
    // One refusal for each of the two image entries.
    QCOMPARE(release.refusals.size(), refused ? 2 : 0);
    const QString shown = refused ? QStringLiteral("not available") : name;
    QCOMPARE(release.xifBootloader.sFilename, shown);
    QCOMPARE(release.xifMPFS.sFilename, shown);
    // The last child of nodes 1 and 3 is checked for the shown name.
    QCOMPARE(release.nodes.at(1).children.last(), QStringLiteral("Firmware-Image: ") + shown);
    QCOMPARE(release.nodes.at(3).children.last(), QStringLiteral("MPFS-Image: ") + shown);

    // The local address shares its first three parts with the file's IP entries, 127.0.0.1.
    FixedLocalAddress local(QStringLiteral("127.0.0.5"));
    const FirmwarePrereqs::Section boot
        = FirmwarePrereqs::bootloader(release.xifBootloader, xif, local);
    const FirmwarePrereqs::Section mpfs
        = FirmwarePrereqs::mpfs(release.xifMPFS, release.xifApplication, xif, local);
    // none.bin is not refused, but it cannot be started because the file does not exist.
    const bool exists = name != QLatin1String("none.bin");
    QCOMPARE(boot.canStart, !refused && exists);
    QCOMPARE(mpfs.canStart, !refused && exists);
    if (refused) {
        // In the German label, "not available" takes the place of the file name within the
        // sentence.
        QCOMPARE(boot.filename.text,
                 QStringLiteral("Bootloader-Image not available nicht im Firmware-Verzeichnis "
                                "gefunden!"));
        // Whatever the records say, the update reads nothing outside the folder.
        QVERIFY(!thrownText([&] { confinedFirmwareImagePath(xif, name); }).isEmpty());
    }
    // Even with the records as written, the check does not let the image through.
    TxifBootloader asWritten = release.xifBootloader;
    // Puts the name as written back into the record, so the test checks that the check itself
    // refuses, not only the loaded record.
    asWritten.sFilename = name;
    QCOMPARE(FirmwarePrereqs::bootloader(asWritten, xif, local).canStart, !refused && exists);
}

void TestXifFile::openImage_data()
{
    QTest::addColumn<QString>("name");
    // What is read, or "<refused>" or "<cannot open>"
    QTest::addColumn<QByteArray>("read");
    // In the release folder: boot.bin, fw/boot.bin, in.bin (a link to boot.bin), out.bin (a
    // link to a file beside the folder), outdir (a link to the folder beside it), pipe (a named
    // pipe where the system has them).
    QTest::newRow("plain") << "boot.bin" << QByteArray("boot image");
    QTest::newRow("subfolder, backslash") << "fw\\boot.bin" << QByteArray("fw image");
    QTest::newRow("link inside the folder") << "in.bin" << QByteArray("boot image");
    QTest::newRow("final link out") << "out.bin" << QByteArray("<refused>");
    QTest::newRow("link out in the middle") << "outdir/secret.bin" << QByteArray("<refused>");
    QTest::newRow("parent folder") << "../secret.bin" << QByteArray("<refused>");
    QTest::newRow("missing file") << "none.bin" << QByteArray("<cannot open>");
    // A folder and a named pipe both pass the name check but do not open as regular files.
    QTest::newRow("folder") << "fw" << QByteArray("<cannot open>");
    QTest::newRow("named pipe") << "pipe" << QByteArray("<cannot open>");
}

void TestXifFile::refusalWordings_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("german");
    QTest::addColumn<QString>("english");

    // One row for each reason a name is refused: an absolute path, a drive, "..", and a link
    // leading out.
    QTest::newRow("absolute") << "/etc/boot.bin"
                              << "Die Datei \"/etc/boot.bin\" wird nicht gelesen: der Name ist "
                                 "ein absoluter Pfad"
                              << "The file \"/etc/boot.bin\" is not read: it is an absolute path";
    QTest::newRow("drive") << "c:boot.bin"
                           << "Die Datei \"c:boot.bin\" wird nicht gelesen: der Name nennt ein "
                              "Laufwerk"
                           << "The file \"c:boot.bin\" is not read: it names a drive";
    QTest::newRow("parent folder")
        << "..\\boot.bin"
        << "Die Datei \"..\\boot.bin\" wird nicht gelesen: der Name führt aus dem "
           "Firmware-Verzeichnis hinaus"
        << "The file \"..\\boot.bin\" is not read: it leads out of the firmware folder";
    QTest::newRow("link out") << "out.bin"
                              << "Die Datei \"out.bin\" wird nicht gelesen: eine symbolische "
                                 "Verknüpfung führt aus dem Firmware-Verzeichnis hinaus"
                              << "The file \"out.bin\" is not read: a symbolic link leads out of "
                                 "the firmware folder";
}

// A refused name is told in the window's German and in the tool's English.
void TestXifFile::refusalWordings()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path() + u'/';
    QVERIFY(QDir(root).mkpath(QStringLiteral("rel")));
    // r.xif is never written: the check needs only the names and, for out.bin, the link on disk.
    QVERIFY(writeBytes(root + QStringLiteral("secret.bin"), "secret"));
#ifndef Q_OS_WIN
    QVERIFY(QFile::link(root + QStringLiteral("secret.bin"), root + QStringLiteral("rel/out.bin")));
#else
    if (name == QLatin1String("out.bin"))
        QSKIP("QFile::link makes a shortcut file on Windows, not a symbolic link");
#endif
    const QString xif = root + QStringLiteral("rel/r.xif");
    const auto confine = [&] { confinedFirmwareImagePath(xif, name); };
    // thrownText gives the German text and thrownEnglishText the English one, compared with the
    // matching columns.
    QTEST(thrownText(confine), "german");
    QTEST(thrownEnglishText(confine), "english");
}

// The update reads the image from the file opened here: the confined file's bytes, or nothing.
void TestXifFile::openImage()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, read);
#ifdef Q_OS_WIN
    if (name == QLatin1String("in.bin") || name == QLatin1String("out.bin")
        || name.startsWith(QLatin1String("outdir/")))
        QSKIP("QFile::link makes a shortcut file on Windows, not a symbolic link");
    if (name == QLatin1String("pipe"))
        QSKIP("named pipes do not lie in folders on Windows");
#endif

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path() + u'/';
    QVERIFY(QDir(root).mkpath(QStringLiteral("rel/fw")));
    QVERIFY(writeBytes(root + QStringLiteral("rel/boot.bin"), "boot image"));
    QVERIFY(writeBytes(root + QStringLiteral("rel/fw/boot.bin"), "fw image"));
    QVERIFY(writeBytes(root + QStringLiteral("secret.bin"), "secret"));
#ifndef Q_OS_WIN
    QVERIFY(
        QFile::link(root + QStringLiteral("rel/boot.bin"), root + QStringLiteral("rel/in.bin")));
    QVERIFY(QFile::link(root + QStringLiteral("secret.bin"), root + QStringLiteral("rel/out.bin")));
    QVERIFY(QFile::link(dir.path(), root + QStringLiteral("rel/outdir")));
    // Mode 0600 makes a named pipe inside rel.
    QCOMPARE(::mkfifo(QFile::encodeName(root + QStringLiteral("rel/pipe")).constData(), 0600), 0);
#endif
    const QString xif = root + QStringLiteral("rel/r.xif");

    QString openFailure;
    std::unique_ptr<QFile> image;
    // A refusal is thrown. Failing to open is not thrown: it leaves image empty and the reason in
    // openFailure.
    const QString refusal = thrownText([&] { image = openFirmwareImage(xif, name, &openFailure); });
    if (read == "<refused>") {
        // Only the opening words are compared, since the reason after the colon depends on the
        // row.
        QVERIFY2(refusal.startsWith(QStringLiteral("Die Datei \"") + name
                                    + QStringLiteral("\" wird nicht gelesen: ")),
                 qPrintable(refusal));
        return;
    }
    QCOMPARE(refusal, QString());
    if (read == "<cannot open>") {
        QVERIFY(!image);
        QVERIFY(!openFailure.isEmpty());
    } else {
        QVERIFY(image);
        // A link inside the folder yields its target's bytes ("boot image").
        QCOMPARE(image->readAll(), read);
    }
}

void TestXifFile::openedImageIsChecked_data()
{
    // The image is named "sub/img.bin". When it is opened, the entry named here is a symbolic
    // link to "inside" (rel/real or rel/real/img.bin) or "outside" (out or out/img.bin, beside
    // the release folder).
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("leadsTo");
    QTest::newRow("folder in the middle leads out") << "sub"
                                                    << "outside";
    QTest::newRow("final name leads out") << "sub/img.bin"
                                          << "outside";
    QTest::newRow("folder in the middle stays inside") << "sub"
                                                       << "inside";
    QTest::newRow("final name stays inside") << "sub/img.bin"
                                             << "inside";
}

// A link swapped in for a folder or a file between a check of the name and the open: the name
// looks right again when it is checked after the open, and only the check of the opened file
// sees where the read would come from.
void TestXifFile::openedImageIsChecked()
{
    QFETCH(QString, link);
    QFETCH(QString, leadsTo);
#ifdef Q_OS_WIN
    QSKIP("QFile::link makes a shortcut file on Windows, not a symbolic link");
#endif

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path() + u'/';
    QVERIFY(QDir(root).mkpath(QStringLiteral("rel/real")));
    QVERIFY(QDir(root).mkpath(QStringLiteral("out")));
    // rel/real/img.bin and out/img.bin hold different bytes, so the bytes read show which file was
    // opened.
    QVERIFY(writeBytes(root + QStringLiteral("rel/real/img.bin"), "image"));
    QVERIFY(writeBytes(root + QStringLiteral("out/img.bin"), "secret"));
    const QString xif = root + QStringLiteral("rel/r.xif");
    const QString name = QStringLiteral("sub/img.bin");

    const bool inside = leadsTo == QLatin1String("inside");
    const QString target = inside ? QStringLiteral("rel/real") : QStringLiteral("out");
    // Either rel/sub itself is a link, or rel/sub is a real folder whose img.bin is the link.
    if (link == QLatin1String("sub")) {
        QVERIFY(QFile::link(root + target, root + QStringLiteral("rel/sub")));
    } else {
        QVERIFY(QDir(root).mkpath(QStringLiteral("rel/sub")));
        QVERIFY(QFile::link(root + target + QStringLiteral("/img.bin"),
                            root + QStringLiteral("rel/sub/img.bin")));
    }

    QFile image;
    QString reason;
    // The file is opened while the link is still in place.
    QVERIFY(openRegularFile(image, firmwareImagePath(xif, name), &reason));

    // Swapped back: a plain folder with a plain file stands where the link was.
    QVERIFY(QFile::remove(root + QStringLiteral("rel/") + link));
    QVERIFY(QDir(root).mkpath(QStringLiteral("rel/sub")));
    QVERIFY(writeBytes(root + QStringLiteral("rel/sub/img.bin"), "image"));
    // After the swap, the name check finds nothing to refuse, even when the already-opened file
    // lies outside.
    QCOMPARE(firmwareImageRefusal(xif, name), QString());

    // Only the opened file shows where it really lies: inside for the inside rows and outside
    // otherwise.
    QCOMPARE(openFileLiesIn(image, firmwareFolder(xif), &reason), std::optional<bool>(inside));
    QCOMPARE(image.readAll(), inside ? QByteArray("image") : QByteArray("secret"));
}

void TestXifFile::compareSubnet_data()
{
    // The result is true when the first three parts match as text and the hosts differ. The
    // proposal keeps the device's first three parts with its host plus one, or 253 when that would
    // reach 255 or more. A host that is not a number reads as 0.
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("local");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("proposal");
    const QString unchanged = QStringLiteral("<unchanged>");
    QTest::newRow("same net") << "192.168.1.10"
                              << "192.168.1.20" << true << "192.168.1.11";
    QTest::newRow("same host") << "192.168.1.10"
                               << "192.168.1.10" << false << "192.168.1.11";
    QTest::newRow("other net") << "192.168.2.10"
                               << "192.168.1.20" << false << "192.168.2.11";
    QTest::newRow("254") << "10.0.0.254"
                         << "10.0.0.1" << true << "10.0.0.253";
    // 254 + 1 and 255 + 1 would both reach 255 or more, so both give 253; 253 gives 254.
    QTest::newRow("255") << "10.0.0.255"
                         << "10.0.0.1" << true << "10.0.0.253";
    QTest::newRow("253") << "10.0.0.253"
                         << "10.0.0.1" << true << "10.0.0.254";
    // Parts compare as text, so "001" and "1" differ.
    QTest::newRow("text, not number") << "192.168.001.10"
                                      << "192.168.1.20" << false << "192.168.001.11";
    // A fifth part is ignored.
    QTest::newRow("five parts") << "192.168.1.10.5"
                                << "192.168.1.20" << true << "192.168.1.11";
    // With fewer than four parts on either side, the proposal stays unchanged.
    QTest::newRow("not available") << "not available"
                                   << "192.168.1.20" << false << unchanged;
    QTest::newRow("empty") << ""
                           << "192.168.1.20" << false << unchanged;
    QTest::newRow("three parts") << "192.168.1"
                                 << "192.168.1.20" << false << unchanged;
    QTest::newRow("local three parts") << "192.168.1.10"
                                       << "192.168.1" << false << unchanged;
    QTest::newRow("blank ends a part") << "192.168.1 10"
                                       << "192.168.1.20" << true << "192.168.1.11";
    // "x" and a number beyond int both read as host 0, so the proposal is .1.
    QTest::newRow("host no number") << "192.168.1.x"
                                    << "192.168.1.20" << true << "192.168.1.1";
    QTest::newRow("host beyond int") << "192.168.1.99999999999"
                                     << "192.168.1.20" << true << "192.168.1.1";
    // Both hosts read as 0 and count as the same host, so the result is false, yet the proposal is
    // still written.
    QTest::newRow("host no number, local 0") << "192.168.1.x"
                                             << "192.168.1.0" << false << "192.168.1.1";
    QTest::newRow("local host no number") << "192.168.1.0"
                                          << "192.168.1.y" << false << "192.168.1.1";
    QTest::newRow("local host no number, device 5") << "192.168.1.5"
                                                    << "192.168.1.y" << true << "192.168.1.6";
    QTest::newRow("host 0") << "192.168.1.0"
                            << "192.168.1.20" << true << "192.168.1.1";
}

void TestXifFile::compareSubnet()
{
    QFETCH(QString, device);
    QFETCH(QString, local);
    QFETCH(bool, result);
    QFETCH(QString, proposal);
    // Starting from the marker shows whether the function wrote the proposal at all.
    QString got = QStringLiteral("<unchanged>");
    QCOMPARE(xifCompareIPSubnet(device, local, got), result);
    QCOMPARE(got, proposal);
}

void TestXifFile::localAddressRule_data()
{
    // The first IPv4 address that is not loopback wins, in the order given. IPv6 is skipped. If
    // only loopback addresses remain, an IPv4 loopback from the list is taken, and an empty list
    // gives 127.0.0.1.
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("loopback first") << QStringList {"127.0.0.1", "192.168.1.5"} << "192.168.1.5";
    QTest::newRow("interface order kept") << QStringList {"10.0.0.2", "192.168.0.3"} << "10.0.0.2";
    QTest::newRow("IPv6 skipped") << QStringList {"fe80::1", "::1", "172.16.0.9"} << "172.16.0.9";
    QTest::newRow("only loopback") << QStringList {"::1", "127.0.1.1"} << "127.0.1.1";
    QTest::newRow("nothing") << QStringList {} << "127.0.0.1";
}

void TestXifFile::localAddressRule()
{
    QFETCH(QStringList, addresses);
    QFETCH(QString, chosen);
    QList<QHostAddress> list;
    for (const QString &a : addresses)
        list << QHostAddress(a);
    QCOMPARE(LocalAddressSource::choose(list), chosen);
}

void TestXifFile::systemLocalAddressIsIPv4()
{
    // Inside the test namespace only loopback is up
    const QHostAddress address(SystemLocalAddress().localAddress());
    QCOMPARE(address.protocol(), QAbstractSocket::IPv4Protocol);
}

// Run with PLIM_XIF_PROBE set to a file, the program loads that release as the tool does and
// prints its MPFS user and its peak memory in KiB (for hugeFileMemory).
int main(int argc, char *argv[])
{
    // A main of its own instead of a QTest macro, so the same binary can also act as the memory
    // probe.
    QCoreApplication app(argc, argv);
    const QString probe = qEnvironmentVariable("PLIM_XIF_PROBE");
    if (!probe.isEmpty()) {
#ifdef Q_OS_LINUX
        // Loads the file the way FirmwareRelease::load does for the tool, then reads the peak for
        // this whole process.
        const FirmwareRelease release = FirmwareRelease::load(probe);
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        // ru_maxrss is a long, matching %ld. The MPFS user and the peak are separated by one
        // blank, as hugeFileMemory splits them.
        printf("%s %ld\n", qPrintable(release.xifMPFS.sUser), usage.ru_maxrss);
        return 0;
#else
        // On systems other than Linux, hugeFileMemory skips before ever starting the probe.
        return 1;
#endif
    }
    TestXifFile test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_xiffile.moc"
