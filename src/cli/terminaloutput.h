// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/protocol/imageprotocol.h"
#include "core/transfer/transferlog.h"
#include "core/transfer/transferprogress.h"

#include <QString>

// What the command-line tool writes: results on standard output, errors and diagnostics on
// standard error. Everything passes through out() and err(), which show control characters and
// escape sequences as symbols whether the output is a terminal, a pipe or a file (a pipe often
// ends at a terminal: tee, ssh without one); only the line breaks and tabs of the text stay.
// Only the progress bars' own carriage returns and erase sequences, which this program writes
// itself, go out raw.
namespace Cli {

void out(const QString &text);
void err(const QString &text);

// A value from a controller, a web server or a file within one line of output: its line breaks
// and tabs become symbols as well, so that it can add neither a line nor a column.
QString shown(const QString &value);

// Whether standard error is a terminal (progress bars, prompts).
bool errorIsTerminal();
// Whether standard output is a terminal: an image is never written to one.
bool outputIsTerminal();
// Whether the terminal takes escape sequences: not where TERM is "dumb" (Emacs' shell, some
// serial consoles), nor a Windows console that cannot be put into virtual-terminal mode; there
// a progress bar is erased with blanks instead.
bool terminalTakesEscapes();

// Up to limit bytes of standard input, read until its end or the limit: binary, so that
// Windows changes no byte. Throws PlimError with the system's reason when reading fails.
QByteArray readStandardInput(qint64 limit);
// Bytes to standard output, binary. Throws PlimError when they cannot all be written.
void writeStandardOutput(const QByteArray &bytes);

// Prints the exchanges' log lines with -v/--log.
class StderrLog final : public TransferLog
{
public:
    explicit StderrLog(bool enabled)
        : m_enabled(enabled)
    { }
    void Log(const QString &s) override;

private:
    bool m_enabled;
};

// A bar redrawn in place on standard error: "\r[label ][###...] done/total", and its erasure.
class TerminalBar
{
public:
    static constexpr int Width = 30;

    void draw(const QString &label, int filled, qint64 done, qint64 total);
    void clear();

private:
    qsizetype m_drawnLength = 0;
};

// A progress bar on standard error, drawn only when that is a terminal and no log is printed.
class TerminalProgress final : public TransferProgress
{
public:
    static constexpr int Segments = ImageProtocol::SegmentCount;

    TerminalProgress(bool enabled, const QString &label, int total = Segments)
        : m_enabled(enabled)
        , m_label(label)
        , m_total(total)
    { }
    ~TerminalProgress() override { clear(); }

    void setProgress(int done) override;
    void clear() { m_bar.clear(); }

private:
    bool m_enabled;
    QString m_label;
    int m_total;
    TerminalBar m_bar;
};

} // namespace Cli
