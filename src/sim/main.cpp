// plimcontrol-sim: a simulated plimControl for demonstrations and end-to-end tests. It answers
// discovery, serves the image transfer with an image kept in a file, and reports key presses.

#include "simulator/simcontroller.h"
#include "simulator/simdiscoveryresponder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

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

struct Simulator
{
    SimController controller;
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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("plimcontrol-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PLIM_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A simulated plimControl: answers discovery on UDP port 30303, serves the image transfer "
        "on TCP port 30306 and sends key reports to UDP port 30304 of a computer.\n"
        "Lines on standard input: \"key N [N...]\" reports keys 1 to 8, \"to HOST\" sets where "
        "key reports go, \"quit\" ends the simulator."));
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
    parser.addOptions({bindOption, line1Option, line2Option, greetingOption, imageOption,
                       faultOption, reportToOption, keyOption});

    if (!parser.parse(QCoreApplication::arguments()))
        return usage(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        return usage(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));

    const auto address = ipv4Address(parser.value(bindOption));
    if (!address)
        return usage(QStringLiteral("not an IPv4 address: '%1'").arg(parser.value(bindOption)));
    SimFaults faults;
    for (const QString &text : parser.values(faultOption)) {
        const auto fault = SimFault::parse(text);
        if (!fault)
            return usage(QStringLiteral("unknown fault '%1'").arg(text));
        faults.append(*fault);
    }
    QList<int> keys;
    for (const QString &text : parser.values(keyOption)) {
        const auto key = keyNumber(text);
        if (!key)
            return usage(QStringLiteral("no key '%1' (1 to 8)").arg(text));
        keys.append(*key);
    }

    Simulator simulator;
    if (parser.isSet(reportToOption)) {
        const auto host = ipv4Address(parser.value(reportToOption));
        if (!host)
            return usage(
                QStringLiteral("not an IPv4 address: '%1'").arg(parser.value(reportToOption)));
        simulator.reportTo = *host;
    }

    SimController &controller = simulator.controller;
    controller.setGreeting(parser.value(greetingOption));
    controller.setImageFile(parser.value(imageOption));
    controller.setFaults(faults);
    QObject::connect(&controller, &SimController::note, &say);

    SimDiscoveryResponder responder;
    responder.setLines(parser.value(line1Option), parser.value(line2Option));
    QObject::connect(&responder, &SimDiscoveryResponder::note, &say);

    // Without discovery the controller can still be reached by its address.
    if (!responder.start(*address)) {
        say(QStringLiteral("discovery not answered: UDP port %1 of %2: %3")
                .arg(SimDiscoveryResponder::Port)
                .arg(address->toString(), responder.errorString()));
    }
    if (!controller.start(*address)) {
        std::fprintf(stderr, "plimcontrol-sim: %s\n", qPrintable(controller.errorString()));
        return startFailure;
    }
    for (const SimFault &fault : faults)
        say(QStringLiteral("fault armed: %1").arg(fault.toString()));
    say(QStringLiteral("listening on %1").arg(address->toString()));
    for (int key : keys)
        controller.sendKeyReport(simulator.reportTo, key);

    readCommands(simulator);
    return app.exec();
}
