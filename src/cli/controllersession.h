// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/recordingdialogs.h"
#include "core/image/plimimage.h"
#include "core/protocol/imageprotocol.h"
#include "core/transfer/imagetransfer.h"

#include <QString>
#include <QTcpSocket>

class TransferLog;
class TransferProgress;

// One controller over a TCP connection of its own, for the command-line tool: connecting,
// the greeting, and the two exchanges, with every failure thrown as PlimError whose text is the
// one the transfer window would show. The socket and everything else belong to the thread that
// creates the session, so sessions on several threads run side by side; the log and progress
// sinks are the session's own. The exchanges are strict (ImageTransfer::setStrict): whatever
// the controller did not do as asked is a failure here, never a log line after a success. A
// whole exchange may take ExchangeTimeLimitFactor times the limit of a single wait.
class ControllerSession
{
public:
    static constexpr int ExchangeTimeLimitFactor = 10;

    ControllerSession(const QString &host, TransferLog &log, TransferProgress &progress,
                      int timeLimitMs, quint16 port = ImageProtocol::Port);
    ~ControllerSession();

    // Connects and reads the greeting line, which is returned (the controller's image version).
    QString open();
    // ToSuite: the controller's image, whole and consistent.
    TplimSuite1Image read();
    // ToPlim: the controller takes the image.
    void write(const TplimSuite1Image &image);

    const QString &host() const { return m_host; }

private:
    QString m_host;
    quint16 m_port;
    QTcpSocket m_socket;
    RecordingDialogs m_dialogs;
    ImageTransfer m_transfer;
    int m_timeLimitMs;
};
