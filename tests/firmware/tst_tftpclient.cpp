// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/common/plimerror.h"
#include "core/firmware/tftpclient.h"
#include "support/faultproxy.h"
#include "support/testfiles.h"
#include "support/tftpserverprocess.h"

#include <QBuffer>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>

#include <functional>
#include <optional>
#include <unistd.h>

// Nothing here is timed: the answer time-out shows only as a failure, never as a measurement.

namespace {

const QHostAddress loopback(QHostAddress::LocalHost);

// Encodes n as two big-endian bytes, the byte order of every TFTP header field. For example, 1500
// (0x05DC) becomes 0x05 then 0xDC.
QByteArray number16(quint16 n)
{
    return QByteArray(1, char(n >> 8)) + QByteArray(1, char(n & 0xff));
}

// Reads a big-endian 16-bit field. The caller must make sure offset + 1 lies inside the packet;
// read() checks for at least four bytes before it calls this. Each byte is cast to quint8 first so
// that a signed char above 0x7F does not spread sign bits into the high byte.
quint16 numberAt(const QByteArray &packet, int offset)
{
    return quint16((quint8(packet.at(offset)) << 8) | quint8(packet.at(offset + 1)));
}

// Opcode 4 followed by the block number. For example, ackPacket(3) is 00 04 00 03.
QByteArray ackPacket(quint16 block)
{
    return number16(4) + number16(block);
}

// Opcode 5, the error code, the message and a closing NUL. For example, errorPacket(2, "stop") is
// 00 05 00 02 's' 't' 'o' 'p' 00.
QByteArray errorPacket(quint16 code, const QByteArray &message)
{
    return number16(5) + number16(code) + message + QByteArray(1, '\0');
}

// Opcode 6 followed by each string, names and values alike, NUL-terminated in turn. A list with an
// odd count therefore ends in a name with no value, which options_data uses for "option without
// value".
QByteArray oackPacket(const QList<QByteArray> &strings)
{
    QByteArray packet = number16(6);
    for (const QByteArray &s : strings)
        packet += s + QByteArray(1, '\0');
    return packet;
}

// A device's TFTP server played by the test: requests arrive on `server`; it answers either
// from there or, like a real server, from a port of its own (`session`). It acknowledges every
// data block unless the test scripts otherwise, and keeps what it received.
class FakePeer : public QObject
{
public:
    // Receives the write requests, and the data too unless the client moves to the session port.
    QUdpSocket server;
    // The second port a real server would answer from; it is only used when answerFromSession is
    // set.
    QUdpSocket session;
    // When true, every answer leaves from `session`, so the client has to adopt that new port as
    // its peer for the rest of the transfer.
    bool answerFromSession = false;
    // Only packets that start with opcode 2 and arrive at `server` count as requests; the same
    // bytes arriving at `session` land in `packets`.
    QList<QNetworkDatagram> requests;
    QList<QNetworkDatagram> packets; // everything after the requests, on either socket
    // answerFromNewPort expects this list to stay empty, which shows the client sent nothing back
    // to the request port once `session` had answered.
    QList<QNetworkDatagram> packetsAtServer;
    // Filled in arrival order, one entry per data packet. A block the client sends twice shows up
    // twice here and twice in `data`.
    QList<quint16> blockNumbers;
    QList<int> blockSizes;
    QByteArray data;
    // Taken from the most recent write request. answer() sends to this address and port, so before
    // any request arrives the port is still 0.
    QHostAddress clientAddress;
    quint16 clientPort = 0;
    // What to answer to a write request; by default an option acknowledgement of 1500 bytes
    std::function<void(FakePeer &)> onRequest = [](FakePeer &p) {
        // Accepts a block size of 1500. The tsize value of 0 is only there so the acknowledgement
        // also names tsize.
        p.answer(oackPacket({"blksize", "1500", "tsize", "0"}));
    };
    // What to answer to a data block; by default its acknowledgement
    std::function<void(FakePeer &, quint16)> onData
        = [](FakePeer &p, quint16 block) { p.answer(ackPacket(block)); };

    // Both sockets bind to port 0 on loopback, so the system picks two free ports. readyRead is
    // routed to read() together with the socket that fired, which tells requests apart from
    // session traffic.
    FakePeer()
    {
        QVERIFY(server.bind(loopback, 0));
        QVERIFY(session.bind(loopback, 0));
        connect(&server, &QUdpSocket::readyRead, this, [this] { read(server); });
        connect(&session, &QUdpSocket::readyRead, this, [this] { read(session); });
    }

    // The port that tests pass to TftpClient::setPort.
    quint16 port() const { return server.localPort(); }

    // Uses whichever socket answerFromSession selects and addresses the last requester, so it is
    // only meaningful after a request has been read.
    void answer(const QByteArray &packet)
    {
        (answerFromSession ? session : server).writeDatagram(packet, clientAddress, clientPort);
    }

private:
    // Drains every pending datagram in one call. A request is handled and skipped; everything else
    // is recorded, and data blocks are also decoded and handed to onData so the test's script
    // decides the reply.
    void read(QUdpSocket &socket)
    {
        while (socket.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket.receiveDatagram();
            const QByteArray packet = datagram.data();
            // Recognises a request by its first two bytes only, so any request that begins with
            // opcode 2 counts, whatever the rest of it says.
            if (&socket == &server && packet.startsWith(number16(2))) {
                requests << datagram;
                // The sender is stored before onRequest runs, so an answer given inside onRequest
                // reaches the new client. A second request, such as the retry in
                // silenceFailsAfterOneRequest, overwrites it.
                clientAddress = datagram.senderAddress();
                clientPort = quint16(datagram.senderPort());
                onRequest(*this);
                continue;
            }
            packets << datagram;
            if (&socket == &server)
                packetsAtServer << datagram;
            // The length check comes before numberAt. A header-only block of four bytes still
            // counts, with size 0, like the empty final block of a 3000-byte write in blocks of
            // 1500.
            if (packet.size() >= 4 && numberAt(packet, 0) == 3) {
                blockNumbers << numberAt(packet, 2);
                blockSizes << packet.size() - 4;
                data += packet.mid(4);
                onData(*this, numberAt(packet, 2));
            }
        }
    }
};

// Records the client's progress signals in order
struct Progress
{
    // Entries read like "begin 3000", "work 1500" and "end", in the order the signals were
    // emitted.
    QStringList events;
    explicit Progress(TftpClient &client)
    {
        QObject::connect(&client, &TftpClient::workBegin,
                         [this](qint64 max) { events << QStringLiteral("begin %1").arg(max); });
        QObject::connect(&client, &TftpClient::work,
                         [this](qint64 count) { events << QStringLiteral("work %1").arg(count); });
        QObject::connect(&client, &TftpClient::workEnd,
                         [this] { events << QStringLiteral("end"); });
    }
};

// Turns an optional failure text into a test failure that carries the text as its message. The
// do/while(false) wrapper makes the macro a single statement, so it is safe after an if without
// braces.
#define QVERIFY_SUCCESS(expression)                                                                \
    do {                                                                                           \
        const std::optional<QString> failure_ = (expression);                                      \
        QVERIFY2(!failure_, qPrintable(failure_.value_or(QString())));                             \
    } while (false)

// Runs one put; returns the failure text, or nothing on success
std::optional<QString> put(TftpClient &client, const QByteArray &content, const QString &name)
{
    // The content is served from a read-only QBuffer. Only PlimError becomes a failure text; any
    // other exception propagates and aborts the test.
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    try {
        client.put(buffer, name);
        return std::nullopt;
    } catch (const PlimError &e) {
        return e.englishMessage();
    }
}

} // namespace

class tst_TftpClient : public QObject
{
    Q_OBJECT

private slots:
    void writesToTftpd_data();
    void writesToTftpd();
    void blockNumbersWrapInTftpd();
    void writeRequestBytes();
    void oackBlockSizeAndProgress();
    void ackZeroMeans512ByteBlocks();
    void errorPacketFails();
    void options_data();
    void options();
    void silenceFailsAfterOneRequest();
    void wrongAckIgnored();
    void floodOfWrongAcksStillTimesOut();
    void answerFromNewPort();
    void strangerGetsErrorAndIsIgnored();
    void blockNumbersWrap();
    void noHost();
    void parseAnswer_data();
    void parseAnswer();
    void answerWordings_data();
    void answerWordings();
    void silenceWordings();
    void faultsAgainstTftpd_data();
    void faultsAgainstTftpd();
};

// Each row gives a raw packet and the expected kind, block and blockSize. The text column is
// errorText for Error rows and the refusal for every other kind.
void tst_TftpClient::parseAnswer_data()
{
    using A = TftpClient::Answer;
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("block");
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<QString>("text");

    const QByteArray z(1, '\0');
    // Block 0 is still an Ack, and 65535 uses the full 16-bit range.
    QTest::newRow("ack 0") << (number16(4) + number16(0)) << int(A::Ack) << 0 << 0 << QString();
    QTest::newRow("ack 65535") << (number16(4) + number16(65535)) << int(A::Ack) << 65535 << 0
                               << QString();
    // Three bytes are too few to hold a block number, so the packet does not count as an Ack.
    QTest::newRow("ack too short") << (number16(4) + 'x') << int(A::Other) << 0 << 0 << QString();
    QTest::newRow("error with text") << (number16(5) + number16(2) + "Access violation" + z)
                                     << int(A::Error) << 0 << 0 << "Access violation";
    // With no code field at all, the expected text "TFTP error 0" shows that a missing code reads
    // as 0.
    QTest::newRow("error bare") << number16(5) << int(A::Error) << 0 << 0 << "TFTP error 0";
    // Option names match whatever their case ("BlkSize"), and tsize is accepted without changing
    // anything: blockSize comes out as 1500.
    QTest::newRow("oack") << (number16(6) + "BlkSize" + z + "1500" + z + "tsize" + z + "9" + z)
                          << int(A::OptionAck) << 0 << 1500 << QString();
    // An option acknowledgement with no options keeps the plain default of 512.
    QTest::newRow("oack empty") << number16(6) << int(A::OptionAck) << 0 << 512 << QString();
    // 65465 is one above the largest size options_data accepts (65464). The result is still an
    // OptionAck, but with a refusal and blockSize 0.
    QTest::newRow("oack too large")
        << (number16(6) + "blksize" + z + "65465" + z) << int(A::OptionAck) << 0 << 0
        << "TFTP: block size 65465 out of range";
    QTest::newRow("oack unknown option")
        << (number16(6) + "timeout" + z + "1" + z) << int(A::OptionAck) << 0 << 0
        << "TFTP: unknown option \"timeout\" acknowledged";
    // A value without its closing NUL makes the whole acknowledgement malformed.
    QTest::newRow("oack unterminated")
        << (number16(6) + "blksize" + z + "1500") << int(A::OptionAck) << 0 << 0
        << "TFTP: malformed option acknowledgement";
    // A data packet arriving at the client is not an answer the writer expects, so it reads as
    // Other.
    QTest::newRow("data") << (number16(3) + number16(1) + "x") << int(A::Other) << 0 << 0
                          << QString();
    QTest::newRow("empty") << QByteArray() << int(A::Other) << 0 << 0 << QString();
}

// block and blockSize are checked against their columns by name.
void tst_TftpClient::parseAnswer()
{
    QFETCH(QByteArray, packet);
    QFETCH(int, kind);
    QFETCH(QString, text);
    const TftpClient::Answer answer = TftpClient::parseAnswer(packet);
    QCOMPARE(int(answer.kind), kind);
    QTEST(int(answer.block), "block");
    QTEST(answer.blockSize, "blockSize");
    // Selects errorText for Error rows and the refusal otherwise, matching the single text column
    // of the data.
    QCOMPARE(kind == TftpClient::Answer::Error ? answer.errorText : answer.refusal, text);
    // The two refusal wordings must be set or empty together.
    QCOMPARE(answer.refusalMessage.isEmpty(), answer.refusal.isEmpty());
}

// The client's own reasons, in the tool's and the log's English and in the windows' German; a
// device's own message stays as it came.
void tst_TftpClient::answerWordings_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("german");

    const QByteArray z(1, '\0');
    // A device's own error text is passed through unchanged in both languages.
    QTest::newRow("error with text")
        << (number16(5) + number16(2) + "Zugriff verweigert" + z) << "Zugriff verweigert"
        << "Zugriff verweigert";
    // Without a message, each language supplies its own wording around the code: 3 becomes "TFTP
    // error 3" and "TFTP-Fehler 3".
    QTest::newRow("error bare") << (number16(5) + number16(3)) << "TFTP error 3"
                                << "TFTP-Fehler 3";
    QTest::newRow("block size") << (number16(6) + "blksize" + z + "7" + z)
                                << "TFTP: block size 7 out of range"
                                << "TFTP: Blockgröße 7 außerhalb des Bereichs";
    QTest::newRow("unknown option") << (number16(6) + "timeout" + z + "1" + z)
                                    << "TFTP: unknown option \"timeout\" acknowledged"
                                    << "TFTP: unbekannte Option \"timeout\" bestätigt";
    // "blksize" followed by its NUL but no value is malformed, just like a value without a
    // terminator.
    QTest::newRow("malformed") << (number16(6) + "blksize" + z)
                               << "TFTP: malformed option acknowledgement"
                               << "TFTP: fehlerhafte Optionsbestätigung";
}

void tst_TftpClient::answerWordings()
{
    QFETCH(QByteArray, packet);
    // The same split as parseAnswer: error texts for Error packets and refusal texts for
    // everything else.
    const TftpClient::Answer answer = TftpClient::parseAnswer(packet);
    const bool error = answer.kind == TftpClient::Answer::Error;
    QTEST(error ? answer.errorText : answer.refusal, "english");
    QTEST(error ? answer.germanErrorText : answer.germanRefusal, "german");
}

// A device that never answers: the reason names the packet, in both wordings.
void tst_TftpClient::silenceWordings()
{
    FakePeer peer;
    // The request is swallowed, so the client's wait runs out.
    peer.onRequest = [](FakePeer &) {};
    TftpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(peer.port());
    // A 50 ms wait keeps the test short, and the figure reappears in both expected messages.
    client.setAnswerTimeout(50);
    QBuffer buffer;
    buffer.setData("abc");
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    try {
        client.put(buffer, QStringLiteral("boot.bin"));
        // Reached only if put returned normally.
        QFAIL("no failure");
    } catch (const PlimError &e) {
        QCOMPARE(e.englishMessage(),
                 QStringLiteral("TFTP: no answer from 127.0.0.1 port %1 to the write request "
                                "within 50 ms")
                     .arg(peer.port()));
        QCOMPARE(e.message(),
                 QStringLiteral("TFTP: keine Antwort von 127.0.0.1 Port %1 auf die "
                                "Schreibanfrage innerhalb von 50 ms")
                     .arg(peer.port()));
    }
}

// Through a proxy that spoils the first or the last block or its acknowledgement: the client
// never hangs, and a write it reports as done left exactly the file on the server.
void tst_TftpClient::faultsAgainstTftpd_data()
{
    using Fault = FaultProxy::Fault;
    using Direction = FaultProxy::Direction;
    // Rows cover both directions, units 1 and 3 and five kinds of spoiling. After dropping the two
    // truncated-data cases, 2 × 2 × 5 − 2 = 18 rows remain.
    QTest::addColumn<Direction>("direction");
    QTest::addColumn<int>("unit");
    QTest::addColumn<Fault>("fault");

    // 3017 bytes in blocks of 1500: data blocks 1 to 3 are units 1 to 3 both ways (unit 0 is
    // the request and its option acknowledgement).
    for (Direction direction : {Direction::ToServer, Direction::ToClient}) {
        for (int unit : {1, 3}) {
            for (Fault fault :
                 {Fault::Close, Fault::Stall, Fault::Truncate, Fault::Duplicate, Fault::Corrupt}) {
                // A data block cut short is the protocol's own end of file: tftpd keeps the
                // shorter file and acknowledges it, which no TFTP client can tell apart.
                if (direction == Direction::ToServer && fault == Fault::Truncate)
                    continue;
                // Row names read like "ack block 3 Stall".
                QTest::addRow("%s block %d %s", direction == Direction::ToServer ? "data" : "ack",
                              unit, FaultProxy::faultName(fault))
                    << direction << unit << fault;
            }
        }
    }
}

void tst_TftpClient::faultsAgainstTftpd()
{
    QFETCH(FaultProxy::Direction, direction);
    QFETCH(int, unit);
    QFETCH(FaultProxy::Fault, fault);

    // Without a local tftpd the row is skipped rather than failed.
    TftpServerProcess tftpd;
    const QString problem = tftpd.start();
    if (!problem.isEmpty())
        QSKIP(qPrintable(problem));
    FaultProxy proxy;
    QVERIFY(proxy.listenUdp(tftpd.port));
    proxy.setFault(direction, unit, fault);
    // UDP has its own checksum: a corrupted packet in transit is a corrupted header here (the
    // block number), not silently different content.
    proxy.setCorruptOffset(3);

    // 3017 bytes at 1500 per block makes blocks of 1500, 1500 and 17, so unit 3 is the short last
    // block that ends the file.
    const QByteArray content = randomBytes(3017, 5);
    TftpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(proxy.port());
    // Long enough that tftpd's answers reach the spoiled block on a busy machine too (the
    // client sends each packet once: an answer late for other reasons would end the write
    // before the fault), short enough for the rows that end in silence.
    client.setAnswerTimeout(1000);
    const std::optional<QString> failure = put(client, content, QStringLiteral("boot.bin"));
    // A row whose spoiled unit never passed the proxy would prove nothing, so reaching it is
    // required.
    QVERIFY(proxy.faultHit());
    const QString path = tftpd.dir.filePath(QStringLiteral("boot.bin"));
    if (!failure) {
        // QTRY gives tftpd time to finish writing after the client has already returned.
        QTRY_COMPARE(readBytes(path), content);
    } else {
        QVERIFY(!failure->isEmpty());
        // Unit 3 is exempt. The last data block can reach tftpd while its acknowledgement never
        // reaches the client, so the server may hold the whole file even though the client reports
        // a failure.
        QVERIFY2(!QFile::exists(path) || readBytes(path) != content || unit == 3,
                 "a failed write left the whole file");
    }

    // The client is fit for the next write, which goes through (straight to the server: the
    // spoiled exchange's server process may still be calling on the proxy).
    client.setPort(tftpd.port);
    // The second write runs with the client's normal wait again.
    client.setAnswerTimeout(TftpClient::AnswerTimeoutMs);
    QVERIFY_SUCCESS(put(client, content, QStringLiteral("again.bin")));
    QTRY_COMPARE(readBytes(tftpd.dir.filePath(QStringLiteral("again.bin"))), content);
}

void tst_TftpClient::writesToTftpd_data()
{
    QTest::addColumn<int>("size");
    // Sizes cover an empty file, a single byte, one byte short of a block, exactly one block, two
    // full blocks and a megabyte plus 17.
    for (int size : {0, 1, 1499, 1500, 3000, 1024 * 1024 + 17})
        QTest::addRow("%d bytes", size) << size;
}

void tst_TftpClient::writesToTftpd()
{
    QFETCH(int, size);
    TftpServerProcess tftpd;
    const QString problem = tftpd.start();
    if (!problem.isEmpty())
        QSKIP(qPrintable(problem));
    const QByteArray content = randomBytes(size, quint32(size));
    TftpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(tftpd.port);
    Progress progress(client);
    QVERIFY_SUCCESS(put(client, content, QStringLiteral("boot.bin")));
    QTRY_VERIFY(QFile::exists(tftpd.dir.filePath(QStringLiteral("boot.bin"))));
    QTRY_COMPARE(readBytes(tftpd.dir.filePath(QStringLiteral("boot.bin"))), content);
    // blksize 1500 was agreed: one work event per block, the last one short
    QCOMPARE(progress.events.size(), 1 + size / 1500 + 1 + 1);
    QCOMPARE(progress.events.first(), QStringLiteral("begin %1").arg(size));
    // Work reports the bytes sent so far, so the first block reports min(size, 1500), and "work 0"
    // for an empty file.
    QCOMPARE(progress.events.at(1), QStringLiteral("work %1").arg(qMin(size, 1500)));
    QCOMPARE(progress.events.last(), QStringLiteral("end"));
}

// Without the blksize option the server sends 512-byte acknowledgements, and more than 65535
// blocks make the block number wrap to 0
void tst_TftpClient::blockNumbersWrapInTftpd()
{
    TftpServerProcess tftpd;
    // With blksize refused, the client falls back to 512-byte blocks.
    const QString problem = tftpd.start(0, {QStringLiteral("--refuse"), QStringLiteral("blksize")});
    if (!problem.isEmpty())
        QSKIP(qPrintable(problem));
    // 512 × 65536 + 1000 bytes make 65536 full blocks plus one of 1000, 65537 blocks in all, so
    // the block numbers go past 65535.
    const QByteArray content = randomBytes(512 * 65536 + 1000, 7);
    TftpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(tftpd.port);
    QVERIFY_SUCCESS(put(client, content, QStringLiteral("big.bin")));
    QTRY_COMPARE(readBytes(tftpd.dir.filePath(QStringLiteral("big.bin"))), content);
}

void tst_TftpClient::writeRequestBytes()
{
    FakePeer peer;
    // Refusing the request right away ends the put before any data is sent, so only the request
    // bytes are examined.
    peer.onRequest = [](FakePeer &p) { p.answer(errorPacket(2, "stop")); };
    TftpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(peer.port());
    // QVERIFY on the optional checks that the put failed.
    QVERIFY(put(client, QByteArray(3000, 'x'), QStringLiteral("fw\\boot.bin")));
    QCOMPARE(peer.requests.size(), 1);
    const QByteArray zero(1, '\0');
    // The name goes out as given, backslash included, with mode "octet", blksize 1500 and tsize
    // equal to the buffer's length, each item NUL-terminated.
    QCOMPARE(peer.requests.first().data(),
             number16(2) + "fw\\boot.bin" + zero + "octet" + zero + "blksize" + zero + "1500" + zero
                 + "tsize" + zero + "3000" + zero);
}

// The default peer agrees to 1500. 3000 bytes then go as 1500, 1500 and an empty closing block;
// the empty block adds no bytes, so "work 3000" appears twice.
void tst_TftpClient::oackBlockSizeAndProgress()
{
    FakePeer peer;
    TftpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(peer.port());
    Progress progress(client);
    const QByteArray content = randomBytes(3000, 1);
    QVERIFY_SUCCESS(put(client, content, QStringLiteral("boot.bin")));
    QCOMPARE(peer.blockNumbers, (QList<quint16> {1, 2, 3}));
    QCOMPARE(peer.blockSizes, (QList<int> {1500, 1500, 0}));
    QCOMPARE(peer.data, content);
    QCOMPARE(progress.events,
             (QStringList {"begin 3000", "work 1500", "work 3000", "work 3000", "end"}));
}

void tst_TftpClient::ackZeroMeans512ByteBlocks()
{
    FakePeer peer;
    // A plain acknowledgement of block 0 instead of option acknowledgements means the options were
    // ignored, so blocks are 512 bytes: 1300 = 512 + 512 + 276.
    peer.onRequest = [](FakePeer &p) { p.answer(ackPacket(0)); };
    TftpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(peer.port());
    const QByteArray content = randomBytes(1300, 2);
    QVERIFY_SUCCESS(put(client, content, QStringLiteral("boot.bin")));
    QCOMPARE(peer.blockSizes, (QList<int> {512, 512, 276}));
    QCOMPARE(peer.data, content);
}

void tst_TftpClient::errorPacketFails()
{
    FakePeer peer;
    // The device refuses the request itself.
    peer.onRequest = [](FakePeer &p) { p.answer(errorPacket(2, "Access violation: read-only")); };
    TftpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(peer.port());
    Progress progress(client);
    const std::optional<QString> failure = put(client, "abc", QStringLiteral("boot.bin"));
    QVERIFY(failure);
    QVERIFY2(failure->contains(QStringLiteral("Access violation: read-only")),
             qPrintable(*failure));
    // begin and end are both emitted even though the put fails before any block is sent.
    QCOMPARE(progress.events, (QStringList {"begin 3", "end"}));
    QVERIFY(peer.packets.isEmpty()); // no error packet is answered with one
}

void tst_TftpClient::options_data()
{
    QTest::addColumn<QList<QByteArray>>("oack");
    // Sizes from 8 to 65464 are accepted, including upper-case names. Sizes outside that range,
    // non-numbers, empty values, unknown options and names without a value are all refused.
    QTest::addColumn<int>("blockSize"); // 0: refused
    QTest::newRow("blksize 1500, tsize")
        << QList<QByteArray> {"blksize", "1500", "tsize", "900"} << 1500;
    QTest::newRow("only tsize: 512") << QList<QByteArray> {"tsize", "900"} << 512;
    QTest::newRow("upper case") << QList<QByteArray> {"BLKSIZE", "600"} << 600;
    QTest::newRow("blksize 8") << QList<QByteArray> {"blksize", "8"} << 8;
    QTest::newRow("blksize 65464") << QList<QByteArray> {"blksize", "65464"} << 65464;
    QTest::newRow("blksize 7") << QList<QByteArray> {"blksize", "7"} << 0;
    QTest::newRow("blksize 65465") << QList<QByteArray> {"blksize", "65465"} << 0;
    QTest::newRow("blksize not a number") << QList<QByteArray> {"blksize", "15x"} << 0;
    QTest::newRow("blksize empty") << QList<QByteArray> {"blksize", ""} << 0;
    QTest::newRow("unknown option") << QList<QByteArray> {"blksize", "1500", "timeout", "5"} << 0;
    QTest::newRow("option without value") << QList<QByteArray> {"blksize"} << 0;
}

void tst_TftpClient::options()
{
    QFETCH(QList<QByteArray>, oack);
    QFETCH(int, blockSize);
    FakePeer peer;
    // The row's options are captured by reference and sent back as the option acknowledgement.
    peer.onRequest = [&](FakePeer &p) { p.answer(oackPacket(oack)); };
    TftpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(peer.port());
    Progress progress(client);
    // 900 bytes fit in one block of 1500 but take two blocks of 600, so the first block's size
    // shows which size was agreed.
    const QByteArray content = randomBytes(900, 3);
    const std::optional<QString> failure = put(client, content, QStringLiteral("boot.bin"));
    // The progress sequence is closed even when the put fails.
    QCOMPARE(progress.events.last(), QStringLiteral("end"));
    if (blockSize > 0) {
        QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
        // The first block holds min(blockSize, 900): 600 for "upper case" and 900 for 1500 or
        // 65464. Size 8 gives a first block of 8.
        QCOMPARE(peer.blockSizes.first(), qMin(blockSize, 900));
        QCOMPARE(peer.data, content);
        return;
    }
    QVERIFY(failure);
    // The device hears why: an error packet "option negotiation refused", and no data
    QTRY_COMPARE(peer.packets.size(), 1);
    const QByteArray packet = peer.packets.first().data();
    QCOMPARE(numberAt(packet, 0), quint16(5));
    // Code 8 is the code for refused option negotiation, as the comment above says.
    QCOMPARE(numberAt(packet, 2), quint16(8));
    QVERIFY(packet.endsWith('\0'));
    QVERIFY(peer.blockNumbers.isEmpty());
}

void tst_TftpClient::silenceFailsAfterOneRequest()
{
    FakePeer peer;
    // The request goes unanswered, and the client's default wait applies.
    peer.onRequest = [](FakePeer &) {};
    TftpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(peer.port());
    Progress progress(client);
    const std::optional<QString> failure = put(client, "abc", QStringLiteral("boot.bin"));
    QVERIFY(failure);
    QVERIFY2(failure->contains(QStringLiteral("no answer")), qPrintable(*failure));
    // Delivers any late datagram to the peer before counting, so a retransmitted request would
    // show up.
    QCoreApplication::processEvents();
    // One request means the client never repeated it.
    QCOMPARE(peer.requests.size(), 1);
    QCOMPARE(progress.events, (QStringList {"begin 3", "end"}));
    // The next attempt comes from a socket of its own
    QVERIFY(put(client, "abc", QStringLiteral("boot.bin")));
    QCoreApplication::processEvents();
    QCOMPARE(peer.requests.size(), 2);
    QVERIFY(peer.requests.at(0).senderPort() != peer.requests.at(1).senderPort());
}

void tst_TftpClient::wrongAckIgnored()
{
    FakePeer peer;
    // Each block receives an acknowledgement of the previous block, then one for a block 7 ahead,
    // and only then the right one. For block 1 the first of these is block 0.
    peer.onData = [](FakePeer &p, quint16 block) {
        p.answer(ackPacket(block - 1));
        p.answer(ackPacket(block + 7));
        p.answer(ackPacket(block));
    };
    TftpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(peer.port());
    const QByteArray content = randomBytes(4000, 4);
    QVERIFY_SUCCESS(put(client, content, QStringLiteral("boot.bin")));
    // 4000 bytes in blocks of 1500 make blocks 1, 2 and 3, and none of them is sent twice despite
    // the wrong acknowledgements.
    QCOMPARE(peer.blockNumbers, (QList<quint16> {1, 2, 3}));
    QCOMPARE(peer.data, content);
}

// Ignored acknowledgements do not extend the wait for the right one
void tst_TftpClient::floodOfWrongAcksStillTimesOut()
{
    FakePeer peer;
    QTimer flood;
    // Every millisecond ten acknowledgements of block 0 arrive, none of which matches the block
    // being sent.
    QObject::connect(&flood, &QTimer::timeout, [&] {
        for (int i = 0; i < 10; ++i)
            peer.answer(ackPacket(0));
    });
    // The flood starts once block 1 has arrived, and block 1 never gets its own acknowledgement.
    peer.onData = [&](FakePeer &, quint16) { flood.start(1); };
    TftpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(peer.port());
    const std::optional<QString> failure = put(client, "abc", QStringLiteral("boot.bin"));
    // Stopped as soon as put returns, so the timer sends nothing more once the put is over.
    flood.stop();
    QVERIFY(failure);
    QVERIFY2(failure->contains(QStringLiteral("no answer")), qPrintable(*failure));
    // Three bytes are one block, and it is not sent again while the client waits.
    QCOMPARE(peer.blockNumbers, (QList<quint16> {1}));
}

void tst_TftpClient::answerFromNewPort()
{
    FakePeer peer;
    // The option acknowledgement and every data acknowledgement leave from `session`.
    peer.answerFromSession = true;
    TftpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(peer.port());
    // 2000 bytes make two blocks, so at least one data block follows the move to the new port.
    const QByteArray content = randomBytes(2000, 5);
    QVERIFY_SUCCESS(put(client, content, QStringLiteral("boot.bin")));
    QCOMPARE(peer.data, content);
    QVERIFY(peer.packetsAtServer.isEmpty());
}

void tst_TftpClient::strangerGetsErrorAndIsIgnored()
{
    FakePeer peer;
    QUdpSocket stranger;
    QVERIFY(stranger.bind(loopback, 0));
    // Before the device acknowledges a block, a stranger (say, the server of an old session)
    // acknowledges it; the device answers only once the client has told the stranger off
    quint16 pending = 0;
    int errors = 0;
    // Any datagram at the stranger releases the device's real acknowledgement, but only one
    // starting with error opcode 5 and code 5 is counted.
    QObject::connect(&stranger, &QUdpSocket::readyRead, [&] {
        while (stranger.hasPendingDatagrams()) {
            const QByteArray packet = stranger.receiveDatagram().data();
            // errorPacket(5, "") starts with 00 05 00 05, so the first four bytes compare the
            // opcode and the code and ignore the message.
            if (packet.left(4) == errorPacket(5, "").left(4))
                ++errors;
            peer.answer(ackPacket(pending));
        }
    });
    peer.onData = [&](FakePeer &p, quint16 block) {
        pending = block;
        // Sent from a port the client has never talked to, to the address the real peer saw the
        // client use.
        stranger.writeDatagram(ackPacket(block), p.clientAddress, p.clientPort);
    };
    TftpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(peer.port());
    // 1600 bytes make two blocks, so the stranger intervenes twice and two errors are expected.
    const QByteArray content = randomBytes(1600, 6);
    QVERIFY_SUCCESS(put(client, content, QStringLiteral("boot.bin")));
    QCOMPARE(peer.data, content);
    QCOMPARE(peer.blockNumbers, (QList<quint16> {1, 2}));
    QCOMPARE(errors, 2);
}

// More than 65535 blocks: the number after 65535 is 0
void tst_TftpClient::blockNumbersWrap()
{
    FakePeer peer;
    // A block size of 8 makes a wrap cheap to reach.
    peer.onRequest = [](FakePeer &p) { p.answer(oackPacket({"blksize", "8"})); };
    TftpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(peer.port());
    // 8 × 65537 + 3 bytes make 65537 full blocks plus one of 3 bytes, 65538 blocks in all.
    const QByteArray content = randomBytes(8 * 65537 + 3, 8);
    QVERIFY_SUCCESS(put(client, content, QStringLiteral("boot.bin")));
    QCOMPARE(peer.data, content);
    QCOMPARE(peer.blockNumbers.size(), 65538);
    // The entry at index i carries (i + 1) mod 65536, so indices 65533 to 65537 hold 65534, 65535,
    // 0, 1 and 2.
    QCOMPARE(peer.blockNumbers.mid(65533), (QList<quint16> {65534, 65535, 0, 1, 2}));
}

void tst_TftpClient::noHost()
{
    TftpClient client;
    // No host is set; only a port is.
    client.setPort(1);
    Progress progress(client);
    QVERIFY(put(client, "abc", QStringLiteral("boot.bin")));
    // No progress signal at all, so the missing host is caught before the work begins.
    QVERIFY(progress.events.isEmpty());
}

QTEST_GUILESS_MAIN(tst_TftpClient)
#include "tst_tftpclient.moc"
