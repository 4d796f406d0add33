#include "cli/terminaloutput.h"

#include "core/common/showntext.h"

#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#define PLIM_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define PLIM_ISATTY(fd) isatty(fd)
#endif

namespace Cli {

namespace {

void write(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// The progress bars' own control sequences, which only this program writes.
void errControl(const QString &text)
{
    write(stderr, text);
}

} // namespace

void out(const QString &text)
{
    write(stdout, ShownText::terminal(text));
}

void err(const QString &text)
{
    write(stderr, ShownText::terminal(text));
}

QString shown(const QString &value)
{
    QString text = ShownText::line(value);
    text.replace(u'\t', QChar(0x2409));
    return text;
}

bool errorIsTerminal()
{
    return PLIM_ISATTY(2);
}

QString jsonText(const QJsonDocument &document, QJsonDocument::JsonFormat format)
{
    return QString::fromUtf8(ShownText::escapeJsonControls(document.toJson(format)));
}

QString jsonLine(const QJsonObject &object)
{
    return jsonText(QJsonDocument(object), QJsonDocument::Compact) + u'\n';
}

void StderrLog::Log(const QString &s)
{
    if (m_enabled)
        err(shown(s) + u'\n');
}

void TerminalBar::draw(const QString &label, int filled, qint64 done, qint64 total)
{
    errControl(QStringLiteral("\r%1[%2%3] %4/%5")
                   .arg(label.isEmpty() ? QString() : label + u' ', QString(filled, u'#'),
                        QString(Width - filled, u'.'))
                   .arg(done)
                   .arg(total));
    m_drawn = true;
}

void TerminalBar::clear()
{
    if (m_drawn)
        errControl(QStringLiteral("\r\033[K"));
    m_drawn = false;
}

void TerminalProgress::setProgress(int done)
{
    if (!m_enabled)
        return;
    const int filled = m_total > 0 ? done * TerminalBar::Width / m_total : TerminalBar::Width;
    m_bar.draw(m_label, filled, done, m_total);
}

} // namespace Cli
