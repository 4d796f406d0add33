// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/commandline.h"

#include <QList>
#include <QString>

// The tool's manual page and its shell completions, made from the command table, so that the
// commands, their arguments and options in them are always those the tool takes.
namespace Cli {

// The manual page in man(7) form; date is the release's, as YYYY-MM-DD.
QString manPage(const QList<Command> &commands, const QString &version, const QString &date);
// A bash completion script (bash-completion's _init_completion and _filedir)
QString bashCompletion(const QList<Command> &commands);
// A zsh completion function (#compdef)
QString zshCompletion(const QList<Command> &commands);

} // namespace Cli
