// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/controllercommands.h"

#include "cli/backuphistory.h"
#include "cli/backuprunner.h"
#include "cli/controllersession.h"
#include "cli/imagecommands.h"
#include "cli/terminaloutput.h"
#include "core/common/plimerror.h"
#include "core/discovery/controllerdiscovery.h"
#include "core/discovery/discoveryscan.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <functional>
#include <optional>

namespace Cli {

const QCommandLineOption
    waitOption(QStringLiteral("wait"),
               QStringLiteral("How long to wait for answers to discovery, in seconds (default 5)."),
               QStringLiteral("seconds"));
const QCommandLineOption interfaceOption(
    QStringLiteral("interface"),
    QStringLiteral("Send discovery only to the broadcast address of this network interface."),
    QStringLiteral("name"));
const QCommandLineOption hostsOption(
    QStringLiteral("hosts"),
    QStringLiteral("Back up these controllers instead of the discovered ones (addresses "
                   "separated by commas or blanks). @FILE reads them from a file (@- from "
                   "standard input): blanks, commas and line breaks between them, blank lines "
                   "and everything after a # skipped."),
    QStringLiteral("addresses"));
const QCommandLineOption
    parallelOption(QStringLiteral("parallel"),
                   QStringLiteral("How many controllers are read at a time (default %1).")
                       .arg(BackupRunner::DefaultParallel),
                   QStringLiteral("n"));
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
        const QString greeting = session.open();
        return exchange(session, greeting);
    } catch (const PlimError &error) {
        progress.clear();
        throw Failure {host + QStringLiteral(": ") + error.englishMessage()};
    }
}

// Discovery as the options say; nothing found is a failure that names the firewall ports.
QList<DiscoveryScan::Controller>
discover(const Invocation &invocation,
         const std::function<void(const DiscoveryScan::Controller &)> &onFound)
{
    const QCommandLineParser &parser = invocation.parser;
    const int waitMs = positiveNumber(parser, waitOption, DiscoveryScan::DefaultWaitMs, 1000);
    QList<DiscoveryScan::Target> targets;
    try {
        targets = DiscoveryScan::broadcastTargets(parser.value(interfaceOption));
    } catch (const PlimError &error) {
        throw UsageError {error.englishMessage()};
    }
    DiscoveryScan scan(targets);
    scan.onFound = onFound;
    scan.onNote = diagnostic;
    QList<DiscoveryScan::Controller> found;
    try {
        found = scan.run(waitMs, DiscoveryRequest::Port);
    } catch (const PlimError &error) {
        throw Failure {error.englishMessage()};
    }
    if (found.isEmpty()) {
        throw Failure {QStringLiteral("no controller answered; a firewall must let UDP port %1 "
                                      "through in both directions")
                           .arg(DiscoveryRequest::Port)};
    }
    return found;
}

int writeToController(const Invocation &invocation, bool readBack)
{
    const QString host = hostArgument(invocation.argument(0));
    const QString file = invocation.argument(1);
    invocation.expectArguments(2);
    const TplimSuite1Image image = readImage(file);
    const QString greeting = withController(
        host, invocation, invocation.command.name,
        [&](ControllerSession &session, const QString &greeting) {
            session.write(image);
            if (readBack) {
                const TplimSuite1Image back = session.read();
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
            bytes = file.read(MaxHostFileSize + 1);
            if (file.error() != QFileDevice::NoError)
                throw PlimError(file.errorString());
        }
    } catch (const PlimError &error) {
        throw Failure {
            QStringLiteral("the host list %1 cannot be read: %2").arg(label, error.message())};
    }
    if (bytes.size() > MaxHostFileSize) {
        throw Failure {QStringLiteral("the host list %1 is larger than %2 bytes")
                           .arg(label)
                           .arg(MaxHostFileSize)};
    }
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
    for (const QString &host : hosts) {
        const QString address = hostArgument(host);
        if (!seen.contains(address)) {
            seen.insert(address);
            checked << address;
        }
    }
    return checked;
}

} // namespace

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
    discover(invocation, [json](const DiscoveryScan::Controller &controller) {
        if (json) {
            out(jsonLine({{QStringLiteral("address"), controller.address.toString()},
                          {QStringLiteral("line1"), controller.firstLine},
                          {QStringLiteral("line2"), controller.secondLine}}));
        } else {
            out(QStringLiteral("%1\t%2\t%3\n")
                    .arg(controller.address.toString(), shown(controller.firstLine),
                         shown(controller.secondLine)));
        }
    });
    return ExitSuccess;
}

int runGet(const Invocation &invocation)
{
    const QString host = hostArgument(invocation.argument(0));
    const QString file = invocation.argument(1);
    invocation.expectArguments(2);
    expectWritable(file);
    const auto [image, greeting]
        = withController(host, invocation, QStringLiteral("get"),
                         [](ControllerSession &session, const QString &greeting) {
                             return std::make_pair(session.read(), greeting);
                         });
    writeImage(file, image);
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
    const QCommandLineParser &parser = invocation.parser;
    const QString dir = invocation.argument(0);
    const bool json = parser.isSet(jsonOption);
    const int parallel = positiveNumber(parser, parallelOption, BackupRunner::DefaultParallel);

    QList<BackupRunner::Job> jobs;
    if (parser.isSet(hostsOption)) {
        for (const QString &host : hostList(parser))
            jobs.append({host, BackupRunner::fileName(dir, host)});
    } else {
        invocation.expectArguments(1);
        const auto found = discover(invocation, nullptr);
        for (const DiscoveryScan::Controller &controller : found) {
            const QString host = controller.address.toString();
            jobs.append({host, BackupRunner::fileName(dir, host)});
        }
    }
    if (jobs.isEmpty())
        throw UsageError {QStringLiteral("--hosts names no controller")};
    if (!QDir().mkpath(dir))
        throw Failure {
            QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(dir))};

    std::optional<BackupHistory> history;
    if (parser.isSet(gitOption)) {
        history.emplace(dir);
        try {
            history->prepare();
        } catch (const PlimError &error) {
            throw Failure {error.englishMessage()};
        }
    }

    BackupRunner runner(parallel, invocation.timeoutMs);
    TerminalProgress progress(invocation.progressBars(), QStringLiteral("backup"),
                              int(jobs.size()) * TerminalProgress::Segments);
    runner.onProgress = [&progress](int segments) { progress.setProgress(segments); };
    if (invocation.log)
        runner.onLog = [](const QString &host, const QString &line) {
            err(QStringLiteral("[%1] %2\n").arg(host, shown(line)));
        };
    int failed = 0;
    QString historyError;
    runner.onResult = [&](const BackupRunner::Result &result) {
        progress.clear();
        if (!result.ok())
            ++failed;
        if (history && result.ok()) {
            try {
                BackupHistory::writeText(result.fileName);
            } catch (const PlimError &error) {
                historyError = error.englishMessage();
            }
        }
        if (json) {
            QJsonObject object {{QStringLiteral("address"), result.host},
                                {QStringLiteral("ok"), result.ok()}};
            if (result.ok()) {
                object.insert(QStringLiteral("file"), QDir::toNativeSeparators(result.fileName));
                object.insert(QStringLiteral("imageVersion"), result.greeting);
            } else {
                object.insert(QStringLiteral("error"), result.error);
            }
            out(jsonLine(object));
        } else if (result.ok()) {
            out(QStringLiteral("%1 ok %2\n")
                    .arg(result.host, QDir::toNativeSeparators(result.fileName)));
        } else {
            out(QStringLiteral("%1 failed: %2\n").arg(result.host, shown(result.error)));
        }
    };
    const QList<BackupRunner::Result> results = runner.run(jobs);
    if (history) {
        if (!historyError.isEmpty())
            throw Failure {historyError};
        BackupHistory::Commit commit;
        try {
            commit = history->commit(results);
        } catch (const PlimError &error) {
            throw Failure {error.englishMessage()};
        }
        if (json) {
            QJsonObject object {
                {QStringLiteral("commit"), commit.id},
                {QStringLiteral("changed"), QJsonArray::fromStringList(commit.changedHosts)}};
            out(jsonLine(QJsonObject {{QStringLiteral("git"), object}}));
        } else if (commit.id.isEmpty()) {
            out(QStringLiteral("git: nothing changed, no commit\n"));
        } else {
            out(QStringLiteral("git: commit %1, %2 changed: %3\n")
                    .arg(commit.id.left(12))
                    .arg(commit.changedHosts.size())
                    .arg(commit.changedHosts.join(QStringLiteral(", "))));
        }
    }
    if (failed > 0) {
        diagnostic(QStringLiteral("%1 of %2 controllers failed").arg(failed).arg(jobs.size()));
        return ExitFailure;
    }
    return ExitSuccess;
}

} // namespace Cli
