// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/consolefirmware.h"

#include "cli/commandline.h"
#include "cli/firmwareenglish.h"
#include "cli/recordingdialogs.h"
#include "core/common/showntext.h"
#include "core/firmware/mpfsupdate.h"

#include <iostream>
#include <string>

namespace {

// A box's text may be a device's reply: its own line breaks (CR LF, CR, LF) stay line breaks,
// as the window shows them, every other control character becomes a symbol.
QString boxText(const QString &text)
{
    return ShownText::lines(text);
}

std::optional<QString> readLine()
{
    std::string typed;
    if (!std::getline(std::cin, typed))
        return std::nullopt;
    return QString::fromLocal8Bit(typed.c_str());
}

} // namespace

using Cli::diagnostic;
using Cli::englishFirmwareText;
using Cli::err;
using Cli::out;

Dialogs::MsgButton ConsoleFirmware::messageBox(MsgKind kind, const QString &text,
                                               MsgButtons buttons)
{
    flushProgress();
    // The procedures' own texts are the window's; a device's reply (the plain box) stays as it
    // came.
    switch (kind) {
    case MsgKind::Error:
    case MsgKind::Warning:
        errors << RecordingDialogs::oneLine(englishFirmwareText(text));
        diagnostic(errors.last());
        break;
    case MsgKind::Plain: {
        const QString shownText = boxText(text);
        out(shownText.endsWith(u'\n') ? shownText : shownText + u'\n');
        break;
    }
    case MsgKind::Information:
    case MsgKind::Confirmation:
        out(boxText(englishFirmwareText(text)) + u'\n');
        if (!m_confirmAtOnce && !confirmed())
            return (buttons & Cancel) ? Cancel : (buttons & No) ? No : NoButton;
        break;
    }
    return (buttons & Ok) ? Ok : (buttons & Yes) ? Yes : NoButton;
}

bool ConsoleFirmware::confirmed()
{
    err(QStringLiteral("[yes/no] "));
    const std::optional<QString> typed = readLine();
    // Only an explicit yes goes on: a script's empty input, cron's /dev/null or a stray Enter
    // must never start what the instruction asks a person to prepare for.
    if (!typed) {
        err(QStringLiteral("\n"));
        m_refusal = QStringLiteral("no answer (end of input)");
        return false;
    }
    const QString answer = typed->trimmed().toLower();
    for (const char *yes : {"yes", "y", "ja", "j"}) {
        if (answer == QLatin1String(yes))
            return true;
    }
    m_refusal = QStringLiteral("not answered with yes");
    return false;
}

void ConsoleFirmware::setProgress(qint64 count, const QString &text)
{
    m_pendingProgress = englishFirmwareText(text);
    if (m_terminal) {
        const int filled = m_maximum > 0
            ? int(qMin<qint64>(count, m_maximum) * Cli::TerminalBar::Width / m_maximum)
            : 0;
        m_bar.draw(QString(), filled, count, m_maximum);
    }
}

void ConsoleFirmware::attemptFailed(const QString &reason)
{
    flushProgress();
    diagnostic(reason);
}

std::optional<QString> ConsoleFirmware::askAddress(const QString &fileAddress,
                                                   const QString &failure)
{
    flushProgress();
    diagnostic(fileAddress + QStringLiteral(": ") + failure);
    if (!m_retryAddress.isEmpty())
        return m_retryAddress;
    if (m_confirmAtOnce) {
        diagnostic(QStringLiteral("give --ip ADDRESS to try the device at another address"));
        return std::nullopt;
    }
    out(englishFirmwareText(MpfsUpdate::deviceAddressQuestion()) + u'\n');
    err(QStringLiteral("IP address [%1]: ").arg(Cli::shown(fileAddress)));
    const std::optional<QString> typed = readLine();
    if (!typed)
        return std::nullopt;
    return typed->trimmed().isEmpty() ? fileAddress : typed->trimmed();
}

void ConsoleFirmware::flushProgress()
{
    m_bar.clear();
    if (!m_pendingProgress.isEmpty())
        out(Cli::shown(m_pendingProgress) + u'\n');
    m_pendingProgress.clear();
}

void ConsoleFirmware::line(const QString &text)
{
    flushProgress();
    out(Cli::shown(englishFirmwareText(text)) + u'\n');
}
