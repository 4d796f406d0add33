// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/common/plimerror.h"
#include "core/serial/inifile.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// Each test slot pairs with a _data slot whose rows QtTest feeds to it one at a time through
// QFETCH. Every test works in its own QTemporaryDir, so no file outlives it or carries over into
// another row.
class TestIniFile : public QObject
{
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void write_data();
    void write();
    void writeRefusesWhatCannotBeReadBack_data();
    void writeRefusesWhatCannotBeReadBack();
    void encodings_data();
    void encodings();
    void valuesReadBack_data();
    void valuesReadBack();
    void failedWriteKeepsFile();
    void unreadableFile();
};

namespace {

// Writes content as test.ini in dir and returns its path. It returns an empty string when opening
// fails or the write is short, which callers check with QVERIFY before going on. A second call in
// the same dir overwrites the same file.
QString writeFile(const QTemporaryDir &dir, const QByteArray &content)
{
    const QString fileName = dir.filePath(QStringLiteral("test.ini"));
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return fileName;
}

// Returns the file's bytes, or a marker text when the file cannot be opened. A missing file then
// fails the comparison with a readable difference instead of matching an expected empty content.
QByteArray readFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

#ifdef Q_OS_WIN
// What Windows' own reader reads, for the files it reads as this class does
QString windowsReads(const QString &fileName, const QString &section, const QString &key)
{
    wchar_t buffer[4096];
    // GetPrivateProfileStringW copies at most the buffer size and returns the number of characters
    // copied, without the terminating null, so the QString takes exactly that many. An absent key
    // yields the default text, which no expected value in these tests equals.
    const DWORD length = GetPrivateProfileStringW(
        section.toStdWString().c_str(), key.toStdWString().c_str(), L"<missing>", buffer,
        DWORD(std::size(buffer)), QDir::toNativeSeparators(fileName).toStdWString().c_str());
    return QString::fromWCharArray(buffer, int(length));
}
#endif

} // namespace

void TestIniFile::read_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    // Uses CRLF lines and two sections that both hold PORT. A lookup that ignored the section
    // would return the wrong value in the "second section" and "missing key" rows.
    const QByteArray basic = "[Port]\r\nPORT=COM3\r\nBAUDRATE=19200\r\n[Other]\r\nPORT=COM9\r\n";
    QTest::newRow("key") << basic << "Port"
                         << "PORT"
                         << "COM3";
    QTest::newRow("second section") << basic << "Other"
                                    << "PORT"
                                    << "COM9";
    // Section and key match regardless of case: "pORT" finds [Port] and "baudrate" finds BAUDRATE.
    QTest::newRow("case of names") << basic << "pORT"
                                   << "baudrate"
                                   << "19200";
    QTest::newRow("missing key") << basic << "Other"
                                 << "BAUDRATE"
                                 << "default";
    QTest::newRow("missing section") << basic << "None"
                                     << "PORT"
                                     << "default";
    // A key above the first section header belongs to no section, so it is not found in [Port] and
    // the default comes back.
    QTest::newRow("key before any section") << QByteArray("PORT=COM2\n[Port]\n") << "Port"
                                            << "PORT"
                                            << "default";
    // Blanks around the brackets, the section name, the key and the value are all dropped before
    // matching and returning.
    QTest::newRow("blanks around") << QByteArray(" [ Port ] \n  PORT  =  COM4  \n") << "Port"
                                   << "PORT"
                                   << "COM4";
    // One pair of matching quotes, double or single, is removed, and the blanks inside it are
    // kept. A lone opening quote, as in the "one quote" row, stays part of the value.
    QTest::newRow("quotes") << QByteArray("[P]\nK=\" a b \"\n") << "P"
                            << "K"
                            << " a b ";
    QTest::newRow("single quotes") << QByteArray("[P]\nK='x'\n") << "P"
                                   << "K"
                                   << "x";
    QTest::newRow("one quote") << QByteArray("[P]\nK=\"x\n") << "P"
                               << "K"
                               << "\"x";
    QTest::newRow("empty value") << QByteArray("[P]\nK=\n") << "P"
                                 << "K"
                                 << "";
    // Only the first '=' splits key from value, so "a=b" is the whole value.
    QTest::newRow("equals in value") << QByteArray("[P]\nK=a=b\n") << "P"
                                     << "K"
                                     << "a=b";
    // When a key or a section appears twice, only the first is used. The second [P] holding K=2 is
    // never searched, so K is reported missing.
    QTest::newRow("first key wins") << QByteArray("[P]\nK=1\nK=2\n") << "P"
                                    << "K"
                                    << "1";
    QTest::newRow("first section wins") << QByteArray("[P]\nA=1\n[P]\nK=2\n") << "P"
                                        << "K"
                                        << "default";
    // A line starting with ';' is a comment, not a key.
    QTest::newRow("comment") << QByteArray("[P]\n;K=1\n") << "P"
                             << "K"
                             << "default";
    QTest::newRow("no line end") << QByteArray("[P]\nK=last") << "P"
                                 << "K"
                                 << "last";
    // A leading UTF-8 byte-order mark is skipped, so the first section header is still recognised.
    QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf[P]\nK=1\n") << "P"
                                     << "K"
                                     << "1";
    QTest::newRow("empty file") << QByteArray() << "P"
                                << "K"
                                << "default";
}

void TestIniFile::read()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fileName = writeFile(dir, content);
    QVERIFY(!fileName.isEmpty());
    // "default" is passed as the fallback, so rows whose key is absent expect exactly that text.
    QCOMPARE(IniFile(fileName).readString(section, key, QStringLiteral("default")), expected);
}

void TestIniFile::write_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    // A file created from nothing is written with CRLF line ends.
    QTest::newRow("new file") << QByteArray() << "Port"
                              << "PORT"
                              << "COM1" << QByteArray("[Port]\r\nPORT=COM1\r\n");
    // The section is looked up as "PORT" and found as [Port], and the key "port" matches
    // regardless of case. The header keeps its spelling, while the key line is rewritten with the
    // caller's spelling. The PORT in [B] stays untouched.
    QTest::newRow("replace keeps the key's place and the rest")
        << QByteArray("; c\r\n[Port]\r\nport=COM1\r\nX=1\r\n[B]\r\nPORT=COM2\r\n") << "PORT"
        << "PORT"
        << "COM3" << QByteArray("; c\r\n[Port]\r\nPORT=COM3\r\nX=1\r\n[B]\r\nPORT=COM2\r\n");
    // The new key goes right after X=1, before the blank line that separates [A] from [B], not at
    // the end of the file.
    QTest::newRow("add after the section's last key")
        << QByteArray("[A]\r\nX=1\r\n\r\n[B]\r\nY=2\r\n") << "A"
        << "Z"
        << "3" << QByteArray("[A]\r\nX=1\r\nZ=3\r\n\r\n[B]\r\nY=2\r\n");
    QTest::newRow("add to an empty section") << QByteArray("[A]\r\n[B]\r\n") << "A"
                                             << "Z"
                                             << "3" << QByteArray("[A]\r\nZ=3\r\n[B]\r\n");
    // The file uses LF, so the appended lines use LF too. The last line, which has no line end,
    // first gets one, and then a blank line separates the new section.
    QTest::newRow("new section at the end") << QByteArray("[A]\nX=1") << "B"
                                            << "Y"
                                            << "2" << QByteArray("[A]\nX=1\n\n[B]\nY=2\n");
    QTest::newRow("empty value") << QByteArray() << "A"
                                 << "K"
                                 << "" << QByteArray("[A]\r\nK=\r\n");
    // The file holds a byte that is not valid UTF-8, so it is treated as 8-bit text and written
    // back byte for byte. A new non-ASCII value is encoded in that same 8-bit form.
    QTest::newRow("8-bit file keeps its code page")
        << QByteArray("[Port]\r\nPORT=COM1\r\n[Owner]\r\nName=M\xfcller\r\n") << "Port"
        << "PORT"
        << "COM3" << QByteArray("[Port]\r\nPORT=COM3\r\n[Owner]\r\nName=M\xfcller\r\n");
    QTest::newRow("8-bit file takes a new value in its code page")
        << QByteArray("[Owner]\r\nName=M\xfcller\r\n") << "Port"
        << "PORT"
        << "\u00c4" << QByteArray("[Owner]\r\nName=M\xfcller\r\n\r\n[Port]\r\nPORT=\xc4\r\n");
    QTest::newRow("UTF-8 byte-order mark stays")
        << QByteArray("\xef\xbb\xbf[Port]\r\nPORT=COM1\r\nName=\xc3\xbc\r\n") << "Port"
        << "PORT"
        << "COM2" << QByteArray("\xef\xbb\xbf[Port]\r\nPORT=COM2\r\nName=\xc3\xbc\r\n");
    // Only the changed line is rewritten. Mixed LF and CRLF, an indented comment and a lone CR
    // inside another line all keep their bytes.
    QTest::newRow("other lines keep their own line ends and blanks")
        << QByteArray("[A]\r\nX = 1 \n\t; note\r\n[B]\r\nY=2\r\nZ=\r3") << "B"
        << "Y"
        << "5" << QByteArray("[A]\r\nX = 1 \n\t; note\r\n[B]\r\nY=5\r\nZ=\r3");
    // A new file takes UTF-8 without a byte-order mark for a non-ASCII section name and value.
    QTest::newRow("non-ASCII") << QByteArray() << "Prüfung"
                               << "K"
                               << "Ä"
                               << QByteArray("[Pr\xc3\xbc"
                                             "fung]\r\nK=\xc3\x84\r\n");
    // The file keeps its encoding: 8-bit text that is no UTF-8, UTF-8 with its byte-order mark
    QTest::newRow("8-bit text stays 8-bit") << QByteArray("[Info]\r\nName=K\xfc"
                                                          "che\r\n")
                                            << "Info"
                                            << "Ort" << QString::fromUtf8("Süd")
                                            << QByteArray("[Info]\r\nName=K\xfc"
                                                          "che\r\nOrt=S\xfc"
                                                          "d\r\n");
    QTest::newRow("UTF-8 keeps its mark")
        << QByteArray("\xef\xbb\xbf[Port]\r\nPORT=COM1\r\n") << "Port"
        << "PORT" << QString::fromUtf8("COM2") << QByteArray("\xef\xbb\xbf[Port]\r\nPORT=COM2\r\n");
}

void TestIniFile::write()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // With no prior content the file is left absent, so writeString must create it.
    QString fileName = dir.filePath(QStringLiteral("test.ini"));
    if (!before.isEmpty())
        fileName = writeFile(dir, before);
    IniFile ini(fileName);
    ini.writeString(section, key, value);
    QCOMPARE(readFile(fileName), after);
    // The same IniFile object reads back the value it wrote, which checks that reading sees the
    // file just changed.
    QCOMPARE(ini.readString(section, key, QStringLiteral("default")), value);
}

void TestIniFile::writeRefusesWhatCannotBeReadBack_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // Each row holds a name or value that would read back differently. The causes are a line break
    // that starts new lines, a ']' that ends the header early, '=' inside the key, a leading ';'
    // that turns the key into a comment, or a name that is empty once blanks are trimmed.
    QTest::newRow("line break in value") << "A"
                                         << "K"
                                         << "1\r\nL=2";
    QTest::newRow("line feed in section") << "A\nB"
                                          << "K"
                                          << "1";
    QTest::newRow("bracket in section") << "A]"
                                        << "K"
                                        << "1";
    QTest::newRow("equals in key") << "A"
                                   << "K=L"
                                   << "1";
    QTest::newRow("comment key") << "A"
                                 << ";K"
                                 << "1";
    QTest::newRow("empty section") << ""
                                   << "K"
                                   << "1";
    QTest::newRow("empty key") << "A"
                               << " "
                               << "1";
}

void TestIniFile::writeRefusesWhatCannotBeReadBack()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The file exists beforehand so the test can show that a refused write leaves its bytes
    // unchanged, not only that an exception is thrown.
    const QString fileName = writeFile(dir, "[A]\r\nK=0\r\n");
    IniFile ini(fileName);
    QVERIFY_THROWS_EXCEPTION(PlimError, ini.writeString(section, key, value));
    QCOMPARE(readFile(fileName), QByteArray("[A]\r\nK=0\r\n"));
}

void TestIniFile::encodings_data()
{
    // Each row gives an encoding, the byte-order mark written before the encoded text, and the
    // line end used between lines.
    QTest::addColumn<QStringConverter::Encoding>("encoding");
    QTest::addColumn<QByteArray>("bom");
    QTest::addColumn<QString>("lineEnd");

    QTest::newRow("UTF-8") << QStringConverter::Utf8 << QByteArray() << "\r\n";
    QTest::newRow("UTF-8 with mark")
        << QStringConverter::Utf8 << QByteArray("\xef\xbb\xbf") << "\r\n";
    QTest::newRow("8-bit") << QStringConverter::Latin1 << QByteArray() << "\r\n";
    QTest::newRow("UTF-16 LE with mark")
        << QStringConverter::Utf16LE << QByteArray("\xff\xfe") << "\r\n";
    QTest::newRow("UTF-16 BE with mark")
        << QStringConverter::Utf16BE << QByteArray("\xfe\xff") << "\r\n";
    QTest::newRow("UTF-16 LE with mark, LF")
        << QStringConverter::Utf16LE << QByteArray("\xff\xfe") << "\n";
}

// A file another program keeps, in each encoding: it is read, and written back in the same
// encoding with the same mark, its own lines and keys as they were.
void TestIniFile::encodings()
{
    QFETCH(QStringConverter::Encoding, encoding);
    QFETCH(QByteArray, bom);
    QFETCH(QString, lineEnd);

    // Builds the expected file bytes: the lines are joined and ended with lineEnd, encoded, and
    // prefixed with the mark. An encoding error yields a marker so the comparison fails visibly.
    const auto file = [&](const QStringList &lines) {
        QStringEncoder encoder(encoding, QStringConverter::Flag::Stateless);
        const QByteArray bytes = encoder.encode(lines.join(lineEnd) + lineEnd);
        return encoder.hasError() ? QByteArray("<cannot encode>") : bom + bytes;
    };
    const QStringList before {
        QStringLiteral("; Einstellungen von M\u00fcller"),
        QStringLiteral("[Owner]"),
        QStringLiteral("Name=K\u00fcche \"S\u00fcd\""),
        QStringLiteral("[Port]"),
        QStringLiteral("PORT=COM1"),
        QStringLiteral("BAUDRATE=9600"),
    };

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fileName = writeFile(dir, file(before));
    QVERIFY(!fileName.isEmpty());
    IniFile ini(fileName);
    // "owner" and "NAME" match [Owner] and Name regardless of case. The quotes inside the value
    // are kept because they do not enclose it.
    QCOMPARE(ini.readString("owner", "NAME", "default"), QStringLiteral("K\u00fcche \"S\u00fcd\""));
    QCOMPARE(ini.readString("Port", "PORT", "default"), QStringLiteral("COM1"));

    // Three writes follow. The first replaces a value in place, the second appends a new key after
    // BAUDRATE at the end of [Port], and the third adds a non-ASCII section at the end after a
    // blank line, as the after list shows.
    ini.writeString("Port", "PORT", "COM3");
    ini.writeString("Port", "PARITY", "N");
    ini.writeString(QStringLiteral("Pr\u00fcfung"), "Ort", QStringLiteral("\u00c4u\u00dferes"));
    const QStringList after {
        QStringLiteral("; Einstellungen von M\u00fcller"),
        QStringLiteral("[Owner]"),
        QStringLiteral("Name=K\u00fcche \"S\u00fcd\""),
        QStringLiteral("[Port]"),
        QStringLiteral("PORT=COM3"),
        QStringLiteral("BAUDRATE=9600"),
        QStringLiteral("PARITY=N"),
        QString(),
        QStringLiteral("[Pr\u00fcfung]"),
        QStringLiteral("Ort=\u00c4u\u00dferes"),
    };
    // Comparing against bytes made by the same lambda checks the encoding, mark and line ends of
    // the whole rewritten file at once.
    QCOMPARE(readFile(fileName), file(after));
    QCOMPARE(ini.readString("Port", "PORT", "default"), QStringLiteral("COM3"));
    QCOMPARE(ini.readString(QStringLiteral("pr\u00fcfung"), "ort", "default"),
             QStringLiteral("\u00c4u\u00dferes"));
    QCOMPARE(ini.readString("Owner", "Name", "default"), QStringLiteral("K\u00fcche \"S\u00fcd\""));
#ifdef Q_OS_WIN
    // Windows reads 8-bit text without a mark in its own code page only
    if (!bom.isEmpty()) {
        QCOMPARE(windowsReads(fileName, "Port", "PORT"), QStringLiteral("COM3"));
        QCOMPARE(windowsReads(fileName, QStringLiteral("Pr\u00fcfung"), "Ort"),
                 QStringLiteral("\u00c4u\u00dferes"));
    }
#endif
}

void TestIniFile::valuesReadBack_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("line");

    // Each row pairs a value with the exact line written for it. A value is wrapped in double
    // quotes when it has a blank or tab at either end, or when it starts and ends with the same
    // quote character, so reading strips that pair and gets the value back. Other values, such as
    // a"b"c or a lone quote, are written as they are.
    QTest::newRow("plain") << "COM1" << QByteArray("K=COM1");
    QTest::newRow("empty") << "" << QByteArray("K=");
    QTest::newRow("blanks inside") << "a b" << QByteArray("K=a b");
    QTest::newRow("blanks at both ends") << " a b " << QByteArray("K=\" a b \"");
    QTest::newRow("leading blank") << " a" << QByteArray("K=\" a\"");
    QTest::newRow("trailing tab") << "a\t" << QByteArray("K=\"a\t\"");
    QTest::newRow("blank only") << " " << QByteArray("K=\" \"");
    // Example: the value "a", quotes included, becomes K=""a"", and reading removes only the outer
    // pair.
    QTest::newRow("double quotes around") << "\"a\"" << QByteArray("K=\"\"a\"\"");
    QTest::newRow("single quotes around") << "'a'" << QByteArray("K=\"'a'\"");
    QTest::newRow("pair of quotes only") << "\"\"" << QByteArray("K=\"\"\"\"");
    QTest::newRow("quotes inside") << "a\"b\"c" << QByteArray("K=a\"b\"c");
    QTest::newRow("one leading quote") << "\"a" << QByteArray("K=\"a");
    QTest::newRow("one quote") << "\"" << QByteArray("K=\"");
    QTest::newRow("quotes of two kinds") << "\"a'" << QByteArray("K=\"a'");
    // The trailing blank alone forces quoting, even though the value starts with a quote and does
    // not end with one.
    QTest::newRow("quote and blank") << "\"a\" " << QByteArray("K=\"\"a\" \"");
}

// Whatever a value holds at its ends, it reads back as written, also by Windows' own reader.
void TestIniFile::valuesReadBack()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, line);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // L=1 after K checks that the rewrite touches only K's line.
    const QString fileName = writeFile(dir, "[A]\r\nK=0\r\nL=1\r\n");
    IniFile ini(fileName);
    ini.writeString("A", "K", value);
    QCOMPARE(readFile(fileName), "[A]\r\n" + line + "\r\nL=1\r\n");
    QCOMPARE(ini.readString("A", "K", "default"), value);
#ifdef Q_OS_WIN
    QCOMPARE(windowsReads(fileName, "A", "K"), value);
#endif
}

void TestIniFile::failedWriteKeepsFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder of the file is a file: nothing can be created there, not even as root
    const QString blocker = writeFile(dir, "x");
    // The path's parent is the plain file written above, so creating test.ini beneath it must
    // fail.
    IniFile ini(blocker + QStringLiteral("/test.ini"));
    try {
        ini.writeString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("1"));
        QFAIL("the write did not fail");
    } catch (const PlimError &error) {
        // With the system's reason
        const QString prefix = QStringLiteral("Unable to write to ") + ini.fileName() + u':';
        // The message must start with the prefix naming the file and carry more than one character
        // after the colon, so some reason follows it.
        QVERIFY2(error.message().startsWith(prefix) && error.message().size() > prefix.size() + 1,
                 qPrintable(error.message()));
    }
    // The failed write must leave the blocker file's bytes as they were.
    QCOMPARE(readFile(blocker), QByteArray("x"));
}

void TestIniFile::unreadableFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A folder stands where the file should be
    IniFile ini(dir.path());
    // Reading and writing both report the folder path as a PlimError.
    QVERIFY_THROWS_EXCEPTION(PlimError,
                             ini.readString(QStringLiteral("A"), QStringLiteral("K"), QString()));
    QVERIFY_THROWS_EXCEPTION(
        PlimError, ini.writeString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("1")));
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
