// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/image/plimimage.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <functional>

// A controller's side of the image transfer for tests, on a loopback port of its own. It
// records every byte it receives, splits them into requests by their fixed lengths, and answers
// as a controller does unless the test's hook answers (or stays silent) first.
class FakeController : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        enum Kind { Rem, Snd, Req, Unknown };
        Kind kind;
        int segment;
        QByteArray bytes;
    };

    explicit FakeController(QObject *parent = nullptr);

    // Listens on 127.0.0.1, port chosen by the system.
    bool listen();
    // Listens where a controller does (another loopback address, the transfer port).
    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    bool hasPeer() const { return m_peer && m_peer->state() == QAbstractSocket::ConnectedState; }

    // The controller's image: served by "Req", written by "Snd".
    TplimSuite1Image image {};
    // Sent when a connection is accepted, with CR LF, unless sendGreeting is false.
    QByteArray greeting = QByteArrayLiteral("plimControl Image V1.2");
    bool sendGreeting = true;
    // Answer to "Rem", sent as it stands (with its line end).
    QByteArray remReply = QByteArrayLiteral("Remote mode\r\n");
    // When above zero, every answer goes out in pieces of this many bytes, each on its own.
    int pieceSize = 0;

    // Everything received, in order, and the requests found in it.
    QByteArray received;
    QList<Request> requests;
    int connections = 0;

    // Called for each request; returns true when it took care of the answer itself.
    std::function<bool(const Request &)> onRequest;

    // The "Dat" frame a correct controller sends for a segment of its image.
    QByteArray datFrame(int segment) const;
    void reply(const QByteArray &bytes);
    void closeConnection();
    // Breaks the connection at once, as a controller that loses power does.
    void abortConnection();
    // How many requests of a kind came so far.
    int count(Request::Kind kind) const;

    // A module test's key report: the 4-byte test event a controller under test sends for a
    // key, bytes 0 and 1 as given.
    static QByteArray keyEvent(int key, char first = 0, char second = 0);
    // Sends a test event from the controller's own address to port on loopback; returns the
    // bytes sent.
    qint64 sendTestEvent(const QByteArray &datagram, quint16 port);

signals:
    void peerDisconnected();

private:
    void accept();
    void readRequests();
    void answer(const Request &request);
    void sendPieces(QByteArray rest);

    QTcpServer m_server;
    QPointer<QTcpSocket> m_peer;
    QByteArray m_pending;
    QUdpSocket m_testEvents;
};

// A consistent image with every other byte from a seeded generator.
TplimSuite1Image consistentImage(quint32 seed);
