// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/commandline.h"
#include "core/image/plimimage.h"

// The commands that find controllers and move their images: discover, get, put, restore and
// backup.
namespace Cli {

extern const QCommandLineOption waitOption;
extern const QCommandLineOption discoverTimeoutOption;
extern const QCommandLineOption interfaceOption;
extern const QCommandLineOption hostsOption;
extern const QCommandLineOption parallelOption;
extern const QCommandLineOption gitOption;

// The controller's image over a session of its own, with the command's log, progress bar
// (named label and host) and time limit; a failure names the controller.
TplimSuite1Image readController(const QString &host, const Invocation &invocation,
                                const QString &label);

int runDiscover(const Invocation &invocation);
int runGet(const Invocation &invocation);
int runPut(const Invocation &invocation);
int runRestore(const Invocation &invocation);
int runBackup(const Invocation &invocation);

} // namespace Cli
