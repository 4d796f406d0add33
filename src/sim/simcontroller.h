// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/image/plimimage.h"
#include "core/protocol/imageprotocol.h"
#include "core/protocol/testevent.h"
#include "sim/simfault.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>

class QTcpServer;
class SimAnswerQueue;
class SimIdleSockets;
class QTcpSocket;
class QUdpSocket;

// The controller's side of the image transfer, for the simulated controller: it greets every
// connection with its image version and answers "Rem", "Req" and "Snd" as a controller does.
// The image lives in a file when one is named. A "Snd" segment is taken into a pending copy;
// the copy is written to the file, and becomes the controller's image, once every one of the
// 96 segments has arrived, so an interrupted upload leaves the previous image in place. When
// the file cannot be written (a full disk, a link put in its place) the last segment is
// answered "E" and the previous image stays.
//
// It also sends key reports (the 4-byte test events) to a computer's test event port.
class SimController : public QObject
{
    Q_OBJECT
public:
    // Connections served at the same time; further ones are closed at once.
    static constexpr int MaxConnections = 16;
    // Answers of one connection that may wait to go out: beyond it no more of the client's
    // requests are read until the client has read its answers (TCP then holds the client
    // back), so a client that only sends cannot fill the memory.
    static constexpr qint64 MaxPendingAnswerBytes = 64 * 1024;

    explicit SimController(QObject *parent = nullptr);

    void setGreeting(const QString &greeting) { m_greeting = greeting; }
    void setFaults(const SimFaults &faults) { m_faults = faults; }
    // The file the image is kept in; empty keeps it in memory only.
    void setImageFile(const QString &fileName) { m_imageFile = fileName; }
    // Answers go out through the queue, which holds them back for its delay; without one they
    // go out at once.
    void setAnswerQueue(SimAnswerQueue *queue) { m_answers = queue; }
    // While no suite is connecting, the listening socket waits in the set (a fleet's many
    // controllers); call before start().
    void setIdleSockets(SimIdleSockets *idle) { m_idle = idle; }

    // Loads the image from the file (a missing file is created with the built-in image) and
    // starts listening. False with errorString() when either fails. A file that is a symbolic
    // link, or not an image file's size, is refused: the simulator writes to it.
    bool start(const QHostAddress &address, quint16 port = ImageProtocol::Port);
    QString errorString() const { return m_errorString; }

    const TplimSuite1Image &image() const { return m_image; }

    // Sends a key report for key 1..8 to the host's test event port.
    bool sendKeyReport(const QHostAddress &host, int key, quint16 port = TestEvent::Port);

    // A consistent image with a few actions, for a controller that has none yet.
    static TplimSuite1Image builtInImage();

signals:
    void note(const QString &text);
    // Every segment that came up, before its fault (if any) fires; lets a test act mid-transfer.
    void segmentHandled(int segment);

private:
    struct Connection
    {
        QByteArray buffer;
        TplimSuite1Image pending {};
        QList<bool> received;
        bool stalled = false;
        // Bytes of answers still held back in the answer queue
        qint64 queuedAnswerBytes = 0;
    };

    void acceptConnections();
    void waitIdle();
    void readConnection(QTcpSocket *socket);
    // Handles one request at the head of the buffer; false when it is not complete yet.
    bool handleRequest(QTcpSocket *socket, Connection &connection);
    // The fault of this kind that fires at the segment, if any.
    bool faultAt(SimFault::Kind kind, int segment) const;
    // True when the connection goes no further (dropped or stalled) at this segment.
    bool connectionFault(QTcpSocket *socket, Connection &connection, int segment);
    void answerRem(QTcpSocket *socket, Connection &connection);
    void answerReq(QTcpSocket *socket, int segment);
    void answerSnd(QTcpSocket *socket, Connection &connection, const QByteArray &frame);
    // The image becomes the controller's once it is in its file (if it has one); false, with
    // a note, when the file could not be written: the previous image stays in both.
    bool storeImage(const TplimSuite1Image &image);
    void answer(QTcpSocket *socket, const QByteArray &bytes);

    QTcpServer *m_server;
    QUdpSocket *m_reportSocket;
    // Each connection's state apart from the table, which keeps its storage once grown
    QHash<QTcpSocket *, std::shared_ptr<Connection>> m_connections;
    TplimSuite1Image m_image {};
    QString m_greeting;
    QString m_imageFile;
    SimFaults m_faults;
    QString m_errorString;
    SimAnswerQueue *m_answers = nullptr;
    SimIdleSockets *m_idle = nullptr;
};
