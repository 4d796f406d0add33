// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/image/plimimage.h"

#include <QString>

// What the search field above the event tree finds: an event whose own text (group and event,
// "Taste 3 drücken") or the text of one of its assigned actions ("LED 3 | blinken 1") holds
// the query, without regard to case and runs of blanks. A query that ends in a number finds that
// number only: "LED 1" finds LED 1, not LED 10, "Trigger 1" not "Trigger 10".
class EventSearch
{
public:
    explicit EventSearch(const QString &query);

    // An empty query (only blanks) finds every event.
    bool isEmpty() const { return m_query.isEmpty(); }
    bool matches(const TplimSuite1Image &image, quint8 inTaskId) const;

private:
    bool foundIn(const QString &text) const;

    QString m_query;
};
