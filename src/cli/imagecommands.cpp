// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/imagecommands.h"

#include "cli/actionarguments.h"
#include "cli/controllercommands.h"
#include "cli/jsonoutput.h"
#include "cli/terminaloutput.h"
#include "core/common/plimerror.h"
#include "core/common/safefilewriter.h"
#include "core/image/configurationreport.h"
#include "core/image/imagefile.h"
#include "core/image/imagereport.h"
#include "core/report/reportpdf.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QLocale>

namespace Cli {

// Read by show and passed to ImageReport as its all flag.
const QCommandLineOption allOption(QStringLiteral("all"),
                                   QStringLiteral("Show unassigned events and actions too."));

// Only report reads it; the suffix check there decides between PDF and HTML.
const QCommandLineOption outputOption(QStringList {QStringLiteral("o"), QStringLiteral("output")},
                                      QStringLiteral("The report to write: a .pdf or .html file."),
                                      QStringLiteral("OUT"));

// Only the exact text "-" means the standard stream; a file named "-" must be given another way,
// such as "./-".
bool isStandardStream(const QString &fileName)
{
    return fileName == QLatin1String("-");
}

// written chooses the wording for "-": output when the image or report was written, input when it
// was read.
QString fileLabel(const QString &fileName, bool written)
{
    if (isStandardStream(fileName))
        return written ? QStringLiteral("standard output") : QStringLiteral("standard input");
    return QDir::toNativeSeparators(fileName);
}

// Every PlimError, from the file or from standard input, becomes a Failure carrying its English
// message.
TplimSuite1Image readImage(const QString &fileName)
{
    try {
        if (!isStandardStream(fileName))
            return readImageFile(fileName);
        const QByteArray bytes = readStandardInput(TplimSuite1Image::Size);
        // A short input is refused before any parsing: 100 bytes, for example, give "standard
        // input holds 100 bytes, fewer than an image's" followed by the image size.
        if (bytes.size() < TplimSuite1Image::Size) {
            throw PlimError(QStringLiteral("standard input holds %1 bytes, fewer than an "
                                           "image's %2")
                                .arg(bytes.size())
                                .arg(TplimSuite1Image::Size));
        }
        return TplimSuite1Image::fromByteArray(bytes);
    } catch (const PlimError &error) {
        throw Failure {error.englishMessage()};
    }
}

void expectWritable(const QString &fileName)
{
    // Only "-" on a terminal is refused; a named file passes even when it does not exist yet.
    if (isStandardStream(fileName) && outputIsTerminal()) {
        throw Failure {QStringLiteral("an image is not written to a terminal; send standard "
                                      "output to a file or a program")};
    }
}

void writeImage(const QString &fileName, const TplimSuite1Image &image)
{
    // This check runs outside the try, so its Failure propagates unchanged rather than being
    // rewrapped.
    expectWritable(fileName);
    try {
        if (!isStandardStream(fileName)) {
            writeImageFile(fileName, image);
            return;
        }
        writeStandardOutput(image.toByteArray());
    } catch (const PlimError &error) {
        throw Failure {error.englishMessage()};
    }
}

// When the image itself went to standard output, the note goes to standard error so it cannot mix
// into the image bytes; --quiet suppresses it altogether.
void report(const Invocation &invocation, const QString &fileName, const QString &text)
{
    if (invocation.quiet)
        return;
    if (isStandardStream(fileName))
        err(text);
    else
        out(text);
}

int runShow(const Invocation &invocation)
{
    const QString file = invocation.argument(0);
    invocation.expectArguments(1);
    const TplimSuite1Image image = readImage(file);
    const bool all = invocation.isSet(allOption);
    if (invocation.isSet(jsonOption)) {
        QJsonObject document = ImageReport::showJson(image, all);
        document.insert(QStringLiteral("file"), fileLabel(file, false));
        printJson(invocation.command.name, document);
    } else {
        out(ImageReport::showText(image, all));
    }
    return ExitSuccess;
}

int runDiff(const Invocation &invocation)
{
    const QString a = invocation.argument(0);
    const QString b = invocation.argument(1);
    // An existing file is checked first, so a file whose name looks like an address is still read
    // as a file.
    invocation.expectArguments(2);

    // An existing file wins; otherwise something that looks like an address is a controller.
    const auto isController
        = [](const QString &text) { return !QFileInfo::exists(text) && looksLikeAddress(text); };
    // Both addresses are validated before anything is loaded, so a malformed second address fails
    // before the first controller is contacted.
    if (isController(a))
        hostArgument(a);
    if (isController(b))
        hostArgument(b);

    // A Failure from either source gets ExitUsage, so exit status 1 keeps meaning only that the
    // images differ.
    const auto load = [&](const QString &source) {
        try {
            if (!isController(source))
                return readImage(source);
            return readController(hostArgument(source), invocation, QStringLiteral("read"));
        } catch (Failure &failure) {
            // 1 means "they differ"; that they could not be compared is something else.
            failure.status = ExitUsage;
            throw;
        }
    };
    const TplimSuite1Image imageA = load(a);
    const TplimSuite1Image imageB = load(b);
    if (invocation.isSet(jsonOption)) {
        QJsonObject document = ImageReport::diffJson(imageA, imageB);
        const auto source = [&](const QString &name) {
            return QJsonObject {
                {isController(name) ? QStringLiteral("address") : QStringLiteral("file"),
                 isController(name) ? hostArgument(name) : fileLabel(name, false)}};
        };
        document.insert(QStringLiteral("a"), source(a));
        document.insert(QStringLiteral("b"), source(b));
        printJson(invocation.command.name, document);
        // Exit status follows the report's "equal" value: ExitSuccess when the images are equal,
        // ExitFailure when they differ.
        return document.value(QStringLiteral("equal")).toBool() ? ExitSuccess : ExitFailure;
    }
    const QString text = ImageReport::diffText(imageA, imageB);
    out(text);
    // The text report is empty exactly when there is nothing to show, and that is the equal case.
    return text.isEmpty() ? ExitSuccess : ExitFailure;
}

// Order: parse the action (a bad value is a usage error), refuse a terminal and the --json
// conflict, then read, change one slot, write back and report.
int runSet(const Invocation &invocation)
{
    const QString file = invocation.argument(0);
    const QString event = invocation.argument(1);
    const QString action = invocation.argument(2);
    const QString interface = invocation.argument(3);
    const QString command = invocation.argument(4);
    invocation.expectArguments(5);

    ActionArguments arguments;
    try {
        arguments = ActionArguments::parse(event, action, interface, command);
    } catch (const PlimError &error) {
        throw UsageError {error.englishMessage()};
    }
    expectWritable(file);
    const bool json = invocation.isSet(jsonOption);
    // With "-" the changed image goes to standard output, which the JSON document would also need.
    if (json && isStandardStream(file))
        throw UsageError {QStringLiteral("--json needs standard output; the image goes to a file")};
    TplimSuite1Image image = readImage(file);
    // slot refers into image, so assigning to it changes the image that is then written; before
    // keeps the old value for the report.
    TplimAction &slot = image.action(arguments.inTaskId, arguments.action);
    const TplimAction before = slot;
    slot = arguments.value;
    writeImage(file, image);
    if (json) {
        QJsonObject document = ImageReport::eventJson(arguments.inTaskId);
        document.insert(QStringLiteral("file"), fileLabel(file, true));
        document.insert(QStringLiteral("action"), arguments.action);
        document.insert(QStringLiteral("from"), ImageReport::actionJson(before, arguments.action));
        document.insert(QStringLiteral("to"),
                        ImageReport::actionJson(arguments.value, arguments.action));
        // changed compares only OutTaskID and OutTaskCmd between the old and the new action.
        document.insert(QStringLiteral("changed"),
                        before.OutTaskID != arguments.value.OutTaskID
                            || before.OutTaskCmd != arguments.value.OutTaskCmd);
        printJson(invocation.command.name, document);
        return ExitSuccess;
    }
    report(invocation, file,
           QStringLiteral("%1: %2 / Aktion %3: %4 -> %5\n")
               .arg(fileLabel(file, true), ImageReport::eventText(arguments.inTaskId))
               .arg(arguments.action)
               .arg(ImageReport::actionText(before), ImageReport::actionText(arguments.value)));
    return ExitSuccess;
}

int runReport(const Invocation &invocation)
{
    const QString file = invocation.argument(0);
    invocation.expectArguments(1);
    const QString output = invocation.parser.value(outputOption);
    const QString suffix = QFileInfo(output).suffix().toLower();
    // The suffix is compared in lower case, so "out.PDF" counts as PDF; a missing -o gives an
    // empty name and is refused too.
    if (output.isEmpty() || (suffix != QStringLiteral("pdf") && suffix != QStringLiteral("html")))
        throw UsageError {QStringLiteral("give the report file with -o, ending in .pdf or .html")};
    const TplimSuite1Image image = readImage(file);
    // The report names "standard input" for "-", otherwise the file name without its folder.
    const ConfigurationReport report(
        image, isStandardStream(file) ? fileLabel(file, false) : QFileInfo(file).fileName(),
        QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
    // pages stays 1 for HTML; only ReportPdf::render sets it.
    int pages = 1;
    const QByteArray bytes = suffix == QStringLiteral("pdf") ? ReportPdf::render(report, &pages)
                                                             : report.html().toUtf8();
    try {
        // A write failure is reported with the output path in front of the English message.
        SafeFileWriter::write(output, bytes);
    } catch (const PlimError &error) {
        throw Failure {
            QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(output), error.englishMessage())};
    }
    // In the non-JSON case the summary is passed with an empty file name, which is not "-", so it
    // goes to standard output unless --quiet is given.
    if (invocation.isSet(jsonOption)) {
        QJsonObject document {{QStringLiteral("file"), fileLabel(file, false)},
                              {QStringLiteral("output"), QDir::toNativeSeparators(output)},
                              {QStringLiteral("format"), suffix},
                              {QStringLiteral("events"), report.eventCount()}};
        if (suffix == QStringLiteral("pdf"))
            document.insert(QStringLiteral("pages"), pages);
        printJson(invocation.command.name, document);
        return ExitSuccess;
    }
    // The report itself shadows the function of that name here
    Cli::report(invocation, QString(),
                QStringLiteral("%1: %2 events with actions, %3 page(s)\n")
                    .arg(QDir::toNativeSeparators(output))
                    .arg(report.eventCount())
                    .arg(pages));
    return ExitSuccess;
}

} // namespace Cli
