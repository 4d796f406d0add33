// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/common/dialogs.h"
#include "core/common/plimerror.h"

#include <exception>
#include <utility>

// Shows a failure's text in a modal error box; never throws.
void reportFailure(Dialogs &dialogs, const QString &text) noexcept;

// The application's general error report: runs a command, and a failure the command does not
// handle itself ends it and is shown in a modal error box with the failure's text. Nothing
// thrown ever reaches the Qt event loop. Returns whether the command completed.
template<typename Command>
bool runCommand(Dialogs &dialogs, Command &&command) noexcept
{
    try {
        std::forward<Command>(command)();
        return true;
    } catch (const std::exception &error) {
        reportFailure(dialogs, errorText(error));
    } catch (...) {
        reportFailure(dialogs, QStringLiteral("Unbekannter Fehler"));
    }
    return false;
}
