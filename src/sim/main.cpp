// SPDX-License-Identifier: GPL-3.0-or-later
// plimcontrol-sim: a simulated plimControl for demonstrations and end-to-end tests. It answers
// discovery, serves the image transfer with an image kept in a file, and reports key presses.
// With --count it is a whole fleet: many controllers, each on an address of its own, served by
// the one thread and event loop of this program.

#include "core/common/directconnections.h"
#include "core/protocol/discoveryrequest.h"
#include "core/protocol/imageprotocol.h"
#include "core/protocol/testevent.h"
#include "plimversion.h"
#include "sim/simanswerqueue.h"
#include "sim/simcontroller.h"
#include "sim/simdiscoveryresponder.h"
#include "sim/simidlesockets.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace {

constexpr int usageError = 2;
constexpr int startFailure = 1;

void say(const QString &text)
{
    std::fputs(qPrintable(text + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

int usage(const QString &message)
{
    std::fprintf(stderr, "plimcontrol-sim: %s (see --help)\n", qPrintable(message));
    return usageError;
}

std::optional<QHostAddress> ipv4Address(const QString &text)
{
    QHostAddress address;
    if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return std::nullopt;
    return address;
}

std::optional<int> keyNumber(const QString &text)
{
    bool ok = false;
    const int key = text.toInt(&ok);
    if (!ok || key < 1 || key > 8)
        return std::nullopt;
    return key;
}

// Most a fleet may hold: each controller takes a few sockets of the program's own.
constexpr int maxCount = 5000;

// Each controller of a fleet takes three or four descriptors (its transfer port, its discovery
// socket and those of the broadcast addresses, the connections): the usual soft limit is
// raised as far as the system allows.
void raiseDescriptorLimit()
{
#ifdef Q_OS_UNIX
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
#endif
}

std::optional<QList<int>> numberList(const QString &text, int highest)
{
    QList<int> numbers;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (!ok || n < 1 || n > highest)
            return std::nullopt;
        numbers.append(n);
    }
    if (numbers.isEmpty())
        return std::nullopt;
    return numbers;
}

struct Simulator
{
    SimController &controller;
    QHostAddress reportTo {QHostAddress::LocalHost};

    // A line typed on standard input: "key N...", "to HOST", "quit", "help"
    void command(const QString &line)
    {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            return;
        const QString verb = words.first().toLower();
        if (verb == QLatin1String("key") && words.size() > 1) {
            for (int i = 1; i < words.size(); ++i) {
                if (const auto key = keyNumber(words[i]))
                    controller.sendKeyReport(reportTo, *key);
                else
                    say(QStringLiteral("no key: %1 (1 to 8)").arg(words[i]));
            }
        } else if (verb == QLatin1String("to") && words.size() == 2) {
            if (const auto host = ipv4Address(words[1])) {
                reportTo = *host;
                say(QStringLiteral("key reports go to %1").arg(reportTo.toString()));
            } else {
                say(QStringLiteral("no IPv4 address: %1").arg(words[1]));
            }
        } else if (verb == QLatin1String("quit")) {
            QCoreApplication::quit();
        } else {
            say(QStringLiteral("commands: key N [N...] | to HOST | quit"));
        }
    }
};

// Standard input is read on a thread of its own (a blocking read works on every platform);
// each line is handed to the main thread. The thread is left behind at the end: it may be
// blocked in a read that nothing interrupts.
void readCommands(Simulator &simulator)
{
    std::thread([&simulator] {
        std::string line;
        while (std::getline(std::cin, line)) {
            const QString text = QString::fromLocal8Bit(line.c_str()).trimmed();
            QMetaObject::invokeMethod(
                qApp, [&simulator, text] { simulator.command(text); }, Qt::QueuedConnection);
        }
    }).detach();
}

// What the command line asks for, every option read and checked.
struct Options
{
    QHostAddress address;
    QString line1;
    QString line2;
    QString greeting;
    QString imageFile;
    QString imageDir;
    SimFaults faults;
    QHostAddress reportTo {QHostAddress::LocalHost};
    QList<int> keys;
    int count = 1;
    int replyDelay = 0;
    // The controllers that have the faults; empty: all
    QList<int> faulty;

    QHostAddress addressOf(int number) const
    {
        return count > 1 ? QHostAddress(address.toIPv4Address() + quint32(number - 1)) : address;
    }
    // The second discovery line of controller number n; a fleet's end with their number.
    QString secondLine(int number) const
    {
        return count > 1 ? line2 + QLatin1Char(' ') + QString::number(number) : line2;
    }
};

// Reads the command line into options and checks all of them before anything is bound: a
// usage message when something is wrong. --help and --version end the program here.
std::variant<Options, QString> readOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral(
            "A simulated plimControl: answers discovery on UDP port %1, serves the image transfer "
            "on TCP port %2 and sends key reports to UDP port %3 of a computer.\n"
            "Lines on standard input: \"key N [N...]\" reports keys 1 to 8, \"to HOST\" sets where "
            "key reports go, \"quit\" ends the simulator.")
            .arg(DiscoveryRequest::Port)
            .arg(ImageProtocol::Port)
            .arg(TestEvent::Port));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption bindOption(
        QStringLiteral("bind"),
        QStringLiteral("The controller's address; several simulators run side by side on "
                       "127.0.0.2, 127.0.0.3, ...; 0.0.0.0 serves every interface of the computer "
                       "(default 127.0.0.1, this computer only)."),
        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption line1Option(QStringLiteral("line1"),
                                         QStringLiteral("First line of the discovery reply."),
                                         QStringLiteral("text"), QStringLiteral("plimControl"));
    const QCommandLineOption line2Option(QStringLiteral("line2"),
                                         QStringLiteral("Second line of the discovery reply."),
                                         QStringLiteral("text"), QStringLiteral("plimControl-Sim"));
    const QCommandLineOption greetingOption(
        QStringLiteral("greeting"), QStringLiteral("Image version sent when a suite connects."),
        QStringLiteral("text"), QStringLiteral("plimControl Image 1.0 (simulated)"));
    const QCommandLineOption imageOption(
        QStringLiteral("image"),
        QStringLiteral("File the controller's image is kept in; created with a built-in image "
                       "when missing (default: in memory only)."),
        QStringLiteral("file"));
    const QCommandLineOption faultOption(
        QStringLiteral("fault"),
        QStringLiteral("A fault at a segment (0 to 95, default 0): checksum (wrong checksum in "
                       "the data frame), w (upload answered \"W\"), drop (connection closed), "
                       "stall (no more answers). May be given several times."),
        QStringLiteral("kind[@segment]"));
    const QCommandLineOption reportToOption(
        QStringLiteral("report-to"),
        QStringLiteral("Computer that key reports go to (default 127.0.0.1)."),
        QStringLiteral("host"));
    const QCommandLineOption keyOption(QStringLiteral("key"),
                                       QStringLiteral("Report key 1 to 8 once started; may be "
                                                      "given several times."),
                                       QStringLiteral("n"));
    const QCommandLineOption countOption(
        QStringLiteral("count"),
        QStringLiteral("Simulate N controllers (default 1), on --bind and the N-1 addresses "
                       "above it (127.0.1.1, 127.0.1.2, ...); the second discovery line of each "
                       "ends with its number 1 to N."),
        QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption imageDirOption(
        QStringLiteral("image-dir"),
        QStringLiteral("Folder that keeps each controller's image as <address>.plim1, created "
                       "with the built-in image when missing."),
        QStringLiteral("folder"));
    const QCommandLineOption replyDelayOption(
        QStringLiteral("reply-delay"),
        QStringLiteral("Every answer (greeting, transfer, discovery) goes out this many "
                       "milliseconds late, as from a real controller (default 0)."),
        QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption faultOnOption(
        QStringLiteral("fault-on"),
        QStringLiteral("The controllers (numbers 1 to N) that have the --fault faults "
                       "(default: all)."),
        QStringLiteral("n,n,..."));
    parser.addOptions({bindOption, line1Option, line2Option, greetingOption, imageOption,
                       faultOption, reportToOption, keyOption, countOption, imageDirOption,
                       replyDelayOption, faultOnOption});

    if (!parser.parse(arguments))
        return parser.errorText();
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first());

    Options options;
    const auto address = ipv4Address(parser.value(bindOption));
    if (!address)
        return QStringLiteral("not an IPv4 address: '%1'").arg(parser.value(bindOption));
    options.address = *address;
    for (const QString &text : parser.values(faultOption)) {
        const auto fault = SimFault::parse(text);
        if (!fault)
            return QStringLiteral("unknown fault '%1'").arg(text);
        options.faults.append(*fault);
    }
    if (parser.isSet(reportToOption)) {
        const auto host = ipv4Address(parser.value(reportToOption));
        if (!host)
            return QStringLiteral("not an IPv4 address: '%1'").arg(parser.value(reportToOption));
        options.reportTo = *host;
    }
    for (const QString &text : parser.values(keyOption)) {
        const auto key = keyNumber(text);
        if (!key)
            return QStringLiteral("no key '%1' (1 to 8)").arg(text);
        options.keys.append(*key);
    }

    bool countOk = false;
    options.count = parser.value(countOption).toInt(&countOk);
    if (!countOk || options.count < 1 || options.count > maxCount)
        return QStringLiteral("--count takes 1 to %1").arg(maxCount);
    const quint32 first = options.address.toIPv4Address();
    if (options.count > 1
        && (first == 0 || quint64(first) + quint64(options.count - 1) > 0xFFFFFFFFu))
        return QStringLiteral("--count needs --bind with room for %1 addresses above it")
            .arg(options.count);
    if (options.count > 1 && parser.isSet(imageOption))
        return QStringLiteral("--image is one controller's; use --image-dir");
    bool delayOk = false;
    options.replyDelay = parser.value(replyDelayOption).toInt(&delayOk);
    if (!delayOk || options.replyDelay < 0 || options.replyDelay > 60000)
        return QStringLiteral("--reply-delay takes 0 to 60000 milliseconds");
    if (parser.isSet(faultOnOption)) {
        const auto numbers = numberList(parser.value(faultOnOption), options.count);
        if (!numbers)
            return QStringLiteral("--fault-on takes controller numbers 1 to %1").arg(options.count);
        options.faulty = *numbers;
    }
    options.imageDir = parser.value(imageDirOption);
    if (!options.imageDir.isEmpty() && !QDir().mkpath(options.imageDir))
        return QStringLiteral("cannot create the folder '%1'").arg(options.imageDir);
    options.line1 = parser.value(line1Option);
    options.line2 = parser.value(line2Option);
    options.greeting = parser.value(greetingOption);
    options.imageFile = parser.value(imageOption);
    return options;
}

// The simulated controllers and what they share. A fleet keeps its idle listening sockets out of
// the event loop and shares one responder to discovery; a single controller has sockets of its
// own.
struct Controllers
{
    explicit Controllers(int replyDelayMs)
        : answers(replyDelayMs)
    { }

    SimAnswerQueue answers;
    SimIdleSockets idle;
    SimDiscoveryResponder fleetResponder;
    std::vector<std::unique_ptr<SimController>> controllers;
    std::vector<std::unique_ptr<SimDiscoveryResponder>> responders;

    // Starts every controller on its address; false, with the reason on standard error, when
    // one cannot listen.
    bool start(const Options &options);
};

bool Controllers::start(const Options &options)
{
    fleetResponder.setAnswerQueue(&answers);
    QObject::connect(&fleetResponder, &SimDiscoveryResponder::note, &say);
    controllers.reserve(size_t(options.count));
    for (int number = 1; number <= options.count; ++number) {
        const QHostAddress own = options.addressOf(number);
        // A fleet's notes name the controller they come from.
        const QString prefix
            = options.count > 1 ? own.toString() + QStringLiteral(": ") : QString();
        const auto sayOwn = [prefix](const QString &text) { say(prefix + text); };

        auto controller = std::make_unique<SimController>();
        controller->setGreeting(options.greeting);
        if (!options.imageDir.isEmpty())
            controller->setImageFile(
                QDir(options.imageDir).filePath(own.toString() + QStringLiteral(".plim1")));
        else
            controller->setImageFile(options.imageFile);
        if (options.faulty.isEmpty() || options.faulty.contains(number))
            controller->setFaults(options.faults);
        controller->setAnswerQueue(&answers);
        // Without the set (other systems) each controller keeps sockets of its own.
        const bool fleet = options.count > 1 && idle.available();
        if (fleet)
            controller->setIdleSockets(&idle);
        QObject::connect(controller.get(), &SimController::note, sayOwn);

        if (fleet) {
            fleetResponder.addFleetMember(own, options.line1, options.secondLine(number));
        } else {
            auto responder = std::make_unique<SimDiscoveryResponder>();
            responder->setLines(options.line1, options.secondLine(number));
            responder->setAnswerQueue(&answers);
            QObject::connect(responder.get(), &SimDiscoveryResponder::note, sayOwn);
            // Without discovery the controller can still be reached by its address.
            if (!responder->start(own)) {
                say(QStringLiteral("discovery not answered: UDP port %1 of %2: %3")
                        .arg(DiscoveryRequest::Port)
                        .arg(own.toString(), responder->errorString()));
            }
            responders.push_back(std::move(responder));
        }
        if (!controller->start(own)) {
            std::fprintf(stderr, "plimcontrol-sim: %s%s\n", qPrintable(prefix),
                         qPrintable(controller->errorString()));
            return false;
        }
        controllers.push_back(std::move(controller));
    }
    if (options.count > 1 && idle.available() && !fleetResponder.startFleet(options.address)) {
        say(QStringLiteral("discovery not answered: UDP port %1: %2")
                .arg(DiscoveryRequest::Port)
                .arg(fleetResponder.errorString()));
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("plimcontrol-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PLIM_VERSION));
    connectDirectly();

    const std::variant<Options, QString> read = readOptions(QCoreApplication::arguments());
    if (const QString *message = std::get_if<QString>(&read))
        return usage(*message);
    // Not a message, so the options (get_if: no exception to escape main)
    const Options &options = *std::get_if<Options>(&read);
    if (options.count > 1)
        raiseDescriptorLimit();

    Controllers controllers(options.replyDelay);
    if (!controllers.start(options))
        return startFailure;
    for (const SimFault &fault : options.faults)
        say(QStringLiteral("fault armed: %1").arg(fault.toString()));
    if (options.count > 1)
        say(QStringLiteral("listening on %1 to %2 (%3 controllers)")
                .arg(options.address.toString(), options.addressOf(options.count).toString())
                .arg(options.count));
    else
        say(QStringLiteral("listening on %1").arg(options.address.toString()));

    // Key reports and typed commands are the first controller's.
    Simulator simulator {*controllers.controllers.front()};
    simulator.reportTo = options.reportTo;
    for (int key : options.keys)
        simulator.controller.sendKeyReport(simulator.reportTo, key);

    readCommands(simulator);
    return app.exec();
}
