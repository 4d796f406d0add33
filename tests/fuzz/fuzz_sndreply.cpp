// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's reply line to a "Snd" frame: any bytes give a result code and either a
// segment number 0-255 or none, and the line as log text has one character per byte.
#include "core/protocol/imageprotocol.h"
#include "fuzzcheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray line(reinterpret_cast<const char *>(data), qsizetype(size));
    const ImageProtocol::SndReply reply = ImageProtocol::parseSndReply(line);

    check(reply.code == (size > 0 ? char(data[0]) : '\0'));
    if (size >= 3)
        check(reply.segment == data[2]);
    else
        check(reply.segment == -1);
    check(reply.segment >= -1 && reply.segment <= 255);

    const QString text = ImageProtocol::lineText(line);
    check(text.size() == line.size());
    for (qsizetype i = 0; i < text.size(); ++i)
        check(text.at(i).unicode() == (data[i] < 0x80 ? data[i] : u'?'));
    return 0;
}
