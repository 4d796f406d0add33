// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/firmware/firmwareprereqs.h"

#include "core/firmware/firmwarefolder.h"
#include "core/firmware/localaddress.h"
#include "core/firmware/xifsubnet.h"

namespace {

// The text of an inactive part's file and subnet rows.
const QString notAvailableText = QStringLiteral("nicht verfügbar");

// The part's own wording: the active and inactive texts of its first row, and the caption put in
// front of the image name.
struct SectionTexts
{
    QString active;
    QString inactive;
    QString image;
};

// One part's rows. The local address is read anew for the comparison and again for the label,
// so an address changed meanwhile counts at once.
FirmwarePrereqs::Section check(bool enabled, const QString &fileName, const QString &deviceIP,
                               const QString &xifPath, const LocalAddressSource &local,
                               const SectionTexts &texts)
{
    using Appearance = FirmwarePrereqs::Appearance;
    FirmwarePrereqs::Section section;
    // An inactive part leaves canStart and outOfRange false and proposal empty, and shows all
    // three rows as Inactive.
    if (!enabled) {
        section.enabled = {texts.inactive, Appearance::Inactive};
        section.filename = {notAvailableText, Appearance::Inactive};
        section.subnet = {notAvailableText, Appearance::Inactive};
        return section;
    }
    section.enabled = {texts.active, Appearance::Good};
    // Before the first load there is no firmware folder, so no image can be found in it.
    section.canStart = !xifPath.isEmpty() && firmwareImageRefusal(xifPath, fileName).isEmpty()
        && firmwareImageExists(firmwareImagePath(xifPath, fileName));
    // A refused name, a missing file and a folder in place of the file all give the same Bad row.
    if (section.canStart) {
        section.filename
            = {texts.image + fileName + QStringLiteral(" verfügbar."), Appearance::Good};
    } else {
        section.filename
            = {texts.image + fileName + QStringLiteral(" nicht im Firmware-Verzeichnis gefunden!"),
               Appearance::Bad};
    }
    // xifCompareIPSubnet also writes the proposed local address into section.proposal.
    const bool possible = xifCompareIPSubnet(deviceIP, local.localAddress(), section.proposal);
    section.outOfRange = !possible;
    section.subnet
        = {QStringLiteral("Verbindung mit ") + deviceIP + QStringLiteral(" über Lokale-IP ")
               + local.localAddress()
               + (possible ? QStringLiteral(" möglich.") : QStringLiteral(" nicht möglich!")),
           possible ? Appearance::Good : Appearance::Bad};
    return section;
}

} // namespace

FirmwarePrereqs::Section FirmwarePrereqs::bootloader(const TxifBootloader &xifBootloader,
                                                     const QString &xifPath,
                                                     const LocalAddressSource &local)
{
    // The bootloader's own address is the one compared with the local address.
    return check(xifBootloader.Enable, xifBootloader.sFilename, xifBootloader.sIP, xifPath, local,
                 {QStringLiteral("Bootloader aktiv"), QStringLiteral("Bootloader inaktiv"),
                  QStringLiteral("Bootloader-Image ")});
}

FirmwarePrereqs::Section FirmwarePrereqs::mpfs(const TxifMPFS &xifMPFS,
                                               const TxifApplication &xifApplication,
                                               const QString &xifPath,
                                               const LocalAddressSource &local)
{
    // The enable flag and image come from the MPFS record, the address from the application
    // record.
    return check(xifMPFS.Enable, xifMPFS.sFilename, xifApplication.sIP, xifPath, local,
                 {QStringLiteral("MPFS-Upload aktiv"), QStringLiteral("MPFS-Upload inaktiv"),
                  QStringLiteral("MPFS-Image ")});
}

QString FirmwarePrereqs::proposalText(const QString &proposal)
{
    return QStringLiteral("Vergewissern Sie sich, dass die Schnittstelle, welche Sie für die "
                          "Kommunikation mit dem Zielgerät im selben IP-Adress-Bereich ist.\r\n\r\n"
                          "Vorschlag: ")
        + proposal;
}

QString FirmwarePrereqs::appearanceName(Appearance appearance)
{
    // No default case, so any value that is neither Good nor Bad leaves the switch and reads as
    // "inactive".
    switch (appearance) {
    case Appearance::Good:
        return QStringLiteral("good");
    case Appearance::Bad:
        return QStringLiteral("bad");
    case Appearance::Inactive:
        break;
    }
    return QStringLiteral("inactive");
}

unsigned int FirmwarePrereqs::appearanceColour(Appearance appearance)
{
    switch (appearance) {
    case Appearance::Good:
        // Alpha FF is opaque in every colour: 0xFF008000 is green, 0xFFFF0000 is red, and the
        // fallback 0xFF000000 is black.
        return 0xFF008000;
    case Appearance::Bad:
        return 0xFFFF0000;
    case Appearance::Inactive:
        break;
    }
    return 0xFF000000;
}
