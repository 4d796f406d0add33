// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/simcontroller.h"

#include "core/common/plimerror.h"
#include "core/image/imagefile.h"
#include "sim/simanswerqueue.h"
#include "sim/simidlesockets.h"

#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

namespace {

// The reply to "Rem"
const char remReply[] = "Rem OK";

constexpr int segmentCount = ImageProtocol::SegmentCount;
constexpr int segmentSize = ImageProtocol::SegmentSize;

} // namespace

SimController::SimController(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_reportSocket(new QUdpSocket(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &SimController::acceptConnections);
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
        // The link test comes before exists(), because exists() follows the link and is false for
        // a dangling one.
        if (!m_imageFile.isEmpty() && info.isSymLink()) {
            throw PlimError(QStringLiteral("%1: refused, it is a symbolic link").arg(m_imageFile));
        }
        // A missing file passes this check; it is created below. Only an existing non-file, or a
        // file of the wrong size, is refused.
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
            // A write failure throws PlimError, so start() returns false before it listens.
            writeImageFile(m_imageFile, m_image);
        }
    } catch (const PlimError &error) {
        m_errorString = error.englishMessage();
        return false;
    }
    // The image is set before listening, so the first connection already gets a pending copy of
    // it.
    if (!m_server->listen(address, port)) {
        m_errorString = m_server->errorString();
        return false;
    }
    waitIdle();
    return true;
}

bool SimController::sendKeyReport(const QHostAddress &host, int key, quint16 port)
{
    // A report comes from the controller's own address, as a real controller's does: the suite
    // counts only those of the controller under test. The socket is bound at the first report,
    // so that a fleet holds no second socket per controller until it is used.
    const QHostAddress own = m_server->serverAddress();
    // Binding is tried only while the socket is unbound and the server listens on one specific
    // address. If binding fails, the report is still sent, from whatever address the system picks.
    if (m_reportSocket->state() != QAbstractSocket::BoundState && !own.isNull()
        && own != QHostAddress(QHostAddress::AnyIPv4) && own != QHostAddress(QHostAddress::Any)
        && !m_reportSocket->bind(own, 0)) {
        emit note(QStringLiteral("key reports go out from another address: %1")
                      .arg(m_reportSocket->errorString()));
    }
    // writeDatagram returns -1 on error, so a failed or short send counts as not sent.
    const bool sent
        = m_reportSocket->writeDatagram(TestEvent::keyReport(key), host, port) == TestEvent::Size;
    emit note(
        sent ? QStringLiteral("key %1 reported to %2:%3").arg(key).arg(host.toString()).arg(port)
             : QStringLiteral("key %1 not reported: %2")
                   .arg(key)
                   .arg(m_reportSocket->errorString()));
    return sent;
}

void SimController::acceptConnections()
{
    // One newConnection signal may stand for several sockets, so all pending ones are taken.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (m_connections.size() >= MaxConnections) {
            emit note(QStringLiteral("connection from %1 refused: %2 connections already")
                          .arg(socket->peerAddress().toString())
                          .arg(MaxConnections));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The state is shared so that queued answers can still update queuedAnswerBytes after the
        // table entry is removed.
        auto connection = std::make_shared<Connection>();
        // There is one flag per segment; all of them must be set before an upload is stored.
        connection->received = QList<bool>(segmentCount, false);
        connection->pending = m_image;
        m_connections.insert(socket, connection);
        // Qt reads no further ahead than this; what the client sends beyond it waits in the
        // network, and readConnection() takes it as the answers go out
        socket->setReadBufferSize(MaxPendingAnswerBytes);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readConnection(socket); });
        // Once answers have gone out, reading resumes if readConnection() stopped at the
        // answer-bytes limit.
        connect(socket, &QTcpSocket::bytesWritten, this,
                [this, socket] { readConnection(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The destroyed handler uses the socket pointer only as a key. It removes the state, and
        // readConnection() then finds nothing for this socket.
        connect(socket, &QObject::destroyed, this,
                [this, socket] { m_connections.remove(socket); });
        emit note(QStringLiteral("connection from %1").arg(socket->peerAddress().toString()));
        answer(socket, ImageProtocol::line(m_greeting.toLatin1()));
    }
    // Accepting pauses again after each batch of connections.
    waitIdle();
}

void SimController::waitIdle()
{
    // With no idle set, the server simply keeps accepting.
    if (!m_idle)
        return;
    m_server->pauseAccepting();
    // If the descriptor cannot be watched, accepting resumes at once so the server does not stay
    // paused.
    if (!m_idle->watchOnce(m_server->socketDescriptor(), [this] { m_server->resumeAccepting(); }))
        m_server->resumeAccepting();
}

void SimController::readConnection(QTcpSocket *socket)
{
    auto it = m_connections.find(socket);
    // A signal may arrive after the socket's entry has been removed.
    if (it == m_connections.end())
        return;
    // This local reference keeps the state alive even if the table entry is removed while the loop
    // runs.
    const std::shared_ptr<Connection> held = it.value();
    Connection &connection = *held;
    constexpr qint64 readPiece = 4096;
    // Requests are read only while their answers can go out: a client that sends and never
    // reads finds the simulator no longer reading either.
    while (!connection.stalled
           && connection.queuedAnswerBytes + socket->bytesToWrite() < MaxPendingAnswerBytes) {
        // Requests already buffered are handled before more is read. For example, with 60 KiB
        // queued and 5 KiB waiting in the socket, 65 KiB is over the 64 KiB limit and reading
        // stops.
        if (handleRequest(socket, connection))
            continue;
        const QByteArray more = socket->read(readPiece);
        // An empty read means nothing more is available for now.
        if (more.isEmpty())
            break;
        connection.buffer.append(more);
    }
    // A stalled connection swallows everything that still comes.
    if (connection.stalled) {
        connection.buffer.clear();
        // Draining the socket keeps a stalled connection's data from building up; it gets no
        // answers.
        socket->readAll();
    }
}

bool SimController::handleRequest(QTcpSocket *socket, Connection &connection)
{
    QByteArray &buffer = connection.buffer;
    // The request cannot be identified until a whole header is present.
    if (buffer.size() < ImageProtocol::HeaderSize)
        return false;
    const ImageProtocol::Request request = ImageProtocol::requestAt(buffer);
    if (request == ImageProtocol::Request::None) {
        // Not a request: skip to where the next one may begin.
        buffer.remove(0, 1);
        return true;
    }
    const int size = ImageProtocol::requestSize(request);
    // The rest of the request has not arrived yet; the bytes stay buffered.
    if (buffer.size() < size)
        return false;
    const QByteArray bytes = buffer.left(size);
    buffer.remove(0, size);
    switch (request) {
    case ImageProtocol::Request::Rem:
        answerRem(socket, connection);
        break;
    case ImageProtocol::Request::Req: {
        // The segment byte is read unsigned, 0 to 255. Values of segmentCount and above are
        // answered with "E".
        const int segment = static_cast<quint8>(bytes.at(ImageProtocol::SegmentOffset));
        if (!connectionFault(socket, connection, segment))
            answerReq(socket, segment);
        break;
    }
    case ImageProtocol::Request::Snd:
        if (!connectionFault(socket, connection,
                             static_cast<quint8>(bytes.at(ImageProtocol::SegmentOffset))))
            answerSnd(socket, connection, bytes);
        break;
    case ImageProtocol::Request::None:
        break;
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
    // Drop is checked before Stall, so a segment that has both faults is dropped.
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
        // A stalled connection stays open but is never answered or read from again.
        connection.stalled = true;
        return true;
    }
    return false;
}

void SimController::answerRem(QTcpSocket *socket, Connection &connection)
{
    // A new upload begins: segments of an earlier, unfinished one no longer count.
    connection.received.fill(false);
    // The pending copy starts from the current image, and each accepted segment overwrites its
    // part.
    connection.pending = m_image;
    answer(socket, ImageProtocol::line(remReply));
}

void SimController::answerReq(QTcpSocket *socket, int segment)
{
    if (segment >= segmentCount) {
        // A read of a segment that does not exist gets the same error reply as a bad "Snd".
        answer(socket, ImageProtocol::sndReply('E', segment));
        return;
    }
    QByteArray frame
        = ImageProtocol::datFrame(segment, m_image.constData() + segment * segmentSize);
    if (faultAt(SimFault::Kind::Checksum, segment)) {
        emit note(QStringLiteral("fault: wrong checksum in segment %1").arg(segment));
        // Flipping every bit guarantees that the checksum byte differs from the correct one.
        frame[ImageProtocol::ChecksumOffset] = char(frame.at(ImageProtocol::ChecksumOffset) ^ 0xFF);
    }
    answer(socket, frame);
    if (segment == segmentCount - 1)
        emit note(QStringLiteral("image read"));
}

void SimController::answerSnd(QTcpSocket *socket, Connection &connection, const QByteArray &frame)
{
    // The caller took exactly a frame's length.
    const ImageProtocol::Frame snd = *ImageProtocol::parseFrame(frame);
    const int segment = snd.segment;
    const bool sumRight = snd.checksumOk;
    const auto reply = [this, socket, segment](char code) {
        answer(socket, ImageProtocol::sndReply(code, segment));
    };

    if (segment >= segmentCount) {
        reply('E');
        return;
    }
    // A wrong checksum is answered "W" and leaves the pending copy untouched. The WReply fault
    // gives the same answer even when the checksum is right; a note is written only in that case.
    if (!sumRight || faultAt(SimFault::Kind::WReply, segment)) {
        if (sumRight)
            emit note(QStringLiteral("fault: checksum error reported for segment %1").arg(segment));
        reply('W');
        return;
    }
    std::copy(snd.data.cbegin(), snd.data.cend(),
              connection.pending.data() + segment * segmentSize);
    connection.received[segment] = true;
    // While any segment is missing, each accepted one gets "O" and nothing is stored.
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
        // Without a queue, the write goes out at once and bytesToWrite() alone limits reading.
        socket->write(bytes);
        return;
    }
    // value() yields a null pointer for a socket that has no state in the table.
    const std::shared_ptr<Connection> connection = m_connections.value(socket);
    if (connection)
        connection->queuedAnswerBytes += bytes.size();
    m_answers->post(socket, [socket, bytes, connection] {
        if (connection)
            connection->queuedAnswerBytes -= bytes.size();
        // The queue drops this closure if the socket is gone by then, so the socket is valid here.
        socket->write(bytes);
    });
}

bool SimController::storeImage(const TplimSuite1Image &image)
{
    // Without a file, the image is kept only in memory and storing cannot fail.
    if (!m_imageFile.isEmpty()) {
        try {
            writeImageFile(m_imageFile, image);
        } catch (const PlimError &error) {
            emit note(QStringLiteral("image not written, the previous one kept: %1")
                          .arg(error.englishMessage()));
            return false;
        }
    }
    // The image changes only after the write succeeded; later connections and "Rem" copy it as
    // their pending image.
    m_image = image;
    emit note(QStringLiteral("image written"));
    return true;
}

#include "moc_simcontroller.cpp"
