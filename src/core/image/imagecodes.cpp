// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/image/imagecodes.h"

namespace {

// One block of interface codes first..last sharing a kind, a display text and the inclusive
// command codes cmdFirst..cmdLast.
struct InterfaceRange
{
    int first;
    int last;
    InterfaceKind kind;
    const char *text; // followed by the number within the range when the range has several
    int cmdFirst;
    int cmdLast;
};

// Command ranges of the kinds never overlap, so a command code alone names its text.
const InterfaceRange interfaceRanges[] = {
    {10, 17, InterfaceKind::Led, "LED ", 10, 16},
    {20, 23, InterfaceKind::Com, "Com ", 20, 56},
    {30, 33, InterfaceKind::Tcp, "TCP ", 20, 56},
    {40, 40, InterfaceKind::Macro, "Macro", 60, 69},
    {41, 41, InterfaceKind::Plimnet, "plimnet", 90, 99},
    {50, 51, InterfaceKind::Relay, "Relais ", 70, 71},
    {60, 64, InterfaceKind::Wait, "Warten ", 75, 78},
    {70, 71, InterfaceKind::Counter, "Zähler ", 80, 82},
    {75, 76, InterfaceKind::Volume, "Lautstärke-Steuerung ", 85, 87},
};

// Linear search over the table; the ranges are disjoint, so at most one matches, and 0 or codes in
// the gaps (18, 42, ...) return nullptr.
const InterfaceRange *findInterface(quint8 id)
{
    for (const InterfaceRange &range : interfaceRanges) {
        if (id >= range.first && id <= range.last)
            return &range;
    }
    return nullptr;
}

QString number(int n)
{
    return QString::number(n);
}

} // namespace

bool IsValidInTaskID(quint8 InTaskID)
{
    const int id = InTaskID;
    // Valid event codes: keys 10..49, Com 60..69, waits 80..84, counters 90..99, volume 100..101,
    // plimnet 180..189 and macros 190..199.
    return (id >= 10 && id <= 49) || (id >= 60 && id <= 69) || (id >= 80 && id <= 84)
        || (id >= 90 && id <= 101) || (id >= 180 && id <= 199);
}

bool IsValidOutTaskID(quint8 OutTaskID)
{
    return findInterface(OutTaskID) != nullptr;
}

bool IsValidOutTaskCmd(quint8 OutTaskID, quint8 OutTaskCmd)
{
    const InterfaceRange *range = findInterface(OutTaskID);
    return range && OutTaskCmd >= range->cmdFirst && OutTaskCmd <= range->cmdLast;
}

QString inTaskGroupText(quint8 InTaskID)
{
    const int id = InTaskID;
    if (!IsValidInTaskID(InTaskID))
        return {};
    // Five events per key: id 27 gives (27 - 10) / 5 + 1 = 4, "Taste 4".
    if (id <= 49)
        return QStringLiteral("Taste ") + number((id - 10) / 5 + 1);
    if (id <= 69)
        return QStringLiteral("Com 1");
    if (id <= 84)
        return QStringLiteral("Warten");
    // Five events per counter: id 96 gives (96 - 90) / 5 + 1 = 2, "Zähler 2".
    if (id <= 99)
        return QStringLiteral("Zähler ") + number((id - 90) / 5 + 1);
    if (id <= 101)
        return QStringLiteral("Lautstärke-Steuerung");
    // Codes 180..189 belong to plimnet; only 190..199 reach the "Macros" line below.
    if (id <= 189)
        return QStringLiteral("plimnet");
    return QStringLiteral("Macros");
}

QString inTaskLeafText(quint8 InTaskID)
{
    static const char *const keyEvents[]
        = {"drücken", "loslassen", "halten", "1. Druck", "2. Druck"};
    const int id = InTaskID;
    if (!IsValidInTaskID(InTaskID))
        return {};
    if (id <= 49)
        return QString::fromUtf8(keyEvents[(id - 10) % 5]);
    // Numbering starts at 1: id 60 gives "Befehl 1", id 69 gives "Befehl 10".
    if (id <= 69)
        return QStringLiteral("Befehl ") + number(id - 59);
    if (id <= 84)
        return QStringLiteral("Trigger ") + number(id - 79);
    // id 96 gives (96 - 90) % 5 + 1 = 2 as the counter value.
    if (id <= 99)
        return QStringLiteral("Zähler auf  ") + number((id - 90) % 5 + 1);
    if (id <= 101)
        return QStringLiteral("Trigger ") + number(id - 99);
    // Both plimnet and macro triggers restart at 1: id 180 and id 190 both give "Trigger 1".
    if (id <= 189)
        return QStringLiteral("Trigger ") + number(id - 179);
    return QStringLiteral("Trigger ") + number(id - 189);
}

InterfaceKind interfaceKind(quint8 OutTaskID)
{
    // Code 0 means "no interface" and is kept apart from codes that are no interface at all.
    if (OutTaskID == 0)
        return InterfaceKind::None;
    const InterfaceRange *range = findInterface(OutTaskID);
    return range ? range->kind : InterfaceKind::Invalid;
}

QString outTaskText(quint8 OutTaskID)
{
    if (OutTaskID == 0)
        return QStringLiteral("nicht belegt");
    const InterfaceRange *range = findInterface(OutTaskID);
    if (!range)
        return {};
    QString text = QString::fromUtf8(range->text);
    // A range of one code shows its text alone ("Macro"); others append the position in the range,
    // so 22 gives "Com 3".
    if (range->first == range->last)
        return text;
    return text + number(OutTaskID - range->first + 1);
}

QString outTaskCmdText(quint8 OutTaskID, quint8 OutTaskCmd)
{
    static const char *const ledCommands[]
        = {"an", "aus", "blinken 1", "blinken 2", "An/Grp. aus", "An/Alle aus", "Alle aus"};
    static const char *const waitCommands[] = {"Start", "Stop", "Reset", "Auslösen"};
    static const char *const counterCommands[] = {"Addieren", "Subtrahieren", "Reset"};
    static const char *const volumeCommands[] = {"Lauter", "Leiser", "50%"};

    // The validity check comes first so that every array index below stays in range: LED commands
    // 10..16 index the seven LED texts.
    if (!IsValidOutTaskCmd(OutTaskID, OutTaskCmd))
        return {};
    const int cmd = OutTaskCmd;
    switch (interfaceKind(OutTaskID)) {
    case InterfaceKind::Led:
        return QString::fromUtf8(ledCommands[cmd - 10]);
    case InterfaceKind::Com:
    case InterfaceKind::Tcp:
        // Com and TCP commands 20..54 are "Befehl 1".."Befehl 35"; 55 and 56 are "Lautstärke 1"
        // and "Lautstärke 2".
        if (cmd <= 54)
            return QStringLiteral("Befehl ") + number(cmd - 19);
        return QStringLiteral("Lautstärke ") + number(cmd - 54);
    case InterfaceKind::Macro:
        return QStringLiteral("Macro ") + number(cmd - 59) + QStringLiteral(" Trigger");
    case InterfaceKind::Plimnet:
        return QStringLiteral("plimnet ") + number(cmd - 89) + QStringLiteral(" Trigger");
    case InterfaceKind::Relay:
        return cmd == 70 ? QStringLiteral("an") : QStringLiteral("aus");
    case InterfaceKind::Wait:
        return QString::fromUtf8(waitCommands[cmd - 75]);
    case InterfaceKind::Counter:
        return QString::fromUtf8(counterCommands[cmd - 80]);
    case InterfaceKind::Volume:
        return QString::fromUtf8(volumeCommands[cmd - 85]);
    // Never reached after the validity check; listed so the switch names every kind.
    case InterfaceKind::None:
    case InterfaceKind::Invalid:
        break;
    }
    return {};
}

QString noCommandText()
{
    return QStringLiteral("bitte auswählen");
}
