#pragma once

#include "core/image/plimimage.h"
#include "core/moduletest/moduleteststate.h"
#include "core/moduletest/serialprobe.h"
#include "core/serial/lumocomport.h"

#include <QByteArray>
#include <QDialog>
#include <QHostAddress>
#include <QPointer>
#include <QQueue>
#include <QTcpSocket>

#include <array>
#include <functional>

class BusyIndicator;
class ImageTransfer;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;
class TestEventListener;
class TransferLog;
class UiDialogs;

// The module test window. It connects to one controller, reads the controller's application
// into SavedAppImage, writes the test image, follows the controller's key reports (UDP test
// events) and the serial-port probe, and finally writes the saved application back. The work
// image of the main window is never touched.
//
// Everything that can end a test (test events, serial probes, the abort button) runs as one
// action at a time, in order of arrival: an action that waits for the controller lets the window
// process events, and whatever arrives meanwhile is queued until it has finished.
class TfTest : public QDialog
{
    Q_OBJECT
public:
    static constexpr quint16 ControllerPort = 30306;
    static constexpr int ComTestIntervalMs = 1000;
    // Test events that may wait while a transfer runs; further ones are dropped and counted.
    static constexpr int MaxPendingEvents = 64;

    // showLog shows the log window without making it modal.
    TfTest(UiDialogs &dialogs, TransferLog &log, std::function<void()> showLog,
           QWidget *parent = nullptr);
    ~TfTest() override;

    // Controller discovery hands every newly found controller's address in here.
    void addDiscoveredAddress(const QString &address);

    // The controller's application as read by the latest test; zero bytes before the first.
    const TplimSuite1Image &SavedAppImage() const { return m_savedAppImage; }
    const ModuleTestState &testState() const { return m_state; }
    TestEventListener &plimNet() { return *m_plimNet; }
    TlumoComPort *testSerialPort() const { return m_comPort; }
    // Whether the saved application still waits to be written back after a failed write.
    bool writeBackPending() const { return m_writeBackPending; }
    // The controller the saved application was read from, as its address was given
    const QString &savedAppHost() const { return m_savedAppHost; }

    // The question before a saved application is given up; %1 is its controller
    static QString discardQuestion();

    // Where the controller and the test events are reached; tests point these at loopback.
    void setControllerPort(quint16 port) { m_controllerPort = port; }
    void setTestEventBinding(const QHostAddress &address, quint16 port);
    // Longest wait for any single answer of the controller.
    void setTimeLimit(int ms) { m_timeLimitMs = ms; }

    void btnConnectClick();
    void btnDisconnectClick();
    void btnStartClick();
    void btnAbortClick();
    void FinishTest();
    void UpdateUI();
    // A datagram received by the listener; handled after whatever runs now.
    void plimNetUDPRead(const QByteArray &datagram);
    void timerComTestTimer();
    void Button1Click();
    void cbSerialChange();
    void ProgressBar1Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class StartResult { Failed, Running, Finished };

    void createControls();
    void connectToController();
    StartResult runStart();
    bool openTestSerialPort();
    void closeTestSerialPort();
    void handleTestEvent(const QByteArray &datagram);
    void probeSerialPorts();
    void abortTest();
    void endKeyPhase();
    void showProgress();
    void lockControls();
    void releaseLockedControls();
    void runAction(std::function<void()> action);
    void configure(ImageTransfer &transfer);
    bool isSavedAppController(const QString &host, quint16 port) const;
    bool connectedToSavedAppController() const;
    void discardSavedApp();

    UiDialogs &m_dialogs;
    TransferLog &m_log;
    std::function<void()> m_showLog;

    QRadioButton *rbCombo = nullptr;
    QComboBox *cbIP = nullptr;
    QRadioButton *rbEdit = nullptr;
    QLineEdit *eIP = nullptr;
    QPushButton *btnConnect = nullptr;
    QPushButton *btnDisconnect = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QCheckBox *cbTasten = nullptr;
    QCheckBox *cbSerial = nullptr;
    QLabel *lblTest = nullptr;
    QComboBox *cbComPort = nullptr;
    QPushButton *btnStart = nullptr;
    QPushButton *btnAbort = nullptr;
    QLabel *Label4 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QLabel *Label3 = nullptr;
    QProgressBar *pbTestProgress = nullptr;
    QGroupBox *gbTasten = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QPushButton *Button1 = nullptr;
    std::array<QLabel *, ModuleTestState::KeyCount> lblBtn {};
    std::array<BusyIndicator *, ModuleTestState::KeyCount> aniBtn {};
    std::array<QLabel *, ModuleTestState::PortCount> lblCom {};
    std::array<BusyIndicator *, ModuleTestState::PortCount> aniCom {};

    QTcpSocket plimControl;
    TestEventListener *m_plimNet = nullptr;
    QTimer *timerComTest = nullptr;
    QPointer<TlumoComPort> m_comPort;

    ModuleTestState m_state;
    SerialProbe m_probe;
    TplimSuite1Image m_savedAppImage {};
    bool m_writeBackPending = false;
    // The address text of the open connection, and where the saved application came from
    QString m_host;
    QString m_savedAppHost;
    QHostAddress m_savedAppAddress;
    quint16 m_savedAppPort = 0;

    quint16 m_controllerPort = ControllerPort;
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
