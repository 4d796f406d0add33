// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class Dialogs;

// The boxes of the windows that connect to a controller (transfer and module test): the same
// words wherever the user meets them.

// The one box when "connect" finds no controller chosen in the list.
void reportNoControllerChosen(Dialogs &dialogs);

// The box text for a connection to a controller that could not be made; reason is the
// system's own.
QString connectionFailedText(const QString &address, const QString &reason);

// The box text for a controller that was reached but did not greet; reason is the wait's own.
QString greetingMissingText(const QString &address, const QString &reason);
