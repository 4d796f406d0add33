// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/controllercommands.h"

#include "cli/backuphistory.h"
#include "cli/backuprunner.h"
#include "cli/controllersession.h"
#include "cli/imagecommands.h"
#include "cli/jsonoutput.h"
#include "cli/terminaloutput.h"
#include "core/common/plimerror.h"
#include "core/discovery/controllerdiscovery.h"
#include "core/discovery/discoveryscan.h"
#include "core/protocol/discoveryrequest.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>

namespace Cli {

// The value is read in scan through positiveNumber, with DiscoveryScan::DefaultWaitMs as the
// default and 1000 as the last argument. scan then caps the result at the caller's limit.
const QCommandLineOption
    waitOption(QStringLiteral("wait"),
               QStringLiteral("How long to wait for answers to discovery, in seconds (default 5)."),
               QStringLiteral("seconds"));
// Only runDiscover reads this option, as the limit it passes to scan. For example, --wait 10
// --timeout 3 makes scan use the smaller value, so discovery ends after 3 seconds.
const QCommandLineOption discoverTimeoutOption(
    QStringLiteral("timeout"),
    QStringLiteral("Longest wait for answers to discovery, in seconds: where it is shorter than "
                   "--wait, discovery ends then."),
    QStringLiteral("seconds"));
// When the option is not set, its value is empty and broadcastTargets gets the empty string. A
// PlimError from broadcastTargets, such as one for an unknown name, becomes a UsageError in scan.
const QCommandLineOption interfaceOption(
    QStringLiteral("interface"),
    QStringLiteral("Send discovery only to the broadcast address of this network interface."),
    QStringLiteral("name"));
// The option may be given several times; hostList reads every value. A value starting with @ is
// handed to hostFile, and the rest is split on commas and whitespace.
const QCommandLineOption hostsOption(
    QStringLiteral("hosts"),
    QStringLiteral("Back up these controllers instead of the discovered ones (addresses "
                   "separated by commas or blanks), and those with earlier backups in DIR. "
                   "@FILE reads them from a file (@- from standard input): blanks, commas and "
                   "line breaks between them, blank lines and everything after a # skipped."),
    QStringLiteral("addresses"));
// The default shown in the help is taken from BackupRunner::DefaultParallel when this static is
// initialized, so the help and runBackup's default cannot drift apart.
const QCommandLineOption
    parallelOption(QStringLiteral("parallel"),
                   QStringLiteral("How many controllers are read at a time (default %1).")
                       .arg(BackupRunner::DefaultParallel),
                   QStringLiteral("n"));
// The option has no value name, so it is a flag, and the history lives in DIR itself. runBackup
// prepares it before any controller is read and commits after all of them.
const QCommandLineOption gitOption(
    QStringLiteral("git"),
    QStringLiteral("Keep DIR as a git repository: beside each image its handler table as text "
                   "(as show prints it), and one commit per run that names the controllers "
                   "that changed and those that could not be read (their last good files "
                   "stay). No commit when nothing changed. Needs the git program."));

namespace {

// Runs one exchange with a controller; a failure names the controller.
template<typename Exchange>
auto withController(const QString &host, const Invocation &invocation, const QString &label,
                    Exchange exchange)
{
    StderrLog log(invocation.log);
    TerminalProgress progress(invocation.progressBars(), label + QLatin1Char(' ') + host);
    ControllerSession session(host, log, progress, invocation.timeoutMs);
    try {
        // open gives the greeting, which the exchange receives and may return. withController's
        // return type is whatever the exchange returns.
        const QString greeting = session.open();
        return exchange(session, greeting);
    } catch (const PlimError &error) {
        progress.clear();
        throw Failure {host + QStringLiteral(": ") + error.englishMessage()};
    }
}

// What a discovery that found nothing says: the firewall is the usual reason.
QString noAnswer()
{
    // This is used three times: by discover when nothing answered, by planBackup when nothing
    // answered and the folder holds no backups, and as backup's closing diagnostic.
    return QStringLiteral("no controller answered; a firewall must let UDP port %1 through in "
                          "both directions")
        .arg(DiscoveryRequest::Port);
}

// Discovery as the options say, at most limitMs long; the controllers that answered, perhaps
// none.
QList<DiscoveryScan::Controller>
scan(const Invocation &invocation,
     const std::function<void(const DiscoveryScan::Controller &)> &onFound,
     int limitMs = std::numeric_limits<int>::max())
{
    const QCommandLineParser &parser = invocation.parser;
    // Example: --wait 10 with a limit of 3000 gives 3000. The default limit, the largest int,
    // leaves the wait as the options say.
    const int waitMs
        = qMin(positiveNumber(parser, waitOption, DiscoveryScan::DefaultWaitMs, 1000), limitMs);
    QList<DiscoveryScan::Target> targets;
    try {
        // A failure to build the targets is the user's option, hence a UsageError. A failure
        // during the run in the next block is a Failure.
        targets = DiscoveryScan::broadcastTargets(parser.value(interfaceOption));
    } catch (const PlimError &error) {
        throw UsageError {error.englishMessage()};
    }
    DiscoveryScan scan(targets);
    // onFound runs for each controller as it answers, which lets discover print lines during the
    // wait. planBackup passes nullptr.
    scan.onFound = onFound;
    scan.onNote = diagnostic;
    try {
        // The result may be empty; each caller decides whether that is an error.
        return scan.run(waitMs, DiscoveryRequest::Port);
    } catch (const PlimError &error) {
        throw Failure {error.englishMessage()};
    }
}

// The document of a single controller's exchange: the record a backup gives each controller
QJsonObject controllerRecord(const QString &host, const QString &file, const QString &greeting)
{
    // A single exchange's JSON has the same shape as one controller of a backup, with an empty
    // error.
    return backupRecord({host, file, greeting, QString()});
}

int writeToController(const Invocation &invocation, bool readBack)
{
    const QString host = hostArgument(invocation.argument(0));
    const QString file = invocation.argument(1);
    invocation.expectArguments(2);
    // The file is read before any connection, so an unreadable image fails without contacting the
    // controller.
    const TplimSuite1Image image = readImage(file);
    const QString greeting = withController(
        host, invocation, invocation.command.name,
        [&](ControllerSession &session, const QString &greeting) {
            session.write(image);
            if (readBack) {
                const TplimSuite1Image back = session.read();
                // The images differ, so the loop stops at the first unequal byte. For example,
                // with bytes 0 to 16 equal and byte 17 different, first ends at 17 and the message
                // says "first at byte 17". withController adds the host.
                if (back != image) {
                    int first = 0;
                    while (back.constData()[first] == image.constData()[first])
                        ++first;
                    throw PlimError(QStringLiteral("the image read back differs from %1, first "
                                                   "at byte %2")
                                        .arg(fileLabel(file, false))
                                        .arg(first));
                }
            }
            return greeting;
        });
    // With --json only the document is printed, never the text line below.
    if (invocation.isSet(jsonOption)) {
        printJson(invocation.command.name,
                  controllerRecord(host, fileLabel(file, false), greeting));
        return ExitSuccess;
    }
    report(invocation, QString(),
           QStringLiteral("%1: %2 %3 (Image-Version: %4)\n")
               .arg(fileLabel(file, false),
                    readBack ? QStringLiteral("restored to and read back from")
                             : QStringLiteral("written to"),
                    host, shown(greeting)));
    return ExitSuccess;
}

// An inventory is a short list of addresses; a larger file is not one.
constexpr qint64 MaxHostFileSize = 1024 * 1024;

// The addresses of a host list file: blank lines and comments from "#" to the line's end skipped.
QStringList hostFile(const QString &name)
{
    QByteArray bytes;
    const QString label = name == QLatin1String("-") ? QStringLiteral("standard input")
                                                     : QDir::toNativeSeparators(name);
    try {
        if (name == QLatin1String("-")) {
            bytes = readStandardInput(MaxHostFileSize + 1);
        } else {
            QFile file(name);
            if (!file.open(QIODevice::ReadOnly))
                throw PlimError(file.errorString());
            // One byte more than the limit is read so that the size check can tell a file of
            // exactly 1 MiB from a larger one.
            bytes = file.read(MaxHostFileSize + 1);
            // read does not throw, so a failure during reading shows only in error().
            if (file.error() != QFileDevice::NoError)
                throw PlimError(file.errorString());
        }
    } catch (const PlimError &error) {
        // Open and read failures, whether from a file or standard input, get one message naming
        // the list.
        throw Failure {
            QStringLiteral("the host list %1 cannot be read: %2").arg(label, error.message())};
    }
    if (bytes.size() > MaxHostFileSize) {
        throw Failure {QStringLiteral("the host list %1 is larger than %2 bytes")
                           .arg(label)
                           .arg(MaxHostFileSize)};
    }
    // Runs of commas and whitespace separate addresses. \s also matches CR, so files with CR LF
    // line ends split correctly.
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    QStringList hosts;
    for (QString line : QString::fromUtf8(bytes).split(u'\n')) {
        const qsizetype comment = line.indexOf(u'#');
        if (comment >= 0)
            line.truncate(comment);
        hosts << line.split(separators, Qt::SkipEmptyParts);
    }
    return hosts;
}

QStringList hostList(const QCommandLineParser &parser)
{
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    QStringList hosts;
    for (const QString &value : parser.values(hostsOption)) {
        if (value.startsWith(u'@'))
            hosts << hostFile(value.mid(1));
        else
            hosts << value.split(separators, Qt::SkipEmptyParts);
    }
    // "--hosts A B C": the addresses after the first are positional arguments
    hosts << parser.positionalArguments().mid(1);
    QStringList checked;
    QSet<QString> seen;
    // Duplicates are compared by the address hostArgument returns, keeping the first occurrence's
    // order. Example: --hosts a,b --hosts a gives a then b.
    for (const QString &host : hosts) {
        const QString address = hostArgument(host);
        if (!seen.contains(address)) {
            seen.insert(address);
            checked << address;
        }
    }
    return checked;
}

// What a fleet backup is to do: the controllers to read, and those it expected that are not
// among them, already failed.
struct BackupPlan
{
    QList<BackupRunner::Job> jobs;
    // These are results for controllers that are never read. Because no job writes their files,
    // their earlier backups stay as they are.
    QList<BackupRunner::Result> unreached;
    // Discovery found no controller at all, which is worth the firewall's hint
    bool nothingAnswered = false;
};

// A controller the folder has an earlier backup of is expected as much as one named with
// --hosts: one that stops answering is a failure, never a file that silently stops changing.
// Named controllers are read directly, and so are the folder's others with them; discovered
// ones are read, and the folder's controllers that did not answer discovery fail.
BackupPlan planBackup(const Invocation &invocation, const QString &dir)
{
    const QStringList earlier = BackupRunner::backedUpHosts(dir);
    BackupPlan plan;
    QSet<QString> planned;
    // Deduplicates across named, discovered and earlier hosts, so each controller gets one job and
    // one file.
    const auto read = [&](const QString &host) {
        if (planned.contains(host))
            return;
        planned.insert(host);
        plan.jobs.append({host, BackupRunner::fileName(dir, host)});
    };
    // With --hosts there is no discovery. expectArguments is not called here, because the
    // positional arguments after DIR are host addresses.
    if (invocation.isSet(hostsOption)) {
        const QStringList named = hostList(invocation.parser);
        // This happens, for example, when the value is empty or the @FILE holds only comments.
        if (named.isEmpty())
            throw UsageError {QStringLiteral("--hosts names no controller")};
        for (const QString &host : named)
            read(host);
        for (const QString &host : earlier)
            read(host);
        return plan;
    }
    invocation.expectArguments(1);
    const QList<DiscoveryScan::Controller> found = scan(invocation, nullptr);
    // Nothing answered and nothing was backed up before, so there is no work at all. If earlier
    // backups exist, the run continues and every one of them becomes unreached.
    if (found.isEmpty() && earlier.isEmpty())
        throw Failure {noAnswer()};
    plan.nothingAnswered = found.isEmpty();
    for (const DiscoveryScan::Controller &controller : found)
        read(controller.address.toString());
    // A folder's controller that did not answer gets a failed result with an empty greeting, so it
    // counts in the exit status.
    for (const QString &host : earlier) {
        if (!planned.contains(host)) {
            plan.unreached.append({host, BackupRunner::fileName(dir, host), QString(),
                                   QStringLiteral("backed up here before but did not answer "
                                                  "discovery")});
        }
    }
    return plan;
}

// One line per controller; with --json the document at the end holds them all.
void printBackupResult(const Invocation &invocation, const BackupRunner::Result &result)
{
    // With --json nothing is printed per controller; runBackup's document lists every result.
    if (invocation.isSet(jsonOption))
        return;
    if (result.ok()) {
        out(QStringLiteral("%1 ok %2\n")
                .arg(result.host, QDir::toNativeSeparators(result.fileName)));
    } else {
        out(QStringLiteral("%1 failed: %2\n").arg(result.host, shown(result.error)));
    }
}

// Reads the controllers, several at a time, with one progress bar for all and each result
// printed as it comes; with a history, each image's text beside it.
QList<BackupRunner::Result> backUp(const Invocation &invocation, int parallel,
                                   const QList<BackupRunner::Job> &jobs, bool history)
{
    BackupRunner runner(parallel, invocation.timeoutMs);
    // The bar's total is the number of jobs times the segments of one image. onProgress reports
    // segments across all jobs.
    TerminalProgress progress(invocation.progressBars(), QStringLiteral("backup"),
                              int(jobs.size()) * TerminalProgress::Segments);
    runner.onProgress = [&progress](int segments) { progress.setProgress(segments); };
    if (invocation.log)
        runner.onLog = [](const QString &host, const QString &line) {
            err(QStringLiteral("[%1] %2\n").arg(host, shown(line)));
        };
    QString historyError;
    // The bar is cleared before each result's line. A history text error does not stop the other
    // reads; only the last such error is kept and thrown after run returns.
    runner.onResult = [&](const BackupRunner::Result &result) {
        progress.clear();
        if (history && result.ok()) {
            try {
                BackupHistory::writeText(result.fileName);
            } catch (const PlimError &error) {
                historyError = error.englishMessage();
            }
        }
        printBackupResult(invocation, result);
    };
    QList<BackupRunner::Result> results = runner.run(jobs);
    if (!historyError.isEmpty())
        throw Failure {historyError};
    return results;
}

// The run's commit in the history, and what it holds: a line, or the document's "git" object.
void printCommit(const Invocation &invocation, BackupHistory &history,
                 const QList<BackupRunner::Result> &results, QJsonObject &document)
{
    BackupHistory::Commit commit;
    try {
        commit = history.commit(results);
    } catch (const PlimError &error) {
        throw Failure {error.englishMessage()};
    }
    if (invocation.isSet(jsonOption)) {
        // The commit is null in the JSON when nothing changed, and "changed" is then whatever the
        // history reported.
        document.insert(QStringLiteral("git"),
                        QJsonObject {{QStringLiteral("commit"),
                                      commit.id.isEmpty() ? QJsonValue() : QJsonValue(commit.id)},
                                     {QStringLiteral("changed"),
                                      QJsonArray::fromStringList(commit.changedHosts)}});
    } else if (commit.id.isEmpty()) {
        out(QStringLiteral("git: nothing changed, no commit\n"));
    } else {
        // Only the first 12 characters of the commit id are printed.
        out(QStringLiteral("git: commit %1, %2 changed: %3\n")
                .arg(commit.id.left(12))
                .arg(commit.changedHosts.size())
                .arg(commit.changedHosts.join(QStringLiteral(", "))));
    }
}

} // namespace

// The greeting is discarded, and failures carry the host prefix from withController.
TplimSuite1Image readController(const QString &host, const Invocation &invocation,
                                const QString &label)
{
    return withController(host, invocation, label, [](ControllerSession &session, const QString &) {
        return session.read();
    });
}

int runDiscover(const Invocation &invocation)
{
    invocation.expectArguments(0);
    const bool json = invocation.isSet(jsonOption);
    // A caller's time limit for the whole command (a scheduler's, Ansible's) bounds the wait
    const int limitMs = positiveNumber(invocation.parser, discoverTimeoutOption,
                                       std::numeric_limits<int>::max(), 1000);
    // Text lines as the controllers answer; the JSON document once the wait is over
    const QList<DiscoveryScan::Controller> found = scan(
        invocation,
        [json](const DiscoveryScan::Controller &controller) {
            if (!json) {
                out(QStringLiteral("%1\t%2\t%3\n")
                        .arg(controller.address.toString(), shown(controller.firstLine),
                             shown(controller.secondLine)));
            }
        },
        limitMs);
    // With --json as well, an empty scan prints no document and fails with the firewall hint.
    if (found.isEmpty())
        throw Failure {noAnswer()};
    if (json) {
        QJsonArray controllers;
        for (const DiscoveryScan::Controller &controller : found) {
            controllers.append(
                QJsonObject {{QStringLiteral("address"), controller.address.toString()},
                             {QStringLiteral("line1"), controller.firstLine},
                             {QStringLiteral("line2"), controller.secondLine}});
        }
        printJson(invocation.command.name,
                  QJsonObject {{QStringLiteral("controllers"), controllers}});
    }
    return ExitSuccess;
}

int runGet(const Invocation &invocation)
{
    const QString host = hostArgument(invocation.argument(0));
    const QString file = invocation.argument(1);
    invocation.expectArguments(2);
    // Checks the target before connecting, so an unwritable path fails without an exchange with
    // the controller.
    expectWritable(file);
    const bool json = invocation.isSet(jsonOption);
    // Writing the image to standard output would mix it with the JSON document.
    if (json && isStandardStream(file))
        throw UsageError {QStringLiteral("--json needs standard output; the image goes to a file")};
    const auto [image, greeting]
        = withController(host, invocation, QStringLiteral("get"),
                         [](ControllerSession &session, const QString &greeting) {
                             return std::make_pair(session.read(), greeting);
                         });
    // This is reached only after the full read returned, so a failed read leaves no file.
    writeImage(file, image);
    if (json) {
        printJson(invocation.command.name, controllerRecord(host, fileLabel(file, true), greeting));
        return ExitSuccess;
    }
    report(invocation, file,
           QStringLiteral("%1: read %2 (Image-Version: %3)\n")
               .arg(fileLabel(file, true), host, shown(greeting)));
    return ExitSuccess;
}

int runPut(const Invocation &invocation)
{
    return writeToController(invocation, false);
}

int runRestore(const Invocation &invocation)
{
    return writeToController(invocation, true);
}

int runBackup(const Invocation &invocation)
{
    const QString dir = invocation.argument(0);
    const bool json = invocation.isSet(jsonOption);
    const int parallel
        = positiveNumber(invocation.parser, parallelOption, BackupRunner::DefaultParallel);
    // Planning may run discovery and may throw. It runs before mkpath, so a failed plan creates no
    // folder.
    const BackupPlan plan = planBackup(invocation, dir);
    if (!QDir().mkpath(dir))
        throw Failure {
            QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(dir))};

    std::optional<BackupHistory> history;
    if (invocation.isSet(gitOption)) {
        // The history is prepared before any read, so a missing git program fails before the
        // controllers are contacted.
        history.emplace(dir);
        try {
            history->prepare();
        } catch (const PlimError &error) {
            throw Failure {error.englishMessage()};
        }
    }
    QList<BackupRunner::Result> results
        = backUp(invocation, parallel, plan.jobs, history.has_value());
    for (const BackupRunner::Result &result : plan.unreached)
        printBackupResult(invocation, result);
    // Read results come first, then the unreached ones, both for the commit and for the JSON
    // order.
    results += plan.unreached;
    QJsonObject document;
    if (history)
        printCommit(invocation, *history, results, document);

    const auto failed
        = std::count_if(results.cbegin(), results.cend(),
                        [](const BackupRunner::Result &result) { return !result.ok(); });
    if (json) {
        // Every result of the list, also those that no exchange produced
        QJsonArray records;
        for (const BackupRunner::Result &result : results)
            records.append(backupRecord(result));
        document.insert(QStringLiteral("folder"), QDir::toNativeSeparators(dir));
        document.insert(QStringLiteral("controllers"), records);
        printJson(invocation.command.name, document);
    }
    if (plan.nothingAnswered)
        diagnostic(noAnswer());
    // Example: 5 results with 2 failures print "2 of 5 controllers failed" and return ExitFailure.
    if (failed > 0) {
        diagnostic(QStringLiteral("%1 of %2 controllers failed").arg(failed).arg(results.size()));
        return ExitFailure;
    }
    return ExitSuccess;
}

} // namespace Cli
