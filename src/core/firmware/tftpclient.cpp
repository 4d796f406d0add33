// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/firmware/tftpclient.h"

#include "core/common/boundedwait.h"
#include "core/common/plimerror.h"
#include "core/common/socketpoll.h"
#include "core/common/waitstrategy.h"

#include <QDeadlineTimer>
#include <QFileDevice>
#include <QHostAddress>
#include <QHostInfo>
#include <QIODevice>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <optional>

namespace {

// Opcodes and error codes of the protocol
enum Opcode : quint16 { opRrq = 1, opWrq = 2, opData = 3, opAck = 4, opError = 5, opOack = 6 };
enum ErrorCode : quint16 {
    errIllegalOperation = 4,
    errUnknownTransferId = 5,
    errOptionRefused = 8,
};

constexpr int MinBlockSize = 8;
constexpr int MaxBlockSize = 65464;
constexpr int DefaultBlockSize = 512;
// A request packet with its options may not be longer than this
constexpr int MaxRequestSize = 512;
// Longest answer read; acknowledgements and error packets are far shorter
constexpr qint64 MaxAnswerSize = 4096;

QByteArray packetHeader(quint16 opcode)
{
    QByteArray packet;
    packet.append(char(opcode >> 8));
    packet.append(char(opcode & 0xff));
    return packet;
}

void appendNumber(QByteArray &packet, quint16 number)
{
    packet.append(char(number >> 8));
    packet.append(char(number & 0xff));
}

quint16 numberAt(const QByteArray &packet, int offset)
{
    return quint16((quint8(packet.at(offset)) << 8) | quint8(packet.at(offset + 1)));
}

QByteArray errorPacket(quint16 code, const QByteArray &message)
{
    QByteArray packet = packetHeader(opError);
    appendNumber(packet, code);
    packet.append(message);
    packet.append('\0');
    return packet;
}

// The strings of a packet's body: each one ends with a zero byte. Empty when the body does not
// end with one.
std::optional<QList<QByteArray>> zeroTerminatedStrings(const QByteArray &body)
{
    if (body.isEmpty())
        return QList<QByteArray>();
    if (!body.endsWith('\0'))
        return std::nullopt;
    QList<QByteArray> strings = body.split('\0');
    strings.removeLast(); // after the final terminator
    return strings;
}

std::optional<int> decimal(const QByteArray &text)
{
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    return text.toInt();
}

struct Peer
{
    QHostAddress address;
    quint16 port = 0;
    bool is(const QNetworkDatagram &d) const
    {
        return d.senderPort() == port && d.senderAddress().isEqual(address);
    }
};

// One transfer on its own socket. Every wait is bounded by the answer time of the packet last
// sent: packets that are ignored (strangers, acknowledgements of other blocks) do not extend it,
// so a peer that floods the port cannot keep the transfer waiting.
class Transfer
{
public:
    Transfer(const QHostAddress &server, quint16 port, int answerTimeoutMs)
        : m_server {server, port}
        , m_answerTimeoutMs(answerTimeoutMs)
    {
        const QHostAddress any = server.protocol() == QAbstractSocket::IPv6Protocol
            ? QHostAddress(QHostAddress::AnyIPv6)
            : QHostAddress(QHostAddress::AnyIPv4);
        if (!m_socket.bind(any, 0))
            throw PlimError(
                QStringLiteral("TFTP: kein lokaler UDP-Port: %1").arg(m_socket.errorString()),
                QStringLiteral("TFTP: no local UDP port: %1").arg(m_socket.errorString()));
    }

    void send(const Peer &to, const QByteArray &packet)
    {
        if (m_socket.writeDatagram(packet, to.address, to.port) != packet.size()) {
            const auto failed = [&](const QString &text) {
                return text.arg(to.address.toString()).arg(to.port).arg(m_socket.errorString());
            };
            throw PlimError(failed(QStringLiteral("TFTP: Senden an %1 Port %2 fehlgeschlagen: %3")),
                            failed(QStringLiteral("TFTP: sending to %1 port %2 failed: %3")));
        }
    }

    // An error packet tells the peer why the transfer ends; whether it gets there does not
    // change the failure being reported
    void sendError(const Peer &to, quint16 code, const QByteArray &message)
    {
        m_socket.writeDatagram(errorPacket(code, message), to.address, to.port);
    }

    void startAnswerTime() { m_deadline = QDeadlineTimer(m_answerTimeoutMs); }

    // The next datagram before the answer time is up, if any.
    std::optional<QNetworkDatagram> receive()
    {
        for (;;) {
            if (m_deadline.hasExpired() || !waitForDatagram())
                return std::nullopt;
            // Answers are short: a bound on their size saves asking the socket for it
            QNetworkDatagram datagram = m_socket.receiveDatagram(MaxAnswerSize);
            if (datagram.isValid())
                return datagram;
        }
    }

    // False when the answer time is up first.
    bool waitForDatagram()
    {
        // Told by the poll or by the socket's signal: asking the socket itself costs a system
        // call per block, where the poll alone found the answer in the time of a blocking read.
        // Only a wait that goes to the event loop at once asks it first.
        bool arrived = false;
        const bool loopFirst = !m_strategy.blocksFirst();
        BoundedWait wait(m_deadline);
        wait.on(&m_socket, &QUdpSocket::readyRead, [&] {
            arrived = true;
            wait.check();
        });
        wait.blockFirst(m_strategy, [&](int ms) {
            arrived = pollReadable(m_socket.socketDescriptor(), ms) == SocketPollResult::Readable;
            return arrived;
        });
        // A wait interrupted from outside (the program is ending) ends the transfer too
        return wait.run([&] { return arrived || (loopFirst && m_socket.hasPendingDatagrams()); })
            == BoundedWait::End::Done;
    }

    // Once the device has answered, the transfer belongs to the address and port it answered
    // from. Anybody else gets an error packet and is otherwise ignored, as the protocol says.
    std::optional<QNetworkDatagram> receiveFromDevice()
    {
        while (std::optional<QNetworkDatagram> datagram = receive()) {
            if (m_device.is(*datagram))
                return datagram;
            rejectStranger(*datagram);
        }
        return std::nullopt;
    }

    void rejectStranger(const QNetworkDatagram &datagram)
    {
        const QByteArray data = datagram.data();
        // Never answer an error packet: two parties could bounce errors forever
        if (data.size() >= 2 && numberAt(data, 0) == opError)
            return;
        m_socket.writeDatagram(errorPacket(errUnknownTransferId, "Unknown transfer ID"),
                               datagram.senderAddress(), quint16(datagram.senderPort()));
    }

    Peer m_server;
    Peer m_device;
    int m_answerTimeoutMs;
    QUdpSocket m_socket;
    QDeadlineTimer m_deadline;
    WaitStrategy m_strategy;
};

// what is the packet that went unanswered, in German and in English
PlimError noAnswer(const Peer &peer, const QString &whatGerman, const QString &what, int timeoutMs)
{
    const auto text = [&](const QString &pattern, const QString &packet) {
        return pattern.arg(peer.address.toString()).arg(peer.port).arg(packet).arg(timeoutMs);
    };
    return PlimError(
        text(QStringLiteral("TFTP: keine Antwort von %1 Port %2 auf %3 "
                            "innerhalb von %4 ms"),
             whatGerman),
        text(QStringLiteral("TFTP: no answer from %1 port %2 to %3 within %4 ms"), what));
}

// The device's own message; without one, its code in the given wording
QString deviceError(const QByteArray &packet, const QString &bare)
{
    const quint16 code = packet.size() >= 4 ? numberAt(packet, 2) : 0;
    QByteArray message = packet.mid(4);
    const int end = message.indexOf('\0');
    if (end >= 0)
        message.truncate(end);
    if (message.isEmpty())
        return bare.arg(code);
    return QString::fromUtf8(message);
}

QHostAddress resolve(const QString &host)
{
    QHostAddress address;
    if (address.setAddress(host))
        return address;
    if (host.isEmpty())
        throw PlimError(QStringLiteral("TFTP: keine Serveradresse"),
                        QStringLiteral("TFTP: no server address"));
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        throw PlimError(
            QStringLiteral("TFTP: unbekannter Rechner %1: %2").arg(host, info.errorString()),
            QStringLiteral("TFTP: unknown host %1: %2").arg(host, info.errorString()));
    for (const QHostAddress &candidate : info.addresses())
        if (candidate.protocol() == QAbstractSocket::IPv4Protocol)
            return candidate;
    return info.addresses().first();
}

PlimError unreadable(const QIODevice &source)
{
    return PlimError(
        QStringLiteral("TFTP: die zu sendende Datei kann nicht gelesen werden: %1")
            .arg(source.errorString()),
        QStringLiteral("TFTP: cannot read the file to send: %1").arg(source.errorString()));
}

// Ends a begun attempt whichever way it leaves put()
class WorkEndGuard
{
public:
    explicit WorkEndGuard(TftpClient &client)
        : m_client(client)
    { }
    ~WorkEndGuard() { emit m_client.workEnd(); }
    WorkEndGuard(const WorkEndGuard &) = delete;
    WorkEndGuard &operator=(const WorkEndGuard &) = delete;

private:
    TftpClient &m_client;
};

QByteArray readContent(QIODevice &source)
{
    if (!source.isReadable())
        throw PlimError(QStringLiteral("TFTP: die zu sendende Datei ist nicht zum Lesen geöffnet"),
                        QStringLiteral("TFTP: the file to send is not open for reading"));
    if (!source.isSequential() && !source.seek(0))
        throw unreadable(source);
    QByteArray content = source.readAll();
    if (const auto *file = qobject_cast<QFileDevice *>(&source);
        file && file->error() != QFileDevice::NoError)
        throw unreadable(source);
    return content;
}

QByteArray writeRequest(const QString &remoteName, qint64 size)
{
    // File names are sent in UTF-8: plain ASCII names, the usual case, are unchanged by it
    const QByteArray name = remoteName.toUtf8();
    if (name.isEmpty() || name.contains('\0'))
        throw PlimError(
            QStringLiteral("TFTP: ungültiger Dateiname \"%1\" für das Gerät").arg(remoteName),
            QStringLiteral("TFTP: invalid remote file name \"%1\"").arg(remoteName));
    QByteArray request = packetHeader(opWrq);
    for (const QByteArray &field : {name, QByteArray("octet"), QByteArray("blksize"),
                                    QByteArray::number(TftpClient::RequestedBlockSize),
                                    QByteArray("tsize"), QByteArray::number(size)}) {
        request.append(field);
        request.append('\0');
    }
    if (request.size() > MaxRequestSize)
        throw PlimError(
            QStringLiteral("TFTP: Dateiname für das Gerät zu lang: \"%1\"").arg(remoteName),
            QStringLiteral("TFTP: remote file name too long: \"%1\"").arg(remoteName));
    return request;
}

// Block n of a file; its number on the wire wraps after 65535
QByteArray dataPacket(qint64 n, const char *data, int size)
{
    QByteArray packet = packetHeader(opData);
    appendNumber(packet, quint16(n & 0xffff));
    packet.append(data, size);
    return packet;
}

// The answer to the write request: its sender is the device from now on. An acknowledgement of
// a block other than 0 is ignored like any later stray acknowledgement. Returns the block size.
int agreeOnBlockSize(Transfer &transfer)
{
    for (;;) {
        const std::optional<QNetworkDatagram> answer = transfer.receive();
        if (!answer)
            throw noAnswer(transfer.m_server, QStringLiteral("die Schreibanfrage"),
                           QStringLiteral("the write request"), transfer.m_answerTimeoutMs);
        if (!answer->senderAddress().isEqual(transfer.m_server.address)) {
            transfer.rejectStranger(*answer);
            continue;
        }
        const TftpClient::Answer parsed = TftpClient::parseAnswer(answer->data());
        const Peer device {answer->senderAddress(), quint16(answer->senderPort())};
        switch (parsed.kind) {
        case TftpClient::Answer::Ack:
            if (parsed.block != 0)
                continue;
            transfer.m_device = device;
            return DefaultBlockSize;
        case TftpClient::Answer::Error:
            throw PlimError(parsed.germanErrorText, parsed.errorText);
        case TftpClient::Answer::OptionAck:
            transfer.m_device = device;
            if (!parsed.refusal.isEmpty()) {
                transfer.sendError(device, errOptionRefused, parsed.refusalMessage);
                throw PlimError(parsed.germanRefusal, parsed.refusal);
            }
            return parsed.blockSize;
        case TftpClient::Answer::Other:
            break;
        }
        transfer.sendError(device, errIllegalOperation, "Illegal TFTP operation");
        throw PlimError(
            QStringLiteral("TFTP: unerwartete Antwort (Opcode %1) auf die Schreibanfrage")
                .arg(parsed.opcode),
            QStringLiteral("TFTP: unexpected answer (opcode %1) to the write request")
                .arg(parsed.opcode));
    }
}

// Returns once the device has acknowledged block n
void awaitAcknowledgement(Transfer &transfer, qint64 n)
{
    const quint16 number = quint16(n & 0xffff);
    for (;;) {
        const std::optional<QNetworkDatagram> answer = transfer.receiveFromDevice();
        if (!answer)
            throw noAnswer(transfer.m_device, QStringLiteral("Block %1").arg(n),
                           QStringLiteral("block %1").arg(n), transfer.m_answerTimeoutMs);
        const TftpClient::Answer reply = TftpClient::parseAnswer(answer->data());
        if (reply.kind == TftpClient::Answer::Ack) {
            if (reply.block == number)
                return;
            continue;
        }
        if (reply.kind == TftpClient::Answer::Error)
            throw PlimError(reply.germanErrorText, reply.errorText);
        // A repeated option acknowledgement is the device missing our first block: it may
        // resend it and we never send twice, so wait on for what it does next.
        if (reply.kind == TftpClient::Answer::OptionAck)
            continue;
        transfer.sendError(transfer.m_device, errIllegalOperation, "Illegal TFTP operation");
        throw PlimError(
            QStringLiteral("TFTP: unerwartetes Paket (Opcode %1) während der Übertragung")
                .arg(reply.opcode),
            QStringLiteral("TFTP: unexpected packet (opcode %1) during the transfer")
                .arg(reply.opcode));
    }
}

} // namespace

TftpClient::Answer TftpClient::parseAnswer(const QByteArray &packet)
{
    Answer answer;
    answer.opcode = packet.size() >= 2 ? numberAt(packet, 0) : 0;
    if (answer.opcode == opAck && packet.size() >= 4) {
        answer.kind = Answer::Ack;
        answer.block = numberAt(packet, 2);
    } else if (answer.opcode == opError) {
        answer.kind = Answer::Error;
        answer.errorText = deviceError(packet, QStringLiteral("TFTP error %1"));
        answer.germanErrorText = deviceError(packet, QStringLiteral("TFTP-Fehler %1"));
    } else if (answer.opcode == opOack) {
        answer.kind = Answer::OptionAck;
        const auto refuse
            = [&answer](const QString &whyGerman, const QString &why, const QByteArray &message) {
                  answer.germanRefusal = whyGerman;
                  answer.refusal = why;
                  answer.refusalMessage = message;
                  answer.blockSize = 0;
                  return answer;
              };
        const std::optional<QList<QByteArray>> strings = zeroTerminatedStrings(packet.mid(2));
        if (!strings || strings->size() % 2 != 0)
            return refuse(QStringLiteral("TFTP: fehlerhafte Optionsbestätigung"),
                          QStringLiteral("TFTP: malformed option acknowledgement"),
                          "Malformed option acknowledgement");
        answer.blockSize = DefaultBlockSize;
        for (int i = 0; i < strings->size(); i += 2) {
            const QByteArray option = strings->at(i).toLower();
            const QByteArray value = strings->at(i + 1);
            if (option == "blksize") {
                const std::optional<int> size = decimal(value);
                if (!size || *size < MinBlockSize || *size > MaxBlockSize)
                    return refuse(QStringLiteral("TFTP: Blockgröße %1 außerhalb des Bereichs")
                                      .arg(QString::fromLatin1(value)),
                                  QStringLiteral("TFTP: block size %1 out of range")
                                      .arg(QString::fromLatin1(value)),
                                  "Block size out of range");
                answer.blockSize = *size;
            } else if (option != "tsize") {
                const QString option = QString::fromLatin1(strings->at(i));
                return refuse(
                    QStringLiteral("TFTP: unbekannte Option \"%1\" bestätigt").arg(option),
                    QStringLiteral("TFTP: unknown option \"%1\" acknowledged").arg(option),
                    "Unknown option");
            }
        }
    }
    return answer;
}

TftpClient::TftpClient(QObject *parent)
    : QObject(parent)
{ }

TftpClient::~TftpClient() = default;

void TftpClient::setHost(const QString &host)
{
    m_host = host;
}

QString TftpClient::host() const
{
    return m_host;
}

void TftpClient::setPort(quint16 port)
{
    m_port = port;
}

quint16 TftpClient::port() const
{
    return m_port;
}

void TftpClient::put(QIODevice &source, const QString &remoteName)
{
    const QByteArray content = readContent(source);
    const QByteArray request = writeRequest(remoteName, content.size());
    Transfer transfer(resolve(m_host), m_port, m_answerTimeoutMs);
    transfer.send(transfer.m_server, request);
    emit workBegin(content.size());
    WorkEndGuard workEnd(*this);
    // The wait starts once the progress handlers are done: an answer that comes meanwhile waits
    // in the socket
    transfer.startAnswerTime();
    const int blockSize = agreeOnBlockSize(transfer);

    // Blocks are numbered from 1 and the number wraps to 0 after 65535, as common servers
    // expect for files of more than 65535 blocks. The last block is short, possibly empty.
    const qint64 blocks = content.size() / blockSize + 1;
    for (qint64 n = 1; n <= blocks; ++n) {
        const qint64 offset = (n - 1) * blockSize;
        const int size = int(qMin<qint64>(blockSize, content.size() - offset));
        transfer.send(transfer.m_device, dataPacket(n, content.constData() + offset, size));
        emit work(offset + size);
        transfer.startAnswerTime();
        awaitAcknowledgement(transfer, n);
    }
}
