// SPDX-License-Identifier: GPL-3.0-or-later
// The controller protocol's encoders and decoders against byte vectors written out by hand: the
// independent check of what the suite, the simulator and the tests' fake all build on.
#include "core/protocol/discoveryreply.h"
#include "core/protocol/discoveryrequest.h"
#include "core/protocol/imageprotocol.h"
#include "core/protocol/testevent.h"

#include <QtTest>

namespace {

// A 135-byte frame: header and segment byte, 128 data bytes, checksum and CR LF, given in hex
QByteArray frameOf(const char *headAndSegment, const QByteArray &data, const char *tail)
{
    return QByteArray::fromHex(headAndSegment) + data + QByteArray::fromHex(tail);
}

QByteArray zeros(int count)
{
    return QByteArray(count, '\0');
}

} // namespace

// Data-driven QtTest: each *_data slot adds named rows that its partner slot reads with QFETCH or
// checks with QTEST.
class TestProtocol : public QObject
{
    Q_OBJECT
private slots:
    void ports();
    void checksum_data();
    void checksum();
    void requests_data();
    void requests();
    void frames_data();
    void frames();
    void parseFrame_data();
    void parseFrame();
    void sndReplies_data();
    void sndReplies();
    void parseSndReply_data();
    void parseSndReply();
    void requestsInStream_data();
    void requestsInStream();
    void keyReports_data();
    void keyReports();
    void discoveryRequest();
    void discoveryReplies_data();
    void discoveryReplies();
    void directedBroadcast_data();
    void directedBroadcast();
};

// Fixes the ports and sizes the other code relies on. FrameSize 135 = 3 header bytes + 1 segment
// byte + 128 data bytes (SegmentSize) + 1 checksum byte + CR LF; 96 segments of 128 bytes make a
// 12288-byte image.
void TestProtocol::ports()
{
    QCOMPARE(ImageProtocol::Port, quint16(30306));
    QCOMPARE(TestEvent::Port, quint16(30304));
    QCOMPARE(DiscoveryRequest::Port, quint16(30303));
    QCOMPARE(ImageProtocol::SegmentSize, 128);
    QCOMPARE(ImageProtocol::SegmentCount, 96);
    QCOMPARE(ImageProtocol::FrameSize, 135);
    QCOMPARE(DiscoveryReply::MinimumSize, 16);
}

void TestProtocol::checksum_data()
{
    QTest::addColumn<int>("seed");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("expected");

    // Each row agrees with the seed XORed with all 128 data bytes: 5 ^ 0 = 5, 1 ^ 2 ^ 3 = 0, 0x20
    // ^ 0xFF = 0xDF, 128 equal bytes cancel to leave 77, and 0x0D ^ 0x10 = 0x1D. A plain sum would
    // give 0x1F for the third row.
    QTest::newRow("segment 5, zeros") << 5 << QByteArray(128, '\0') << 5;
    QTest::newRow("segment 0, 1 2 3")
        << 0 << (QByteArray("\x01\x02\x03") + QByteArray(125, '\0')) << 0;
    QTest::newRow("segment 32, FF first")
        << 32 << (QByteArray("\xff") + QByteArray(127, '\0')) << 0xDF;
    QTest::newRow("segment 77, equal bytes") << 77 << QByteArray(128, '\xa5') << 77;
    QTest::newRow("segment 13, one byte") << 13 << (QByteArray(127, '\0') + '\x10') << 0x1D;
}

void TestProtocol::checksum()
{
    QFETCH(int, seed);
    QFETCH(QByteArray, data);
    QFETCH(int, expected);
    // checksum reads the data through a raw pointer, so each row supplies all 128 bytes; the seed
    // is the segment number, as in the frames below.
    QCOMPARE(int(ImageProtocol::checksum(quint8(seed), data.constData())), expected);
}

void TestProtocol::requests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected");

    // Requests end in CR LF; Req carries its segment as one raw byte just before that ending.
    QTest::newRow("Rem") << ImageProtocol::remRequest() << QByteArray::fromHex("52656d0d0a");
    QTest::newRow("Req 0") << ImageProtocol::reqRequest(0) << QByteArray::fromHex("526571000d0a");
    // Segment 10 puts a line-feed byte inside the request, so requests can't be split on line ends
    // alone; requestsInStream checks how they are sized instead.
    QTest::newRow("Req 10, a line feed")
        << ImageProtocol::reqRequest(10) << QByteArray::fromHex("5265710a0d0a");
    QTest::newRow("Req 95") << ImageProtocol::reqRequest(95) << QByteArray::fromHex("5265715f0d0a");
    QTest::newRow("greeting line")
        << ImageProtocol::line("plimControl") << QByteArray::fromHex("706c696d436f6e74726f6c0d0a");
}

void TestProtocol::requests()
{
    QFETCH(QByteArray, request);
    QTEST(request, "expected");
}

void TestProtocol::frames_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");

    // The same data patterns as the checksum rows, so the checksum bytes in the tails match the
    // values worked out there.
    const QByteArray onetwothree = QByteArray::fromHex("010203") + zeros(125);
    const QByteArray ffFirst = QByteArray::fromHex("ff") + zeros(127);
    // 64 CR and 64 LF bytes: both counts are even, so they XOR away and the checksum equals the
    // segment, 03.
    const QByteArray lineEnds = QByteArray(64, '\r') + QByteArray(64, '\n');

    QTest::newRow("Snd 5, zeros") << ImageProtocol::sndFrame(5, zeros(128).constData())
                                  << frameOf("536e6405", zeros(128), "050d0a");
    QTest::newRow("Snd 0, 1 2 3") << ImageProtocol::sndFrame(0, onetwothree.constData())
                                  << frameOf("536e6400", onetwothree, "000d0a");
    QTest::newRow("Snd 32, FF first") << ImageProtocol::sndFrame(32, ffFirst.constData())
                                      << frameOf("536e6420", ffFirst, "df0d0a");
    QTest::newRow("Snd 77, equal bytes")
        << ImageProtocol::sndFrame(77, QByteArray(128, '\xa5').constData())
        << frameOf("536e644d", QByteArray(128, '\xa5'), "4d0d0a");
    QTest::newRow("Snd 3, line ends in the data")
        << ImageProtocol::sndFrame(3, lineEnds.constData())
        << frameOf("536e6403", lineEnds, "030d0a");
    QTest::newRow("Dat 5, zeros") << ImageProtocol::datFrame(5, zeros(128).constData())
                                  << frameOf("44617405", zeros(128), "050d0a");
    QTest::newRow("Dat 32, FF first") << ImageProtocol::datFrame(32, ffFirst.constData())
                                      << frameOf("44617420", ffFirst, "df0d0a");

    // A zeroed image with one byte set in each tested segment: 13 * 128 + 127 is the last byte of
    // segment 13, 95 * 128 the first of segment 95. Their checksums are 0x0D ^ 0x10 = 0x1D and
    // 0x5F ^ 0x80 = 0xDF.
    TplimSuite1Image image {};
    image.data()[13 * 128 + 127] = char(0x10);
    image.data()[95 * 128] = char(0x80);
    QTest::newRow("Snd of an image, segment 13")
        << ImageProtocol::sndFrame(image, 13) << frameOf("536e640d", zeros(127) + '\x10', "1d0d0a");
    QTest::newRow("Snd of an image, segment 95")
        << ImageProtocol::sndFrame(image, 95) << frameOf("536e645f", '\x80' + zeros(127), "df0d0a");
}

void TestProtocol::frames()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    // Compared in hex so a mismatch prints readable bytes.
    QCOMPARE(frame.toHex(), expected.toHex());

    // and back: a frame that was built reads as it was meant
    const std::optional<ImageProtocol::Frame> parsed = ImageProtocol::parseFrame(expected);
    QVERIFY(parsed);
    QCOMPARE(parsed->header, expected.left(3));
    // The segment byte is read as unsigned, so a byte of 0xC8 means 200, not -56.
    QCOMPARE(parsed->segment, int(quint8(expected.at(3))));
    QCOMPARE(parsed->data, expected.mid(4, 128));
    QVERIFY(parsed->checksumOk);
    QCOMPARE(parsed->isDat(), expected.startsWith("Dat"));
}

void TestProtocol::parseFrame_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("segment");
    QTest::addColumn<bool>("checksumOk");

    // Segment 0xC8 = 200 over zero data, so the checksum is 0xC8 as well.
    const QByteArray good = frameOf("446174c8", zeros(128), "c80d0a");
    QByteArray wrongSum = good;
    // Byte 132 is the checksum (4 + 128); with one bit flipped the frame still parses, only with
    // checksumOk false.
    wrongSum[132] = char(wrongSum.at(132) ^ 1);
    QByteArray wrongHeader = good;
    // parseFrame accepts any three header bytes; telling Dat apart is left to isDat.
    wrongHeader[0] = 'X';
    // The checksum is right but the last two bytes aren't CR LF, and the frame still parses.
    const QByteArray dataWithLineEnds
        = frameOf("44617403", QByteArray(64, '\r') + QByteArray(64, '\n'), "033f3f");

    QTest::newRow("correct") << good << true << QByteArray("Dat") << 200 << true;
    QTest::newRow("checksum off by one bit")
        << wrongSum << true << QByteArray("Dat") << 200 << false;
    QTest::newRow("wrong header") << wrongHeader << true << QByteArray("Xat") << 200 << true;
    QTest::newRow("line ends in the data")
        << dataWithLineEnds << true << QByteArray("Dat") << 3 << true;
    // Among these rows only a length other than 135 makes parseFrame return nothing.
    QTest::newRow("one byte short") << good.left(134) << false << QByteArray() << 0 << false;
    QTest::newRow("one byte long") << (good + 'x') << false << QByteArray() << 0 << false;
    QTest::newRow("empty") << QByteArray() << false << QByteArray() << 0 << false;
}

void TestProtocol::parseFrame()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, valid);
    const std::optional<ImageProtocol::Frame> dat = ImageProtocol::parseFrame(frame);
    QCOMPARE(dat.has_value(), valid);
    if (!valid)
        return;
    QTEST(dat->header, "header");
    QTEST(dat->segment, "segment");
    QTEST(dat->checksumOk, "checksumOk");
    QCOMPARE(dat->isDat(), dat->header == "Dat");
    QCOMPARE(dat->data, frame.mid(4, 128));
}

void TestProtocol::sndReplies_data()
{
    QTest::addColumn<char>("code");
    QTest::addColumn<int>("segment");
    QTest::addColumn<QByteArray>("expected");

    // A Snd reply is the code, a space, the segment byte and CR LF.
    QTest::newRow("O 0") << 'O' << 0 << QByteArray::fromHex("4f20000d0a");
    QTest::newRow("W 10") << 'W' << 10 << QByteArray::fromHex("57200a0d0a");
    QTest::newRow("E 200") << 'E' << 200 << QByteArray::fromHex("4520c80d0a");
}

void TestProtocol::sndReplies()
{
    QFETCH(char, code);
    QFETCH(int, segment);
    QFETCH(QByteArray, expected);
    QCOMPARE(ImageProtocol::sndReply(code, segment).toHex(), expected.toHex());
    // chopped(2) drops the CR LF, since parseSndReply takes the line without its ending.
    const ImageProtocol::SndReply parsed = ImageProtocol::parseSndReply(expected.chopped(2));
    QCOMPARE(parsed.code, code);
    QCOMPARE(parsed.segment, segment);
}

void TestProtocol::parseSndReply_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("segment");

    // The second character is not checked (':' here, a space above): the code comes from byte 0
    // and the segment from byte 2.
    QTest::newRow("accepted") << QByteArray("O:\x07") << int('O') << 7;
    // The segment byte reads unsigned, so 0xFF gives 255, and anything after it is ignored.
    QTest::newRow("high segment byte") << QByteArray("E:\xff trailing") << int('E') << 255;
    // The explicit length 3 is needed: built from a C string the array would stop at the NUL and
    // hold only "W:".
    QTest::newRow("zero segment byte") << QByteArray("W:\0", 3) << int('W') << 0;
    // A line shorter than three bytes leaves segment -1; an empty line also gives code 0.
    QTest::newRow("two characters") << QByteArray("O:") << int('O') << -1;
    QTest::newRow("one character") << QByteArray("O") << int('O') << -1;
    QTest::newRow("empty") << QByteArray() << 0 << -1;
}

void TestProtocol::parseSndReply()
{
    QFETCH(QByteArray, line);
    QFETCH(int, code);
    QFETCH(int, segment);
    const ImageProtocol::SndReply reply = ImageProtocol::parseSndReply(line);
    QCOMPARE(int(reply.code), code);
    QCOMPARE(reply.segment, segment);
}

void TestProtocol::requestsInStream_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("size");

    // requestSize goes by the recognised request alone: Req counts 6 with only 4 bytes present,
    // and Snd 135 from its header. Dat, lower case and fewer than three bytes are no request and
    // give 0.
    QTest::newRow("Rem") << QByteArray::fromHex("52656d0d0a") << 5;
    QTest::newRow("Req") << QByteArray::fromHex("52657107") << 6;
    QTest::newRow("Snd") << QByteArray::fromHex("536e64") << 135;
    QTest::newRow("Dat is no request") << QByteArray::fromHex("44617400") << 0;
    QTest::newRow("lower case") << QByteArray("rem\r\n") << 0;
    QTest::newRow("short") << QByteArray("Re") << 0;
}

void TestProtocol::requestsInStream()
{
    QFETCH(QByteArray, bytes);
    QTEST(ImageProtocol::requestSize(ImageProtocol::requestAt(bytes)), "size");
}

void TestProtocol::keyReports_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<char>("first");
    QTest::addColumn<char>("second");
    QTest::addColumn<QByteArray>("expected");

    // Four bytes: the two given bytes, 01, then the key number; keyNumber reads the key back
    // whatever the first two bytes hold.
    QTest::newRow("key 1") << 1 << '\0' << '\0' << QByteArray::fromHex("00000101");
    QTest::newRow("key 8") << 8 << '\0' << '\0' << QByteArray::fromHex("00000108");
    QTest::newRow("key 3, first bytes set")
        << 3 << char(0xAA) << char(0x55) << QByteArray::fromHex("aa550103");
}

void TestProtocol::keyReports()
{
    QFETCH(int, key);
    QFETCH(char, first);
    QFETCH(char, second);
    QFETCH(QByteArray, expected);
    QCOMPARE(TestEvent::keyReport(key, first, second).toHex(), expected.toHex());
    QCOMPARE(TestEvent::keyNumber(expected), key);
}

void TestProtocol::discoveryRequest()
{
    // The request is one byte; a longer datagram, a different byte or an empty one is no request.
    QCOMPARE(DiscoveryRequest::datagram(), QByteArray::fromHex("44"));
    QVERIFY(DiscoveryRequest::isRequest(QByteArray::fromHex("44")));
    QVERIFY(!DiscoveryRequest::isRequest(QByteArray::fromHex("4400")));
    QVERIFY(!DiscoveryRequest::isRequest(QByteArray::fromHex("64")));
    QVERIFY(!DiscoveryRequest::isRequest(QByteArray()));
}

void TestProtocol::discoveryReplies_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QByteArray>("expected");

    // Both lines end in CR LF and the result is padded with zeros to MinimumSize, 16: "a" and "b"
    // give 6 bytes and 10 zeros, 6 + 2 + 4 + 2 = 16 needs none, and longer replies stay unpadded.
    // Parsing gives back the lines without CR LF or padding.
    QTest::newRow("padded to 16 bytes") << QStringLiteral("a") << QStringLiteral("b")
                                        << QByteArray::fromHex("610d0a620d0a00000000000000000000");
    QTest::newRow("exactly 16 bytes") << QStringLiteral("plimCo") << QStringLiteral("Hall")
                                      << QByteArray::fromHex("706c696d436f0d0a48616c6c0d0a0000");
    QTest::newRow("longer, unpadded")
        << QStringLiteral("plimControl") << QStringLiteral("Halle 1")
        << QByteArray::fromHex("706c696d436f6e74726f6c0d0a48616c6c6520310d0a");
}

void TestProtocol::discoveryReplies()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QByteArray, expected);
    QCOMPARE(DiscoveryReply::datagram(first, second).toHex(), expected.toHex());
    const std::optional<DiscoveryReply> parsed = DiscoveryReply::parse(expected);
    QVERIFY(parsed);
    QCOMPARE(parsed->firstLine, first);
    QCOMPARE(parsed->secondLine, second);
}

void TestProtocol::directedBroadcast_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("netmask");
    QTest::addColumn<QString>("broadcast");

    QTest::newRow("/24") << "192.168.1.7"
                         << "255.255.255.0"
                         << "192.168.1.255";
    QTest::newRow("/12") << "172.16.5.4"
                         << "255.240.0.0"
                         << "172.31.255.255";
    QTest::newRow("loopback /8") << "127.0.0.2"
                                 << "255.0.0.0"
                                 << "127.255.255.255";
    QTest::newRow("host route") << "10.1.2.3"
                                << "255.255.255.255" << QString();
}

void TestProtocol::directedBroadcast()
{
    QFETCH(QString, address);
    QFETCH(QString, netmask);
    QFETCH(QString, broadcast);
    const QHostAddress result
        = DiscoveryRequest::directedBroadcast(QHostAddress(address), QHostAddress(netmask));
    // A null result is mapped to an empty string so it compares with the empty expected value.
    QCOMPARE(result.isNull() ? QString() : result.toString(), broadcast);
}

QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
