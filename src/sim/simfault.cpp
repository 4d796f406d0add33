// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/simfault.h"

namespace {

// One entry of the table that ties each fault kind to the name it is written and parsed as.
struct KindName
{
    SimFault::Kind kind;
    const char *name;
};

// Both parse() and kindName() search this one table, so a name listed here is accepted and printed
// alike.
const KindName kindNames[] = {
    {SimFault::Kind::Checksum, "checksum"},
    {SimFault::Kind::WReply, "w"},
    {SimFault::Kind::Drop, "drop"},
    {SimFault::Kind::Stall, "stall"},
};

// Segment numbers run from 0 to 95; "drop@96" or "drop@-1" gives nothing.
constexpr int segmentCount = 96;

} // namespace

std::optional<SimFault> SimFault::parse(const QString &text)
{
    // Only the first '@' splits the text, so "stall@3@4" fails on the segment "3@4".
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    // Case and surrounding spaces are ignored: " Stall @ 7 " gives Stall at segment 7.
    const QString name = (at < 0 ? text : text.left(at)).trimmed().toLower();
    SimFault fault;
    if (at >= 0) {
        bool ok = false;
        fault.segment = text.mid(at + 1).trimmed().toInt(&ok);
        if (!ok || fault.segment < 0 || fault.segment >= segmentCount)
            return std::nullopt;
    }
    for (const KindName &entry : kindNames) {
        if (name == QLatin1String(entry.name)) {
            fault.kind = entry.kind;
            return fault;
        }
    }
    return std::nullopt;
}

QString SimFault::kindName(Kind kind)
{
    for (const KindName &entry : kindNames) {
        if (entry.kind == kind)
            return QLatin1String(entry.name);
    }
    return {};
}

QString SimFault::toString() const
{
    // The segment is always written, so a fault parsed from "w" prints as "w@0", which parses back
    // to the same fault.
    return kindName(kind) + QLatin1Char('@') + QString::number(segment);
}
