// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/firmware/bootloaderupdate.h"

#include "core/common/dialogs.h"
#include "core/common/plimerror.h"
#include "core/firmware/firmwarefolder.h"
#include "core/firmware/tftpclient.h"

#include <QDir>
#include <QFile>

// Only references are kept, so the dialogs, the display and the TFTP client must outlive every run
// of this object.
BootloaderUpdate::BootloaderUpdate(Dialogs &dialogs, FirmwareUpdateDisplay &display,
                                   TftpClient &tftp)
    : m_dialogs(dialogs)
    , m_display(display)
    , m_tftp(tftp)
{ }

bool BootloaderUpdate::methodSupported(const TxifBootloader &xifBootloader)
{
    // An exact, case-sensitive comparison: only the text "POR" passes, so "por", an empty method
    // or any other method is refused.
    return xifBootloader.sMethod == QLatin1String(PowerOnReset);
}

QString BootloaderUpdate::unknownMethodText()
{
    return QStringLiteral(
        "Für diese Aufrufmethodik ist kein Übertragungsprofil hinterlegt. Bitte wenden Sie sich "
        "an den Support und hängen Sie Ihre Firmware-Datei an. Überprüfen Sie, ob Sie die "
        "aktuelle Version des Firmware-Update-Tools installiert haben.");
}

QString BootloaderUpdate::disconnectText()
{
    return QStringLiteral("Trennen Sie das Gerät von der Stromversorgung und verbinden Sie es "
                          "über einen Netzwerkswitch mit diesem Computer.\r\nBitte bestätigen Sie "
                          "mit OK.");
}

QString BootloaderUpdate::powerOnText()
{
    return QStringLiteral(
        "WICHTIG: Wenn Sie das Gerät wieder mit der Stromversorgung verbinden, drücken Sie bitte "
        "zeitgleich die OK Taste dieser Meldung, um die  Übertragung zu starten.\r\n\r\nVerbinden "
        "Sie das Gerät nun mit der Stromversorgung.");
}

QString BootloaderUpdate::cancelledText()
{
    return QStringLiteral("Fortschritt (abgebrochen, nichts übertragen)");
}

QString BootloaderUpdate::stepText(int done)
{
    // done is 0 before the transfer and 1 after a success, e.g. stepText(1) gives "Schritt (1/1) -
    // Firmware-Update mit Bootloader".
    return QStringLiteral("Schritt (%1/1) - Firmware-Update mit Bootloader").arg(done);
}

QString BootloaderUpdate::failedStepText()
{
    // Keeps the count at 0/1, so the step never reads as reached after a failure.
    return stepText(0) + QStringLiteral(" fehlgeschlagen");
}

QString BootloaderUpdate::failedText(const QString &reason)
{
    // The first arg fills %1 with Attempts (5), the second fills %2 with the reason, giving "in 5
    // Versuchen".
    return QStringLiteral("Bootloader-Update fehlgeschlagen: Das Gerät hat das Firmware-Image "
                          "in %1 Versuchen nicht angenommen.\r\n(%2)")
        .arg(Attempts)
        .arg(reason);
}

FirmwareUpdateOutcome BootloaderUpdate::run(const TxifBootloader &xifBootloader,
                                            const QString &xifPath)
{
    // Checked before anything else: no run starts, no file is opened and nothing is sent; the
    // answer to the error box does not matter.
    if (!methodSupported(xifBootloader)) {
        m_dialogs.messageBox(Dialogs::MsgKind::Error, unknownMethodText(),
                             Dialogs::Ok | Dialogs::Cancel);
        return FirmwareUpdateOutcome::Failed;
    }
    // From here on, every return and every throw (including the open failure below) ends the run,
    // which disconnects the three connections and tells the display the update ended.
    FirmwareUpdateRun run(m_display);
    run << QObject::connect(&m_tftp, &TftpClient::workBegin,
                            [this](qint64 max) { m_display.setProgressMaximum(max); });
    // The put blocks, so each progress report also lets the window process its events.
    run << QObject::connect(&m_tftp, &TftpClient::work, [this](qint64 count) {
        m_display.setProgress(count, QStringLiteral("Fortschritt (%1)").arg(count));
        m_dialogs.processEvents();
    });
    // After each transfer the bar drops back to 0 and keeps the last progress text.
    run << QObject::connect(&m_tftp, &TftpClient::workEnd,
                            [this] { m_display.setProgressValue(0); });

    m_display.setStep(stepText(0), 0, 1);
    m_tftp.setHost(xifBootloader.sIP);

    // Every attempt reads the file opened here, the one checked to lie in the firmware folder.
    QString openFailure;
    // A refused name or an opened file outside the firmware folder throws from here; only a file
    // that cannot be opened comes back empty, with the reason in openFailure.
    const std::unique_ptr<QFile> opened
        = openFirmwareImage(xifPath, xifBootloader.sFilename, &openFailure);
    if (!opened) {
        const QString path
            = QDir::toNativeSeparators(firmwareImagePath(xifPath, xifBootloader.sFilename));
        // Thrown before the instruction boxes, so the user is never asked to cut the power for an
        // image that cannot be read.
        throw PlimError(QStringLiteral("Die Datei \"%1\" kann nicht geöffnet werden: %2")
                            .arg(path, openFailure),
                        QStringLiteral("Cannot open file \"%1\": %2").arg(path, openFailure));
    }
    QFile &image = *opened;

    // Only OK goes on: Abbrechen (or a box closed otherwise) in either box ends the update
    // before anything is sent.
    for (const QString &instruction : {disconnectText(), powerOnText()}) {
        if (m_dialogs.messageBox(Dialogs::MsgKind::Information, instruction,
                                 Dialogs::Ok | Dialogs::Cancel)
            != Dialogs::Ok) {
            m_display.setProgressText(cancelledText());
            return FirmwareUpdateOutcome::Cancelled;
        }
    }

    // The bootloader listens only for a moment after power-on: quick attempts one after the
    // other, each with the whole file.
    FirmwareUpdateOutcome outcome = FirmwareUpdateOutcome::Failed;
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        m_display.setProgressText(QStringLiteral("Fortschritt (Versuch %1)").arg(attempt));
        m_dialogs.processEvents();
        try {
            // A failed attempt may have read part of the file. Without the rewind, the next
            // attempt would send only the rest. A failed seek counts as a failed attempt through
            // the catch below.
            if (!image.seek(0))
                throw PlimError(image.errorString());
            m_tftp.put(image, xifBootloader.sFilename);
            // Set only when put returned without throwing; the first success ends the loop.
            outcome = FirmwareUpdateOutcome::Succeeded;
            break;
        } catch (const std::exception &error) {
            // Each attempt's reason goes to the display. After the fifth failure the loop ends
            // with outcome still Failed.
            m_display.attemptFailed(m_dialogs.failureText(error));
            m_display.setProgressText(QStringLiteral("Fortschritt (Fehler)"));
            m_dialogs.processEvents();
        }
    }

    // The step is done only when the device took the image: a bar filled after five failures
    // would tell the user the opposite of what happened.
    if (outcome == FirmwareUpdateOutcome::Succeeded)
        m_display.setStep(stepText(1), 1, 1);
    else
        m_display.setStep(failedStepText(), 0, 1);
    // The run is destroyed after this return, so the progress connections stay live until the step
    // text is set.
    return outcome;
}
