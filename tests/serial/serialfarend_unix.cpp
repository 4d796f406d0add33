// SPDX-License-Identifier: GPL-3.0-or-later
#include "serialfarend.h"

#include "core/serial/lumocomport.h"

#include <QSerialPort>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The master side of a pseudo-terminal; the component opens the slave side.
class Pty
{
public:
    // O_NOCTTY keeps the master from becoming the test's controlling terminal. grantpt and
    // unlockpt must succeed before the slave can be opened. On any failure m_slave stays empty, so
    // isValid() is false, even when a master descriptor is held.
    Pty()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            return;
        if (const char *name = ptsname(m_master))
            m_slave = QString::fromLocal8Bit(name);
    }
    // The master is closed even when the pseudo-terminal was never fully set up.
    ~Pty()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    bool isValid() const { return m_master >= 0 && !m_slave.isEmpty(); }
    const QString &slave() const { return m_slave; }
    int master() const { return m_master; }

private:
    int m_master = -1;
    QString m_slave;
};

// The message the component is expected to report when the refused port on COM3 fails to open.
const QString openFailure
    = QStringLiteral("lumoComPort Exception\r\nUnable to open the ComPort COM3");

// Maps a termios speed code to bits per second; a code not in the list, such as B0, gives 0.
quint32 baudOf(speed_t speed)
{
    static const QList<std::pair<speed_t, quint32>> speeds {
        {B110, 110},     {B300, 300},     {B600, 600},      {B1200, 1200},
        {B2400, 2400},   {B4800, 4800},   {B9600, 9600},    {B19200, 19200},
        {B38400, 38400}, {B57600, 57600}, {B115200, 115200}};
    for (const auto &[code, baud] : speeds) {
        if (code == speed)
            return baud;
    }
    return 0;
}

} // namespace

// prepare() replaces pty for each case; other keeps the slave open between holdAsOtherProgram and
// releaseOtherProgram.
struct SerialFarEnd::Private
{
    std::unique_ptr<Pty> pty;
    std::unique_ptr<QSerialPort> other;
};

SerialFarEnd::SerialFarEnd()
    : d(std::make_unique<Private>())
{ }

// The sendLater thread captures this, and destroying a std::thread that can still be joined ends
// the program, so it is joined first.
SerialFarEnd::~SerialFarEnd()
{
    if (m_later.joinable())
        m_later.join();
}

QString SerialFarEnd::start()
{
    return {};
}

// Replacing the Pty closes the previous master, so bytes from an earlier case cannot remain. The
// component then finds the new slave through PLIMSUITE_COM3.
QString SerialFarEnd::prepare()
{
    d->pty = std::make_unique<Pty>();
    if (!d->pty->isValid())
        return QStringLiteral("no pseudo-terminal available");
    qputenv("PLIMSUITE_COM3", d->pty->slave().toLocal8Bit());
    return {};
}

bool SerialFarEnd::send(const QByteArray &bytes)
{
    // A partial write counts as a failure.
    return ::write(d->pty->master(), bytes.constData(), size_t(bytes.size())) == bytes.size();
}

void SerialFarEnd::sendLater(int ms, const QByteArray &bytes)
{
    m_sentLater = false;
    // The thread gets the master descriptor by value, not through d->pty.
    const int master = d->pty->master();
    m_later = std::thread([this, master, ms, bytes] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        // The flag is set just before the write, so sentLater() can be true before the bytes are
        // out; finishSendLater waits for the write itself.
        m_sentLater = true;
        const ssize_t written = ::write(master, bytes.constData(), size_t(bytes.size()));
        Q_UNUSED(written);
    });
}

void SerialFarEnd::finishSendLater()
{
    if (m_later.joinable())
        m_later.join();
}

// Each round waits up to 5 seconds and reads up to 256 bytes, not only the remainder, so it can
// return more than count. It stops early on a timeout, an error or end of file.
QByteArray SerialFarEnd::receive(int count)
{
    QByteArray bytes;
    while (bytes.size() < count) {
        pollfd p {d->pty->master(), POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            break;
        char buffer[256];
        const ssize_t n = ::read(d->pty->master(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.append(buffer, int(n));
    }
    return bytes;
}

bool SerialFarEnd::hasPending()
{
    // A zero timeout makes this a check that never waits.
    pollfd p {d->pty->master(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

std::unique_ptr<TlumoComPort> SerialFarEnd::makePort()
{
    // A default TlumoComPort, which builds no device through this class.
    auto port = std::make_unique<TlumoComPort>();
    port->setCpComPort(cpCOM3);
    return port;
}

// A pseudo-terminal keeps the speed, the stop bits and the kind of parity, but no character
// size other than 8 bits and no parity enable.
bool SerialFarEnd::readLine(Line &line)
{
    termios tio {};
    if (tcgetattr(d->pty->master(), &tio) != 0)
        return false;
    line.baudRate = baudOf(cfgetospeed(&tio));
    line.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    // Any character size other than CS8 is reported as 0.
    line.dataBits = (tio.c_cflag & CSIZE) == CS8 ? 8 : 0;
#ifdef CMSPAR
    // With CMSPAR set, PARODD selects mark rather than space.
    const bool odd = tio.c_cflag & PARODD;
    const bool sticky = tio.c_cflag & CMSPAR;
    line.parity
        = sticky ? (odd ? Parity::Mark : Parity::Space) : (odd ? Parity::Odd : Parity::NoneOrEven);
#else
    line.parity = Parity::Unseen;
#endif
    // Either RTS/CTS or software flow control in either direction counts as a handshake.
    line.handshake = (tio.c_cflag & CRTSCTS) || (tio.c_iflag & (IXON | IXOFF));
    line.raw = !(tio.c_iflag & ICRNL) && !(tio.c_oflag & OPOST);
    return true;
}

QString SerialFarEnd::sharedPortsReason() const
{
    return {};
}

bool SerialFarEnd::holdAsOtherProgram()
{
    // Opens the slave as a separate program would; releaseOtherProgram closes it by resetting the
    // pointer.
    d->other = std::make_unique<QSerialPort>();
    d->other->setPortName(d->pty->slave());
    return d->other->open(QIODevice::ReadWrite);
}

void SerialFarEnd::releaseOtherProgram()
{
    d->other.reset();
}

// A pseudo-terminal knows no 7-bit characters
void SerialFarEnd::setUpRefusedPort(TlumoComPort &port)
{
    port.setCpComPort(cpCOM3);
    port.setCpDataBits(db7);
}

QString SerialFarEnd::refusedOpenFailure() const
{
    return openFailure;
}

// Opens COM3 again with default settings. An exception from Open means the device is still held
// and gives false. Otherwise the far end must read "ok" followed by CR LF within receive's wait.
bool SerialFarEnd::refusedDeviceIsFree()
{
    TlumoComPort other;
    other.setCpComPort(cpCOM3);
    try {
        other.Open();
    } catch (...) {
        return false;
    }
    other.SendString(QStringLiteral("ok"));
    return receive(4) == "ok\r\n";
}

QByteArray SerialFarEnd::missingDevicePath()
{
    return QByteArrayLiteral("/dev/plimsuite-no-such-device");
}

// Each row gives a label, a port, a PLIMSUITE_COM3 value and the expected path. For example, COM3
// with no mapping gives /dev/ttyS2, an empty mapping is treated like no mapping, and text that is
// not COMn is kept as it is.
QList<SerialFarEnd::DevicePath> SerialFarEnd::devicePaths()
{
    return {
        {"COM1", QStringLiteral("COM1"), QByteArray(), QStringLiteral("/dev/ttyS0")},
        {"COM3", QStringLiteral("COM3"), QByteArray(), QStringLiteral("/dev/ttyS2")},
        {"COM14", QStringLiteral("COM14"), QByteArray(), QStringLiteral("/dev/ttyS13")},
        {"COM3 mapped", QStringLiteral("COM3"), QByteArray("/dev/ttyUSB0"),
         QStringLiteral("/dev/ttyUSB0")},
        {"empty mapping", QStringLiteral("COM3"), QByteArray(""), QStringLiteral("/dev/ttyS2")},
        {"other text", QStringLiteral("ttyACM0"), QByteArray(), QStringLiteral("ttyACM0")},
    };
}

// Reads on Unix run an event loop, so this is always true.
bool SerialFarEnd::readRunsEventLoop()
{
    return true;
}
