// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/common/plimerror.h"
#include "core/protocol/imageprotocol.h"
#include "core/transfer/imagetransfer.h"
#include "core/transfer/socketwaiter.h"
#include "core/transfer/transferlog.h"
#include "core/transfer/transferprogress.h"
#include "support/fakecontroller.h"
#include "support/fakecoredialogs.h"
#include "support/recordinglog.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <optional>

namespace {

// Box text expected on a checksum failure in either direction: after a W reply in ToPlim and after
// a bad frame checksum in ToSuite.
const QString checksumBox = QStringLiteral(
    "plimSuite Übertragungsfehler\r\nChecksumme der Übertragung fehlerhaft. Bitte versuchen Sie "
    "es erneut.");
const QString toPlimDoneBox
    = QStringLiteral("Die Daten wurden erfolgreich in die plimControl übertragen.");
const QString toSuiteDoneBox
    = QStringLiteral("Die Daten wurden erfolgreich in den Arbeitsspeicher übertragen.");
// Short enough that the stall tests do not hold up the suite.
constexpr int testTimeLimitMs = 300;

// The segment number is appended as one raw byte, between "Req" and CR LF.
QByteArray expectedReq(int n)
{
    return QByteArray("Req") + char(n) + "\r\n";
}

// Half-open range: successfulLines(0, 3) gives the lines for #0, #1 and #2 only.
QStringList successfulLines(int from, int to)
{
    QStringList lines;
    for (int n = from; n < to; ++n)
        lines << QStringLiteral("ToPlim: Successful Byte #%1").arg(n);
    return lines;
}

// Half-open like successfulLines, so checksumOkLines(0, 96) covers all 96 segments.
QStringList checksumOkLines(int from, int to)
{
    QStringList lines;
    for (int n = from; n < to; ++n)
        lines << QStringLiteral("ToSuite: Checksum of Byte #%1 is OK").arg(n);
    return lines;
}

// Closed range, unlike the line helpers: range(1, 96) gives 96 values, one progress step for each
// of 96 segments.
QList<int> range(int from, int to)
{
    QList<int> values;
    for (int n = from; n <= to; ++n)
        values << n;
    return values;
}

// A fake controller, a real connection to it, and recording sinks.
struct Rig
{
    FakeController controller;
    QTcpSocket socket;
    RecordingLog log;
    RecordingProgress progress;
    FakeCoreDialogs dialogs;
    // Members are built in declaration order, so socket, log, progress and dialogs already exist
    // when the transfer is built from them.
    ImageTransfer transfer {socket, log, progress, dialogs};
    // Stays empty until the sink runs. installs counts the calls, so a test can tell one install
    // from none or several.
    std::optional<TplimSuite1Image> installed;
    int installs = 0;
    // Copies each image handed over and counts the call.
    ImageTransfer::ImageSink sink = [this](const TplimSuite1Image &image) {
        installed = image;
        ++installs;
    };

    // The short time limit keeps the stall cases to a fraction of a second.
    Rig() { transfer.setTimeLimit(testTimeLimitMs); }

    // Succeeds only if the controller listens, the socket connects, and the first line read equals
    // the controller's greeting. Every test therefore starts past the greeting.
    bool open()
    {
        if (!controller.listen())
            return false;
        socket.connectToHost(QHostAddress::LocalHost, controller.port());
        SocketWaiter waiter(socket);
        waiter.waitForConnected();
        return waiter.readLine() == controller.greeting;
    }

    // Everything the exchange sent has reached the controller once a marker sent after it has.
    QByteArray receivedSoFar()
    {
        // TCP keeps order on the same socket, so once received ends with the marker, everything
        // the exchange sent has arrived. The marker is then cut from received, and its request
        // entry is dropped, so a later call sees only the exchange.
        const QByteArray marker("#sync#\r\n");
        socket.write(marker);
        socket.flush();
        // On a timeout a fixed text comes back, which fails any comparison with expected bytes.
        if (!QTest::qWaitFor([&] { return controller.received.endsWith(marker); }))
            return QByteArray("marker lost");
        QByteArray bytes = controller.received;
        bytes.chop(marker.size());
        controller.received = bytes;
        // Drops the request entry that the marker line added.
        controller.requests.removeLast();
        return bytes;
    }
};

// The Snd frames for segments 0 to count-1. A count below 96 models a transfer that stopped after
// that many frames.
QByteArray allSndFrames(const TplimSuite1Image &image, int count = 96)
{
    QByteArray bytes;
    for (int n = 0; n < count; ++n)
        bytes += ImageProtocol::sndFrame(image, n);
    return bytes;
}

// The Req frames for segments 0 to count-1; the default of 96 is a complete ToSuite.
QByteArray allReqs(int count = 96)
{
    QByteArray bytes;
    for (int n = 0; n < count; ++n)
        bytes += expectedReq(n);
    return bytes;
}

} // namespace

class TestImageTransfer : public QObject
{
    Q_OBJECT
private slots:
    void imageName();

    void toPlimAllAccepted();
    void toPlimRepliesInPieces();
    void toPlimDropsLeftOverInput();
    void toPlimReplies_data();
    void toPlimReplies();
    void toPlimInconsistent();
    void toPlimLostController_data();
    void toPlimLostController();
    void toPlimWithoutBox();

    void toSuiteAllOk();
    void toSuiteFaults_data();
    void toSuiteFaults();
    void toSuiteRequestCannotBeSent();
    void toSuiteWithoutBox();

    void waiterConnectFailures();
    void waiterSendsInOrderWhatTheNetworkTakesLater();
};

// The expected name is built with the system locale, so the test holds under any locale: the
// address, a comma, the short date, a space and the long time.
void TestImageTransfer::imageName()
{
    const QDateTime when(QDate(2024, 3, 7), QTime(9, 5, 4));
    const QLocale locale = QLocale::system();
    QCOMPARE(receivedImageName(QStringLiteral("192.168.0.17"), when),
             QStringLiteral("192.168.0.17, ") + locale.toString(when.date(), QLocale::ShortFormat)
                 + " " + locale.toString(when.time(), QLocale::LongFormat));
}

// One Rem, then 96 Snd frames. The log has the reply to Rem followed by one success line per
// segment, 97 lines in all. Progress and processEvents both count 96.
void TestImageTransfer::toPlimAllAccepted()
{
    Rig rig;
    QVERIFY(rig.open());
    const TplimSuite1Image image = consistentImage(1);

    QVERIFY(rig.transfer.ToPlim(image));

    QCOMPARE(rig.receivedSoFar(), QByteArray("Rem\r\n") + allSndFrames(image));
    QVERIFY(rig.controller.image == image);
    QCOMPARE(rig.log.lines, QStringList {"Remote mode"} + successfulLines(0, 96));
    QCOMPARE(rig.progress.values, range(1, 96));
    QCOMPARE(rig.dialogs.processEventsCalls, 96);
    QCOMPARE(rig.dialogs.boxes.size(), 1);
    QCOMPARE(rig.dialogs.boxes[0].kind, Dialogs::MsgKind::Information);
    QCOMPARE(rig.dialogs.boxes[0].text, toPlimDoneBox);
    QCOMPARE(rig.dialogs.boxes[0].buttons, Dialogs::Ok | Dialogs::Cancel);
}

void TestImageTransfer::toPlimRepliesInPieces()
{
    Rig rig;
    QVERIFY(rig.open());
    // Lines end at CR LF only, however the bytes arrive.
    rig.controller.remReply = QByteArray("V\r1\n2\r\n");
    // pieceSize 1 sends the reply one byte at a time, so the lone CR and the lone LF inside it
    // arrive on their own and must not end the line.
    rig.controller.pieceSize = 1;
    const TplimSuite1Image image = consistentImage(2);

    QVERIFY(rig.transfer.ToPlim(image));

    QCOMPARE(rig.log.lines, QStringList {"V\r1\n2"} + successfulLines(0, 96));
    QVERIFY(rig.controller.image == image);
}

void TestImageTransfer::toPlimDropsLeftOverInput()
{
    Rig rig;
    QVERIFY(rig.open());
    // Input left over from one reply is dropped before the next request.
    rig.controller.remReply = QByteArray("Remote mode\r\nO:\x05\r\n");
    const TplimSuite1Image image = consistentImage(2);

    QVERIFY(rig.transfer.ToPlim(image));

    QCOMPARE(rig.log.lines, QStringList {"Remote mode"} + successfulLines(0, 96));
}

void TestImageTransfer::toPlimReplies_data()
{
    QTest::addColumn<int>("segment");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("stops");

    // Builds a reply from a two-character code, the segment as one raw byte, and CR LF.
    const auto at = [](const char *code, int n) { return QByteArray(code) + char(n) + "\r\n"; };
    QTest::newRow("E") << 7 << at("E:", 7) << QStringList {"ToPlim: Error Byte #7"} << false;
    // Only W stops the transfer. E, O and unknown codes are logged, and the transfer goes on to
    // the last segment.
    QTest::newRow("W at 10") << 10 << at("W:", 10)
                             << QStringList {"ToPlim: Checksum error Byte #10"} << true;
    QTest::newRow("W at 13") << 13 << at("W:", 13)
                             << QStringList {"ToPlim: Checksum error Byte #13"} << true;
    QTest::newRow("W wrong segment")
        << 4 << at("W:", 9) << QStringList {"ToPlim: Checksum error Byte #9"} << true;
    // An O that names another segment logs success for the segment it names, then a mismatch that
    // gives both numbers.
    QTest::newRow("O wrong segment")
        << 7 << at("O:", 8)
        << QStringList {"ToPlim: Successful Byte #8", "ToPlim: Address missmatch Send: 7 Rec: 8"}
        << false;
    QTest::newRow("E wrong segment")
        << 0 << at("E:", 200)
        << QStringList {"ToPlim: Error Byte #200", "ToPlim: Address missmatch Send: 0 Rec: 200"}
        << false;
    // An unknown code with the right segment logs nothing; with another segment only the mismatch
    // is logged.
    QTest::newRow("other code") << 7 << at("X:", 7) << QStringList {} << false;
    QTest::newRow("other code, wrong segment")
        << 7 << at("o:", 9) << QStringList {"ToPlim: Address missmatch Send: 7 Rec: 9"} << false;
    // Bytes after the third are ignored.
    QTest::newRow("longer reply") << 95 << QByteArray("O:_ and more\r\n")
                                  << QStringList {"ToPlim: Successful Byte #95"} << false;
    // Replies shorter than three bytes name no segment, so "none" appears in the success or error
    // line and in the mismatch. A short W still stops the transfer.
    QTest::newRow("short O") << 7 << QByteArray("O\r\n")
                             << QStringList {"ToPlim: Successful Byte #none",
                                             "ToPlim: Address missmatch Send: 7 Rec: none"}
                             << false;
    QTest::newRow("two characters")
        << 7 << QByteArray("E:\r\n")
        << QStringList {"ToPlim: Error Byte #none", "ToPlim: Address missmatch Send: 7 Rec: none"}
        << false;
    QTest::newRow("empty") << 7 << QByteArray("\r\n")
                           << QStringList {"ToPlim: Address missmatch Send: 7 Rec: none"} << false;
    QTest::newRow("short W") << 7 << QByteArray("W\r\n")
                             << QStringList {"ToPlim: Checksum error Byte #none"} << true;
}

void TestImageTransfer::toPlimReplies()
{
    QFETCH(int, segment);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, lines);
    QFETCH(bool, stops);

    Rig rig;
    QVERIFY(rig.open());
    // The hook answers only the Snd for the chosen segment, with the row's reply. Returning false
    // leaves every other request to the controller's normal answer, which the expected success
    // lines rely on.
    rig.controller.onRequest = [&](const FakeController::Request &request) {
        if (request.kind != FakeController::Request::Snd || request.segment != segment)
            return false;
        rig.controller.reply(reply);
        return true;
    };
    const TplimSuite1Image image = consistentImage(4);

    QCOMPARE(rig.transfer.ToPlim(image), !stops);

    // A stop means segments 0 up to and including the faulty one were sent: W at 10 sends 11
    // frames. Otherwise all 96 go out.
    const int sent = stops ? segment + 1 : 96;
    QCOMPARE(rig.receivedSoFar(), QByteArray("Rem\r\n") + allSndFrames(image, sent));
    QStringList expected = QStringList {"Remote mode"} + successfulLines(0, segment) + lines;
    if (!stops)
        expected += successfulLines(segment + 1, 96);
    QCOMPARE(rig.log.lines, expected);
    // Progress counts only segments finished before a stop: W at 10 gives 1 to 10.
    QCOMPARE(rig.progress.values, range(1, stops ? segment : 96));
    QCOMPARE(rig.dialogs.boxTexts(), QStringList {stops ? checksumBox : toPlimDoneBox});
    QCOMPARE(rig.dialogs.boxes[0].kind,
             stops ? Dialogs::MsgKind::Error : Dialogs::MsgKind::Information);
}

void TestImageTransfer::toPlimInconsistent()
{
    Rig rig;
    QVERIFY(rig.open());
    TplimSuite1Image image = consistentImage(5);
    // Three different values at index 2 of the three identifier copies make the image
    // inconsistent. The check comes after Rem and before any Snd, so only Rem reaches the
    // controller and no progress is reported.
    image.Identifier1[2] = 1;
    image.Identifier2[2] = 2;
    image.Identifier3[2] = 3;

    QVERIFY(!rig.transfer.ToPlim(image));

    QCOMPARE(rig.receivedSoFar(), QByteArray("Rem\r\n"));
    QCOMPARE(rig.log.lines,
             (QStringList {"Remote mode", "ToPlim: Inconsistent image data!", "ToPlim:  Block1: 1",
                           "ToPlim:  Block2: 2", "ToPlim:  Block3: 3"}));
    QVERIFY(rig.progress.values.isEmpty());
    QCOMPARE(rig.dialogs.boxTexts(),
             QStringList {"plimSuite Übertragungsfehler\r\nInkonsistente Daten im Speicher."});
    QCOMPARE(rig.dialogs.boxes[0].kind, Dialogs::MsgKind::Error);
}

void TestImageTransfer::toPlimLostController_data()
{
    QTest::addColumn<int>("segment");
    QTest::addColumn<bool>("stall");
    QTest::addColumn<QString>("message");

    // Segment -1 stands for the Rem request itself. A stall leaves the request unanswered, so the
    // time limit ends the wait.
    QTest::newRow("closes at Rem") << -1 << false << "The remote host closed the connection";
    QTest::newRow("closes at 5") << 5 << false << "The remote host closed the connection";
    QTest::newRow("stalls at Rem") << -1 << true << "Zeitüberschreitung beim Lesen.";
    QTest::newRow("stalls at 5") << 5 << true << "Zeitüberschreitung beim Lesen.";
}

void TestImageTransfer::toPlimLostController()
{
    QFETCH(int, segment);
    QFETCH(bool, stall);
    QFETCH(QString, message);

    Rig rig;
    QVERIFY(rig.open());
    rig.controller.onRequest = [&](const FakeController::Request &request) {
        const bool here = segment < 0 ? request.kind == FakeController::Request::Rem
                                      : request.segment == segment;
        if (!here)
            return false;
        if (!stall)
            rig.controller.closeConnection();
        return true;
    };

    // Losing the controller throws a PlimError instead of returning false, and no box is shown.
    // The log keeps the lines written before the loss, and has none when the loss comes at Rem.
    QString failure;
    try {
        rig.transfer.ToPlim(consistentImage(6));
    } catch (const PlimError &error) {
        failure = error.message();
    }
    QCOMPARE(failure, message);
    QCOMPARE(rig.log.lines,
             segment < 0 ? QStringList {}
                         : QStringList {"Remote mode"} + successfulLines(0, segment));
    QVERIFY(rig.dialogs.boxes.isEmpty());
}

void TestImageTransfer::toPlimWithoutBox()
{
    Rig rig;
    QVERIFY(rig.open());
    rig.transfer.setSuccessBoxes(false);
    QVERIFY(rig.transfer.ToPlim(consistentImage(7)));
    QVERIFY(rig.dialogs.boxes.isEmpty());
    // 97 lines, the same as when the box is shown: the Rem reply plus one line per segment.
    QCOMPARE(rig.log.lines.size(), 97);
}

void TestImageTransfer::toSuiteAllOk()
{
    Rig rig;
    QVERIFY(rig.open());
    rig.controller.image = consistentImage(8);

    // ToSuite sends only Req frames, one per segment and no Rem, and hands the whole image to the
    // sink once.
    QVERIFY(rig.transfer.ToSuite(rig.sink));

    QCOMPARE(rig.receivedSoFar(), allReqs());
    QCOMPARE(rig.installs, 1);
    QCOMPARE(rig.installed->toByteArray(), rig.controller.image.toByteArray());
    QCOMPARE(rig.log.lines, checksumOkLines(0, 96));
    QCOMPARE(rig.progress.values, range(1, 96));
    QCOMPARE(rig.dialogs.processEventsCalls, 96);
    QCOMPARE(rig.dialogs.boxTexts(), QStringList {toSuiteDoneBox});
    QCOMPARE(rig.dialogs.boxes[0].kind, Dialogs::MsgKind::Information);
    QCOMPARE(rig.dialogs.boxes[0].buttons, Dialogs::Ok | Dialogs::Cancel);
}

// Each value selects how the fake controller answers the Req of one segment in toSuiteFaults.
enum class Fault {
    BadChecksum,
    Closes,
    ClosesMidFrame,
    Stalls,
    WrongHeader,
    WrongSegment,
    WrongHeaderAndSegment,
    InPieces,
    TrailingBytes,
    Inconsistent,
};
Q_DECLARE_METATYPE(Fault)

void TestImageTransfer::toSuiteFaults_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("segment");
    // Lines logged for the segment at fault; every other segment logs its "is OK" line.
    QTest::addColumn<QStringList>("lines");
    // The error box, or empty when the image is installed.
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("stops");

    // The connection box wraps the failure text. For a stall the box shows the German timeout text
    // while the log keeps the English one.
    const QString connectionBox
        = QStringLiteral("plimSuite Übertragungsfehler\r\n%1\r\nBitte erneut versuchen.");
    const QString closed = QStringLiteral("The remote host closed the connection");

    QTest::newRow("bad checksum") << Fault::BadChecksum << 3
                                  << QStringList {"ToSuite: Checksum of Byte #3 is NOT OK"}
                                  << checksumBox << true;
    QTest::newRow("closes") << Fault::Closes << 5
                            << QStringList {"ToSuite: Connection Error: " + closed}
                            << connectionBox.arg(closed) << true;
    QTest::newRow("closes mid-frame")
        << Fault::ClosesMidFrame << 13 << QStringList {"ToSuite: Connection Error: " + closed}
        << connectionBox.arg(closed) << true;
    QTest::newRow("stalls") << Fault::Stalls << 0
                            << QStringList {"ToSuite: Connection Error: Read timed out."}
                            << connectionBox.arg("Zeitüberschreitung beim Lesen.") << true;
    // A wrong header or segment is only logged: the checksum still passes, and the image is
    // installed.
    QTest::newRow("wrong header") << Fault::WrongHeader << 4
                                  << QStringList {"ToSuite: Checksum of Byte #4 is OK",
                                                  "ToSuite: Wrong header: Dax"}
                                  << QString() << false;
    QTest::newRow("wrong segment") << Fault::WrongSegment << 7
                                   << QStringList {"ToSuite: Checksum of Byte #7 is OK",
                                                   "ToSuite: Address missmatch Send: 7 Rec: 8"}
                                   << QString() << false;
    QTest::newRow("wrong header and segment")
        << Fault::WrongHeaderAndSegment << 10
        << QStringList {"ToSuite: Checksum of Byte #10 is OK", "ToSuite: Wrong header: dat",
                        "ToSuite: Address missmatch Send: 10 Rec: 13"}
        << QString() << false;
    // No fault in any frame; pieceSize 7 splits every reply, so frames must be put back together
    // across reads.
    QTest::newRow("in pieces") << Fault::InPieces << 0
                               << QStringList {"ToSuite: Checksum of Byte #0 is OK"} << QString()
                               << false;
    QTest::newRow("trailing bytes")
        << Fault::TrailingBytes << 6 << QStringList {"ToSuite: Checksum of Byte #6 is OK"}
        << QString() << false;
    // Even two agreeing identifier copies out of three do not make the image acceptable. Segment
    // 95 is the last, so no lines follow it.
    QTest::newRow("inconsistent")
        << Fault::Inconsistent << 95
        << QStringList {"ToSuite: Checksum of Byte #95 is OK", "ToSuite: Inconsistent image data!",
                        "ToSuite:  Block1: 17", "ToSuite:  Block2: 18", "ToSuite:  Block3: 17"}
        << QStringLiteral("plimSuite Übertragungsfehler\r\nInkonsistente Daten wurden "
                          "empfangen.")
        << false;
}

void TestImageTransfer::toSuiteFaults()
{
    QFETCH(Fault, fault);
    QFETCH(int, segment);
    QFETCH(QStringList, lines);
    QFETCH(QString, box);
    QFETCH(bool, stops);

    Rig rig;
    QVERIFY(rig.open());
    FakeController &controller = rig.controller;
    controller.image = consistentImage(9);
    // Changed before any frame is built, so every Dat frame carries the changed identifiers.
    if (fault == Fault::Inconsistent) {
        controller.image.Identifier1[2] = 17;
        controller.image.Identifier2[2] = 18;
        controller.image.Identifier3[2] = 17;
    }
    if (fault == Fault::InPieces)
        controller.pieceSize = 7;

    // The frame of another segment, with its checksum seeded as the frame says.
    const auto frameClaiming = [&](int n, int claimed, const QByteArray &header) {
        QByteArray frame = controller.datFrame(n);
        frame.replace(0, 3, header);
        frame[3] = char(claimed);
        frame[132] = char(quint8(frame[132]) ^ quint8(n) ^ quint8(claimed));
        return frame;
    };
    controller.onRequest = [&](const FakeController::Request &request) {
        if (request.kind != FakeController::Request::Req || request.segment != segment)
            return false;
        QByteArray frame = controller.datFrame(segment);
        switch (fault) {
        case Fault::BadChecksum:
            // Flipping one bit of the checksum byte makes the checksum fail.
            frame[132] = char(frame[132] ^ 0x40);
            break;
        case Fault::Closes:
            controller.closeConnection();
            return true;
        case Fault::ClosesMidFrame:
            // Sixty bytes of the frame and then a close: the read must fail instead of waiting for
            // the rest.
            controller.reply(frame.left(60));
            controller.closeConnection();
            return true;
        case Fault::Stalls:
            // No reply at all, so the 300 ms limit ends the read.
            return true;
        case Fault::WrongHeader:
            frame.replace(0, 3, "Dax");
            break;
        case Fault::WrongSegment:
            frame = frameClaiming(segment, 8, "Dat");
            break;
        case Fault::WrongHeaderAndSegment:
            frame = frameClaiming(segment, 13, "dat");
            break;
        case Fault::TrailingBytes:
            // A second, frame-like line after the real frame must be dropped, not read as the next
            // segment's reply.
            frame += QByteArray("Dat\x07 trailing bytes\r\n");
            break;
        case Fault::InPieces:
        case Fault::Inconsistent:
            break;
        }
        controller.reply(frame);
        return true;
    };

    const bool installed = rig.transfer.ToSuite(rig.sink);

    // An empty box column means the image is expected to be installed.
    QCOMPARE(installed, box.isEmpty());
    QCOMPARE(rig.installs, installed ? 1 : 0);
    if (installed)
        QCOMPARE(rig.installed->toByteArray(), controller.image.toByteArray());
    QStringList expected = checksumOkLines(0, segment) + lines;
    // For Inconsistent the faulty segment is the last one, so the lines column already ends the
    // log.
    if (!stops && fault != Fault::Inconsistent)
        expected += checksumOkLines(segment + 1, 96);
    QCOMPARE(rig.log.lines, expected);
    QCOMPARE(rig.dialogs.boxTexts(), QStringList {installed ? toSuiteDoneBox : box});
    QCOMPARE(rig.dialogs.boxes[0].kind,
             installed ? Dialogs::MsgKind::Information : Dialogs::MsgKind::Error);
    QCOMPARE(rig.progress.values, range(1, stops ? segment : 96));
    // After a close the socket cannot carry the sync marker, so the controller's received bytes
    // are compared directly.
    if (fault != Fault::Closes && fault != Fault::ClosesMidFrame)
        QCOMPARE(rig.receivedSoFar(), allReqs(stops ? segment + 1 : 96));
    else
        QCOMPARE(controller.received, allReqs(segment + 1));
}

void TestImageTransfer::toSuiteRequestCannotBeSent()
{
    Rig rig;
    QVERIFY(rig.open());
    // With the socket already unconnected, the first Req cannot be sent. ToSuite throws before it
    // logs anything, installs an image or shows a box.
    rig.controller.closeConnection();
    QTRY_COMPARE(rig.socket.state(), QAbstractSocket::UnconnectedState);

    QVERIFY_THROWS_EXCEPTION(PlimError, rig.transfer.ToSuite(rig.sink));
    QCOMPARE(rig.installs, 0);
    QVERIFY(rig.log.lines.isEmpty());
    QVERIFY(rig.dialogs.boxes.isEmpty());
}

void TestImageTransfer::toSuiteWithoutBox()
{
    Rig rig;
    QVERIFY(rig.open());
    rig.controller.image = consistentImage(10);
    rig.transfer.setSuccessBoxes(false);
    QVERIFY(rig.transfer.ToSuite(rig.sink));
    QCOMPARE(rig.installs, 1);
    QVERIFY(rig.dialogs.boxes.isEmpty());
}

void TestImageTransfer::waiterConnectFailures()
{
    // A port nobody listens on: refused at once.
    quint16 freePort = 0;
    {
        // The probe gets a port from the system and closes when the block ends. The connect then
        // finds nobody listening and is refused instead of timing out.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        freePort = probe.serverPort();
    }
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, freePort);
    SocketWaiter waiter(socket, testTimeLimitMs);
    QString failure;
    try {
        waiter.waitForConnected();
    } catch (const PlimError &error) {
        failure = error.message();
    }
    // The error text is the socket's own message.
    QCOMPARE(failure, QStringLiteral("Connection refused"));
    QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);

    // Reading from a socket that is not connected fails at once.
    QVERIFY_THROWS_EXCEPTION(PlimError, waiter.readLine());
}

void TestImageTransfer::waiterSendsInOrderWhatTheNetworkTakesLater()
{
    // A peer that does not read yet: the network takes part of a large send at once, the rest
    // and everything sent after it waits in the socket and must follow in order.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
    SocketWaiter waiter(socket, testTimeLimitMs);
    waiter.waitForConnected();
    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket *peer = server.nextPendingConnection();

    // 8 MiB is meant to be more than the network takes at once. If it is not, the ordering case
    // cannot arise, and the test is skipped.
    QByteArray large(8 * 1024 * 1024, Qt::Uninitialized);
    // A varying byte pattern, so lost or reordered bytes show up in the final comparison.
    for (int i = 0; i < large.size(); ++i)
        large[i] = char(i * 7 / 3);
    waiter.send(large);
    if (socket.bytesToWrite() == 0)
        QSKIP("The network took 8 MiB at once here");
    // The peer takes some, without this socket's event processing: the network has room again
    // while the socket still holds the rest.
    QByteArray received;
    // The peer's blocking wait drains about 1 MiB without running the sending socket's events. The
    // sender still holds data when the short sends follow.
    while (received.size() < 1024 * 1024 && peer->waitForReadyRead(testTimeLimitMs))
        received += peer->readAll();
    QVERIFY(socket.bytesToWrite() > 0);
    waiter.send("Req\x05\r\n");
    waiter.send("Rem\r\n");

    const QByteArray expected = large + "Req\x05\r\n" + "Rem\r\n";
    // Keeps reading until at least everything sent has arrived, allowing 20 seconds for 8 MiB.
    QTRY_VERIFY_WITH_TIMEOUT((received += peer->readAll()).size() >= expected.size(), 20000);
    // Sizes are compared first, so extra bytes are caught before the content comparison.
    QCOMPARE(received.size(), expected.size());
    QVERIFY(received == expected);
}

QTEST_GUILESS_MAIN(TestImageTransfer)
#include "tst_imagetransfer.moc"
