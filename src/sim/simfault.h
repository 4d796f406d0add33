// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include <optional>

// A fault the simulated controller can be told to show, for demonstrations and tests of the
// suite's failure handling. Each fault fires at one segment, every time that segment comes up.
struct SimFault
{
    enum class Kind {
        // The "Dat" frame of the segment carries a wrong checksum
        Checksum,
        // The "Snd" of the segment is answered "W" (checksum error reported by the controller)
        WReply,
        // The connection is closed when the segment is requested or sent
        Drop,
        // The controller stops answering on the connection when the segment comes up
        Stall,
    };

    Kind kind = Kind::Checksum;
    int segment = 0;

    // "checksum", "w", "drop" or "stall", optionally followed by "@" and the segment number
    // (0 when left out). Nothing when the text is none of these.
    static std::optional<SimFault> parse(const QString &text);
    static QString kindName(Kind kind);
    QString toString() const;
};

using SimFaults = QList<SimFault>;
