// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/firmware/firmwarerelease.h"

#include "core/firmware/xiffile.h"

#include <QFileInfo>

namespace {

// The section names of a firmware information file
const QString secFwInfo = QStringLiteral("FWINFO");
const QString secBootloader = QStringLiteral("BOOTLOADER");
const QString secApplication = QStringLiteral("APPLICATION");
const QString secMpfs = QStringLiteral("MPFS");

} // namespace

FirmwareRelease FirmwareRelease::read(const XifFile &ini)
{
    FirmwareRelease release;
    const auto addNode = [&](const QString &text) { release.nodes.append({text, {}}); };
    const auto addChild = [&](const QString &text) { release.nodes.last().children.append(text); };
    const auto read = [&](const QString &section, const char *key) {
        return ini.readString(section, QLatin1String(key));
    };

    addNode(QStringLiteral("Firmware-Information"));
    addChild(QStringLiteral("Version: ") + read(secFwInfo, "Version"));
    addChild(QStringLiteral("Datum: ") + read(secFwInfo, "Date"));
    addChild(QStringLiteral("Produkt: ") + read(secFwInfo, "Product"));
    addChild(QStringLiteral("Hardware-Version: ") + read(secFwInfo, "HWVersion"));

    TxifBootloader &boot = release.xifBootloader;
    boot.Enable = ini.readFlag(secBootloader, QStringLiteral("Enable"));
    addNode(QStringLiteral("Bootloader"));
    addChild(boot.Enable ? QStringLiteral("Bootloader aktiv")
                         : QStringLiteral("Bootloader inaktiv"));
    boot.sMethod = read(secBootloader, "Method");
    addChild(QStringLiteral("Aufrufmethodik: ") + boot.sMethod);
    boot.sIP = read(secBootloader, "IP");
    addChild(QStringLiteral("IP: ") + boot.sIP);
    boot.sMAC = read(secBootloader, "MAC");
    addChild(QStringLiteral("MAC: ") + boot.sMAC);
    boot.sVersion = read(secBootloader, "Version");
    addChild(QStringLiteral("Version: ") + boot.sVersion);
    boot.sFilename = read(secBootloader, "Filename");
    addChild(QStringLiteral("Firmware-Image: ") + boot.sFilename);

    TxifApplication &app = release.xifApplication;
    addNode(QStringLiteral("Applikation"));
    app.sHostname = read(secApplication, "Hostname");
    addChild(QStringLiteral("Hostname: ") + app.sHostname);
    app.sIP = read(secApplication, "IP");
    addChild(QStringLiteral("IP: ") + app.sIP);
    app.sSubnet = read(secApplication, "Subnet");
    addChild(QStringLiteral("Subnetmaske: ") + app.sSubnet);
    app.UseDHCP = ini.readFlag(secApplication, QStringLiteral("DHCP"));
    addChild(app.UseDHCP ? QStringLiteral("DHCP aktiv") : QStringLiteral("DHCP inaktiv"));

    TxifMPFS &mpfs = release.xifMPFS;
    mpfs.Enable = ini.readFlag(secMpfs, QStringLiteral("Enable"));
    addNode(QStringLiteral("MPFS-Dateisystem"));
    addChild(mpfs.Enable ? QStringLiteral("MPFS-Update aktiv")
                         : QStringLiteral("MPFS-Update inaktiv"));
    mpfs.sDir = read(secMpfs, "Path");
    addChild(QStringLiteral("Verzeichnis: ") + mpfs.sDir);
    mpfs.sUser = read(secMpfs, "User");
    addChild(QStringLiteral("Benutzer: ") + mpfs.sUser);
    mpfs.sPass = read(secMpfs, "Pass");
    addChild(QStringLiteral("Passwort: ") + mpfs.sPass);
    mpfs.sVersion = read(secMpfs, "Version");
    addChild(QStringLiteral("Version: ") + mpfs.sVersion);
    mpfs.sFilename = read(secMpfs, "Filename");
    addChild(QStringLiteral("MPFS-Image: ") + mpfs.sFilename);
    return release;
}

FirmwareRelease FirmwareRelease::load(const QString &xifPath)
{
    // Only the keys read above are kept of the file, whatever else it holds
    static const XifFile::Selection keys {
        {secFwInfo.toLower(), {"version", "date", "product", "hwversion"}},
        {secBootloader.toLower(), {"enable", "method", "ip", "mac", "version", "filename"}},
        {secApplication.toLower(), {"hostname", "ip", "subnet", "dhcp"}},
        {secMpfs.toLower(), {"enable", "path", "user", "pass", "version", "filename"}},
    };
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
