// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/editor/eventsearch.h"

#include "core/image/imagecodes.h"
#include "core/image/imagereport.h"

namespace {

// Whitespace runs are collapsed and trimmed, and case is folded. Query and text both go through
// this, so "Door  Open" finds "door open".
QString normalized(const QString &text)
{
    return text.simplified().toCaseFolded();
}

} // namespace

EventSearch::EventSearch(const QString &query)
    : m_query(normalized(query))
{ }

bool EventSearch::foundIn(const QString &text) const
{
    const QString haystack = normalized(text);
    // A query ending in a digit must not be followed by another digit: "out 1" matches "out 1a"
    // but not "out 12". Each later occurrence, from at + 1, is tried before giving up. back()
    // needs a non-empty query, which matches ensures by returning early.
    const bool endsInDigit = m_query.back().isDigit();
    for (qsizetype at = haystack.indexOf(m_query); at >= 0;
         at = haystack.indexOf(m_query, at + 1)) {
        const qsizetype after = at + m_query.size();
        if (!endsInDigit || after >= haystack.size() || !haystack.at(after).isDigit())
            return true;
    }
    return false;
}

bool EventSearch::matches(const TplimSuite1Image &image, quint8 inTaskId) const
{
    // An empty query matches every event. An invalid in-task ID matches none.
    if (m_query.isEmpty())
        return true;
    if (!IsValidInTaskID(inTaskId))
        return false;
    // Group and leaf text are joined by a space, so a query that spans both still matches.
    if (foundIn(inTaskGroupText(inTaskId) + u' ' + inTaskLeafText(inTaskId))
        || foundIn(ImageReport::eventText(inTaskId)))
        return true;
    for (int n = 1; n <= ActionsPerHandler; ++n) {
        const TplimAction &action = image.action(inTaskId, n);
        // Action slots whose OutTaskID and OutTaskCmd are both zero are skipped, so empty slots
        // never match.
        if ((action.OutTaskID != 0 || action.OutTaskCmd != 0)
            && foundIn(ImageReport::actionText(action)))
            return true;
    }
    return false;
}
