// SPDX-License-Identifier: GPL-3.0-or-later
// The module test procedure without its window, against a fake controller on loopback, test
// events sent by that controller to loopback and a pseudo-terminal as the controller's serial
// ports.

#include "core/moduletest/moduletestrun.h"
#include "core/moduletest/testeventlistener.h"
#include "core/serial/lumocomport.h"
#include "core/transfer/transferlog.h"
#include "core/transfer/transferprogress.h"
#include "ptyanswerer.h"
#include "support/fakecontroller.h"
#include "support/fakecoredialogs.h"
#include "support/recordinglog.h"
#include "support/testfiles.h"
#include "support/testhost.h"

#include <QMap>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using Action = ModuleTestRun::Action;
using Phase = ModuleTestState::Phase;
using Request = FakeController::Request;

namespace {

// The transfer bar: the count it was last given, and how often a transfer ran to its end
struct TransferBar
{
    // Count passed to the last setProgress call; a full transfer ends at 96, the number of Req or
    // Snd requests that one read or one write of the image makes in these tests.
    int value = 0;
    // Each setProgress call with 96 adds one, so noTestSelected can check that its three transfers
    // each reached the end.
    int fullRuns = 0;
};

// Progress sink that the factory given to setTransferProgress in init creates anew for each
// transfer; every instance writes into the same TransferBar by reference, so the bar has to
// outlive the run that holds them.
class BarProgress final : public TransferProgress
{
public:
    explicit BarProgress(TransferBar &bar)
        : m_bar(bar)
    { }
    // Stores the count as given. Only a call with exactly 96 counts as a finished transfer, so a
    // transfer that stops at 95 leaves fullRuns unchanged.
    void setProgress(int segmentsDone) override
    {
        m_bar.value = segmentsDone;
        if (segmentsDone == 96)
            ++m_bar.fullRuns;
    }

private:
    TransferBar &m_bar;
};

// Expected log of a key test that runs to its end: 96 checksum lines from reading the application,
// then two rounds, for writing the test image and for writing the application back, each opened by
// the controller's reply to Rem and followed by 96 byte lines; 96 + 2 × 97 = 290 lines in all.
QStringList completeKeyTestLog(const QString &remReply)
{
    QStringList lines;
    for (int n = 0; n < 96; ++n)
        lines << QStringLiteral("ToSuite: Checksum of Byte #%1 is OK").arg(n);
    for (int round = 0; round < 2; ++round) {
        // The reply is passed without its line end, as the log holds it: init sets "Rem
        // accepted\r\n" and callers pass "Rem accepted".
        lines << remReply;
        for (int n = 0; n < 96; ++n)
            lines << QStringLiteral("ToPlim: Successful Byte #%1").arg(n);
    }
    return lines;
}

// Names used only in mismatch messages; an action missing here would be reported with an empty
// name.
const QMap<Action, QString> actionNames {
    {Action::Connect, QStringLiteral("Connect")},
    {Action::Disconnect, QStringLiteral("Disconnect")},
    {Action::ChooseAddress, QStringLiteral("ChooseAddress")},
    {Action::Start, QStringLiteral("Start")},
    {Action::Abort, QStringLiteral("Abort")},
    {Action::ChooseTests, QStringLiteral("ChooseTests")},
};

// The actions whose enabled state differs from the expected one, as "Start: expected enabled"
QString actionMismatches(const ModuleTestRun &run, const QMap<Action, bool> &expected)
{
    // Collects one entry per action whose state is wrong; an empty result means every expected
    // entry matched.
    QStringList wrong;
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        // Only the actions listed in expected are checked, so a test says nothing about the
        // others. Example: expected {Start, true} while Start is disabled yields "Start: expected
        // enabled".
        if (run.isEnabled(it.key()) != it.value())
            wrong << actionNames.value(it.key())
                    + (it.value() ? QStringLiteral(": expected enabled")
                                  : QStringLiteral(": expected disabled"));
    }
    return wrong.join(QStringLiteral(", "));
}

// A macro rather than a function, so that the QVERIFY2 inside it returns from the test slot itself
// and a mismatch ends that test; it uses m_run and therefore works only inside TestModuleTestRun
// members. The do/while(false) makes it a single statement.
#define CHECK_ACTIONS(...)                                                                         \
    do {                                                                                           \
        const QString wrong = actionMismatches(*m_run, QMap<Action, bool> {__VA_ARGS__});          \
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));                                              \
    } while (false)

} // namespace

// Every test slot runs against a fresh FakeController and ModuleTestRun that init creates and
// cleanup destroys, so no state carries over between tests.
class TestModuleTestRun : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void connectAndDisconnect();
    void connectFailures();
    void connectActionOffWhileConnecting();
    void comTestTimerStartedOutsidePhase();

    void completeKeyTest();
    void keysInAnyOrder();
    void badEventsChangeNothing_data();
    void badEventsChangeNothing();
    void eventsDuringTransfersChangeNothing();
    void eventsFromOtherHostsIgnored();
    void waitingEventsBounded();
    void noTestSelected();
    void serialTestOnly();
    void keyAndSerialTest();
    void serialPortHeld();
    void listenerBindFailureClosesSerialPort();
    void inconsistentApplication();
    void failedStartLeavesNoTest_data();
    void failedStartLeavesNoTest();
    void abortAndSecondTest();
    void writeBackFailureKeepsApplication();
    void keptApplicationGoesOnlyToItsController();

private:
    void connectRun();
    void startKeyTest();
    // The three values go to ModuleTestRun::start as one braced argument; the port name defaults
    // to COM1 for tests that run no serial test.
    void start(bool keys, bool serial, const QString &comPort = QStringLiteral("COM1"))
    {
        m_run->start({keys, serial, comPort});
    }
    // The datagram must leave whole: the byte count sent has to equal its size. A QCOMPARE failing
    // here returns only from this helper, so the test is marked failed but its caller goes on.
    void send(const QByteArray &datagram)
    {
        QCOMPARE(m_controller->sendTestEvent(datagram, m_eventPort), qint64(datagram.size()));
    }
    // A plain key event for the given key, sent from the fake controller to the event port.
    void sendKey(int key) { send(FakeController::keyEvent(key)); }
    // keyText and comText are prefixes; each display must read prefix plus its number, and is
    // expected busy only when the prefix is "Test ".
    void checkDisplays(const QString &keyText, const QString &comText);
    // The three actions that are off while a test runs and on again once the run is idle.
    void checkLocked(bool locked);
    // The connection breaks in the middle of writing the application back.
    void dropAtSnd(int frame);

    // Records the message boxes the run shows and answers them from its queue of answers.
    FakeCoreDialogs m_dialogs;
    RecordingLog m_log;
    TransferBar m_bar;
    // Last value and maximum reported by testProgressChanged, set by the handler connected in
    // init.
    int m_progress = 0;
    int m_progressMaximum = 0;
    std::unique_ptr<FakeController> m_controller;
    std::unique_ptr<ModuleTestRun> m_run;
    // Local UDP port on which the run listens for test events; it is fresh for each test.
    quint16 m_eventPort = 0;
    // Application the fake controller holds at the start, against which the controller's image is
    // compared after each write-back.
    TplimSuite1Image m_application {};
};

// The controller must be listening before its port is handed to the run; every test then connects
// to that port on 127.0.0.1.
void TestModuleTestRun::init()
{
    m_dialogs.clear();
    m_log.lines.clear();
    m_bar = {};
    m_progress = 0;
    m_progressMaximum = 0;
    // The fake controller gets a copy, so after a test its image equal to m_application shows the
    // application was written back.
    m_application = consistentImage(7);
    m_controller = std::make_unique<FakeController>();
    m_controller->image = m_application;
    m_controller->greeting = "plimControl V1.0";
    m_controller->remReply = "Rem accepted\r\n";
    QVERIFY(m_controller->listen());
    m_run = std::make_unique<ModuleTestRun>(m_dialogs, m_log);
    m_run->setControllerPort(m_controller->port());
    // A zero port means no free UDP port was found, which the next line turns into a failure.
    m_eventPort = freeUdpPort();
    QVERIFY(m_eventPort != 0);
    m_run->setTestEventBinding(QHostAddress::LocalHost, m_eventPort);
    // Passed to setTimeLimit; some tests lower it so that a failing wait ends sooner.
    m_run->setTimeLimit(5000);
    m_run->setTransferProgress([this] { return std::make_unique<BarProgress>(m_bar); });
    // Only the latest value and maximum are kept, so tests check where progress ended and not its
    // history.
    connect(m_run.get(), &ModuleTestRun::testProgressChanged, this, [this](int value, int maximum) {
        m_progress = value;
        m_progressMaximum = maximum;
    });
}

// The run is destroyed before the controller it may still be connected to. PLIMSUITE_COM3 is
// cleared here because several tests point it at their pseudo-terminal; serialPortHeld clears its
// own COM5 variable.
void TestModuleTestRun::cleanup()
{
    m_run.reset();
    m_controller.reset();
    qunsetenv("PLIMSUITE_COM3");
}

// A failed QVERIFY here leaves only this helper, and the calling test then goes on with no
// connection.
void TestModuleTestRun::connectRun()
{
    QVERIFY(m_run->connectTo(QStringLiteral("127.0.0.1")));
    QCOMPARE(m_run->greeting(), QStringLiteral("plimControl V1.0"));
}

// start returns only once the read and the test image's write are done, so the run is already in
// the key phase when it returns.
void TestModuleTestRun::startKeyTest()
{
    connectRun();
    start(true, false);
    QCOMPARE(m_run->testState().phase(), Phase::Keys);
}

void TestModuleTestRun::checkDisplays(const QString &keyText, const QString &comText)
{
    // Eight keys and four serial ports are shown.
    for (int k = 1; k <= 8; ++k) {
        QCOMPARE(m_run->keyText(k), keyText + QString::number(k));
        QCOMPARE(m_run->keyBusy(k), keyText == QStringLiteral("Test "));
    }
    for (int n = 1; n <= 4; ++n) {
        QCOMPARE(m_run->portText(n), comText + QString::number(n));
        QCOMPARE(m_run->portBusy(n), comText == QStringLiteral("Test "));
    }
}

void TestModuleTestRun::checkLocked(bool locked)
{
    CHECK_ACTIONS({Action::Start, !locked}, {Action::Disconnect, !locked},
                  {Action::ChooseTests, !locked});
}

// Breaks the connection at the given Snd request, counted from the first Snd of the run.
void TestModuleTestRun::dropAtSnd(int frame)
{
    // The count already includes the current request, so frame 96 + 40 is the 40th Snd of the
    // second write, the write-back after the key phase. Returning true marks the request as
    // handled by the handler; returning false leaves it to the fake's normal answer.
    m_controller->onRequest = [this, frame](const Request &request) {
        if (request.kind != Request::Snd || m_controller->count(Request::Snd) != frame)
            return false;
        m_controller->abortConnection();
        return true;
    };
}

// Checks the action states before, during and after a connection, and that each connect and each
// disconnect emits greetingChanged once.
void TestModuleTestRun::connectAndDisconnect()
{
    CHECK_ACTIONS({Action::Connect, true}, {Action::Disconnect, false},
                  {Action::ChooseAddress, true}, {Action::Start, false}, {Action::Abort, false},
                  {Action::ChooseTests, true});
    QSignalSpy greetings(m_run.get(), &ModuleTestRun::greetingChanged);
    QVERIFY(greetings.isValid());

    connectRun();
    QCOMPARE(m_controller->connections, 1);
    QCOMPARE(greetings.size(), 1);
    CHECK_ACTIONS({Action::Connect, false}, {Action::Disconnect, true},
                  {Action::ChooseAddress, false}, {Action::Start, true}, {Action::Abort, false},
                  {Action::ChooseTests, true});

    m_run->disconnectFromController();
    // A disconnect clears the greeting, and that clearing is the second emission counted below.
    QCOMPARE(m_run->greeting(), QString());
    QCOMPARE(greetings.size(), 2);
    CHECK_ACTIONS({Action::Connect, true}, {Action::Disconnect, false},
                  {Action::ChooseAddress, true}, {Action::Start, false}, {Action::Abort, false});
    QVERIFY(m_dialogs.boxes.isEmpty());

    // A greeting with control characters is shown with their symbols.
    m_controller->greeting = "plim\x1b[2Jcontrol";
    QVERIFY(m_run->connectTo(QStringLiteral("127.0.0.1")));
    // The escape character 0x1b is shown as U+241B, its Unicode control picture; the printable
    // characters around it stay as they were.
    QCOMPARE(m_run->greeting(), QStringLiteral("plim\u241b[2Jcontrol"));
}

// A connect failure is reported by throwing ConnectFailure rather than by a message box, and
// reached() tells a refused connection apart from one that was opened but never greeted.
void TestModuleTestRun::connectFailures()
{
    // Nothing listens: the controller is not reached.
    quint16 closedPort = 0;
    {
        // The server lives only inside this block; it picks a free port and closes it again, so
        // nothing listens on closedPort afterwards.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        closedPort = server.serverPort();
    }
    m_run->setControllerPort(closedPort);
    try {
        m_run->connectTo(QStringLiteral("127.0.0.1"));
        QFAIL("connected to a closed port");
    } catch (const ModuleTestRun::ConnectFailure &failure) {
        QVERIFY(!failure.reached());
        QVERIFY(!failure.message().isEmpty());
    }
    CHECK_ACTIONS({Action::Connect, true}, {Action::Disconnect, false}, {Action::Start, false});

    // Reached, but no greeting: the connection stays open and only a disconnect leads back.
    m_controller->sendGreeting = false;
    m_run->setControllerPort(m_controller->port());
    // A short time limit, so that waiting for the greeting that never comes ends quickly.
    m_run->setTimeLimit(300);
    try {
        m_run->connectTo(QStringLiteral("127.0.0.1"));
        QFAIL("connected without a greeting");
    } catch (const ModuleTestRun::ConnectFailure &failure) {
        QVERIFY(failure.reached());
    }
    // Connect stays off and Disconnect on: the open connection is kept, and only a disconnect
    // makes Connect available again.
    CHECK_ACTIONS({Action::Connect, false}, {Action::Disconnect, true}, {Action::Start, false});
    QCOMPARE(m_run->greeting(), QString());
    QVERIFY(m_dialogs.boxes.isEmpty());
}

// While a connection is being made, the connect action is off, so that a second click cannot
// start a second attempt; a failed attempt gives it back.
void TestModuleTestRun::connectActionOffWhileConnecting()
{
    // A listener whose queue is full and that accepts nothing: the kernel leaves a further
    // connection attempt waiting
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // Raw sockets are used because listen with a backlog of 0 and no accept is needed to keep a
    // connection attempt pending.
    QVERIFY(listener >= 0);
    // Closes the listener when the test returns, on every path including QSKIP and failures.
    const auto closeListener = qScopeGuard([listener] { ::close(listener); });
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 in the zeroed address lets the kernel choose one; getsockname below reads back which.
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    QCOMPARE(::listen(listener, 0), 0);
    socklen_t length = sizeof address;
    QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const quint16 port = ntohs(address.sin_port);
    // The fillers stay alive until the end of the test, so the listener's queue stays full while
    // the run tries to connect.
    std::vector<std::unique_ptr<QTcpSocket>> fillers;
    // The timeouts are not checked: whether each filler completes or stays pending does not
    // matter, as long as the probe below cannot connect.
    for (int i = 0; i < 4; ++i) {
        fillers.push_back(std::make_unique<QTcpSocket>());
        fillers.back()->connectToHost(QHostAddress::LocalHost, port);
        fillers.back()->waitForConnected(200);
    }
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    // If the kernel still completes the probe, the run's attempt would not hang either, and the
    // test cannot show anything.
    if (probe.waitForConnected(300))
        QSKIP("the system completes connections beyond a listener's queue");
    probe.abort();

    m_run->setControllerPort(port);
    // The attempt must still be pending when the timer below fires after 300 ms, so the limit is
    // longer than that.
    m_run->setTimeLimit(1500);
    bool connectMeanwhile = true;
    bool disconnectMeanwhile = true;
    // The timer can fire only if connectTo keeps the event loop running while it waits; the two
    // states are sampled in the middle of the attempt.
    QTimer::singleShot(300, this, [&] {
        connectMeanwhile = m_run->isEnabled(Action::Connect);
        disconnectMeanwhile = m_run->isEnabled(Action::Disconnect);
    });
    bool failed = false;
    try {
        m_run->connectTo(QStringLiteral("127.0.0.1"));
    } catch (const ModuleTestRun::ConnectFailure &failure) {
        // Only a failure with reached() false counts: the controller was never reached.
        failed = !failure.reached();
    }
    QVERIFY(failed);
    QVERIFY(!connectMeanwhile);
    QVERIFY(!disconnectMeanwhile);
    CHECK_ACTIONS({Action::Connect, true}, {Action::Disconnect, false});
}

// The timer can be started with no serial test running; it ticks once a second and logs "." on
// each tick.
void TestModuleTestRun::comTestTimerStartedOutsidePhase()
{
    m_run->startComTestTimer();
    QVERIFY(m_run->comTestTimer().isActive());
    QCOMPARE(m_run->comTestTimer().interval(), 1000);
    // A 5000 ms limit leaves room for the two one-second ticks checked below.
    QTRY_VERIFY_WITH_TIMEOUT(m_log.lines.size() >= 2, 5000);
    QCOMPARE(m_log.lines.first(), QStringLiteral("."));
    QCOMPARE(m_log.lines.at(1), QStringLiteral("."));
    QVERIFY(m_dialogs.boxes.isEmpty());
}

// Traces the progress of a key test: the maximum is 11, that is two start steps, eight keys and
// one final step; start leaves it at 2, and each new key adds one.
void TestModuleTestRun::completeKeyTest()
{
    QSignalSpy displays(m_run.get(), &ModuleTestRun::displaysChanged);
    QVERIFY(displays.isValid());
    startKeyTest();
    QCOMPARE(m_progressMaximum, 11);
    QCOMPARE(m_progress, 2);
    // start has already run its transfers to their end.
    QCOMPARE(m_bar.value, 96);
    // displaysChanged fires once during start.
    QCOMPARE(displays.size(), 1);
    QCOMPARE(m_run->SavedAppImage(), m_application);
    // The test event listener is open only during the key phase; it is checked closed at the end.
    QVERIFY(m_run->plimNet().isActive());
    checkDisplays(QStringLiteral("Test "), QStringLiteral("Com "));
    CHECK_ACTIONS({Action::Abort, true});
    checkLocked(true);

    sendKey(3);
    QTRY_COMPARE(m_run->keyText(3), QStringLiteral("OK 3"));
    QVERIFY(!m_run->keyBusy(3));
    QCOMPARE(m_progress, 3);

    // These events carry two further arguments to keyEvent and still count; key 3 is sent again,
    // and as a duplicate it does not count. From 3, six new keys bring progress to 9.
    for (int k = 1; k <= 7; ++k)
        send(FakeController::keyEvent(k, char(0xAA), char(0x55)));
    QTRY_COMPARE(m_run->testState().BtnTestState(7), 2);
    QCOMPARE(m_progress, 9);
    // Still only the test image's 96 Snd: the application is not written back before the last key.
    QCOMPARE(m_controller->count(Request::Snd), 96);

    // The last key ends the phase: progress goes to 10 for the key and to 11 once the application
    // is written back.
    sendKey(8);
    QTRY_COMPARE(m_run->testState().phase(), Phase::Idle);
    QTRY_COMPARE(m_run->keyText(8), QStringLiteral("OK 8"));
    QCOMPARE(m_progress, 11);
    QCOMPARE(m_progressMaximum, 11);
    checkDisplays(QStringLiteral("OK "), QStringLiteral("Com "));
    QCOMPARE(m_controller->image, m_application);
    // 192 Snd and two Rem are the two writes; 96 Req is the single read of the application.
    QCOMPARE(m_controller->count(Request::Snd), 192);
    QCOMPARE(m_controller->count(Request::Rem), 2);
    QCOMPARE(m_controller->count(Request::Req), 96);
    QVERIFY(!m_run->plimNet().isActive());
    QCOMPARE(m_log.lines, completeKeyTestLog(QStringLiteral("Rem accepted")));
    QVERIFY(m_dialogs.boxes.isEmpty());
    // The locked actions are free again for a second test.
    checkLocked(false);
    CHECK_ACTIONS({Action::Abort, false});
}

// Keys sent from 8 down to 1 finish the test just as ascending ones do.
void TestModuleTestRun::keysInAnyOrder()
{
    startKeyTest();
    for (int k = 8; k >= 1; --k)
        sendKey(k);
    QTRY_COMPARE(m_run->testState().phase(), Phase::Idle);
    QCOMPARE(m_progress, 11);
    QCOMPARE(m_controller->image, m_application);
}

// Datagrams the run must not count. "duplicate of key 1" is sent after key 1 has already counted;
// "long" is 1400 bytes of value 1.
void TestModuleTestRun::badEventsChangeNothing_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("3 bytes") << QByteArray::fromHex("000001");
    QTest::newRow("5 bytes") << QByteArray::fromHex("0000010200");
    QTest::newRow("kind 2") << QByteArray::fromHex("00000202");
    QTest::newRow("kind 0") << QByteArray::fromHex("00000002");
    QTest::newRow("key 0") << QByteArray::fromHex("00000100");
    QTest::newRow("key 9") << QByteArray::fromHex("00000109");
    QTest::newRow("key 255") << QByteArray::fromHex("000001ff");
    QTest::newRow("duplicate of key 1") << QByteArray::fromHex("00000101");
    QTest::newRow("long") << QByteArray(1400, char(1));
}

// In the key phase, keys not yet counted read 1 and counted keys read 2.
void TestModuleTestRun::badEventsChangeNothing()
{
    QFETCH(QByteArray, datagram);
    startKeyTest();
    sendKey(1);
    QTRY_COMPARE(m_run->testState().BtnTestState(1), 2);
    QCOMPARE(m_progress, 3);

    // A burst of the bad datagram, then key 2 as a marker: events are handled in order, so when
    // key 2 has passed, the burst has been handled.
    for (int i = 0; i < 20; ++i)
        send(datagram);
    sendKey(2);
    QTRY_COMPARE(m_run->testState().BtnTestState(2), 2);
    QCOMPARE(m_progress, 4);
    for (int k = 3; k <= 8; ++k)
        QCOMPARE(m_run->testState().BtnTestState(k), 1);
    QCOMPARE(m_run->testState().phase(), Phase::Keys);
}

// Key events that arrive while start is still transferring must not count once the key phase
// begins.
void TestModuleTestRun::eventsDuringTransfersChangeNothing()
{
    // Every key is reported while the application is read and while the test image is written.
    m_controller->onRequest = [this](const Request &request) {
        if ((request.kind == Request::Req && m_controller->count(Request::Req) == 40)
            || (request.kind == Request::Snd && m_controller->count(Request::Snd) == 50)) {
            for (int k = 1; k <= 8; ++k)
                sendKey(k);
        }
        return false;
    };
    startKeyTest();
    QCOMPARE(m_progress, 2);
    checkDisplays(QStringLiteral("Test "), QStringLiteral("Com "));
    // Cleared so that later transfers, such as the write-back, are not disturbed.
    m_controller->onRequest = nullptr;

    // Events are handled in order of arrival: once this one has counted, all those sent during
    // the transfers have been handled, and none of them may have counted.
    sendKey(5);
    QTRY_COMPARE(m_run->keyText(5), QStringLiteral("OK 5"));
    for (int k : {1, 2, 3, 4, 6, 7, 8})
        QCOMPARE(m_run->testState().BtnTestState(k), 1);
    QCOMPARE(m_progress, 3);
}

// Events must come from the controller's address; others are dropped and logged.
void TestModuleTestRun::eventsFromOtherHostsIgnored()
{
    startKeyTest();
    // Another host on the network reports every key, twice.
    QUdpSocket stranger;
    QVERIFY(stranger.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    for (int round = 0; round < 2; ++round) {
        for (int k = 1; k <= 8; ++k)
            stranger.writeDatagram(FakeController::keyEvent(k), QHostAddress::LocalHost,
                                   m_eventPort);
    }
    sendKey(5);
    QTRY_COMPARE(m_run->keyText(5), QStringLiteral("OK 5"));
    for (int k : {1, 2, 3, 4, 6, 7, 8})
        QCOMPARE(m_run->testState().BtnTestState(k), 1);
    QCOMPARE(m_run->testState().phase(), Phase::Keys);
    // Sixteen datagrams from the stranger yet only one log line: the same host is not logged
    // again.
    QCOMPARE(m_log.lines.count(QStringLiteral("Test event from another host ignored: 127.0.0.2")),
             1);
}

// Events that arrive while the run cannot handle them wait in a bounded queue, and any beyond it
// are dropped.
void TestModuleTestRun::waitingEventsBounded()
{
    // While the application is read, a flood of reports arrives; only the first 64 may wait.
    m_controller->onRequest = [this](const Request &request) {
        if (request.kind == Request::Req && m_controller->count(Request::Req) == 40) {
            for (int i = 0; i < 200; ++i)
                sendKey(1 + i % 8);
        }
        return false;
    };
    startKeyTest();
    m_controller->onRequest = nullptr;
    // 200 reports sent, 64 kept, so 200 − 64 = 136 dropped, logged once as one count.
    QCOMPARE(m_log.lines.count(QStringLiteral("Test events dropped (too many waiting): 136")), 1);
    // None of them counted, and the key phase works as always.
    sendKey(5);
    QTRY_COMPARE(m_run->keyText(5), QStringLiteral("OK 5"));
    // Progress is 3: the 64 waiting events did not count, only key 5.
    QCOMPARE(m_progress, 3);
}

// With neither test chosen, start still reads the application, writes the test image and writes
// the application back at once: three full transfers and a progress of 3 out of 3, and the
// displays keep their idle "Taste " text.
void TestModuleTestRun::noTestSelected()
{
    connectRun();
    start(false, false);
    QCOMPARE(m_bar.fullRuns, 3);
    QCOMPARE(m_progressMaximum, 3);
    QCOMPARE(m_progress, 3);
    checkDisplays(QStringLiteral("Taste "), QStringLiteral("Com "));
    QVERIFY(!m_run->plimNet().isActive());
    QCOMPARE(m_controller->count(Request::Snd), 192);
    QCOMPARE(m_controller->image, m_application);
    QVERIFY(m_dialogs.boxes.isEmpty());
    checkLocked(false);
}

// COM3 is taken from PLIMSUITE_COM3, here the pty's slave end, on which PtyAnswerer answers each
// probe with the next queued reply.
void TestModuleTestRun::serialTestOnly()
{
    PtyAnswerer pty;
    QVERIFY(pty.isValid());
    qputenv("PLIMSUITE_COM3", pty.slave().toLocal8Bit());
    // Nothing for the first probe; then a line split over two reads, noise, a port twice and
    // a port the controller does not have.
    pty.replies << QByteArray() << QByteArray("COM2 OK\r\nCO")
                << QByteArray("M4 OK\r\n\x01garbage\r\nCOM2 OK\r\nCOM5 OK\r\n")
                << QByteArray("  COM1 OK  \r\nCOM3 OK\r\n");
    connectRun();
    start(false, true, QStringLiteral("COM3"));

    // The maximum is 7: two start steps, four ports and one final step.
    QCOMPARE(m_progressMaximum, 7);
    QCOMPARE(m_progress, 2);
    QCOMPARE(m_run->testState().phase(), Phase::SerialPorts);
    checkDisplays(QStringLiteral("Taste "), QStringLiteral("Test "));
    QVERIFY(m_run->testSerialPort()->Active());
    QCOMPARE(m_run->testSerialPort()->GetConnectionString(), QStringLiteral("COM3 (9600,8,N,1)"));
    QVERIFY(m_run->comTestTimer().isActive());

    // The probes run on the one-second timer, hence the longer timeouts.
    QTRY_COMPARE_WITH_TIMEOUT(m_run->testState().ComTestState(2), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_run->testState().ComTestState(4), 2, 10000);
    // Port 1 has not yet passed: it comes only in the fourth reply.
    QCOMPARE(m_run->testState().ComTestState(1), 1);
    QCOMPARE(m_run->portText(4), QStringLiteral("OK 4"));
    QVERIFY(!m_run->portBusy(4));
    // Progress 4 = 2 + COM2 + COM4; the repeated COM2 and the COM5 line add nothing.
    QCOMPARE(m_progress, 4);

    QTRY_COMPARE_WITH_TIMEOUT(m_run->testState().phase(), Phase::Idle, 10000);
    QCOMPARE(m_progress, 7);
    checkDisplays(QStringLiteral("Taste "), QStringLiteral("OK "));
    QCOMPARE(m_controller->image, m_application);
    QVERIFY(!m_run->testSerialPort()->Active());
    QVERIFY(!m_run->plimNet().isActive());
    QVERIFY(!m_run->comTestTimer().isActive());
    // The first probe got no answer, so the second followed straight after it; every probe sends
    // one "TEST\r\n".
    QVERIFY(pty.received.startsWith("TEST\r\nTEST\r\n"));
    QCOMPARE(pty.received.count("TEST\r\n"), pty.probes);
    QCOMPARE(pty.probes, 4);

    // Ports are logged in the order they passed, each once, and COM5 not at all.
    QStringList passes = m_log.lines.filter(QStringLiteral("ComTest: "));
    QCOMPARE(passes,
             (QStringList {"ComTest: COM2 OK", "ComTest: COM4 OK", "ComTest: COM1 OK",
                           "ComTest: COM3 OK"}));
    QVERIFY(m_log.lines.count(QStringLiteral(".")) >= 4);
    QVERIFY(m_dialogs.boxes.isEmpty());
    checkLocked(false);
}

// Both tests: the key phase comes first and the serial phase only after it, for a maximum of 15 =
// 2 + 8 + 4 + 1.
void TestModuleTestRun::keyAndSerialTest()
{
    PtyAnswerer pty;
    QVERIFY(pty.isValid());
    qputenv("PLIMSUITE_COM3", pty.slave().toLocal8Bit());
    // A single reply passes all four ports at the first probe.
    pty.replies << QByteArray("COM1 OK\r\nCOM2 OK\r\nCOM3 OK\r\nCOM4 OK\r\n");
    connectRun();
    start(true, true, QStringLiteral("COM3"));
    QCOMPARE(m_progressMaximum, 15);
    QCOMPARE(m_progress, 2);
    checkDisplays(QStringLiteral("Test "), QStringLiteral("Com "));

    for (int k = 1; k <= 8; ++k)
        sendKey(k);
    QTRY_COMPARE(m_run->testState().phase(), Phase::SerialPorts);
    QCOMPARE(m_progress, 10);
    checkDisplays(QStringLiteral("OK "), QStringLiteral("Test "));
    // No probe before the key phase has ended.
    QCOMPARE(pty.probes, 0);

    QTRY_COMPARE_WITH_TIMEOUT(m_run->testState().phase(), Phase::Idle, 10000);
    QCOMPARE(m_progress, 15);
    checkDisplays(QStringLiteral("OK "), QStringLiteral("OK "));
    QCOMPARE(m_controller->image, m_application);
    QVERIFY(!m_run->testSerialPort()->Active());
    QVERIFY(m_dialogs.boxes.isEmpty());
}

// The pty is opened by another QSerialPort first, so the run cannot open COM5 and start stops
// before it sends anything to the controller.
void TestModuleTestRun::serialPortHeld()
{
    PtyAnswerer pty;
    QVERIFY(pty.isValid());
    qputenv("PLIMSUITE_COM5", pty.slave().toLocal8Bit());
    QSerialPort other(pty.slave());
    QVERIFY(other.open(QIODevice::ReadWrite));
    connectRun();
    start(true, true, QStringLiteral("COM5"));
    // Cleared here, since cleanup clears only PLIMSUITE_COM3.
    qunsetenv("PLIMSUITE_COM5");

    QCOMPARE(m_dialogs.boxTexts(),
             QStringList {QStringLiteral(
                 "plimSuite Comport\r\nPort konnte nicht geöffnet werden. Bitte überprüfen Sie, "
                 "ob ein anderes Programm den COM Port COM5 blockiert.\r\n(lumoComPort "
                 "Exception\r\nUnable to open the ComPort COM5)")});
    QCOMPARE(m_dialogs.boxes.first().buttons, Dialogs::Ok | Dialogs::Cancel);
    QCOMPARE(m_progressMaximum, 11);
    // No request at all reached the controller: the port is opened before the read of the
    // application.
    QVERIFY(m_controller->requests.isEmpty());
    QVERIFY(!m_run->plimNet().isActive());
    checkLocked(false);
}

// The event port is already taken, so the test event listener cannot bind; the serial port opened
// before it must be closed again.
void TestModuleTestRun::listenerBindFailureClosesSerialPort()
{
    PtyAnswerer pty;
    QVERIFY(pty.isValid());
    qputenv("PLIMSUITE_COM3", pty.slave().toLocal8Bit());
    QUdpSocket holder;
    // DontShareAddress keeps the run from binding the same port beside the holder.
    QVERIFY(holder.bind(QHostAddress::LocalHost, m_eventPort, QAbstractSocket::DontShareAddress));
    connectRun();
    start(true, true, QStringLiteral("COM3"));

    QCOMPARE(m_dialogs.boxes.size(), 1);
    const QString text = m_dialogs.boxes.first().text;
    QVERIFY2(text.startsWith(QStringLiteral(
                 "plimSuite plimNet\r\nPort konnte nicht geöffnet werden. Bitte überprüfen Sie, "
                 "ob ein anderes Programm den UDP Port 30304 blockiert oder die Firewall den "
                 "Zugriff verhindert.\r\n(")),
             qPrintable(text));
    // The text after the fixed part is not checked word by word; it has to be long and closed by
    // ')'.
    QVERIFY(text.endsWith(QLatin1Char(')')) && text.size() > 200);
    QCOMPARE(m_dialogs.boxes.first().buttons, Dialogs::Ok | Dialogs::Cancel);
    QVERIFY(!m_run->testSerialPort()->Active());
    // The failure comes before the read: no Req was made.
    QCOMPARE(m_controller->count(Request::Req), 0);
    checkLocked(false);

    // The port is free again: once the listener can bind, the next start opens it.
    holder.close();
    m_dialogs.clear();
    pty.replies << QByteArray("COM1 OK\r\nCOM2 OK\r\nCOM3 OK\r\nCOM4 OK\r\n");
    // Serial test only, so no key phase is needed to reach the end.
    start(false, true, QStringLiteral("COM3"));
    QVERIFY(m_dialogs.boxes.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(m_run->testState().phase(), Phase::Idle, 10000);
    QCOMPARE(m_controller->image, m_application);
}

// The application is held in blocks that must agree; one changed byte in the second block makes
// the read inconsistent.
void TestModuleTestRun::inconsistentApplication()
{
    TplimSuite1Image broken = m_application;
    // Byte 2 of the second block gets the first block's byte 2 plus one, so the two blocks differ
    // there.
    broken.data()[TplimSuite1Image::BlockSize + 2] = char(broken.data()[2] + 1);
    m_controller->image = broken;
    connectRun();
    start(true, false);
    QCOMPARE(m_dialogs.boxTexts(),
             QStringList {QStringLiteral(
                 "plimSuite Übertragungsfehler\r\nInkonsistente Daten wurden empfangen.")});
    // After the 96 checksum lines, the log names the mismatch and gives byte 2 of each of the
    // three blocks, at offsets 2, 4098 and 8194.
    QCOMPARE(
        m_log.lines.mid(96),
        (QStringList {"ToSuite: Inconsistent image data!",
                      QStringLiteral("ToSuite:  Block1: %1").arg(quint8(broken.data()[2])),
                      QStringLiteral("ToSuite:  Block2: %1").arg(quint8(broken.data()[4098])),
                      QStringLiteral("ToSuite:  Block3: %1").arg(quint8(broken.data()[8194]))}));
    // Nothing is kept, and nothing is written: neither Rem nor Snd was sent.
    QCOMPARE(m_run->SavedAppImage(), TplimSuite1Image {});
    QCOMPARE(m_controller->count(Request::Rem) + m_controller->count(Request::Snd), 0);
    QCOMPARE(m_run->testState().phase(), Phase::Idle);
    QVERIFY(!m_run->plimNet().isActive());
    checkLocked(false);
}

// A start whose transfer fails (steps 6 and 9) sets no test state and sends nothing more; what
// it opened is closed and its controls are free again. The timer that Button1 started before
// it goes on ticking.
void TestModuleTestRun::failedStartLeavesNoTest_data()
{
    // kind and at choose the request that fails and its number; read tells whether the application
    // had been read in full before the failure.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("at");
    QTest::addColumn<bool>("read");

    QTest::newRow("wrong checksum in the read") << int(Request::Req) << 40 << false;
    QTest::newRow("connection lost in the read") << int(Request::Req) << 41 << false;
    QTest::newRow("W in the test image's write") << int(Request::Snd) << 30 << true;
}

void TestModuleTestRun::failedStartLeavesNoTest()
{
    QFETCH(int, kind);
    QFETCH(int, at);
    QFETCH(bool, read);
    PtyAnswerer pty;
    QVERIFY(pty.isValid());
    qputenv("PLIMSUITE_COM3", pty.slave().toLocal8Bit());
    // The count includes the current request, so the handler acts exactly on the at-th request of
    // that kind.
    m_controller->onRequest = [this, kind, at](const Request &request) {
        if (request.kind != kind || m_controller->count(request.kind) != at)
            return false;
        if (request.kind == Request::Snd) {
            // Answers the Snd with "W:", the segment and a line end instead of the normal answer.
            m_controller->reply(QByteArray("W:") + char(request.segment) + "\r\n");
        } else if (at == 40) {
            QByteArray frame = m_controller->datFrame(request.segment);
            // Flips one bit of the frame's byte 132, so the read sees a frame with a wrong
            // checksum.
            frame[132] = char(frame.at(132) ^ 0x01);
            m_controller->reply(frame);
        } else {
            m_controller->abortConnection();
        }
        return true;
    };
    connectRun();
    // Started before start, so the test can check that a failed start leaves the timer running.
    m_run->startComTestTimer();
    start(true, true, QStringLiteral("COM3"));

    QCOMPARE(m_dialogs.boxes.size(), 1);
    QCOMPARE(m_run->testState().phase(), Phase::Idle);
    checkDisplays(QStringLiteral("Taste "), QStringLiteral("Com "));
    for (int k = 1; k <= 8; ++k)
        QCOMPARE(m_run->testState().BtnTestState(k), 0);
    for (int n = 1; n <= 4; ++n)
        QCOMPARE(m_run->testState().ComTestState(n), 0);
    // Only a read that went through is kept
    QCOMPARE(m_run->SavedAppImage(), read ? m_application : TplimSuite1Image {});

    // Nothing follows the failed request
    QCoreApplication::processEvents();
    QCOMPARE(m_controller->count(Request::Kind(kind)), at);
    QCOMPARE(m_controller->count(Request::Rem), read ? 1 : 0);
    if (!read)
        QCOMPARE(m_controller->count(Request::Snd), 0);
    // A failed read stops at request at; a failure during the write comes after the whole read of
    // 96.
    QCOMPARE(m_controller->count(Request::Req), read ? 96 : at);

    QVERIFY(!m_run->plimNet().isActive());
    QVERIFY(!m_run->testSerialPort()->Active());
    // The serial phase never began, so no probe was sent.
    QCOMPARE(pty.probes, 0);
    checkLocked(false);
    QVERIFY(m_run->comTestTimer().isActive());
}

// abort ends the key phase early: the application is written back, progress stays where it was,
// and a second start begins a new test with none of the first one's state.
void TestModuleTestRun::abortAndSecondTest()
{
    startKeyTest();
    sendKey(2);
    // Key 2 is sent before key 6, and events are handled in order, so waiting for key 6 also
    // covers key 2.
    sendKey(6);
    QTRY_COMPARE(m_run->testState().BtnTestState(6), 2);
    m_run->abort();
    QTRY_COMPARE(m_run->testState().phase(), Phase::Idle);
    QCOMPARE(m_controller->image, m_application);
    // Aborted, not complete: the progress stays at the two steps and two keys done
    QVERIFY(m_run->testState().aborted());
    // Progress 4 = two start steps + keys 2 and 6; the final step does not count on an abort.
    QCOMPARE(m_progress, 4);
    QCOMPARE(m_progressMaximum, 11);
    QCOMPARE(m_log.lines.count(ModuleTestRun::abortedLogLine()), 1);
    QCOMPARE(m_run->keyText(2), QStringLiteral("OK 2"));
    QCOMPARE(m_run->keyText(1), QStringLiteral("Taste 1"));
    QVERIFY(!m_run->keyBusy(1));
    QVERIFY(!m_run->plimNet().isActive());
    CHECK_ACTIONS({Action::Abort, false});
    checkLocked(false);

    // A second test in the same run, against a controller with another application
    const TplimSuite1Image second = consistentImage(99);
    m_controller->image = second;
    m_log.lines.clear();
    start(true, false);
    QCOMPARE(m_run->testState().phase(), Phase::Keys);
    QVERIFY(!m_run->testState().aborted());
    QCOMPARE(m_progress, 2);
    checkDisplays(QStringLiteral("Test "), QStringLiteral("Com "));
    QCOMPARE(m_run->SavedAppImage(), second);
    for (int k = 1; k <= 8; ++k)
        sendKey(k);
    QTRY_COMPARE(m_run->testState().phase(), Phase::Idle);
    QCOMPARE(m_controller->image, second);
    QCOMPARE(m_log.lines, completeKeyTestLog(QStringLiteral("Rem accepted")));
    QVERIFY(m_dialogs.boxes.isEmpty());
}

// The write-back breaks at its 40th Snd; the run then keeps the application, marks the write-back
// as pending, and writes it again on abort once connected anew.
void TestModuleTestRun::writeBackFailureKeepsApplication()
{
    dropAtSnd(96 + 40);
    startKeyTest();
    for (int k = 1; k <= 8; ++k)
        sendKey(k);
    QTRY_VERIFY(m_run->writeBackPending());
    QCOMPARE(m_dialogs.boxes.size(), 1);
    QCOMPARE(m_run->SavedAppImage(), m_application);
    // The listener stays open while the write-back is pending.
    QVERIFY(m_run->plimNet().isActive());
    CHECK_ACTIONS({Action::Start, false}, {Action::Disconnect, true});

    // A new connection, and the abort action writes the application again.
    m_controller->onRequest = nullptr;
    m_run->disconnectFromController();
    connectRun();
    // On the new connection Start stays off and Abort is on; it is the only way to finish the
    // pending write-back.
    CHECK_ACTIONS({Action::Start, false}, {Action::Abort, true});
    m_dialogs.clear();
    // The write-back is done by the time abort returns: the next lines check the controller's
    // image without waiting.
    m_run->abort();
    QVERIFY(!m_run->writeBackPending());
    QCOMPARE(m_controller->image, m_application);
    QVERIFY(!m_run->plimNet().isActive());
    checkLocked(false);
    QVERIFY(m_dialogs.boxes.isEmpty());
}

// After a failed write-back the application may go back only into the controller it was read
// from: the abort action is offered only while connected to that one, and connecting to another
// asks whether the application is to be given up.
void TestModuleTestRun::keptApplicationGoesOnlyToItsController()
{
    dropAtSnd(96 + 40);
    startKeyTest();
    for (int k = 1; k <= 8; ++k)
        sendKey(k);
    QTRY_VERIFY(m_run->writeBackPending());
    m_run->disconnectFromController();
    CHECK_ACTIONS({Action::Abort, false});

    // A second controller with its own application, on its own port but at the same address.
    FakeController other;
    const TplimSuite1Image otherImage = consistentImage(31);
    other.image = otherImage;
    QVERIFY(other.listen());
    m_run->setControllerPort(other.port());
    const QString question = ModuleTestRun::discardQuestion().arg(QStringLiteral("127.0.0.1"));

    // No: the application is kept and nothing connects
    m_dialogs.clear();
    m_dialogs.answers.enqueue(Dialogs::No);
    // With No, connectTo returns false and no connection is made; the application stays pending.
    QVERIFY(!m_run->connectTo(QStringLiteral("127.0.0.1")));
    QCOMPARE(m_dialogs.boxTexts(), QStringList {question});
    QCOMPARE(m_dialogs.boxes[0].kind, Dialogs::MsgKind::Confirmation);
    QCOMPARE(m_dialogs.boxes[0].buttons, Dialogs::Yes | Dialogs::No);
    QCOMPARE(other.connections, 0);
    QVERIFY(m_run->writeBackPending());
    CHECK_ACTIONS({Action::Connect, true}, {Action::Abort, false});
    QCOMPARE(m_run->greeting(), QString());

    // Yes: the application is given up; the other controller keeps its own
    m_dialogs.clear();
    m_dialogs.answers.enqueue(Dialogs::Yes);
    QVERIFY(m_run->connectTo(QStringLiteral("127.0.0.1")));
    QCOMPARE(m_dialogs.boxTexts(), QStringList {question});
    // The connection is made after the answer, so the count is waited for.
    QTRY_COMPARE(other.connections, 1);
    QVERIFY(!m_run->writeBackPending());
    CHECK_ACTIONS({Action::Abort, false}, {Action::Start, true}, {Action::ChooseTests, true});
    QVERIFY(!m_run->plimNet().isActive());
    QCOMPARE(m_run->testState().phase(), Phase::Idle);
    // Giving up the application writes nothing to the other controller: no Snd, and its image is
    // unchanged.
    QCOMPARE(other.count(Request::Snd), 0);
    QCOMPARE(other.image, otherImage);
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestModuleTestRun)
#include "tst_moduletestrun.moc"
