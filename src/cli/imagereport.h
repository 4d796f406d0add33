#pragma once

#include "core/image/plimimage.h"

#include <QJsonObject>
#include <QString>

// Readable forms of an image for the command-line tool: its identifiers, its consistency mark
// and its handler table in the texts of the event tree and the action editor. The text is
// stable (the same image gives the same bytes), so images can be kept and compared in git.
class ImageReport
{
public:
    // Identifiers, consistency mark, then each event group, event and action that is assigned
    // (every one with all). Ends with a line end.
    static QString showText(const TplimSuite1Image &image, bool all);
    static QJsonObject showJson(const TplimSuite1Image &image, bool all);

    // The actions of the handler table that differ, then the byte ranges that differ elsewhere,
    // one line each, "from -> to" from a to b; empty when the images are equal.
    static QString diffText(const TplimSuite1Image &a, const TplimSuite1Image &b);

    // "LED 3 | blinken 1", "nicht belegt", or "invalid pair (10, 99)" with the raw codes.
    static QString actionText(const TplimAction &action);
    // "Taste 1 / drücken (10)"
    static QString eventText(quint8 inTaskId);
    // The fields of the record that the bytes first..last (inclusive) touch: "CmdStack, Res9".
    static QString fieldNames(int first, int last);
};
