// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/protocol/discoveryrequest.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

class QUdpSocket;
class SimAnswerQueue;

// The simulated controller's answer to discovery: every request that reaches the discovery port
// of its address, sent there directly or as a broadcast, is answered with the controller's two
// lines, back to the sender's address and port.
//
// Several simulated controllers share one machine by binding addresses of their own
// (127.0.0.2, 127.0.0.3, ...). A socket bound to such an address does not see broadcasts, so
// each also binds, shared with the others, the broadcast addresses that reach it: the limited
// broadcast 255.255.255.255 and the directed broadcast of its interface. Replies always leave
// from the socket bound to the controller's own address, so the suite sees that address.
class SimDiscoveryResponder : public QObject
{
    Q_OBJECT
public:
    explicit SimDiscoveryResponder(QObject *parent = nullptr);

    void setLines(const QString &firstLine, const QString &secondLine);
    // Replies go out through the queue, which holds them back for its delay.
    void setAnswerQueue(SimAnswerQueue *queue) { m_answers = queue; }
    // Binds the sockets; false when the controller's own address cannot be bound (errorString).
    // A broadcast address that cannot be bound only leaves a note.
    bool start(const QHostAddress &address, quint16 port = DiscoveryRequest::Port);
    QString errorString() const { return m_errorString; }

    // A fleet of controllers in one program: they share the sockets of the broadcast addresses
    // (and have none of their own, so only broadcast requests reach them), and each answers
    // every request from its own address. Add the members, then startFleet().
    void addFleetMember(const QHostAddress &address, const QString &firstLine,
                        const QString &secondLine);
    bool startFleet(const QHostAddress &firstAddress, quint16 port = DiscoveryRequest::Port);

signals:
    // One line of what happened, for the simulator's own output
    void note(const QString &text);

private:
    struct FleetMember
    {
        QHostAddress address;
        QByteArray reply;
    };

    QUdpSocket *bindSocket(const QHostAddress &address, quint16 port, bool required);
    void bindBroadcasts(const QHostAddress &address, quint16 port);
    void readPending(QUdpSocket *socket);

    QUdpSocket *m_ownSocket = nullptr;
    QList<QUdpSocket *> m_broadcastSockets;
    QList<FleetMember> m_fleet;
    QString m_firstLine;
    QString m_secondLine;
    QString m_errorString;
    SimAnswerQueue *m_answers = nullptr;
};
