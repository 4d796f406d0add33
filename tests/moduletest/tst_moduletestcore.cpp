// SPDX-License-Identifier: GPL-3.0-or-later
// Test events, the serial-port probe replies, the test states with their progress, and the
// UDP listener on loopback.

#include "core/moduletest/moduleteststate.h"
#include "core/moduletest/testeventlistener.h"
#include "core/protocol/serialprobe.h"
#include "core/protocol/testevent.h"

#include <QUdpSocket>
#include <QtTest>

using Phase = ModuleTestState::Phase;
using Report = ModuleTestState::Report;

class TestModuleTestCore : public QObject
{
    Q_OBJECT
private slots:
    void keyNumber_data();
    void keyNumber();
    void probeLines_data();
    void probeLines();
    void probeInPieces();
    void progressMaxima_data();
    void progressMaxima();
    void keyPhase();
    void keysOnlyInKeyPhase();
    void serialPhase();
    void abandon();
    void listenerReceivesInOrder();
    void listenerBindFailure();
};

// Only a datagram of exactly four bytes whose third byte is 1 names a key, and only when its
// fourth byte is 1 to 8. The first two bytes are not checked. Every other datagram, including one
// with key byte 0, gives 0.
void TestModuleTestCore::keyNumber_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<int>("key");
    QTest::newRow("key 3") << QByteArray::fromHex("00000103") << 3;
    QTest::newRow("key 1, any first bytes") << QByteArray::fromHex("ff7f0101") << 1;
    QTest::newRow("key 8") << QByteArray::fromHex("00000108") << 8;
    QTest::newRow("key 0") << QByteArray::fromHex("00000100") << 0;
    QTest::newRow("key 9") << QByteArray::fromHex("00000109") << 0;
    QTest::newRow("key 255") << QByteArray::fromHex("000001ff") << 0;
    QTest::newRow("kind 2") << QByteArray::fromHex("00000203") << 0;
    QTest::newRow("kind 255") << QByteArray::fromHex("0000ff03") << 0;
    QTest::newRow("5 bytes") << QByteArray::fromHex("0000010300") << 0;
    QTest::newRow("3 bytes") << QByteArray::fromHex("000001") << 0;
    QTest::newRow("empty") << QByteArray() << 0;
}

void TestModuleTestCore::keyNumber()
{
    QFETCH(QByteArray, datagram);
    QFETCH(int, key);
    QCOMPARE(TestEvent::keyNumber(datagram), key);
}

// A reply is "COM", one digit from 1 to 4, exactly one blank and "OK", in upper case. Blanks and
// tabs around it are dropped, and anything else gives port 0.
void TestModuleTestCore::probeLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("port");
    QTest::newRow("COM1") << "COM1 OK" << 1;
    QTest::newRow("COM4") << "COM4 OK" << 4;
    QTest::newRow("blanks around") << "  COM2 OK\t" << 2;
    QTest::newRow("COM0") << "COM0 OK" << 0;
    QTest::newRow("COM5") << "COM5 OK" << 0;
    QTest::newRow("COM10") << "COM10 OK" << 0;
    QTest::newRow("lower case") << "com1 ok" << 0;
    QTest::newRow("no OK") << "COM1" << 0;
    QTest::newRow("other word") << "COM1 NO" << 0;
    QTest::newRow("two blanks") << "COM1  OK" << 0;
    QTest::newRow("echo of the probe") << "TEST" << 0;
    QTest::newRow("empty") << "" << 0;
    // The literal is split because a hex escape takes every hex digit after it: "\x01COM1 OK"
    // would read "\x01C" as one escape.
    QTest::newRow("noise before") << "\x01"
                                     "COM1 OK"
                                  << 0;
}

void TestModuleTestCore::probeLines()
{
    QFETCH(QString, line);
    QFETCH(int, port);
    QCOMPARE(SerialProbe::portOfLine(line), port);
}

// Feeding keeps a partial line between calls. A line ends at "\r", "\n" or "\r\n", and the empty
// line between "\r" and "\n" yields nothing. Each call returns the ports of the lines it
// completed, in order. Here "CO" plus "M3 OK\r" gives {3}, and "COM4" is finished by " OK\r\n" in
// the next call.
void TestModuleTestCore::probeInPieces()
{
    SerialProbe probe;
    QCOMPARE(probe.probeLine(), QStringLiteral("TEST"));
    QCOMPARE(probe.feed(QString()), QList<int>());
    QCOMPARE(probe.feed(QStringLiteral("CO")), QList<int>());
    QCOMPARE(probe.feed(QStringLiteral("M3 OK\r")), QList<int> {3});
    QCOMPARE(probe.feed(QStringLiteral("\nCOM1 OK\nCOM2 OK\r\nxx\r\nCOM4")), (QList<int> {1, 2}));
    QCOMPARE(probe.feed(QStringLiteral(" OK\r\n")), QList<int> {4});

    // A line far too long is noise, also when it ends like a reply.
    QCOMPARE(probe.feed(QString(200, QLatin1Char('x')) + QStringLiteral("COM1 OK\r\n")),
             QList<int>());
    // The overlong line is thrown away entirely, so the next well-formed reply is read as usual.
    QCOMPARE(probe.feed(QStringLiteral("COM1 OK\r\n")), QList<int> {1});

    probe.feed(QStringLiteral("COM"));
    // reset drops the pending "COM", so "2 OK" alone is no reply.
    probe.reset();
    QCOMPARE(probe.feed(QStringLiteral("2 OK\r\n")), QList<int>());
}

// The base run has 3 steps. The key phase adds 8, one per key, and the serial phase adds 4, one
// per port: 3 + 8 = 11, 3 + 4 = 7, 3 + 8 + 4 = 15.
void TestModuleTestCore::progressMaxima_data()
{
    QTest::addColumn<bool>("keys");
    QTest::addColumn<bool>("serial");
    QTest::addColumn<int>("maximum");
    QTest::newRow("none") << false << false << 3;
    QTest::newRow("keys") << true << false << 11;
    QTest::newRow("serial") << false << true << 7;
    QTest::newRow("both") << true << true << 15;
}

void TestModuleTestCore::progressMaxima()
{
    QFETCH(bool, keys);
    QFETCH(bool, serial);
    QFETCH(int, maximum);
    ModuleTestState state;
    state.beginStart(keys);
    if (serial)
        state.addSerialSteps();
    QCOMPARE(state.progressMaximum(), maximum);
    QCOMPARE(state.progressValue(), 0);
    state.stepDone();
    state.stepDone();
    QCOMPARE(state.progressValue(), 2);
    // beginPhases returns true only when there is a phase to run. The phase then becomes Keys if
    // keys are tested, else SerialPorts; with neither it stays at Starting.
    QCOMPARE(state.beginPhases(), keys || serial);
    QCOMPARE(state.phase(), keys ? Phase::Keys : serial ? Phase::SerialPorts : Phase::Starting);
    // beginFinish moves the progress to the maximum whatever the steps done so far, and later
    // steps do not push it past that.
    state.beginFinish();
    QCOMPARE(state.progressValue(), maximum);
    // Never beyond the maximum
    state.stepDone();
    QCOMPARE(state.progressValue(), maximum);
}

// Traces a key-only test: state 1 means a key is awaited, 2 means passed, and the ports stay at 0.
// The first report of a key adds one step (2 → 3). A repeated key and the keys 0 and 9 change
// nothing. Six more keys bring the value to 9. The eighth key returns PhaseDone at 10 and moves to
// Finishing, and beginFinish reaches the maximum of 11.
void TestModuleTestCore::keyPhase()
{
    ModuleTestState state;
    state.beginStart(true);
    state.stepDone();
    state.stepDone();
    QVERIFY(state.beginPhases());
    for (int k = 1; k <= 8; ++k)
        QCOMPARE(state.BtnTestState(k), 1);
    for (int n = 1; n <= 4; ++n)
        QCOMPARE(state.ComTestState(n), 0);

    QCOMPARE(state.keyReported(3), Report::Passed);
    QCOMPARE(state.BtnTestState(3), 2);
    QCOMPARE(state.progressValue(), 3);
    QCOMPARE(state.keyReported(3), Report::Ignored);
    QCOMPARE(state.keyReported(0), Report::Ignored);
    QCOMPARE(state.keyReported(9), Report::Ignored);
    QCOMPARE(state.progressValue(), 3);
    for (int k : {8, 7, 6, 5, 4, 2})
        QCOMPARE(state.keyReported(k), Report::Passed);
    QCOMPARE(state.progressValue(), 9);
    QCOMPARE(state.keyReported(1), Report::PhaseDone);
    QCOMPARE(state.progressValue(), 10);
    QCOMPARE(state.phase(), Phase::Finishing);
    QCOMPARE(state.keyReported(1), Report::Ignored);
    state.beginFinish();
    QCOMPARE(state.progressValue(), 11);
    state.finished();
    QCOMPARE(state.phase(), Phase::Idle);
}

// Keys are ignored before beginPhases, even after beginStart. A new beginStart keeps the previous
// test's key states, here 2 for key 2, and only beginPhases resets them to 1.
void TestModuleTestCore::keysOnlyInKeyPhase()
{
    ModuleTestState state;
    QCOMPARE(state.keyReported(1), Report::Ignored);
    state.beginStart(true);
    QCOMPARE(state.keyReported(1), Report::Ignored);
    state.beginPhases();
    for (int k = 1; k <= 8; ++k)
        state.keyReported(k);
    // A second test: keys passed in the first one do not count until its key phase.
    state.beginStart(true);
    QCOMPARE(state.keyReported(2), Report::Ignored);
    QCOMPARE(state.BtnTestState(2), 2);
    state.beginPhases();
    QCOMPARE(state.BtnTestState(2), 1);
    QCOMPARE(state.keyReported(2), Report::Passed);
}

// Keys and serial together give a maximum of 15. Ports are ignored during the key phase. After all
// eight keys the phase stays Keys at 10, because the serial phase must be started with
// beginSerialPhase. That call marks the four ports as awaited, and each port passes once, reaching
// 11, 12 and 13. The fourth port returns PhaseDone at 14 and moves to Finishing.
void TestModuleTestCore::serialPhase()
{
    ModuleTestState state;
    state.beginStart(true);
    state.addSerialSteps();
    state.stepDone();
    state.stepDone();
    state.beginPhases();
    QCOMPARE(state.portReported(1), Report::Ignored);
    for (int k = 1; k <= 8; ++k)
        state.keyReported(k);
    QCOMPARE(state.phase(), Phase::Keys);
    QCOMPARE(state.progressValue(), 10);
    state.beginSerialPhase();
    for (int n = 1; n <= 4; ++n)
        QCOMPARE(state.ComTestState(n), 1);
    QCOMPARE(state.portReported(2), Report::Passed);
    QCOMPARE(state.portReported(2), Report::Ignored);
    QCOMPARE(state.portReported(5), Report::Ignored);
    QCOMPARE(state.portReported(0), Report::Ignored);
    QCOMPARE(state.portReported(1), Report::Passed);
    QCOMPARE(state.portReported(4), Report::Passed);
    QCOMPARE(state.progressValue(), 13);
    QCOMPARE(state.portReported(3), Report::PhaseDone);
    QCOMPARE(state.progressValue(), 14);
    QCOMPARE(state.phase(), Phase::Finishing);
}

// abandon keeps the key that passed at 2, sets the keys still awaited to 0 and ignores any later
// key. The run stays marked as aborted until the next beginStart. Meanwhile beginFinish leaves the
// progress at 1, the one key counted, instead of at the maximum.
void TestModuleTestCore::abandon()
{
    ModuleTestState state;
    state.beginStart(true);
    state.beginPhases();
    state.keyReported(4);
    state.abandon();
    QCOMPARE(state.BtnTestState(4), 2);
    QCOMPARE(state.BtnTestState(1), 0);
    QCOMPARE(state.keyReported(1), Report::Ignored);
    // The write-back of an aborted test keeps the progress where the test was ended
    QVERIFY(state.aborted());
    state.beginFinish();
    QCOMPARE(state.progressValue(), 1);
    state.finished();
    state.beginStart(true);
    QVERIFY(!state.aborted());
}

// Each datagram, including an empty one and one of 600 bytes, yields exactly one datagramReceived
// signal carrying its bytes unchanged, in the order sent. After close the listener is inactive and
// reports port 0.
void TestModuleTestCore::listenerReceivesInOrder()
{
    TestEventListener listener;
    QVERIFY(listener.open(QHostAddress::LocalHost, 0));
    QVERIFY(listener.isActive());
    QSignalSpy spy(&listener, &TestEventListener::datagramReceived);
    QVERIFY(spy.isValid());
    QUdpSocket sender;
    const QList<QByteArray> datagrams {QByteArray::fromHex("00000101"), QByteArray(),
                                       QByteArray(600, 'x'), QByteArray::fromHex("00000102")};
    for (const QByteArray &datagram : datagrams)
        sender.writeDatagram(datagram, QHostAddress::LocalHost, listener.localPort());
    QTRY_COMPARE(spy.size(), datagrams.size());
    for (int i = 0; i < datagrams.size(); ++i)
        QCOMPARE(spy.at(i).at(0).toByteArray(), datagrams.at(i));

    listener.close();
    QVERIFY(!listener.isActive());
    QCOMPARE(listener.localPort(), quint16(0));
}

// DontShareAddress keeps the port for the holder alone, so open fails, fills the error text and
// leaves the listener inactive. Once the holder closes, the same listener can bind that port.
void TestModuleTestCore::listenerBindFailure()
{
    QUdpSocket holder;
    QVERIFY(holder.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
    const quint16 port = holder.localPort();
    TestEventListener listener;
    QString error;
    QVERIFY(!listener.open(QHostAddress::LocalHost, port, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!listener.isActive());
    holder.close();
    QVERIFY(listener.open(QHostAddress::LocalHost, port));
}

QTEST_GUILESS_MAIN(TestModuleTestCore)
#include "tst_moduletestcore.moc"
