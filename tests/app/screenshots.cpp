// SPDX-License-Identifier: GPL-3.0-or-later
// Photographs every window of the program in its states on the X server it runs on (the
// screenshot script starts it under Xvfb in a private network namespace, beside simulated
// controllers): PNG files named after window and state in the folder given as argument.
#include "core/protocol/imageprotocol.h"
#include "support/fakedialogs.h"
#include "support/windowtour.h"
#include "ui/app/plimapplication.h"
#include "ui/app/suiteapp.h"
#include "ui/editor/tfsuite.h"

#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTreeWidget>
#include <QtTest>

int main(int argc, char *argv[])
{
    PlimApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2) {
        QTextStream(stderr) << "usage: screenshots FOLDER [CONTROLLER [DISCOVERY-TARGET]]\n";
        return 2;
    }
    const QDir folder(arguments.at(1));
    const QString controller = arguments.value(2);
    QTemporaryDir appData, programDir;
    FakeDialogs dialogs;
    SuiteEnvironment environment {appData.path(), programDir.path(), {}};
    environment.discovery = DiscoverySettings::network();
    environment.discovery.target = QHostAddress(arguments.value(3, QStringLiteral("127.0.0.1")));
    SuiteApp app(dialogs, environment);

    // The controllers answer the first requests
    app.fSuite().show();
    QElapsedTimer waited;
    waited.start();
    while (!controller.isEmpty() && app.fSuite().discoveredAddresses().size() < 2
           && waited.elapsed() < 15000) {
        QTest::qWait(100);
    }
    if (auto *list = app.fSuite().findChild<QTreeWidget *>("tvDiscover"))
        list->expandAll();

    int status = 0;
    WindowTour tour(app, dialogs, controller, ImageProtocol::Port);
    tour.run([&](QWidget *window, const QString &state) {
        QTest::qWait(300); // let the X server draw it
        QScreen *screen = window->screen();
        const QRect frame = window->frameGeometry();
        const QPixmap shot
            = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        QString name = window->objectName() + QLatin1Char('-') + state.toLower();
        name.replace(QLatin1Char(' '), QLatin1Char('-'));
        name.replace(QStringLiteral("ü"), QStringLiteral("ue"));
        const QString path = folder.filePath(name + QStringLiteral(".png"));
        if (!shot.save(path)) {
            QTextStream(stderr) << "cannot write " << path << '\n';
            status = 1;
        } else {
            QTextStream(stdout) << path << '\n';
        }
    });
    for (const QString &failure : tour.failures()) {
        QTextStream(stderr) << "not reached: " << failure << '\n';
        status = 1;
    }
    return status;
}
