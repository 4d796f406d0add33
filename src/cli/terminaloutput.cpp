// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/terminaloutput.h"

#include "cli/terminaloutput_p.h"
#include "core/common/plimerror.h"
#include "core/common/showntext.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Cli {

namespace {

// The progress bars' own control sequences, which only this program writes.
void errControl(const QString &text)
{
    // Goes out raw, not through ShownText::terminal, so the carriage return and erase sequence act
    // on the terminal instead of showing as symbols.
    TerminalStream::writeText(stderr, text);
}

} // namespace

void out(const QString &text)
{
    TerminalStream::writeText(stdout, ShownText::terminal(text));
}

void err(const QString &text)
{
    TerminalStream::writeText(stderr, ShownText::terminal(text));
}

QString shown(const QString &value)
{
    QString text = ShownText::line(value);
    // Tabs that line() leaves become the visible symbol U+2409, so the value cannot open a new
    // column.
    text.replace(u'\t', QChar(0x2409));
    return text;
}

bool errorIsTerminal()
{
    return TerminalStream::isTerminal(stderr);
}

bool outputIsTerminal()
{
    return TerminalStream::isTerminal(stdout);
}

bool terminalTakesEscapes()
{
    // The dumb-terminal check comes first; on Windows, takesEscapes may switch the console into
    // virtual-terminal mode.
    return qgetenv("TERM") != "dumb" && TerminalStream::takesEscapes(stderr);
}

QByteArray readStandardInput(qint64 limit)
{
    TerminalStream::setBinary(stdin);
    QByteArray bytes;
    char buffer[4096];
    while (bytes.size() < limit) {
        // Never asks for more than the limit leaves: with a limit of 12288 that is three reads of
        // 4096, and any bytes past the limit stay unread.
        const size_t want = size_t(qMin<qint64>(sizeof buffer, limit - bytes.size()));
        const size_t got = std::fread(buffer, 1, want, stdin);
        bytes.append(buffer, qsizetype(got));
        if (got < want) {
            if (std::ferror(stdin)) {
                throw PlimError(QStringLiteral("standard input cannot be read: %1")
                                    .arg(QString::fromLocal8Bit(std::strerror(errno))));
            }
            break;
        }
    }
    return bytes;
}

void writeStandardOutput(const QByteArray &bytes)
{
    // Text already buffered goes out before the stream turns binary, so it keeps its place ahead
    // of the image.
    std::fflush(stdout);
    TerminalStream::setBinary(stdout);
    errno = 0;
    const size_t written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // The flush is checked too: a closed pipe or a full disk may only show when the buffered bytes
    // leave.
    if (written != size_t(bytes.size()) || std::fflush(stdout) != 0) {
        throw PlimError(QStringLiteral("standard output cannot be written: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
}

void StderrLog::Log(const QString &s)
{
    if (m_enabled)
        err(shown(s) + u'\n');
}

void TerminalBar::draw(const QString &label, int filled, qint64 done, qint64 total)
{
    const QString bar = QStringLiteral("%1[%2%3] %4/%5")
                            .arg(label.isEmpty() ? QString() : label + u' ', QString(filled, u'#'),
                                 QString(Width - filled, u'.'))
                            .arg(done)
                            .arg(total);
    errControl(u'\r' + bar);
    // Kept so that clear() can blank exactly what was drawn.
    m_drawnLength = bar.size();
}

void TerminalBar::clear()
{
    if (m_drawnLength == 0)
        return;
    // A terminal without escape sequences gets the bar overwritten with blanks
    errControl(terminalTakesEscapes() ? QStringLiteral("\r\033[K")
                                      : u'\r' + QString(m_drawnLength, u' ') + u'\r');
    m_drawnLength = 0;
}

void TerminalProgress::setProgress(int done)
{
    if (!m_enabled)
        return;
    // For example, done 5 of a total of 12 fills 5*30/12 = 12 of the 30 cells; a total of 0 draws
    // a full bar instead of dividing by zero.
    const int filled = m_total > 0 ? done * TerminalBar::Width / m_total : TerminalBar::Width;
    m_bar.draw(m_label, filled, done, m_total);
}

} // namespace Cli
