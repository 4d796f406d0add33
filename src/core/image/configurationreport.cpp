// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/image/configurationreport.h"

#include "core/common/showntext.h"
#include "core/image/imagecodes.h"

#include <QStringList>

namespace {

// Either code being non-zero counts, so a half-set pair such as {0, 5} still appears in the
// report, shown as "ungültig".
bool isAssigned(const TplimAction &action)
{
    return action.OutTaskID != 0 || action.OutTaskCmd != 0;
}

// Action numbers run from 1 to ActionsPerHandler, the way the report prints them.
bool hasActions(const TplimSuite1Image &image, quint8 inTaskId)
{
    for (int n = 1; n <= ActionsPerHandler; ++n) {
        if (isAssigned(image.action(inTaskId, n)))
            return true;
    }
    return false;
}

QString escaped(const QString &text)
{
    return ShownText::line(text).toHtmlEscaped();
}

// The three bytes become upper-case hex pairs separated by blanks: {0x0a, 0x1b, 0x2c} gives "0A 1B
// 2C".
QString identifierText(const quint8 (&identifier)[3])
{
    return QByteArray(reinterpret_cast<const char *>(identifier), 3).toHex(' ').toUpper();
}

// Each cell is escaped here, so callers pass raw text; heading selects th instead of td cells.
QString row(const QStringList &cells, bool heading = false)
{
    const QString tag = heading ? QStringLiteral("th") : QStringLiteral("td");
    QString text = QStringLiteral("<tr>");
    for (const QString &cell : cells)
        text += QStringLiteral("<%1>%2</%1>").arg(tag, escaped(cell));
    return text + QStringLiteral("</tr>\n");
}

// One line, its cells separated by tabs (none of the texts holds one)
QString tabbedLine(const QStringList &cells, bool heading = false)
{
    // Cells are escaped one by one before joining, so the tab separators stay; "white-space: pre"
    // keeps them in the laid-out text.
    QStringList shown;
    for (const QString &cell : cells)
        shown << escaped(cell);
    const QString line = shown.join(u'\t');
    return QStringLiteral("<p style=\"white-space: pre; margin: 0\">%1</p>\n")
        .arg(heading ? QStringLiteral("<b>") + line + QStringLiteral("</b>") : line);
}

} // namespace

ConfigurationReport::ConfigurationReport(const TplimSuite1Image &image, const QString &fileName,
                                         const QString &date)
    : m_image(image)
    , m_fileName(fileName)
    , m_date(date)
{ }

QString ConfigurationReport::header() const
{
    // Each part goes through ShownText::line; html() escapes the joined header again before
    // putting it into the document.
    return ShownText::line(m_fileName) + QStringLiteral(" – ") + ShownText::line(m_date);
}

int ConfigurationReport::eventCount() const
{
    int count = 0;
    // The same filter as the section loop in html(), so this count equals the number of h3
    // sections there.
    for (int id = 0; id < HandlerCount; ++id) {
        if (IsValidInTaskID(quint8(id)) && hasActions(m_image, quint8(id)))
            ++count;
    }
    return count;
}

QString ConfigurationReport::html(Form form) const
{
    QString text = QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"de\"><head><meta charset=\"utf-8\">\n"
        "<title>Konfigurationsbericht</title>\n"
        "<style>table { border-collapse: collapse; } th, td { border: 1px solid #888; "
        "padding: 2px 8px; text-align: left; } h2 { margin-top: 16px; }</style>\n"
        "</head><body>\n");
    text += QStringLiteral("<p class=\"header\">%1</p>\n").arg(header().toHtmlEscaped());
    text += QStringLiteral("<h1>Konfigurationsbericht</h1>\n<table>\n");
    text += row({QStringLiteral("Kennung Block 1"), identifierText(m_image.Identifier1)});
    text += row({QStringLiteral("Kennung Block 2"), identifierText(m_image.Identifier2)});
    text += row({QStringLiteral("Kennung Block 3"), identifierText(m_image.Identifier3)});
    // The mark is the third byte of each identifier: one value is shown when the image is
    // consistent, all three when not, so the differing block can be seen.
    const QString mark = m_image.isConsistent()
        ? QStringLiteral("stimmig (%1)").arg(m_image.Identifier1[2])
        : QStringLiteral("nicht stimmig (%1, %2, %3)")
              .arg(m_image.Identifier1[2])
              .arg(m_image.Identifier2[2])
              .arg(m_image.Identifier3[2]);
    text += row({QStringLiteral("Konsistenzmarke"), mark});
    text += QStringLiteral("</table>\n");

    const int events = eventCount();
    text += QStringLiteral("<p>%1</p>\n")
                .arg(events == 0 ? QStringLiteral("Keinem Ereignis sind Aktionen zugeordnet.")
                                 : QStringLiteral("Ereignisse mit Aktionen: %1").arg(events));

    // A group heading is written whenever the group text changes; ids are visited in ascending
    // order and each group's ids are contiguous, so each group gets one heading. The first valid
    // event's group is never empty, so the first heading is always written.
    QString group;
    for (int id = 0; id < HandlerCount; ++id) {
        const auto inTaskId = quint8(id);
        if (!IsValidInTaskID(inTaskId) || !hasActions(m_image, inTaskId))
            continue;
        if (inTaskGroupText(inTaskId) != group) {
            group = inTaskGroupText(inTaskId);
            text += QStringLiteral("<h2>%1</h2>\n").arg(escaped(group));
        }
        text += QStringLiteral("<h3>%1 (ID %2)</h3>\n")
                    .arg(escaped(inTaskLeafText(inTaskId)))
                    .arg(id);
        const QStringList headings {QStringLiteral("Aktion"), QStringLiteral("Schnittstelle"),
                                    QStringLiteral("Funktion")};
        // Every event section repeats the column headings, in either form.
        text += form == Form::Tables ? QStringLiteral("<table>\n") + row(headings, true)
                                     : tabbedLine(headings, true);
        for (int n = 1; n <= ActionsPerHandler; ++n) {
            const TplimAction &action = m_image.action(inTaskId, n);
            if (!isAssigned(action))
                continue;
            // A pair that is no valid interface and command shows both raw codes as "ungültig (n)"
            // instead of the empty texts the lookups would return.
            const bool valid = IsValidOutTaskCmd(action.OutTaskID, action.OutTaskCmd);
            const QStringList cells {QStringLiteral("Aktion %1").arg(n),
                                     valid ? outTaskText(action.OutTaskID)
                                           : QStringLiteral("ungültig (%1)").arg(action.OutTaskID),
                                     valid
                                         ? outTaskCmdText(action.OutTaskID, action.OutTaskCmd)
                                         : QStringLiteral("ungültig (%1)").arg(action.OutTaskCmd)};
            text += form == Form::Tables ? row(cells) : tabbedLine(cells);
        }
        // The tabbed form opened no table, so only the table form closes one.
        if (form == Form::Tables)
            text += QStringLiteral("</table>\n");
    }
    return text + QStringLiteral("</body></html>\n");
}
