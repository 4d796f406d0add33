// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/common/plimerror.h"
#include "core/image/plimimage.h"
#include "core/moduletest/moduleteststate.h"
#include "core/protocol/imageprotocol.h"
#include "core/protocol/serialprobe.h"
#include "core/serial/lumocomport.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QTcpSocket>

#include <array>
#include <functional>
#include <memory>

class Dialogs;
class ImageTransfer;
class QTimer;
class TestEventListener;
class TransferLog;
class TransferProgress;

// The module test procedure. It connects to one controller, reads the controller's application
// into SavedAppImage, writes the test image, follows the controller's key reports (UDP test
// events) and the serial-port probe, and finally writes the saved application back. The work
// image of the main window is never touched.
//
// Everything that can end a test (test events, serial probes, the abort action) runs as one
// action at a time, in order of arrival: an action that waits for the controller lets the
// program process events, and whatever arrives meanwhile is queued until it has finished.
//
// The window shows what the run reports: which of its actions are enabled, the controller's
// greeting, the test progress and the displays of the keys and serial ports.
class ModuleTestRun : public QObject
{
    Q_OBJECT
public:
    static constexpr int ComTestIntervalMs = 1000;
    // Test events that may wait while a transfer runs; further ones are dropped and counted.
    static constexpr int MaxPendingEvents = 64;

    // What the user may do, each enabled or not: ChooseAddress stands for the choice of the
    // controller's address, ChooseTests for the choice of the test routines.
    enum class Action { Connect, Disconnect, ChooseAddress, Start, Abort, ChooseTests };
    static constexpr int ActionCount = 6;

    // The test routines the user chose, and the computer's serial port for the serial-port test
    struct TestChoice
    {
        bool keys = true;
        bool serial = true;
        QString comPort;
    };

    // A connection that could not be made (reached false) or a controller that was reached but
    // did not greet; the message is the wait's own reason.
    class ConnectFailure : public PlimError
    {
    public:
        ConnectFailure(bool reached, const QString &reason)
            : PlimError(reason)
            , m_reached(reached)
        { }
        bool reached() const { return m_reached; }

    private:
        bool m_reached;
    };

    // Makes the progress display of one transfer; it lives as long as the transfer.
    using ProgressSource = std::function<std::unique_ptr<TransferProgress>()>;

    ModuleTestRun(Dialogs &dialogs, TransferLog &log, QObject *parent = nullptr);
    ~ModuleTestRun() override;

    // Where the controller and the test events are reached; tests point these at loopback.
    void setControllerPort(quint16 port) { m_controllerPort = port; }
    void setTestEventBinding(const QHostAddress &address, quint16 port);
    // Longest wait for any single answer of the controller.
    void setTimeLimit(int ms) { m_timeLimitMs = ms; }
    void setTransferProgress(ProgressSource source) { m_progressSource = std::move(source); }

    // Connects to the controller at host and reads its greeting. Returns false when the user
    // chose to keep a saved application that may go back only to another controller. Throws
    // ConnectFailure when the controller cannot be reached or does not greet.
    bool connectTo(const QString &host);
    void disconnectFromController();
    // Starts a test with the routines chosen; runs after whatever action runs now.
    void start(const TestChoice &choice);
    // Ends the running test early, or retries a failed write-back.
    void abort();
    // A datagram received by the listener; handled after whatever runs now.
    void plimNetUDPRead(const QByteArray &datagram);
    void timerComTestTimer();
    // Starts the serial-port test's timer outside its phase (a button of the window does).
    void startComTestTimer();
    void FinishTest();
    // Tells the window to show the test states, and lets it process its pending events.
    void UpdateUI();

    bool isEnabled(Action action) const { return m_enabled.at(size_t(action)); }
    // The controller's greeting as shown; empty while not connected.
    const QString &greeting() const { return m_greeting; }
    // The display of a key (1 to 8) and of a serial port (1 to 4): the text of its label, and
    // whether its busy indicator shows.
    QString keyText(int key) const;
    bool keyBusy(int key) const;
    QString portText(int port) const;
    bool portBusy(int port) const;

    // The controller's application as read by the latest test; zero bytes before the first.
    const TplimSuite1Image &SavedAppImage() const { return m_savedAppImage; }
    const ModuleTestState &testState() const { return m_state; }
    TestEventListener &plimNet() { return *m_plimNet; }
    TlumoComPort *testSerialPort() const { return m_comPort; }
    const QTimer &comTestTimer() const { return *timerComTest; }
    // Whether the saved application still waits to be written back after a failed write.
    bool writeBackPending() const { return m_writeBackPending; }
    // The controller the saved application was read from, as its address was given
    const QString &savedAppHost() const { return m_savedAppHost; }

    // The question before a saved application is given up; %1 is its controller
    static QString discardQuestion();
    // The log line of a test ended early by the user
    static QString abortedLogLine();

signals:
    // An action was enabled or disabled.
    void actionsChanged();
    void greetingChanged();
    // The test progress; a maximum of 0 while a start sets it up. Whether the test was aborted
    // is testState().aborted().
    void testProgressChanged(int value, int maximum);
    // The key and serial-port displays are to be shown anew (UpdateUI).
    void displaysChanged();

private:
    enum class StartResult { Failed, Running, Finished };

    void setEnabled(Action action, bool enabled);
    StartResult runStart(const TestChoice &choice);
    bool openTestSerialPort(const QString &text);
    void closeTestSerialPort();
    void handleTestEvent(const QByteArray &datagram);
    void probeSerialPorts();
    void abortTest();
    void endKeyPhase();
    void showProgress();
    void lockControls();
    void releaseLockedControls();
    void runAction(std::function<void()> action);
    std::unique_ptr<TransferProgress> transferProgress() const;
    void configure(ImageTransfer &transfer);
    bool isSavedAppController(const QString &host, quint16 port) const;
    bool connectedToSavedAppController() const;
    void discardSavedApp();

    Dialogs &m_dialogs;
    TransferLog &m_log;
    ProgressSource m_progressSource;

    QTcpSocket plimControl;
    TestEventListener *m_plimNet = nullptr;
    QTimer *timerComTest = nullptr;
    QPointer<TlumoComPort> m_comPort;

    std::array<bool, ActionCount> m_enabled {};
    QString m_greeting;
    ModuleTestState m_state;
    SerialProbe m_probe;
    TplimSuite1Image m_savedAppImage {};
    bool m_writeBackPending = false;
    // The address text of the open connection, and where the saved application came from
    QString m_host;
    QString m_savedAppHost;
    QHostAddress m_savedAppAddress;
    quint16 m_savedAppPort = 0;

    quint16 m_controllerPort = ImageProtocol::Port;
    QHostAddress m_eventAddress = QHostAddress::AnyIPv4;
    quint16 m_eventPort;
    int m_timeLimitMs;

    // Actions waiting for the one that runs now
    QQueue<std::function<void()>> m_actions;
    bool m_actionRunning = false;
    bool m_probeQueued = false;
    // Counts the starts, so that a test event queued during one test never counts in the next
    int m_testNumber = 0;
    // Test events waiting in m_actions, and those dropped because too many were waiting
    int m_pendingEvents = 0;
    int m_droppedEvents = 0;
};
