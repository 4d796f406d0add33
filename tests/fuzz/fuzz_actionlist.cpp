// SPDX-License-Identifier: GPL-3.0-or-later
// The list of actions pasted from the clipboard (text from a mail or a ticket): it is read whole
// or refused with one line that says why, holding no control character but tabs. What is read
// is ten actions the editor could write (unassigned or valid pairs), and the text the editor
// makes of them reads back the same.
#include "core/common/plimerror.h"
#include "core/image/actionlist.h"
#include "core/image/imagecodes.h"
#include "core/image/imagereport.h"
#include "fuzzcheck.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    TplimHandler handler {};
    try {
        handler = ActionList::parse(text);
    } catch (const PlimError &error) {
        check(!error.message().isEmpty());
        for (QChar c : error.message())
            check(c.unicode() >= 0x20 || c == u'\t');
        return 0;
    }
    for (const TplimAction &action : handler.Actions) {
        check((action.OutTaskID == 0 && action.OutTaskCmd == 0)
              || IsValidOutTaskCmd(action.OutTaskID, action.OutTaskCmd));
    }
    TplimSuite1Image image {};
    image.Handlers[10] = handler;
    const TplimHandler again = ActionList::parse(ImageReport::eventActionsText(image, 10));
    check(std::memcmp(&again, &handler, sizeof handler) == 0);
    return 0;
}
