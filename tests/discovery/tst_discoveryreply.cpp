// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/protocol/discoveryreply.h"

#include <QtTest>

// Data-driven checks of DiscoveryReply::parse and splitReplyLines; each _data function fills the
// table that the same-named test function fetches row by row.
class TestDiscoveryReply : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void splitLines_data();
    void splitLines();
};

// The rows pin the rules parse must keep: at least 16 bytes in the datagram, text up to the first
// zero byte only, exactly two lines after splitting, and CR, LF or CR LF each ending a line, with
// the last end optional.
void TestDiscoveryReply::parse_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");

    // Twenty filler bytes behind a zero byte make a datagram long enough while the text itself
    // stays short.
    const QByteArray pad(20, 'x');
    QTest::newRow("empty") << QByteArray() << false << QString() << QString();
    QTest::newRow("our own request") << QByteArray("D") << false << QString() << QString();
    // 7 + 2 + 6 = 15 bytes is one short of the minimum; the next row, with 7 + 2 + 7 = 16, is
    // accepted.
    QTest::newRow("15 bytes, two lines")
        << QByteArray("abcdefg\r\nhijklm") << false << QString() << QString();
    QTest::newRow("16 bytes, two lines") << QByteArray("abcdefg\r\nhijklmn") << true << "abcdefg"
                                         << "hijklmn";
    QTest::newRow("both lines ended by CR LF")
        << QByteArray("plimControl\r\nV 1.02 Halle\r\n") << true << "plimControl"
        << "V 1.02 Halle";
    QTest::newRow("only the first line ended")
        << QByteArray("plimControl\r\nV 1.02 Halle") << true << "plimControl"
        << "V 1.02 Halle";
    QTest::newRow("lone CR ends") << QByteArray("plimControl\rV 1.02 Halle\r") << true
                                  << "plimControl"
                                  << "V 1.02 Halle";
    QTest::newRow("lone LF ends") << QByteArray("plimControl\nV 1.02 Halle\n") << true
                                  << "plimControl"
                                  << "V 1.02 Halle";
    QTest::newRow("mixed ends") << QByteArray("plimControl\nV 1.02 Halle\r\n") << true
                                << "plimControl"
                                << "V 1.02 Halle";
    QTest::newRow("one line") << QByteArray("plimControl V 1.02 Halle\r\n") << false << QString()
                              << QString();
    QTest::newRow("one line, no end")
        << QByteArray("plimControl V 1.02 Halle") << false << QString() << QString();
    QTest::newRow("three lines") << QByteArray("plimControl\r\nV 1.02\r\nHalle") << false
                                 << QString() << QString();
    QTest::newRow("empty third line")
        << QByteArray("plimControl\r\nV 1.02 Halle\r\n\r\n") << false << QString() << QString();
    QTest::newRow("LF CR is two line ends")
        << QByteArray("plimControl\n\rV 1.02 Halle") << false << QString() << QString();
    QTest::newRow("CR CR LF is two line ends")
        << QByteArray("plimControl\r\r\nV 1.02 Halle") << false << QString() << QString();
    // Four line-end bytes plus twelve zero bytes make exactly 16; the text before the first zero
    // is two empty lines, which count as two lines and are accepted.
    QTest::newRow("two empty lines")
        << QByteArray("\r\n\r\n").append(QByteArray(12, '\0')) << true << QString() << QString();
    // The explicit length keeps the bytes after the embedded zero; parse must stop at that zero
    // and see only the first two lines.
    QTest::newRow("zero byte ends the text")
        << QByteArray("plimControl\r\nV 1.02\r\n\0more\r\nlines\r\n", 30) << true << "plimControl"
        << "V 1.02";
    // 27 of the 28 literal bytes; the zero right after "plimControl" leaves a single line, so the
    // reply is refused.
    QTest::newRow("zero byte cuts to one line")
        << QByteArray("plimControl\0\r\nV 1.02 Halle\r\n", 27) << false << QString() << QString();
    QTest::newRow("zero byte at the start")
        << QByteArray(1, '\0').append("plimControl\r\nV 1.02 Halle") << false << QString()
        << QString();
    QTest::newRow("short text, long datagram")
        << QByteArray("ab\r\ncd", 7).append(pad) << true << "ab"
        << "cd";
    QTest::newRow("long lines") << QByteArray(3000, 'a') + "\r\n" + QByteArray(3000, 'b') << true
                                << QString(3000, 'a') << QString(3000, 'b');
    // The expected strings equal the originals, so parse is expected to decode with the same local
    // 8-bit encoding that toLocal8Bit used here.
    QTest::newRow("8-bit text") << QString::fromUtf8("Küche Süd\r\nTür 3 – Außen").toLocal8Bit()
                                << true << QString::fromUtf8("Küche Süd")
                                << QString::fromUtf8("Tür 3 – Außen");
}

void TestDiscoveryReply::parse()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, accepted);
    QFETCH(QString, first);
    QFETCH(QString, second);

    const std::optional<DiscoveryReply> reply = DiscoveryReply::parse(datagram);
    QCOMPARE(reply.has_value(), accepted);
    // Line contents are only compared for accepted datagrams; rejected rows carry null strings
    // that go unchecked.
    if (reply) {
        QCOMPARE(reply->firstLine, first);
        QCOMPARE(reply->secondLine, second);
    }
}

// CR LF is a single line end while any further CR or LF starts a new line, a final end adds no
// empty trailing line, empty input yields no lines, and other control bytes stay inside the lines.
void TestDiscoveryReply::splitLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<QByteArray>>("lines");
    using Lines = QList<QByteArray>;
    QTest::newRow("empty") << QByteArray() << Lines {};
    QTest::newRow("one end only") << QByteArray("\r\n") << Lines {""};
    QTest::newRow("CR LF LF") << QByteArray("a\r\n\nb") << Lines {"a", "", "b"};
    QTest::newRow("trailing CR") << QByteArray("a\r") << Lines {"a"};
    QTest::newRow("no end") << QByteArray("a") << Lines {"a"};
    QTest::newRow("other control bytes stay")
        << QByteArray("a\tb\x01\r\nc\x7f") << Lines {"a\tb\x01", "c\x7f"};
}

void TestDiscoveryReply::splitLines()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<QByteArray>, lines);
    QCOMPARE(splitReplyLines(text), lines);
}

// No application object is created, since the parser needs no event loop.
QTEST_APPLESS_MAIN(TestDiscoveryReply)
#include "tst_discoveryreply.moc"
