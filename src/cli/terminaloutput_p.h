// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdio>

// What the tool's output needs of the system, one small implementation per platform
// (terminaloutput_unix.cpp, terminaloutput_win.cpp). A terminal there is a Windows console:
// it takes characters, not bytes in whatever code page it happens to have.
namespace Cli::TerminalStream {

// Whether the stream goes to a terminal.
bool isTerminal(std::FILE *stream);
// Writes the text and flushes: to a terminal as its characters, elsewhere as UTF-8.
void writeText(std::FILE *stream, const QString &text);
// Asks the terminal behind the stream to take escape sequences; false where it does not (or
// the stream is no terminal), so that none is written to it.
bool takesEscapes(std::FILE *stream);
// Makes the stream carry bytes unchanged (no line-end translation).
void setBinary(std::FILE *stream);

} // namespace Cli::TerminalStream
