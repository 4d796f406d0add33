// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/image/plimimage.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The image transfer's wire format on the controller's TCP port, for both of its ends: the suite
// (ImageTransfer) and a controller (the simulator, the tests' fake). The image travels in 96
// segments of 128 bytes; the suite sends "Rem", "Req" + segment and "Snd" frames, the controller
// answers with text lines and "Dat" frames. Every frame carries its segment number as one raw
// byte and an XOR checksum seeded with it. Lines end with CR LF.
class ImageProtocol
{
public:
    static constexpr quint16 Port = 30306;
    static constexpr int SegmentSize = 128;
    static constexpr int SegmentCount = TplimSuite1Image::Size / SegmentSize;
    // A request's or frame's name: "Rem", "Req", "Snd", "Dat"
    static constexpr int HeaderSize = 3;
    static constexpr int SegmentOffset = HeaderSize;
    static constexpr int DataOffset = SegmentOffset + 1;
    static constexpr int ChecksumOffset = DataOffset + SegmentSize;
    // "Snd"/"Dat" + segment number + data + checksum + CR LF
    static constexpr int FrameSize = ChecksumOffset + 1 + 2;
    // "Rem" + CR LF
    static constexpr int RemSize = HeaderSize + 2;
    // "Req" + segment number + CR LF
    static constexpr int ReqSize = HeaderSize + 1 + 2;

    // What the suite sends, as a controller tells the requests apart in its stream: by their
    // name, each with its fixed length.
    enum class Request { Rem, Req, Snd, None };

    // What a reply line to a "Snd" frame says: character 0 is the result code ('\0' for an empty
    // line), character 2 the segment the controller processed as a raw byte, or -1 when the
    // line is too short to carry one.
    struct SndReply
    {
        char code;
        int segment;
    };

    // A "Snd" or "Dat" frame taken apart. The checksum is seeded with the segment number the
    // frame carries, not with the one that was asked for.
    struct Frame
    {
        QByteArray header;
        int segment;
        QByteArray data;
        bool checksumOk;
        bool isDat() const { return header == QByteArrayLiteral("Dat"); }
    };

    static QByteArray lineEnd() { return QByteArrayLiteral("\r\n"); }
    // A text line as it goes on the connection (greeting, reply to "Rem")
    static QByteArray line(const QByteArray &text) { return text + lineEnd(); }
    // A line from the connection as text: ASCII, anything beyond it shown as '?'.
    static QString lineText(const QByteArray &line);

    // Checksum of one segment: seed XOR every data byte.
    static quint8 checksum(quint8 seed, const char *data, int size = SegmentSize);

    static QByteArray remRequest();
    static QByteArray reqRequest(int segment);
    // A segment of data (SegmentSize bytes) under its header, checksum seeded with the segment.
    static QByteArray sndFrame(int segment, const char *data);
    static QByteArray sndFrame(const TplimSuite1Image &image, int segment);
    static QByteArray datFrame(int segment, const char *data);
    // The controller's answer to a "Snd" frame: code, a blank, the segment number.
    static QByteArray sndReply(char code, int segment);

    static SndReply parseSndReply(const QByteArray &line);
    // Nothing for anything but exactly FrameSize bytes.
    static std::optional<Frame> parseFrame(const QByteArray &frame);
    // The request whose name begins the bytes (at least HeaderSize of them), and its length.
    static Request requestAt(const QByteArray &bytes);
    static int requestSize(Request request);
};
