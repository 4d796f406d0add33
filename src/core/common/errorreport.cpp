// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/common/errorreport.h"

#include <QDebug>

void reportFailure(Dialogs &dialogs, const QString &text) noexcept
{
    try {
        dialogs.showError(text);
    } catch (...) {
        // A box that cannot be shown must not take the program down with it.
        qWarning().noquote() << "plimSuite:" << text;
    }
}
