// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/imagetransfer.h"

#include "core/common/dialogs.h"
#include "core/common/plimerror.h"
#include "core/protocol/imageprotocol.h"
#include "core/transfer/transferlog.h"
#include "core/transfer/transferprogress.h"

#include <QAbstractSocket>
#include <QLocale>

namespace {

// The byte at offset 2 of each of the first three blocks, which logInconsistency writes to the log
// for an image that fails isConsistent.
constexpr int consistencyOffset1 = 2;
constexpr int consistencyOffset2 = TplimSuite1Image::BlockSize + 2;
constexpr int consistencyOffset3 = 2 * TplimSuite1Image::BlockSize + 2;

// Each heading ends in CR LF so that the box shows it as a line of its own above the message.
const QString errorHeading = QStringLiteral("plimSuite Übertragungsfehler\r\n");
const QString englishErrorHeading = QStringLiteral("plimSuite transfer error\r\n");
const QString checksumErrorText = errorHeading
    + QStringLiteral("Checksumme der Übertragung fehlerhaft. Bitte versuchen Sie es erneut.");
const QString englishChecksumErrorText
    = englishErrorHeading + QStringLiteral("Wrong checksum in the transfer. Please try again.");

QString number(int value)
{
    return QString::number(value);
}

} // namespace

// Until setTimeLimit is called, the waiter runs on the same socket with SocketWaiter's default
// limit for each wait.
ImageTransfer::ImageTransfer(QAbstractSocket &socket, TransferLog &log, TransferProgress &progress,
                             Dialogs &dialogs)
    : m_socket(socket)
    , m_waiter(socket)
    , m_log(log)
    , m_progress(progress)
    , m_dialogs(dialogs)
{ }

QString ImageTransfer::missingSegmentText()
{
    return QStringLiteral("none");
}

QString ImageTransfer::segmentFailureText(int segment, const QString &what)
{
    return QStringLiteral("Segment %1: %2").arg(segment).arg(what);
}

// The deadline counts from this call: with a limit of 30000, every wait that begins more than 30 s
// later fails at once with deadlineError; 0 or a negative value leaves it at Forever.
void ImageTransfer::startExchange()
{
    m_waiter.setDeadline(m_exchangeTimeLimitMs > 0 ? QDeadlineTimer(m_exchangeTimeLimitMs)
                                                   : QDeadlineTimer(QDeadlineTimer::Forever));
}

// The box offers Ok and Cancel, but its answer is not used, so both buttons end the same way.
void ImageTransfer::error(const QString &german, const QString &english)
{
    m_dialogs.messageBox(Dialogs::MsgKind::Error, m_dialogs.pick(german, english),
                         Dialogs::Ok | Dialogs::Cancel);
}

void ImageTransfer::information(const QString &text)
{
    m_dialogs.messageBox(Dialogs::MsgKind::Information, text, Dialogs::Ok | Dialogs::Cancel);
}

// Events run once per segment, which keeps the windows responsive while the waits block on the
// socket.
void ImageTransfer::progress(int segmentsDone)
{
    m_progress.setProgress(segmentsDone);
    m_dialogs.processEvents();
}

void ImageTransfer::logInconsistency(const QString &prefix, const TplimSuite1Image &image)
{
    // The cast to quint8 makes a byte such as 0xC8 print as 200 rather than as a negative number.
    const auto byteAt
        = [&image](int offset) { return number(static_cast<quint8>(image.constData()[offset])); };
    m_log.Log(prefix + QStringLiteral("Inconsistent image data!"));
    m_log.Log(prefix + QStringLiteral(" Block1: ") + byteAt(consistencyOffset1));
    m_log.Log(prefix + QStringLiteral(" Block2: ") + byteAt(consistencyOffset2));
    m_log.Log(prefix + QStringLiteral(" Block3: ") + byteAt(consistencyOffset3));
}

// The exchange resets the wait strategy, starts the deadline and drops stale input before the REM
// request, whose reply is only logged; PlimError from send or readLine is not caught here.
bool ImageTransfer::ToPlim(const TplimSuite1Image &image)
{
    const QString prefix = QStringLiteral("ToPlim: ");

    m_waiter.preferBlocking();
    startExchange();
    m_waiter.discardInput();
    m_waiter.send(ImageProtocol::remRequest());
    m_log.Log(ImageProtocol::lineText(m_waiter.readLine()));

    // Edits made while the transfer runs are not sent.
    const TplimSuite1Image copy = image;
    // This check happens after the REM exchange, so a failing image still leaves that request
    // sent.
    if (!copy.isConsistent()) {
        logInconsistency(prefix, copy);
        error(errorHeading + QStringLiteral("Inkonsistente Daten im Speicher."),
              englishErrorHeading + QStringLiteral("Inconsistent data in memory."));
        return false;
    }

    for (int n = 0; n < ImageProtocol::SegmentCount; ++n) {
        const QByteArray frame = ImageProtocol::sndFrame(copy, n);
        // Input is dropped before each frame, so bytes left over from the previous reply are not
        // read as the answer to this one.
        m_waiter.discardInput();
        m_waiter.send(frame);

        // A reply too short to carry a segment number counts as naming the wrong segment.
        const ImageProtocol::SndReply parsed = ImageProtocol::parseSndReply(m_waiter.readLine());
        const int a = parsed.segment;
        const QString aText = a >= 0 ? number(a) : missingSegmentText();
        const char code = parsed.code;

        // Only W always ends the exchange; in lenient mode E, O and unknown codes all continue to
        // the next segment, with E and O leaving a log line and an unknown code leaving none.
        if (code == 'E') {
            m_log.Log(prefix + QStringLiteral("Error Byte #") + aText);
        } else if (code == 'O') {
            m_log.Log(prefix + QStringLiteral("Successful Byte #") + aText);
        } else if (code == 'W') {
            m_log.Log(prefix + QStringLiteral("Checksum error Byte #") + aText);
            error(checksumErrorText, englishChecksumErrorText);
            return false;
        }
        if (a != n) {
            m_log.Log(prefix + QStringLiteral("Address missmatch Send: ") + number(n)
                      + QStringLiteral(" Rec: ") + aText);
        }
        // Example: with n = 4 and the reply O for segment 5, strict mode shows "Segment 4: the
        // controller answered for segment 5".
        if (m_strict && (code != 'O' || a != n)) {
            QString what;
            if (code == 'E')
                what = QStringLiteral("the controller did not accept it (E)");
            else if (code != 'O')
                what = QStringLiteral("unknown answer from the controller");
            else
                what = QStringLiteral("the controller answered for segment ") + aText;
            // The text is English only, so it serves as both the German and the English version.
            error(segmentFailureText(n, what), segmentFailureText(n, what));
            return false;
        }
        // The count runs from 1 to SegmentCount, so the last call reports a full bar.
        progress(n + 1);
    }

    // This box is German only, whatever language the dialogs pick.
    if (m_successBoxes)
        information(QStringLiteral("Die Daten wurden erfolgreich in die plimControl übertragen."));
    return true;
}

bool ImageTransfer::receiveSegments(TplimSuite1Image &received)
{
    const QString prefix = QStringLiteral("ToSuite: ");

    m_waiter.preferBlocking();
    // Each request is sent outside the try, so PlimError from sending reaches the caller, while
    // read failures are caught below.
    for (int n = 0; n < ImageProtocol::SegmentCount; ++n) {
        // A request that cannot be sent is not this exchange's to handle.
        m_waiter.discardInput();
        m_waiter.send(ImageProtocol::reqRequest(n));

        try {
            // A time-out here throws PlimError and marks the waiter failed, so waitFailed reports
            // it after this exchange returns false.
            const QByteArray frame = m_waiter.readExactly(ImageProtocol::FrameSize);
            // Any bytes past the frame are dropped, so they cannot run into the next segment's
            // frame.
            m_waiter.discardInput();

            // readExactly delivers the whole frame or throws.
            const ImageProtocol::Frame dat = *ImageProtocol::parseFrame(frame);
            const int s = dat.segment;

            if (!dat.checksumOk) {
                m_log.Log(prefix + QStringLiteral("Checksum of Byte #") + number(n)
                          + QStringLiteral(" is NOT OK"));
                error(checksumErrorText, englishChecksumErrorText);
                return false;
            }
            m_log.Log(prefix + QStringLiteral("Checksum of Byte #") + number(n)
                      + QStringLiteral(" is OK"));
            // Stored where it was asked for, whatever segment the frame claims to be.
            std::copy(dat.data.cbegin(), dat.data.cend(),
                      received.data() + n * ImageProtocol::SegmentSize);

            // A wrong header only leaves a log line, even in strict mode.
            if (!dat.isDat())
                m_log.Log(prefix + QStringLiteral("Wrong header: ")
                          + ImageProtocol::lineText(dat.header));
            if (s != n) {
                m_log.Log(prefix + QStringLiteral("Address missmatch Send: ") + number(n)
                          + QStringLiteral(" Rec: ") + number(s));
                if (m_strict) {
                    const QString text = segmentFailureText(
                        n, QStringLiteral("the controller sent segment ") + number(s));
                    error(text, text);
                    return false;
                }
            }
        } catch (const PlimError &failure) {
            m_log.Log(prefix + QStringLiteral("Connection Error: ") + failure.englishMessage());
            error(errorHeading + failure.message() + QStringLiteral("\r\nBitte erneut versuchen."),
                  englishErrorHeading + failure.englishMessage()
                      + QStringLiteral("\r\nPlease try again."));
            return false;
        }
        progress(n + 1);
    }
    return true;
}

bool ImageTransfer::ToSuite(const ImageSink &sink)
{
    // The caller's image is not touched until the whole image has arrived intact.
    startExchange();
    // The image is zero-initialised, and segments are filled in only as their checksums pass; a
    // failure partway through discards it.
    TplimSuite1Image received {};
    if (!receiveSegments(received))
        return false;

    if (!received.isConsistent()) {
        logInconsistency(QStringLiteral("ToSuite: "), received);
        error(errorHeading + QStringLiteral("Inkonsistente Daten wurden empfangen."),
              englishErrorHeading + QStringLiteral("Inconsistent data received."));
        return false;
    }
    // The sink runs only after every segment and the consistency check have passed.
    sink(received);
    if (m_successBoxes)
        information(QStringLiteral("Die Daten wurden erfolgreich in den Arbeitsspeicher "
                                   "übertragen."));
    return true;
}

QString receivedImageName(const QString &host, const QDateTime &when)
{
    // The system locale, not the application's, sets the date and time format, so the name differs
    // between machines.
    const QLocale locale = QLocale::system();
    return host + QStringLiteral(", ") + locale.toString(when.date(), QLocale::ShortFormat)
        + QLatin1Char(' ') + locale.toString(when.time(), QLocale::LongFormat);
}
