#include "app/plimapplication.h"
#include "app/suiteapp.h"
#include "support/qtdialogs.h"

#include <QTextStream>

int main(int argc, char *argv[])
{
    PlimApplication application(argc, argv);
    QtDialogs dialogs;
    application.setDialogs(&dialogs);

    SuiteApp suite(dialogs, SuiteEnvironment::fromSystem());

    // For scripts and the end-to-end test: each newly listed controller as one line on stdout,
    // address and its two reply lines separated by tabs.
    if (application.arguments().contains(QStringLiteral("--print-discovered"))) {
        TfSuite &window = suite.fSuite();
        QObject::connect(
            &window, &TfSuite::controllerFound, &window,
            [&window](const QString &address) {
                QTextStream out(stdout);
                out << address << '\t' << window.controllerLines(address).join('\t') << Qt::endl;
            },
            Qt::QueuedConnection);
    }

    suite.fSuite().show();
    return application.exec();
}
