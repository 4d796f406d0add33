// plimsuite-cli: the suite's image commands for scripts and for many controllers at once.
// Results go to standard output, errors and diagnostics to standard error. Exit status 0 on
// success, 1 when the operation failed, 2 on wrong usage (diff: 1 when the images differ,
// 2 when they could not be read).

#include "cli/actionarguments.h"
#include "cli/backuprunner.h"
#include "cli/controllersession.h"
#include "cli/discoveryscan.h"
#include "cli/imagereport.h"
#include "common/plimerror.h"
#include "editor/controllerdiscovery.h"
#include "image/imagefile.h"
#include "transfer/transferlog.h"
#include "transfer/transferprogress.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdio>
#include <functional>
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

void out(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void err(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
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
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + u'\n';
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
        err(QStringLiteral("\r%1 [%2%3] %4/%5")
                .arg(m_label, QString(filled, u'#'), QString(width - filled, u'.'))
                .arg(done)
                .arg(m_total));
        m_drawn = true;
    }
    void clear()
    {
        if (m_drawn)
            err(QStringLiteral("\r\033[K"));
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
                   QStringLiteral("How many controllers are read at a time (default 8)."),
                   QStringLiteral("n"));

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
        out(QString::fromUtf8(QJsonDocument(ImageReport::showJson(image, all)).toJson()));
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

    BackupRunner runner(parallel, globals.timeoutMs);
    TerminalProgress progress(globals.progressBars(), QStringLiteral("backup"),
                              int(jobs.size()) * TerminalProgress::Segments);
    runner.onProgress = [&progress](int segments) { progress.setProgress(segments); };
    if (globals.log)
        runner.onLog = [](const QString &host, const QString &line) {
            err(QStringLiteral("[%1] %2\n").arg(host, line));
        };
    int failed = 0;
    runner.onResult = [&](const BackupRunner::Result &result) {
        progress.clear();
        if (!result.ok())
            ++failed;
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
    runner.run(jobs);
    if (failed > 0) {
        err(QStringLiteral("%1: %2 of %3 controllers failed\n")
                .arg(QLatin1String(programName))
                .arg(failed)
                .arg(jobs.size()));
        return exitFailure;
    }
    return exitSuccess;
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
         QStringLiteral("Reads every discovered controller (or those given with --hosts), "
                        "several at a time, into DIR/<address>_<second reply line>.plim1."),
         runBackup,
         [](QCommandLineParser &p) {
             p.addOptions({hostsOption, parallelOption, jsonOption, waitOption, interfaceOption});
         }},
    };
    return list;
}

QString toolHelp()
{
    QString text = QStringLiteral("Usage: %1 [-v] [--timeout SECONDS] COMMAND [options] "
                                  "[arguments]\n\nCommands:\n")
                       .arg(QLatin1String(programName));
    for (const Command &command : commands())
        text += QStringLiteral("  %1 %2\n").arg(command.name, command.synopsis);
    text += QStringLiteral("\n%1 COMMAND --help describes a command.\n")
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
    QCommandLineParser parser;
    parser.setApplicationDescription(command.description);
    parser.addPositionalArgument(command.synopsis, QString());
    parser.addOptions({logOption, timeoutOption});
    if (command.options)
        command.options(parser);
    const QCommandLineOption helpOption = parser.addHelpOption();
    arguments.prepend(QStringLiteral("%1 %2").arg(QLatin1String(programName), command.name));
    if (!parser.parse(arguments))
        return usage(parser.errorText(), command.name);
    if (parser.isSet(helpOption)) {
        out(parser.helpText());
        return exitSuccess;
    }

    try {
        Globals globals;
        globals.log = parser.isSet(logOption);
        globals.timeoutMs = positiveNumber(parser, timeoutOption, globals.timeoutMs, 1000);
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
