#include "ui/moduletest/tftest.h"

#include "ui/moduletest/busyindicator.h"

#include "core/common/plimerror.h"
#include "core/common/showntext.h"
#include "core/moduletest/testevent.h"
#include "core/moduletest/testeventlistener.h"
#include "core/serial/lumocomport.h"
#include "core/transfer/controllerconnect.h"
#include "core/transfer/imagetransfer.h"
#include "core/transfer/socketwaiter.h"
#include "core/transfer/transferlog.h"
#include "ui/support/errorreport.h"
#include "ui/support/textfit.h"
#include "ui/support/uidialogs.h"
#include "ui/transfer/progressbarsink.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>

namespace {

constexpr int segmentCount = ImageTransfer::SegmentCount;

const QString versionPrefix = QStringLiteral("Image-Version: ");

template<typename Widget>
Widget *place(Widget *widget, const QString &name, int x, int y, int w, int h)
{
    widget->setObjectName(name);
    widget->setGeometry(x, y, w, h);
    return widget;
}

} // namespace

TfTest::TfTest(UiDialogs &dialogs, TransferLog &log, std::function<void()> showLog, QWidget *parent)
    : QDialog(parent)
    , m_dialogs(dialogs)
    , m_log(log)
    , m_showLog(std::move(showLog))
    , m_eventPort(TestEvent::Port)
    , m_timeLimitMs(SocketWaiter::DefaultTimeLimitMs)
{
    setObjectName(QStringLiteral("fTest"));
    setWindowTitle(QStringLiteral("plimSuite - Baugruppentest"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(750, 450);
    createControls();
    TextFit::fitTexts(this);

    plimControl.setObjectName(QStringLiteral("plimControl"));
    m_plimNet = new TestEventListener(this);
    m_plimNet->setObjectName(QStringLiteral("plimNet"));
    connect(m_plimNet, &TestEventListener::datagramReceived, this, &TfTest::plimNetUDPRead);
    connect(m_plimNet, &TestEventListener::foreignSender, this, [this](const QHostAddress &host) {
        m_log.Log(QStringLiteral("Test event from another host ignored: ") + host.toString());
    });

    timerComTest = new QTimer(this);
    timerComTest->setObjectName(QStringLiteral("timerComTest"));
    timerComTest->setInterval(ComTestIntervalMs);
    connect(timerComTest, &QTimer::timeout, this, &TfTest::timerComTestTimer);

    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

TfTest::~TfTest()
{
    // The connection is a member; its signals must not reach a half-destroyed window.
    plimControl.disconnect(this);
    plimControl.abort();
}

void TfTest::createControls()
{
    rbCombo = place(new QRadioButton(QStringLiteral("Verbindung zu vorhandener plimControl"), this),
                    QStringLiteral("rbCombo"), 8, 8, 241, 19);
    rbCombo->setChecked(true);
    cbIP = place(new QComboBox(this), QStringLiteral("cbIP"), 32, 24, 200, 22);
    rbEdit = place(new QRadioButton(QStringLiteral("Verbindung zu folgender plimControl"), this),
                   QStringLiteral("rbEdit"), 272, 8, 233, 19);
    eIP = place(new QLineEdit(this), QStringLiteral("eIP"), 296, 24, 200, 22);

    btnConnect = place(new QPushButton(QStringLiteral("Verbindung herstellen"), this),
                       QStringLiteral("btnConnect"), 8, 64, 161, 22);
    btnDisconnect = place(new QPushButton(QStringLiteral("Verbindung trennen"), this),
                          QStringLiteral("btnDisconnect"), 176, 64, 161, 22);
    btnDisconnect->setEnabled(false);
    lblVersion
        = place(new QLabel(versionPrefix, this), QStringLiteral("lblVersion"), 8, 96, 489, 15);
    lblVersion->setTextFormat(Qt::PlainText);
    // The greeting of a controller: "plimControl Image" and its version
    lblVersion->setProperty(TextFit::WidestTextProperty,
                            versionPrefix + QStringLiteral("plimControl Image 1.0 (simulated)"));

    Label1 = place(
        new QLabel(QStringLiteral("Während des Baugruppentests wird zuerst die aktuelle "
                                  "Applikation von der plimControl in die plimSuite geladen. "
                                  "Anschließend wird ein spezielles Test-Programm in die "
                                  "plimControl übertragen. Alle weiteren Anweisungen entnehmen "
                                  "Sie den entsprechenden Anzeigen. Abschlißend wird die "
                                  "Applikation wieder zurückgespielt."),
                   this),
        QStringLiteral("Label1"), 8, 120, 489, 65);
    Label1->setWordWrap(true);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    QPalette red = Label1->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label1->setPalette(red);

    Label2 = place(new QLabel(QStringLiteral("Testroutinen"), this), QStringLiteral("Label2"), 8,
                   200, 150, 15);
    cbTasten = place(new QCheckBox(QStringLiteral("Tasten / LEDs"), this),
                     QStringLiteral("cbTasten"), 24, 216, 137, 17);
    cbTasten->setChecked(true);
    cbSerial = place(new QCheckBox(QStringLiteral("Serielle Schnittstellen"), this),
                     QStringLiteral("cbSerial"), 168, 216, 180, 17);
    cbSerial->setChecked(true);
    connect(cbSerial, &QCheckBox::toggled, this, &TfTest::cbSerialChange);
    lblTest = place(new QLabel(QStringLiteral("Lokale Prüf-Schnittstelle"), this),
                    QStringLiteral("lblTest"), 189, 234, 150, 15);
    cbComPort = place(new QComboBox(this), QStringLiteral("cbComPort"), 192, 251, 121, 22);
    for (int n = 1; n <= 7; ++n)
        cbComPort->addItem(QStringLiteral("COM") + QString::number(n));
    cbComPort->setCurrentIndex(0);

    btnStart = place(new QPushButton(QStringLiteral("Test &starten"), this),
                     QStringLiteral("btnStart"), 8, 296, 121, 33);
    btnStart->setEnabled(false);
    btnAbort = place(new QPushButton(QStringLiteral("Test &abbrechen"), this),
                     QStringLiteral("btnAbort"), 136, 296, 121, 33);
    btnAbort->setEnabled(false);

    Label4 = place(new QLabel(QStringLiteral("Übertragungs-Fortschritt"), this),
                   QStringLiteral("Label4"), 8, 360, 200, 15);
    ProgressBar1 = place(new QProgressBar(this), QStringLiteral("ProgressBar1"), 8, 376, 489, 20);
    ProgressBar1->setRange(0, segmentCount);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setValue(0);
    ProgressBar1->installEventFilter(this);
    Label3 = place(new QLabel(QStringLiteral("Test-Fortschritt"), this), QStringLiteral("Label3"),
                   8, 400, 200, 15);
    pbTestProgress
        = place(new QProgressBar(this), QStringLiteral("pbTestProgress"), 8, 416, 489, 20);
    pbTestProgress->setRange(0, segmentCount);
    pbTestProgress->setTextVisible(false);
    pbTestProgress->setValue(0);

    gbTasten = place(new QGroupBox(QStringLiteral("Test: Tasten / LEDs"), this),
                     QStringLiteral("gbTasten"), 512, 8, 233, 129);
    GroupBox1 = place(new QGroupBox(QStringLiteral("Test: Serielle Schnittstellen"), this),
                      QStringLiteral("GroupBox1"), 512, 144, 233, 129);

    QFont large = font();
    large.setPointSize(16);
    for (int k = 1; k <= ModuleTestState::KeyCount; ++k) {
        const int x = (k % 2 == 1) ? 36 : 132;
        const int y = 24 + (k - 1) / 2 * 24;
        QLabel *label = place(new QLabel(QStringLiteral("Taste ") + QString::number(k), gbTasten),
                              QStringLiteral("lblBtn") + QString::number(k), x, y, 80, 17);
        label->setFont(large);
        label->setProperty("Tag", k);
        BusyIndicator *ani
            = place(new BusyIndicator(true, gbTasten),
                    QStringLiteral("aniBtn") + QString::number(k), x - 16, y, 17, 17);
        ani->setProperty("Tag", k);
        ani->hide();
        lblBtn[k - 1] = label;
        aniBtn[k - 1] = ani;
    }
    for (int n = 1; n <= ModuleTestState::PortCount; ++n) {
        const int y = 24 + (n - 1) * 24;
        QLabel *label = place(new QLabel(QStringLiteral("Com ") + QString::number(n), GroupBox1),
                              QStringLiteral("lblCom") + QString::number(n), 36, y, 80, 17);
        label->setFont(large);
        label->setProperty("Tag", n);
        BusyIndicator *ani = place(new BusyIndicator(false, GroupBox1),
                                   QStringLiteral("aniCom") + QString::number(n), 20, y, 17, 17);
        ani->setProperty("Tag", n);
        ani->hide();
        lblCom[n - 1] = label;
        aniCom[n - 1] = ani;
    }

    Button1 = place(new QPushButton(QStringLiteral("Button1"), this), QStringLiteral("Button1"),
                    528, 336, 80, 22);

    connect(btnConnect, &QPushButton::clicked, this, &TfTest::btnConnectClick);
    connect(btnDisconnect, &QPushButton::clicked, this, &TfTest::btnDisconnectClick);
    connect(btnStart, &QPushButton::clicked, this, &TfTest::btnStartClick);
    connect(btnAbort, &QPushButton::clicked, this, &TfTest::btnAbortClick);
    connect(Button1, &QPushButton::clicked, this, &TfTest::Button1Click);
}

void TfTest::addDiscoveredAddress(const QString &address)
{
    // A combo box selects the first entry it gets; the list must not choose for the user.
    const bool noneSelected = cbIP->currentIndex() < 0;
    cbIP->addItem(address);
    if (noneSelected)
        cbIP->setCurrentIndex(-1);
}

void TfTest::setTestEventBinding(const QHostAddress &address, quint16 port)
{
    m_eventAddress = address;
    m_eventPort = port;
}

bool TfTest::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ProgressBar1 && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton
        && ProgressBar1->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint())) {
        ProgressBar1Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfTest::configure(ImageTransfer &transfer)
{
    transfer.setTimeLimit(m_timeLimitMs);
    // The test keeps quiet about transfers that went through; only failures show a box.
    transfer.setSuccessBoxes(false);
}

// --- Connection -------------------------------------------------------------------------------

void TfTest::btnConnectClick()
{
    runCommand(m_dialogs, [this] { connectToController(); });
}

QString TfTest::discardQuestion()
{
    return QStringLiteral("plimSuite Baugruppentest\r\nDie gesicherte Applikation der "
                          "plimControl %1 wurde noch nicht zurückgespielt. Sie kann nur in diese "
                          "plimControl zurückgespielt werden.\r\nSoll die gesicherte Applikation "
                          "verworfen werden?");
}

bool TfTest::isSavedAppController(const QString &host, quint16 port) const
{
    if (port != m_savedAppPort)
        return false;
    const QHostAddress address(host.trimmed());
    if (!address.isNull())
        return address.isEqual(m_savedAppAddress, QHostAddress::TolerantConversion);
    return host.trimmed().compare(m_savedAppHost, Qt::CaseInsensitive) == 0;
}

bool TfTest::connectedToSavedAppController() const
{
    return plimControl.state() == QAbstractSocket::ConnectedState
        && plimControl.peerPort() == m_savedAppPort
        && plimControl.peerAddress().isEqual(m_savedAppAddress, QHostAddress::TolerantConversion);
}

void TfTest::discardSavedApp()
{
    m_writeBackPending = false;
    timerComTest->stop();
    closeTestSerialPort();
    m_plimNet->close();
    m_state.finished();
    cbSerial->setEnabled(true);
    cbTasten->setEnabled(true);
    btnAbort->setEnabled(false);
}

void TfTest::connectToController()
{
    QString host;
    if (rbCombo->isChecked()) {
        if (cbIP->currentIndex() < 0) {
            reportNoControllerChosen(m_dialogs);
            return;
        }
        host = cbIP->currentText();
    } else {
        host = eIP->text();
    }

    // The saved application belongs to the controller it was read from and goes back into no
    // other: connecting elsewhere gives it up, once the user agrees.
    if (m_writeBackPending && !isSavedAppController(host, m_controllerPort)) {
        const Dialogs::MsgButton answer = m_dialogs.messageBox(
            Dialogs::MsgKind::Confirmation, discardQuestion().arg(m_savedAppHost),
            Dialogs::Yes | Dialogs::No);
        if (answer != Dialogs::Yes)
            return;
        discardSavedApp();
    }

    // No second attempt while this one waits for the controller.
    btnConnect->setEnabled(false);
    bool connected = false;
    QString greeting;
    try {
        greeting = ControllerConnect::open(plimControl, host, m_controllerPort, m_timeLimitMs, [&] {
            connected = true;
            m_host = host.trimmed();
            // Key reports count only from the controller under test.
            m_plimNet->setAcceptedSender(plimControl.peerAddress());
            btnDisconnect->setEnabled(true);
        });
    } catch (const PlimError &error) {
        if (!connected)
            btnConnect->setEnabled(true);
        throw PlimError(connected ? greetingMissingText(host, error.message())
                                  : connectionFailedText(host, error.message()));
    } catch (...) {
        if (!connected)
            btnConnect->setEnabled(true);
        throw;
    }
    lblVersion->setText(versionPrefix + ShownText::line(greeting));

    cbIP->setEnabled(false);
    eIP->setEnabled(false);
    rbCombo->setEnabled(false);
    rbEdit->setEnabled(false);
    // A test whose application could not be written back is not over: the abort button
    // retries the write into the controller it came from, and no new test may overwrite the
    // saved application meanwhile.
    btnStart->setEnabled(!m_writeBackPending);
    btnAbort->setEnabled(m_writeBackPending && connectedToSavedAppController());
}

void TfTest::btnDisconnectClick()
{
    plimControl.abort();
    btnDisconnect->setEnabled(false);
    btnConnect->setEnabled(true);
    lblVersion->setText(versionPrefix);
    cbIP->setEnabled(true);
    eIP->setEnabled(true);
    rbCombo->setEnabled(true);
    rbEdit->setEnabled(true);
    btnStart->setEnabled(false);
    btnAbort->setEnabled(false);
}

// --- Actions ----------------------------------------------------------------------------------

void TfTest::runAction(std::function<void()> action)
{
    m_actions.enqueue(std::move(action));
    // An action that waits for the controller lets events in; whatever they bring waits here.
    if (m_actionRunning)
        return;
    m_actionRunning = true;
    while (!m_actions.isEmpty()) {
        const std::function<void()> next = m_actions.dequeue();
        runCommand(m_dialogs, next);
    }
    m_actionRunning = false;
}

void TfTest::lockControls()
{
    cbSerial->setEnabled(false);
    cbTasten->setEnabled(false);
    btnStart->setEnabled(false);
    btnDisconnect->setEnabled(false);
}

void TfTest::releaseLockedControls()
{
    cbSerial->setEnabled(true);
    cbTasten->setEnabled(true);
    btnStart->setEnabled(true);
    btnDisconnect->setEnabled(true);
}

void TfTest::showProgress()
{
    pbTestProgress->setMaximum(m_state.progressMaximum());
    pbTestProgress->setValue(m_state.progressValue());
}

// --- Start ------------------------------------------------------------------------------------

void TfTest::btnStartClick()
{
    runAction([this] {
        if (m_state.phase() != ModuleTestState::Phase::Idle || m_writeBackPending)
            return;
        StartResult result = StartResult::Failed;
        runCommand(m_dialogs, [&] { result = runStart(); });
        if (result == StartResult::Failed) {
            // The test is over; what it opened must not block the next one.
            timerComTest->stop();
            closeTestSerialPort();
            m_plimNet->close();
            m_state.startFailed();
        }
        if (result != StartResult::Running && !m_writeBackPending)
            releaseLockedControls();
    });
}

TfTest::StartResult TfTest::runStart()
{
    lockControls();

    pbTestProgress->setMaximum(0);
    pbTestProgress->setValue(0);
    m_state.beginStart(cbTasten->isChecked());
    ++m_testNumber;
    showProgress();

    if (cbSerial->isChecked()) {
        if (!openTestSerialPort())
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

    ProgressBarSink progress(*ProgressBar1);
    ImageTransfer transfer(plimControl, m_log, progress, m_dialogs);
    configure(transfer);

    TplimSuite1Image received {};
    if (!transfer.ToSuite([&received](const TplimSuite1Image &image) { received = image; }))
        return StartResult::Failed;
    m_savedAppImage = received;
    m_savedAppHost = m_host;
    m_savedAppAddress = plimControl.peerAddress();
    m_savedAppPort = plimControl.peerPort();
    m_state.stepDone();
    showProgress();

    // No test program image exists; the controller's own application serves as the test image.
    if (!transfer.ToPlim(received))
        return StartResult::Failed;

    if (m_state.beginPhases()) {
        if (m_state.phase() == ModuleTestState::Phase::SerialPorts)
            timerComTest->start();
        btnAbort->setEnabled(true);
        UpdateUI();
        return StartResult::Running;
    }
    FinishTest();
    UpdateUI();
    return StartResult::Finished;
}

bool TfTest::openTestSerialPort()
{
    // The previous test's component is closed; only the newest one is kept.
    if (m_comPort) {
        closeTestSerialPort();
        m_comPort->deleteLater();
    }
    auto *port = new TlumoComPort(this);
    port->setObjectName(QStringLiteral("ComPort"));
    m_comPort = port;

    const QString text = cbComPort->currentText();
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
    m_probe.reset();
    return true;
}

void TfTest::closeTestSerialPort()
{
    if (m_comPort && m_comPort->Active())
        runCommand(m_dialogs, [this] { m_comPort->Close(); });
}

// --- End --------------------------------------------------------------------------------------

void TfTest::FinishTest()
{
    btnAbort->setEnabled(false);
    btnDisconnect->setEnabled(false);
    m_state.beginFinish();
    showProgress();

    bool written = false;
    runCommand(m_dialogs, [this, &written] {
        ProgressBarSink progress(*ProgressBar1);
        ImageTransfer transfer(plimControl, m_log, progress, m_dialogs);
        configure(transfer);
        const TplimSuite1Image copy = m_savedAppImage;
        written = transfer.ToPlim(copy);
    });
    if (!written) {
        // The controller may hold a partly written image, and the saved application is the
        // only copy left: the abort button writes it again, after a new connection if need be.
        m_writeBackPending = true;
        btnAbort->setEnabled(connectedToSavedAppController());
        btnDisconnect->setEnabled(true);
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

void TfTest::btnAbortClick()
{
    btnAbort->setEnabled(false);
    runAction([this] { abortTest(); });
}

void TfTest::abortTest()
{
    const ModuleTestState::Phase phase = m_state.phase();
    if (!m_writeBackPending && phase != ModuleTestState::Phase::Keys
        && phase != ModuleTestState::Phase::SerialPorts)
        return;
    if (m_writeBackPending && !connectedToSavedAppController())
        return;
    m_state.abandon();
    FinishTest();
    UpdateUI();
    if (!m_writeBackPending)
        releaseLockedControls();
}

// --- Test events ------------------------------------------------------------------------------

void TfTest::plimNetUDPRead(const QByteArray &datagram)
{
    // Only what arrives during the key phase of the running test may count, however long it
    // waits in the queue.
    const bool inKeyPhase = m_state.phase() == ModuleTestState::Phase::Keys;
    const int test = m_testNumber;
    // While a transfer runs, events wait; a flood of them must not pile up without end.
    if (m_pendingEvents >= MaxPendingEvents) {
        ++m_droppedEvents;
        return;
    }
    ++m_pendingEvents;
    runAction([this, datagram, inKeyPhase, test] {
        --m_pendingEvents;
        if (inKeyPhase && test == m_testNumber)
            handleTestEvent(datagram);
        if (m_pendingEvents == 0 && m_droppedEvents > 0) {
            m_log.Log(QStringLiteral("Test events dropped (too many waiting): ")
                      + QString::number(m_droppedEvents));
            m_droppedEvents = 0;
        }
        UpdateUI();
    });
}

void TfTest::handleTestEvent(const QByteArray &datagram)
{
    const ModuleTestState::Report report = m_state.keyReported(TestEvent::keyNumber(datagram));
    if (report == ModuleTestState::Report::Ignored)
        return;
    showProgress();
    if (report == ModuleTestState::Report::PhaseDone)
        endKeyPhase();
}

void TfTest::endKeyPhase()
{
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

void TfTest::timerComTestTimer()
{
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

void TfTest::probeSerialPorts()
{
    if (m_state.phase() != ModuleTestState::Phase::SerialPorts || !m_comPort
        || !m_comPort->Active())
        return;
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
            return;
        }
        UpdateUI();
    }
}

// --- Display ----------------------------------------------------------------------------------

void TfTest::UpdateUI()
{
    for (int k = 1; k <= ModuleTestState::KeyCount; ++k) {
        const int state = m_state.BtnTestState(k);
        const QString name = state == ModuleTestState::UnderTest ? QStringLiteral("Test ")
            : state == ModuleTestState::Passed                   ? QStringLiteral("OK ")
                                                                 : QStringLiteral("Taste ");
        lblBtn[k - 1]->setText(name + QString::number(k));
        aniBtn[k - 1]->setVisible(state == ModuleTestState::UnderTest);
    }
    for (int n = 1; n <= ModuleTestState::PortCount; ++n) {
        const int state = m_state.ComTestState(n);
        const QString name = state == ModuleTestState::UnderTest ? QStringLiteral("Test ")
            : state == ModuleTestState::Passed                   ? QStringLiteral("OK ")
                                                                 : QStringLiteral("Com ");
        lblCom[n - 1]->setText(name + QString::number(n));
        aniCom[n - 1]->setVisible(state == ModuleTestState::UnderTest);
    }
    m_dialogs.processEvents();
}

void TfTest::Button1Click()
{
    timerComTest->start();
}

void TfTest::cbSerialChange()
{
    cbComPort->setEnabled(cbSerial->isChecked());
}

void TfTest::ProgressBar1Click()
{
    if (m_showLog)
        m_showLog();
}
