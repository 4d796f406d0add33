// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/image/imagereport.h"

#include "core/image/imagecodes.h"

#include <QJsonArray>
#include <QStringList>

#include <cstddef>

namespace {

// One member of the record: its name as text, its byte offset and its size, all taken from the
// packed struct so they follow the layout checked in plimimage.h.
struct Field
{
    const char *name;
    int offset;
    int size;
};

// Builds a Field from a member name: #name gives the text, and offsetof and sizeof give the
// position, so a changed layout changes the table with it.
#define PLIM_FIELD(name)                                                                           \
    Field                                                                                          \
    {                                                                                              \
#name, int(offsetof(TplimSuite1Image, name)), int(sizeof(TplimSuite1Image::name))          \
    }

// Every top-level member in record order. fieldNames and diffJson scan it to name the members a
// differing byte range overlaps; a member missing here would appear in no range's field list.
// Handlers is one entry, so any handler byte is named "Handlers".
const Field fields[] = {
    PLIM_FIELD(Identifier1), PLIM_FIELD(Res0),        PLIM_FIELD(IfButton),    PLIM_FIELD(Res1),
    PLIM_FIELD(IfRelais),    PLIM_FIELD(Res2),        PLIM_FIELD(IfComport),   PLIM_FIELD(Res3),
    PLIM_FIELD(IfTCP),       PLIM_FIELD(Res4),        PLIM_FIELD(IfWait),      PLIM_FIELD(Res5),
    PLIM_FIELD(IfCount),     PLIM_FIELD(Res6),        PLIM_FIELD(IfVolume),    PLIM_FIELD(Res7),
    PLIM_FIELD(IfPlimnet),   PLIM_FIELD(Res8),        PLIM_FIELD(Identifier2), PLIM_FIELD(CmdStack),
    PLIM_FIELD(Res9),        PLIM_FIELD(Identifier3), PLIM_FIELD(Handlers),    PLIM_FIELD(Res10),
};

#undef PLIM_FIELD

// Handlers starts at byte 8195 and spans 200 handlers of 20 bytes, that is bytes 8195..12194.
constexpr int handlersOffset = int(offsetof(TplimSuite1Image, Handlers));
constexpr int handlerSize = int(sizeof(TplimHandler));
// Longest differing range whose bytes are printed; longer ones only give their length.
constexpr int printedRangeBytes = 16;

// Any nonzero byte counts as assigned, even a pair that IsValidOutTaskCmd rejects; only (0, 0) is
// empty.
bool isAssigned(const TplimAction &action)
{
    return action.OutTaskID != 0 || action.OutTaskCmd != 0;
}

// An empty action counts as valid, so (0, 0) is never reported as an invalid pair.
bool isValidPair(const TplimAction &action)
{
    return !isAssigned(action) || IsValidOutTaskCmd(action.OutTaskID, action.OutTaskCmd);
}

// Whether the byte belongs to an action of a valid input event; those are compared as actions.
bool isActionByte(int offset)
{
    // Example: offset 8395 gives inTable 200, so handler 200 / 20 = 10 (action 1 of event 10).
    // Handler bytes of an id that IsValidInTaskID rejects return false and are compared as plain
    // bytes instead.
    const int inTable = offset - handlersOffset;
    if (inTable < 0 || inTable >= HandlerCount * handlerSize)
        return false;
    return IsValidInTaskID(quint8(inTable / handlerSize));
}

// first and last are inclusive, so the length is last - first + 1; the result is upper-case hex
// pairs separated by spaces.
QString hexBytes(const TplimSuite1Image &image, int first, int last)
{
    return image.toByteArray().mid(first, last - first + 1).toHex(' ').toUpper();
}

// The three identifier bytes as three hex pairs separated by spaces.
QString identifierText(const quint8 (&identifier)[3])
{
    return QByteArray(reinterpret_cast<const char *>(identifier), 3).toHex(' ').toUpper();
}

// A consistent image needs only one mark, since all three third bytes are equal; otherwise all
// three are listed in block order.
QString consistencyText(const TplimSuite1Image &image)
{
    if (image.isConsistent())
        return QStringLiteral("consistent (%1)").arg(image.Identifier1[2]);
    return QStringLiteral("inconsistent (%1, %2, %3)")
        .arg(image.Identifier1[2])
        .arg(image.Identifier2[2])
        .arg(image.Identifier3[2]);
}

// With all, every event passed in is shown. Otherwise an event is shown only if at least one of
// its ten actions is assigned; invalid pairs count as assigned and so are shown.
bool eventShown(const TplimSuite1Image &image, quint8 inTaskId, bool all)
{
    if (all)
        return true;
    for (int n = 1; n <= ActionsPerHandler; ++n) {
        if (isAssigned(image.action(inTaskId, n)))
            return true;
    }
    return false;
}

// Action numbers run 1..10, as in TplimSuite1Image::action.
QString actionLabel(int n)
{
    return QStringLiteral("Aktion ") + QString::number(n);
}

// The event's line and its action lines (every one with all), as show prints them
QString eventLines(const TplimSuite1Image &image, quint8 inTaskId, bool all)
{
    // Events are indented by two spaces and their actions by four, under the group heading that
    // showText or eventActionsText prints above them.
    QString text = QStringLiteral("  %1 (%2)\n").arg(inTaskLeafText(inTaskId)).arg(inTaskId);
    for (int n = 1; n <= ActionsPerHandler; ++n) {
        const TplimAction &action = image.action(inTaskId, n);
        if (all || isAssigned(action))
            text += QStringLiteral("    ") + actionLabel(n) + QStringLiteral(": ")
                + ImageReport::actionText(action) + u'\n';
    }
    return text;
}

} // namespace

// The checks run in order: unassigned first, then validity. Only a valid assigned pair is looked
// up in the text tables; an invalid one shows its raw codes.
QString ImageReport::actionText(const TplimAction &action)
{
    if (!isAssigned(action))
        return outTaskText(0);
    if (!isValidPair(action)) {
        return QStringLiteral("invalid pair (%1, %2)").arg(action.OutTaskID).arg(action.OutTaskCmd);
    }
    return outTaskText(action.OutTaskID) + QStringLiteral(" | ")
        + outTaskCmdText(action.OutTaskID, action.OutTaskCmd);
}

// Group and leaf text joined by " / ", then the numeric id in parentheses.
QString ImageReport::eventText(quint8 inTaskId)
{
    return QStringLiteral("%1 / %2 (%3)")
        .arg(inTaskGroupText(inTaskId), inTaskLeafText(inTaskId))
        .arg(inTaskId);
}

// A field covers offset..offset + size - 1 and is listed when that span overlaps first..last.
// Example: bytes 8050..8060 overlap CmdStack (4099..8053) and Res9 (8054..8191), giving "CmdStack,
// Res9" in record order.
QString ImageReport::fieldNames(int first, int last)
{
    QStringList names;
    for (const Field &field : fields) {
        if (field.offset <= last && field.offset + field.size - 1 >= first)
            names << QLatin1String(field.name);
    }
    return names.join(QStringLiteral(", "));
}

// Events are visited in id order 0..199. A group heading is printed whenever the group text
// differs from the last heading printed, so a group whose events are not consecutive ids gets its
// heading again.
QString ImageReport::showText(const TplimSuite1Image &image, bool all)
{
    QString text;
    text += QStringLiteral("Identifier1: ") + identifierText(image.Identifier1) + u'\n';
    text += QStringLiteral("Identifier2: ") + identifierText(image.Identifier2) + u'\n';
    text += QStringLiteral("Identifier3: ") + identifierText(image.Identifier3) + u'\n';
    text += QStringLiteral("Consistency mark: ") + consistencyText(image) + u'\n';

    // The heading printed last; compared before each shown event.
    QString group;
    for (int id = 0; id < HandlerCount; ++id) {
        const quint8 inTaskId = quint8(id);
        if (!IsValidInTaskID(inTaskId) || !eventShown(image, inTaskId, all))
            continue;
        if (inTaskGroupText(inTaskId) != group) {
            group = inTaskGroupText(inTaskId);
            text += group + u'\n';
        }
        text += eventLines(image, inTaskId, all);
    }
    return text;
}

// An invalid id gives an empty string. all is fixed to true, so all ten actions are listed,
// unassigned ones included.
QString ImageReport::eventActionsText(const TplimSuite1Image &image, quint8 inTaskId)
{
    if (!IsValidInTaskID(inTaskId))
        return QString();
    return inTaskGroupText(inTaskId) + u'\n' + eventLines(image, inTaskId, true);
}

// The raw codes and the validity flag are always present. interfaceText appears only for a valid
// pair; an unassigned action gets interfaceText for code 0 but no commandText.
QJsonObject ImageReport::actionJson(const TplimAction &action, int number)
{
    QJsonObject entry {{QStringLiteral("action"), number},
                       {QStringLiteral("label"), actionLabel(number)},
                       {QStringLiteral("interface"), action.OutTaskID},
                       {QStringLiteral("command"), action.OutTaskCmd},
                       {QStringLiteral("valid"), isValidPair(action)}};
    if (isValidPair(action)) {
        entry.insert(QStringLiteral("interfaceText"), outTaskText(action.OutTaskID));
        if (isAssigned(action)) {
            entry.insert(QStringLiteral("commandText"),
                         outTaskCmdText(action.OutTaskID, action.OutTaskCmd));
        }
    }
    return entry;
}

QJsonObject ImageReport::eventJson(quint8 inTaskId)
{
    return QJsonObject {{QStringLiteral("id"), inTaskId},
                        {QStringLiteral("group"), inTaskGroupText(inTaskId)},
                        {QStringLiteral("event"), inTaskLeafText(inTaskId)}};
}

// Uses the same event filter as showText. Unlike the text form, consistencyMark always holds all
// three third bytes, and a separate "consistent" flag gives the comparison.
QJsonObject ImageReport::showJson(const TplimSuite1Image &image, bool all)
{
    QJsonArray events;
    for (int id = 0; id < HandlerCount; ++id) {
        const quint8 inTaskId = quint8(id);
        if (!IsValidInTaskID(inTaskId) || !eventShown(image, inTaskId, all))
            continue;
        QJsonArray actions;
        for (int n = 1; n <= ActionsPerHandler; ++n) {
            const TplimAction &action = image.action(inTaskId, n);
            // Without all, unassigned actions are left out, so an event's "action" numbers can
            // have gaps.
            if (!all && !isAssigned(action))
                continue;
            actions.append(actionJson(action, n));
        }
        QJsonObject event = eventJson(inTaskId);
        event.insert(QStringLiteral("actions"), actions);
        events.append(event);
    }
    const QJsonArray identifiers {identifierText(image.Identifier1),
                                  identifierText(image.Identifier2),
                                  identifierText(image.Identifier3)};
    const QJsonArray mark {image.Identifier1[2], image.Identifier2[2], image.Identifier3[2]};
    return QJsonObject {{QStringLiteral("identifiers"), identifiers},
                        {QStringLiteral("consistencyMark"), mark},
                        {QStringLiteral("consistent"), image.isConsistent()},
                        {QStringLiteral("events"), events}};
}

// Only ids that IsValidInTaskID accepts are compared, in id order, each action 1..10. Handler
// bytes of other ids are left to byteDifferences, so no byte is reported by both.
QList<ImageReport::ActionDifference> ImageReport::actionDifferences(const TplimSuite1Image &a,
                                                                    const TplimSuite1Image &b)
{
    QList<ActionDifference> differences;
    for (int id = 0; id < HandlerCount; ++id) {
        const quint8 inTaskId = quint8(id);
        if (!IsValidInTaskID(inTaskId))
            continue;
        for (int n = 1; n <= ActionsPerHandler; ++n) {
            const TplimAction &from = a.action(inTaskId, n);
            const TplimAction &to = b.action(inTaskId, n);
            if (from.OutTaskID != to.OutTaskID || from.OutTaskCmd != to.OutTaskCmd)
                differences.append({inTaskId, n, from, to});
        }
    }
    return differences;
}

// Scans all 12288 bytes and merges each run of consecutive differing bytes into one inclusive
// range. A run ends at an equal byte, at an action byte of a valid event, or at the end of the
// record. Example: if only bytes 100..103 differ, the result is one range {100, 103}.
QList<ImageReport::ByteDifference> ImageReport::byteDifferences(const TplimSuite1Image &a,
                                                                const TplimSuite1Image &b)
{
    QList<ByteDifference> differences;
    const char *bytesA = a.constData();
    const char *bytesB = b.constData();
    int offset = 0;
    while (offset < TplimSuite1Image::Size) {
        if (bytesA[offset] == bytesB[offset] || isActionByte(offset)) {
            ++offset;
            continue;
        }
        const int first = offset;
        // The size check comes first, so the last run ends at byte 12287 without reading past the
        // record.
        while (offset < TplimSuite1Image::Size && bytesA[offset] != bytesB[offset]
               && !isActionByte(offset))
            ++offset;
        differences.append({first, offset - 1});
    }
    return differences;
}

// Action lines come first, then byte ranges. Equal images give an empty string. Example: a
// one-byte range at 3 prints "Byte 3 (Res0): ..."; a 20-byte range prints only "20 bytes differ".
QString ImageReport::diffText(const TplimSuite1Image &a, const TplimSuite1Image &b)
{
    QString text;
    for (const ActionDifference &difference : actionDifferences(a, b)) {
        text += eventText(difference.inTaskId) + QStringLiteral(" / ")
            + actionLabel(difference.action) + QStringLiteral(": ") + actionText(difference.from)
            + QStringLiteral(" -> ") + actionText(difference.to) + u'\n';
    }

    for (const ByteDifference &difference : byteDifferences(a, b)) {
        const int count = difference.last - difference.first + 1;
        const QString range = count == 1
            ? QStringLiteral("Byte %1").arg(difference.first)
            : QStringLiteral("Bytes %1..%2").arg(difference.first).arg(difference.last);
        text += range + QStringLiteral(" (") + fieldNames(difference.first, difference.last)
            + QStringLiteral("): ");
        // Ranges of up to 16 bytes print both byte lists; longer ones print only their length.
        if (count <= printedRangeBytes) {
            text += hexBytes(a, difference.first, difference.last) + QStringLiteral(" -> ")
                + hexBytes(b, difference.first, difference.last);
        } else {
            text += QStringLiteral("%1 bytes differ").arg(count);
        }
        text += u'\n';
    }
    return text;
}

// The field names use the same overlap test as fieldNames, but as an array. "equal" is true only
// when neither the actions nor the byte ranges differ. Action bytes of valid events appear only
// under "actions".
QJsonObject ImageReport::diffJson(const TplimSuite1Image &a, const TplimSuite1Image &b)
{
    QJsonArray actions;
    for (const ActionDifference &difference : actionDifferences(a, b)) {
        QJsonObject entry = eventJson(difference.inTaskId);
        entry.insert(QStringLiteral("action"), difference.action);
        entry.insert(QStringLiteral("from"), actionJson(difference.from, difference.action));
        entry.insert(QStringLiteral("to"), actionJson(difference.to, difference.action));
        actions.append(entry);
    }
    QJsonArray bytes;
    for (const ByteDifference &difference : byteDifferences(a, b)) {
        QJsonArray names;
        for (const Field &field : fields) {
            if (field.offset <= difference.last
                && field.offset + field.size - 1 >= difference.first)
                names.append(QLatin1String(field.name));
        }
        QJsonObject entry {{QStringLiteral("first"), difference.first},
                           {QStringLiteral("last"), difference.last},
                           {QStringLiteral("fields"), names}};
        // Short ranges with their bytes, as the text gives them
        if (difference.last - difference.first + 1 <= printedRangeBytes) {
            entry.insert(QStringLiteral("from"), hexBytes(a, difference.first, difference.last));
            entry.insert(QStringLiteral("to"), hexBytes(b, difference.first, difference.last));
        }
        bytes.append(entry);
    }
    return QJsonObject {{QStringLiteral("equal"), actions.isEmpty() && bytes.isEmpty()},
                        {QStringLiteral("actions"), actions},
                        {QStringLiteral("bytes"), bytes}};
}
