// SPDX-License-Identifier: GPL-3.0-or-later
// A console takes text in its output code page (850 or 1252 on a German Windows), not UTF-8:
// written as bytes, "drücken" would show as "drÃ¼cken". So the text goes to a console as
// UTF-16 characters, whatever its code page, and as UTF-8 only to pipes and files. A console
// handles escape sequences only in virtual-terminal mode (Windows 10 and later); where it
// cannot be switched on, the progress bar does without them.
#include "cli/terminaloutput_p.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

namespace Cli::TerminalStream {

namespace {

// The console behind the stream, or nullptr when it goes elsewhere.
HANDLE console(std::FILE *stream)
{
    const int descriptor = _fileno(stream);
    if (descriptor < 0)
        return nullptr;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    DWORD mode = 0;
    // Only a console has a console mode; _isatty() also says yes for the NUL device.
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return nullptr;
    return handle;
}

bool writeConsole(HANDLE handle, const QString &text)
{
    // In pieces: older consoles refuse one write of more than 64 KiB
    constexpr qsizetype Piece = 8192;
    qsizetype done = 0;
    while (done < text.size()) {
        qsizetype size = qMin(Piece, text.size() - done);
        // A character outside the BMP stays whole
        if (done + size < text.size() && text.at(done + size - 1).isHighSurrogate())
            --size;
        DWORD written = 0;
        if (!WriteConsoleW(handle, text.utf16() + done, DWORD(size), &written, nullptr)
            || written == 0)
            return false;
        done += qsizetype(written);
    }
    return true;
}

} // namespace

bool isTerminal(std::FILE *stream)
{
    return console(stream) != nullptr;
}

void writeText(std::FILE *stream, const QString &text)
{
    if (const HANDLE handle = console(stream)) {
        // What the stream holds goes first
        std::fflush(stream);
        if (writeConsole(handle, text))
            return;
    }
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

bool takesEscapes(std::FILE *stream)
{
    const HANDLE handle = console(stream);
    DWORD mode = 0;
    if (!handle || !GetConsoleMode(handle, &mode))
        return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)
        return true;
    // Refused by consoles before Windows 10; asked again, the answer stays the console's own
    return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void setBinary(std::FILE *stream)
{
    _setmode(_fileno(stream), _O_BINARY);
}

} // namespace Cli::TerminalStream
