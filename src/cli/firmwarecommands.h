// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/commandline.h"

// The firmware commands: xif shows a release as the firmware update window does, bootload and
// mpfs run its two updates.
namespace Cli {

extern const QCommandLineOption yesOption;
extern const QCommandLineOption ipOption;

int runXif(const Invocation &invocation);
int runBootload(const Invocation &invocation);
int runMpfs(const Invocation &invocation);

} // namespace Cli
