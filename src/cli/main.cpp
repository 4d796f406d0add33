// plimsuite-cli: the suite's image commands for scripts and for many controllers at once.
// Results go to standard output, errors and diagnostics to standard error. Exit status 0 on
// success, 1 when the operation failed, 2 on wrong usage (diff: 1 when the images differ,
// 2 when they could not be read).

#include "cli/actionarguments.h"
#include "cli/backuphistory.h"
#include "cli/backuprunner.h"
#include "cli/controllersession.h"
#include "cli/imagereport.h"
#include "cli/recordingdialogs.h"
#include "core/common/plimerror.h"
#include "core/common/showntext.h"
#include "core/editor/controllerdiscovery.h"
#include "core/editor/discoveryscan.h"
#include "core/firmware/bootloaderupdate.h"
#include "core/firmware/firmwareprereqs.h"
#include "core/firmware/firmwarerelease.h"
#include "core/firmware/httpuploader.h"
#include "core/firmware/localaddress.h"
#include "core/firmware/mpfsupdate.h"
#include "core/firmware/tftpclient.h"
#include "core/image/imagefile.h"
#include "core/transfer/transferlog.h"
#include "core/transfer/transferprogress.h"
#include "plimversion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <optional>

#ifdef Q_OS_WIN
#include <io.h>
#define PLIM_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define PLIM_ISATTY(fd) isatty(fd)
#endif

namespace {

constexpr int exitSuccess = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;
constexpr int defaultTimeoutSeconds = 10;
const char programName[] = "plimsuite-cli";

void write(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// Texts from controllers, web servers and files pass through here: on a terminal their control
// characters and escape sequences are shown as symbols, never acted on.
void out(const QString &text)
{
    static const bool terminal = PLIM_ISATTY(1);
    write(stdout, terminal ? ShownText::terminal(text) : text);
}

void err(const QString &text)
{
    static const bool terminal = PLIM_ISATTY(2);
    write(stderr, terminal ? ShownText::terminal(text) : text);
}

// The progress bars' own carriage returns and erase sequences, which only this program writes.
void errControl(const QString &text)
{
    write(stderr, text);
}

QString jsonText(const QJsonDocument &document,
                 QJsonDocument::JsonFormat format = QJsonDocument::Indented)
{
    return QString::fromUtf8(ShownText::escapeJsonControls(document.toJson(format)));
}

// Wrong usage: one line, and the exit status that says so.
struct UsageError
{
    QString message;
};

// The operation failed: one line on standard error.
struct Failure
{
    QString message;
    int status = exitFailure;
};

QString jsonLine(const QJsonObject &object)
{
    return jsonText(QJsonDocument(object), QJsonDocument::Compact) + u'\n';
}

// Prints the exchanges' log lines with -v/--log.
class StderrLog final : public TransferLog
{
public:
    explicit StderrLog(bool enabled)
        : m_enabled(enabled)
    { }
    void Log(const QString &s) override
    {
        if (m_enabled)
            err(s + u'\n');
    }

private:
    bool m_enabled;
};

// A progress bar on standard error, drawn only when that is a terminal and no log is printed.
class TerminalProgress final : public TransferProgress
{
public:
    static constexpr int Segments = ImageTransfer::SegmentCount;

    TerminalProgress(bool enabled, const QString &label, int total = Segments)
        : m_enabled(enabled)
        , m_label(label)
        , m_total(total)
    { }
    ~TerminalProgress() override { clear(); }

    void setProgress(int done) override
    {
        if (!m_enabled)
            return;
        constexpr int width = 30;
        const int filled = m_total > 0 ? done * width / m_total : width;
        errControl(QStringLiteral("\r%1 [%2%3] %4/%5")
                       .arg(m_label, QString(filled, u'#'), QString(width - filled, u'.'))
                       .arg(done)
                       .arg(m_total));
        m_drawn = true;
    }
    void clear()
    {
        if (m_drawn)
            errControl(QStringLiteral("\r\033[K"));
        m_drawn = false;
    }

private:
    bool m_enabled;
    QString m_label;
    int m_total;
    bool m_drawn = false;
};

struct Globals
{
    bool log = false;
    int timeoutMs = defaultTimeoutSeconds * 1000;
    bool terminal = false;

    bool progressBars() const { return terminal && !log; }
};

struct Command
{
    QString name;
    QString synopsis;
    QString description;
    std::function<int(QCommandLineParser &, const Globals &)> run;
    std::function<void(QCommandLineParser &)> options;
};

const QCommandLineOption logOption({QStringLiteral("v"), QStringLiteral("log")},
                                   QStringLiteral("Print every protocol log line."));
const QCommandLineOption timeoutOption(
    QStringLiteral("timeout"),
    QStringLiteral("Longest wait for a controller's answer, in seconds (default 10)."),
    QStringLiteral("seconds"));
const QCommandLineOption jsonOption(QStringLiteral("json"),
                                    QStringLiteral("Print JSON instead of text."));
const QCommandLineOption allOption(QStringLiteral("all"),
                                   QStringLiteral("Show unassigned events and actions too."));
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
                   "separated by commas or blanks)."),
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

const QCommandLineOption
    yesOption({QStringLiteral("y"), QStringLiteral("yes")},
              QStringLiteral("Confirm the instructions at once instead of waiting for Enter."));
const QCommandLineOption ipOption(
    QStringLiteral("ip"),
    QStringLiteral("The device's address to try when it does not answer at the application "
                   "address of the firmware information file (asked for otherwise)."),
    QStringLiteral("address"));

QString positional(const QCommandLineParser &parser, int index, const QString &name)
{
    const QStringList arguments = parser.positionalArguments();
    if (index >= arguments.size())
        throw UsageError {QStringLiteral("missing argument %1").arg(name)};
    return arguments.at(index);
}

void expectArguments(const QCommandLineParser &parser, int count)
{
    const QStringList arguments = parser.positionalArguments();
    if (arguments.size() > count)
        throw UsageError {QStringLiteral("unexpected argument '%1'").arg(arguments.at(count))};
}

bool looksLikeAddress(const QString &text)
{
    static const QRegularExpression digitsAndDots(QStringLiteral("^[0-9.]+$"));
    return digitsAndDots.match(text).hasMatch();
}

// A controller's address: four decimal numbers 0..255 separated by dots.
QString hostArgument(const QString &text)
{
    static const QRegularExpression dotted(
        QStringLiteral("^[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}$"));
    QHostAddress address;
    if (!dotted.match(text).hasMatch() || !address.setAddress(text)
        || address.protocol() != QAbstractSocket::IPv4Protocol)
        throw UsageError {QStringLiteral("not an IPv4 address: '%1'").arg(text)};
    return address.toString();
}

// The option's number times scale; fallback (already scaled) when it is not given.
int positiveNumber(const QCommandLineParser &parser, const QCommandLineOption &option, int fallback,
                   int scale = 1)
{
    if (!parser.isSet(option))
        return fallback;
    bool ok = false;
    const double value = parser.value(option).toDouble(&ok);
    if (!ok || value <= 0 || value * scale > 24 * 3600 * 1000.0)
        throw UsageError {QStringLiteral("--%1 needs a positive number, not '%2'")
                              .arg(option.names().constLast(), parser.value(option))};
    return qMax(1, int(value * scale));
}

TplimSuite1Image readImage(const QString &fileName)
{
    try {
        return readImageFile(fileName);
    } catch (const PlimError &error) {
        throw Failure {error.message()};
    }
}

void writeImage(const QString &fileName, const TplimSuite1Image &image)
{
    try {
        writeImageFile(fileName, image);
    } catch (const PlimError &error) {
        throw Failure {error.message()};
    }
}

// Runs one exchange with a controller; a failure names the controller.
template<typename Exchange>
auto withController(const QString &host, const Globals &globals, const QString &label,
                    Exchange exchange)
{
    StderrLog log(globals.log);
    TerminalProgress progress(globals.progressBars(), label + QLatin1Char(' ') + host);
    ControllerSession session(host, log, progress, globals.timeoutMs);
    try {
        const QString greeting = session.open();
        return exchange(session, greeting, progress);
    } catch (const PlimError &error) {
        progress.clear();
        throw Failure {host + QStringLiteral(": ") + error.message()};
    }
}

// Discovery as the options say; nothing found is a failure that names the firewall ports.
QList<DiscoveryScan::Controller>
discover(const QCommandLineParser &parser,
         const std::function<void(const DiscoveryScan::Controller &)> &onFound)
{
    const int waitMs = positiveNumber(parser, waitOption, DiscoveryScan::DefaultWaitMs, 1000);
    QList<DiscoveryScan::Target> targets;
    try {
        targets = DiscoveryScan::broadcastTargets(parser.value(interfaceOption));
    } catch (const PlimError &error) {
        throw UsageError {error.message()};
    }
    DiscoveryScan scan(targets);
    scan.onFound = onFound;
    scan.onNote = [](const QString &note) {
        err(QStringLiteral("%1: %2\n").arg(QLatin1String(programName), note));
    };
    QList<DiscoveryScan::Controller> found;
    try {
        found = scan.run(waitMs, DiscoverySettings::Port);
    } catch (const PlimError &error) {
        throw Failure {error.message()};
    }
    if (found.isEmpty()) {
        throw Failure {QStringLiteral("no controller answered; a firewall must let UDP port %1 "
                                      "through in both directions")
                           .arg(DiscoverySettings::Port)};
    }
    return found;
}

// ---- commands ----

int runDiscover(QCommandLineParser &parser, const Globals &)
{
    expectArguments(parser, 0);
    const bool json = parser.isSet(jsonOption);
    discover(parser, [json](const DiscoveryScan::Controller &controller) {
        if (json) {
            out(jsonLine({{QStringLiteral("address"), controller.address.toString()},
                          {QStringLiteral("line1"), controller.firstLine},
                          {QStringLiteral("line2"), controller.secondLine}}));
        } else {
            out(QStringLiteral("%1\t%2\t%3\n")
                    .arg(controller.address.toString(), controller.firstLine,
                         controller.secondLine));
        }
    });
    return exitSuccess;
}

int runGet(QCommandLineParser &parser, const Globals &globals)
{
    const QString host = hostArgument(positional(parser, 0, QStringLiteral("HOST")));
    const QString file = positional(parser, 1, QStringLiteral("FILE"));
    expectArguments(parser, 2);
    const auto [image, greeting] = withController(
        host, globals, QStringLiteral("get"),
        [](ControllerSession &session, const QString &greeting, TerminalProgress &) {
            return std::make_pair(session.read(), greeting);
        });
    writeImage(file, image);
    out(QStringLiteral("%1: read %2 (Image-Version: %3)\n")
            .arg(QDir::toNativeSeparators(file), host, greeting));
    return exitSuccess;
}

int runPut(QCommandLineParser &parser, const Globals &globals, bool readBack)
{
    const QString host = hostArgument(positional(parser, 0, QStringLiteral("HOST")));
    const QString file = positional(parser, 1, QStringLiteral("FILE"));
    expectArguments(parser, 2);
    const TplimSuite1Image image = readImage(file);
    const QString greeting = withController(
        host, globals, readBack ? QStringLiteral("restore") : QStringLiteral("put"),
        [&](ControllerSession &session, const QString &greeting, TerminalProgress &) {
            session.write(image);
            if (readBack) {
                const TplimSuite1Image back = session.read();
                if (back != image) {
                    int first = 0;
                    while (back.constData()[first] == image.constData()[first])
                        ++first;
                    throw PlimError(QStringLiteral("the image read back differs from %1, first "
                                                   "at byte %2")
                                        .arg(QDir::toNativeSeparators(file))
                                        .arg(first));
                }
            }
            return greeting;
        });
    out(QStringLiteral("%1: %2 %3 (Image-Version: %4)\n")
            .arg(QDir::toNativeSeparators(file),
                 readBack ? QStringLiteral("restored to and read back from")
                          : QStringLiteral("written to"),
                 host, greeting));
    return exitSuccess;
}

int runShow(QCommandLineParser &parser, const Globals &)
{
    const QString file = positional(parser, 0, QStringLiteral("FILE"));
    expectArguments(parser, 1);
    const TplimSuite1Image image = readImage(file);
    const bool all = parser.isSet(allOption);
    if (parser.isSet(jsonOption))
        out(jsonText(QJsonDocument(ImageReport::showJson(image, all))));
    else
        out(ImageReport::showText(image, all));
    return exitSuccess;
}

int runDiff(QCommandLineParser &parser, const Globals &globals)
{
    const QString a = positional(parser, 0, QStringLiteral("A"));
    const QString b = positional(parser, 1, QStringLiteral("B"));
    expectArguments(parser, 2);

    // An existing file wins; otherwise something that looks like an address is a controller.
    const auto isController
        = [](const QString &text) { return !QFileInfo::exists(text) && looksLikeAddress(text); };
    if (isController(a))
        hostArgument(a);
    if (isController(b))
        hostArgument(b);

    const auto load = [&](const QString &source) {
        try {
            if (!isController(source))
                return readImage(source);
            const QString host = hostArgument(source);
            return withController(host, globals, QStringLiteral("read"),
                                  [](ControllerSession &session, const QString &,
                                     TerminalProgress &) { return session.read(); });
        } catch (Failure &failure) {
            // 1 means "they differ"; that they could not be compared is something else.
            failure.status = exitUsage;
            throw;
        }
    };
    const TplimSuite1Image imageA = load(a);
    const TplimSuite1Image imageB = load(b);
    const QString text = ImageReport::diffText(imageA, imageB);
    out(text);
    return text.isEmpty() ? exitSuccess : exitFailure;
}

int runSet(QCommandLineParser &parser, const Globals &)
{
    const QString file = positional(parser, 0, QStringLiteral("FILE"));
    const QString event = positional(parser, 1, QStringLiteral("EVENT"));
    const QString action = positional(parser, 2, QStringLiteral("ACTION"));
    const QString interface = positional(parser, 3, QStringLiteral("INTERFACE"));
    const QString command = positional(parser, 4, QStringLiteral("COMMAND"));
    expectArguments(parser, 5);

    ActionArguments arguments;
    try {
        arguments = ActionArguments::parse(event, action, interface, command);
    } catch (const PlimError &error) {
        throw UsageError {error.message()};
    }
    TplimSuite1Image image = readImage(file);
    TplimAction &slot = image.action(arguments.inTaskId, arguments.action);
    const TplimAction before = slot;
    slot = arguments.value;
    writeImage(file, image);
    out(QStringLiteral("%1: %2 / Aktion %3: %4 -> %5\n")
            .arg(QDir::toNativeSeparators(file), ImageReport::eventText(arguments.inTaskId))
            .arg(arguments.action)
            .arg(ImageReport::actionText(before), ImageReport::actionText(arguments.value)));
    return exitSuccess;
}

QStringList hostList(const QCommandLineParser &parser)
{
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    QStringList hosts;
    for (const QString &value : parser.values(hostsOption))
        hosts << value.split(separators, Qt::SkipEmptyParts);
    // "--hosts A B C": the addresses after the first are positional arguments
    hosts << parser.positionalArguments().mid(1);
    QStringList checked;
    for (const QString &host : hosts) {
        const QString address = hostArgument(host);
        if (!checked.contains(address))
            checked << address;
    }
    return checked;
}

int runBackup(QCommandLineParser &parser, const Globals &globals)
{
    const QString dir = positional(parser, 0, QStringLiteral("DIR"));
    const bool json = parser.isSet(jsonOption);
    const int parallel = positiveNumber(parser, parallelOption, BackupRunner::DefaultParallel);

    QList<BackupRunner::Job> jobs;
    if (parser.isSet(hostsOption)) {
        for (const QString &host : hostList(parser))
            jobs.append({host, BackupRunner::fileName(dir, host, QString())});
    } else {
        expectArguments(parser, 1);
        const auto found = discover(parser, nullptr);
        for (const DiscoveryScan::Controller &controller : found) {
            const QString host = controller.address.toString();
            jobs.append({host, BackupRunner::fileName(dir, host, controller.secondLine)});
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
            throw Failure {error.message()};
        }
    }

    BackupRunner runner(parallel, globals.timeoutMs);
    TerminalProgress progress(globals.progressBars(), QStringLiteral("backup"),
                              int(jobs.size()) * TerminalProgress::Segments);
    runner.onProgress = [&progress](int segments) { progress.setProgress(segments); };
    if (globals.log)
        runner.onLog = [](const QString &host, const QString &line) {
            err(QStringLiteral("[%1] %2\n").arg(host, line));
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
                historyError = error.message();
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
            out(QStringLiteral("%1 failed: %2\n").arg(result.host, result.error));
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
            throw Failure {error.message()};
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
        err(QStringLiteral("%1: %2 of %3 controllers failed\n")
                .arg(QLatin1String(programName))
                .arg(failed)
                .arg(jobs.size()));
        return exitFailure;
    }
    return exitSuccess;
}

// ---- firmware commands ----

// Settings for tests only: the local address of the reachability check, and the device's TFTP
// and HTTP ports (a test's servers listen on unprivileged loopback ports).
const char localAddressVariable[] = "PLIMSUITE_CLI_LOCAL_ADDRESS";
const char tftpPortVariable[] = "PLIMSUITE_CLI_TFTP_PORT";
const char httpPortVariable[] = "PLIMSUITE_CLI_HTTP_PORT";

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

std::unique_ptr<LocalAddressSource> localAddressSource()
{
    const QString fixed = qEnvironmentVariable(localAddressVariable);
    if (!fixed.isEmpty())
        return std::make_unique<FixedLocalAddress>(fixed);
    return std::make_unique<SystemLocalAddress>();
}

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
QString xifArgument(const QCommandLineParser &parser)
{
    const QString path = positional(parser, 0, QStringLiteral("XIF"));
    expectArguments(parser, 1);
    const QFileInfo info(path);
    if (!info.isFile())
        throw Failure {QStringLiteral("%1: no such file").arg(QDir::toNativeSeparators(path))};
    if (!info.isReadable())
        throw Failure {QStringLiteral("%1: cannot be read").arg(QDir::toNativeSeparators(path))};
    return info.absoluteFilePath();
}

QString boxText(const QString &text)
{
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return plain;
}

int runXif(QCommandLineParser &parser, const Globals &)
{
    const QString path = xifArgument(parser);
    const FirmwareRelease release = FirmwareRelease::load(path);
    const auto local = localAddressSource();
    const FirmwarePrereqs::Section bootloader
        = FirmwarePrereqs::bootloader(release.xifBootloader, path, *local);
    const FirmwarePrereqs::Section mpfs
        = FirmwarePrereqs::mpfs(release.xifMPFS, release.xifApplication, path, *local);
    // An active bootloader with another entry method cannot start its transfer.
    const bool methodKnown = BootloaderUpdate::methodSupported(release.xifBootloader);
    const bool bootloadStarts = bootloader.canStart && methodKnown;
    const QList<std::pair<QString, const FirmwarePrereqs::Section *>> sections
        = {{QStringLiteral("Bootloader"), &bootloader}, {QStringLiteral("MPFS"), &mpfs}};

    if (parser.isSet(jsonOption)) {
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
        if (bootloader.outOfRange)
            bootloaderObject.insert(QStringLiteral("proposal"), bootloader.proposal);
        bootloaderObject.insert(QStringLiteral("canStart"), bootloadStarts);
        bootloaderObject.insert(QStringLiteral("methodSupported"), methodKnown);
        QJsonObject mpfsObject = section(mpfs);
        mpfsObject.insert(QStringLiteral("canStart"), mpfs.canStart);
        QJsonObject object {{QStringLiteral("file"), QDir::toNativeSeparators(path)},
                            {QStringLiteral("caption"), FirmwareRelease::contentCaption(path)},
                            {QStringLiteral("tree"), tree},
                            {QStringLiteral("bootloader"), bootloaderObject},
                            {QStringLiteral("mpfs"), mpfsObject}};
        if (!release.refusals.isEmpty())
            object.insert(QStringLiteral("refused"), QJsonArray::fromStringList(release.refusals));
        out(jsonText(QJsonDocument(object)));
        return exitSuccess;
    }

    QString text = FirmwareRelease::contentCaption(path) + u'\n';
    for (const FirmwareRelease::Node &node : release.nodes) {
        text += node.text + u'\n';
        for (const QString &child : node.children)
            text += QStringLiteral("  ") + child + u'\n';
    }
    text += QStringLiteral("\nSystemanpassungen vor dem Update\n");
    for (const auto &[name, rows] : sections) {
        text += name + u'\n';
        for (const FirmwarePrereqs::Label *row : {&rows->enabled, &rows->subnet, &rows->filename})
            text += QStringLiteral("  %1 %2\n")
                        .arg(FirmwarePrereqs::appearanceName(row->appearance), -8)
                        .arg(row->text);
        if (rows == &bootloader && bootloader.outOfRange)
            text += QStringLiteral("  Vorschlag: ") + bootloader.proposal + u'\n';
    }
    const auto state = [](bool starts) {
        return starts ? QStringLiteral("can start") : QStringLiteral("cannot start");
    };
    text += QStringLiteral("\nBootloader update: %1").arg(state(bootloadStarts));
    if (bootloader.canStart && !methodKnown)
        text += QStringLiteral(" (no transfer procedure for the method '%1')")
                    .arg(release.xifBootloader.sMethod);
    text += QStringLiteral("\nMPFS update: %1\n").arg(state(mpfs.canStart));
    // A release reads only its own folder: say which names it may not use, and why.
    for (const QString &refusal : release.refusals)
        text += refusal + u'\n';
    out(text);
    return exitSuccess;
}

// The tool's boxes, displays and device IP dialog on a terminal: instructions on standard
// output, confirmed by Enter (or at once with --yes); errors on standard error; step and
// progress texts as lines, the byte counts as a bar when standard error is a terminal.
class ConsoleFirmware final : public Dialogs,
                              public FirmwareUpdateDisplay,
                              public DeviceAddressPrompt
{
public:
    ConsoleFirmware(bool confirmAtOnce, const QString &retryAddress, bool terminal)
        : m_confirmAtOnce(confirmAtOnce)
        , m_retryAddress(retryAddress)
        , m_terminal(terminal)
    { }

    QStringList errors;

    MsgButton messageBox(MsgKind kind, const QString &text, MsgButtons buttons) override
    {
        flushProgress();
        switch (kind) {
        case MsgKind::Error:
        case MsgKind::Warning:
            errors << RecordingDialogs::oneLine(text);
            err(QStringLiteral("%1: %2\n").arg(QLatin1String(programName), errors.last()));
            break;
        case MsgKind::Plain:
            out(boxText(text));
            if (!text.endsWith(u'\n'))
                out(QStringLiteral("\n"));
            break;
        case MsgKind::Information:
        case MsgKind::Confirmation:
            out(boxText(text) + u'\n');
            if (!m_confirmAtOnce) {
                err(QStringLiteral("[Enter] "));
                readLine();
            }
            break;
        }
        return (buttons & Ok) ? Ok : (buttons & Yes) ? Yes : NoButton;
    }
    QString openFileName(const FileRequest &) override { return {}; }
    QString saveFileName(const FileRequest &) override { return {}; }
    // The clients wait in event loops of their own.
    void processEvents() override { }

    void setStep(const QString &text, int, int) override { line(text); }
    void setProgressText(const QString &text) override { line(text); }
    void setProgress(qint64 count, const QString &text) override
    {
        m_pendingProgress = text;
        if (m_terminal) {
            constexpr int width = 30;
            const int filled
                = m_maximum > 0 ? int(qMin<qint64>(count, m_maximum) * width / m_maximum) : 0;
            errControl(QStringLiteral("\r[%1%2] %3/%4")
                           .arg(QString(filled, u'#'), QString(width - filled, u'.'))
                           .arg(count)
                           .arg(m_maximum));
            m_barDrawn = true;
        }
    }
    void setProgressMinimum(qint64) override { }
    void setProgressMaximum(qint64 maximum) override { m_maximum = maximum; }
    void setProgressValue(qint64) override { clearBar(); }
    void attemptFailed(const QString &reason) override
    {
        flushProgress();
        err(QStringLiteral("%1: %2\n").arg(QLatin1String(programName), reason));
    }

    std::optional<QString> askAddress(const QString &fileAddress, const QString &failure) override
    {
        flushProgress();
        err(QStringLiteral("%1: %2: %3\n").arg(QLatin1String(programName), fileAddress, failure));
        if (!m_retryAddress.isEmpty())
            return m_retryAddress;
        if (m_confirmAtOnce) {
            err(QStringLiteral("%1: give --ip ADDRESS to try the device at another address\n")
                    .arg(QLatin1String(programName)));
            return std::nullopt;
        }
        out(MpfsUpdate::deviceAddressQuestion() + u'\n');
        err(QStringLiteral("IP-Adresse [%1]: ").arg(fileAddress));
        const std::optional<QString> typed = readLine();
        if (!typed)
            return std::nullopt;
        return typed->trimmed().isEmpty() ? fileAddress : typed->trimmed();
    }

    void flushProgress()
    {
        clearBar();
        if (!m_pendingProgress.isEmpty())
            out(m_pendingProgress + u'\n');
        m_pendingProgress.clear();
    }

private:
    void line(const QString &text)
    {
        flushProgress();
        out(text + u'\n');
    }
    void clearBar()
    {
        if (m_barDrawn)
            errControl(QStringLiteral("\r\033[K"));
        m_barDrawn = false;
    }
    static std::optional<QString> readLine()
    {
        std::string typed;
        if (!std::getline(std::cin, typed))
            return std::nullopt;
        return QString::fromLocal8Bit(typed.c_str());
    }

    bool m_confirmAtOnce;
    QString m_retryAddress;
    bool m_terminal;
    QString m_pendingProgress;
    qint64 m_maximum = 0;
    bool m_barDrawn = false;
};

// Why a section's image cannot be used when its name was refused, else the label's text.
QString refusalOr(const FirmwareRelease &release, const QString &section, const QString &text)
{
    for (const QString &refusal : release.refusals) {
        if (refusal.startsWith(section + u' '))
            return refusal;
    }
    return text;
}

int runBootload(QCommandLineParser &parser, const Globals &globals)
{
    const QString path = xifArgument(parser);
    const int port = portVariable(tftpPortVariable, TftpClient::DefaultPort);
    const FirmwareRelease release = FirmwareRelease::load(path);
    if (!release.xifBootloader.Enable)
        throw Failure {
            QStringLiteral("the release holds no bootloader update (Bootloader inaktiv)")};
    const auto local = localAddressSource();
    const FirmwarePrereqs::Section check
        = FirmwarePrereqs::bootloader(release.xifBootloader, path, *local);
    if (!check.canStart)
        throw Failure {refusalOr(release, QStringLiteral("BOOTLOADER"), check.filename.text)};

    ConsoleFirmware console(parser.isSet(yesOption), QString(), globals.terminal);
    // Out of range is reported, not enforced, as in the window.
    if (check.outOfRange)
        console.messageBox(Dialogs::MsgKind::Warning, FirmwarePrereqs::proposalText(check.proposal),
                           Dialogs::Ok);
    TftpClient tftp;
    tftp.setPort(quint16(port));
    const FirmwareUpdateOutcome outcome
        = BootloaderUpdate(console, console, tftp).run(release.xifBootloader, path);
    console.flushProgress();
    if (outcome == FirmwareUpdateOutcome::Succeeded)
        return exitSuccess;
    if (BootloaderUpdate::methodSupported(release.xifBootloader))
        err(QStringLiteral("%1: the bootloader did not take the image in %2 attempts\n")
                .arg(QLatin1String(programName))
                .arg(BootloaderUpdate::Attempts));
    return exitFailure;
}

int runMpfs(QCommandLineParser &parser, const Globals &globals)
{
    const QString path = xifArgument(parser);
    const QString retry = parser.isSet(ipOption) ? hostArgument(parser.value(ipOption)) : QString();
    const int port = portVariable(httpPortVariable, -1);
    const FirmwareRelease release = FirmwareRelease::load(path);
    if (!release.xifMPFS.Enable)
        throw Failure {QStringLiteral("the release holds no MPFS update (MPFS-Upload inaktiv)")};
    const auto local = localAddressSource();
    const FirmwarePrereqs::Section check
        = FirmwarePrereqs::mpfs(release.xifMPFS, release.xifApplication, path, *local);
    if (!check.canStart)
        throw Failure {refusalOr(release, QStringLiteral("MPFS"), check.filename.text)};

    ConsoleFirmware console(parser.isSet(yesOption), retry, globals.terminal);
    if (check.outOfRange)
        console.messageBox(Dialogs::MsgKind::Warning, check.subnet.text, Dialogs::Ok);
    HttpUploader http;
    // --timeout bounds the wait for the device's answer and any time without progress.
    http.setTimeLimits(globals.timeoutMs, globals.timeoutMs);
    MpfsUpdate update(console, console, http, &console);
    update.setHttpPort(port);
    const FirmwareUpdateOutcome outcome = update.run(release.xifApplication, release.xifMPFS, path);
    console.flushProgress();
    if (outcome == FirmwareUpdateOutcome::Cancelled)
        err(QStringLiteral("%1: no second attempt\n").arg(QLatin1String(programName)));
    return outcome == FirmwareUpdateOutcome::Succeeded ? exitSuccess : exitFailure;
}

const std::vector<Command> &commands()
{
    static const std::vector<Command> list = {
        {QStringLiteral("discover"), QString(),
         QStringLiteral("Lists the controllers that answer the discovery request: address and "
                        "the two lines of the reply, tab-separated. The request goes to "
                        "255.255.255.255 and to the broadcast address of every network interface "
                        "that is up, several times during the wait."),
         runDiscover,
         [](QCommandLineParser &p) {
             p.addOptions({waitOption, interfaceOption, jsonOption});
         }},
        {QStringLiteral("get"), QStringLiteral("HOST FILE"),
         QStringLiteral("Reads the controller's image into FILE. The file is written only when "
                        "all 96 segments and the consistency mark are right."),
         runGet, nullptr},
        {QStringLiteral("put"), QStringLiteral("HOST FILE"),
         QStringLiteral("Writes the image in FILE to the controller."),
         [](QCommandLineParser &p, const Globals &g) { return runPut(p, g, false); }, nullptr},
        {QStringLiteral("restore"), QStringLiteral("HOST FILE"),
         QStringLiteral("Writes the image in FILE to the controller, reads it back and compares "
                        "it byte for byte."),
         [](QCommandLineParser &p, const Globals &g) { return runPut(p, g, true); }, nullptr},
        {QStringLiteral("show"), QStringLiteral("FILE"),
         QStringLiteral("Shows the identifiers, the consistency mark and the handler table of "
                        "an image file."),
         runShow,
         [](QCommandLineParser &p) {
             p.addOptions({allOption, jsonOption});
         }},
        {QStringLiteral("diff"), QStringLiteral("A B"),
         QStringLiteral("Compares two images, each an image file or a controller's address. "
                        "Exit status 0 when equal, 1 when they differ, 2 when they could not be "
                        "compared."),
         runDiff, nullptr},
        {QStringLiteral("set"), QStringLiteral("FILE EVENT ACTION INTERFACE COMMAND"),
         QStringLiteral("Writes one action of the handler table, by codes or display texts, "
                        "e.g. set a.plim1 \"Taste 1 / drücken\" 1 \"LED 3\" \"blinken 1\". "
                        "\"nicht belegt\" with \"bitte auswählen\" (or 0 0) clears the action."),
         runSet, nullptr},
        {QStringLiteral("backup"), QStringLiteral("DIR"),
         QStringLiteral(
             "Reads every discovered controller (or those given with --hosts), "
             "several at a time, into DIR/<address>_<second reply line>.plim1; with --git "
             "DIR keeps their history."),
         runBackup,
         [](QCommandLineParser &p) {
             p.addOptions(
                 {hostsOption, parallelOption, jsonOption, waitOption, interfaceOption, gitOption});
         }},
        {QStringLiteral("xif"), QStringLiteral("XIF"),
         QStringLiteral("Shows a firmware release as the firmware update window does: the "
                        "content of the firmware information file, the eight prerequisite "
                        "results (good, bad or inactive) and whether each update can start."),
         runXif, [](QCommandLineParser &p) { p.addOption(jsonOption); }},
        {QStringLiteral("bootload"), QStringLiteral("XIF"),
         QStringLiteral("Writes the release's firmware image into the device's bootloader over "
                        "TFTP: follow the two instructions (each confirmed by Enter); the "
                        "transfer is tried five times right after the second."),
         runBootload, [](QCommandLineParser &p) { p.addOption(yesOption); }},
        {QStringLiteral("mpfs"), QStringLiteral("XIF"),
         QStringLiteral("Uploads the release's MPFS image to the device's web server. When the "
                        "device does not answer at the file's application address, it is tried "
                        "once more at the address given with --ip (or typed when asked)."),
         runMpfs,
         [](QCommandLineParser &p) {
             p.addOptions({ipOption, yesOption});
         }},
    };
    return list;
}

// What the tool's and each command's help say beyond the command's description: a line for the
// command list, each argument, and whether the command talks to a controller over the image
// transfer (only those take --timeout and -v).
struct CommandHelp
{
    QString summary;
    QList<std::pair<QString, QString>> arguments;
    bool talksToController = false;
};

CommandHelp commandHelp(const QString &name)
{
    const QString host = QStringLiteral("HOST");
    const QString hostText = QStringLiteral("The controller's IPv4 address, e.g. 10.0.0.21.");
    const QString file = QStringLiteral("FILE");
    const QString xif = QStringLiteral("XIF");
    const QString xifText = QStringLiteral("The release's firmware information file (*.xif); "
                                           "its images lie in the same folder.");
    static const QHash<QString, CommandHelp> help = {
        {QStringLiteral("discover"),
         {QStringLiteral("List the controllers on the network"), {}, false}},
        {QStringLiteral("get"),
         {QStringLiteral("Read a controller's image into a file"),
          {{host, hostText}, {file, QStringLiteral("The image file to write (*.plim1).")}},
          true}},
        {QStringLiteral("put"),
         {QStringLiteral("Write an image file to a controller"),
          {{host, hostText}, {file, QStringLiteral("The image file to send (*.plim1).")}},
          true}},
        {QStringLiteral("restore"),
         {QStringLiteral("Write an image file to a controller and check it"),
          {{host, hostText}, {file, QStringLiteral("The image file to send (*.plim1).")}},
          true}},
        {QStringLiteral("show"),
         {QStringLiteral("Show an image file"),
          {{file, QStringLiteral("The image file (*.plim1).")}},
          false}},
        {QStringLiteral("diff"),
         {QStringLiteral("Compare two images (files or controllers)"),
          {{QStringLiteral("A"), QStringLiteral("An image file or a controller's address.")},
           {QStringLiteral("B"), QStringLiteral("An image file or a controller's address.")}},
          true}},
        {QStringLiteral("set"),
         {QStringLiteral("Write one action of an image file"),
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
          false}},
        {QStringLiteral("backup"),
         {QStringLiteral("Read every controller into a folder"),
          {{QStringLiteral("DIR"), QStringLiteral("The folder the image files go to.")}},
          true}},
        {QStringLiteral("xif"),
         {QStringLiteral("Show a firmware release and what its updates need"),
          {{xif, xifText}},
          false}},
        {QStringLiteral("bootload"),
         {QStringLiteral("Update a device's firmware through its bootloader (TFTP)"),
          {{xif, xifText}},
          false}},
        {QStringLiteral("mpfs"),
         {QStringLiteral("Upload a device's web file system (HTTP)"), {{xif, xifText}}, false}},
    };
    return help.value(name);
}

QString toolHelp()
{
    QString text = QStringLiteral("Usage: %1 [-v] [--timeout SECONDS] COMMAND [options] "
                                  "[arguments]\n\nCommands:\n")
                       .arg(QLatin1String(programName));
    int width = 0;
    for (const Command &command : commands())
        width = std::max(width, int(command.name.size()));
    for (const Command &command : commands()) {
        text += QStringLiteral("  %1  %2\n")
                    .arg(command.name.leftJustified(width), commandHelp(command.name).summary);
    }
    text += QStringLiteral(
                "\nOptions:\n"
                "  -v, --log           Print every protocol log line.\n"
                "  --timeout SECONDS   Longest wait for a controller's answer (default %1).\n"
                "  -h, --help          Show this help, or with a command that command's.\n"
                "  --version           Show the version.\n"
                "-v and --timeout apply to the commands that talk to a controller: get, put, "
                "restore, diff, backup.\n"
                "\n%2 COMMAND --help describes a command, its arguments and its options.\n")
                .arg(defaultTimeoutSeconds)
                .arg(QLatin1String(programName));
    return text;
}

int usage(const QString &message, const QString &command = QString())
{
    const QString help = command.isEmpty()
        ? QStringLiteral("%1 --help").arg(QLatin1String(programName))
        : QStringLiteral("%1 %2 --help").arg(QLatin1String(programName), command);
    err(QStringLiteral("%1: %2 (see '%3')\n").arg(QLatin1String(programName), message, help));
    return exitUsage;
}

int runCommand(const Command &command, QStringList arguments)
{
    const CommandHelp help = commandHelp(command.name);
    QCommandLineParser parser;
    parser.setApplicationDescription(command.description);
    for (const auto &[name, text] : help.arguments)
        parser.addPositionalArgument(name, text);
    if (help.talksToController)
        parser.addOptions({logOption, timeoutOption});
    if (command.options)
        command.options(parser);
    const QCommandLineOption helpOption = parser.addHelpOption();
    arguments.prepend(QStringLiteral("%1 %2").arg(QLatin1String(programName), command.name));
    if (!parser.parse(arguments))
        return usage(parser.errorText(), command.name);
    if (parser.isSet(helpOption)) {
        // The usage line names the command
        QString text = parser.helpText();
        const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
        text.replace(0, lineEnd,
                     QStringLiteral("Usage: %1 %2 [options]%3%4")
                         .arg(QLatin1String(programName), command.name,
                              command.synopsis.isEmpty() ? QString() : QStringLiteral(" "),
                              command.synopsis));
        // Qt's own options (--help-all) mean nothing to a tool without a window
        static const QRegularExpression qtOptions(QStringLiteral("\n  --help-all[^\n]*"));
        text.remove(qtOptions);
        out(text);
        return exitSuccess;
    }

    try {
        Globals globals;
        if (help.talksToController) {
            globals.log = parser.isSet(logOption);
            globals.timeoutMs = positiveNumber(parser, timeoutOption, globals.timeoutMs, 1000);
        }
        globals.terminal = PLIM_ISATTY(2);
        return command.run(parser, globals);
    } catch (const UsageError &error) {
        return usage(error.message, command.name);
    } catch (const Failure &failure) {
        err(QStringLiteral("%1: %2\n").arg(QLatin1String(programName), failure.message));
        return failure.status;
    } catch (const std::exception &failure) {
        err(QStringLiteral("%1: %2\n").arg(QLatin1String(programName), errorText(failure)));
        return exitFailure;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QLatin1String(programName));
    QCoreApplication::setApplicationVersion(QStringLiteral(PLIM_VERSION));

    QStringList arguments = QCoreApplication::arguments().mid(1);
    // The command is the first argument that is not an option (or the value of --timeout).
    int commandIndex = -1;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--timeout")) {
            ++i;
            continue;
        }
        if (!argument.startsWith(QLatin1Char('-'))) {
            commandIndex = i;
            break;
        }
    }
    if (commandIndex < 0) {
        if (arguments.contains(QLatin1String("--version"))) {
            out(QStringLiteral("%1 %2\n").arg(QLatin1String(programName),
                                              QStringLiteral(PLIM_VERSION)));
            return exitSuccess;
        }
        if (arguments.contains(QLatin1String("--help"))
            || arguments.contains(QLatin1String("-h"))) {
            out(toolHelp());
            return exitSuccess;
        }
        return usage(QStringLiteral("no command given"));
    }
    const QString name = arguments.takeAt(commandIndex);
    for (const Command &command : commands()) {
        if (command.name == name)
            return runCommand(command, arguments);
    }
    return usage(QStringLiteral("unknown command '%1'").arg(name));
}
