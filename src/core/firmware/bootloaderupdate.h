// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/firmware/firmwareupdatedisplay.h"
#include "core/firmware/xifrecords.h"

class Dialogs;
class TftpClient;

// The bootloader update: guides the user through a power-on reset with two instruction boxes,
// then writes the firmware image to the device's bootloader by TFTP in up to five quick
// attempts. The window's button and the command-line tool both run it.
class BootloaderUpdate
{
public:
    // The one entry method into the bootloader that has a transfer procedure
    static constexpr const char *PowerOnReset = "POR";
    static constexpr int Attempts = 5;

    BootloaderUpdate(Dialogs &dialogs, FirmwareUpdateDisplay &display, TftpClient &tftp);

    // Throws PlimError when the image cannot be opened. No box reports the outcome: Failed
    // after five failed attempts (the step display says so, without reaching its end, and the
    // display has heard each attempt's reason) or for an entry method without a procedure (its
    // error box shown); Cancelled when an instruction box was not answered with OK (nothing
    // sent, the progress display says so).
    FirmwareUpdateOutcome run(const TxifBootloader &xifBootloader, const QString &xifPath);

    static bool methodSupported(const TxifBootloader &xifBootloader);
    static QString unknownMethodText();
    static QString disconnectText();
    static QString powerOnText();
    static QString stepText(int done);
    // The step display after five failed attempts
    static QString failedStepText();
    // What the window tells after five failed attempts; reason is the last attempt's
    static QString failedText(const QString &reason);
    // The progress display after an instruction box was cancelled
    static QString cancelledText();

private:
    Dialogs &m_dialogs;
    FirmwareUpdateDisplay &m_display;
    TftpClient &m_tftp;
};
