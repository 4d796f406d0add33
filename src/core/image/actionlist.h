// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/image/plimimage.h"

#include <QString>

// The ten actions of one event as text, in the form the tool's show prints an event (see
// ImageReport::eventActionsText), read back: so a list of actions can travel through a mail or a
// ticket and be pasted into another event. The text comes from outside and is checked whole.
class ActionList
{
public:
    // Longer text is no list of ten actions
    static constexpr int MaxTextLength = 16 * 1024;

    // The ten actions the text lists; an action it does not list is "nicht belegt". Throws
    // PlimError with a one-line German reason when the text is no such list: a line that is no
    // action, an action number twice or out of 1..10, an interface or command the editor does
    // not know, or a pair it could not write.
    static TplimHandler parse(const QString &text);
};
