// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/faultproxy.h"

#include "core/common/socketpoll.h"

#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <memory>

FaultProxy::FaultProxy(QObject *parent)
    : QObject(parent)
{ }

FaultProxy::~FaultProxy()
{
    // Closes any relayed TCP connections, letting their written bytes leave.
    closeTcp();
}

bool FaultProxy::listenTcp(quint16 serverPort)
{
    m_serverPort = serverPort;
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &FaultProxy::acceptClient);
    // The proxy's own port is chosen by the system, and port() reports it. Each client that
    // connects gets its own upstream connection in acceptClient.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

bool FaultProxy::listenUdp(quint16 serverPort)
{
    m_serverPort = serverPort;
    m_udpClientSide = new QUdpSocket(this);
    m_udpServerSide = new QUdpSocket(this);
    connect(m_udpClientSide, &QUdpSocket::readyRead, this, &FaultProxy::readUdpClient);
    connect(m_udpServerSide, &QUdpSocket::readyRead, this, &FaultProxy::readUdpServer);
    // Two sockets keep the client side and the server side apart, so the server's answers arrive
    // on a port separate from the one the client talks to.
    return m_udpClientSide->bind(QHostAddress::LocalHost, 0)
        && m_udpServerSide->bind(QHostAddress::LocalHost, 0);
}

quint16 FaultProxy::port() const
{
    // When both kinds were set up, the TCP port is reported.
    if (m_server)
        return m_server->serverPort();
    return m_udpClientSide ? m_udpClientSide->localPort() : 0;
}

void FaultProxy::setFramer(Direction direction, Framer framer)
{
    m_framers[index(direction)] = std::move(framer);
}

void FaultProxy::setFault(Direction direction, int unit, Fault fault)
{
    m_faultDirection = direction;
    m_faultUnit = unit;
    m_fault = fault;
    // Clearing m_hit lets the new fault hit once. Unit counts are not reset here, so the unit
    // number is compared with the count since the current connection or UDP client began, starting
    // from 0.
    m_hit = false;
}

qsizetype FaultProxy::lineLength(const QByteArray &pending)
{
    const qsizetype end = pending.indexOf("\r\n");
    // For "OK\r\nMore" the end is 2, so the unit is 4 bytes long.
    return end < 0 ? 0 : end + 2;
}

FaultProxy::Framer FaultProxy::httpFramer(const FaultProxy &proxy, Direction direction,
                                          qsizetype piece)
{
    // The body counter is shared by every copy of the returned framer, so it persists between
    // calls.
    auto bodyLeft = std::make_shared<qsizetype>(0);
    return [&proxy, direction, piece, bodyLeft](const QByteArray &pending) -> qsizetype {
        // A unit is counted once it has been framed: none yet means a new connection.
        if (proxy.units(direction) == 0)
            *bodyLeft = 0;
        if (*bodyLeft == 0) {
            const qsizetype end = pending.indexOf("\r\n\r\n");
            if (end < 0)
                return 0;
            // A line such as "Content-Length: 10" yields 10: the 15 characters of the header name
            // are skipped and the rest is trimmed. Without that header the body is 0, and the next
            // unit is another head.
            for (const QByteArray &line : pending.left(end).split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    *bodyLeft = line.mid(15).trimmed().toLongLong();
            return end + 4;
        }
        // The body leaves in units of at most piece bytes. A body of 10 with a piece of 4 gives 4,
        // 4 and 2, after which the next call looks for a new head.
        const qsizetype size = std::min(*bodyLeft, piece);
        if (pending.size() < size)
            return 0;
        *bodyLeft -= size;
        return size;
    };
}

const char *FaultProxy::faultName(Fault fault)
{
    switch (fault) {
    case Fault::None:
        return "none";
    case Fault::Close:
        return "close";
    case Fault::Stall:
        return "stall";
    case Fault::Truncate:
        return "truncate";
    case Fault::Duplicate:
        return "duplicate";
    case Fault::Corrupt:
        return "corrupt";
    }
    return "?";
}

bool FaultProxy::pass(Direction direction, const QByteArray &unit,
                      const std::function<void(const QByteArray &)> &send)
{
    const int d = index(direction);
    // The number is zero-based and is taken before counting, so unit 0 is the first. Units are
    // counted even when they are stalled or dropped.
    const int number = m_units[d]++;
    if (m_stalled[d])
        return true;
    // Only the first matching unit is spoiled; m_hit then stays set until setFault is called
    // again.
    if (m_hit || direction != m_faultDirection || number != m_faultUnit || m_fault == Fault::None) {
        send(unit);
        return true;
    }
    m_hit = true;
    switch (m_fault) {
    case Fault::None:
        break;
    case Fault::Close:
        // Both directions fall silent. The false return makes the TCP relay close, while the UDP
        // readers ignore it, so their peer simply goes quiet.
        m_stalled[0] = m_stalled[1] = true;
        return false;
    case Fault::Stall:
        m_stalled[d] = true;
        return true;
    case Fault::Truncate:
        // The first half, rounded down, is sent: a 7-byte unit sends 3 bytes.
        send(unit.left(unit.size() / 2));
        if (m_server) {
            m_stalled[0] = m_stalled[1] = true;
            return false;
        }
        return true;
    case Fault::Duplicate:
        // On a stream both copies leave in one piece; datagrams stay two.
        if (m_server) {
            send(unit + unit);
        } else {
            send(unit);
            send(unit);
        }
        return true;
    case Fault::Corrupt: {
        QByteArray spoiled = unit;
        if (!spoiled.isEmpty()) {
            // An offset of -1 picks the middle byte, and larger offsets are clamped to the last
            // byte. For a 6-byte unit, -1 gives 3 and 10 gives 5.
            const qsizetype at = m_corruptOffset < 0
                ? spoiled.size() / 2
                : std::min<qsizetype>(m_corruptOffset, spoiled.size() - 1);
            spoiled[at] = char(~spoiled.at(at));
        }
        send(spoiled);
        return true;
    }
    }
    return true;
}

// TCP

void FaultProxy::acceptClient()
{
    while (QTcpSocket *client = m_server->nextPendingConnection()) {
        // Once the fault has hit, refused clients are aborted and never reach the server.
        if (m_refuseAfterFault && m_hit) {
            client->abort();
            client->deleteLater();
            continue;
        }
        // Only one client is relayed at a time. A new one replaces the old, and unit counts and
        // stalls start over.
        closeTcp();
        m_client = client;
        m_upstream = new QTcpSocket(this);
        m_units[0] = m_units[1] = 0;
        m_stalled[0] = m_stalled[1] = false;
        m_pending[0].clear();
        m_pending[1].clear();
        m_early.clear();
        for (QTcpSocket *socket : {client, m_upstream.data()})
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(client, &QTcpSocket::readyRead, this, [this] { readTcp(Direction::ToServer); });
        connect(m_upstream, &QTcpSocket::readyRead, this, [this] { readTcp(Direction::ToClient); });
        // Bytes the client sent before the upstream connection existed wait in m_pending, and are
        // relayed as soon as it connects.
        connect(m_upstream, &QTcpSocket::connected, this, [this] { readTcp(Direction::ToServer); });
        connect(client, &QTcpSocket::disconnected, this, &FaultProxy::closeTcp);
        connect(client, &QTcpSocket::errorOccurred, this, &FaultProxy::closeTcp);
        connect(m_upstream, &QTcpSocket::disconnected, this, &FaultProxy::upstreamEnded);
        connect(m_upstream, &QTcpSocket::errorOccurred, this, &FaultProxy::upstreamEnded);
        m_upstream->connectToHost(QHostAddress::LocalHost, m_serverPort);
    }
}

void FaultProxy::readTcp(Direction direction)
{
    QTcpSocket *from = direction == Direction::ToServer ? m_client : m_upstream;
    if (!from)
        return;
    m_pending[index(direction)] += from->readAll();
    relayTcp(direction);
}

void FaultProxy::relayTcp(Direction direction)
{
    QTcpSocket *to = direction == Direction::ToServer ? m_upstream : m_client;
    // Until the target is connected, bytes stay buffered for a later call.
    if (!to || to->state() != QAbstractSocket::ConnectedState)
        return;
    const int d = index(direction);
    const auto send = [to](const QByteArray &bytes) {
        to->write(bytes);
        to->flush();
    };
    while (!m_pending[d].isEmpty()) {
        // Without a framer, everything pending forms one unit.
        const qsizetype length = m_framers[d] ? m_framers[d](m_pending[d]) : m_pending[d].size();
        if (length <= 0)
            return;
        const QByteArray unit = m_pending[d].left(length);
        m_pending[d].remove(0, length);
        // A false return from pass() ends both connections, and any bytes still pending are
        // dropped.
        if (!pass(direction, unit, send)) {
            closeTcp();
            return;
        }
    }
}

// The server closed, or the connection to it failed (it may have refused a request before
// taking all of it, and our forwarding of the rest then met its reset): what it said before
// still reaches the client, as it would without the proxy in between, whichever of the two
// this side happened to notice first.
void FaultProxy::upstreamEnded()
{
    if (m_upstream && m_client) {
        const int d = index(Direction::ToClient);
        m_pending[d] += m_upstream->readAll();
        char buffer[16384];
        qint64 n = 0;
        // Keeps appending chunks of at most 16384 bytes while receiveNow reports bytes, so that
        // all of the server's data is queued before relaying.
        while ((n = receiveNow(m_upstream->socketDescriptor(), buffer, sizeof buffer)) > 0)
            m_pending[d] += QByteArray(buffer, int(n));
        relayTcp(Direction::ToClient);
    }
    closeTcp();
}

void FaultProxy::closeTcp()
{
    // Whatever was written still leaves before the connections close.
    for (QTcpSocket *socket : {m_client.data(), m_upstream.data()}) {
        if (!socket)
            continue;
        // Signals are cut first, so that the disconnected and errorOccurred signals raised by
        // closing do not call closeTcp or upstreamEnded again.
        socket->disconnect(this);
        socket->disconnectFromHost();
        socket->deleteLater();
    }
    m_client = nullptr;
    m_upstream = nullptr;
}

// UDP

void FaultProxy::readUdpClient()
{
    while (m_udpClientSide->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_udpClientSide->receiveDatagram();
        // A client is known by its address and port. A new one also clears the server port learned
        // before, so the server's answering port is learned anew.
        if (datagram.senderAddress() != m_udpClient || datagram.senderPort() != m_udpClientPort) {
            // A new client: a new exchange, counted from its first datagram on.
            m_udpClient = datagram.senderAddress();
            m_udpClientPort = quint16(datagram.senderPort());
            m_udpServerTid = 0;
            m_units[0] = m_units[1] = 0;
            m_stalled[0] = m_stalled[1] = false;
        }
        // The first datagram goes to the server's known port, the rest to the port it answered
        // from.
        const quint16 target = m_udpServerTid ? m_udpServerTid : m_serverPort;
        pass(Direction::ToServer, datagram.data(), [this, target](const QByteArray &bytes) {
            m_udpServerSide->writeDatagram(bytes, QHostAddress::LocalHost, target);
        });
    }
}

void FaultProxy::readUdpServer()
{
    while (m_udpServerSide->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_udpServerSide->receiveDatagram();
        // Until a client has spoken there is no one to pass the answer to, so the datagram is
        // dropped.
        if (!m_udpClientPort)
            continue;
        // The exchange belongs to the port that answered first; a server's earlier exchange
        // that still talks is not passed on.
        if (!m_udpServerTid)
            m_udpServerTid = quint16(datagram.senderPort());
        else if (datagram.senderPort() != m_udpServerTid)
            continue;
        pass(Direction::ToClient, datagram.data(), [this](const QByteArray &bytes) {
            m_udpClientSide->writeDatagram(bytes, m_udpClient, m_udpClientPort);
        });
    }
}
