#include "app/plimapplication.h"
#include "app/suiteapp.h"
#include "firmware/tfmain.h"
#include "support/qtdialogs.h"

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

void quitOnFirstPaint(QWidget &window)
{
    window.installEventFilter(new FirstPaintQuit(&window));
}

} // namespace

int main(int argc, char *argv[])
{
    PlimApplication application(argc, argv);

    QCommandLineParser options;
    options.setApplicationDescription(
        QStringLiteral("plimSuite - Konfigurationssoftware für plimControl"));
    options.addHelpOption();
    const QCommandLineOption firmware(
        QStringLiteral("firmware"),
        QStringLiteral("Zeigt zusätzlich das Firmware-Update-Werkzeug (korvalis TFTP Firmware "
                       "Update Tool)."));
    options.addOption(firmware);
    const QCommandLineOption printDiscovered(
        QStringLiteral("print-discovered"),
        QStringLiteral("Schreibt jede neu gefundene Steuerung als Zeile auf die Standardausgabe "
                       "(Adresse und die zwei Antwortzeilen, durch Tabulatoren getrennt)."));
    options.addOption(printDiscovered);
    options.process(application);

    QtDialogs dialogs;
    application.setDialogs(&dialogs);

    SuiteApp suite(dialogs, SuiteEnvironment::fromSystem());

    // For scripts and the end-to-end test: each newly listed controller as one line on stdout,
    // address and its two reply lines separated by tabs.
    if (options.isSet(printDiscovered)) {
        TfSuite &window = suite.fSuite();
        QObject::connect(
            &window, &TfSuite::controllerFound, &window,
            [&window](const QString &address) {
                QTextStream out(stdout);
                out << address << '\t' << window.controllerLines(address).join('\t') << Qt::endl;
            },
            Qt::QueuedConnection);
    }

    // For the start-up benchmark: with PLIMSUITE_QUIT_WHEN_SHOWN set, the program ends as soon
    // as the main window has been painted for the first time.
    if (qEnvironmentVariableIsSet("PLIMSUITE_QUIT_WHEN_SHOWN"))
        quitOnFirstPaint(suite.fSuite());

    suite.fSuite().show();
    if (options.isSet(firmware)) {
        // Once the main window is up, so that the tool and its file dialog open over it
        QTimer::singleShot(0, &suite.fMain(), [&suite] { suite.fMain().show(); });
    }
    return application.exec();
}
