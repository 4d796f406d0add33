// plimsuite-cli: the suite's image commands for scripts and for many controllers at once.
// Results go to standard output, errors and diagnostics to standard error. Exit status 0 on
// success, 1 when the operation failed, 2 on wrong usage (diff: 1 when the images differ,
// 2 when they could not be read).
//
// This file holds the command table, the single source of the dispatch and the help; the
// commands themselves live with their kind (image files, controllers, firmware).

#include "cli/commandline.h"
#include "cli/controllercommands.h"
#include "cli/firmwarecommands.h"
#include "cli/imagecommands.h"
#include "core/common/directconnections.h"
#include "plimversion.h"

#include <QGuiApplication>

#include <memory>

using namespace Cli;

namespace {

const QList<Command> &commands()
{
    const QString host = QStringLiteral("HOST");
    const QString hostText = QStringLiteral("The controller's IPv4 address, e.g. 10.0.0.21.");
    const QString file = QStringLiteral("FILE");
    const QString sentFile = QStringLiteral("The image file to send (*.plim1).");
    const QString xif = QStringLiteral("XIF");
    const QString xifText = QStringLiteral("The release's firmware information file (*.xif); "
                                           "its images lie in the same folder.");
    const QString imageOrController = QStringLiteral("An image file or a controller's address.");
    static const QList<Command> table = {
        {QStringLiteral("discover"),
         QStringLiteral("List the controllers on the network"),
         QStringLiteral("Lists the controllers that answer the discovery request: address and "
                        "the two lines of the reply, tab-separated. The request goes to "
                        "255.255.255.255 and to the broadcast address of every network interface "
                        "that is up, several times during the wait."),
         {},
         Command::Local,
         {waitOption, interfaceOption, jsonOption},
         runDiscover},
        {QStringLiteral("get"),
         QStringLiteral("Read a controller's image into a file"),
         QStringLiteral("Reads the controller's image into FILE. The file is written only when "
                        "all 96 segments and the consistency mark are right."),
         {{host, hostText}, {file, QStringLiteral("The image file to write (*.plim1).")}},
         Command::Controller,
         {},
         runGet},
        {QStringLiteral("put"),
         QStringLiteral("Write an image file to a controller"),
         QStringLiteral("Writes the image in FILE to the controller."),
         {{host, hostText}, {file, sentFile}},
         Command::Controller,
         {},
         runPut},
        {QStringLiteral("restore"),
         QStringLiteral("Write an image file to a controller and check it"),
         QStringLiteral("Writes the image in FILE to the controller, reads it back and compares "
                        "it byte for byte."),
         {{host, hostText}, {file, sentFile}},
         Command::Controller,
         {},
         runRestore},
        {QStringLiteral("show"),
         QStringLiteral("Show an image file"),
         QStringLiteral("Shows the identifiers, the consistency mark and the handler table of "
                        "an image file."),
         {{file, QStringLiteral("The image file (*.plim1).")}},
         Command::Local,
         {allOption, jsonOption},
         runShow},
        {QStringLiteral("diff"),
         QStringLiteral("Compare two images (files or controllers)"),
         QStringLiteral("Compares two images, each an image file or a controller's address. "
                        "Exit status 0 when equal, 1 when they differ, 2 when they could not be "
                        "compared."),
         {{QStringLiteral("A"), imageOrController}, {QStringLiteral("B"), imageOrController}},
         Command::Controller,
         {},
         runDiff},
        {QStringLiteral("set"),
         QStringLiteral("Write one action of an image file"),
         QStringLiteral("Writes one action of the handler table, by codes or display texts, "
                        "e.g. set a.plim1 \"Taste 1 / drücken\" 1 \"LED 3\" \"blinken 1\". "
                        "\"nicht belegt\" with \"bitte auswählen\" (or 0 0) clears the action."),
         {{file, QStringLiteral("The image file to change (*.plim1).")},
          {QStringLiteral("EVENT"),
           QStringLiteral("The input event: its code or \"Group / event\", e.g. \"Taste 1 / "
                          "drücken\".")},
          {QStringLiteral("ACTION"), QStringLiteral("The action's number, 1 to 10.")},
          {QStringLiteral("INTERFACE"),
           QStringLiteral("The output interface: its code or its name, e.g. \"LED 3\".")},
          {QStringLiteral("COMMAND"),
           QStringLiteral("The interface's command: its code or its name, e.g. \"blinken "
                          "1\".")}},
         Command::Local,
         {},
         runSet},
        {QStringLiteral("report"),
         QStringLiteral("Write an image's configuration report (PDF or HTML)"),
         QStringLiteral("Writes the configuration report of an image file to the file given "
                        "with -o: the identifiers, the consistency mark and every event that "
                        "has actions, grouped as the editor's event tree; a .pdf file has the "
                        "file name and the date on each page."),
         {{file, QStringLiteral("The image file (*.plim1).")}},
         Command::Local,
         {outputOption},
         runReport},
        {QStringLiteral("backup"),
         QStringLiteral("Read every controller into a folder"),
         QStringLiteral("Reads every discovered controller (or those given with --hosts), "
                        "several at a time, into DIR/<address>_<second reply line>.plim1; with "
                        "--git DIR keeps their history."),
         {{QStringLiteral("DIR"), QStringLiteral("The folder the image files go to.")}},
         Command::Controller,
         {hostsOption, parallelOption, jsonOption, waitOption, interfaceOption, gitOption},
         runBackup},
        {QStringLiteral("xif"),
         QStringLiteral("Show a firmware release and what its updates need"),
         QStringLiteral("Shows a firmware release as the firmware update window does: the "
                        "content of the firmware information file, the eight prerequisite "
                        "results (good, bad or inactive) and whether each update can start."),
         {{xif, xifText}},
         Command::Local,
         {jsonOption},
         runXif},
        {QStringLiteral("bootload"),
         QStringLiteral("Update a device's firmware through its bootloader (TFTP)"),
         QStringLiteral("Writes the release's firmware image into the device's bootloader over "
                        "TFTP: follow the two instructions, each confirmed by typing yes "
                        "(anything else, or the end of input, cancels before anything is sent); "
                        "the transfer is tried five times right after the second."),
         {{xif, xifText}},
         Command::Local,
         {yesOption},
         runBootload},
        {QStringLiteral("mpfs"),
         QStringLiteral("Upload a device's web file system (HTTP)"),
         QStringLiteral("Uploads the release's MPFS image to the device's web server. When the "
                        "device does not answer at the file's application address, it is tried "
                        "once more at the address given with --ip (or typed when asked)."),
         {{xif, xifText}},
         Command::Device,
         {ipOption, yesOption},
         runMpfs},
    };
    return table;
}

} // namespace

int main(int argc, char *argv[])
{
    // Only the PDF report lays out text, which needs fonts and so a GUI application; it shows no
    // window, so it draws offscreen whatever display there is. Every other command stays a
    // console program. The command is the first argument that is not an option.
    bool report = false;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-') {
            report = qstrcmp(argv[i], "report") == 0;
            break;
        }
    }
#ifndef Q_OS_WIN
    if (report)
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    std::unique_ptr<QCoreApplication> app;
    if (report) {
        // The offscreen platform asks for the runtime folder, which a report never uses; a
        // script run from cron or over ssh has none, and the tool's standard error holds only
        // its own lines.
        static QtMessageHandler previous = nullptr;
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
                if (type == QtWarningMsg
                    && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))
                    return;
                if (previous)
                    previous(type, context, message);
            });
        app = std::make_unique<QGuiApplication>(argc, argv);
        qInstallMessageHandler(previous);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(programName());
    QCoreApplication::setApplicationVersion(QStringLiteral(PLIM_VERSION));
    connectDirectly();
    return Cli::run(commands(), QCoreApplication::arguments().mid(1), QStringLiteral(PLIM_VERSION));
}
