// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/image/plimimage.h"
#include "core/transfer/socketwaiter.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>

class Dialogs;
class QAbstractSocket;
class TransferLog;
class TransferProgress;

// The two exchanges that move a configuration image between the suite and a controller over an
// open TCP connection: ToPlim sends an image, ToSuite reads the controller's image. The image
// travels in 96 segments of 128 bytes, one request and one reply each, every segment guarded by
// an XOR checksum seeded with its segment number (the frames: ImageProtocol). Every step leaves
// a line in the log.
//
// The transfer window, the module test and the command-line tool all run these exchanges; what
// differs between them (whether the success boxes appear, where a received image goes) is set
// by the caller.
class ImageTransfer
{
public:
    // Receives an image that arrived whole and consistent.
    using ImageSink = std::function<void(const TplimSuite1Image &image)>;

    ImageTransfer(QAbstractSocket &socket, TransferLog &log, TransferProgress &progress,
                  Dialogs &dialogs);

    // Longest wait for any single reply of the controller.
    void setTimeLimit(int ms) { m_waiter.setTimeLimit(ms); }
    // Longest time a whole exchange may take, counted from its start (0: no such limit), so
    // that a controller answering just before each time-out cannot hold it for 96 of them.
    void setExchangeTimeLimit(int ms) { m_exchangeTimeLimitMs = ms; }
    // Strict: an exchange in which the controller named another segment than the one asked
    // for, or did not take a segment ("E" or an unknown code), fails with an error box naming
    // the segment instead of only leaving a log line. For callers that must never take wrong
    // data for a success (the command-line tool); the windows keep the lenient way.
    void setStrict(bool strict) { m_strict = strict; }
    // Whether a transfer that went through ends with an information box (the transfer window's
    // way); the module test and the command-line tool do without.
    void setSuccessBoxes(bool show) { m_successBoxes = show; }

    // Whether the controller failed to answer in time, or its answer broke off, in an exchange
    // of this object. What it still sends can no longer be matched to a request: the caller
    // closes the connection before anything else uses it. A checksum error, an inconsistent
    // image or an unknown reply leaves the connection in step.
    bool waitFailed() const { return m_waiter.waitFailed(); }

    // Sends the image. Returns true when all 96 segments went out; false when the image was not
    // consistent or the controller reported a checksum error (both shown in an error box).
    // A broken connection or a controller that stops answering throws PlimError.
    bool ToPlim(const TplimSuite1Image &image);

    // Reads the controller's image and hands it to the sink only when every checksum was right
    // and the image is consistent; returns whether it did. Failures while receiving are logged
    // and shown in an error box; a request that cannot be sent throws PlimError.
    bool ToSuite(const ImageSink &sink);

    // What stands for the segment number of a "Snd" reply too short to carry one.
    static QString missingSegmentText();
    // What a strict exchange reports for a segment the controller did not handle as asked.
    static QString segmentFailureText(int segment, const QString &what);

private:
    bool receiveSegments(TplimSuite1Image &received);
    void logInconsistency(const QString &prefix, const TplimSuite1Image &image);
    // A box in the language of the dialogs' surface
    void error(const QString &german, const QString &english);
    void information(const QString &text);
    void progress(int segmentsDone);
    void startExchange();

    QAbstractSocket &m_socket;
    SocketWaiter m_waiter;
    TransferLog &m_log;
    TransferProgress &m_progress;
    Dialogs &m_dialogs;
    bool m_successBoxes = true;
    bool m_strict = false;
    int m_exchangeTimeLimitMs = 0;
};

// The name a received image is installed under: the host as used for the connection, ", ", and
// the local date and time in the user's short date and long time format.
QString receivedImageName(const QString &host,
                          const QDateTime &when = QDateTime::currentDateTime());
