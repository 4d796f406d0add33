// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/firmwarecommands.h"

#include "cli/consolefirmware.h"
#include "cli/firmwareenglish.h"
#include "cli/jsonoutput.h"
#include "cli/terminaloutput.h"
#include "core/firmware/bootloaderupdate.h"
#include "core/firmware/firmwareprereqs.h"
#include "core/firmware/firmwarerelease.h"
#include "core/firmware/httpuploader.h"
#include "core/firmware/localaddress.h"
#include "core/firmware/mpfsupdate.h"
#include "core/firmware/tftpclient.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <memory>

namespace Cli {

// Passed as the first argument of ConsoleFirmware by bootload and mpfs; xif never reads it.
const QCommandLineOption yesOption(
    {QStringLiteral("y"), QStringLiteral("yes")},
    QStringLiteral("Confirm the instructions at once instead of waiting for a typed yes."));
// Only mpfs reads it: the value goes through hostArgument, so a malformed address fails before the
// release is loaded, and it reaches ConsoleFirmware as the retry address, which is an empty string
// when the option is absent.
const QCommandLineOption ipOption(
    QStringLiteral("ip"),
    QStringLiteral("The device's address to try when it does not answer at the application "
                   "address of the firmware information file (asked for otherwise)."),
    QStringLiteral("address"));

namespace {

// Settings for tests only: the local address of the reachability check, and the device's TFTP
// and HTTP ports (a test's servers listen on unprivileged loopback ports).
const char localAddressVariable[] = "PLIMSUITE_CLI_LOCAL_ADDRESS";
const char tftpPortVariable[] = "PLIMSUITE_CLI_TFTP_PORT";
const char httpPortVariable[] = "PLIMSUITE_CLI_HTTP_PORT";

// A LocalAddressSource that answers with one given address, so the reachability check does not
// depend on the interfaces of the machine running it.
class FixedLocalAddress final : public LocalAddressSource
{
public:
    explicit FixedLocalAddress(const QString &address)
        : m_address(address)
    { }
    QString localAddress() const override { return m_address; }

private:
    QString m_address;
};

// Any non-empty value of the variable wins; unset or empty falls back to SystemLocalAddress.
// Callers dereference the result and must keep it alive while the prerequisite check uses it.
std::unique_ptr<LocalAddressSource> localAddressSource()
{
    const QString fixed = qEnvironmentVariable(localAddressVariable);
    if (!fixed.isEmpty())
        return std::make_unique<FixedLocalAddress>(fixed);
    return std::make_unique<SystemLocalAddress>();
}

// Unset gives the fallback unchanged (mpfs passes -1 as its fallback). A set value must parse as
// an integer from 1 to 65535, or this throws UsageError: "6969" gives 6969, while "70000", "abc"
// and a set but empty variable are all refused.
int portVariable(const char *name, int fallback)
{
    if (!qEnvironmentVariableIsSet(name))
        return fallback;
    bool ok = false;
    const int port = qEnvironmentVariable(name).toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        throw UsageError {QStringLiteral("%1 is no port number").arg(QLatin1String(name))};
    return port;
}

// The firmware information file as the window's dialog accepts it: an existing file.
QString xifArgument(const Invocation &invocation)
{
    // isFile() is false both for a missing path and for a directory, so either gives the "no such
    // file" failure. Callers work with the absolute path returned here.
    const QString path = invocation.argument(0);
    invocation.expectArguments(1);
    const QFileInfo info(path);
    if (!info.isFile())
        throw Failure {QStringLiteral("%1: no such file").arg(QDir::toNativeSeparators(path))};
    if (!info.isReadable())
        throw Failure {QStringLiteral("%1: cannot be read").arg(QDir::toNativeSeparators(path))};
    return info.absoluteFilePath();
}

// Why a section's image cannot be used when its name was refused, else the label's text.
QString refusalOr(const FirmwareRelease &release, const QString &section, const QString &text)
{
    // A refusal belongs to the section only when it starts with the section name followed by a
    // space, so "MPFS" matches "MPFS x ..." but not "MPFSX ...". The first match is returned
    // untranslated; with none, the label text is put into English.
    for (const QString &refusal : release.refusals) {
        if (refusal.startsWith(section + u' '))
            return refusal;
    }
    return englishFirmwareText(text);
}

} // namespace

// Both sections' prerequisites are computed once, up front, and the JSON and text branches report
// the same values, so the two forms cannot disagree.
int runXif(const Invocation &invocation)
{
    const QString path = xifArgument(invocation);
    const FirmwareRelease release = FirmwareRelease::load(path);
    const auto local = localAddressSource();
    const FirmwarePrereqs::Section bootloader
        = FirmwarePrereqs::bootloader(release.xifBootloader, path, *local);
    const FirmwarePrereqs::Section mpfs
        = FirmwarePrereqs::mpfs(release.xifMPFS, release.xifApplication, path, *local);
    // An active bootloader with another entry method cannot start its transfer.
    const bool methodKnown = BootloaderUpdate::methodSupported(release.xifBootloader);
    // A section whose prerequisites pass still cannot start when no transfer procedure exists for
    // its method; the text branch adds the method name for exactly that case.
    const bool bootloadStarts = bootloader.canStart && methodKnown;
    // The pairs point at the two local sections and are valid only within this call.
    const QList<std::pair<QString, const FirmwarePrereqs::Section *>> sections
        = {{QStringLiteral("Bootloader"), &bootloader}, {QStringLiteral("MPFS"), &mpfs}};

    if (invocation.isSet(jsonOption)) {
        QJsonArray tree;
        for (const FirmwareRelease::Node &node : release.nodes)
            tree.append(QJsonObject {
                {QStringLiteral("text"), node.text},
                {QStringLiteral("children"), QJsonArray::fromStringList(node.children)}});
        const auto label = [](const FirmwarePrereqs::Label &row) {
            return QJsonObject {
                {QStringLiteral("text"), row.text},
                {QStringLiteral("appearance"), FirmwarePrereqs::appearanceName(row.appearance)}};
        };
        const auto section = [&](const FirmwarePrereqs::Section &rows) {
            return QJsonObject {{QStringLiteral("enabled"), label(rows.enabled)},
                                {QStringLiteral("subnet"), label(rows.subnet)},
                                {QStringLiteral("filename"), label(rows.filename)}};
        };
        QJsonObject bootloaderObject = section(bootloader);
        // A proposal is included only when the address was out of range; otherwise the key is
        // absent.
        if (bootloader.outOfRange)
            bootloaderObject.insert(QStringLiteral("proposal"), bootloader.proposal);
        // canStart is the combined value, while methodSupported lets a reader tell an unsupported
        // method apart from a failed prerequisite.
        bootloaderObject.insert(QStringLiteral("canStart"), bootloadStarts);
        bootloaderObject.insert(QStringLiteral("methodSupported"), methodKnown);
        QJsonObject mpfsObject = section(mpfs);
        mpfsObject.insert(QStringLiteral("canStart"), mpfs.canStart);
        QJsonObject object {{QStringLiteral("file"), QDir::toNativeSeparators(path)},
                            {QStringLiteral("caption"), FirmwareRelease::contentCaption(path)},
                            {QStringLiteral("tree"), tree},
                            {QStringLiteral("bootloader"), bootloaderObject},
                            {QStringLiteral("mpfs"), mpfsObject}};
        // The "refused" key is omitted entirely when the release refused no names.
        if (!release.refusals.isEmpty())
            object.insert(QStringLiteral("refused"), QJsonArray::fromStringList(release.refusals));
        printJson(invocation.command.name, object);
        return ExitSuccess;
    }

    // The window's texts in the tool's English; every value from the file stays on its own line
    const auto english
        = [](const QString &windowText) { return shown(englishFirmwareText(windowText)); };
    // Each value goes through english() and then shown(), so a German window text becomes the
    // tool's wording before it is printed.
    QString text = english(FirmwareRelease::contentCaption(path)) + u'\n';
    for (const FirmwareRelease::Node &node : release.nodes) {
        text += english(node.text) + u'\n';
        for (const QString &child : node.children)
            text += QStringLiteral("  ") + english(child) + u'\n';
    }
    text += QStringLiteral("\nSystem adjustments before the update\n");
    for (const auto &[name, rows] : sections) {
        text += name + u'\n';
        // The -8 field width left-aligns the appearance name in eight characters: a three-letter
        // name is followed by five spaces plus the separating one, which lines up the label texts.
        for (const FirmwarePrereqs::Label *row : {&rows->enabled, &rows->subnet, &rows->filename})
            text += QStringLiteral("  %1 %2\n")
                        .arg(FirmwarePrereqs::appearanceName(row->appearance), -8)
                        .arg(english(row->text));
        if (rows == &bootloader && bootloader.outOfRange)
            text += QStringLiteral("  Proposal: ") + shown(bootloader.proposal) + u'\n';
    }
    const auto state = [](bool starts) {
        return starts ? QStringLiteral("can start") : QStringLiteral("cannot start");
    };
    text += QStringLiteral("\nBootloader update: %1").arg(state(bootloadStarts));
    // The method note appears only when the prerequisites alone would have let the update start.
    if (bootloader.canStart && !methodKnown)
        text += QStringLiteral(" (no transfer procedure for the method '%1')")
                    .arg(shown(release.xifBootloader.sMethod));
    text += QStringLiteral("\nMPFS update: %1\n").arg(state(mpfs.canStart));
    // A release reads only its own folder: say which names it may not use, and why.
    for (const QString &refusal : release.refusals)
        text += shown(refusal) + u'\n';
    out(text);
    return ExitSuccess;
}

// Order: validate the file and the TFTP port variable, load the release, refuse an inactive
// bootloader or failed prerequisites, warn about an out-of-range address, then run the TFTP
// transfer.
int runBootload(const Invocation &invocation)
{
    const QString path = xifArgument(invocation);
    // The port variable is parsed before the release is loaded, so a bad value fails as a usage
    // error without touching the file.
    const int port = portVariable(tftpPortVariable, TftpClient::DefaultPort);
    const FirmwareRelease release = FirmwareRelease::load(path);
    if (!release.xifBootloader.Enable)
        throw Failure {
            QStringLiteral("the release holds no bootloader update (Bootloader inactive)")};
    const auto local = localAddressSource();
    const FirmwarePrereqs::Section check
        = FirmwarePrereqs::bootloader(release.xifBootloader, path, *local);
    // The failure text is the folder refusal for the BOOTLOADER section if there is one, else the
    // English filename label.
    if (!check.canStart)
        throw Failure {refusalOr(release, QStringLiteral("BOOTLOADER"), check.filename.text)};

    // No retry address is given here; only mpfs passes one.
    ConsoleFirmware console(invocation.isSet(yesOption), QString(), invocation.terminal);
    // Out of range is reported, not enforced, as in the window.
    if (check.outOfRange)
        console.messageBox(Dialogs::MsgKind::Warning, FirmwarePrereqs::proposalText(check.proposal),
                           Dialogs::Ok);
    TftpClient tftp;
    tftp.setPort(quint16(port));
    const FirmwareUpdateOutcome outcome
        = BootloaderUpdate(console, console, tftp).run(release.xifBootloader, path);
    // Pending progress output is flushed before any diagnostic below is printed.
    console.flushProgress();
    if (outcome == FirmwareUpdateOutcome::Succeeded)
        return ExitSuccess;
    if (outcome == FirmwareUpdateOutcome::Cancelled) {
        diagnostic(QStringLiteral("cancelled, nothing was sent: %1; type yes at each instruction "
                                  "or give --yes")
                       .arg(console.refusal()));
        return ExitFailure;
    }
    // Only for a supported method is the failure put down to the attempts; otherwise the command
    // returns ExitFailure without that line.
    if (BootloaderUpdate::methodSupported(release.xifBootloader))
        diagnostic(QStringLiteral("the bootloader did not take the image in %1 attempts")
                       .arg(BootloaderUpdate::Attempts));
    return ExitFailure;
}

int runMpfs(const Invocation &invocation)
{
    const QString path = xifArgument(invocation);
    const QString retry
        = invocation.isSet(ipOption) ? hostArgument(invocation.parser.value(ipOption)) : QString();
    // With the variable unset, -1 is passed on to setHttpPort.
    const int port = portVariable(httpPortVariable, -1);
    const FirmwareRelease release = FirmwareRelease::load(path);
    if (!release.xifMPFS.Enable)
        throw Failure {QStringLiteral("the release holds no MPFS update (MPFS upload inactive)")};
    const auto local = localAddressSource();
    const FirmwarePrereqs::Section check
        = FirmwarePrereqs::mpfs(release.xifMPFS, release.xifApplication, path, *local);
    if (!check.canStart)
        throw Failure {refusalOr(release, QStringLiteral("MPFS"), check.filename.text)};

    ConsoleFirmware console(invocation.isSet(yesOption), retry, invocation.terminal);
    // The warning shows the subnet label's text, not a proposal as the bootloader command does.
    if (check.outOfRange)
        console.messageBox(Dialogs::MsgKind::Warning, check.subnet.text, Dialogs::Ok);
    HttpUploader http;
    // --timeout bounds the whole exchange, from connecting to the reply's last byte, and any
    // time without progress within it.
    http.setTimeLimits(invocation.timeoutMs, invocation.timeoutMs);
    MpfsUpdate update(console, console, http, &console);
    update.setHttpPort(port);
    const FirmwareUpdateOutcome outcome = update.run(release.xifApplication, release.xifMPFS, path);
    console.flushProgress();
    // A cancelled upload prints a note and still exits with ExitFailure.
    if (outcome == FirmwareUpdateOutcome::Cancelled)
        diagnostic(QStringLiteral("no second attempt"));
    return outcome == FirmwareUpdateOutcome::Succeeded ? ExitSuccess : ExitFailure;
}

} // namespace Cli
