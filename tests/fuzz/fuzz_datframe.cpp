// SPDX-License-Identifier: GPL-3.0-or-later
// "Dat" frames come from the controller: any bytes are either refused (not a whole frame) or
// taken apart into fields that match the frame, with the checksum judged the way "Snd" frames
// are built. The input also serves as an image for a "Snd" frame, which must pass the same test.
#include "core/protocol/imageprotocol.h"
#include "fuzzcheck.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray frame(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<ImageProtocol::Frame> dat = ImageProtocol::parseFrame(frame);
    check(dat.has_value() == (size == size_t(ImageProtocol::FrameSize)));
    if (dat) {
        check(dat->header == frame.left(3));
        check(dat->isDat() == frame.startsWith("Dat"));
        check(dat->segment == data[3]);
        check(dat->data == frame.mid(4, ImageProtocol::SegmentSize));
        quint8 sum = data[3];
        for (int i = 4; i < 4 + ImageProtocol::SegmentSize; ++i)
            sum ^= data[i];
        check(dat->checksumOk == (sum == data[4 + ImageProtocol::SegmentSize]));
    }

    // A frame built by the suite itself always passes, under its own segment number.
    if (size >= 1) {
        TplimSuite1Image image {};
        std::memcpy(image.data(), data, std::min(size, size_t(TplimSuite1Image::Size)));
        const int segment = data[0] % ImageProtocol::SegmentCount;
        const std::optional<ImageProtocol::Frame> own
            = ImageProtocol::parseFrame(ImageProtocol::sndFrame(image, segment));
        check(own && own->checksumOk && own->segment == segment && own->header == "Snd");
        check(own->data
              == QByteArray(image.constData() + segment * ImageProtocol::SegmentSize,
                            ImageProtocol::SegmentSize));
    }
    return 0;
}
