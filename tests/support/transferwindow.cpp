// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/transferwindow.h"

#include "support/testfiles.h"
#include "ui/transfer/tflog.h"

#include <QAction>
#include <QDirIterator>
#include <QLineEdit>
#include <QtTest>

// The app gets the two temporary folders as its data and program folders. The window gets the fake
// controller's port only when the controller could listen; otherwise the window keeps its own
// port.
TransferWindow::TransferWindow(int timeLimitMs)
{
    app = std::make_unique<SuiteApp>(
        dialogs, SuiteEnvironment {appData.path(), programDir.path(), DiscoverySettings {}});
    window().setTimeLimit(timeLimitMs);
    if (controller.listen())
        setControllerPort(controller.port());
}

TfSuite &TransferWindow::suite()
{
    return app->fSuite();
}

TfTransfer &TransferWindow::window()
{
    return app->fTransfer();
}

void TransferWindow::setControllerPort(quint16 port)
{
    window().setControllerPort(port);
}

void TransferWindow::click(const char *name)
{
    clickWidget(&window(), name);
}

// Triggers the action found in the suite window, not in the transfer window.
void TransferWindow::open()
{
    ::widget<QAction>(&suite(), "miTransfer")->trigger();
}

void TransferWindow::connectTyped(const QString &address)
{
    // Switches to the free field before typing, and clears it so the typed address replaces any
    // earlier text.
    click("rbEdit");
    auto *eIP = widget<QLineEdit>("eIP");
    eIP->clear();
    QTest::keyClicks(eIP, address);
    click("btnConnect");
}

QStringList TransferWindow::logLines()
{
    return app->fLog().lines();
}

QStringList TransferWindow::controls()
{
    // notConnected and connected cover exactly these eight names, so enabledState compares equal
    // to one of them only when every control matches.
    return {"btnConnect", "btnDisconnect", "cbIP",       "eIP",
            "rbCombo",    "rbEdit",        "btnToSuite", "btnToControl"};
}

EnabledStates TransferWindow::enabledState()
{
    return enabledStates(&window(), controls());
}

EnabledStates TransferWindow::notConnected()
{
    return enabledOnly(controls(), {"btnConnect", "cbIP", "eIP", "rbCombo", "rbEdit"});
}

EnabledStates TransferWindow::connected()
{
    return enabledOnly(controls(), {"btnDisconnect", "btnToSuite", "btnToControl"});
}

QMap<QString, QByteArray> TransferWindow::files() const
{
    // Keys are full paths that begin with each folder's own path, so files of the two folders do
    // not collide when the second snapshot is merged in.
    QMap<QString, QByteArray> all = folderSnapshot(appData.path());
    all.insert(folderSnapshot(programDir.path()));
    return all;
}
