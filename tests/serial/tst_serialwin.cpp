// SPDX-License-Identifier: GPL-3.0-or-later
// The serial port component on the Win32 device layer, against a real serial device: a
// pseudo-terminal that Wine shows as COM3 (tests/serial/ptybridge.py runs this test with the
// far end of the line relayed to a loopback TCP port). The same cases as on a Unix tty.

#include "core/common/plimerror.h"
#include "core/serial/lumocomport.h"
#include "core/serial/serialdevice_win.h"
#include "support/testhelpers.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QtTest>

#include <chrono>
#include <thread>

#include <windows.h>
#include <winsock2.h>

namespace {

const QString openFailure
    = QStringLiteral("lumoComPort Exception\r\nUnable to open the ComPort COM3");

// Opens the port; a failure shows its text
#define OPENS(port) QCOMPARE(thrownText([&] { port.Open(); }), QString())

// A component on COM3 whose device the test can still ask for the line settings
struct PortOnDevice
{
    PortOnDevice()
    {
        auto owned = std::make_unique<WinSerialDevice>();
        device = owned.get();
        port = std::make_unique<TlumoComPort>(std::move(owned));
        port->setCpComPort(cpCOM3);
    }
    WinSerialDevice *device;
    std::unique_ptr<TlumoComPort> port;
};

// Wine shares a COM port with every later opener, whatever the sharing mode asks for
bool comPortsAreShared()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

} // namespace

class TestSerialWin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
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
    void readBlocksOnlyItsLimit();
    void heldDeviceCannotBeOpened();
    void refusedSettingsReleaseDevice();
    void missingDevice();

private:
    bool haveLine();
    // Reads from the far end until count bytes have come or nothing more comes for seconds
    QByteArray farReceive(int count);
    bool farHasPending();
    bool farSend(const QByteArray &bytes);
    // Sends from another thread after a delay, while this one is blocked in a read
    std::thread farSendLater(int ms, const QByteArray &bytes);

    QTcpSocket m_far;
};

bool TestSerialWin::haveLine()
{
    return m_far.state() == QAbstractSocket::ConnectedState;
}

#define NEED_LINE()                                                                                \
    if (!haveLine())                                                                               \
        QSKIP("needs the pseudo-terminal behind COM3 (run through ptybridge.py)");

void TestSerialWin::initTestCase()
{
    const int port = qEnvironmentVariableIntValue("PLIM_PTY_BRIDGE_PORT");
    if (port <= 0)
        return;
    m_far.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    QVERIFY(m_far.waitForConnected(5000));
    m_far.setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

void TestSerialWin::init()
{
    qunsetenv("PLIMSUITE_COM3");
    // Whatever an earlier case left on the line
    while (haveLine() && m_far.waitForReadyRead(50))
        m_far.readAll();
    m_far.readAll();
}

QByteArray TestSerialWin::farReceive(int count)
{
    QByteArray bytes = m_far.read(count);
    while (bytes.size() < count && m_far.waitForReadyRead(5000))
        bytes += m_far.read(count - bytes.size());
    return bytes;
}

bool TestSerialWin::farHasPending()
{
    return m_far.bytesAvailable() > 0 || m_far.waitForReadyRead(300);
}

bool TestSerialWin::farSend(const QByteArray &bytes)
{
    const bool sent = m_far.write(bytes) == bytes.size() && m_far.waitForBytesWritten(5000);
    // Give the relay the moment it needs to put the bytes on the line
    QTest::qWait(100);
    return sent;
}

std::thread TestSerialWin::farSendLater(int ms, const QByteArray &bytes)
{
    const SOCKET socket = SOCKET(m_far.socketDescriptor());
    return std::thread([socket, ms, bytes] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        ::send(socket, bytes.constData(), bytes.size(), 0);
    });
}

void TestSerialWin::devicePaths_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QByteArray>("mapping");
    QTest::addColumn<QString>("path");
    QTest::newRow("COM1") << "COM1" << QByteArray() << "\\\\.\\COM1";
    QTest::newRow("COM14") << "COM14" << QByteArray() << "\\\\.\\COM14";
    QTest::newRow("COM3 mapped") << "COM3" << QByteArray("\\\\.\\COM7") << "\\\\.\\COM7";
    QTest::newRow("empty mapping") << "COM3" << QByteArray("") << "\\\\.\\COM3";
}

void TestSerialWin::devicePaths()
{
    QFETCH(QString, port);
    QFETCH(QByteArray, mapping);
    QFETCH(QString, path);
    if (!mapping.isNull())
        qputenv("PLIMSUITE_COM3", mapping);
    QCOMPARE(serialDevicePath(port), path);
}

void TestSerialWin::sendReachesFarEnd()
{
    NEED_LINE();
    TlumoComPort port;
    port.setCpComPort(cpCOM3);
    OPENS(port);
    QVERIFY(port.Active());

    port.SendString(QStringLiteral("ABC"));
    QCOMPARE(farReceive(5), QByteArray("ABC\r\n"));
    port.SendStringUT(QStringLiteral("ABC"));
    QCOMPARE(farReceive(3), QByteArray("ABC"));
    QVERIFY(!farHasPending());
    port.SendStringUT(QStringLiteral("TEST\u00c4"));
    QCOMPARE(farReceive(5), QByteArray("TEST\xc4"));

    QVERIFY(port.Close());
    QVERIFY(!port.Active());
    // Nothing goes out of a closed port
    port.SendString(QStringLiteral("X"));
    QVERIFY(!farHasPending());
}

// What the device reports back after the component has set it. A pseudo-terminal keeps the
// speed and the stop bits; it drops the parity enable, so the parity cannot be seen here.
void TestSerialWin::lineSettings_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<quint32>("speed");
    QTest::addColumn<int>("reportedStop");

    const int one = int(SerialLineState::StopBits::One);
    const int two = int(SerialLineState::StopBits::Two);
    QTest::newRow("9600 N 1") << int(br9600) << int(pNone) << int(sb1) << 9600u << one;
    QTest::newRow("110 O 2") << int(br110) << int(pOdd) << int(sb2) << 110u << two;
    QTest::newRow("115200 N 2") << int(br115200) << int(pNone) << int(sb2) << 115200u << two;
    QTest::newRow("57600 O 1") << int(br57600) << int(pOdd) << int(sb1) << 57600u << one;
    QTest::newRow("19200 M 1") << int(br19200) << int(pMark) << int(sb1) << 19200u << one;
    QTest::newRow("38400 S 2") << int(br38400) << int(pSpace) << int(sb2) << 38400u << two;
}

void TestSerialWin::lineSettings()
{
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(quint32, speed);
    QFETCH(int, reportedStop);

    NEED_LINE();
    PortOnDevice p;
    p.port->setCpBaudRate(TlumoComPortBaudrate(baud));
    p.port->setCpParity(TlumoComPortParity(parity));
    p.port->setCpStopBits(TlumoComPortStopbits(stopBits));
    OPENS((*p.port));

    SerialLineState state;
    QVERIFY(p.device->readState(state));
    QCOMPARE(state.baudRate, speed);
    QCOMPARE(int(state.stopBits), reportedStop);
    QCOMPARE(state.dataBits, 8);
    // No handshake
    QCOMPARE(state.flowControl, SerialLineState::FlowControl::None);

    // The bytes pass unchanged both ways
    p.port->SendStringUT(QStringLiteral("\r\n\x11\x13"));
    QCOMPARE(farReceive(4), QByteArray("\r\n\x11\x13"));
}

void TestSerialWin::settingChangeOnOpenPort()
{
    NEED_LINE();
    PortOnDevice p;
    OPENS((*p.port));
    p.port->setCpBaudRate(br2400);
    p.port->setCpStopBits(sb2);
    SerialLineState state;
    QVERIFY(p.device->readState(state));
    QCOMPARE(state.baudRate, 2400u);
    QCOMPARE(state.stopBits, SerialLineState::StopBits::Two);

    // A setting the device may refuse is not reported, and the port stays usable
    p.port->setCpDataBits(db7);
    QCOMPARE(p.port->cpDataBits(), db7);
    QVERIFY(p.port->Active());
    p.port->SendString(QStringLiteral("still open"));
    QCOMPARE(farReceive(12), QByteArray("still open\r\n"));
}

void TestSerialWin::receive()
{
    NEED_LINE();
    TlumoComPort port;
    port.setCpComPort(cpCOM3);
    OPENS(port);
    QVERIFY(farSend("COM2 OK\r\n"));
    QCOMPARE(port.ReceiveString(), QStringLiteral("COM2 OK\r\n"));
    QVERIFY(farSend(QByteArray("\x00\xe4z", 3)));
    QCOMPARE(port.ReceiveString(), QString::fromLatin1("\x00\xe4z", 3));
}

void TestSerialWin::receiveWaitsForMoreWithinLimit()
{
    NEED_LINE();
    TlumoComPort port;
    port.setCpComPort(cpCOM3);
    OPENS(port);
    // The read does not end with the first bytes: what comes shortly after belongs to it
    QVERIFY(farSend("COM1"));
    std::thread later = farSendLater(100, " OK\r\n");
    const QString text = port.ReceiveString();
    later.join();
    QCOMPARE(text, QStringLiteral("COM1 OK\r\n"));
}

void TestSerialWin::receiveEndsAtLimit()
{
    NEED_LINE();
    TlumoComPort port;
    port.setCpComPort(cpCOM3);
    OPENS(port);

    // A silent line gives an empty text (and the read comes back)
    QCOMPARE(port.ReceiveString(), QString());

    // Bytes that come long after the limit are left for the next read
    QVERIFY(farSend("A"));
    QElapsedTimer clock;
    clock.start();
    std::thread later = farSendLater(3000, "B");
    const QString first = port.ReceiveString();
    const qint64 took = clock.elapsed();
    later.join();
    QCOMPARE(first, QStringLiteral("A"));
    QVERIFY2(took < 3000, qPrintable(QString::number(took)));
    QTest::qWait(200);
    QCOMPARE(port.ReceiveString(), QStringLiteral("B"));
}

void TestSerialWin::receiveTakesAtMost160Bytes()
{
    NEED_LINE();
    TlumoComPort port;
    port.setCpComPort(cpCOM3);
    OPENS(port);
    QByteArray bytes;
    for (int i = 0; i < 200; ++i)
        bytes.append(char('0' + i % 64));
    QVERIFY(farSend(bytes));
    QCOMPARE(port.ReceiveString(), QString::fromLatin1(bytes.left(160)));
    QCOMPARE(port.ReceiveString(), QString::fromLatin1(bytes.mid(160)));
}

// A Win32 read blocks the thread (nothing can close the port meanwhile, unlike the event loop
// of the Unix layer); it must come back by itself, and the port is free after Close.
void TestSerialWin::readBlocksOnlyItsLimit()
{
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

void TestSerialWin::heldDeviceCannotBeOpened()
{
    NEED_LINE();
    if (comPortsAreShared())
        QSKIP("Wine does not keep a COM port to its first opener");
    TlumoComPort holder;
    holder.setCpComPort(cpCOM3);
    OPENS(holder);

    TlumoComPort second;
    second.setCpComPort(cpCOM3);
    QCOMPARE(thrownText([&] { second.Open(); }), openFailure);
    QVERIFY(!second.Active());

    // Another program's handle on the same device
    QVERIFY(holder.Close());
    const HANDLE other = CreateFileW(L"\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    QVERIFY(other != INVALID_HANDLE_VALUE);
    QCOMPARE(thrownText([&] { second.Open(); }), openFailure);
    QVERIFY(!second.Active());

    CloseHandle(other);
    OPENS(second);
    second.SendString(QStringLiteral("free"));
    QCOMPARE(farReceive(6), QByteArray("free\r\n"));
}

// COM4 is a device that is no serial line (ptybridge.py points it at /dev/null): it opens, but
// refuses the line settings.
void TestSerialWin::refusedSettingsReleaseDevice()
{
    NEED_LINE();
    TlumoComPort port;
    port.setCpComPort(cpCOM4);
    QCOMPARE(thrownText([&] { port.Open(); }),
             QStringLiteral("lumoComPort Exception\r\nUnable to open the ComPort COM4"));
    QVERIFY(!port.Active());

    // The refused open left the device free
    const HANDLE handle = CreateFileW(L"\\\\.\\COM4", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    QVERIFY(handle != INVALID_HANDLE_VALUE);
    CloseHandle(handle);
}

void TestSerialWin::missingDevice()
{
    qputenv("PLIMSUITE_COM3", "\\\\.\\PLIMSUITE-NO-SUCH-PORT");
    TlumoComPort port;
    port.setCpComPort(cpCOM3);
    QCOMPARE(thrownText([&] { port.Open(); }), openFailure);
    QVERIFY(!port.Active());
    QVERIFY(port.Close());
    QCOMPARE(port.ReceiveString(), QString());
}

QTEST_GUILESS_MAIN(TestSerialWin)
#include "tst_serialwin.moc"
