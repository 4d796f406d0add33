// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/terminaloutput.h"
#include "core/common/dialogs.h"
#include "core/firmware/firmwareupdatedisplay.h"

#include <QStringList>

#include <optional>

// The firmware updates' boxes, displays and device IP dialog on a terminal, in the tool's
// English (englishFirmwareText): instructions on
// standard output, each confirmed by typing yes (or at once with --yes; anything else, end of
// input too, answers Cancel); errors on standard error; step
// and progress texts as lines, the byte counts as a bar when standard error is a terminal.
class ConsoleFirmware final : public Dialogs,
                              public FirmwareUpdateDisplay,
                              public DeviceAddressPrompt
{
public:
    ConsoleFirmware(bool confirmAtOnce, const QString &retryAddress, bool terminal)
        : m_confirmAtOnce(confirmAtOnce)
        , m_retryAddress(retryAddress)
        , m_terminal(terminal)
    { }

    QStringList errors;

    MsgButton messageBox(MsgKind kind, const QString &text, MsgButtons buttons) override;
    QString openFileName(const FileRequest &) override { return {}; }
    QString saveFileName(const FileRequest &) override { return {}; }
    // The clients wait in event loops of their own.
    void processEvents() override { }
    // The tool speaks English, also where it words a failure of the core's.
    Language language() const override { return Language::English; }

    void setStep(const QString &text, int, int) override { line(text); }
    void setProgressText(const QString &text) override { line(text); }
    void setProgress(qint64 count, const QString &text) override;
    void setProgressMinimum(qint64) override { }
    void setProgressMaximum(qint64 maximum) override { m_maximum = maximum; }
    void setProgressValue(qint64) override { m_bar.clear(); }
    void attemptFailed(const QString &reason) override;

    std::optional<QString> askAddress(const QString &fileAddress, const QString &failure) override;

    // Ends the bar and prints the last progress text as a line.
    void flushProgress();
    // Why the last instruction was not confirmed ("no answer (end of input)")
    const QString &refusal() const { return m_refusal; }

private:
    void line(const QString &text);
    // Asks for a yes on standard input.
    bool confirmed();

    bool m_confirmAtOnce;
    QString m_retryAddress;
    bool m_terminal;
    QString m_pendingProgress;
    QString m_refusal;
    qint64 m_maximum = 0;
    Cli::TerminalBar m_bar;
};
