// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/simcontroller.h"

#include "sim/simanswerqueue.h"
#include "sim/simidlesockets.h"

#include "core/common/plimerror.h"
#include "core/image/imagefile.h"

#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

namespace {

const QByteArray lineEnd("\r\n", 2);
constexpr int remSize = 5;
constexpr int reqSize = 6;
constexpr quint8 keyReportKind = 1;

// The image version a controller reports when a suite connects, and the reply to "Rem".
const char remReply[] = "Rem OK";

} // namespace

SimController::SimController(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_reportSocket(new QUdpSocket(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &SimController::acceptConnections);
}

quint8 SimController::checksum(quint8 seed, const char *data, int size)
{
    quint8 sum = seed;
    for (int i = 0; i < size; ++i)
        sum ^= static_cast<quint8>(data[i]);
    return sum;
}

TplimSuite1Image SimController::builtInImage()
{
    TplimSuite1Image image {};
    const quint8 version = 1;
    const quint8 identifiers[3][3]
        = {{'P', '1', version}, {'P', '2', version}, {'P', '3', version}};
    std::copy(identifiers[0], identifiers[0] + 3, image.Identifier1);
    std::copy(identifiers[1], identifiers[1] + 3, image.Identifier2);
    std::copy(identifiers[2], identifiers[2] + 3, image.Identifier3);
    image.IfPlimnet.plimnetGroup = 1;
    // Key 1 switches its LED, key 2 a relay and a serial command, the first macro a timer.
    image.action(10, 1) = {10, 10};
    image.action(11, 1) = {10, 11};
    image.action(15, 1) = {50, 70};
    image.action(15, 2) = {20, 20};
    image.action(190, 1) = {60, 75};
    return image;
}

bool SimController::start(const QHostAddress &address, quint16 port)
{
    try {
        const QFileInfo info(m_imageFile);
        if (!m_imageFile.isEmpty() && info.isSymLink()) {
            throw PlimError(QStringLiteral("%1: refused, it is a symbolic link").arg(m_imageFile));
        }
        if (!m_imageFile.isEmpty() && info.exists()
            && (!info.isFile() || info.size() != TplimSuite1Image::Size)) {
            throw PlimError(QStringLiteral("%1: refused, not an image file of %2 bytes")
                                .arg(m_imageFile)
                                .arg(TplimSuite1Image::Size));
        }
        if (m_imageFile.isEmpty()) {
            m_image = builtInImage();
        } else if (info.exists()) {
            m_image = readImageFile(m_imageFile);
        } else {
            m_image = builtInImage();
            writeImageFile(m_imageFile, m_image);
        }
    } catch (const PlimError &error) {
        m_errorString = error.englishMessage();
        return false;
    }
    if (!m_server->listen(address, port)) {
        m_errorString = m_server->errorString();
        return false;
    }
    waitIdle();
    return true;
}

QByteArray SimController::keyReport(int key)
{
    QByteArray report(4, '\0');
    report[2] = char(keyReportKind);
    report[3] = char(key);
    return report;
}

bool SimController::sendKeyReport(const QHostAddress &host, int key, quint16 port)
{
    // A report comes from the controller's own address, as a real controller's does: the suite
    // counts only those of the controller under test. The socket is bound at the first report,
    // so that a fleet holds no second socket per controller until it is used.
    const QHostAddress own = m_server->serverAddress();
    if (m_reportSocket->state() != QAbstractSocket::BoundState && !own.isNull()
        && own != QHostAddress(QHostAddress::AnyIPv4) && own != QHostAddress(QHostAddress::Any)
        && !m_reportSocket->bind(own, 0)) {
        emit note(QStringLiteral("key reports go out from another address: %1")
                      .arg(m_reportSocket->errorString()));
    }
    const bool sent = m_reportSocket->writeDatagram(keyReport(key), host, port) == 4;
    emit note(
        sent ? QStringLiteral("key %1 reported to %2:%3").arg(key).arg(host.toString()).arg(port)
             : QStringLiteral("key %1 not reported: %2")
                   .arg(key)
                   .arg(m_reportSocket->errorString()));
    return sent;
}

void SimController::acceptConnections()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (m_connections.size() >= MaxConnections) {
            emit note(QStringLiteral("connection from %1 refused: %2 connections already")
                          .arg(socket->peerAddress().toString())
                          .arg(MaxConnections));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto connection = std::make_shared<Connection>();
        connection->received = QList<bool>(SegmentCount, false);
        connection->pending = m_image;
        m_connections.insert(socket, connection);
        // Qt reads no further ahead than this; what the client sends beyond it waits in the
        // network, and readConnection() takes it as the answers go out
        socket->setReadBufferSize(MaxPendingAnswerBytes);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readConnection(socket); });
        connect(socket, &QTcpSocket::bytesWritten, this,
                [this, socket] { readConnection(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this,
                [this, socket] { m_connections.remove(socket); });
        emit note(QStringLiteral("connection from %1").arg(socket->peerAddress().toString()));
        answer(socket, m_greeting.toLatin1() + lineEnd);
    }
    waitIdle();
}

void SimController::waitIdle()
{
    if (!m_idle)
        return;
    m_server->pauseAccepting();
    if (!m_idle->watchOnce(m_server->socketDescriptor(), [this] { m_server->resumeAccepting(); }))
        m_server->resumeAccepting();
}

void SimController::readConnection(QTcpSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    const std::shared_ptr<Connection> held = it.value();
    Connection &connection = *held;
    constexpr qint64 readPiece = 4096;
    // Requests are read only while their answers can go out: a client that sends and never
    // reads finds the simulator no longer reading either.
    while (!connection.stalled
           && connection.queuedAnswerBytes + socket->bytesToWrite() < MaxPendingAnswerBytes) {
        if (handleRequest(socket, connection))
            continue;
        const QByteArray more = socket->read(readPiece);
        if (more.isEmpty())
            break;
        connection.buffer.append(more);
    }
    // A stalled connection swallows everything that still comes.
    if (connection.stalled) {
        connection.buffer.clear();
        socket->readAll();
    }
}

bool SimController::handleRequest(QTcpSocket *socket, Connection &connection)
{
    QByteArray &buffer = connection.buffer;
    if (buffer.size() < 3)
        return false;
    const QByteArray head = buffer.left(3);
    if (head == "Rem") {
        if (buffer.size() < remSize)
            return false;
        buffer.remove(0, remSize);
        answerRem(socket, connection);
    } else if (head == "Req") {
        if (buffer.size() < reqSize)
            return false;
        const int segment = static_cast<quint8>(buffer.at(3));
        buffer.remove(0, reqSize);
        if (!connectionFault(socket, connection, segment))
            answerReq(socket, segment);
    } else if (head == "Snd") {
        if (buffer.size() < FrameSize)
            return false;
        const QByteArray frame = buffer.left(FrameSize);
        buffer.remove(0, FrameSize);
        if (!connectionFault(socket, connection, static_cast<quint8>(frame.at(3))))
            answerSnd(socket, connection, frame);
    } else {
        // Not a request: skip to where the next one may begin.
        buffer.remove(0, 1);
    }
    return true;
}

bool SimController::faultAt(SimFault::Kind kind, int segment) const
{
    for (const SimFault &fault : m_faults) {
        if (fault.kind == kind && fault.segment == segment)
            return true;
    }
    return false;
}

bool SimController::connectionFault(QTcpSocket *socket, Connection &connection, int segment)
{
    emit segmentHandled(segment);
    if (faultAt(SimFault::Kind::Drop, segment)) {
        emit note(QStringLiteral("fault: connection dropped at segment %1").arg(segment));
        connection.stalled = true;
        // Not from inside the read handler, which still holds the connection's state.
        QTimer::singleShot(0, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        return true;
    }
    if (faultAt(SimFault::Kind::Stall, segment)) {
        emit note(QStringLiteral("fault: stalled at segment %1").arg(segment));
        connection.stalled = true;
        return true;
    }
    return false;
}

void SimController::answerRem(QTcpSocket *socket, Connection &connection)
{
    // A new upload begins: segments of an earlier, unfinished one no longer count.
    connection.received.fill(false);
    connection.pending = m_image;
    answer(socket, QByteArray(remReply) + lineEnd);
}

void SimController::answerReq(QTcpSocket *socket, int segment)
{
    if (segment >= SegmentCount) {
        answer(socket, QByteArray("E ") + char(segment) + lineEnd);
        return;
    }
    const char *data = m_image.constData() + segment * SegmentSize;
    quint8 sum = checksum(quint8(segment), data);
    if (faultAt(SimFault::Kind::Checksum, segment)) {
        emit note(QStringLiteral("fault: wrong checksum in segment %1").arg(segment));
        sum ^= 0xFF;
    }
    QByteArray frame("Dat", 3);
    frame.append(char(segment));
    frame.append(data, SegmentSize);
    frame.append(char(sum));
    frame.append(lineEnd);
    answer(socket, frame);
    if (segment == SegmentCount - 1)
        emit note(QStringLiteral("image read"));
}

void SimController::answerSnd(QTcpSocket *socket, Connection &connection, const QByteArray &frame)
{
    const int segment = static_cast<quint8>(frame.at(3));
    const char *data = frame.constData() + 4;
    const bool sumRight = checksum(quint8(segment), data) == static_cast<quint8>(frame.at(132));
    const auto reply = [this, socket, segment](char code) {
        answer(socket, QByteArray(1, code) + ' ' + char(segment) + lineEnd);
    };

    if (segment >= SegmentCount) {
        reply('E');
        return;
    }
    if (!sumRight || faultAt(SimFault::Kind::WReply, segment)) {
        if (sumRight)
            emit note(QStringLiteral("fault: checksum error reported for segment %1").arg(segment));
        reply('W');
        return;
    }
    std::copy(data, data + SegmentSize, connection.pending.data() + segment * SegmentSize);
    connection.received[segment] = true;
    if (connection.received.contains(false)) {
        reply('O');
        return;
    }
    // The last segment is accepted only once the image is kept: a controller that cannot store
    // it answers with an error, and the suite does not report an upload that did not happen.
    connection.received.fill(false);
    reply(storeImage(connection.pending) ? 'O' : 'E');
}

void SimController::answer(QTcpSocket *socket, const QByteArray &bytes)
{
    if (!m_answers) {
        socket->write(bytes);
        return;
    }
    const std::shared_ptr<Connection> connection = m_connections.value(socket);
    if (connection)
        connection->queuedAnswerBytes += bytes.size();
    m_answers->post(socket, [socket, bytes, connection] {
        if (connection)
            connection->queuedAnswerBytes -= bytes.size();
        socket->write(bytes);
    });
}

bool SimController::storeImage(const TplimSuite1Image &image)
{
    if (!m_imageFile.isEmpty()) {
        try {
            writeImageFile(m_imageFile, image);
        } catch (const PlimError &error) {
            emit note(QStringLiteral("image not written, the previous one kept: %1")
                          .arg(error.englishMessage()));
            return false;
        }
    }
    m_image = image;
    emit note(QStringLiteral("image written"));
    return true;
}

#include "moc_simcontroller.cpp"
