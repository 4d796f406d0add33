// SPDX-License-Identifier: GPL-3.0-or-later
#include "serialfarend.h"

#include "core/serial/lumocomport.h"
#include "core/serial/serialdevice_win.h"

#include <QTcpSocket>
#include <QTest>

#include <chrono>

// winsock2.h before windows.h, which would otherwise bring the older winsock.h
#include <winsock2.h>
#include <windows.h>

struct SerialFarEnd::Private
{
    QTcpSocket relay;
    // The device of the last port made by makePort()
    WinSerialDevice *device = nullptr;
    HANDLE other = INVALID_HANDLE_VALUE;

    bool haveLine() const { return relay.state() == QAbstractSocket::ConnectedState; }
};

SerialFarEnd::SerialFarEnd()
    : d(std::make_unique<Private>())
{ }

SerialFarEnd::~SerialFarEnd()
{
    if (m_later.joinable())
        m_later.join();
    releaseOtherProgram();
}

QString SerialFarEnd::start()
{
    const int port = qEnvironmentVariableIntValue("PLIM_PTY_BRIDGE_PORT");
    if (port <= 0)
        return {};
    d->relay.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    if (!d->relay.waitForConnected(5000))
        return QStringLiteral("the relay of ptybridge.py cannot be reached: ")
            + d->relay.errorString();
    d->relay.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return {};
}

QString SerialFarEnd::prepare()
{
    if (!d->haveLine())
        return QStringLiteral("needs the pseudo-terminal behind COM3 (run through ptybridge.py)");
    // Whatever an earlier case left on the line
    while (d->relay.waitForReadyRead(50))
        d->relay.readAll();
    d->relay.readAll();
    return {};
}

bool SerialFarEnd::send(const QByteArray &bytes)
{
    const bool sent = d->relay.write(bytes) == bytes.size() && d->relay.waitForBytesWritten(5000);
    // Give the relay the moment it needs to put the bytes on the line
    QTest::qWait(100);
    return sent;
}

void SerialFarEnd::sendLater(int ms, const QByteArray &bytes)
{
    m_sentLater = false;
    const SOCKET socket = SOCKET(d->relay.socketDescriptor());
    m_later = std::thread([this, socket, ms, bytes] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        m_sentLater = true;
        ::send(socket, bytes.constData(), bytes.size(), 0);
    });
}

void SerialFarEnd::finishSendLater()
{
    if (m_later.joinable())
        m_later.join();
    // The relay's moment, as for send()
    QTest::qWait(200);
}

QByteArray SerialFarEnd::receive(int count)
{
    QByteArray bytes = d->relay.read(count);
    while (bytes.size() < count && d->relay.waitForReadyRead(5000))
        bytes += d->relay.read(count - bytes.size());
    return bytes;
}

bool SerialFarEnd::hasPending()
{
    return d->relay.bytesAvailable() > 0 || d->relay.waitForReadyRead(300);
}

std::unique_ptr<TlumoComPort> SerialFarEnd::makePort()
{
    auto owned = std::make_unique<WinSerialDevice>();
    d->device = owned.get();
    auto port = std::make_unique<TlumoComPort>(std::move(owned));
    port->setCpComPort(cpCOM3);
    return port;
}

// What the device reports back after the component has set it. A pseudo-terminal keeps the
// speed and the stop bits; it drops the parity enable, so the parity cannot be seen here. The
// Win32 layer translates nothing; the bytes a test sends through show it.
bool SerialFarEnd::readLine(Line &line)
{
    SerialLineState state;
    if (!d->device || !d->device->readState(state))
        return false;
    line.baudRate = state.baudRate;
    line.stopBits = state.stopBits == SerialLineState::StopBits::Two ? 2 : 1;
    line.dataBits = state.dataBits;
    line.parity = Parity::Unseen;
    line.handshake = state.flowControl != SerialLineState::FlowControl::None;
    line.raw = true;
    return true;
}

// Wine shares a COM port with every later opener, whatever the sharing mode asks for
QString SerialFarEnd::sharedPortsReason() const
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll && GetProcAddress(ntdll, "wine_get_version"))
        return QStringLiteral("Wine does not keep a COM port to its first opener");
    return {};
}

bool SerialFarEnd::holdAsOtherProgram()
{
    d->other = CreateFileW(L"\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    return d->other != INVALID_HANDLE_VALUE;
}

void SerialFarEnd::releaseOtherProgram()
{
    if (d->other != INVALID_HANDLE_VALUE)
        CloseHandle(d->other);
    d->other = INVALID_HANDLE_VALUE;
}

// COM4 is a device that is no serial line (ptybridge.py points it at /dev/null): it opens, but
// refuses the line settings.
void SerialFarEnd::setUpRefusedPort(TlumoComPort &port)
{
    port.setCpComPort(cpCOM4);
}

QString SerialFarEnd::refusedOpenFailure() const
{
    return QStringLiteral("lumoComPort Exception\r\nUnable to open the ComPort COM4");
}

bool SerialFarEnd::refusedDeviceIsFree()
{
    const HANDLE handle = CreateFileW(L"\\\\.\\COM4", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(handle);
    return true;
}

QByteArray SerialFarEnd::missingDevicePath()
{
    return QByteArrayLiteral("\\\\.\\PLIMSUITE-NO-SUCH-PORT");
}

QList<SerialFarEnd::DevicePath> SerialFarEnd::devicePaths()
{
    return {
        {"COM1", QStringLiteral("COM1"), QByteArray(), QStringLiteral("\\\\.\\COM1")},
        {"COM14", QStringLiteral("COM14"), QByteArray(), QStringLiteral("\\\\.\\COM14")},
        {"COM3 mapped", QStringLiteral("COM3"), QByteArray("\\\\.\\COM7"),
         QStringLiteral("\\\\.\\COM7")},
        {"empty mapping", QStringLiteral("COM3"), QByteArray(""), QStringLiteral("\\\\.\\COM3")},
    };
}

bool SerialFarEnd::readRunsEventLoop()
{
    return false;
}
