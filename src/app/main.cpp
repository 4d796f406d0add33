#include "app/plimapplication.h"
#include "app/suiteapp.h"
#include "firmware/tfmain.h"
#include "support/qtdialogs.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QTimer>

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
    options.process(application);

    QtDialogs dialogs;
    application.setDialogs(&dialogs);

    SuiteApp suite(dialogs, SuiteEnvironment::fromSystem());
    suite.fSuite().show();
    if (options.isSet(firmware)) {
        // Once the main window is up, so that the tool and its file dialog open over it
        QTimer::singleShot(0, &suite.fMain(), [&suite] { suite.fMain().show(); });
    }
    return application.exec();
}
