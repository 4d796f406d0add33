// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/firmware/mpfsupdate.h"

#include "core/common/dialogs.h"
#include "core/common/plimerror.h"
#include "core/firmware/firmwarefolder.h"
#include "core/firmware/httpuploader.h"

#include <QFile>

MpfsUpdate::MpfsUpdate(Dialogs &dialogs, FirmwareUpdateDisplay &display, HttpUploader &http,
                       DeviceAddressPrompt *prompt)
    : m_dialogs(dialogs)
    , m_display(display)
    , m_http(http)
    , m_prompt(prompt)
{ }

QString MpfsUpdate::stepText()
{
    return QStringLiteral("Schritt (0/1) - MPFS-Update");
}

QString MpfsUpdate::deviceAddressQuestion()
{
    return QStringLiteral(
        "Das Gerät ist über die Standard-IP-Adresse im Netzwerk nicht erreichbar. Sofern Sie "
        "einen DHCP Server verwenden, geben Sie bitte hier die Adresse ein, welche dem Gerät "
        "zugewiesen worden ist. Vergewissern Sie sich außerdem, dass sich die Lokale IP Adresse, "
        "sowie die Geräte-IP-Adresse im selben Subnet befinden.");
}

QString MpfsUpdate::secondFailureText(const QString &failure)
{
    return QStringLiteral("Zielgerät konnte auch mit dieser IP-Adresse nicht erreicht "
                          "werden!\r\n")
        + failure;
}

QString MpfsUpdate::post(const QString &host, const TxifMPFS &xifMPFS, const MpfsUploadForm &form)
{
    QUrl url = HttpUploader::uploadUrl(host, xifMPFS.sFilename);
    if (m_httpPort >= 0)
        url.setPort(m_httpPort);
    return m_http.post(url, form);
}

FirmwareUpdateOutcome MpfsUpdate::run(const TxifApplication &xifApplication,
                                      const TxifMPFS &xifMPFS, const QString &xifPath)
{
    FirmwareUpdateRun run(m_display);
    run << QObject::connect(&m_http, &HttpUploader::workBegin,
                            [this](qint64 max) { m_display.setProgressMaximum(max); });
    // Only the display is set here. The upload waits in an event loop of its own, which keeps
    // the windows alive; letting events run from inside the client's progress signal would
    // re-enter the network code in the middle of its work and stall the upload for good.
    run << QObject::connect(&m_http, &HttpUploader::work, [this](qint64 count) {
        m_display.setProgress(count, QStringLiteral("Fortschritt (%1)").arg(count));
    });

    m_display.setStep(stepText(), 0, 1);
    m_display.setProgressMinimum(0);

    // The form holds what the file opened here holds, the one checked to lie in the firmware
    // folder.
    const QString path = firmwareImagePath(xifPath, xifMPFS.sFilename);
    QString openFailure;
    const std::unique_ptr<QFile> image
        = openFirmwareImage(xifPath, xifMPFS.sFilename, &openFailure);
    if (!image)
        throw MpfsUploadForm::openFailure(path, openFailure);
    const MpfsUploadForm form(*image, path);
    m_http.setCredentials(xifMPFS.sUser, xifMPFS.sPass);

    QString body;
    try {
        body = post(xifApplication.sIP, xifMPFS, form);
    } catch (const std::exception &error) {
        // The device may have another address, for example one from a DHCP server: ask for it
        // and try once more there.
        if (!m_prompt)
            throw;
        const std::optional<QString> address
            = m_prompt->askAddress(xifApplication.sIP, m_dialogs.failureText(error));
        if (!address)
            return FirmwareUpdateOutcome::Cancelled;
        try {
            body = post(*address, xifMPFS, form);
        } catch (const std::exception &error) {
            m_dialogs.messageBox(Dialogs::MsgKind::Error,
                                 secondFailureText(m_dialogs.failureText(error)),
                                 Dialogs::Ok | Dialogs::Cancel);
            return FirmwareUpdateOutcome::Failed;
        }
    }
    m_dialogs.messageBox(Dialogs::MsgKind::Plain, body, Dialogs::Ok);
    return FirmwareUpdateOutcome::Succeeded;
}
