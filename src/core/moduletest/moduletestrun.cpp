// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/moduletest/moduletestrun.h"

#include "core/common/dialogs.h"
#include "core/common/errorreport.h"
#include "core/common/showntext.h"
#include "core/moduletest/testeventlistener.h"
#include "core/protocol/testevent.h"
#include "core/serial/lumocomport.h"
#include "core/transfer/controllerconnect.h"
#include "core/transfer/imagetransfer.h"
#include "core/transfer/socketwaiter.h"
#include "core/transfer/transferlog.h"
#include "core/transfer/transferprogress.h"

#include <QDebug>
#include <QTimer>

#include <exception>

namespace {

// Progress sink that discards every value; used when no progress source is set.
class NoProgress final : public TransferProgress
{
public:
    void setProgress(int) override { }
};

// Example: a passed key 3 shows "OK 3", a key under test shows "Test 3", and any other state shows
// idleName plus the number, such as "Taste 3".
QString displayText(int state, const QString &idleName, int number)
{
    const QString name = state == ModuleTestState::UnderTest ? QStringLiteral("Test ")
        : state == ModuleTestState::Passed                   ? QStringLiteral("OK ")
                                                             : idleName;
    return name + QString::number(number);
}

} // namespace

ModuleTestRun::ModuleTestRun(Dialogs &dialogs, TransferLog &log, QObject *parent)
    : QObject(parent)
    , m_dialogs(dialogs)
    , m_log(log)
    , m_eventPort(TestEvent::Port)
    , m_timeLimitMs(SocketWaiter::DefaultTimeLimitMs)
{
    // At first only connecting, choosing an address and choosing tests are offered; the other
    // actions are enabled as the connection and the test proceed.
    m_enabled[size_t(Action::Connect)] = true;
    m_enabled[size_t(Action::ChooseAddress)] = true;
    m_enabled[size_t(Action::ChooseTests)] = true;

    plimControl.setObjectName(QStringLiteral("plimControl"));
    m_plimNet = new TestEventListener(this);
    m_plimNet->setObjectName(QStringLiteral("plimNet"));
    // Each datagram from the listener goes through plimNetUDPRead and so through the action queue.
    connect(m_plimNet, &TestEventListener::datagramReceived, this, &ModuleTestRun::plimNetUDPRead);
    connect(m_plimNet, &TestEventListener::foreignSender, this, [this](const QHostAddress &host) {
        m_log.Log(QStringLiteral("Test event from another host ignored: ") + host.toString());
    });

    timerComTest = new QTimer(this);
    timerComTest->setObjectName(QStringLiteral("timerComTest"));
    // The timer is created stopped. It runs only during the serial-port phase, started by runStart
    // or endKeyPhase, and is stopped by FinishTest or discardSavedApp.
    timerComTest->setInterval(ComTestIntervalMs);
    connect(timerComTest, &QTimer::timeout, this, &ModuleTestRun::timerComTestTimer);
}

ModuleTestRun::~ModuleTestRun()
{
    // The connection is a member; its signals must not reach a half-destroyed run.
    plimControl.disconnect(this);
    // abort() drops the connection at once instead of closing it gracefully.
    plimControl.abort();
}

void ModuleTestRun::setTestEventBinding(const QHostAddress &address, quint16 port)
{
    m_eventAddress = address;
    m_eventPort = port;
}

void ModuleTestRun::setEnabled(Action action, bool enabled)
{
    // actionsChanged is emitted only when the flag actually changes, so the many repeated calls
    // below do not notify the view again.
    bool &current = m_enabled.at(size_t(action));
    if (current == enabled)
        return;
    current = enabled;
    emit actionsChanged();
}

std::unique_ptr<TransferProgress> ModuleTestRun::transferProgress() const
{
    // Each call makes a new object that the caller owns for the length of one transfer.
    if (m_progressSource)
        return m_progressSource();
    return std::make_unique<NoProgress>();
}

void ModuleTestRun::configure(ImageTransfer &transfer)
{
    // Transfers use the same time limit as the connection.
    transfer.setTimeLimit(m_timeLimitMs);
    // The test keeps quiet about transfers that went through; only failures show a box.
    transfer.setSuccessBoxes(false);
}

// --- Connection -------------------------------------------------------------------------------

QString ModuleTestRun::discardQuestion()
{
    // The %1 placeholder is filled with the saved application's host name by connectTo.
    return QStringLiteral("plimSuite Baugruppentest\r\nDie gesicherte Applikation der "
                          "plimControl %1 wurde noch nicht zurückgespielt. Sie kann nur in diese "
                          "plimControl zurückgespielt werden.\r\nSoll die gesicherte Applikation "
                          "verworfen werden?");
}

QString ModuleTestRun::abortedLogLine()
{
    return QStringLiteral("Test aborted: writing the application back");
}

bool ModuleTestRun::isSavedAppController(const QString &host, quint16 port) const
{
    // The port must match. A host that parses as an address is compared with the saved peer
    // address using TolerantConversion, so an IPv4-mapped IPv6 address matches its IPv4 form. Any
    // other text is compared case-insensitively with the host text saved at start.
    if (port != m_savedAppPort)
        return false;
    const QHostAddress address(host.trimmed());
    if (!address.isNull())
        return address.isEqual(m_savedAppAddress, QHostAddress::TolerantConversion);
    return host.trimmed().compare(m_savedAppHost, Qt::CaseInsensitive) == 0;
}

bool ModuleTestRun::connectedToSavedAppController() const
{
    // Checks the live socket's peer, not the host text entered, so a different name for the same
    // controller still matches.
    return plimControl.state() == QAbstractSocket::ConnectedState
        && plimControl.peerPort() == m_savedAppPort
        && plimControl.peerAddress().isEqual(m_savedAppAddress, QHostAddress::TolerantConversion);
}

void ModuleTestRun::discardSavedApp()
{
    // Gives up the pending write-back. It closes what the test left open and marks the state
    // finished; Start and Connect are then set by connectTo.
    m_writeBackPending = false;
    timerComTest->stop();
    closeTestSerialPort();
    m_plimNet->close();
    m_state.finished();
    setEnabled(Action::ChooseTests, true);
    setEnabled(Action::Abort, false);
}

bool ModuleTestRun::connectTo(const QString &host)
{
    // The saved application belongs to the controller it was read from and goes back into no
    // other: connecting elsewhere gives it up, once the user agrees.
    if (m_writeBackPending && !isSavedAppController(host, m_controllerPort)) {
        // Returns false only when the user declines; nothing has been disconnected or changed at
        // that point.
        const Dialogs::MsgButton answer = m_dialogs.messageBox(
            Dialogs::MsgKind::Confirmation, discardQuestion().arg(m_savedAppHost),
            Dialogs::Yes | Dialogs::No);
        if (answer != Dialogs::Yes)
            return false;
        discardSavedApp();
    }

    // No second attempt while this one waits for the controller.
    setEnabled(Action::Connect, false);
    // The callback sets connected once the socket is connected, which tells the handlers below
    // whether Disconnect has already replaced Connect.
    bool connected = false;
    QString greeting;
    try {
        greeting = ControllerConnect::open(plimControl, host, m_controllerPort, m_timeLimitMs, [&] {
            connected = true;
            m_host = host.trimmed();
            // Key reports count only from the controller under test.
            m_plimNet->setAcceptedSender(plimControl.peerAddress());
            setEnabled(Action::Disconnect, true);
        });
    } catch (const PlimError &error) {
        if (!connected)
            setEnabled(Action::Connect, true);
        // ConnectFailure carries whether the socket got connected before the failure, so the
        // caller knows whether a connection must be dropped.
        throw ConnectFailure(connected, error.message());
    } catch (...) {
        if (!connected)
            setEnabled(Action::Connect, true);
        throw;
    }
    m_greeting = ShownText::line(greeting);
    emit greetingChanged();

    setEnabled(Action::ChooseAddress, false);
    // A test whose application could not be written back is not over: the abort action
    // retries the write into the controller it came from, and no new test may overwrite the
    // saved application meanwhile.
    setEnabled(Action::Start, !m_writeBackPending);
    setEnabled(Action::Abort, m_writeBackPending && connectedToSavedAppController());
    return true;
}

void ModuleTestRun::disconnectFromController()
{
    plimControl.abort();
    setEnabled(Action::Disconnect, false);
    setEnabled(Action::Connect, true);
    m_greeting.clear();
    emit greetingChanged();
    setEnabled(Action::ChooseAddress, true);
    setEnabled(Action::Start, false);
    setEnabled(Action::Abort, false);
}

// --- Actions ----------------------------------------------------------------------------------

void ModuleTestRun::runAction(std::function<void()> action)
{
    // While an action runs, an event loop entered inside it (UpdateUI, transfers) can call
    // runAction again. The flag makes such calls only enqueue, and the outer loop runs them
    // afterwards in arrival order.
    m_actions.append(std::move(action)); // enqueue() only copies
    // An action that waits for the controller lets events in; whatever they bring waits here.
    if (m_actionRunning)
        return;
    m_actionRunning = true;
    while (!m_actions.isEmpty()) {
        // The action is taken out of the queue before it runs, so it may enqueue more without
        // disturbing the loop.
        const std::function<void()> next = m_actions.dequeue();
        runCommand(m_dialogs, next);
    }
    m_actionRunning = false;
}

void ModuleTestRun::lockControls()
{
    // Paired with releaseLockedControls; callers skip the release while a write-back is pending,
    // so the saved application cannot be overwritten by a new test.
    setEnabled(Action::ChooseTests, false);
    setEnabled(Action::Start, false);
    setEnabled(Action::Disconnect, false);
}

void ModuleTestRun::releaseLockedControls()
{
    setEnabled(Action::ChooseTests, true);
    setEnabled(Action::Start, true);
    setEnabled(Action::Disconnect, true);
}

void ModuleTestRun::showProgress()
{
    emit testProgressChanged(m_state.progressValue(), m_state.progressMaximum());
}

// --- Start ------------------------------------------------------------------------------------

void ModuleTestRun::start(const TestChoice &choice)
{
    // Phase and pending write-back are checked when the action runs, not when start was called,
    // since queued actions may change them in between.
    runAction([this, choice] {
        if (m_state.phase() != ModuleTestState::Phase::Idle || m_writeBackPending)
            return;
        // result stays Failed if runStart throws, because it is assigned only on return, so an
        // exception is cleaned up like a failed start.
        StartResult result = StartResult::Failed;
        runCommand(m_dialogs, [&] { result = runStart(choice); });
        if (result == StartResult::Failed) {
            // The test is over; what it opened must not block the next one. The timer is not
            // among it: a failed start never started it, and Button1 may have.
            closeTestSerialPort();
            m_plimNet->close();
            m_state.startFailed();
        }
        // Running keeps the controls locked until the test ends; Finished and Failed release them
        // unless a write-back is pending.
        if (result != StartResult::Running && !m_writeBackPending)
            releaseLockedControls();
    });
}

ModuleTestRun::StartResult ModuleTestRun::runStart(const TestChoice &choice)
{
    lockControls();

    emit testProgressChanged(0, 0);
    m_state.beginStart(choice.keys);
    // A new test number makes test events queued under an earlier test count for nothing (see
    // plimNetUDPRead).
    ++m_testNumber;
    showProgress();

    if (choice.serial) {
        if (!openTestSerialPort(choice.comPort))
            return StartResult::Failed;
        m_state.addSerialSteps();
        showProgress();
    }

    QString bindError;
    if (!m_plimNet->open(m_eventAddress, m_eventPort, &bindError)) {
        m_dialogs.messageBox(Dialogs::MsgKind::Error,
                             QStringLiteral("plimSuite plimNet\r\nPort konnte nicht geöffnet "
                                            "werden. Bitte überprüfen Sie, ob ein anderes "
                                            "Programm den UDP Port 30304 blockiert oder die "
                                            "Firewall den Zugriff verhindert.\r\n(")
                                 + bindError + QLatin1Char(')'),
                             Dialogs::Ok | Dialogs::Cancel);
        return StartResult::Failed;
    }
    m_state.stepDone();
    showProgress();

    const std::unique_ptr<TransferProgress> progress = transferProgress();
    ImageTransfer transfer(plimControl, m_log, *progress, m_dialogs);
    configure(transfer);

    TplimSuite1Image received {};
    if (!transfer.ToSuite([&received](const TplimSuite1Image &image) { received = image; }))
        return StartResult::Failed;
    // The saved application is replaced only after a successful read. Its host, address and port
    // decide where it may be written back.
    m_savedAppImage = received;
    m_savedAppHost = m_host;
    m_savedAppAddress = plimControl.peerAddress();
    m_savedAppPort = plimControl.peerPort();
    m_state.stepDone();
    showProgress();

    // No test program image exists; the controller's own application serves as the test image.
    if (!transfer.ToPlim(received))
        return StartResult::Failed;

    // If beginPhases reports no phase to run, the test ends at once: FinishTest writes the saved
    // application back.
    if (m_state.beginPhases()) {
        if (m_state.phase() == ModuleTestState::Phase::SerialPorts)
            timerComTest->start();
        setEnabled(Action::Abort, true);
        UpdateUI();
        return StartResult::Running;
    }
    FinishTest();
    UpdateUI();
    return StartResult::Finished;
}

bool ModuleTestRun::openTestSerialPort(const QString &text)
{
    // The previous test's component is closed; only the newest one is kept.
    if (m_comPort) {
        closeTestSerialPort();
        // deleteLater frees the old port object once control returns to the event loop, not here.
        m_comPort->deleteLater();
    }
    auto *port = new TlumoComPort(this);
    port->setObjectName(QStringLiteral("ComPort"));
    m_comPort = port;

    // The port is always opened at 9600 baud, 8 data bits, 1 stop bit, no parity.
    port->setCpComPort(StrToPort(text));
    port->setCpBaudRate(br9600);
    port->setCpDataBits(db8);
    port->setCpStopBits(sb1);
    port->setCpParity(pNone);
    try {
        port->Open();
    } catch (const PlimError &failure) {
        m_dialogs.messageBox(Dialogs::MsgKind::Error,
                             QStringLiteral("plimSuite Comport\r\nPort konnte nicht geöffnet "
                                            "werden. Bitte überprüfen Sie, ob ein anderes "
                                            "Programm den COM Port ")
                                 + text + QStringLiteral(" blockiert.") + QStringLiteral("\r\n")
                                 + QLatin1Char('(') + failure.message() + QLatin1Char(')'),
                             Dialogs::Ok | Dialogs::Cancel);
        return false;
    }
    // Clears whatever the probe parser kept from an earlier test.
    m_probe.reset();
    return true;
}

void ModuleTestRun::closeTestSerialPort()
{
    // Closes the port but keeps the object; openTestSerialPort deletes it when the next test opens
    // a port.
    if (m_comPort && m_comPort->Active())
        runCommand(m_dialogs, [this] { m_comPort->Close(); });
}

// --- End --------------------------------------------------------------------------------------

void ModuleTestRun::FinishTest()
{
    // The step that writes the saved application back into the controller. It is not allowed to be
    // aborted or disconnected while it runs.
    setEnabled(Action::Abort, false);
    setEnabled(Action::Disconnect, false);
    m_state.beginFinish();
    showProgress();

    // Stays false if the transfer throws, so an exception is handled like a failed write.
    bool written = false;
    runCommand(m_dialogs, [this, &written] {
        const std::unique_ptr<TransferProgress> progress = transferProgress();
        ImageTransfer transfer(plimControl, m_log, *progress, m_dialogs);
        configure(transfer);
        const TplimSuite1Image copy = m_savedAppImage;
        written = transfer.ToPlim(copy);
    });
    if (!written) {
        // The controller may hold a partly written image, and the saved application is the
        // only copy left: the abort action writes it again, after a new connection if need be.
        m_writeBackPending = true;
        setEnabled(Action::Abort, connectedToSavedAppController());
        setEnabled(Action::Disconnect, true);
        // The port, the listener and the state are left as they are; the test ends only when a
        // retried write succeeds or discardSavedApp gives it up.
        return;
    }
    m_writeBackPending = false;

    if (m_state.serialSelected()) {
        timerComTest->stop();
        closeTestSerialPort();
    }
    m_plimNet->close();
    m_state.finished();
}

void ModuleTestRun::abort()
{
    // Disabled at once so a second click cannot queue a second abort.
    setEnabled(Action::Abort, false);
    runAction([this] { abortTest(); });
}

void ModuleTestRun::abortTest()
{
    // Re-checked inside the queued action. A running key or serial phase can be aborted, and so
    // can a pending write-back, but the latter only while connected to the controller the
    // application came from.
    const ModuleTestState::Phase phase = m_state.phase();
    if (!m_writeBackPending && phase != ModuleTestState::Phase::Keys
        && phase != ModuleTestState::Phase::SerialPorts)
        return;
    if (m_writeBackPending && !connectedToSavedAppController())
        return;
    m_state.abandon();
    // Only a test that was still running is aborted; a retried write-back ends a test whose
    // phases were over.
    if (!m_writeBackPending)
        m_log.Log(abortedLogLine());
    FinishTest();
    UpdateUI();
    if (!m_writeBackPending)
        releaseLockedControls();
}

// --- Test events ------------------------------------------------------------------------------

void ModuleTestRun::plimNetUDPRead(const QByteArray &datagram)
{
    // Only what arrives during the key phase of the running test may count, however long it
    // waits in the queue.
    const bool inKeyPhase = m_state.phase() == ModuleTestState::Phase::Keys;
    // The phase and test number are taken when the datagram arrives, so an event delivered later
    // still counts only if it arrived during the key phase of the current test.
    const int test = m_testNumber;
    // While a transfer runs, events wait; a flood of them must not pile up without end.
    if (m_pendingEvents >= MaxPendingEvents) {
        // Dropped events are counted and logged once, after the queue has drained.
        ++m_droppedEvents;
        return;
    }
    ++m_pendingEvents;
    runAction([this, datagram, inKeyPhase, test] {
        --m_pendingEvents;
        if (inKeyPhase && test == m_testNumber)
            handleTestEvent(datagram);
        // m_pendingEvents is 0 only after the last queued event has run, so the dropped count is
        // reported per burst.
        if (m_pendingEvents == 0 && m_droppedEvents > 0) {
            m_log.Log(QStringLiteral("Test events dropped (too many waiting): ")
                      + QString::number(m_droppedEvents));
            m_droppedEvents = 0;
        }
        UpdateUI();
    });
}

void ModuleTestRun::handleTestEvent(const QByteArray &datagram)
{
    // Ignored reports change nothing visible; only counted keys update the progress.
    const ModuleTestState::Report report = m_state.keyReported(TestEvent::keyNumber(datagram));
    if (report == ModuleTestState::Report::Ignored)
        return;
    showProgress();
    if (report == ModuleTestState::Report::PhaseDone)
        endKeyPhase();
}

void ModuleTestRun::endKeyPhase()
{
    // The serial phase follows the keys when it was chosen; otherwise the test ends and the
    // application is written back.
    if (m_state.serialSelected()) {
        m_state.beginSerialPhase();
        timerComTest->start();
        return;
    }
    FinishTest();
    if (!m_writeBackPending)
        releaseLockedControls();
}

// --- Serial-port phase ------------------------------------------------------------------------

void ModuleTestRun::timerComTestTimer()
{
    // A dot is logged on every tick, including ticks outside the serial phase and ticks skipped
    // while a probe waits.
    m_log.Log(QStringLiteral("."));
    if (m_state.phase() != ModuleTestState::Phase::SerialPorts || m_probeQueued)
        return;
    // One probe at a time; a tick that comes while one waits for its answer is not repeated.
    m_probeQueued = true;
    runAction([this] {
        m_probeQueued = false;
        probeSerialPorts();
    });
}

void ModuleTestRun::startComTestTimer()
{
    timerComTest->start();
}

void ModuleTestRun::probeSerialPorts()
{
    // The port can be closed or replaced while the probe waits in the queue, so this is checked
    // again here.
    if (m_state.phase() != ModuleTestState::Phase::SerialPorts || !m_comPort
        || !m_comPort->Active())
        return;
    // Sends the probe line and reads the answer on the same call; feed returns the port numbers it
    // recognises in the text received.
    m_comPort->SendString(SerialProbe::probeLine());
    const QString received = m_comPort->ReceiveString();

    for (const int port : m_probe.feed(received)) {
        const ModuleTestState::Report report = m_state.portReported(port);
        if (report == ModuleTestState::Report::Ignored)
            continue;
        m_log.Log(QStringLiteral("ComTest: COM") + QString::number(port) + QStringLiteral(" OK"));
        showProgress();
        if (report == ModuleTestState::Report::PhaseDone) {
            FinishTest();
            UpdateUI();
            if (!m_writeBackPending)
                releaseLockedControls();
            // Once the phase is done, the remaining reported ports are ignored because the test
            // has ended.
            return;
        }
        UpdateUI();
    }
}

// --- Display ----------------------------------------------------------------------------------

QString ModuleTestRun::keyText(int key) const
{
    return displayText(m_state.BtnTestState(key), QStringLiteral("Taste "), key);
}

bool ModuleTestRun::keyBusy(int key) const
{
    // True only while the key is under test.
    return m_state.BtnTestState(key) == ModuleTestState::UnderTest;
}

QString ModuleTestRun::portText(int port) const
{
    return displayText(m_state.ComTestState(port), QStringLiteral("Com "), port);
}

bool ModuleTestRun::portBusy(int port) const
{
    return m_state.ComTestState(port) == ModuleTestState::UnderTest;
}

void ModuleTestRun::UpdateUI()
{
    emit displaysChanged();
    // processEvents lets the view repaint; anything that arrives meanwhile goes through runAction
    // and waits in the queue.
    m_dialogs.processEvents();
}
