// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/image/plimimage.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// Readable forms of an image for the command-line tool and the editor: its identifiers, its
// consistency mark and its handler table in the texts of the event tree and the action editor.
// The text is stable (the same image gives the same bytes), so images can be kept and compared
// in git.
class ImageReport
{
public:
    // One action of an input event that two images hold differently
    struct ActionDifference
    {
        quint8 inTaskId;
        int action;
        TplimAction from;
        TplimAction to;
    };
    // Bytes first..last (inclusive) outside the actions that two images hold differently
    struct ByteDifference
    {
        int first;
        int last;
    };

    // Identifiers, consistency mark, then each event group, event and action that is assigned
    // (every one with all). Ends with a line end.
    static QString showText(const TplimSuite1Image &image, bool all);
    // The same as JSON: identifiers, consistencyMark, consistent and events, each event with
    // its id, group, event and actions (actionJson).
    static QJsonObject showJson(const TplimSuite1Image &image, bool all);
    // One action: its number, label, codes, whether the pair is valid, and for a valid pair
    // the texts of the action editor (interfaceText; commandText when assigned).
    static QJsonObject actionJson(const TplimAction &action, int number);
    // An input event: its id, group and event text.
    static QJsonObject eventJson(quint8 inTaskId);
    // The one event as showText gives it with all: its group, the event and its ten actions.
    // This is the form in which the editor puts an event's actions on the clipboard.
    static QString eventActionsText(const TplimSuite1Image &image, quint8 inTaskId);

    // The actions of the input events that differ from a to b, in the order of the event tree.
    // The tool's diff and the editor's comparison with a controller both list these.
    static QList<ActionDifference> actionDifferences(const TplimSuite1Image &a,
                                                     const TplimSuite1Image &b);

    // The actions of the handler table that differ, then the byte ranges that differ elsewhere,
    // one line each, "from -> to" from a to b; empty when the images are equal.
    static QString diffText(const TplimSuite1Image &a, const TplimSuite1Image &b);
    // The same as JSON: equal, the differing actions (event, action, from, to) and the byte
    // ranges (first, last, fields, and from/to in hex for short ones).
    static QJsonObject diffJson(const TplimSuite1Image &a, const TplimSuite1Image &b);
    // The byte ranges outside the actions of valid events that differ, in order.
    static QList<ByteDifference> byteDifferences(const TplimSuite1Image &a,
                                                 const TplimSuite1Image &b);

    // "LED 3 | blinken 1", "nicht belegt", or "invalid pair (10, 99)" with the raw codes.
    static QString actionText(const TplimAction &action);
    // "Taste 1 / drücken (10)"
    static QString eventText(quint8 inTaskId);
    // The fields of the record that the bytes first..last (inclusive) touch: "CmdStack, Res9".
    static QString fieldNames(int first, int last);
};
