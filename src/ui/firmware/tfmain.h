// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/firmware/bootloaderupdate.h"
#include "core/firmware/firmwareprereqs.h"
#include "core/firmware/httpuploader.h"
#include "core/firmware/localaddress.h"
#include "core/firmware/tftpclient.h"
#include "core/firmware/xifrecords.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QGroupBox;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class TfMPFSip;
class UiDialogs;

// Where the firmware tool reaches the device and learns its own address. The program uses the
// defaults; tests aim the clients at servers of their own on loopback.
struct FirmwareEnvironment
{
    // UDP port of the device's TFTP server
    quint16 tftpPort = TftpClient::DefaultPort;
    // TCP port of the device's web server; -1 for the one the URL implies (80)
    int httpPort = -1;
    // The computer's own address; null for the system's
    std::shared_ptr<LocalAddressSource> localAddresses;
};

// The firmware update tool: loads a firmware information file, shows what it holds and whether
// each update can work, writes the bootloader image over TFTP and uploads the web file-system
// image over HTTP.
class TfMain : public QWidget
{
    Q_OBJECT
public:
    static constexpr const char *XifFilter = "korvalis Firmware Information File (*.xif)|*.xif";
    // The one entry method into the bootloader that has a transfer procedure
    static constexpr const char *PowerOnReset = BootloaderUpdate::PowerOnReset;
    static constexpr int BootloadAttempts = BootloaderUpdate::Attempts;

    TfMain(UiDialogs &dialogs, const FirmwareEnvironment &environment = {},
           QWidget *parent = nullptr);
    ~TfMain() override;

    // Created by the program right after this window.
    void setMPFSipDialog(TfMPFSip *dialog);

    bool xifLoaded = false;
    bool dlgBootloaderProposal = false;
    TxifBootloader xifBootloader;
    TxifApplication xifApplication;
    TxifMPFS xifMPFS;

    // The current firmware information file; empty before the first load
    const QString &xifFileName() const { return m_xifFileName; }
    // True while an update runs
    bool updateRunning() const { return m_updateRunning; }

    TftpClient &IdTrivialFTP1() { return m_tftp; }

    void xifOpenDialog();
    void xifCheckPrereqs();
    void btnReloadClick();
    void btnBootloadClick();
    void btnMPFSClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    class WindowDisplay;

    void createControls();
    void FormCreate();
    void FormActivate();
    void runGuarded(void (TfMain::*command)());
    void setAppearance(QLabel *label, FirmwarePrereqs::Appearance appearance);
    void showSection(const FirmwarePrereqs::Section &section, QLabel *enabled, QLabel *subnet,
                     QLabel *filename, QPushButton *start);

    UiDialogs &m_dialogs;
    FirmwareEnvironment m_environment;
    QString m_xifFileName;
    bool m_updateRunning = false;
    bool m_activatePending = false;

    TftpClient m_tftp;
    HttpUploader m_http;
    std::shared_ptr<LocalAddressSource> m_IdIPWatch1;
    QPointer<TfMPFSip> m_fMPFSip;
    std::unique_ptr<WindowDisplay> m_display;

    QLabel *m_lblFWContent = nullptr;
    QTreeWidget *m_tvSettings = nullptr;
    QGroupBox *m_grpPrepare = nullptr;
    QLabel *m_lblBootloaderEnabled = nullptr;
    QLabel *m_lblBootloaderSubnet = nullptr;
    QLabel *m_lblBootloaderFilename = nullptr;
    QLabel *m_lblMPFSEnabled = nullptr;
    QLabel *m_lblMPFSSubnet = nullptr;
    QLabel *m_lblMPFSFilename = nullptr;
    QPushButton *m_btnBootload = nullptr;
    QPushButton *m_btnReload = nullptr;
    QPushButton *m_btnMPFS = nullptr;
    QPushButton *m_btnAutomatic = nullptr;
    QLabel *m_lblStep = nullptr;
    QProgressBar *m_pbStep = nullptr;
    QLabel *m_lblProgress = nullptr;
    QProgressBar *m_pbLoadProgress = nullptr;
};
