// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/protocol/imageprotocol.h"
#include "core/transfer/imagetransfer.h"
#include "core/transfer/socketwaiter.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTcpSocket;
class TfLog;
class TfSuite;
class UiDialogs;

// The transfer window: connects to one controller, shows the image version it reports, and
// moves the work image to the controller or the controller's image into the suite. It keeps
// its connection and controls between openings; closing it leaves the connection open.
class TfTransfer : public QDialog
{
    Q_OBJECT
public:
    TfTransfer(UiDialogs &dialogs, TfSuite &suite, QWidget *parent = nullptr);
    ~TfTransfer() override;

    // The log window, created after this one.
    void setLogWindow(TfLog *log) { m_log = log; }
    // Discovery found a controller: its address joins the list, nothing gets selected.
    void addDiscoveredAddress(const QString &address);

    // Controllers listen on ImageProtocol::Port and get SocketWaiter's time limit; tests aim
    // the window at a fake of their own and shorten the wait.
    void setControllerPort(quint16 port) { m_port = port; }
    void setTimeLimit(int ms) { m_timeLimitMs = ms; }

    bool isConnected() const;
    // The address text the open connection was made to.
    const QString &host() const { return m_host; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls();
    void setAddressControlsEnabled(bool enabled);
    void connectTo(const QString &address);
    // Closes the connection and shows the disconnected state.
    void closeConnection();
    void runExchange(const std::function<void(ImageTransfer &)> &exchange);
    TransferLog &log();

    void btnConnectClick();
    void btnDisconnectClick();
    void btnToControlClick();
    void btnToSuiteClick();
    void btnCloseClick();
    void ProgressBar1DblClick();
    void TcpClient1Connect();
    void TcpClient1Disconnect();

    UiDialogs &m_dialogs;
    TfSuite &m_suite;
    QPointer<TfLog> m_log;
    quint16 m_port = ImageProtocol::Port;
    int m_timeLimitMs = SocketWaiter::DefaultTimeLimitMs;
    QString m_host;

    QTcpSocket *m_plimControl = nullptr;
    QRadioButton *m_rbCombo = nullptr;
    QRadioButton *m_rbEdit = nullptr;
    QComboBox *m_cbIP = nullptr;
    QLineEdit *m_eIP = nullptr;
    QPushButton *m_btnConnect = nullptr;
    QPushButton *m_btnDisconnect = nullptr;
    QLabel *m_lblVersion = nullptr;
    QPushButton *m_btnToSuite = nullptr;
    QPushButton *m_btnToControl = nullptr;
    QLabel *m_label1 = nullptr;
    QProgressBar *m_progressBar1 = nullptr;
    QPushButton *m_btnClose = nullptr;
};
