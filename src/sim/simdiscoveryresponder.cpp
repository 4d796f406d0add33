// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/simdiscoveryresponder.h"

#include "core/discovery/discoveryport.h"
#include "core/protocol/discoveryreply.h"
#include "sim/simanswerqueue.h"
#include "sim/simidlesockets.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>

namespace {

// The directed broadcast address of the network that holds the address, from its interface's
// netmask. The loopback network holds every 127.x.y.z, though only 127.0.0.1 is listed on it.
QHostAddress directedBroadcast(const QHostAddress &address)
{
    const quint32 ip = address.toIPv4Address();
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const auto entries = interface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            const quint32 mask = entry.netmask().toIPv4Address();
            if ((entry.ip().toIPv4Address() & mask) != (ip & mask))
                continue;
            const QHostAddress broadcast
                = DiscoveryRequest::directedBroadcast(address, entry.netmask());
            if (!broadcast.isNull())
                return broadcast;
        }
    }
    return {};
}

} // namespace

SimDiscoveryResponder::SimDiscoveryResponder(QObject *parent)
    : QObject(parent)
{ }

void SimDiscoveryResponder::setLines(const QString &firstLine, const QString &secondLine)
{
    m_firstLine = firstLine;
    m_secondLine = secondLine;
}

QUdpSocket *SimDiscoveryResponder::bindSocket(const QHostAddress &address, quint16 port,
                                              bool required)
{
    auto *socket = new QUdpSocket(this);
    // Shared on an address of its own, so that a suite on the same machine can still listen on
    // the discovery port of its wildcard address; requests sent to this address reach this
    // socket first all the same. Alone on an address where a suite's replies arrive (127.0.0.1,
    // 0.0.0.0, the machine's own), which a suite beside it would lose to this socket.
    const QAbstractSocket::BindMode mode = required
        ? DiscoveryPort::controllerBindMode(address)
        : QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;
    if (!socket->bind(address, port, mode)) {
        if (required) {
            m_errorString = socket->errorString();
            if (mode == QAbstractSocket::DontShareAddress
                && socket->error() == QAbstractSocket::AddressInUseError) {
                m_errorString += QStringLiteral(
                    "; another program on this computer listens on the port, and a suite's "
                    "replies arrive at this address: give the simulator one of its own, such "
                    "as --bind 127.0.0.2");
            }
        } else
            emit note(QStringLiteral("discovery: broadcasts to %1 not received (%2)")
                          .arg(address.toString(), socket->errorString()));
        delete socket;
        return nullptr;
    }
    connect(socket, &QUdpSocket::readyRead, this, [this, socket] { readPending(socket); });
    return socket;
}

bool SimDiscoveryResponder::start(const QHostAddress &address, quint16 port)
{
    m_ownSocket = bindSocket(address, port, true);
    if (!m_ownSocket)
        return false;
    // A socket on the wildcard address already receives every broadcast.
    if (address == QHostAddress(QHostAddress::AnyIPv4))
        return true;

    bindBroadcasts(address, port);
    return true;
}

void SimDiscoveryResponder::bindBroadcasts(const QHostAddress &address, quint16 port)
{
    QList<QHostAddress> broadcasts {QHostAddress(QHostAddress::Broadcast)};
    const QHostAddress directed = directedBroadcast(address);
    if (!directed.isNull())
        broadcasts.append(directed);
    for (const QHostAddress &broadcast : broadcasts) {
        if (QUdpSocket *socket = bindSocket(broadcast, port, false))
            m_broadcastSockets.append(socket);
    }
}

void SimDiscoveryResponder::addFleetMember(const QHostAddress &address, const QString &firstLine,
                                           const QString &secondLine)
{
    m_fleet.append({address, DiscoveryReply::datagram(firstLine, secondLine)});
}

bool SimDiscoveryResponder::startFleet(const QHostAddress &firstAddress, quint16 port)
{
    bindBroadcasts(firstAddress, port);
    if (m_broadcastSockets.isEmpty()) {
        m_errorString = QStringLiteral("no broadcast address could be bound");
        return false;
    }
    return true;
}

void SimDiscoveryResponder::readPending(QUdpSocket *socket)
{
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        if (!datagram.isValid())
            break;
        // Only the request itself; other suites' replies and stray datagrams go unanswered.
        if (!DiscoveryRequest::isRequest(datagram.data()))
            continue;
        QHostAddress sender = datagram.senderAddress();
        bool isIPv4 = false;
        const quint32 ipv4 = sender.toIPv4Address(&isIPv4);
        if (isIPv4)
            sender = QHostAddress(ipv4);
        const quint16 port = datagram.senderPort();
        if (!m_fleet.isEmpty()) {
            // Every member answers from its own address through the socket the request came on.
            for (const FleetMember &member : std::as_const(m_fleet)) {
                const QHostAddress from = member.address;
                const QByteArray reply = member.reply;
                const auto send = [socket, reply, from, sender, port] {
                    SimIdleSockets::sendFrom(socket->socketDescriptor(), reply, from, sender, port);
                };
                if (m_answers)
                    m_answers->post(socket, send);
                else
                    send();
            }
            emit note(QStringLiteral("discovery: %1 controllers answered %2:%3")
                          .arg(m_fleet.size())
                          .arg(sender.toString())
                          .arg(port));
            continue;
        }
        const auto reply = [this, sender, port] {
            m_ownSocket->writeDatagram(DiscoveryReply::datagram(m_firstLine, m_secondLine), sender,
                                       port);
        };
        if (m_answers)
            m_answers->post(m_ownSocket, reply);
        else
            reply();
        emit note(QStringLiteral("discovery: answered %1:%2")
                      .arg(sender.toString())
                      .arg(datagram.senderPort()));
    }
}

#include "moc_simdiscoveryresponder.cpp"
