// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/protocol/discoveryreply.h"

std::optional<DiscoveryReply> DiscoveryReply::parse(const QByteArray &datagram)
{
    if (datagram.size() < MinimumSize)
        return std::nullopt;
    // The text ends at the first zero byte; whatever follows it is not looked at.
    const qsizetype zero = datagram.indexOf('\0');
    const QList<QByteArray> lines = splitReplyLines(zero < 0 ? datagram : datagram.left(zero));
    if (lines.size() != 2)
        return std::nullopt;
    return DiscoveryReply {decodeReplyLine(lines[0]), decodeReplyLine(lines[1])};
}

QByteArray DiscoveryReply::datagram(const QString &firstLine, const QString &secondLine)
{
    QByteArray reply = firstLine.toLocal8Bit() + "\r\n" + secondLine.toLocal8Bit() + "\r\n";
    if (reply.size() < MinimumSize)
        reply.append(MinimumSize - reply.size(), '\0');
    return reply;
}

QList<QByteArray> splitReplyLines(const QByteArray &text)
{
    // Split the bytes before decoding: CR and LF are never part of a multi-byte character in
    // any 8-bit code page, while a decoder may swallow them after a malformed lead byte.
    QList<QByteArray> lines;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char c = text.at(i);
        if (c == '\r' || c == '\n') {
            lines.append(text.mid(start, i - start));
            ++i;
            if (c == '\r' && i < text.size() && text.at(i) == '\n')
                ++i;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

QString decodeReplyLine(const QByteArray &line)
{
    // The local 8-bit encoding is the ANSI code page on Windows and the locale's (UTF-8) here.
    return QString::fromLocal8Bit(line);
}
