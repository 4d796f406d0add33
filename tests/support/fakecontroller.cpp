// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/fakecontroller.h"

#include "core/protocol/imageprotocol.h"
#include "core/protocol/testevent.h"
#include "support/testfiles.h"

#include <QTimer>

#include <algorithm>

namespace {

// Maps the protocol's request kind to the recorder's own. None, meaning no known request at the
// head of the bytes, becomes Unknown, and so does any value the switch does not name.
FakeController::Request::Kind kindOf(ImageProtocol::Request request)
{
    switch (request) {
    case ImageProtocol::Request::Rem:
        return FakeController::Request::Rem;
    case ImageProtocol::Request::Snd:
        return FakeController::Request::Snd;
    case ImageProtocol::Request::Req:
        return FakeController::Request::Req;
    case ImageProtocol::Request::None:
        break;
    }
    return FakeController::Request::Unknown;
}

} // namespace

FakeController::FakeController(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeController::accept);
}

bool FakeController::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

bool FakeController::listen(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}

void FakeController::accept()
{
    // Only the newest connection is served: an older peer is deleted later, and its half-read
    // bytes are dropped so that the new peer's requests are framed from their first byte. The
    // count of connections includes every accepted socket.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++connections;
        if (m_peer)
            m_peer->deleteLater();
        m_peer = socket;
        // Pieces of a reply leave at once instead of waiting for the previous one's ACK.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_pending.clear();
        connect(socket, &QTcpSocket::readyRead, this, &FakeController::readRequests);
        connect(socket, &QTcpSocket::disconnected, this, &FakeController::peerDisconnected);
        // The greeting goes through reply(), so pieceSize splits it like any other answer.
        if (sendGreeting)
            reply(ImageProtocol::line(greeting));
    }
}

void FakeController::readRequests()
{
    if (!m_peer)
        return;
    // The received buffer keeps everything in order, while m_pending keeps only the bytes that
    // have not yet formed a whole request.
    const QByteArray bytes = m_peer->readAll();
    received += bytes;
    m_pending += bytes;
    // Takes as many complete requests as the buffered bytes hold, and returns once the head is
    // incomplete; the next readyRead continues from there.
    for (;;) {
        const ImageProtocol::Request kind = ImageProtocol::requestAt(m_pending);
        Request request {kindOf(kind), -1, {}};
        int length = ImageProtocol::requestSize(kind);
        // Bytes that start no known request are taken as one line up to and including CR LF. For
        // "Hello\r\n" the end is 5, so the length is 7. Without a line end the length is 0 and the
        // loop waits.
        if (kind == ImageProtocol::Request::None) {
            const int end = int(m_pending.indexOf(ImageProtocol::lineEnd()));
            length = end < 0 ? 0 : end + 2;
        }
        if (length == 0 || m_pending.size() < length)
            return;
        request.bytes = m_pending.left(length);
        m_pending.remove(0, length);
        // The segment stays -1 for Unknown requests and for requests too short to reach the
        // segment byte.
        if (request.kind != Request::Unknown && length > ImageProtocol::SegmentOffset)
            request.segment = static_cast<quint8>(request.bytes.at(ImageProtocol::SegmentOffset));
        requests.append(request);
        // The hook sees the request after it has been recorded. Returning true suppresses the
        // default answer, so the test can answer late, differently or not at all.
        if (!onRequest || !onRequest(request))
            answer(request);
    }
}

void FakeController::answer(const Request &request)
{
    switch (request.kind) {
    case Request::Rem:
        reply(remReply);
        break;
    case Request::Snd: {
        // A segment that came spoiled is refused, as a controller does.
        const ImageProtocol::Frame frame = *ImageProtocol::parseFrame(request.bytes);
        // A frame whose checksum fails gets 'W' and leaves the image unchanged; any other frame
        // gets 'O'.
        if (!frame.checksumOk) {
            reply(ImageProtocol::sndReply('W', request.segment));
            break;
        }
        // A segment outside 0..SegmentCount-1 is still answered with 'O' but is not stored.
        // Segment n lands at byte n * SegmentSize of the image.
        if (request.segment >= 0 && request.segment < ImageProtocol::SegmentCount)
            std::copy(frame.data.cbegin(), frame.data.cend(),
                      image.data() + request.segment * ImageProtocol::SegmentSize);
        reply(ImageProtocol::sndReply('O', request.segment));
        break;
    }
    case Request::Req:
        reply(datFrame(request.segment));
        break;
    case Request::Unknown:
        break;
    }
}

QByteArray FakeController::datFrame(int segment) const
{
    // Segment numbers past the image wrap around: segment SegmentCount + 1 serves stored segment
    // 1, while the frame still carries the number that was asked for.
    const int stored = segment % ImageProtocol::SegmentCount;
    return ImageProtocol::datFrame(segment,
                                   image.constData() + stored * ImageProtocol::SegmentSize);
}

void FakeController::reply(const QByteArray &bytes)
{
    if (!m_peer)
        return;
    // A pieceSize of zero or below writes the whole answer at once.
    if (pieceSize <= 0) {
        m_peer->write(bytes);
        m_peer->flush();
        return;
    }
    sendPieces(bytes);
}

void FakeController::sendPieces(QByteArray rest)
{
    if (!m_peer || rest.isEmpty())
        return;
    // Sends the first pieceSize bytes and schedules the rest, which the lambda holds as its own
    // copy. For example, 10 bytes with a pieceSize of 4 leave as 4, 4 and 2 bytes over three
    // passes of the event loop.
    m_peer->write(rest.left(pieceSize));
    m_peer->flush();
    rest.remove(0, pieceSize);
    // Each piece leaves in a pass of its own through the event loop.
    QTimer::singleShot(0, this, [this, rest] { sendPieces(rest); });
}

void FakeController::closeConnection()
{
    // disconnectFromHost lets written bytes leave before the connection closes, whereas abort()
    // drops them at once.
    if (m_peer)
        m_peer->disconnectFromHost();
}

void FakeController::abortConnection()
{
    if (m_peer)
        m_peer->abort();
    m_pending.clear();
}

int FakeController::count(Request::Kind kind) const
{
    // Counts every request since construction, across all connections.
    return int(std::count_if(requests.begin(), requests.end(),
                             [kind](const Request &request) { return request.kind == kind; }));
}

QByteArray FakeController::keyEvent(int key, char first, char second)
{
    return TestEvent::keyReport(key, first, second);
}

qint64 FakeController::sendTestEvent(const QByteArray &datagram, quint16 port)
{
    // From the address the controller listens on, so that its reports come from the
    // controller the suite is connected to
    if (m_testEvents.state() != QAbstractSocket::BoundState
        && !m_testEvents.bind(m_server.isListening() ? m_server.serverAddress()
                                                     : QHostAddress(QHostAddress::LocalHost),
                              0))
        return -1;
    // Returns -1 when binding failed, and otherwise whatever writeDatagram reports. The socket is
    // bound on the first call only, to a port the system picks, and later calls reuse it.
    return m_testEvents.writeDatagram(datagram, QHostAddress::LocalHost, port);
}

TplimSuite1Image consistentImage(quint32 seed)
{
    // Copies element 2 of Identifier1 into element 2 of Identifier2 and Identifier3, so the three
    // agree there.
    TplimSuite1Image image = randomImage(seed);
    image.Identifier2[2] = image.Identifier1[2];
    image.Identifier3[2] = image.Identifier1[2];
    return image;
}
