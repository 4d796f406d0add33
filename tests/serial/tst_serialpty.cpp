// SPDX-License-Identifier: GPL-3.0-or-later
// The serial port component on a real tty: a pseudo-terminal whose far end the test holds.

#include "core/common/plimerror.h"
#include "core/serial/lumocomport.h"
#include "core/serial/qtserialdevice.h"
#include "support/testhelpers.h"

#include <QSerialPort>
#include <QTimer>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>
#endif

// Cases that need a line each make their own pseudo-terminal through NEED_PTY, so no state passes
// between them; init and cleanup both clear the PLIMSUITE_COM3 mapping, so a path set by one case
// never reaches the next. On builds without Q_OS_UNIX every case only skips.
class TestSerialPty : public QObject
{
    Q_OBJECT
private slots:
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
    void heldDeviceCannotBeOpened();
    void refusedSettingsReleaseDevice();
    void missingDevice();
};

#ifdef Q_OS_UNIX

namespace {

// The master side of a pseudo-terminal; the component opens the slave side through the port
// mapping PLIMSUITE_COM3.
class Pty
{
public:
    // Opens the master, grants and unlocks it, then takes the slave name. If any step fails the
    // object stays invalid, either with a negative m_master or an empty m_slave, and NEED_PTY
    // skips the case. A master opened before grantpt or unlockpt fails is still closed by the
    // destructor, because it closes any non-negative descriptor.
    Pty()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            return;
        // ptsname returns a pointer to a static buffer, so the name is copied into m_slave at
        // once.
        const char *name = ptsname(m_master);
        if (name)
            m_slave = QString::fromLocal8Bit(name);
    }
    ~Pty()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    // Both parts are needed: without a slave name there is no path to map COM3 to.
    bool isValid() const { return m_master >= 0 && !m_slave.isEmpty(); }
    const QString &slave() const { return m_slave; }
    int master() const { return m_master; }

    // True only when a single write takes every byte; a short write counts as failure and the rest
    // is not sent.
    bool send(const QByteArray &bytes) const
    {
        return ::write(m_master, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // Reads until count bytes have come or nothing more comes within a few seconds.
    QByteArray receive(int count) const
    {
        QByteArray bytes;
        // Each poll waits at most 5000 ms. A timeout, a poll error or a read of zero or fewer
        // bytes ends the loop early, so the caller can get fewer than count bytes. Because one
        // read takes up to 256 bytes, it can also get more than count.
        while (bytes.size() < count) {
            pollfd p {m_master, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                break;
            char buffer[256];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            bytes.append(buffer, int(n));
        }
        return bytes;
    }

    // Whether anything is waiting to be read on the master side right now
    bool hasPending() const
    {
        // A zero timeout makes this a check that never waits; the tests use it after a send to
        // show that no extra bytes, such as a line end, followed.
        pollfd p {m_master, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
    }

    // The lineSettings cases read what the component set on the slave side through this call on
    // the master.
    bool attributes(termios &tio) const { return tcgetattr(m_master, &tio) == 0; }

private:
    // Stays -1 until posix_openpt succeeds.
    int m_master = -1;
    QString m_slave;
};

// The text thrownText returns for every failed Open of COM3 here: a held device, refused settings
// and a missing device.
const QString openFailure
    = QStringLiteral("lumoComPort Exception\r\nUnable to open the ComPort COM3");

} // namespace

// Opens the port; a failure shows its text
#define OPENS(port) QCOMPARE(thrownText([&] { port.Open(); }), QString())

// Declares the Pty in the caller's scope rather than inside a do-while, so the pseudo-terminal
// lives until the case returns. It then maps COM3 to the slave, which makes the component's COM3
// open this line.
#define NEED_PTY(pty)                                                                              \
    Pty pty;                                                                                       \
    if (!pty.isValid())                                                                            \
        QSKIP("no pseudo-terminal available");                                                     \
    qputenv("PLIMSUITE_COM3", pty.slave().toLocal8Bit());

// Clearing here lets the devicePaths rows without a mapping see the default path.
void TestSerialPty::init()
{
    qunsetenv("PLIMSUITE_COM3");
}

void TestSerialPty::cleanup()
{
    qunsetenv("PLIMSUITE_COM3");
}

// Without a mapping COMn becomes /dev/ttyS(n-1), so COM14 becomes /dev/ttyS13. A mapping replaces
// only the COM3 path. An empty mapping is set, yet the default path still comes back. Text that is
// not COMn passes unchanged.
void TestSerialPty::devicePaths_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QByteArray>("mapping");
    QTest::addColumn<QString>("path");
    QTest::newRow("COM1") << "COM1" << QByteArray() << "/dev/ttyS0";
    QTest::newRow("COM3") << "COM3" << QByteArray() << "/dev/ttyS2";
    QTest::newRow("COM14") << "COM14" << QByteArray() << "/dev/ttyS13";
    QTest::newRow("COM3 mapped") << "COM3" << QByteArray("/dev/ttyUSB0") << "/dev/ttyUSB0";
    QTest::newRow("empty mapping") << "COM3" << QByteArray("") << "/dev/ttyS2";
    QTest::newRow("other text") << "ttyACM0" << QByteArray() << "ttyACM0";
}

void TestSerialPty::devicePaths()
{
    QFETCH(QString, port);
    QFETCH(QByteArray, mapping);
    QFETCH(QString, path);
    // QByteArray() is null, so the variable stays unset; QByteArray("") is not null, so the
    // variable is set to an empty value.
    if (!mapping.isNull())
        qputenv("PLIMSUITE_COM3", mapping);
    QCOMPARE(serialDevicePath(port), path);
}

void TestSerialPty::sendReachesFarEnd()
{
    NEED_PTY(pty);
    TlumoComPort port;
    port.setCpComPort(cpCOM3);
    OPENS(port);
    QVERIFY(port.Active());

    // SendString adds CR LF, so "ABC" arrives as 5 bytes. SendStringUT sends the text alone, and
    // hasPending shows that nothing follows it.
    port.SendString(QStringLiteral("ABC"));
    QCOMPARE(pty.receive(5), QByteArray("ABC\r\n"));
    port.SendStringUT(QStringLiteral("ABC"));
    QCOMPARE(pty.receive(3), QByteArray("ABC"));
    QVERIFY(!pty.hasPending());
    // The character U+00C4 arrives as the single byte 0xC4, so 5 bytes come rather than the 6 that
    // UTF-8 would take.
    port.SendStringUT(QStringLiteral("TEST\u00c4"));
    QCOMPARE(pty.receive(5), QByteArray("TEST\xc4"));

    QVERIFY(port.Close());
    QVERIFY(!port.Active());
    // Nothing goes out of a closed port
    port.SendString(QStringLiteral("X"));
    QVERIFY(!pty.hasPending());
}

// A pseudo-terminal keeps the speed, the stop bits and the kind of parity, but no character
// size other than 8 bits and no parity enable; those are what can be seen of the settings here.
void TestSerialPty::lineSettings_data()
{
    // cflags holds only the expected PARODD, CSTOPB and CMSPAR bits. No parity gives 0, odd gives
    // PARODD, mark gives PARODD|CMSPAR and space gives CMSPAR alone; two stop bits add CSTOPB.
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("cflags");

    QTest::newRow("9600 N 1") << int(br9600) << int(pNone) << int(sb1) << int(B9600) << 0;
    QTest::newRow("110 O 2") << int(br110) << int(pOdd) << int(sb2) << int(B110)
                             << int(PARODD | CSTOPB);
    QTest::newRow("115200 N 2") << int(br115200) << int(pNone) << int(sb2) << int(B115200)
                                << int(CSTOPB);
    QTest::newRow("57600 O 1") << int(br57600) << int(pOdd) << int(sb1) << int(B57600)
                               << int(PARODD);
#ifdef CMSPAR
    // The mark and space rows exist only where termios defines CMSPAR.
    QTest::newRow("19200 M 1") << int(br19200) << int(pMark) << int(sb1) << int(B19200)
                               << int(PARODD | CMSPAR);
    QTest::newRow("38400 S 2") << int(br38400) << int(pSpace) << int(sb2) << int(B38400)
                               << int(CMSPAR | CSTOPB);
#endif
}

void TestSerialPty::lineSettings()
{
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(int, speed);
    QFETCH(int, cflags);

    NEED_PTY(pty);
    TlumoComPort port;
    port.setCpComPort(cpCOM3);
    port.setCpBaudRate(TlumoComPortBaudrate(baud));
    port.setCpParity(TlumoComPortParity(parity));
    port.setCpStopBits(TlumoComPortStopbits(stopBits));
    OPENS(port);

    termios tio {};
    QVERIFY(pty.attributes(tio));
    // cfgetospeed returns the B constant and not the number of baud, which is why the speed column
    // holds B9600 and the like.
    QCOMPARE(int(cfgetospeed(&tio)), speed);
    // Masking leaves out the flags the rows do not set, such as the parity enable, which a
    // pseudo-terminal does not keep.
    const int watched = PARODD | CSTOPB
#ifdef CMSPAR
        | CMSPAR
#endif
        ;
    QCOMPARE(int(tio.c_cflag) & watched, cflags);
    // No handshake, and the bytes pass unchanged
    QCOMPARE(int(tio.c_cflag & CRTSCTS), 0);
    // With ICRNL clear a received CR is not turned into LF; with IXON and IXOFF clear the bytes
    // 0x11 and 0x13 are not taken as flow control.
    QCOMPARE(int(tio.c_iflag & (IXON | IXOFF | ICRNL)), 0);
    // With OPOST clear nothing rewrites output, for example LF into CR LF.
    QCOMPARE(int(tio.c_oflag & OPOST), 0);
}

void TestSerialPty::settingChangeOnOpenPort()
{
    NEED_PTY(pty);
    TlumoComPort port;
    port.setCpComPort(cpCOM3);
    OPENS(port);
    port.setCpBaudRate(br2400);
    port.setCpParity(pOdd);
    port.setCpStopBits(sb2);
    termios tio {};
    QVERIFY(pty.attributes(tio));
    // The settings are read back right after the setters, so changes on an open port reach the
    // line at once.
    QCOMPARE(int(cfgetospeed(&tio)), int(B2400));
    QCOMPARE(int(tio.c_cflag & (PARODD | CSTOPB)), int(PARODD | CSTOPB));

    // A setting the device refuses is not reported, and the port stays usable
    port.setCpDataBits(db7);
    // The getter keeps db7 even though the device refuses it.
    QCOMPARE(port.cpDataBits(), db7);
    QVERIFY(port.Active());
    port.SendString(QStringLiteral("still open"));
    // 12 bytes are the 10 of the text plus CR LF.
    QCOMPARE(pty.receive(12), QByteArray("still open\r\n"));
}

void TestSerialPty::receive()
{
    NEED_PTY(pty);
    TlumoComPort port;
    port.setCpComPort(cpCOM3);
    OPENS(port);
    QVERIFY(pty.send("COM2 OK\r\n"));
    QCOMPARE(port.ReceiveString(), QStringLiteral("COM2 OK\r\n"));
    // NUL and 0xE4 come back as U+0000 and U+00E4. Each byte maps to one character, and a NUL does
    // not end the text.
    QVERIFY(pty.send(QByteArray("\x00\xe4z", 3)));
    QCOMPARE(port.ReceiveString(), QString::fromLatin1("\x00\xe4z", 3));
}

void TestSerialPty::receiveWaitsForMoreWithinLimit()
{
    NEED_PTY(pty);
    TlumoComPort port;
    port.setCpComPort(cpCOM3);
    OPENS(port);
    // The read does not end with the first bytes: what comes shortly after belongs to it
    QVERIFY(pty.send("COM1"));
    // The timer can fire only while ReceiveString runs the event loop. Getting the whole line
    // shows the read was still waiting 100 ms after the first bytes.
    QTimer::singleShot(100, [&pty] { pty.send(" OK\r\n"); });
    QCOMPARE(port.ReceiveString(), QStringLiteral("COM1 OK\r\n"));
}

void TestSerialPty::receiveEndsAtLimit()
{
    NEED_PTY(pty);
    TlumoComPort port;
    port.setCpComPort(cpCOM3);
    OPENS(port);

    // A silent line gives an empty text (and the read comes back)
    QCOMPARE(port.ReceiveString(), QString());

    // Bytes that come long after the limit are left for the next read
    bool late = false;
    QVERIFY(pty.send("A"));
    // The 3000 ms delay lies beyond the time a read waits, so "B" must not join the first read.
    QTimer::singleShot(3000, [&] {
        late = true;
        pty.send("B");
    });
    QCOMPARE(port.ReceiveString(), QStringLiteral("A"));
    // A false flag shows that the first read returned before the timer fired.
    QVERIFY(!late);
    // Spins the event loop for up to 10000 ms until "B" has been sent.
    QTRY_VERIFY_WITH_TIMEOUT(late, 10000);
    QCOMPARE(port.ReceiveString(), QStringLiteral("B"));
}

void TestSerialPty::receiveTakesAtMost160Bytes()
{
    NEED_PTY(pty);
    TlumoComPort port;
    port.setCpComPort(cpCOM3);
    OPENS(port);
    QByteArray bytes;
    // 200 bytes in a 64-character cycle from '0' to 'o', so the first 160 bytes and the last 40
    // differ.
    for (int i = 0; i < 200; ++i)
        bytes.append(char('0' + i % 64));
    QVERIFY(pty.send(bytes));
    // One read stops at 160 bytes, and the remaining 40 come with the next read.
    QCOMPARE(port.ReceiveString(), QString::fromLatin1(bytes.left(160)));
    QCOMPARE(port.ReceiveString(), QString::fromLatin1(bytes.mid(160)));
}

void TestSerialPty::closeDuringReceive()
{
    NEED_PTY(pty);
    TlumoComPort port;
    port.setCpComPort(cpCOM3);
    OPENS(port);
    bool closed = false;
    // Close runs inside the wait of ReceiveString, which then ends with an empty text; reopening
    // afterwards shows the device was released.
    QTimer::singleShot(50, [&] { closed = port.Close(); });
    QCOMPARE(port.ReceiveString(), QString());
    QVERIFY(closed);
    QVERIFY(!port.Active());
    // The device is free again
    OPENS(port);
}

void TestSerialPty::heldDeviceCannotBeOpened()
{
    NEED_PTY(pty);
    TlumoComPort holder;
    holder.setCpComPort(cpCOM3);
    OPENS(holder);

    TlumoComPort second;
    second.setCpComPort(cpCOM3);
    // While holder has the device, a second component port on it fails to open.
    QCOMPARE(thrownText([&] { second.Open(); }), openFailure);
    QVERIFY(!second.Active());

    // Another program's port on the same device
    QVERIFY(holder.Close());
    // A QSerialPort on the slave stands for another program; the component's open fails against it
    // too.
    QSerialPort other;
    other.setPortName(pty.slave());
    QVERIFY(other.open(QIODevice::ReadWrite));
    QCOMPARE(thrownText([&] { second.Open(); }), openFailure);
    QVERIFY(!second.Active());

    // Once the other port closes, the same second port opens and sends.
    other.close();
    OPENS(second);
    second.SendString(QStringLiteral("free"));
    QCOMPARE(pty.receive(6), QByteArray("free\r\n"));
}

void TestSerialPty::refusedSettingsReleaseDevice()
{
    NEED_PTY(pty);
    TlumoComPort port;
    port.setCpComPort(cpCOM3);
    // A pseudo-terminal knows no 7-bit characters
    port.setCpDataBits(db7);
    // The open throws and leaves the port inactive; a fresh port then opens and sends, which shows
    // the refused open kept no hold on the device.
    QCOMPARE(thrownText([&] { port.Open(); }), openFailure);
    QVERIFY(!port.Active());

    // The refused open left the device free
    TlumoComPort other;
    other.setCpComPort(cpCOM3);
    OPENS(other);
    other.SendString(QStringLiteral("ok"));
    QCOMPARE(pty.receive(4), QByteArray("ok\r\n"));
}

void TestSerialPty::missingDevice()
{
    // A path that does not exist makes Open fail with the usual text.
    qputenv("PLIMSUITE_COM3", "/dev/plimsuite-no-such-device");
    TlumoComPort port;
    port.setCpComPort(cpCOM3);
    QCOMPARE(thrownText([&] { port.Open(); }), openFailure);
    QVERIFY(!port.Active());
    // Close on a port that never opened still returns true, and ReceiveString gives an empty text
    // without throwing.
    QVERIFY(port.Close());
    QCOMPARE(port.ReceiveString(), QString());
}

#else

// Outside Unix the data functions stay empty and each case skips with its reason.
void TestSerialPty::init() { }
void TestSerialPty::cleanup() { }
void TestSerialPty::devicePaths_data() { }
void TestSerialPty::devicePaths()
{
    QSKIP("pseudo-terminals exist on Unix only");
}
void TestSerialPty::sendReachesFarEnd()
{
    QSKIP("pseudo-terminals exist on Unix only");
}
void TestSerialPty::lineSettings_data() { }
void TestSerialPty::lineSettings()
{
    QSKIP("pseudo-terminals exist on Unix only");
}
void TestSerialPty::settingChangeOnOpenPort()
{
    QSKIP("pseudo-terminals exist on Unix only");
}
void TestSerialPty::receive()
{
    QSKIP("pseudo-terminals exist on Unix only");
}
void TestSerialPty::receiveWaitsForMoreWithinLimit()
{
    QSKIP("pseudo-terminals exist on Unix only");
}
void TestSerialPty::receiveEndsAtLimit()
{
    QSKIP("pseudo-terminals exist on Unix only");
}
void TestSerialPty::receiveTakesAtMost160Bytes()
{
    QSKIP("pseudo-terminals exist on Unix only");
}
void TestSerialPty::closeDuringReceive()
{
    QSKIP("pseudo-terminals exist on Unix only");
}
void TestSerialPty::heldDeviceCannotBeOpened()
{
    QSKIP("pseudo-terminals exist on Unix only");
}
void TestSerialPty::refusedSettingsReleaseDevice()
{
    QSKIP("pseudo-terminals exist on Unix only");
}
void TestSerialPty::missingDevice()
{
    QSKIP("pseudo-terminals exist on Unix only");
}

#endif

// A QCoreApplication without a GUI gives the event loop that the timers above need.
QTEST_GUILESS_MAIN(TestSerialPty)
#include "tst_serialpty.moc"
