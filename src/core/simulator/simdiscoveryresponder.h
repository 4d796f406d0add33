#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

class QUdpSocket;

// The simulated controller's answer to discovery: every "D" that reaches UDP port 30303 of its
// address, sent there directly or as a broadcast, is answered with the controller's two lines,
// back to the sender's address and port.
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
    static constexpr quint16 Port = 30303;
    // Replies are padded with zero bytes to at least this length; the suite drops shorter ones.
    static constexpr int MinimumReplySize = 16;

    explicit SimDiscoveryResponder(QObject *parent = nullptr);

    void setLines(const QString &firstLine, const QString &secondLine);
    // Binds the sockets; false when the controller's own address cannot be bound (errorString).
    // A broadcast address that cannot be bound only leaves a note.
    bool start(const QHostAddress &address, quint16 port = Port);
    QString errorString() const { return m_errorString; }

    // The datagram a controller with these lines sends.
    static QByteArray replyDatagram(const QString &firstLine, const QString &secondLine);

signals:
    // One line of what happened, for the simulator's own output
    void note(const QString &text);

private:
    QUdpSocket *bindSocket(const QHostAddress &address, quint16 port, bool required);
    void readPending(QUdpSocket *socket);

    QUdpSocket *m_ownSocket = nullptr;
    QList<QUdpSocket *> m_broadcastSockets;
    QString m_firstLine;
    QString m_secondLine;
    QString m_errorString;
};
