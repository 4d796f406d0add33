// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/terminaloutput_p.h"

#include <unistd.h>

namespace Cli::TerminalStream {

bool isTerminal(std::FILE *stream)
{
    return isatty(fileno(stream)) != 0;
}

void writeText(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

bool takesEscapes(std::FILE *stream)
{
    // Every terminal here does, but for TERM=dumb, which the caller asks
    return isTerminal(stream);
}

void setBinary(std::FILE *) { }

} // namespace Cli::TerminalStream
