// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/common/dialogs.h"

#include "core/common/plimerror.h"

// German or English by language(); any other exception reads the same both ways.
QString Dialogs::failureText(const std::exception &error) const
{
    return pick(errorText(error), englishErrorText(error));
}
