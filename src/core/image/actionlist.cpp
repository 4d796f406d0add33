// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/image/actionlist.h"

#include "core/common/plimerror.h"
#include "core/common/showntext.h"
#include "core/image/imagecodes.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>
#include <optional>

namespace {

// Lines of a list that name the event's group and the event itself, before the actions
constexpr int maxHeadingLines = 2;
// How much of an offending line a reason quotes
constexpr int quotedLength = 60;

// simplified() collapses inner runs of blanks and case folding ignores case, so "LED  1" and "led
// 1" name the same interface.
QString normalized(const QString &text)
{
    return text.simplified().toCaseFolded();
}

// A reason quotes at most 60 characters plus an ellipsis, so a long pasted line keeps the message
// short.
QString quoted(const QString &line)
{
    QString shown = ShownText::line(line);
    if (shown.size() > quotedLength)
        shown = shown.left(quotedLength) + QStringLiteral("…");
    return QStringLiteral("„") + shown + QStringLiteral("“");
}

// Tries every code 0..255 against its display text; codes with an empty text are skipped, so only
// known interfaces and 0 ("nicht belegt") can match, and the lowest matching code wins.
std::optional<quint8> interfaceNamed(const QString &text)
{
    const QString wanted = normalized(text);
    for (int id = 0; id <= 255; ++id) {
        const QString name = outTaskText(quint8(id));
        if (!name.isEmpty() && normalized(name) == wanted)
            return quint8(id);
    }
    return std::nullopt;
}

// outTaskCmdText is empty unless the pair is valid, so only commands of this interface can match.
std::optional<quint8> commandNamed(quint8 outTaskId, const QString &text)
{
    const QString wanted = normalized(text);
    for (int cmd = 0; cmd <= 255; ++cmd) {
        const QString name = outTaskCmdText(outTaskId, quint8(cmd));
        if (!name.isEmpty() && normalized(name) == wanted)
            return quint8(cmd);
    }
    return std::nullopt;
}

TplimAction parseValue(int n, const QString &value)
{
    const QString prefix = QStringLiteral("Aktion %1: ").arg(n);
    // The text of interface 0 on its own stands for an unassigned action, stored as {0, 0}.
    if (normalized(value) == normalized(outTaskText(0)))
        return {0, 0};
    // The value is split at the first "|"; anything after it belongs to the command text.
    const qsizetype bar = value.indexOf(QLatin1Char('|'));
    if (bar < 0)
        throw PlimError(prefix
                        + QStringLiteral("%1 ist weder „Schnittstelle | Funktion“ noch „%2“")
                              .arg(quoted(value), outTaskText(0)));
    const QString interfaceText = value.left(bar).trimmed();
    const QString commandText = value.mid(bar + 1).trimmed();
    const std::optional<quint8> outTaskId = interfaceNamed(interfaceText);
    // A name that matches interface 0 is rejected here, because "nicht belegt | x" has no command
    // to look up.
    if (!outTaskId || *outTaskId == 0)
        throw PlimError(prefix
                        + QStringLiteral("keine Schnittstelle %1").arg(quoted(interfaceText)));
    const std::optional<quint8> outTaskCmd = commandNamed(*outTaskId, commandText);
    if (!outTaskCmd)
        throw PlimError(prefix
                        + QStringLiteral("%1 hat keine Funktion %2")
                              .arg(outTaskText(*outTaskId), quoted(commandText)));
    return {*outTaskId, *outTaskCmd};
}

} // namespace

TplimHandler ActionList::parse(const QString &text)
{
    // The length is checked before the text is split or matched, which bounds the work for pasted
    // input.
    if (text.size() > MaxTextLength)
        throw PlimError(QStringLiteral("Der Text ist zu lang für eine Liste von Aktionen."));

    // Up to three digits are taken, so "Aktion 0" or "Aktion 999" reaches the range check and gets
    // its own reason; a longer number makes the line no action line.
    static const QRegularExpression actionLine(
        QStringLiteral("^Aktion\\s+(\\d{1,3})\\s*:\\s*(.*)$"),
        QRegularExpression::CaseInsensitiveOption);

    TplimHandler handler {};
    std::array<bool, ActionsPerHandler> seen {};
    int headings = 0;
    int actions = 0;
    // Splitting on CRLF, CR or LF accepts text whatever line ends it was pasted with.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\\r\\n|\\r|\\n")));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const QRegularExpressionMatch match = actionLine.match(line);
        if (!match.hasMatch()) {
            // The group and the event come before the actions; they say where the list came
            // from, not where it goes.
            if (actions > 0 || ++headings > maxHeadingLines)
                throw PlimError(QStringLiteral("Die Zeile %1 ist keine Aktion.").arg(quoted(line)));
            continue;
        }
        const int n = match.captured(1).toInt();
        if (n < 1 || n > ActionsPerHandler)
            throw PlimError(QStringLiteral("Es gibt keine Aktion %1 (1 bis %2).")
                                .arg(n)
                                .arg(ActionsPerHandler));
        if (seen[n - 1])
            throw PlimError(QStringLiteral("Die Aktion %1 steht zweimal in der Liste.").arg(n));
        seen[n - 1] = true;
        ++actions;
        // Numbers not listed keep the value-initialised {0, 0} from handler {}, which is "nicht
        // belegt".
        handler.Actions[n - 1] = parseValue(n, match.captured(2));
    }
    // Text with only headings or blank lines is rejected rather than read as ten empty actions.
    if (actions == 0)
        throw PlimError(QStringLiteral("Der Text enthält keine Zeile „Aktion n: …“."));
    return handler;
}
