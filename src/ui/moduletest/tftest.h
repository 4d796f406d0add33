// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/moduletest/moduleteststate.h"

#include <QDialog>

#include <array>
#include <functional>

class BusyIndicator;
class ModuleTestRun;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class TransferLog;
class UiDialogs;

// The module test window. It shows the module test procedure (ModuleTestRun, which owns the
// connection, the listener, the test serial port and the saved application) and hands the
// user's clicks to it; the choices it offers (controller address, test routines, the test
// serial port) are read when a click needs them.
class TfTest : public QDialog
{
    Q_OBJECT
public:
    // showLog shows the log window without making it modal.
    TfTest(UiDialogs &dialogs, TransferLog &log, std::function<void()> showLog,
           QWidget *parent = nullptr);
    ~TfTest() override;

    // Controller discovery hands every newly found controller's address in here.
    void addDiscoveredAddress(const QString &address);

    ModuleTestRun &run() { return *m_run; }
    // Where the controller is reached (the window tour points it at its simulator).
    void setControllerPort(quint16 port);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls();
    void btnConnectClick();
    void btnDisconnectClick();
    void btnStartClick();
    void btnAbortClick();
    void Button1Click();
    void cbSerialChange();
    void ProgressBar1Click();
    void showActions();
    void showGreeting();
    void showTestProgress(int value, int maximum);
    void showDisplays();

    UiDialogs &m_dialogs;
    std::function<void()> m_showLog;
    ModuleTestRun *m_run = nullptr;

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
};
