// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/image/plimimage.h"

#include <QString>

// The arguments of the command-line tool's "set": which action of which input event becomes
// which pair. Each may be given as a code or as the display text the windows show ("Taste 1 /
// drücken" or 10, "Aktion 3" or 3, "LED 3" or 12, "blinken 1" or 12); texts are compared
// without regard to case and runs of blanks.
struct ActionArguments
{
    quint8 inTaskId = 0;
    int action = 0;
    TplimAction value {};

    // Throws PlimError with a one-line reason when an argument names nothing or the pair is
    // not one the action editor could write: a valid pair, or "nicht belegt" with no command.
    static ActionArguments parse(const QString &event, const QString &action,
                                 const QString &interface, const QString &command);
};
