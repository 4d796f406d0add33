// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/discovery/controllerdiscovery.h"

#include "core/discovery/discoveryport.h"

#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QTimer>
#include <QUdpSocket>

DiscoverySettings DiscoverySettings::network()
{
    DiscoverySettings settings;
    settings.bindAddress = QHostAddress(QHostAddress::AnyIPv4);
    settings.bindPort = DiscoveryRequest::Port;
    settings.target = QHostAddress(QHostAddress::Broadcast);
    settings.targetPort = DiscoveryRequest::Port;
    // Simulated controllers on addresses of their own listen on the same port.
    settings.sharePort = true;
    return settings;
}

ControllerDiscovery::ControllerDiscovery(QObject *parent)
    : QObject(parent)
    , m_socket(new QUdpSocket(this))
    , m_timer(new QTimer(this))
{
    m_socket->setObjectName(QStringLiteral("mcpDiscover"));
    m_timer->setObjectName(QStringLiteral("timerDiscover"));
    connect(m_timer, &QTimer::timeout, this, &ControllerDiscovery::tick);
    connect(m_socket, &QUdpSocket::readyRead, this, &ControllerDiscovery::readPending);
}

ControllerDiscovery::~ControllerDiscovery() = default;

bool ControllerDiscovery::start(const DiscoverySettings &settings)
{
    m_settings = settings;
    m_otherReceiver = QHostAddress();
    // A datagram to one address goes to one socket only, so two programs that share the port
    // on the wildcard address would split the replies between them without a word. The one
    // that comes second stays off the port and says why.
    if (settings.sharePort && settings.bindPort != 0) {
        m_otherReceiver = DiscoveryPort::otherReceiver(settings.bindPort);
        if (!m_otherReceiver.isNull()) {
            m_active = false;
            m_errorString = QStringLiteral("another program on this computer receives the "
                                           "datagrams sent to %1, UDP port %2")
                                .arg(m_otherReceiver.toString())
                                .arg(settings.bindPort);
            m_timer->start(settings.requestIntervalMs);
            return false;
        }
    }
    // Shared: address reuse, so that simulated controllers on addresses of their own may
    // listen on the discovery port beside us. Broadcasts reach every socket; datagrams to one
    // address go to the socket bound most precisely to it.
    m_active = m_socket->bind(settings.bindAddress, settings.bindPort,
                              settings.sharePort ? QAbstractSocket::ShareAddress
                                      | QAbstractSocket::ReuseAddressHint
                                                 : QAbstractSocket::DontShareAddress);
    // Qt's UDP sockets may send to the broadcast address without further setting.
    m_errorString = m_active ? QString() : m_socket->errorString();
    m_timer->start(settings.requestIntervalMs);
    if (m_active && settings.sharePort && settings.bindPort != 0) {
        // A program bound later than us on the wildcard address or on 127.0.0.1 would take the
        // replies without either of us knowing; our own datagram to 127.0.0.1 would be its too.
        if (!m_probeSocket) {
            m_probeSocket = new QUdpSocket(this);
            m_probeSocket->bind(QHostAddress(QHostAddress::LocalHost), 0);
        }
        quint32 token[2];
        QRandomGenerator::global()->fillRange(token);
        m_probe = QByteArray(reinterpret_cast<const char *>(token), sizeof token);
        sendProbe();
    }
    return m_active;
}

void ControllerDiscovery::sendProbe()
{
    m_probeReturned = false;
    m_probeSocket->writeDatagram(m_probe, QHostAddress(QHostAddress::LocalHost),
                                 m_settings.bindPort);
}

void ControllerDiscovery::tick()
{
    if (!m_probe.isEmpty() && m_active) {
        // Two in a row, so that one lost in a flood of replies is no alarm
        m_probesMissed = m_probeReturned ? 0 : m_probesMissed + 1;
        if (m_probesMissed >= 2 && !m_takenReported) {
            m_takenReported = true;
            emit repliesTaken(QHostAddress(QHostAddress::LocalHost));
        }
        sendProbe();
    }
    emit requestDue();
}

bool ControllerDiscovery::isActive() const
{
    return m_active;
}

QString ControllerDiscovery::errorString() const
{
    return m_errorString;
}

QHostAddress ControllerDiscovery::otherReceiver() const
{
    return m_otherReceiver;
}

quint16 ControllerDiscovery::localPort() const
{
    return m_socket->localPort();
}

void ControllerDiscovery::sendRequest()
{
    sendRequestTo(m_settings.target);
}

void ControllerDiscovery::sendRequestTo(const QHostAddress &target)
{
    if (!m_active)
        return;
    // The result is ignored on purpose: without a network the request simply does not go out.
    m_socket->writeDatagram(DiscoveryRequest::datagram(), target, m_settings.targetPort);
}

void ControllerDiscovery::readPending()
{
    // The kernel queues datagrams in order of arrival; taking them all here, one after the
    // other, hands them on in that order. Qt does not re-enter readyRead while we are in it.
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        if (!datagram.isValid())
            break; // a pending socket error, not a datagram; readyRead comes again for the rest
        QHostAddress sender = datagram.senderAddress();
        bool isIPv4 = false;
        const quint32 ipv4 = sender.toIPv4Address(&isIPv4);
        if (isIPv4)
            sender = QHostAddress(ipv4);
        if (!m_probe.isEmpty() && datagram.data() == m_probe
            && datagram.senderPort() == m_probeSocket->localPort()) {
            m_probeReturned = true;
            continue;
        }
        emit datagramReceived(datagram.data(), sender);
    }
}

// The meta-object code lives in this object file rather than in the library's collected one.
#include "moc_controllerdiscovery.cpp"
