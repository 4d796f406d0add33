// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/moduletest/tftest.h"

#include "ui/moduletest/busyindicator.h"

#include "core/common/errorreport.h"
#include "core/common/plimerror.h"
#include "core/moduletest/moduletestrun.h"
#include "core/protocol/imageprotocol.h"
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

constexpr int segmentCount = ImageProtocol::SegmentCount;

const QString versionPrefix = QStringLiteral("Image-Version: ");
const QString testProgressCaption = QStringLiteral("Test-Fortschritt");
// The caption under a test the user ended early, whose bar stays where it was
const QString abortedCaption = QStringLiteral("Test-Fortschritt (abgebrochen)");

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
    , m_showLog(std::move(showLog))
{
    setObjectName(QStringLiteral("fTest"));
    setWindowTitle(QStringLiteral("plimSuite - Baugruppentest"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(750, 450);
    createControls();
    TextFit::fitTexts(this);

    m_run = new ModuleTestRun(dialogs, log, this);
    m_run->setTransferProgress([this] { return std::make_unique<ProgressBarSink>(*ProgressBar1); });
    connect(m_run, &ModuleTestRun::actionsChanged, this, &TfTest::showActions);
    connect(m_run, &ModuleTestRun::greetingChanged, this, &TfTest::showGreeting);
    connect(m_run, &ModuleTestRun::testProgressChanged, this, &TfTest::showTestProgress);
    connect(m_run, &ModuleTestRun::displaysChanged, this, &TfTest::showDisplays);
    showActions();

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
    btnAbort = place(new QPushButton(QStringLiteral("Test &abbrechen"), this),
                     QStringLiteral("btnAbort"), 136, 296, 121, 33);

    Label4 = place(new QLabel(QStringLiteral("Übertragungs-Fortschritt"), this),
                   QStringLiteral("Label4"), 8, 360, 200, 15);
    ProgressBar1 = place(new QProgressBar(this), QStringLiteral("ProgressBar1"), 8, 376, 489, 20);
    ProgressBar1->setRange(0, segmentCount);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setValue(0);
    ProgressBar1->installEventFilter(this);
    Label3
        = place(new QLabel(testProgressCaption, this), QStringLiteral("Label3"), 8, 400, 200, 15);
    Label3->setProperty(TextFit::WidestTextProperty, abortedCaption);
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
        TextFit::keepBeside(ani, label);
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
        TextFit::keepBeside(ani, label);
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

void TfTest::setControllerPort(quint16 port)
{
    m_run->setControllerPort(port);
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

// --- Clicks -----------------------------------------------------------------------------------

void TfTest::btnConnectClick()
{
    runCommand(m_dialogs, [this] {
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
        try {
            m_run->connectTo(host);
        } catch (const ModuleTestRun::ConnectFailure &failure) {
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
    m_run->start({cbTasten->isChecked(), cbSerial->isChecked(), cbComPort->currentText()});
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
    cbComPort->setEnabled(cbSerial->isChecked());
}

void TfTest::ProgressBar1Click()
{
    if (m_showLog)
        m_showLog();
}

// --- Display ----------------------------------------------------------------------------------

void TfTest::showActions()
{
    using Action = ModuleTestRun::Action;
    btnConnect->setEnabled(m_run->isEnabled(Action::Connect));
    btnDisconnect->setEnabled(m_run->isEnabled(Action::Disconnect));
    for (QWidget *address : std::initializer_list<QWidget *> {cbIP, eIP, rbCombo, rbEdit})
        address->setEnabled(m_run->isEnabled(Action::ChooseAddress));
    btnStart->setEnabled(m_run->isEnabled(Action::Start));
    btnAbort->setEnabled(m_run->isEnabled(Action::Abort));
    cbTasten->setEnabled(m_run->isEnabled(Action::ChooseTests));
    cbSerial->setEnabled(m_run->isEnabled(Action::ChooseTests));
}

void TfTest::showGreeting()
{
    lblVersion->setText(versionPrefix + m_run->greeting());
}

void TfTest::showTestProgress(int value, int maximum)
{
    pbTestProgress->setMaximum(maximum);
    pbTestProgress->setValue(value);
    Label3->setText(m_run->testState().aborted() ? abortedCaption : testProgressCaption);
}

void TfTest::showDisplays()
{
    for (int k = 1; k <= ModuleTestState::KeyCount; ++k) {
        lblBtn[k - 1]->setText(m_run->keyText(k));
        aniBtn[k - 1]->setVisible(m_run->keyBusy(k));
    }
    for (int n = 1; n <= ModuleTestState::PortCount; ++n) {
        lblCom[n - 1]->setText(m_run->portText(n));
        aniCom[n - 1]->setVisible(m_run->portBusy(n));
    }
}
