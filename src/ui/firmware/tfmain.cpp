// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/firmware/tfmain.h"

#include "core/common/errorreport.h"
#include "core/common/showntext.h"
#include "core/firmware/firmwarerelease.h"
#include "core/firmware/mpfsupdate.h"
#include "ui/firmware/tfmpfsip.h"
#include "ui/support/placement.h"
#include "ui/support/programicon.h"
#include "ui/support/textfit.h"
#include "ui/support/uidialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTreeWidget>

#include <algorithm>
#include <limits>

namespace {

// Fixed size the window is given in the constructor. Every control below is placed in coordinates
// inside this 780 by 420 area.
constexpr int clientWidth = 780;
constexpr int clientHeight = 420;

// The text is shown literally, so a name or value read from the firmware information file is never
// taken as rich text.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // The labels show names and values from the firmware information file.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The buttons start disabled; the window enables those that apply.
QPushButton *disabledButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setEnabled(false);
    return button;
}

// Each bar starts empty on a 0 to 100 scale with no percentage text. The procedures later replace
// the range with their own counts through setStep and the progress setters.
QProgressBar *percentBar(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setOrientation(Qt::Horizontal);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

// Paints a 60-pixel-high strip across the given width. A left-to-right gradient fills it, the
// 48-pixel program icon sits at (10, 6), and the caption is drawn in bold 16 pt white, vertically
// centred in the area from x 70 to 10 pixels before the right edge.
QPixmap headerPicture(int width)
{
    QPixmap picture(width, 60);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, width, 0);
    gradient.setColorAt(0, QColor(0x10, 0x30, 0x60));
    gradient.setColorAt(1, QColor(0x50, 0x80, 0xB0));
    painter.fillRect(picture.rect(), gradient);
    painter.drawPixmap(10, 6, programPixmap(48));
    QFont font = painter.font();
    font.setPointSize(16);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(70, 0, width - 80, 60), Qt::AlignVCenter | Qt::AlignLeft,
                     QStringLiteral("Firmware Update"));
    return picture;
}

// A progress bar takes what the clients report, even beyond its range, as a bar filled up to
// its end rather than ignoring it.
void setBarValue(QProgressBar *bar, qint64 value)
{
    // QProgressBar leaves its value unchanged when given one outside its range, so the value is
    // clamped first, in 64 bits, before it is narrowed to int. For a 0..100 bar, 250 shows as 100
    // and -5 as 0.
    bar->setValue(int(std::clamp<qint64>(value, bar->minimum(), bar->maximum())));
}

// A bar whose range is empty (a length not known) shows a busy animation; once the work it
// stood for has ended, it shows an empty bar instead.
void endBusy(QProgressBar *bar)
{
    // Only a bar left with maximum <= minimum is changed. A bar with a real range keeps its value,
    // so a finished transfer still shows how far it got.
    if (bar->maximum() <= bar->minimum()) {
        bar->setRange(0, 1);
        bar->setValue(0);
    }
}

// Converts a 64-bit count to the int QProgressBar takes. Negatives become 0 and anything above
// INT_MAX becomes INT_MAX, so a count of 5 000 000 000 gives 2147483647. Both the minimum and the
// maximum setters go through it.
int barMaximum(qint64 count)
{
    return int(std::clamp<qint64>(count, 0, std::numeric_limits<int>::max()));
}

} // namespace

// The window's step and progress displays and its device IP dialog, as the procedures see them.
// While an update runs it disables the start buttons and "Neue Firmware öffnen": the windows
// keep processing events during a transfer, and a second update must not start meanwhile.
class TfMain::WindowDisplay final : public FirmwareUpdateDisplay, public DeviceAddressPrompt
{
public:
    // Created by the window's constructor and kept in m_display. It reads and writes the window's
    // private controls and flags directly.
    explicit WindowDisplay(TfMain &window)
        : m_window(window)
    { }

    // Records each start button's enabled state before disabling it, so updateEnded can restore
    // what xifCheckPrereqs decided rather than enabling all three. m_updateRunning makes
    // btnBootloadClick and btnMPFSClick return at once while it is set.
    void updateStarted() override
    {
        m_window.m_updateRunning = true;
        m_states.clear();
        for (QPushButton *button :
             {m_window.m_btnBootload, m_window.m_btnMPFS, m_window.m_btnReload}) {
            m_states.append({button, button->isEnabled()});
            button->setEnabled(false);
        }
    }
    // Restores the saved states, then clears the list so a repeated call restores nothing. The
    // load bar loses any busy animation, and only after that is a new update allowed.
    void updateEnded() override
    {
        for (const auto &[button, enabled] : std::as_const(m_states))
            button->setEnabled(enabled);
        m_states.clear();
        endBusy(m_window.m_pbLoadProgress);
        m_window.m_updateRunning = false;
    }
    // The maximum is set before the value because QProgressBar ignores a value outside its current
    // range. For example, going from step 4 of 4 to step 6 of 8 would drop the 6 if it were set
    // first.
    void setStep(const QString &text, int value, int maximum) override
    {
        m_window.m_lblStep->setText(text);
        m_window.m_pbStep->setMaximum(maximum);
        m_window.m_pbStep->setValue(value);
    }
    void setProgressText(const QString &text) override { m_window.m_lblProgress->setText(text); }
    // The count is clamped into the load bar's current range, and the label text is replaced in
    // the same call.
    void setProgress(qint64 count, const QString &text) override
    {
        setBarValue(m_window.m_pbLoadProgress, count);
        m_window.m_lblProgress->setText(text);
    }
    // A minimum equal to the maximum puts the bar into its busy animation; endBusy clears that
    // once the work is over.
    void setProgressMinimum(qint64 minimum) override
    {
        m_window.m_pbLoadProgress->setMinimum(barMaximum(minimum));
    }
    void setProgressMaximum(qint64 maximum) override
    {
        m_window.m_pbLoadProgress->setMaximum(barMaximum(maximum));
    }
    void setProgressValue(qint64 value) override { setBarValue(m_window.m_pbLoadProgress, value); }
    // Only the latest reason is kept. btnBootloadClick clears it before a run and reads it
    // afterwards.
    void attemptFailed(const QString &reason) override { m_lastFailure = reason; }

    // Why the latest attempt of the running (or last) update failed; empty when none did
    const QString &lastFailure() const { return m_lastFailure; }
    void forgetFailure() { m_lastFailure.clear(); }

    // MpfsUpdate receives this prompt only when the IP dialog is set. The dialog is prefilled with
    // the address from the file and shown modally. If the user did not choose to continue,
    // std::nullopt is returned; otherwise the field's text is returned as entered. The second
    // argument is not used.
    std::optional<QString> askAddress(const QString &fileAddress, const QString &) override
    {
        // The first try has ended: nothing is being transferred while the user is asked
        endBusy(m_window.m_pbLoadProgress);
        // This is non-null here because btnMPFSClick passes the prompt only when m_fMPFSip is set.
        TfMPFSip *dialog = m_window.m_fMPFSip;
        dialog->eIP()->setText(fileAddress);
        m_window.m_dialogs.showModal(dialog);
        if (!dialog->continueProcess)
            return std::nullopt;
        return dialog->eIP()->text();
    }

private:
    TfMain &m_window;
    // Each start button is paired with whether it was enabled when the update began. updateStarted
    // fills the list and updateEnded empties it.
    QList<QPair<QPushButton *, bool>> m_states;
    QString m_lastFailure;
};

// A customised frame with a title, system menu, minimise and close buttons but no maximise button,
// in keeping with the fixed size set below.
TfMain::TfMain(UiDialogs &dialogs, const FirmwareEnvironment &environment, QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_dialogs(dialogs)
    , m_environment(environment)
    , m_IdIPWatch1(environment.localAddresses)
{
    setObjectName(QStringLiteral("fMain"));
    setWindowTitle(QStringLiteral("korvalis TFTP Firmware Update Tool"));
    setWindowIcon(programIcon());
    setFixedSize(clientWidth, clientHeight);
    // The environment may supply local addresses, for example in tests; otherwise the system's own
    // are used. xifCheckPrereqs dereferences this pointer, so it must be set before FormCreate
    // runs.
    if (!m_IdIPWatch1)
        m_IdIPWatch1 = std::make_shared<SystemLocalAddress>();

    m_tftp.setObjectName(QStringLiteral("IdTrivialFTP1"));
    m_tftp.setPort(m_environment.tftpPort);
    m_http.setObjectName(QStringLiteral("IdHTTP1"));
    // The display is created before the controls and before FormCreate, so it exists before any
    // button can start an update.
    m_display = std::make_unique<WindowDisplay>(*this);

    createControls();
    // The header spans the window, however wide the texts made it: it is drawn once the
    // window has its size
    TextFit::fitTexts(this, [this] {
        // Runs after TextFit has fitted the texts, which may have widened the window. The header
        // is stretched to the final width and its picture is painted at that width.
        if (auto *header = findChild<QLabel *>(QStringLiteral("imgHeader"))) {
            header->setGeometry(0, 0, width(), header->height());
            header->setPixmap(headerPicture(width()));
        }
    });

    // Centres the window on the primary screen's available area. Without a primary screen, the
    // position is left to the window system.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    // The prerequisite check runs once before any firmware information file is chosen, so the
    // sections and start buttons show their state from the start.
    FormCreate();
}

TfMain::~TfMain() = default;

// The dialog is not owned here. While it is null, the MPFS update runs without an address prompt.
void TfMain::setMPFSipDialog(TfMPFSip *dialog)
{
    m_fMPFSip = dialog;
}

void TfMain::createControls()
{
    // The header label starts empty; its geometry and picture are set in the constructor once the
    // window's width is final.
    place(new QLabel(this), QStringLiteral("imgHeader"), 0, 0, clientWidth, 60);

    m_lblFWContent = place(plainLabel(QStringLiteral("Firmware-Inhalt"), this),
                           QStringLiteral("lblFWContent"), 8, 72, 257, 15);
    m_tvSettings = place(new QTreeWidget(this), QStringLiteral("tvSettings"), 9, 88, 280, 233);
    m_tvSettings->setHeaderHidden(true);

    m_grpPrepare = place(new QGroupBox(QStringLiteral("Systemanpassungen vor dem Update"), this),
                         QStringLiteral("grpPrepare"), 296, 72, 473, 177);

    QLabel *preName = place(plainLabel(QStringLiteral("Bootloader"), m_grpPrepare),
                            QStringLiteral("preName"), 18, 20, 120, 15);
    QLabel *preMPFS = place(plainLabel(QStringLiteral("MPFS"), m_grpPrepare),
                            QStringLiteral("preMPFS"), 24, 104, 120, 15);
    for (QLabel *heading : {preName, preMPFS}) {
        QFont font = heading->font();
        font.setBold(true);
        heading->setFont(font);
    }
    m_lblBootloaderEnabled = place(plainLabel(QString(), m_grpPrepare),
                                   QStringLiteral("lblBootloaderEnabled"), 32, 40, 435, 15);
    m_lblBootloaderSubnet = place(plainLabel(QString(), m_grpPrepare),
                                  QStringLiteral("lblBootloaderSubnet"), 32, 56, 435, 15);
    m_lblBootloaderFilename = place(plainLabel(QString(), m_grpPrepare),
                                    QStringLiteral("lblBootloaderFilename"), 32, 72, 435, 15);
    m_lblMPFSEnabled = place(plainLabel(QString(), m_grpPrepare), QStringLiteral("lblMPFSEnabled"),
                             32, 120, 435, 15);
    m_lblMPFSSubnet = place(plainLabel(QString(), m_grpPrepare), QStringLiteral("lblMPFSSubnet"),
                            32, 136, 435, 15);
    m_lblMPFSFilename = place(plainLabel(QString(), m_grpPrepare),
                              QStringLiteral("lblMPFSFilename"), 32, 152, 435, 15);

    // Room for the longest texts of the check: full-length addresses, an 8.3 file name, in bold
    const QString widestAddress = QStringLiteral("255.255.255.255");
    // WidestTextProperty makes TextFit size each label for the longest text it may show. Here that
    // is the subnet message with the widest dotted address in both of its places.
    for (QLabel *label : {m_lblBootloaderSubnet, m_lblMPFSSubnet}) {
        label->setProperty(TextFit::WidestTextProperty,
                           QStringLiteral("Verbindung mit %1 über Lokale-IP %1 nicht möglich!")
                               .arg(widestAddress));
    }
    m_lblBootloaderFilename->setProperty(
        TextFit::WidestTextProperty,
        QStringLiteral("Bootloader-Image FIRMWARE.BIN nicht im Firmware-Verzeichnis gefunden!"));
    m_lblMPFSFilename->setProperty(
        TextFit::WidestTextProperty,
        QStringLiteral("MPFS-Image FIRMWARE.BIN nicht im Firmware-Verzeichnis gefunden!"));
    // These labels turn bold when setAppearance marks a row Bad, so BoldTooProperty makes their
    // width allow for the bold text.
    for (QLabel *label : {m_lblBootloaderEnabled, m_lblBootloaderSubnet, m_lblBootloaderFilename,
                          m_lblMPFSEnabled, m_lblMPFSSubnet, m_lblMPFSFilename}) {
        label->setProperty(TextFit::BoldTooProperty, true);
    }
    m_lblFWContent->setProperty(TextFit::WidestTextProperty,
                                QStringLiteral("Firmware-Inhalt (FIRMWARE.XIF)"));

    m_btnBootload = place(disabledButton(QStringLiteral("Bootloader Update starten"), this),
                          QStringLiteral("btnBootload"), 459, 272, 153, 22);
    m_btnReload = place(disabledButton(QStringLiteral("Neue Firmware öffnen"), this),
                        QStringLiteral("btnReload"), 299, 299, 153, 22);
    // This is the one button enabled from the start, so another file can always be opened;
    // updateStarted disables it while an update runs.
    m_btnReload->setEnabled(true);
    m_btnMPFS = place(disabledButton(QStringLiteral("MPFS Update starten"), this),
                      QStringLiteral("btnMPFS"), 459, 299, 153, 22);
    // Offered for a later version: it has no action, and nothing enables it.
    m_btnAutomatic = place(disabledButton(QStringLiteral("Automatisches Update"), this),
                           QStringLiteral("btnAutomatic"), 619, 299, 150, 22);
    // Every button handler goes through runGuarded, as the deferred FormActivate does.
    connect(m_btnBootload, &QPushButton::clicked, this,
            [this] { runGuarded(&TfMain::btnBootloadClick); });
    connect(m_btnReload, &QPushButton::clicked, this,
            [this] { runGuarded(&TfMain::btnReloadClick); });
    connect(m_btnMPFS, &QPushButton::clicked, this, [this] { runGuarded(&TfMain::btnMPFSClick); });

    // The starting texts show zero counts until a procedure first calls setStep or setProgress.
    m_lblStep = place(plainLabel(QStringLiteral("Schritt (0/0)"), this), QStringLiteral("lblStep"),
                      9, 336, 536, 15);
    m_pbStep = place(percentBar(this), QStringLiteral("pbStep"), 9, 352, 761, 20);
    m_lblProgress = place(plainLabel(QStringLiteral("Fortschritt (0/0)"), this),
                          QStringLiteral("lblProgress"), 9, 376, 504, 15);
    m_pbLoadProgress = place(percentBar(this), QStringLiteral("pbLoadProgress"), 9, 392, 761, 20);
}

// Wraps a member handler in a lambda for runCommand, together with the window's dialogs, so the
// buttons and the deferred activation share one path.
void TfMain::runGuarded(void (TfMain::*command)())
{
    runCommand(m_dialogs, [this, command] { (this->*command)(); });
}

void TfMain::FormCreate()
{
    xifCheckPrereqs();
}

// Show events that come from the window system itself are ignored. For the others,
// m_activatePending lets only one queued activation wait at a time. The queued call runs after the
// show completes, and FormActivate opens the file dialog only while no file is loaded and the
// window is still visible.
void TfMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The file dialog opens once the window is on the screen, not in the middle of showing it.
    if (event->spontaneous() || m_activatePending)
        return;
    m_activatePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_activatePending = false;
            runGuarded(&TfMain::FormActivate);
        },
        Qt::QueuedConnection);
}

// After each non-spontaneous show, the dialog opens again as long as no file has been loaded.
void TfMain::FormActivate()
{
    if (!xifLoaded && isVisible())
        xifOpenDialog();
}

void TfMain::btnReloadClick()
{
    xifOpenDialog();
}

void TfMain::xifOpenDialog()
{
    Dialogs::FileRequest request;
    request.filter = QString::fromLatin1(XifFilter);
    request.fileName = m_xifFileName;
    request.existingOnly = true;
    // A cancelled dialog returns an empty name and leaves the previous file, tree and checks
    // untouched. A chosen path is kept and offered as the starting name next time.
    const QString chosen = m_dialogs.openFileName(request);
    if (chosen.isEmpty())
        return;
    m_xifFileName = chosen;

    // The tree is rebuilt with one top-level item per release node and its children as lines below
    // it. The three image descriptions used by the checks and the updates are then taken over.
    const FirmwareRelease release = FirmwareRelease::load(chosen);
    m_tvSettings->clear();
    // Reset for the new file, so the bootloader proposal may be shown once more.
    dlgBootloaderProposal = false;
    for (const FirmwareRelease::Node &node : release.nodes) {
        auto *item = new QTreeWidgetItem(m_tvSettings, QStringList(node.text));
        for (const QString &child : node.children)
            new QTreeWidgetItem(item, QStringList(ShownText::line(child)));
    }
    xifBootloader = release.xifBootloader;
    xifApplication = release.xifApplication;
    xifMPFS = release.xifMPFS;

    m_tvSettings->expandAll();
    m_lblFWContent->setText(ShownText::line(FirmwareRelease::contentCaption(chosen)));
    // Set before the check: a failure to show the proposal box must not leave the tool asking
    // for a file that it has loaded.
    xifLoaded = true;
    xifCheckPrereqs();
}

// A Bad row turns bold and an Inactive one italic; every appearance gets its colour from
// appearanceColour, read as ARGB.
void TfMain::setAppearance(QLabel *label, FirmwarePrereqs::Appearance appearance)
{
    QFont font = label->font();
    font.setBold(appearance == FirmwarePrereqs::Appearance::Bad);
    font.setItalic(appearance == FirmwarePrereqs::Appearance::Inactive);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText,
                     QColor::fromRgba(FirmwarePrereqs::appearanceColour(appearance)));
    label->setPalette(palette);
    label->setFont(font);
}

// Fills the three rows of one section and enables its start button only when the section reports
// canStart.
void TfMain::showSection(const FirmwarePrereqs::Section &section, QLabel *enabled, QLabel *subnet,
                         QLabel *filename, QPushButton *start)
{
    for (const auto &[label, row] :
         {std::pair {enabled, &section.enabled}, std::pair {filename, &section.filename},
          std::pair {subnet, &section.subnet}}) {
        label->setText(ShownText::line(row->text));
        setAppearance(label, row->appearance);
    }
    start->setEnabled(section.canStart);
}

// Both checks use the loaded file name and the local addresses; the MPFS check also takes the
// application image into account. The bootloader rows are shown before the proposal box, so they
// are already current while the box is open.
void TfMain::xifCheckPrereqs()
{
    const FirmwarePrereqs::Section bootloader
        = FirmwarePrereqs::bootloader(xifBootloader, m_xifFileName, *m_IdIPWatch1);
    showSection(bootloader, m_lblBootloaderEnabled, m_lblBootloaderSubnet, m_lblBootloaderFilename,
                m_btnBootload);
    // Proposed once per loaded file
    if (bootloader.outOfRange && !dlgBootloaderProposal) {
        dlgBootloaderProposal = true;
        m_dialogs.messageBox(Dialogs::MsgKind::Warning,
                             FirmwarePrereqs::proposalText(bootloader.proposal),
                             Dialogs::Ok | Dialogs::Cancel);
    }
    showSection(FirmwarePrereqs::mpfs(xifMPFS, xifApplication, m_xifFileName, *m_IdIPWatch1),
                m_lblMPFSEnabled, m_lblMPFSSubnet, m_lblMPFSFilename, m_btnMPFS);
}

// Returns at once while an update runs, because events keep being processed during a transfer.
void TfMain::btnBootloadClick()
{
    if (m_updateRunning)
        return;
    // Cleared first, so a reason left from an earlier run cannot be reported for this one.
    m_display->forgetFailure();
    const FirmwareUpdateOutcome outcome
        = BootloaderUpdate(m_dialogs, *m_display, m_tftp).run(xifBootloader, m_xifFileName);
    // The small progress label alone ("Fortschritt (Fehler)") is easily taken for a passing
    // state: five failed attempts are told, with the reason of the last one.
    if (outcome == FirmwareUpdateOutcome::Failed && !m_display->lastFailure().isEmpty()) {
        m_dialogs.messageBox(Dialogs::MsgKind::Error,
                             BootloaderUpdate::failedText(m_display->lastFailure()),
                             Dialogs::Ok | Dialogs::Cancel);
    }
}

// Unlike the bootloader update, no failure box is shown here. The HTTP port comes from the
// environment and is set before the run.
void TfMain::btnMPFSClick()
{
    if (m_updateRunning)
        return;
    // The display doubles as the address prompt only when the IP dialog has been set.
    MpfsUpdate update(m_dialogs, *m_display, m_http, m_fMPFSip ? m_display.get() : nullptr);
    update.setHttpPort(m_environment.httpPort);
    update.run(xifApplication, xifMPFS, m_xifFileName);
}
