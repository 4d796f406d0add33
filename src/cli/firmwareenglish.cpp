// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/firmwareenglish.h"

#include <QList>
#include <QRegularExpression>

namespace Cli {

namespace {

// The window's text and the tool's, each %1 and %2 standing for a value that the window's text
// carries; the first row that matches the whole text counts, so the fixed texts come before the
// rows whose values could take their place.
constexpr const char *const Wordings[][2] = {
    // The bootloader update
    {"Für diese Aufrufmethodik ist kein Übertragungsprofil hinterlegt. Bitte wenden Sie sich "
     "an den Support und hängen Sie Ihre Firmware-Datei an. Überprüfen Sie, ob Sie die "
     "aktuelle Version des Firmware-Update-Tools installiert haben.",
     "No transfer profile is stored for this entry method. Please contact support and attach "
     "your firmware file. Check that you have the current version of the firmware update tool."},
    {"Trennen Sie das Gerät von der Stromversorgung und verbinden Sie es über einen "
     "Netzwerkswitch mit diesem Computer.\r\nBitte bestätigen Sie mit OK.",
     "Disconnect the device from its power supply and connect it to this computer through a "
     "network switch.\r\nPlease confirm with yes."},
    {"WICHTIG: Wenn Sie das Gerät wieder mit der Stromversorgung verbinden, drücken Sie bitte "
     "zeitgleich die OK Taste dieser Meldung, um die  Übertragung zu starten.\r\n\r\nVerbinden "
     "Sie das Gerät nun mit der Stromversorgung.",
     "IMPORTANT: Confirm this message at the very moment you connect the device to its power "
     "supply again, to start the transfer.\r\n\r\nNow connect the device to its power supply."},
    {"Fortschritt (abgebrochen, nichts übertragen)", "Progress (cancelled, nothing sent)"},
    {"Fortschritt (Fehler)", "Progress (failed)"},
    {"Fortschritt (Versuch %1)", "Progress (attempt %1)"},
    {"Fortschritt (%1)", "Progress (%1)"},
    {"Schritt (%1/1) - Firmware-Update mit Bootloader fehlgeschlagen",
     "Step (%1/1) - firmware update with bootloader failed"},
    {"Schritt (%1/1) - Firmware-Update mit Bootloader",
     "Step (%1/1) - firmware update with bootloader"},
    {"Bootloader-Update fehlgeschlagen: Das Gerät hat das Firmware-Image in %1 Versuchen nicht "
     "angenommen.\r\n(%2)",
     "Bootloader update failed: the device did not take the firmware image in %1 "
     "attempts.\r\n(%2)"},
    // The MPFS update
    {"Schritt (0/1) - MPFS-Update", "Step (0/1) - MPFS update"},
    {"Das Gerät ist über die Standard-IP-Adresse im Netzwerk nicht erreichbar. Sofern Sie "
     "einen DHCP Server verwenden, geben Sie bitte hier die Adresse ein, welche dem Gerät "
     "zugewiesen worden ist. Vergewissern Sie sich außerdem, dass sich die Lokale IP Adresse, "
     "sowie die Geräte-IP-Adresse im selben Subnet befinden.",
     "The device cannot be reached on the network at its default IP address. If you use a DHCP "
     "server, enter the address that it gave the device. Make sure too that the local IP "
     "address and the device's IP address are in the same subnet."},
    {"Zielgerät konnte auch mit dieser IP-Adresse nicht erreicht werden!\r\n%1",
     "The device could not be reached at this IP address either!\r\n%1"},
    // The prerequisite check
    {"Bootloader aktiv", "Bootloader active"},
    {"Bootloader inaktiv", "Bootloader inactive"},
    {"MPFS-Upload aktiv", "MPFS upload active"},
    {"MPFS-Upload inaktiv", "MPFS upload inactive"},
    {"nicht verfügbar", "not available"},
    {"Bootloader-Image %1 verfügbar.", "Bootloader image %1 available."},
    {"Bootloader-Image %1 nicht im Firmware-Verzeichnis gefunden!",
     "Bootloader image %1 not found in the firmware folder!"},
    {"MPFS-Image %1 verfügbar.", "MPFS image %1 available."},
    {"MPFS-Image %1 nicht im Firmware-Verzeichnis gefunden!",
     "MPFS image %1 not found in the firmware folder!"},
    {"Verbindung mit %1 über Lokale-IP %2 möglich.",
     "Connection to %1 through the local IP %2 possible."},
    {"Verbindung mit %1 über Lokale-IP %2 nicht möglich!",
     "Connection to %1 through the local IP %2 not possible!"},
    {"Vergewissern Sie sich, dass die Schnittstelle, welche Sie für die Kommunikation mit dem "
     "Zielgerät im selben IP-Adress-Bereich ist.\r\n\r\nVorschlag: %1",
     "Make sure that the interface you use to talk to the device is in the device's IP address "
     "range.\r\n\r\nProposal: %1"},
    // The content tree
    {"Firmware-Inhalt (%1)", "Firmware content (%1)"},
    {"Firmware-Information", "Firmware information"},
    {"Applikation", "Application"},
    {"MPFS-Dateisystem", "MPFS file system"},
    {"DHCP aktiv", "DHCP active"},
    {"DHCP inaktiv", "DHCP inactive"},
    {"MPFS-Update aktiv", "MPFS update active"},
    {"MPFS-Update inaktiv", "MPFS update inactive"},
    {"Datum: %1", "Date: %1"},
    {"Produkt: %1", "Product: %1"},
    {"Hardware-Version: %1", "Hardware version: %1"},
    {"Aufrufmethodik: %1", "Entry method: %1"},
    {"Firmware-Image: %1", "Firmware image: %1"},
    {"Subnetmaske: %1", "Subnet mask: %1"},
    {"Verzeichnis: %1", "Folder: %1"},
    {"Benutzer: %1", "User: %1"},
    {"Passwort: %1", "Password: %1"},
    {"MPFS-Image: %1", "MPFS image: %1"},
};

// One compiled row: the German text as an anchored expression, with a capture for each value, and
// the English template with the same %1 and %2.
struct Wording
{
    QRegularExpression window;
    QString tool;
};

QList<Wording> compiled()
{
    QList<Wording> wordings;
    for (const auto &row : Wordings) {
        // Escaping makes every character of the German text literal, e.g. the parentheses in
        // "Fortschritt (Versuch %1)", before each value's place becomes a capture. That row then
        // matches "Fortschritt (Versuch 2)" and captures "2".
        QString pattern = QRegularExpression::escape(QString::fromUtf8(row[0]));
        // escape() puts a backslash before the % of each value's place
        pattern.replace(QLatin1String("\\%1"), QLatin1String("(.*)"));
        // Rows have at most the places %1 and %2, so these two replacements cover every capture.
        pattern.replace(QLatin1String("\\%2"), QLatin1String("(.*)"));
        // anchoredPattern makes a row match only the whole text, never a part of it;
        // DotMatchesEverythingOption lets a captured value span line breaks, such as the reason
        // after "\r\n" in the bootloader failure text.
        wordings.append({QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                                            QRegularExpression::DotMatchesEverythingOption),
                         QString::fromUtf8(row[1])});
    }
    return wordings;
}

} // namespace

QString englishFirmwareText(const QString &windowText)
{
    // Compiled once on the first call; initialization of a function-local static is thread-safe in
    // C++11 and later.
    static const QList<Wording> wordings = compiled();
    // Rows are tried in table order and the first match wins: "Fortschritt (abgebrochen, nichts
    // übertragen)" would also match "Fortschritt (%1)", so the fixed row must come first, as must
    // "Fortschritt (Versuch %1)".
    for (const Wording &wording : wordings) {
        const QRegularExpressionMatch match = wording.window.match(windowText);
        if (!match.hasMatch())
            continue;
        QString text = wording.tool;
        // Values are put in last and never read as patterns themselves
        if (match.lastCapturedIndex() >= 2)
            return text.arg(match.captured(1), match.captured(2));
        if (match.lastCapturedIndex() == 1)
            return text.arg(match.captured(1));
        // A row without places gives its fixed English text.
        return text;
    }
    // No row matched: the text is returned as it came, e.g. a value that stands on its own line.
    return windowText;
}

} // namespace Cli
