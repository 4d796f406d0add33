// SPDX-License-Identifier: GPL-3.0-or-later
// The tool's command table: the single source of its dispatch, its help, its manual page and
// its shell completions. The commands themselves live with their kind (image files,
// controllers, firmware).
#include "cli/commandtable.h"

#include "cli/controllercommands.h"
#include "cli/firmwarecommands.h"
#include "cli/imagecommands.h"
#include "core/protocol/discoveryrequest.h"

namespace Cli {

// Builds the list on the first call into a function-local static, which C++ initializes once;
// every later call returns a reference to that same list. The shared texts below are read only
// during that first initialization.
const QList<Command> &commandTable()
{
    // Placeholder and description shared by the first argument of get, put and restore, so their
    // help and manual page name the controller's address the same way.
    const QString host = QStringLiteral("HOST");
    const QString hostText = QStringLiteral("The controller's IPv4 address, e.g. 10.0.0.21.");
    // Placeholder shared by get, put, restore, show, set and report. Each command pairs it with
    // its own description, because "-" means standard input for some and standard output for get.
    const QString file = QStringLiteral("FILE");
    // Shared by put and restore, which both take the image to send from FILE.
    const QString sentFile
        = QStringLiteral("The image file to send (*.plim1); - reads standard input.");
    // Placeholder and description shared by xif, bootload and mpfs, which all start from a
    // release's information file.
    const QString xif = QStringLiteral("XIF");
    const QString xifText = QStringLiteral("The release's firmware information file (*.xif); "
                                           "its images lie in the same folder.");
    // Used for both A and B of diff, since either side may be a file, an address or standard
    // input.
    const QString imageOrController = QStringLiteral(
        "An image file, a controller's address, or - for an image on standard input.");
    // Each entry holds, in order: the name typed on the command line; the one-line summary; the
    // longer text; the positional arguments as name and description pairs; the kind (Local,
    // Controller or Device); the options the command accepts; and the function that runs it. The
    // longer texts should stay true to those functions. For example, get's "written only when"
    // holds because runGet calls writeImage only after the read has returned. The backup text
    // mirrors planBackup. The %1 in discover's text is filled with DiscoveryRequest::Port when the
    // table is built.
    static const QList<Command> table = {
        {QStringLiteral("discover"),
         QStringLiteral("List the controllers on the network"),
         QStringLiteral("Lists the controllers that answer the discovery request: address and "
                        "the two lines of the reply, tab-separated. The request goes to "
                        "255.255.255.255 and to the broadcast address of every network interface "
                        "that is up, several times during the wait. When another program on this "
                        "computer receives on UDP port %1 (a plimsuite window), it listens on "
                        "a free port of its own and says so on standard error.")
             .arg(DiscoveryRequest::Port),
         {},
         Command::Local,
         {waitOption, discoverTimeoutOption, interfaceOption, jsonOption},
         runDiscover},
        {QStringLiteral("get"),
         QStringLiteral("Read a controller's image into a file"),
         QStringLiteral("Reads the controller's image into FILE. The file is written only when "
                        "all 96 segments and the consistency mark are right."),
         {{host, hostText},
          {file, QStringLiteral("The image file to write (*.plim1); - writes standard output.")}},
         Command::Controller,
         {jsonOption},
         runGet},
        {QStringLiteral("put"),
         QStringLiteral("Write an image file to a controller"),
         QStringLiteral("Writes the image in FILE to the controller."),
         {{host, hostText}, {file, sentFile}},
         Command::Controller,
         {jsonOption},
         runPut},
        {QStringLiteral("restore"),
         QStringLiteral("Write an image file to a controller and check it"),
         QStringLiteral("Writes the image in FILE to the controller, reads it back and compares "
                        "it byte for byte."),
         {{host, hostText}, {file, sentFile}},
         Command::Controller,
         {jsonOption},
         runRestore},
        {QStringLiteral("show"),
         QStringLiteral("Show an image file"),
         QStringLiteral("Shows the identifiers, the consistency mark and the handler table of "
                        "an image file."),
         {{file, QStringLiteral("The image file (*.plim1); - reads standard input.")}},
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
         {jsonOption},
         runDiff},
        {QStringLiteral("set"),
         QStringLiteral("Write one action of an image file"),
         QStringLiteral("Writes one action of the handler table, by codes or display texts, "
                        "e.g. set a.plim1 \"Taste 1 / drücken\" 1 \"LED 3\" \"blinken 1\". "
                        "\"nicht belegt\" with \"bitte auswählen\" (or 0 0) clears the action."),
         {{file,
           QStringLiteral("The image file to change (*.plim1); - reads standard input "
                          "and writes the changed image to standard output.")},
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
         {jsonOption},
         runSet},
        {QStringLiteral("report"),
         QStringLiteral("Write an image's configuration report (PDF or HTML)"),
         QStringLiteral("Writes the configuration report of an image file to the file given "
                        "with -o: the identifiers, the consistency mark and every event that "
                        "has actions, grouped as the editor's event tree; a .pdf file has the "
                        "file name and the date on each page."),
         {{file, QStringLiteral("The image file (*.plim1); - reads standard input.")}},
         Command::Local,
         {outputOption, jsonOption},
         runReport},
        {QStringLiteral("backup"),
         QStringLiteral("Read every controller into a folder"),
         QStringLiteral("Reads every discovered controller (or those given with --hosts), "
                        "several at a time, into DIR/<address>.plim1 (the same file whether the "
                        "controller was discovered or named); with "
                        "--git DIR keeps their history. Every controller with an earlier backup in "
                        "DIR is expected: one that did not answer discovery fails, as one that "
                        "cannot be read does."),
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
    // The reference stays valid for the rest of the program, because the list is static.
    return table;
}

} // namespace Cli
