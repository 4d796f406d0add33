// SPDX-License-Identifier: GPL-3.0-or-later
// The two INI readers of the suite (firmware information files and the serial port's settings)
// against Windows' own GetPrivateProfileStringW, on a table of tricky files. Each row says what
// Windows reads; a row where a reader reads otherwise says why. Built for Windows, the test also
// asks Windows itself (under Wine on the build machines) and compares.

#include "core/firmware/xiffile.h"
#include "core/serial/inifile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// What a missing key reads as, for all three readers
const QString missing = QStringLiteral("<missing>");

QByteArray utf16le(const QString &text)
{
    QByteArray bytes("\xff\xfe");
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xff));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

} // namespace

class TestIniWindows : public QObject
{
    Q_OBJECT
private slots:
    void readers_data();
    void readers();
};

void TestIniWindows::readers_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    // What Windows reads, what the firmware file reader reads, what the settings file reads;
    // a null text stands for "as Windows"
    QTest::addColumn<QString>("windows");
    QTest::addColumn<QString>("xif");
    QTest::addColumn<QString>("ini");

    const QString same;
    const QString a = QStringLiteral("a.bin");
    QTest::newRow("case of names") << QByteArray("[Boot]\r\nFile=a.bin\r\n") << "BOOT"
                                   << "fILE" << a << same << same;
    QTest::newRow("blanks around names and value")
        << QByteArray("[ Boot ]\r\n  File \t=  a b.bin \t \r\n") << "Boot"
        << "File"
        << "a b.bin" << same << same;
    QTest::newRow("double quotes") << QByteArray("[Boot]\r\nFile=\"a.bin\"\r\n") << "Boot"
                                   << "File" << a << same << same;
    QTest::newRow("single quotes") << QByteArray("[Boot]\r\nFile='a.bin'\r\n") << "Boot"
                                   << "File" << a << same << same;
    QTest::newRow("quotes inside") << QByteArray("[Boot]\r\nFile=a\"b\"c\r\n") << "Boot"
                                   << "File"
                                   << "a\"b\"c" << same << same;
    QTest::newRow("one quote") << QByteArray("[Boot]\r\nFile=\"a.bin\r\n") << "Boot"
                               << "File"
                               << "\"a.bin" << same << same;
    QTest::newRow("blanks inside quotes") << QByteArray("[Boot]\r\nFile=\" a \"\r\n") << "Boot"
                                          << "File"
                                          << " a " << same << same;
    QTest::newRow("equals in value") << QByteArray("[Boot]\r\nFile=a=b\r\n") << "Boot"
                                     << "File"
                                     << "a=b" << same << same;
    QTest::newRow("duplicate key") << QByteArray("[Boot]\r\nFile=a\r\nFile=b\r\n") << "Boot"
                                   << "File"
                                   << "a" << same << same;
    QTest::newRow("duplicate section")
        << QByteArray("[Boot]\r\nFile=a\r\n[Boot]\r\nFile=b\r\n") << "Boot"
        << "File"
        << "a" << same << same;
    QTest::newRow("key in second equal section")
        << QByteArray("[Boot]\r\nOther=x\r\n[Boot]\r\nFile=b\r\n") << "Boot"
        << "File" << missing << same << same;
    QTest::newRow("section without ]")
        << QByteArray("[Boot]\r\nFile=a\r\n[Web\r\nFile=b\r\n") << "Boot"
        << "File"
        << "a" << same << same;
    QTest::newRow("key before any section") << QByteArray("File=a\r\n[Boot]\r\nX=1\r\n") << "Boot"
                                            << "File" << missing << same << same;
    QTest::newRow("comment line") << QByteArray("[Boot]\r\n;File=x\r\nFile=a\r\n") << "Boot"
                                  << "File"
                                  << "a" << same << same;
    QTest::newRow("comment is no key") << QByteArray("[Boot]\r\n;File=x\r\n") << "Boot"
                                       << ";File"
                                       << "x" << same << missing;
    QTest::newRow("empty value") << QByteArray("[Boot]\r\nFile=\r\n") << "Boot"
                                 << "File"
                                 << "" << same << same;
    QTest::newRow("line without =") << QByteArray("[Boot]\r\nFile\r\n") << "Boot"
                                    << "File" << missing << same << same;
    QTest::newRow("line ends LF only") << QByteArray("[Boot]\nFile=a.bin\n") << "Boot"
                                       << "File" << a << same << same;
    QTest::newRow("no line end at the end") << QByteArray("[Boot]\r\nFile=a.bin") << "Boot"
                                            << "File" << a << same << same;
    const QByteArray longValue(3000, 'x');
    // Windows cuts at the caller's buffer (2048 characters here, as the firmware tool reads);
    // the settings file has no such buffer and reads the whole value.
    QTest::newRow("long value") << QByteArray("[Boot]\r\nFile=" + longValue + "\r\n") << "Boot"
                                << "File" << QString(2047, QLatin1Char('x')) << same
                                << QString(3000, QLatin1Char('x'));
    QTest::newRow("ANSI text") << QByteArray("[Info]\r\nName=K\xfc"
                                             "che\r\n")
                               << "Info"
                               << "Name" << QString::fromUtf8("Küche") << same << same;
    QTest::newRow("UTF-8 with byte-order mark")
        << QByteArray("\xef\xbb\xbf[Info]\r\nName=K\xc3\xbc"
                      "che\r\n")
        << "Info"
        << "Name" << QString::fromUtf8("Küche") << same << same;
    // Windows reads 8-bit text in the ANSI code page only; both readers take text that is valid
    // UTF-8 as UTF-8, as today's editors write it (ANSI text with letters beyond ASCII is almost
    // never valid UTF-8).
    QTest::newRow("UTF-8 without byte-order mark")
        << QByteArray("[Info]\r\nName=K\xc3\xbc"
                      "che\r\n")
        << "Info"
        << "Name" << QString::fromUtf8("KÃ¼che") << QString::fromUtf8("Küche")
        << QString::fromUtf8("Küche");
    QTest::newRow("UTF-16 with byte-order mark")
        << utf16le(QString::fromUtf8("[Info]\r\nName=Küche\r\n")) << "Info"
        << "Name" << QString::fromUtf8("Küche") << same << same;
}

void TestIniWindows::readers()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, windows);
    QFETCH(QString, xif);
    QFETCH(QString, ini);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("test.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    file.close();

    const std::optional<QString> xifValue = XifFile::load(path).value(section, key);
    QCOMPARE(xifValue.value_or(missing), xif.isNull() ? windows : xif);
    QCOMPARE(IniFile(path).readString(section, key, missing), ini.isNull() ? windows : ini);

#ifdef Q_OS_WIN
    // A buffer of 2048 characters, as the firmware tool reads with
    wchar_t buffer[2048];
    const std::wstring nativePath = QDir::toNativeSeparators(path).toStdWString();
    const DWORD length = GetPrivateProfileStringW(
        section.toStdWString().c_str(), key.toStdWString().c_str(), missing.toStdWString().c_str(),
        buffer, DWORD(std::size(buffer)), nativePath.c_str());
    QCOMPARE(QString::fromWCharArray(buffer, int(length)), windows);
#endif
}

QTEST_GUILESS_MAIN(TestIniWindows)
#include "tst_iniwindows.moc"
