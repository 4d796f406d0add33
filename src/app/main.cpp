// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/common/plimerror.h"
#include "core/discovery/discoveryscan.h"
#include "plimversion.h"
#include "ui/app/plimapplication.h"
#include "ui/app/suiteapp.h"
#include "ui/firmware/tfmain.h"
#include "ui/support/qtdialogs.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QEvent>
#include <QTextStream>
#include <QTimer>

namespace {

class FirstPaintQuit final : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        return false;
    }
};

// The start-up benchmark's hook: with PLIMSUITE_QUIT_WHEN_SHOWN set, the program ends as soon as
// the window has been painted for the first time.
void installBenchmarkQuit(QWidget &window)
{
    if (qEnvironmentVariableIsSet("PLIMSUITE_QUIT_WHEN_SHOWN"))
        window.installEventFilter(new FirstPaintQuit(&window));
}

// The program's options, German like the rest of the interface.
struct Options
{
    QCommandLineParser parser;
    const QCommandLineOption firmware {
        QStringLiteral("firmware"),
        QStringLiteral("Zeigt zusätzlich das Firmware-Update-Werkzeug (korvalis TFTP Firmware "
                       "Update Tool).")};
    const QCommandLineOption editor {
        QStringLiteral("editor"),
        QStringLiteral("Zeigt den Bearbeitungsbereich (Funktionen, Aktionen, Schnittstellen und "
                       "Extras); die Liste der Steuerungen rückt über die Funktionen.")};
    const QCommandLineOption interface {
        QStringLiteral("interface"),
            QStringLiteral(
                "Sucht Steuerungen nur an der Broadcast-Adresse dieser Netzwerkschnittstelle "
                "(z. B. lo für Simulatoren auf diesem Rechner)."),
            QStringLiteral("NAME")
    };
    const QCommandLineOption printDiscovered {
        QStringLiteral("print-discovered"),
        QStringLiteral(
            "Schreibt jede neu gefundene Steuerung als Zeile auf die Standardausgabe "
            "(Adresse und die zwei Antwortzeilen, durch Tabulatoren getrennt); warum die Suche "
            "nicht arbeitet, auf die Standardfehlerausgabe.")};

    Options()
    {
        parser.setApplicationDescription(
            QStringLiteral("plimSuite - Konfigurationssoftware für plimControl"));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOptions({firmware, editor, interface, printDiscovered});
        parser.addPositionalArgument(
            QStringLiteral("DATEI"),
            QStringLiteral("Projekt (*.plim1), das nach dem Start geladen wird, wie mit "
                           "\"Projekt laden\"."),
            QStringLiteral("[DATEI]"));
    }
};

bool asksForHelpOrVersion(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--")
            break;
        if (argument == "-h" || argument == "--help" || argument == "-?" || argument == "--help-all"
            || argument == "-v" || argument == "--version") {
            return true;
        }
    }
    return false;
}

void describeProgram(QCoreApplication &application)
{
    application.setApplicationName(QStringLiteral("plimsuite"));
    application.setApplicationVersion(QStringLiteral(PLIM_VERSION));
}

} // namespace

int main(int argc, char *argv[])
{
    // Help and version need no display: answered before the GUI is started.
    if (asksForHelpOrVersion(argc, argv)) {
        QCoreApplication application(argc, argv);
        describeProgram(application);
        installGermanTranslation(application);
        Options options;
        options.parser.process(application);
        return 0;
    }

    PlimApplication application(argc, argv);
    Options options;
    options.parser.process(application);
    if (options.parser.positionalArguments().size() > 1) {
        QTextStream(stderr) << "plimsuite: nur ein Projekt kann geladen werden" << Qt::endl;
        return 2;
    }

    SuiteEnvironment environment = SuiteEnvironment::fromSystem();
    if (options.parser.isSet(options.interface)) {
        try {
            const QList<DiscoveryScan::Target> targets
                = DiscoveryScan::broadcastTargets(options.parser.value(options.interface));
            environment.discovery.target = targets.constFirst().address;
        } catch (const PlimError &error) {
            QTextStream(stderr) << "plimsuite: --interface: " << error.message() << Qt::endl;
            return 2;
        }
    }

    QtDialogs dialogs;
    application.setDialogs(&dialogs);

    SuiteApp suite(dialogs, environment);
    if (options.parser.isSet(options.editor))
        suite.fSuite().setEditorShown(true);

    // For scripts and the end-to-end test: each newly listed controller as one line on stdout,
    // address and its two reply lines separated by tabs; why discovery does not work, on
    // stderr.
    if (options.parser.isSet(options.printDiscovered)) {
        TfSuite &window = suite.fSuite();
        QObject::connect(
            &window, &TfSuite::controllerFound, &window,
            [&window](const QString &address) {
                QTextStream out(stdout);
                out << address << '\t' << window.controllerLines(address).join('\t') << Qt::endl;
            },
            Qt::QueuedConnection);
        // A script learns why nothing (more) will be listed: the box's text on one line
        QObject::connect(&window, &TfSuite::discoveryUnavailable, &window, [](QString text) {
            QTextStream(stderr) << "plimsuite: "
                                << text.replace(QLatin1String("\r\n"), QLatin1String(" "))
                                << Qt::endl;
        });
    }

    installBenchmarkQuit(suite.fSuite());
    suite.fSuite().show();
    // A project named on the command line (a double click on a *.plim1 file): loaded once the
    // window is up, so that a box about it stands over the window.
    if (!options.parser.positionalArguments().isEmpty()) {
        QTimer::singleShot(0, &suite.fSuite(),
                           [&suite, file = options.parser.positionalArguments().constFirst()] {
                               suite.fSuite().openProject(file);
                           });
    }
    if (options.parser.isSet(options.firmware)) {
        // Once the main window is up, so that the tool and its file dialog open over it
        QTimer::singleShot(0, &suite.fMain(), [&suite] { suite.fMain().show(); });
    }
    return application.exec();
}
