// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/moduletest/tftest.h"

#include "core/common/errorreport.h"
#include "core/common/plimerror.h"
#include "core/moduletest/moduletestrun.h"
#include "core/protocol/imageprotocol.h"
#include "ui/moduletest/busyindicator.h"
#include "ui/support/connectionboxes.h"
#include "ui/support/placement.h"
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

namespace {

// Both progress bars count in these segments, from 0 to segmentCount.
constexpr int segmentCount = ImageProtocol::SegmentCount;

const QString versionPrefix = QStringLiteral("Image-Version: ");
const QString testProgressCaption = QStringLiteral("Test-Fortschritt");
// The caption under a test the user ended early, whose bar stays where it was
const QString abortedCaption = QStringLiteral("Test-Fortschritt (abgebrochen)");

} // namespace

// The run is made after the controls and before showActions, because its progress sink and its
// signal handlers use the widgets, and showActions asks the run which actions are enabled.
TfTest::TfTest(UiDialogs &dialogs, TransferLog &log, std::function<void()> showLog, QWidget *parent)
    : QDialog(parent)
    , m_dialogs(dialogs)
    , m_showLog(std::move(showLog))
{
    setObjectName(QStringLiteral("fTest"));
    setWindowTitle(QStringLiteral("plimSuite - Baugruppentest"));
    // Minimise and close are offered but no maximise, and the size is fixed.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(750, 450);
    createControls();
    TextFit::fitTexts(this);

    // The run is a child of this window, but the destructor deletes it explicitly before the
    // widgets go.
    m_run = new ModuleTestRun(dialogs, log, this);
    // Each transfer gets a new sink that writes into the transfer progress bar; the bar is looked
    // up only when the sink is made.
    m_run->setTransferProgress(
        [this] { return std::make_unique<ProgressBarSink>(*m_progressBar1); });
    connect(m_run, &ModuleTestRun::actionsChanged, this, &TfTest::showActions);
    connect(m_run, &ModuleTestRun::greetingChanged, this, &TfTest::showGreeting);
    connect(m_run, &ModuleTestRun::testProgressChanged, this, &TfTest::showTestProgress);
    connect(m_run, &ModuleTestRun::displaysChanged, this, &TfTest::showDisplays);
    // This sets the enabled states once, before the run has sent any signal.
    showActions();

    // The window is centred on the usable area of the screen it is on, if it has one.
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

TfTest::~TfTest()
{
    // The run goes first: nothing it reports may reach a half-destroyed window.
    delete m_run;
}

void TfTest::createControls()
{
    m_rbCombo
        = place(new QRadioButton(QStringLiteral("Verbindung zu vorhandener plimControl"), this),
                QStringLiteral("rbCombo"), 8, 8, 241, 19);
    // Both radio buttons have this window as parent, so they exclude each other; choosing from the
    // list is the default.
    m_rbCombo->setChecked(true);
    m_cbIP = place(new QComboBox(this), QStringLiteral("cbIP"), 32, 24, 200, 22);
    m_rbEdit = place(new QRadioButton(QStringLiteral("Verbindung zu folgender plimControl"), this),
                     QStringLiteral("rbEdit"), 272, 8, 233, 19);
    m_eIP = place(new QLineEdit(this), QStringLiteral("eIP"), 296, 24, 200, 22);

    m_btnConnect = place(new QPushButton(QStringLiteral("Verbindung herstellen"), this),
                         QStringLiteral("btnConnect"), 8, 64, 161, 22);
    m_btnDisconnect = place(new QPushButton(QStringLiteral("Verbindung trennen"), this),
                            QStringLiteral("btnDisconnect"), 176, 64, 161, 22);
    m_lblVersion
        = place(new QLabel(versionPrefix, this), QStringLiteral("lblVersion"), 8, 96, 489, 15);
    // The greeting comes from the controller, so it is shown as plain text and never read as rich
    // text.
    m_lblVersion->setTextFormat(Qt::PlainText);
    // The greeting of a controller: "plimControl Image" and its version
    m_lblVersion->setProperty(TextFit::WidestTextProperty,
                              versionPrefix + QStringLiteral("plimControl Image 1.0 (simulated)"));

    m_label1 = place(
        new QLabel(QStringLiteral("Während des Baugruppentests wird zuerst die aktuelle "
                                  "Applikation von der plimControl in die plimSuite geladen. "
                                  "Anschließend wird ein spezielles Test-Programm in die "
                                  "plimControl übertragen. Alle weiteren Anweisungen entnehmen "
                                  "Sie den entsprechenden Anzeigen. Abschlißend wird die "
                                  "Applikation wieder zurückgespielt."),
                   this),
        QStringLiteral("Label1"), 8, 120, 489, 65);
    m_label1->setWordWrap(true);
    // The notice is drawn bold and red.
    QFont bold = m_label1->font();
    bold.setBold(true);
    m_label1->setFont(bold);
    QPalette red = m_label1->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    m_label1->setPalette(red);

    m_label2 = place(new QLabel(QStringLiteral("Testroutinen"), this), QStringLiteral("Label2"), 8,
                     200, 150, 15);
    m_cbTasten = place(new QCheckBox(QStringLiteral("Tasten / LEDs"), this),
                       QStringLiteral("cbTasten"), 24, 216, 137, 17);
    m_cbTasten->setChecked(true);
    m_cbSerial = place(new QCheckBox(QStringLiteral("Serielle Schnittstellen"), this),
                       QStringLiteral("cbSerial"), 168, 216, 180, 17);
    m_cbSerial->setChecked(true);
    // Toggling the serial tests enables or disables the choice of the test port (cbSerialChange).
    connect(m_cbSerial, &QCheckBox::toggled, this, &TfTest::cbSerialChange);
    m_lblTest = place(new QLabel(QStringLiteral("Lokale Prüf-Schnittstelle"), this),
                      QStringLiteral("lblTest"), 189, 234, 150, 15);
    m_cbComPort = place(new QComboBox(this), QStringLiteral("cbComPort"), 192, 251, 121, 22);
    // The port list is fixed at COM1 to COM7, with COM1 selected.
    for (int n = 1; n <= 7; ++n)
        m_cbComPort->addItem(QStringLiteral("COM") + QString::number(n));
    m_cbComPort->setCurrentIndex(0);

    // The & marks Alt+S and Alt+A as shortcuts.
    m_btnStart = place(new QPushButton(QStringLiteral("Test &starten"), this),
                       QStringLiteral("btnStart"), 8, 296, 121, 33);
    m_btnAbort = place(new QPushButton(QStringLiteral("Test &abbrechen"), this),
                       QStringLiteral("btnAbort"), 136, 296, 121, 33);

    m_label4 = place(new QLabel(QStringLiteral("Übertragungs-Fortschritt"), this),
                     QStringLiteral("Label4"), 8, 360, 200, 15);
    m_progressBar1 = place(new QProgressBar(this), QStringLiteral("ProgressBar1"), 8, 376, 489, 20);
    m_progressBar1->setRange(0, segmentCount);
    m_progressBar1->setTextVisible(false);
    m_progressBar1->setValue(0);
    // The filter makes the transfer bar a click target that shows the log (eventFilter).
    m_progressBar1->installEventFilter(this);
    m_label3
        = place(new QLabel(testProgressCaption, this), QStringLiteral("Label3"), 8, 400, 200, 15);
    // The label is sized for the longer, aborted caption, so switching captions does not clip it.
    m_label3->setProperty(TextFit::WidestTextProperty, abortedCaption);
    m_pbTestProgress
        = place(new QProgressBar(this), QStringLiteral("pbTestProgress"), 8, 416, 489, 20);
    m_pbTestProgress->setRange(0, segmentCount);
    m_pbTestProgress->setTextVisible(false);
    m_pbTestProgress->setValue(0);

    m_gbTasten = place(new QGroupBox(QStringLiteral("Test: Tasten / LEDs"), this),
                       QStringLiteral("gbTasten"), 512, 8, 233, 129);
    m_groupBox1 = place(new QGroupBox(QStringLiteral("Test: Serielle Schnittstellen"), this),
                        QStringLiteral("GroupBox1"), 512, 144, 233, 129);

    QFont large = font();
    large.setPointSize(16);
    for (int k = 1; k <= ModuleTestState::KeyCount; ++k) {
        // The keys sit in two columns of 24-px rows, odd keys at x = 36 and even keys at x = 132;
        // key 3 lands at (36, 48) and key 4 at (132, 48). Each indicator sits 16 px to the left of
        // its label.
        const int x = (k % 2 == 1) ? 36 : 132;
        const int y = 24 + (k - 1) / 2 * 24;
        QLabel *label = place(new QLabel(QStringLiteral("Taste ") + QString::number(k), m_gbTasten),
                              QStringLiteral("lblBtn") + QString::number(k), x, y, 80, 17);
        label->setFont(large);
        label->setProperty("Tag", k);
        // Key indicators are made running and port indicators not; all are hidden until
        // showDisplays shows them. So a shown key indicator turns, while a port indicator stays
        // still.
        BusyIndicator *ani
            = place(new BusyIndicator(true, m_gbTasten),
                    QStringLiteral("aniBtn") + QString::number(k), x - 16, y, 17, 17);
        ani->setProperty("Tag", k);
        ani->hide();
        TextFit::keepBeside(ani, label);
        // Keys are numbered from 1, the arrays from 0.
        m_lblBtn[k - 1] = label;
        m_aniBtn[k - 1] = ani;
    }
    for (int n = 1; n <= ModuleTestState::PortCount; ++n) {
        // Ports form a single column at x = 36, one 24-px row each.
        const int y = 24 + (n - 1) * 24;
        QLabel *label = place(new QLabel(QStringLiteral("Com ") + QString::number(n), m_groupBox1),
                              QStringLiteral("lblCom") + QString::number(n), 36, y, 80, 17);
        label->setFont(large);
        label->setProperty("Tag", n);
        BusyIndicator *ani = place(new BusyIndicator(false, m_groupBox1),
                                   QStringLiteral("aniCom") + QString::number(n), 20, y, 17, 17);
        ani->setProperty("Tag", n);
        ani->hide();
        TextFit::keepBeside(ani, label);
        m_lblCom[n - 1] = label;
        m_aniCom[n - 1] = ani;
    }

    m_button1 = place(new QPushButton(QStringLiteral("Button1"), this), QStringLiteral("Button1"),
                      528, 336, 80, 22);

    // Button1 starts the run's serial-port test timer (Button1Click).
    connect(m_btnConnect, &QPushButton::clicked, this, &TfTest::btnConnectClick);
    connect(m_btnDisconnect, &QPushButton::clicked, this, &TfTest::btnDisconnectClick);
    connect(m_btnStart, &QPushButton::clicked, this, &TfTest::btnStartClick);
    connect(m_btnAbort, &QPushButton::clicked, this, &TfTest::btnAbortClick);
    connect(m_button1, &QPushButton::clicked, this, &TfTest::Button1Click);
}

// On an empty list the index is -1, and adding the first address would make it 0, so it is set
// back to -1. Once the user has chosen, their choice stays while more addresses arrive.
void TfTest::addDiscoveredAddress(const QString &address)
{
    // A combo box selects the first entry it gets; the list must not choose for the user.
    const bool noneSelected = m_cbIP->currentIndex() < 0;
    m_cbIP->addItem(address);
    if (noneSelected)
        m_cbIP->setCurrentIndex(-1);
}

void TfTest::setControllerPort(quint16 port)
{
    m_run->setControllerPort(port);
}

bool TfTest::eventFilter(QObject *watched, QEvent *event)
{
    // Only a left-button release inside the bar counts as a click; releasing after dragging off
    // the bar does nothing. The event is consumed so the bar does not handle it as well.
    if (watched == m_progressBar1 && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton
        && m_progressBar1->rect().contains(
            static_cast<QMouseEvent *>(event)->position().toPoint())) {
        ProgressBar1Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// --- Clicks -----------------------------------------------------------------------------------

void TfTest::btnConnectClick()
{
    // Anything the lambda throws, including the PlimError below, leaves through runCommand with
    // the window's dialogs.
    runCommand(m_dialogs, [this] {
        QString host;
        if (m_rbCombo->isChecked()) {
            // Because discovery never selects an entry, list mode with nothing chosen reports this
            // and does not try to connect.
            if (m_cbIP->currentIndex() < 0) {
                reportNoControllerChosen(m_dialogs);
                return;
            }
            host = m_cbIP->currentText();
        } else {
            // In edit mode the text is used as typed, even when it is empty.
            host = m_eIP->text();
        }
        try {
            m_run->connectTo(host);
        } catch (const ModuleTestRun::ConnectFailure &failure) {
            // If the controller was reached but sent no greeting, the text says so; otherwise it
            // says the connection failed. Either way the failure's message is carried along.
            throw PlimError(failure.reached() ? greetingMissingText(host, failure.message())
                                              : connectionFailedText(host, failure.message()));
        }
    });
}

void TfTest::btnDisconnectClick()
{
    m_run->disconnectFromController();
}

void TfTest::btnStartClick()
{
    // The test choices are read at click time: keys, serial ports and the port name. The name is
    // passed even when the serial tests are off.
    m_run->start({m_cbTasten->isChecked(), m_cbSerial->isChecked(), m_cbComPort->currentText()});
}

void TfTest::btnAbortClick()
{
    m_run->abort();
}

void TfTest::Button1Click()
{
    m_run->startComTestTimer();
}

void TfTest::cbSerialChange()
{
    // The port can be chosen only while the serial tests are checked; showActions leaves this box
    // alone.
    m_cbComPort->setEnabled(m_cbSerial->isChecked());
}

void TfTest::ProgressBar1Click()
{
    // Without a showLog function, the click on the bar does nothing.
    if (m_showLog)
        m_showLog();
}

// --- Display ----------------------------------------------------------------------------------

void TfTest::showActions()
{
    using Action = ModuleTestRun::Action;
    // Each control follows the run's state: the four address controls share ChooseAddress, and
    // both test boxes share ChooseTests.
    m_btnConnect->setEnabled(m_run->isEnabled(Action::Connect));
    m_btnDisconnect->setEnabled(m_run->isEnabled(Action::Disconnect));
    for (QWidget *address : std::initializer_list<QWidget *> {m_cbIP, m_eIP, m_rbCombo, m_rbEdit})
        address->setEnabled(m_run->isEnabled(Action::ChooseAddress));
    m_btnStart->setEnabled(m_run->isEnabled(Action::Start));
    m_btnAbort->setEnabled(m_run->isEnabled(Action::Abort));
    m_cbTasten->setEnabled(m_run->isEnabled(Action::ChooseTests));
    m_cbSerial->setEnabled(m_run->isEnabled(Action::ChooseTests));
}

void TfTest::showGreeting()
{
    m_lblVersion->setText(versionPrefix + m_run->greeting());
}

void TfTest::showTestProgress(int value, int maximum)
{
    // The maximum is set first, so the new value is checked against the new range.
    m_pbTestProgress->setMaximum(maximum);
    m_pbTestProgress->setValue(value);
    // Only the caption tells an aborted test apart; the bar keeps the value it reached.
    m_label3->setText(m_run->testState().aborted() ? abortedCaption : testProgressCaption);
}

void TfTest::showDisplays()
{
    for (int k = 1; k <= ModuleTestState::KeyCount; ++k) {
        // Each 1-based key and port takes its text and its busy flag from the run. A busy one
        // shows its indicator, which turns only if it was made running.
        m_lblBtn[k - 1]->setText(m_run->keyText(k));
        m_aniBtn[k - 1]->setVisible(m_run->keyBusy(k));
    }
    for (int n = 1; n <= ModuleTestState::PortCount; ++n) {
        m_lblCom[n - 1]->setText(m_run->portText(n));
        m_aniCom[n - 1]->setVisible(m_run->portBusy(n));
    }
}
