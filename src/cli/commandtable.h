// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/commandline.h"

#include <QList>

namespace Cli {

// Every command of plimsuite-cli, in the order its help lists them.
const QList<Command> &commandTable();

} // namespace Cli
