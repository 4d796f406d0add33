// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/transfer/socketwaiter.h"
#include "support/fakecontroller.h"
#include "support/fakedialogs.h"
#include "support/widgets.h"
#include "ui/app/suiteapp.h"
#include "ui/editor/tfsuite.h"
#include "ui/transfer/tftransfer.h"

#include <QMap>
#include <QTemporaryDir>

#include <memory>

// The whole program's windows around the transfer window, with a fake controller on loopback
// that the window connects to. The program's folders are temporary ones of its own.
struct TransferWindow
{
    QTemporaryDir appData;
    QTemporaryDir programDir;
    FakeDialogs dialogs;
    FakeController controller;
    std::unique_ptr<SuiteApp> app;

    // timeLimitMs: how long the window waits for an answer of the controller.
    explicit TransferWindow(int timeLimitMs = SocketWaiter::DefaultTimeLimitMs);

    TfSuite &suite();
    TfTransfer &window();
    // Where the window connects to: the fake controller unless told otherwise (a proxy in
    // between, another peer).
    void setControllerPort(quint16 port);

    template<class T>
    T *widget(const char *name)
    {
        return ::widget<T>(&window(), name);
    }
    void click(const char *name);

    // Opens the transfer window the way the user does: F5 in the main window.
    void open();
    // Types the address into the free field and clicks "Verbinden".
    void connectTyped(const QString &address = QStringLiteral("127.0.0.1"));
    QStringList logLines();

    // The connect and transfer controls by name; the window is either connected or not.
    static QStringList controls();
    EnabledStates enabledState();
    static EnabledStates notConnected();
    static EnabledStates connected();

    // Every file under the program's folders, with its bytes.
    QMap<QString, QByteArray> files() const;
};
