// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/firmware/firmwarerelease.h"

#include "core/firmware/firmwarefolder.h"
#include "core/firmware/xiffile.h"

#include <QFileInfo>

namespace {

// The section names of a firmware information file
const QString secFwInfo = QStringLiteral("FWINFO");
const QString secBootloader = QStringLiteral("BOOTLOADER");
const QString secApplication = QStringLiteral("APPLICATION");
const QString secMpfs = QStringLiteral("MPFS");

// One key the tool reads: the line it gives in the content tree and, where a record keeps the
// value, the record's field. A text is shown after its caption ("IP: 10.0.0.1"); a flag is shown
// as one of two lines.
struct Entry
{
    const char *key;
    // A text's caption, or a flag's line when it is on
    const char *caption;
    // A flag's line when it is off; nullptr for a text
    const char *offCaption;
    // The record's field of a text, if a record keeps it
    QString *(*text)(FirmwareRelease &);
    // The record's field of a flag; nullptr for a text
    bool *(*flag)(FirmwareRelease &);
};

// A section of the file and the node of the tree that shows it
struct Section
{
    QString name;
    const char *node;
    QList<Entry> entries;
};

// The sections and keys in the order the tree shows them
const QList<Section> &releaseLayout()
{
    using R = FirmwareRelease;
    static const QList<Section> layout {
        {secFwInfo,
         "Firmware-Information",
         {{"Version", "Version: ", nullptr, nullptr, nullptr},
          {"Date", "Datum: ", nullptr, nullptr, nullptr},
          {"Product", "Produkt: ", nullptr, nullptr, nullptr},
          {"HWVersion", "Hardware-Version: ", nullptr, nullptr, nullptr}}},
        {secBootloader,
         "Bootloader",
         {{"Enable", "Bootloader aktiv", "Bootloader inaktiv", nullptr,
           [](R &r) { return &r.xifBootloader.Enable; }},
          {"Method", "Aufrufmethodik: ", nullptr, [](R &r) { return &r.xifBootloader.sMethod; },
           nullptr},
          {"IP", "IP: ", nullptr, [](R &r) { return &r.xifBootloader.sIP; }, nullptr},
          {"MAC", "MAC: ", nullptr, [](R &r) { return &r.xifBootloader.sMAC; }, nullptr},
          {"Version", "Version: ", nullptr, [](R &r) { return &r.xifBootloader.sVersion; },
           nullptr},
          {"Filename", "Firmware-Image: ", nullptr, [](R &r) { return &r.xifBootloader.sFilename; },
           nullptr}}},
        {secApplication,
         "Applikation",
         {{"Hostname", "Hostname: ", nullptr, [](R &r) { return &r.xifApplication.sHostname; },
           nullptr},
          {"IP", "IP: ", nullptr, [](R &r) { return &r.xifApplication.sIP; }, nullptr},
          {"Subnet", "Subnetmaske: ", nullptr, [](R &r) { return &r.xifApplication.sSubnet; },
           nullptr},
          {"DHCP", "DHCP aktiv", "DHCP inaktiv", nullptr,
           [](R &r) { return &r.xifApplication.UseDHCP; }}}},
        {secMpfs,
         "MPFS-Dateisystem",
         {{"Enable", "MPFS-Update aktiv", "MPFS-Update inaktiv", nullptr,
           [](R &r) { return &r.xifMPFS.Enable; }},
          {"Path", "Verzeichnis: ", nullptr, [](R &r) { return &r.xifMPFS.sDir; }, nullptr},
          {"User", "Benutzer: ", nullptr, [](R &r) { return &r.xifMPFS.sUser; }, nullptr},
          {"Pass", "Passwort: ", nullptr, [](R &r) { return &r.xifMPFS.sPass; }, nullptr},
          {"Version", "Version: ", nullptr, [](R &r) { return &r.xifMPFS.sVersion; }, nullptr},
          {"Filename", "MPFS-Image: ", nullptr, [](R &r) { return &r.xifMPFS.sFilename; },
           nullptr}}},
    };
    return layout;
}

} // namespace

FirmwareRelease FirmwareRelease::read(const XifFile &ini)
{
    FirmwareRelease release;
    for (const Section &section : releaseLayout()) {
        Node node {QString::fromUtf8(section.node), {}};
        for (const Entry &entry : section.entries) {
            const QString key = QLatin1String(entry.key);
            if (entry.flag) {
                const bool on = ini.readFlag(section.name, key);
                *entry.flag(release) = on;
                node.children << QString::fromUtf8(on ? entry.caption : entry.offCaption);
            } else {
                const QString value = ini.readString(section.name, key);
                if (entry.text)
                    *entry.text(release) = value;
                node.children << QString::fromUtf8(entry.caption) + value;
            }
        }
        release.nodes.append(node);
    }
    return release;
}

FirmwareRelease FirmwareRelease::load(const QString &xifPath)
{
    // Only the keys read above are kept of the file, whatever else it holds
    static const XifFile::Selection keys = [] {
        XifFile::Selection selection;
        for (const Section &section : releaseLayout()) {
            for (const Entry &entry : section.entries)
                selection[section.name.toLower()].insert(QString::fromLatin1(entry.key).toLower());
        }
        return selection;
    }();
    FirmwareRelease release = read(XifFile::load(xifPath, keys));
    const QString notAvailable = QString::fromLatin1(XifFile::NotAvailable);
    const auto confine = [&](const QString &section, QString &fileName, int node,
                             const QString &caption) {
        const QString refusal = firmwareImageRefusal(xifPath, fileName);
        if (refusal.isEmpty())
            return;
        release.refusals
            << QStringLiteral("%1 Filename \"%2\" refused: %3").arg(section, fileName, refusal);
        fileName = notAvailable;
        release.nodes[node].children.last() = caption + notAvailable;
    };
    // The image name is the last child of its node.
    confine(secBootloader, release.xifBootloader.sFilename, 1, QStringLiteral("Firmware-Image: "));
    confine(secMpfs, release.xifMPFS.sFilename, 3, QStringLiteral("MPFS-Image: "));
    return release;
}

QString FirmwareRelease::contentCaption(const QString &xifPath)
{
    return QStringLiteral("Firmware-Inhalt (") + QFileInfo(xifPath).fileName() + QLatin1Char(')');
}
