// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/actionarguments.h"

#include "core/common/plimerror.h"
#include "core/image/imagecodes.h"

#include <optional>

namespace {

// Canonical form for every comparison: simplified() trims both ends and turns each run of
// whitespace into one space, and case folding makes "LED  3" and "led 3" equal.
QString normalized(const QString &text)
{
    return text.simplified().toCaseFolded();
}

// Gives a decimal code in 0..255 when the whole trimmed text is one, and nothing otherwise, so the
// callers fall back to matching display texts. "300" and "-1" give nothing and are then looked up
// as names.
std::optional<int> number(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok || value < 0 || value > 255)
        return std::nullopt;
    return value;
}

// Resolves an input event from a code or from its texts. A number is accepted only when it is a
// valid input-event id; otherwise it throws at once instead of being tried as a name.
quint8 parseEvent(const QString &text)
{
    if (const auto code = number(text)) {
        if (!IsValidInTaskID(quint8(*code)))
            throw PlimError(QStringLiteral("%1 is not an input event").arg(*code));
        return quint8(*code);
    }
    // "Group / Leaf", or the two texts one after the other
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    // With a slash, each side is normalized on its own, so blanks around the slash do not matter.
    // Without one, the text must equal the group, one space and the leaf.
    const QString wanted = slash < 0
        ? normalized(text)
        : normalized(text.left(slash)) + QLatin1Char('/') + normalized(text.mid(slash + 1));
    // Every id below HandlerCount is tried, invalid ones skipped; the first id whose normalized
    // texts match is returned.
    for (int id = 0; id < HandlerCount; ++id) {
        const quint8 inTaskId = quint8(id);
        if (!IsValidInTaskID(inTaskId))
            continue;
        const QString group = normalized(inTaskGroupText(inTaskId));
        const QString leaf = normalized(inTaskLeafText(inTaskId));
        if (wanted
            == (slash < 0 ? group + QLatin1Char(' ') + leaf : group + QLatin1Char('/') + leaf))
            return inTaskId;
    }
    throw PlimError(
        QStringLiteral("no input event '%1' (e.g. \"Taste 1 / drücken\" or 10)").arg(text));
}

// Accepts a bare number or the number after the normalized prefix, in any case and spacing; any
// value outside 1..ActionsPerHandler throws.
int parseAction(const QString &text)
{
    QString digits = normalized(text);
    const QString prefix = normalized(QStringLiteral("Aktion "));
    if (digits.startsWith(prefix))
        digits = digits.mid(prefix.size());
    bool ok = false;
    const int n = digits.toInt(&ok, 10);
    if (!ok || n < 1 || n > ActionsPerHandler)
        throw PlimError(
            QStringLiteral("no action '%1' (1 to 10, or \"Aktion 1\" to \"Aktion 10\")").arg(text));
    return n;
}

// Code 0 passes beside the valid output ids; parse allows it only with command 0. A name is
// searched over all 256 ids, and the first non-empty match wins.
quint8 parseInterface(const QString &text)
{
    if (const auto code = number(text)) {
        if (*code != 0 && !IsValidOutTaskID(quint8(*code)))
            throw PlimError(QStringLiteral("%1 is not an output interface").arg(*code));
        return quint8(*code);
    }
    const QString wanted = normalized(text);
    for (int id = 0; id <= 255; ++id) {
        const QString name = outTaskText(quint8(id));
        if (!name.isEmpty() && normalized(name) == wanted)
            return quint8(id);
    }
    throw PlimError(QStringLiteral("no output interface '%1' (e.g. \"LED 3\" or 12)").arg(text));
}

// A numeric command is not checked here; parse checks the pair. The no-command text maps to 0
// whatever the interface is.
quint8 parseCommand(quint8 outTaskId, const QString &text)
{
    if (const auto code = number(text))
        return quint8(*code);
    const QString wanted = normalized(text);
    if (wanted == normalized(noCommandText()))
        return 0;
    for (int cmd = 0; cmd <= 255; ++cmd) {
        const QString name = outTaskCmdText(outTaskId, quint8(cmd));
        if (!name.isEmpty() && normalized(name) == wanted)
            return quint8(cmd);
    }
    throw PlimError(QStringLiteral("%1 has no command '%2'").arg(outTaskText(outTaskId), text));
}

} // namespace

// All four arguments are resolved before the pair is checked, so a bad argument is reported before
// any complaint about the pair.
ActionArguments ActionArguments::parse(const QString &event, const QString &action,
                                       const QString &interface, const QString &command)
{
    ActionArguments arguments;
    arguments.inTaskId = parseEvent(event);
    arguments.action = parseAction(action);
    const quint8 outTaskId = parseInterface(interface);
    const quint8 outTaskCmd = parseCommand(outTaskId, command);

    // Interface 0 is never passed to IsValidOutTaskCmd; this check alone decides it.
    if (outTaskId == 0 && outTaskCmd != 0) {
        throw PlimError(QStringLiteral("\"%1\" takes no command; give \"%2\" or 0")
                            .arg(outTaskText(0), noCommandText()));
    }
    if (outTaskId != 0 && !IsValidOutTaskCmd(outTaskId, outTaskCmd)) {
        throw PlimError(QStringLiteral("(%1, %2) is not a valid pair: %3 has no command %2")
                            .arg(outTaskId)
                            .arg(outTaskCmd)
                            .arg(outTaskText(outTaskId)));
    }
    // The value is set only after both checks pass, so a returned ActionArguments always holds an
    // accepted pair.
    arguments.value = TplimAction {outTaskId, outTaskCmd};
    return arguments;
}
