// SPDX-License-Identifier: GPL-3.0-or-later
// Any datagram can arrive on the discovery port: it either is a two-line reply or it is not, and
// the lines found are exactly the text between the line ends.
#include "core/protocol/discoveryreply.h"
#include "fuzzcheck.h"

#include <cstddef>
#include <cstdint>

namespace {

bool hasLineEnd(const QByteArray &bytes)
{
    return bytes.contains('\r') || bytes.contains('\n');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray datagram(reinterpret_cast<const char *>(data), qsizetype(size));

    const QList<QByteArray> lines = splitReplyLines(datagram);
    // The lines and their ends make up the whole input, in order: joined again with the ends
    // they had, they give the input back (a line end at the very end opens no further line).
    qsizetype at = 0;
    for (const QByteArray &line : lines) {
        check(!hasLineEnd(line));
        check(datagram.mid(at, line.size()) == line);
        at += line.size();
        if (at < datagram.size()) {
            const char end = datagram.at(at);
            check(end == '\r' || end == '\n');
            at += (end == '\r' && at + 1 < datagram.size() && datagram.at(at + 1) == '\n') ? 2 : 1;
        }
    }
    // Only line ends that open no line can be left: empty lines between ends are lines too.
    check(at == datagram.size());
    check(lines.isEmpty() == datagram.isEmpty());

    const std::optional<DiscoveryReply> reply = DiscoveryReply::parse(datagram);
    const qsizetype zero = datagram.indexOf('\0');
    const QByteArray text = zero < 0 ? datagram : datagram.left(zero);
    const bool expected
        = size >= size_t(DiscoveryReply::MinimumSize) && splitReplyLines(text).size() == 2;
    check(reply.has_value() == expected);
    if (reply) {
        const QList<QByteArray> textLines = splitReplyLines(text);
        check(reply->firstLine == decodeReplyLine(textLines[0]));
        check(reply->secondLine == decodeReplyLine(textLines[1]));
        for (const QString &line : {reply->firstLine, reply->secondLine})
            check(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')));
    }
    return 0;
}
