#include "tfmain.h"

#include "tfmpfsip.h"

#include "firmware/xiffile.h"
#include "firmware/xifsubnet.h"
#include "support/errorreport.h"
#include "support/programicon.h"
#include "support/uidialogs.h"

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

constexpr int clientWidth = 780;
constexpr int clientHeight = 420;

const QString notAvailableText = QStringLiteral("nicht verfügbar");

// The section names and keys of a firmware information file
const QString secFwInfo = QStringLiteral("FWINFO");
const QString secBootloader = QStringLiteral("BOOTLOADER");
const QString secApplication = QStringLiteral("APPLICATION");
const QString secMpfs = QStringLiteral("MPFS");

QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, const QRect &geometry)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    return label;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &text,
                        const QRect &geometry)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setEnabled(false);
    return button;
}

QProgressBar *makeBar(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *bar = new QProgressBar(parent);
    bar->setObjectName(QLatin1String(name));
    bar->setGeometry(geometry);
    bar->setOrientation(Qt::Horizontal);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

QPixmap headerPicture()
{
    QPixmap picture(clientWidth, 60);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, clientWidth, 0);
    gradient.setColorAt(0, QColor(0x10, 0x30, 0x60));
    gradient.setColorAt(1, QColor(0x50, 0x80, 0xB0));
    painter.fillRect(picture.rect(), gradient);
    painter.drawPixmap(10, 6, programPixmap(48));
    QFont font = painter.font();
    font.setPointSize(16);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(70, 0, clientWidth - 80, 60), Qt::AlignVCenter | Qt::AlignLeft,
                     QStringLiteral("Firmware Update"));
    return picture;
}

// A progress bar takes what the clients report, even beyond its range, as a bar filled up to
// its end rather than ignoring it.
void setBarValue(QProgressBar *bar, qint64 value)
{
    bar->setValue(int(std::clamp<qint64>(value, bar->minimum(), bar->maximum())));
}

int barMaximum(qint64 count)
{
    return int(std::clamp<qint64>(count, 0, std::numeric_limits<int>::max()));
}

// Disables the start buttons and "Neue Firmware öffnen" while an update runs: the windows keep
// processing events during a transfer, and a second update must not start meanwhile.
class UpdateRun
{
public:
    UpdateRun(bool &running, std::initializer_list<QPushButton *> buttons)
        : m_running(running)
    {
        m_running = true;
        for (QPushButton *button : buttons) {
            m_states.append({button, button->isEnabled()});
            button->setEnabled(false);
        }
    }
    ~UpdateRun()
    {
        for (const auto &[button, enabled] : std::as_const(m_states))
            button->setEnabled(enabled);
        m_running = false;
    }
    UpdateRun(const UpdateRun &) = delete;
    UpdateRun &operator=(const UpdateRun &) = delete;

private:
    bool &m_running;
    QList<QPair<QPushButton *, bool>> m_states;
};

} // namespace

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
    if (!m_IdIPWatch1)
        m_IdIPWatch1 = std::make_shared<SystemLocalAddress>();

    m_tftp.setObjectName(QStringLiteral("IdTrivialFTP1"));
    m_tftp.setPort(m_environment.tftpPort);
    connect(&m_tftp, &TftpClient::workBegin, this, &TfMain::IdTrivialFTP1WorkBegin);
    connect(&m_tftp, &TftpClient::work, this, &TfMain::IdTrivialFTP1Work);
    connect(&m_tftp, &TftpClient::workEnd, this, &TfMain::IdTrivialFTP1WorkEnd);
    m_http.setObjectName(QStringLiteral("IdHTTP1"));
    connect(&m_http, &HttpUploader::workBegin, this, &TfMain::IdHTTP1WorkBegin);
    connect(&m_http, &HttpUploader::work, this, &TfMain::IdHTTP1Work);

    createControls();

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    FormCreate();
}

TfMain::~TfMain() = default;

void TfMain::setMPFSipDialog(TfMPFSip *dialog)
{
    m_fMPFSip = dialog;
}

void TfMain::createControls()
{
    auto *imgHeader = new QLabel(this);
    imgHeader->setObjectName(QStringLiteral("imgHeader"));
    imgHeader->setGeometry(0, 0, clientWidth, 60);
    imgHeader->setPixmap(headerPicture());

    m_lblFWContent
        = makeLabel(this, "lblFWContent", QStringLiteral("Firmware-Inhalt"), QRect(8, 72, 257, 15));
    m_tvSettings = new QTreeWidget(this);
    m_tvSettings->setObjectName(QStringLiteral("tvSettings"));
    m_tvSettings->setGeometry(9, 88, 280, 233);
    m_tvSettings->setHeaderHidden(true);

    m_grpPrepare = new QGroupBox(QStringLiteral("Systemanpassungen vor dem Update"), this);
    m_grpPrepare->setObjectName(QStringLiteral("grpPrepare"));
    m_grpPrepare->setGeometry(296, 72, 473, 177);

    QLabel *preName
        = makeLabel(m_grpPrepare, "preName", QStringLiteral("Bootloader"), QRect(18, 20, 120, 15));
    QLabel *preMPFS
        = makeLabel(m_grpPrepare, "preMPFS", QStringLiteral("MPFS"), QRect(24, 104, 120, 15));
    for (QLabel *heading : {preName, preMPFS}) {
        QFont font = heading->font();
        font.setBold(true);
        heading->setFont(font);
    }
    m_lblBootloaderEnabled
        = makeLabel(m_grpPrepare, "lblBootloaderEnabled", QString(), QRect(32, 40, 435, 15));
    m_lblBootloaderSubnet
        = makeLabel(m_grpPrepare, "lblBootloaderSubnet", QString(), QRect(32, 56, 435, 15));
    m_lblBootloaderFilename
        = makeLabel(m_grpPrepare, "lblBootloaderFilename", QString(), QRect(32, 72, 435, 15));
    m_lblMPFSEnabled
        = makeLabel(m_grpPrepare, "lblMPFSEnabled", QString(), QRect(32, 120, 435, 15));
    m_lblMPFSSubnet = makeLabel(m_grpPrepare, "lblMPFSSubnet", QString(), QRect(32, 136, 435, 15));
    m_lblMPFSFilename
        = makeLabel(m_grpPrepare, "lblMPFSFilename", QString(), QRect(32, 152, 435, 15));

    m_btnBootload = makeButton(this, "btnBootload", QStringLiteral("Bootloader Update starten"),
                               QRect(459, 272, 153, 22));
    m_btnReload = makeButton(this, "btnReload", QStringLiteral("Neue Firmware öffnen"),
                             QRect(299, 299, 153, 22));
    m_btnReload->setEnabled(true);
    m_btnMPFS = makeButton(this, "btnMPFS", QStringLiteral("MPFS Update starten"),
                           QRect(459, 299, 153, 22));
    // Offered for a later version: it has no action, and nothing enables it.
    m_btnAutomatic = makeButton(this, "btnAutomatic", QStringLiteral("Automatisches Update"),
                                QRect(619, 299, 150, 22));
    connect(m_btnBootload, &QPushButton::clicked, this,
            [this] { runGuarded(&TfMain::btnBootloadClick); });
    connect(m_btnReload, &QPushButton::clicked, this,
            [this] { runGuarded(&TfMain::btnReloadClick); });
    connect(m_btnMPFS, &QPushButton::clicked, this, [this] { runGuarded(&TfMain::btnMPFSClick); });

    m_lblStep = makeLabel(this, "lblStep", QStringLiteral("Schritt (0/0)"), QRect(9, 336, 536, 15));
    m_pbStep = makeBar(this, "pbStep", QRect(9, 352, 761, 20));
    m_lblProgress = makeLabel(this, "lblProgress", QStringLiteral("Fortschritt (0/0)"),
                              QRect(9, 376, 504, 15));
    m_pbLoadProgress = makeBar(this, "pbLoadProgress", QRect(9, 392, 761, 20));
}

void TfMain::runGuarded(void (TfMain::*command)())
{
    runCommand(m_dialogs, [this, command] { (this->*command)(); });
}

void TfMain::FormCreate()
{
    xifCheckPrereqs();
}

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
    const QString chosen = m_dialogs.openFileName(request);
    if (chosen.isEmpty())
        return;
    m_xifFileName = chosen;

    const XifFile ini = XifFile::load(chosen);
    m_tvSettings->clear();
    dlgBootloaderProposal = false;

    QTreeWidgetItem *node = nullptr;
    const auto addNode
        = [&](const QString &text) { node = new QTreeWidgetItem(m_tvSettings, QStringList(text)); };
    const auto addChild
        = [&](const QString &text) { new QTreeWidgetItem(node, QStringList(text)); };
    const auto read = [&](const QString &section, const char *key) {
        return ini.readString(section, QLatin1String(key));
    };

    addNode(QStringLiteral("Firmware-Information"));
    addChild(QStringLiteral("Version: ") + read(secFwInfo, "Version"));
    addChild(QStringLiteral("Datum: ") + read(secFwInfo, "Date"));
    addChild(QStringLiteral("Produkt: ") + read(secFwInfo, "Product"));
    addChild(QStringLiteral("Hardware-Version: ") + read(secFwInfo, "HWVersion"));

    xifBootloader.Enable = ini.readFlag(secBootloader, QStringLiteral("Enable"));
    addNode(QStringLiteral("Bootloader"));
    addChild(xifBootloader.Enable ? QStringLiteral("Bootloader aktiv")
                                  : QStringLiteral("Bootloader inaktiv"));
    xifBootloader.sMethod = read(secBootloader, "Method");
    addChild(QStringLiteral("Aufrufmethodik: ") + xifBootloader.sMethod);
    xifBootloader.sIP = read(secBootloader, "IP");
    addChild(QStringLiteral("IP: ") + xifBootloader.sIP);
    xifBootloader.sMAC = read(secBootloader, "MAC");
    addChild(QStringLiteral("MAC: ") + xifBootloader.sMAC);
    xifBootloader.sVersion = read(secBootloader, "Version");
    addChild(QStringLiteral("Version: ") + xifBootloader.sVersion);
    xifBootloader.sFilename = read(secBootloader, "Filename");
    addChild(QStringLiteral("Firmware-Image: ") + xifBootloader.sFilename);

    addNode(QStringLiteral("Applikation"));
    xifApplication.sHostname = read(secApplication, "Hostname");
    addChild(QStringLiteral("Hostname: ") + xifApplication.sHostname);
    xifApplication.sIP = read(secApplication, "IP");
    addChild(QStringLiteral("IP: ") + xifApplication.sIP);
    xifApplication.sSubnet = read(secApplication, "Subnet");
    addChild(QStringLiteral("Subnetmaske: ") + xifApplication.sSubnet);
    xifApplication.UseDHCP = ini.readFlag(secApplication, QStringLiteral("DHCP"));
    addChild(xifApplication.UseDHCP ? QStringLiteral("DHCP aktiv")
                                    : QStringLiteral("DHCP inaktiv"));

    xifMPFS.Enable = ini.readFlag(secMpfs, QStringLiteral("Enable"));
    addNode(QStringLiteral("MPFS-Dateisystem"));
    addChild(xifMPFS.Enable ? QStringLiteral("MPFS-Update aktiv")
                            : QStringLiteral("MPFS-Update inaktiv"));
    xifMPFS.sDir = read(secMpfs, "Path");
    addChild(QStringLiteral("Verzeichnis: ") + xifMPFS.sDir);
    xifMPFS.sUser = read(secMpfs, "User");
    addChild(QStringLiteral("Benutzer: ") + xifMPFS.sUser);
    xifMPFS.sPass = read(secMpfs, "Pass");
    addChild(QStringLiteral("Passwort: ") + xifMPFS.sPass);
    xifMPFS.sVersion = read(secMpfs, "Version");
    addChild(QStringLiteral("Version: ") + xifMPFS.sVersion);
    xifMPFS.sFilename = read(secMpfs, "Filename");
    addChild(QStringLiteral("MPFS-Image: ") + xifMPFS.sFilename);

    m_tvSettings->expandAll();
    m_lblFWContent->setText(QStringLiteral("Firmware-Inhalt (") + QFileInfo(chosen).fileName()
                            + QLatin1Char(')'));
    // Set before the check: a failure to show the proposal box must not leave the tool asking
    // for a file that it has loaded.
    xifLoaded = true;
    xifCheckPrereqs();
}

QString TfMain::localAddress() const
{
    return m_IdIPWatch1->localAddress();
}

QString TfMain::imagePath(const QString &fileName) const
{
    return firmwareImagePath(m_xifFileName, fileName);
}

void TfMain::setAppearance(QLabel *label, Appearance appearance)
{
    QColor colour;
    QFont font = label->font();
    font.setBold(false);
    font.setItalic(false);
    switch (appearance) {
    case Appearance::Good:
        colour = QColor::fromRgba(0xFF008000);
        break;
    case Appearance::Bad:
        colour = QColor::fromRgba(0xFFFF0000);
        font.setBold(true);
        break;
    case Appearance::Inactive:
        colour = QColor::fromRgba(0xFF000000);
        font.setItalic(true);
        break;
    }
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setFont(font);
}

void TfMain::xifCheckPrereqs()
{
    // Before the first load there is no firmware folder, so no image can be found in it.
    const auto imageFound = [this](const QString &fileName) {
        return !m_xifFileName.isEmpty() && firmwareImageExists(imagePath(fileName));
    };
    const auto subnetText = [this](const QString &deviceIP, bool possible) {
        return QStringLiteral("Verbindung mit ") + deviceIP + QStringLiteral(" über Lokale-IP ")
            + localAddress()
            + (possible ? QStringLiteral(" möglich.") : QStringLiteral(" nicht möglich!"));
    };

    if (xifBootloader.Enable) {
        m_lblBootloaderEnabled->setText(QStringLiteral("Bootloader aktiv"));
        setAppearance(m_lblBootloaderEnabled, Appearance::Good);
        const QString &name = xifBootloader.sFilename;
        if (imageFound(name)) {
            m_lblBootloaderFilename->setText(QStringLiteral("Bootloader-Image ") + name
                                             + QStringLiteral(" verfügbar."));
            setAppearance(m_lblBootloaderFilename, Appearance::Good);
            m_btnBootload->setEnabled(true);
        } else {
            m_lblBootloaderFilename->setText(
                QStringLiteral("Bootloader-Image ") + name
                + QStringLiteral(" nicht im Firmware-Verzeichnis gefunden!"));
            setAppearance(m_lblBootloaderFilename, Appearance::Bad);
            m_btnBootload->setEnabled(false);
        }
        QString proposal;
        if (xifCompareIPSubnet(xifBootloader.sIP, localAddress(), proposal)) {
            m_lblBootloaderSubnet->setText(subnetText(xifBootloader.sIP, true));
            setAppearance(m_lblBootloaderSubnet, Appearance::Good);
        } else {
            m_lblBootloaderSubnet->setText(subnetText(xifBootloader.sIP, false));
            setAppearance(m_lblBootloaderSubnet, Appearance::Bad);
            if (!dlgBootloaderProposal) {
                dlgBootloaderProposal = true;
                m_dialogs.messageBox(
                    Dialogs::MsgKind::Warning,
                    QStringLiteral("Vergewissern Sie sich, dass die Schnittstelle, welche Sie für "
                                   "die Kommunikation mit dem Zielgerät im selben "
                                   "IP-Adress-Bereich ist.\r\n\r\nVorschlag: ")
                        + proposal,
                    Dialogs::Ok | Dialogs::Cancel);
            }
        }
    } else {
        m_lblBootloaderEnabled->setText(QStringLiteral("Bootloader inaktiv"));
        m_lblBootloaderFilename->setText(notAvailableText);
        m_lblBootloaderSubnet->setText(notAvailableText);
        for (QLabel *label :
             {m_lblBootloaderEnabled, m_lblBootloaderFilename, m_lblBootloaderSubnet})
            setAppearance(label, Appearance::Inactive);
        m_btnBootload->setEnabled(false);
    }

    if (xifMPFS.Enable) {
        m_lblMPFSEnabled->setText(QStringLiteral("MPFS-Upload aktiv"));
        setAppearance(m_lblMPFSEnabled, Appearance::Good);
        const QString &name = xifMPFS.sFilename;
        if (imageFound(name)) {
            m_lblMPFSFilename->setText(QStringLiteral("MPFS-Image ") + name
                                       + QStringLiteral(" verfügbar."));
            setAppearance(m_lblMPFSFilename, Appearance::Good);
            m_btnMPFS->setEnabled(true);
        } else {
            m_lblMPFSFilename->setText(
                QStringLiteral("MPFS-Image ") + name
                + QStringLiteral(" nicht im Firmware-Verzeichnis gefunden!"));
            setAppearance(m_lblMPFSFilename, Appearance::Bad);
            m_btnMPFS->setEnabled(false);
        }
        QString proposal;
        const bool possible = xifCompareIPSubnet(xifApplication.sIP, localAddress(), proposal);
        m_lblMPFSSubnet->setText(subnetText(xifApplication.sIP, possible));
        setAppearance(m_lblMPFSSubnet, possible ? Appearance::Good : Appearance::Bad);
    } else {
        m_lblMPFSEnabled->setText(QStringLiteral("MPFS-Upload inaktiv"));
        m_lblMPFSFilename->setText(notAvailableText);
        m_lblMPFSSubnet->setText(notAvailableText);
        for (QLabel *label : {m_lblMPFSEnabled, m_lblMPFSFilename, m_lblMPFSSubnet})
            setAppearance(label, Appearance::Inactive);
        m_btnMPFS->setEnabled(false);
    }
}

void TfMain::btnBootloadClick()
{
    if (m_updateRunning)
        return;
    if (xifBootloader.sMethod != QLatin1String(PowerOnReset)) {
        m_dialogs.messageBox(
            Dialogs::MsgKind::Error,
            QStringLiteral("Für diese Aufrufmethodik ist kein Übertragungsprofil hinterlegt. Bitte "
                           "wenden Sie sich an den Support und hängen Sie Ihre Firmware-Datei an. "
                           "Überprüfen Sie, ob Sie die aktuelle Version des "
                           "Firmware-Update-Tools installiert haben."),
            Dialogs::Ok | Dialogs::Cancel);
        return;
    }
    const UpdateRun run(m_updateRunning, {m_btnBootload, m_btnMPFS, m_btnReload});

    m_lblStep->setText(QStringLiteral("Schritt (0/1) - Firmware-Update mit Bootloader"));
    m_pbStep->setMaximum(1);
    m_pbStep->setValue(0);
    m_tftp.setHost(xifBootloader.sIP);

    const QString path = imagePath(xifBootloader.sFilename);
    QFile image(path);
    if (!image.open(QIODevice::ReadOnly)) {
        throw PlimError(QStringLiteral("Die Datei \"%1\" kann nicht geöffnet werden: %2")
                            .arg(QDir::toNativeSeparators(path), image.errorString()));
    }

    m_dialogs.messageBox(Dialogs::MsgKind::Information,
                         QStringLiteral("Trennen Sie das Gerät von der Stromversorgung und "
                                        "verbinden Sie es über einen Netzwerkswitch mit diesem "
                                        "Computer.\r\nBitte bestätigen Sie mit OK."),
                         Dialogs::Ok | Dialogs::Cancel);
    m_dialogs.messageBox(
        Dialogs::MsgKind::Information,
        QStringLiteral("WICHTIG: Wenn Sie das Gerät wieder mit der Stromversorgung verbinden, "
                       "drücken Sie bitte zeitgleich die OK Taste dieser Meldung, um die  "
                       "Übertragung zu starten.\r\n\r\nVerbinden Sie das Gerät nun mit der "
                       "Stromversorgung."),
        Dialogs::Ok | Dialogs::Cancel);

    // The bootloader listens only for a moment after power-on: quick attempts one after the
    // other, each with the whole file.
    for (int attempt = 1; attempt <= BootloadAttempts; ++attempt) {
        m_lblProgress->setText(QStringLiteral("Fortschritt (Versuch %1)").arg(attempt));
        m_dialogs.processEvents();
        try {
            if (!image.seek(0))
                throw PlimError(image.errorString());
            m_tftp.put(image, xifBootloader.sFilename);
            break;
        } catch (const std::exception &) {
            m_lblProgress->setText(QStringLiteral("Fortschritt (Fehler)"));
            m_dialogs.processEvents();
        }
    }

    m_lblStep->setText(QStringLiteral("Schritt (1/1) - Firmware-Update mit Bootloader"));
    m_pbStep->setValue(1);
}

void TfMain::IdTrivialFTP1WorkBegin(qint64 AWorkCountMax)
{
    m_pbLoadProgress->setMaximum(barMaximum(AWorkCountMax));
}

void TfMain::IdTrivialFTP1Work(qint64 AWorkCount)
{
    setBarValue(m_pbLoadProgress, AWorkCount);
    m_lblProgress->setText(QStringLiteral("Fortschritt (%1)").arg(AWorkCount));
    m_dialogs.processEvents();
}

void TfMain::IdTrivialFTP1WorkEnd()
{
    m_pbLoadProgress->setValue(0);
}

QString TfMain::postForm(const QString &host, const MpfsUploadForm &form)
{
    QUrl url = HttpUploader::uploadUrl(host, xifMPFS.sFilename);
    if (m_environment.httpPort >= 0)
        url.setPort(m_environment.httpPort);
    return m_http.post(url, form);
}

void TfMain::btnMPFSClick()
{
    if (m_updateRunning)
        return;
    const UpdateRun run(m_updateRunning, {m_btnBootload, m_btnMPFS, m_btnReload});

    m_lblStep->setText(QStringLiteral("Schritt (0/1) - MPFS-Update"));
    m_pbStep->setMaximum(1);
    m_pbStep->setValue(0);
    m_pbLoadProgress->setMinimum(0);

    const MpfsUploadForm form(imagePath(xifMPFS.sFilename));
    m_http.setCredentials(xifMPFS.sUser, xifMPFS.sPass);

    QString body;
    try {
        body = postForm(xifApplication.sIP, form);
    } catch (const std::exception &) {
        // The device may have another address, for example one from a DHCP server: ask for it
        // and try once more there.
        if (!m_fMPFSip)
            throw;
        m_fMPFSip->eIP()->setText(xifApplication.sIP);
        m_dialogs.showModal(m_fMPFSip);
        if (!m_fMPFSip->continueProcess)
            return;
        try {
            body = postForm(m_fMPFSip->eIP()->text(), form);
        } catch (const std::exception &error) {
            m_dialogs.messageBox(
                Dialogs::MsgKind::Error,
                QStringLiteral("Zielgerät konnte auch mit dieser IP-Adresse nicht erreicht "
                               "werden!\r\n")
                    + errorText(error),
                Dialogs::Ok | Dialogs::Cancel);
            return;
        }
    }
    m_dialogs.messageBox(Dialogs::MsgKind::Plain, body, Dialogs::Ok);
}

void TfMain::IdHTTP1WorkBegin(qint64 AWorkCountMax)
{
    m_pbLoadProgress->setMaximum(barMaximum(AWorkCountMax));
}

void TfMain::IdHTTP1Work(qint64 AWorkCount)
{
    setBarValue(m_pbLoadProgress, AWorkCount);
    m_lblProgress->setText(QStringLiteral("Fortschritt (%1)").arg(AWorkCount));
    m_dialogs.processEvents();
}
