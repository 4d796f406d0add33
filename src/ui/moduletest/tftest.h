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

    QRadioButton *m_rbCombo = nullptr;
    QComboBox *m_cbIP = nullptr;
    QRadioButton *m_rbEdit = nullptr;
    QLineEdit *m_eIP = nullptr;
    QPushButton *m_btnConnect = nullptr;
    QPushButton *m_btnDisconnect = nullptr;
    QLabel *m_lblVersion = nullptr;
    QLabel *m_label1 = nullptr;
    QLabel *m_label2 = nullptr;
    QCheckBox *m_cbTasten = nullptr;
    QCheckBox *m_cbSerial = nullptr;
    QLabel *m_lblTest = nullptr;
    QComboBox *m_cbComPort = nullptr;
    QPushButton *m_btnStart = nullptr;
    QPushButton *m_btnAbort = nullptr;
    QLabel *m_label4 = nullptr;
    QProgressBar *m_progressBar1 = nullptr;
    QLabel *m_label3 = nullptr;
    QProgressBar *m_pbTestProgress = nullptr;
    QGroupBox *m_gbTasten = nullptr;
    QGroupBox *m_groupBox1 = nullptr;
    QPushButton *m_button1 = nullptr;
    std::array<QLabel *, ModuleTestState::KeyCount> m_lblBtn {};
    std::array<BusyIndicator *, ModuleTestState::KeyCount> m_aniBtn {};
    std::array<QLabel *, ModuleTestState::PortCount> m_lblCom {};
    std::array<BusyIndicator *, ModuleTestState::PortCount> m_aniCom {};
};
