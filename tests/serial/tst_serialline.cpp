// SPDX-License-Identifier: GPL-3.0-or-later
// The serial port component on a real serial line whose far end the test holds: a
// pseudo-terminal on Unix, the one that Wine shows as COM3 on Windows (SerialFarEnd).

#include "core/common/plimerror.h"
#include "core/serial/lumocomport.h"
#include "core/serial/serialdevice.h"
#include "serialfarend.h"
#include "support/testhelpers.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

namespace {

const QString openFailure
    = QStringLiteral("lumoComPort Exception\r\nUnable to open the ComPort COM3");

} // namespace

// Opens the port; a failure shows its text
#define OPENS(port) QCOMPARE(thrownText([&] { (port).Open(); }), QString())

// Makes the far end ready for the case, or skips it with the reason
#define NEED_LINE()                                                                                \
    do {                                                                                           \
        const QString missing = m_far.prepare();                                                   \
        if (!missing.isEmpty())                                                                    \
            QSKIP(qPrintable(missing));                                                            \
    } while (false)

class TestSerialLine : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void devicePaths_data();
    void devicePaths();
    void sendReachesFarEnd();
    void lineSettings_data();
    void lineSettings();
    void settingChangeOnOpenPort();
    void receive();
    void receiveWaitsForMoreWithinLimit();
    void receiveEndsAtLimit();
    void receiveTakesAtMost160Bytes();
    void closeDuringReceive();
    void readBlocksOnlyItsLimit();
    void heldDeviceCannotBeOpened();
    void refusedSettingsReleaseDevice();
    void missingDevice();

private:
    SerialFarEnd m_far;
};

void TestSerialLine::initTestCase()
{
    const QString failure = m_far.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestSerialLine::init()
{
    qunsetenv("PLIMSUITE_COM3");
}

void TestSerialLine::cleanup()
{
    m_far.finishSendLater();
    qunsetenv("PLIMSUITE_COM3");
}

void TestSerialLine::devicePaths_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QByteArray>("mapping");
    QTest::addColumn<QString>("path");
    for (const SerialFarEnd::DevicePath &row : SerialFarEnd::devicePaths())
        QTest::newRow(row.row) << row.port << row.mapping << row.path;
}

void TestSerialLine::devicePaths()
{
    QFETCH(QString, port);
    QFETCH(QByteArray, mapping);
    QFETCH(QString, path);
    if (!mapping.isNull())
        qputenv("PLIMSUITE_COM3", mapping);
    QCOMPARE(serialDevicePath(port), path);
}

void TestSerialLine::sendReachesFarEnd()
{
    NEED_LINE();
    TlumoComPort port;
    port.setCpComPort(cpCOM3);
    OPENS(port);
    QVERIFY(port.Active());

    port.SendString(QStringLiteral("ABC"));
    QCOMPARE(m_far.receive(5), QByteArray("ABC\r\n"));
    port.SendStringUT(QStringLiteral("ABC"));
    QCOMPARE(m_far.receive(3), QByteArray("ABC"));
    QVERIFY(!m_far.hasPending());
    port.SendStringUT(QStringLiteral("TEST\u00c4"));
    QCOMPARE(m_far.receive(5), QByteArray("TEST\xc4"));

    QVERIFY(port.Close());
    QVERIFY(!port.Active());
    // Nothing goes out of a closed port
    port.SendString(QStringLiteral("X"));
    QVERIFY(!m_far.hasPending());
}

// What the far end sees of the settings the component gave the line (SerialFarEnd::readLine
// says what each platform's line shows).
void TestSerialLine::lineSettings_data()
{
    using Parity = SerialFarEnd::Parity;
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<quint32>("speed");
    QTest::addColumn<int>("seenStopBits");
    QTest::addColumn<int>("seenParity");

    QTest::newRow("9600 N 1") << int(br9600) << int(pNone) << int(sb1) << 9600u << 1
                              << int(Parity::NoneOrEven);
    QTest::newRow("110 O 2") << int(br110) << int(pOdd) << int(sb2) << 110u << 2
                             << int(Parity::Odd);
    QTest::newRow("115200 N 2") << int(br115200) << int(pNone) << int(sb2) << 115200u << 2
                                << int(Parity::NoneOrEven);
    QTest::newRow("57600 O 1") << int(br57600) << int(pOdd) << int(sb1) << 57600u << 1
                               << int(Parity::Odd);
    QTest::newRow("19200 M 1") << int(br19200) << int(pMark) << int(sb1) << 19200u << 1
                               << int(Parity::Mark);
    QTest::newRow("38400 S 2") << int(br38400) << int(pSpace) << int(sb2) << 38400u << 2
                               << int(Parity::Space);
}

void TestSerialLine::lineSettings()
{
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(quint32, speed);
    QFETCH(int, seenStopBits);
    QFETCH(int, seenParity);

    NEED_LINE();
    const std::unique_ptr<TlumoComPort> port = m_far.makePort();
    port->setCpBaudRate(TlumoComPortBaudrate(baud));
    port->setCpParity(TlumoComPortParity(parity));
    port->setCpStopBits(TlumoComPortStopbits(stopBits));
    OPENS(*port);

    SerialFarEnd::Line line;
    QVERIFY(m_far.readLine(line));
    QCOMPARE(line.baudRate, speed);
    QCOMPARE(line.stopBits, seenStopBits);
    if (line.parity != SerialFarEnd::Parity::Unseen)
        QCOMPARE(int(line.parity), seenParity);
    QCOMPARE(line.dataBits, 8);
    // No handshake, and the bytes pass unchanged
    QVERIFY(!line.handshake);
    QVERIFY(line.raw);
    port->SendStringUT(QStringLiteral("\r\n\x11\x13"));
    QCOMPARE(m_far.receive(4), QByteArray("\r\n\x11\x13"));
}

void TestSerialLine::settingChangeOnOpenPort()
{
    NEED_LINE();
    const std::unique_ptr<TlumoComPort> port = m_far.makePort();
    OPENS(*port);
    port->setCpBaudRate(br2400);
    port->setCpParity(pOdd);
    port->setCpStopBits(sb2);
    SerialFarEnd::Line line;
    QVERIFY(m_far.readLine(line));
    QCOMPARE(line.baudRate, 2400u);
    QCOMPARE(line.stopBits, 2);
    if (line.parity != SerialFarEnd::Parity::Unseen)
        QCOMPARE(int(line.parity), int(SerialFarEnd::Parity::Odd));

    // A setting the device may refuse is not reported, and the port stays usable
    port->setCpDataBits(db7);
    QCOMPARE(port->cpDataBits(), db7);
    QVERIFY(port->Active());
    port->SendString(QStringLiteral("still open"));
    QCOMPARE(m_far.receive(12), QByteArray("still open\r\n"));
}

void TestSerialLine::receive()
{
    NEED_LINE();
    TlumoComPort port;
    port.setCpComPort(cpCOM3);
    OPENS(port);
    QVERIFY(m_far.send("COM2 OK\r\n"));
    QCOMPARE(port.ReceiveString(), QStringLiteral("COM2 OK\r\n"));
    QVERIFY(m_far.send(QByteArray("\x00\xe4z", 3)));
    QCOMPARE(port.ReceiveString(), QString::fromLatin1("\x00\xe4z", 3));
}

void TestSerialLine::receiveWaitsForMoreWithinLimit()
{
    NEED_LINE();
    TlumoComPort port;
    port.setCpComPort(cpCOM3);
    OPENS(port);
    // The read does not end with the first bytes: what comes shortly after belongs to it
    QVERIFY(m_far.send("COM1"));
    m_far.sendLater(100, " OK\r\n");
    const QString text = port.ReceiveString();
    m_far.finishSendLater();
    QCOMPARE(text, QStringLiteral("COM1 OK\r\n"));
}

void TestSerialLine::receiveEndsAtLimit()
{
    NEED_LINE();
    TlumoComPort port;
    port.setCpComPort(cpCOM3);
    OPENS(port);

    // A silent line gives an empty text (and the read comes back)
    QCOMPARE(port.ReceiveString(), QString());

    // Bytes that come long after the limit are left for the next read
    QVERIFY(m_far.send("A"));
    m_far.sendLater(3000, "B");
    const QString first = port.ReceiveString();
    const bool late = m_far.sentLater();
    m_far.finishSendLater();
    QCOMPARE(first, QStringLiteral("A"));
    QVERIFY(!late);
    QCOMPARE(port.ReceiveString(), QStringLiteral("B"));
}

void TestSerialLine::receiveTakesAtMost160Bytes()
{
    NEED_LINE();
    TlumoComPort port;
    port.setCpComPort(cpCOM3);
    OPENS(port);
    QByteArray bytes;
    for (int i = 0; i < 200; ++i)
        bytes.append(char('0' + i % 64));
    QVERIFY(m_far.send(bytes));
    QCOMPARE(port.ReceiveString(), QString::fromLatin1(bytes.left(160)));
    QCOMPARE(port.ReceiveString(), QString::fromLatin1(bytes.mid(160)));
}

void TestSerialLine::closeDuringReceive()
{
    if (!SerialFarEnd::readRunsEventLoop())
        QSKIP("a Win32 read blocks the thread: nothing can close the port during it "
              "(readBlocksOnlyItsLimit)");
    NEED_LINE();
    TlumoComPort port;
    port.setCpComPort(cpCOM3);
    OPENS(port);
    bool closed = false;
    QTimer::singleShot(50, [&] { closed = port.Close(); });
    QCOMPARE(port.ReceiveString(), QString());
    QVERIFY(closed);
    QVERIFY(!port.Active());
    // The device is free again
    OPENS(port);
}

// A Win32 read blocks the thread (nothing can close the port meanwhile, unlike the event loop
// of the Unix layer); it must come back by itself, and the port is free after Close.
void TestSerialLine::readBlocksOnlyItsLimit()
{
    if (SerialFarEnd::readRunsEventLoop())
        QSKIP("this layer reads in an event loop, which a close ends (closeDuringReceive)");
    NEED_LINE();
    TlumoComPort port;
    port.setCpComPort(cpCOM3);
    OPENS(port);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(port.ReceiveString(), QString());
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(port.Close());
    OPENS(port);
}

void TestSerialLine::heldDeviceCannotBeOpened()
{
    NEED_LINE();
    const QString shared = m_far.sharedPortsReason();
    if (!shared.isEmpty())
        QSKIP(qPrintable(shared));
    TlumoComPort holder;
    holder.setCpComPort(cpCOM3);
    OPENS(holder);

    TlumoComPort second;
    second.setCpComPort(cpCOM3);
    QCOMPARE(thrownText([&] { second.Open(); }), openFailure);
    QVERIFY(!second.Active());

    // Another program's hold on the same device
    QVERIFY(holder.Close());
    QVERIFY(m_far.holdAsOtherProgram());
    QCOMPARE(thrownText([&] { second.Open(); }), openFailure);
    QVERIFY(!second.Active());

    m_far.releaseOtherProgram();
    OPENS(second);
    second.SendString(QStringLiteral("free"));
    QCOMPARE(m_far.receive(6), QByteArray("free\r\n"));
}

void TestSerialLine::refusedSettingsReleaseDevice()
{
    NEED_LINE();
    TlumoComPort port;
    m_far.setUpRefusedPort(port);
    QCOMPARE(thrownText([&] { port.Open(); }), m_far.refusedOpenFailure());
    QVERIFY(!port.Active());
    // The refused open left the device free
    QVERIFY(m_far.refusedDeviceIsFree());
}

void TestSerialLine::missingDevice()
{
    qputenv("PLIMSUITE_COM3", SerialFarEnd::missingDevicePath());
    TlumoComPort port;
    port.setCpComPort(cpCOM3);
    QCOMPARE(thrownText([&] { port.Open(); }), openFailure);
    QVERIFY(!port.Active());
    QVERIFY(port.Close());
    QCOMPARE(port.ReceiveString(), QString());
}

QTEST_GUILESS_MAIN(TestSerialLine)
#include "tst_serialline.moc"
