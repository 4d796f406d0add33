// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/protocol/imageprotocol.h"

namespace {

// The frame holds HeaderSize header bytes, one segment byte, SegmentSize data bytes, one checksum
// byte and the line end. data must hold SegmentSize bytes.
QByteArray frame(const char *header, int segment, const char *data)
{
    QByteArray frame;
    frame.reserve(ImageProtocol::FrameSize);
    frame.append(header, ImageProtocol::HeaderSize);
    frame.append(char(segment));
    frame.append(data, ImageProtocol::SegmentSize);
    frame.append(char(ImageProtocol::checksum(quint8(segment), data)));
    frame.append(ImageProtocol::lineEnd());
    return frame;
}

} // namespace

QString ImageProtocol::lineText(const QByteArray &line)
{
    QString text;
    text.reserve(line.size());
    for (char byte : line)
        text.append(static_cast<unsigned char>(byte) < 0x80 ? QChar(byte) : QChar(u'?'));
    return text;
}

quint8 ImageProtocol::checksum(quint8 seed, const char *data, int size)
{
    // The checksum is the seed XORed with every byte. With seed 0x02 and data 0x01 0x03 it is
    // 0x00. Seeding with the segment makes the same data in another segment give a different sum.
    quint8 sum = seed;
    for (int i = 0; i < size; ++i)
        sum ^= static_cast<quint8>(data[i]);
    return sum;
}

QByteArray ImageProtocol::remRequest()
{
    return line(QByteArrayLiteral("Rem"));
}

QByteArray ImageProtocol::reqRequest(int segment)
{
    // The request takes the first HeaderSize bytes of the literal.
    QByteArray request("Req", HeaderSize);
    request.append(char(segment));
    request.append(lineEnd());
    return request;
}

QByteArray ImageProtocol::sndFrame(int segment, const char *data)
{
    return frame("Snd", segment, data);
}

QByteArray ImageProtocol::sndFrame(const TplimSuite1Image &image, int segment)
{
    // Segment n of the image starts at byte n * SegmentSize.
    return sndFrame(segment, image.constData() + segment * SegmentSize);
}

QByteArray ImageProtocol::datFrame(int segment, const char *data)
{
    return frame("Dat", segment, data);
}

QByteArray ImageProtocol::sndReply(char code, int segment)
{
    QByteArray reply(1, code);
    reply.append(' ');
    reply.append(char(segment));
    reply.append(lineEnd());
    return reply;
}

ImageProtocol::SndReply ImageProtocol::parseSndReply(const QByteArray &line)
{
    // The code is the first byte and the segment the third, after the space that sndReply puts in.
    // A line too short for these gives '\0' or -1.
    return SndReply {line.isEmpty() ? '\0' : line.at(0),
                     line.size() >= 3 ? static_cast<quint8>(line.at(2)) : -1};
}

std::optional<ImageProtocol::Frame> ImageProtocol::parseFrame(const QByteArray &frame)
{
    // A frame of the wrong size yields nothing. A checksum mismatch still yields the frame, with
    // checksumOk false, and the caller decides what to do.
    if (frame.size() != FrameSize)
        return std::nullopt;
    Frame parsed;
    parsed.header = frame.left(HeaderSize);
    parsed.segment = static_cast<quint8>(frame.at(SegmentOffset));
    parsed.data = frame.mid(DataOffset, SegmentSize);
    const quint8 sum = static_cast<quint8>(frame.at(ChecksumOffset));
    parsed.checksumOk = checksum(quint8(parsed.segment), parsed.data.constData()) == sum;
    return parsed;
}

ImageProtocol::Request ImageProtocol::requestAt(const QByteArray &bytes)
{
    // Only the prefix is compared, so bytes shorter than three give None.
    if (bytes.startsWith("Rem"))
        return Request::Rem;
    if (bytes.startsWith("Req"))
        return Request::Req;
    if (bytes.startsWith("Snd"))
        return Request::Snd;
    return Request::None;
}

int ImageProtocol::requestSize(Request request)
{
    switch (request) {
    case Request::Rem:
        return RemSize;
    case Request::Req:
        return ReqSize;
    case Request::Snd:
        return FrameSize;
    case Request::None:
        break;
    }
    return 0;
}
