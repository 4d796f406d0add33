// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A controller's answer to the discovery request (DiscoveryRequest): two text lines in the
// system's 8-bit code page, to at least MinimumSize bytes. Only the two lines mean anything; they
// are shown as they are.
struct DiscoveryReply
{
    // Anything shorter is no reply; this also drops our own one-byte request when it comes back
    static constexpr int MinimumSize = 16;

    QString firstLine;
    QString secondLine;

    // The reply a datagram holds, or nothing when the datagram is too short or its text does not
    // hold exactly two lines.
    static std::optional<DiscoveryReply> parse(const QByteArray &datagram);
    // The datagram a controller with these lines sends: each line ended by CR LF, padded with
    // zero bytes to MinimumSize (the text ends at the first zero byte, so the padding is not
    // part of the second line).
    static QByteArray datagram(const QString &firstLine, const QString &secondLine);
};

// Splits raw bytes into lines ended by CR LF, a lone CR or a lone LF. A line end at the very end
// opens no further line, so "a\r\nb\r\n" and "a\r\nb" are two lines and "a\r\nb\r\n\r\n" is
// three; empty input has none.
QList<QByteArray> splitReplyLines(const QByteArray &text);

// A reply line as text. Controllers send 8-bit text in the system's code page.
QString decodeReplyLine(const QByteArray &line);
