// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/transfer/tftransfer.h"

#include "core/common/errorreport.h"
#include "core/common/showntext.h"
#include "core/transfer/controllerconnect.h"
#include "ui/editor/tfsuite.h"
#include "ui/support/connectionboxes.h"
#include "ui/support/placement.h"
#include "ui/support/textfit.h"
#include "ui/support/uidialogs.h"
#include "ui/transfer/progressbarsink.h"
#include "ui/transfer/tflog.h"

#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTcpSocket>

namespace {

// Runs the image transfer window. Its controls sit at fixed positions, and it owns the one
// QTcpSocket used to reach a controller. A connect click takes the address from the list or the
// edit field, and connectTo opens the socket through ControllerConnect and enables the two
// transfer buttons. Each transfer goes through runExchange, which locks the buttons, runs an
// ImageTransfer with a progress sink and the log, then restores the buttons. It drops the
// connection after a timed-out wait or a broken socket. Log lines are discarded until a log window
// is set, and double-clicking the progress bar shows that window.
const QString versionCaption = QStringLiteral("Image-Version: ");

// A push button whose caption wraps over several lines, as the two transfer buttons need.
class WrapButton final : public QPushButton
{
public:
    WrapButton(const QString &text, QWidget *parent)
        : QPushButton(text, parent)
    {
        // Its text is measured in lines for fitting
        setProperty("wrapsText", true);
    }

protected:
    // The style draws the button frame with an empty caption, so it cannot also draw the text on
    // one line. The caption is then drawn word-wrapped over the contents area.
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QString caption = option.text;
        option.text.clear();
        painter.drawControl(QStyle::CE_PushButton, option);
        // The contents area is narrowed by 4 pixels on each side so wrapped words keep clear of
        // the frame.
        const QRect area = style()
                               ->subElementRect(QStyle::SE_PushButtonContents, &option, this)
                               .adjusted(4, 0, -4, 0);
        // The disabled colour group greys the caption while the button is disabled, as the style
        // would do for plain text.
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                       QPalette::ButtonText));
        painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, caption);
    }
};

// Lines go nowhere until the log window exists.
class NoLog final : public TransferLog
{
public:
    void Log(const QString &) override { }
};

} // namespace

TfTransfer::TfTransfer(UiDialogs &dialogs, TfSuite &suite, QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_dialogs(dialogs)
    , m_suite(suite)
{
    setObjectName(QStringLiteral("fTransfer"));
    setWindowTitle(QStringLiteral("plimSuite - Image Transfer"));
    // The size is fixed because every control is placed at absolute coordinates inside 510 by 286.
    setFixedSize(510, 286);
    createControls();
    // Text fitting runs only after every control exists, so it sees all captions, including the
    // widest-text property of the version label.
    TextFit::fitTexts(this);

    // The socket is parented to the dialog and is deleted with it.
    m_plimControl = new QTcpSocket(this);
    m_plimControl->setObjectName(QStringLiteral("plimControl"));
    connect(m_plimControl, &QTcpSocket::connected, this, &TfTransfer::TcpClient1Connect);

    // The window is centred on the primary screen's available area. Without a primary screen it
    // keeps its default position.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

TfTransfer::~TfTransfer() = default;

void TfTransfer::createControls()
{
    m_rbCombo
        = place(new QRadioButton(QStringLiteral("Verbindung zu vorhandener plimControl"), this),
                "rbCombo", 8, 8, 241, 19);
    m_rbEdit = place(new QRadioButton(QStringLiteral("Verbindung zu folgender plimControl"), this),
                     "rbEdit", 272, 8, 265, 19);
    m_rbCombo->setChecked(true);

    m_cbIP = place(new QComboBox(this), "cbIP", 32, 24, 200, 22);
    m_eIP = place(new QLineEdit(this), "eIP", 296, 24, 200, 22);

    m_btnConnect = place(new QPushButton(QStringLiteral("Verbindung herstellen"), this),
                         "btnConnect", 8, 64, 161, 22);
    m_btnDisconnect = place(new QPushButton(QStringLiteral("Verbindung trennen"), this),
                            "btnDisconnect", 176, 64, 161, 22);
    m_btnDisconnect->setEnabled(false);

    m_lblVersion = place(new QLabel(versionCaption, this), "lblVersion", 8, 96, 337, 15);
    m_lblVersion->setTextFormat(Qt::PlainText);
    // The greeting of a controller: "plimControl Image" and its version
    m_lblVersion->setProperty(TextFit::WidestTextProperty,
                              versionCaption + QStringLiteral("plimControl Image 1.0 (simulated)"));

    m_btnToSuite = place(
        new WrapButton(QStringLiteral("Image von plimControl in plimSuite überspielen"), this),
        "btnToSuite", 75, 112, 177, 81);
    m_btnToControl = place(
        new WrapButton(QStringLiteral("Image von plimSuite in plimControl überspielen"), this),
        "btnToControl", 259, 112, 177, 81);
    m_btnToSuite->setEnabled(false);
    m_btnToControl->setEnabled(false);

    m_label1 = place(new QLabel(QStringLiteral("Fortschritt"), this), "Label1", 8, 210, 120, 15);
    m_progressBar1 = place(new QProgressBar(this), "ProgressBar1", 8, 224, 489, 20);
    m_progressBar1->setRange(0, 96);
    m_progressBar1->setValue(0);
    m_progressBar1->setTextVisible(false);
    // The filter sends double-clicks on the bar to eventFilter, because QProgressBar has no signal
    // for them.
    m_progressBar1->installEventFilter(this);

    m_btnClose
        = place(new QPushButton(QStringLiteral("Schließen"), this), "btnClose", 8, 256, 161, 22);

    // With auto-default off, pressing Enter in the address field does not click whichever button
    // last took part in the dialog's default handling.
    for (QPushButton *button :
         {m_btnConnect, m_btnDisconnect, m_btnToSuite, m_btnToControl, m_btnClose}) {
        button->setAutoDefault(false);
    }
    connect(m_btnConnect, &QPushButton::clicked, this, &TfTransfer::btnConnectClick);
    connect(m_btnDisconnect, &QPushButton::clicked, this, &TfTransfer::btnDisconnectClick);
    connect(m_btnToSuite, &QPushButton::clicked, this, &TfTransfer::btnToSuiteClick);
    connect(m_btnToControl, &QPushButton::clicked, this, &TfTransfer::btnToControlClick);
    connect(m_btnClose, &QPushButton::clicked, this, &TfTransfer::btnCloseClick);
}

bool TfTransfer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_progressBar1 && event->type() == QEvent::MouseButtonDblClick) {
        ProgressBar1DblClick();
        // Returning true consumes the double-click, so the bar itself never receives it.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

TransferLog &TfTransfer::log()
{
    // m_log is a QPointer, so if the log window is destroyed this falls back to the shared silent
    // log.
    static NoLog noLog;
    if (m_log)
        return *m_log;
    return noLog;
}

bool TfTransfer::isConnected() const
{
    return m_plimControl->state() == QAbstractSocket::ConnectedState;
}

void TfTransfer::addDiscoveredAddress(const QString &address)
{
    // A list that had no selection keeps none: the user picks the controller.
    const int selected = m_cbIP->currentIndex();
    m_cbIP->addItem(address);
    // QComboBox selects the first item added to an empty list. For example, index -1 becomes 0
    // after the first addItem, so it is reset here to -1.
    if (selected < 0)
        m_cbIP->setCurrentIndex(-1);
}

void TfTransfer::setAddressControlsEnabled(bool enabled)
{
    m_cbIP->setEnabled(enabled);
    m_eIP->setEnabled(enabled);
    m_rbCombo->setEnabled(enabled);
    m_rbEdit->setEnabled(enabled);
}

void TfTransfer::btnConnectClick()
{
    QString address;
    if (m_rbCombo->isChecked()) {
        // With the list option chosen but nothing selected, the user is told and no connection is
        // tried.
        if (m_cbIP->currentIndex() < 0) {
            reportNoControllerChosen(m_dialogs);
            return;
        }
        address = m_cbIP->currentText();
    } else {
        address = m_eIP->text();
    }
    runCommand(m_dialogs, [this, &address] { connectTo(address); });
}

void TfTransfer::connectTo(const QString &address)
{
    // No second attempt, and no disconnect, while this one waits for the controller.
    m_btnConnect->setEnabled(false);
    bool connected = false;
    QString greeting;
    try {
        // Once connected, only a disconnect leads back, also when the greeting does not come.
        greeting = ControllerConnect::open(*m_plimControl, address, m_port, m_timeLimitMs, [&] {
            connected = true;
            m_host = address;
            m_btnDisconnect->setEnabled(true);
        });
    } catch (const PlimError &error) {
        // Connect is offered again only when the socket never connected. After a connect, the
        // enabled Disconnect button is the way back.
        if (!connected)
            m_btnConnect->setEnabled(true);
        // The message tells apart a connection that failed from a controller that connected but
        // sent no greeting.
        throw PlimError(connected ? greetingMissingText(address, error.message())
                                  : connectionFailedText(address, error.message()));
    } catch (...) {
        if (!connected)
            m_btnConnect->setEnabled(true);
        throw;
    }
    m_lblVersion->setText(versionCaption + ShownText::line(greeting));
    // The address controls stay locked while connected, so host() keeps matching the open
    // connection.
    setAddressControlsEnabled(false);
    m_btnToSuite->setEnabled(true);
    m_btnToControl->setEnabled(true);
}

void TfTransfer::btnDisconnectClick()
{
    closeConnection();
}

void TfTransfer::closeConnection()
{
    m_plimControl->disconnectFromHost();
    // If disconnectFromHost leaves the socket closing, for example with unwritten data, abort
    // drops it at once.
    if (m_plimControl->state() != QAbstractSocket::UnconnectedState)
        m_plimControl->abort();
    // The socket's disconnected signal is not connected, so the disconnect line is logged here.
    TcpClient1Disconnect();

    m_btnDisconnect->setEnabled(false);
    m_btnConnect->setEnabled(true);
    m_lblVersion->setText(versionCaption);
    setAddressControlsEnabled(true);
    m_btnToSuite->setEnabled(false);
    m_btnToControl->setEnabled(false);
}

void TfTransfer::runExchange(const std::function<void(ImageTransfer &)> &exchange)
{
    // One exchange at a time on the connection: nothing that could start another one, or close
    // the connection under it, is enabled while it runs.
    QPushButton *const guarded[] = {m_btnConnect, m_btnDisconnect, m_btnToSuite, m_btnToControl};
    // Each button's state is saved so the same pattern returns afterwards. For example, while
    // connected, Connect stays disabled and the other three are re-enabled.
    bool wasEnabled[std::size(guarded)];
    for (size_t i = 0; i < std::size(guarded); ++i) {
        wasEnabled[i] = guarded[i]->isEnabled();
        guarded[i]->setEnabled(false);
    }

    // The sink and the transfer are local and live only for this one exchange.
    ProgressBarSink progress(*m_progressBar1);
    ImageTransfer transfer(*m_plimControl, log(), progress, m_dialogs);
    transfer.setTimeLimit(m_timeLimitMs);
    runCommand(m_dialogs, [&] { exchange(transfer); });

    for (size_t i = 0; i < std::size(guarded); ++i)
        guarded[i]->setEnabled(wasEnabled[i]);
    // A controller that did not answer in time may still send its late answer, which the next
    // exchange would take for its own; a connection that broke is gone anyway. Either way the
    // window goes back to the disconnected state, and a new attempt starts with a new
    // connection.
    if (transfer.waitFailed() || !isConnected())
        closeConnection();
}

void TfTransfer::btnToControlClick()
{
    runExchange([this](ImageTransfer &transfer) { transfer.ToPlim(m_suite.WorkImage); });
}

void TfTransfer::btnToSuiteClick()
{
    // The image is named after the host of the connection this exchange started on.
    const QString host = m_host;
    runExchange([this, &host](ImageTransfer &transfer) {
        transfer.ToSuite([this, &host](const TplimSuite1Image &image) {
            // The received image replaces the suite's work image.
            m_suite.NewWorkImage(image, receivedImageName(host));
        });
    });
}

void TfTransfer::btnCloseClick()
{
    close();
}

void TfTransfer::ProgressBar1DblClick()
{
    // Before a log window is set, the double-click does nothing.
    if (m_log)
        m_log->showLog();
}

void TfTransfer::TcpClient1Connect()
{
    // This is reached through the socket's connected signal, wired up in the constructor.
    log().Log(QStringLiteral("OnConnect"));
}

void TfTransfer::TcpClient1Disconnect()
{
    log().Log(QStringLiteral("OnDisconnect"));
}
