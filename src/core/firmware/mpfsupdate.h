// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/firmware/firmwareupdatedisplay.h"
#include "core/firmware/xifrecords.h"

class Dialogs;
class HttpUploader;
class MpfsUploadForm;

// The MPFS update: uploads the release's web file-system image to the device's web server,
// and when the device does not answer at its application address, asks for another address and
// tries once more there. The window's button and the command-line tool both run it.
class MpfsUpdate
{
public:
    // prompt may be null: a failed first request then throws its error.
    MpfsUpdate(Dialogs &dialogs, FirmwareUpdateDisplay &display, HttpUploader &http,
               DeviceAddressPrompt *prompt);

    // The web server's TCP port; -1 for the one the URL implies (80). Tests use their own.
    void setHttpPort(int port) { m_httpPort = port; }

    // Throws PlimError when the image cannot be read. The reply's body is shown in a plain box
    // (Succeeded); a failed second request in an error box (Failed); Cancelled when the prompt
    // declined.
    FirmwareUpdateOutcome run(const TxifApplication &xifApplication, const TxifMPFS &xifMPFS,
                              const QString &xifPath);

    static QString stepText();
    // The question of the device IP dialog
    static QString deviceAddressQuestion();
    static QString secondFailureText(const QString &failure);

private:
    QString post(const QString &host, const TxifMPFS &xifMPFS, const MpfsUploadForm &form);

    Dialogs &m_dialogs;
    FirmwareUpdateDisplay &m_display;
    HttpUploader &m_http;
    DeviceAddressPrompt *m_prompt;
    int m_httpPort = -1;
};
