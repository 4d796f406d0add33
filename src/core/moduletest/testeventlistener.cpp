// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/moduletest/testeventlistener.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

TestEventListener::TestEventListener(QObject *parent)
    : QObject(parent)
{ }

TestEventListener::~TestEventListener() = default;

bool TestEventListener::open(const QHostAddress &address, quint16 port, QString *error)
{
    close();
    m_socket = new QUdpSocket(this);
    connect(m_socket, &QUdpSocket::readyRead, this, &TestEventListener::readPending);
    // No address sharing: another program on the same port must make the bind fail rather than
    // silently split the test events between the two.
    if (!m_socket->bind(address, port, QAbstractSocket::DontShareAddress)) {
        if (error)
            *error = m_socket->errorString();
        close();
        return false;
    }
    return true;
}

void TestEventListener::close()
{
    if (!m_socket)
        return;
    m_socket->close();
    // Deleting later: close() may be called from a handler of this socket's own datagrams.
    m_socket->disconnect(this);
    m_socket->deleteLater();
    m_socket = nullptr;
}

bool TestEventListener::isActive() const
{
    return m_socket && m_socket->state() == QAbstractSocket::BoundState;
}

quint16 TestEventListener::localPort() const
{
    return isActive() ? m_socket->localPort() : 0;
}

void TestEventListener::setAcceptedSender(const QHostAddress &sender)
{
    bool isIPv4 = false;
    const quint32 ipv4 = sender.toIPv4Address(&isIPv4);
    m_acceptedSender = isIPv4 ? QHostAddress(ipv4) : sender;
    m_reportedForeign.clear();
}

void TestEventListener::readPending()
{
    // The socket may be closed by a receiver of one of the datagrams below.
    QUdpSocket *socket = m_socket;
    while (socket == m_socket && socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        if (!datagram.isValid())
            break;
        if (!m_acceptedSender.isNull()) {
            QHostAddress sender = datagram.senderAddress();
            bool isIPv4 = false;
            const quint32 ipv4 = sender.toIPv4Address(&isIPv4);
            if (isIPv4)
                sender = QHostAddress(ipv4);
            if (sender != m_acceptedSender) {
                if (m_reportedForeign.size() < MaxReportedForeignSenders
                    && !m_reportedForeign.contains(sender)) {
                    m_reportedForeign.insert(sender);
                    emit foreignSender(sender);
                }
                continue;
            }
        }
        emit datagramReceived(datagram.data());
    }
}
