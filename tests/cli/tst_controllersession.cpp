// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line tool's exchanges with one controller (ControllerSession): whatever the
// controller did not do as asked is a failure naming the segment, never a success; lines and
// whole exchanges are bounded. Against a fake controller on loopback.

#include "cli/controllersession.h"
#include "core/transfer/transferlog.h"
#include "core/transfer/transferprogress.h"
#include "support/fakecontroller.h"
#include "support/recordinglog.h"
#include "support/testhelpers.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

namespace {

// Far beyond any answer on loopback; a wait that needs it has not ended by itself.
constexpr int patientMs = 20000;

} // namespace

class TestControllerSession : public QObject
{
    Q_OBJECT

private slots:
    void wrongDataFails_data();
    void wrongDataFails();
    void linesAreBounded_data();
    void linesAreBounded();
    void wholeExchangeIsBounded();
};

void TestControllerSession::wrongDataFails_data()
{
    QTest::addColumn<bool>("put");
    QTest::addColumn<QByteArray>("answer"); // for segment 10; "Dat" means a frame of segment 11
    QTest::addColumn<QString>("failure");

    QTest::newRow("get, frame of another segment")
        << false << QByteArray("Dat") << "Segment 10: the controller sent segment 11";
    QTest::newRow("put, not accepted") << true << QByteArray("E \x0a\r\n", 5)
                                       << "Segment 10: the controller did not accept it (E)";
    QTest::newRow("put, unknown code")
        << true << QByteArray("X \x0a\r\n", 5) << "Segment 10: unknown answer from the controller";
    QTest::newRow("put, another segment") << true << QByteArray("O \x0b\r\n", 5)
                                          << "Segment 10: the controller answered for segment 11";
    QTest::newRow("put, no segment")
        << true << QByteArray("O\r\n") << "Segment 10: the controller answered for segment none";
}

void TestControllerSession::wrongDataFails()
{
    QFETCH(bool, put);
    QFETCH(QByteArray, answer);
    QFETCH(QString, failure);

    FakeController controller;
    QVERIFY(controller.listen());
    controller.image = consistentImage(7);
    controller.onRequest = [&](const FakeController::Request &request) {
        if (request.segment != 10 || request.kind == FakeController::Request::Rem)
            return false;
        if (request.kind == FakeController::Request::Req) {
            // Segment 11's frame, whole and with its own right checksum
            controller.reply(controller.datFrame(11));
            return true;
        }
        controller.reply(answer);
        return true;
    };
    RecordingLog log;
    RecordingProgress progress;
    ControllerSession session(QStringLiteral("127.0.0.1"), log, progress, patientMs,
                              controller.port());
    session.open();
    const QString thrown = put ? thrownEnglishText([&] { session.write(consistentImage(3)); })
                               : thrownEnglishText([&] { session.read(); });
    QCOMPARE(thrown, failure);
    // Nothing after the failing segment was asked for.
    QCOMPARE(controller.requests.last().segment, 10);
}

void TestControllerSession::linesAreBounded_data()
{
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QByteArray>("remReply");
    QTest::addColumn<QString>("failure");

    const QByteArray longest(4096, 'v');
    QTest::newRow("greeting of 4096 bytes") << longest << QByteArray("ok\r\n") << QString();
    QTest::newRow("greeting of 4097 bytes")
        << longest + 'v' << QByteArray("ok\r\n") << "Line too long.";
    QTest::newRow("greeting without end")
        << QByteArray(1 << 20, 'v') << QByteArray("ok\r\n") << "Line too long.";
    QTest::newRow("Rem reply without end")
        << QByteArray("V1") << QByteArray(1 << 20, 'r') << "Line too long.";
}

void TestControllerSession::linesAreBounded()
{
    QFETCH(QByteArray, greeting);
    QFETCH(QByteArray, remReply);
    QFETCH(QString, failure);

    FakeController controller;
    QVERIFY(controller.listen());
    controller.greeting = greeting;
    controller.remReply = remReply;
    RecordingLog log;
    RecordingProgress progress;
    ControllerSession session(QStringLiteral("127.0.0.1"), log, progress, patientMs,
                              controller.port());
    QElapsedTimer clock;
    clock.start();
    const QString thrown = thrownEnglishText([&] {
        QCOMPARE(session.open(), QString::fromLatin1(greeting));
        session.write(consistentImage(1));
    });
    QCOMPARE(thrown, failure);
    // Ended by the line, not by a time-out.
    QVERIFY(clock.elapsed() < patientMs);
}

// A controller that answers every request just before the wait for it would end holds a
// transfer no longer than the limit of the whole exchange (ten single waits).
void TestControllerSession::wholeExchangeIsBounded()
{
    // Each answer comes half a wait early, so a busy machine does not turn it into a late one.
    constexpr int waitMs = 400;
    FakeController controller;
    QVERIFY(controller.listen());
    controller.image = consistentImage(5);
    controller.onRequest = [&](const FakeController::Request &request) {
        if (request.kind != FakeController::Request::Req)
            return false;
        const QByteArray frame = controller.datFrame(request.segment);
        QTimer::singleShot(waitMs / 2, &controller,
                           [&controller, frame] { controller.reply(frame); });
        return true;
    };
    RecordingLog log;
    RecordingProgress progress;
    ControllerSession session(QStringLiteral("127.0.0.1"), log, progress, waitMs,
                              controller.port());
    session.open();
    const QString thrown = thrownEnglishText([&] { session.read(); });
    QVERIFY2(thrown.contains(QStringLiteral("The transfer took too long.")), qPrintable(thrown));
    // Ten waits' time at 200 ms an answer: far fewer than 96 segments went through.
    int asked = 0;
    for (const FakeController::Request &request : controller.requests)
        asked += request.kind == FakeController::Request::Req;
    QVERIFY2(asked < 40, qPrintable(QString::number(asked)));
}

QTEST_GUILESS_MAIN(TestControllerSession)
#include "tst_controllersession.moc"
