// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/serial/serialdevice_win.h"

#include <windows.h>
#include <algorithm>
#include <cstring>

namespace {

// Builds the Win32 block that writeState and buildState hand to the system. Fields the state does
// not cover come from the last block read or built, so the device's other settings survive a
// change.
DCB toBlock(const QByteArray &lastBlock, const SerialLineState &state)
{
    DCB dcb;
    // A stored block is reused only when it is exactly DCB-sized. After open nothing is stored,
    // and the base is a zeroed block.
    if (lastBlock.size() == int(sizeof dcb)) {
        memcpy(&dcb, lastBlock.constData(), sizeof dcb);
    } else {
        memset(&dcb, 0, sizeof dcb);
        // Base limits and the XON and XOFF characters for a block that has no device values behind
        // it.
        dcb.XonLim = 2048;
        dcb.XoffLim = 512;
        dcb.XonChar = 0x11;
        dcb.XoffChar = 0x13;
    }
    // The length field must hold the structure size for the Win32 calls to accept the block.
    dcb.DCBlength = sizeof dcb;
    // Windows accepts only binary transfer, so the flag is set on every block.
    dcb.fBinary = TRUE;
    dcb.BaudRate = state.baudRate;
    dcb.ByteSize = BYTE(state.dataBits);
    switch (state.parity) {
    case SerialLineState::Parity::None:
        dcb.Parity = NOPARITY;
        break;
    case SerialLineState::Parity::Odd:
        dcb.Parity = ODDPARITY;
        break;
    case SerialLineState::Parity::Even:
        dcb.Parity = EVENPARITY;
        break;
    case SerialLineState::Parity::Mark:
        dcb.Parity = MARKPARITY;
        break;
    case SerialLineState::Parity::Space:
        dcb.Parity = SPACEPARITY;
        break;
    }
    // Parity checking is on exactly when a parity other than None is asked for.
    dcb.fParity = state.parity != SerialLineState::Parity::None;
    switch (state.stopBits) {
    case SerialLineState::StopBits::One:
        dcb.StopBits = ONESTOPBIT;
        break;
    case SerialLineState::StopBits::OneAndHalf:
        dcb.StopBits = ONE5STOPBITS;
        break;
    case SerialLineState::StopBits::Two:
        dcb.StopBits = TWOSTOPBITS;
        break;
    }
    // Hardware flow control turns on CTS output flow and RTS handshaking; software turns on
    // XON/XOFF both ways. DSR flow is off in every block built here.
    const bool hardware = state.flowControl == SerialLineState::FlowControl::Hardware;
    const bool software = state.flowControl == SerialLineState::FlowControl::Software;
    dcb.fOutxCtsFlow = hardware;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fRtsControl = hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    // DTR is raised in every block built here, whatever the flow control.
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fOutX = software;
    dcb.fInX = software;
    return dcb;
}

// Reads a block back into the component's terms. Parity and stop-bit codes outside the listed ones
// read as None and one stop bit.
SerialLineState fromBlock(const DCB &dcb)
{
    SerialLineState state;
    state.baudRate = dcb.BaudRate;
    state.dataBits = dcb.ByteSize;
    switch (dcb.Parity) {
    case ODDPARITY:
        state.parity = SerialLineState::Parity::Odd;
        break;
    case EVENPARITY:
        state.parity = SerialLineState::Parity::Even;
        break;
    case MARKPARITY:
        state.parity = SerialLineState::Parity::Mark;
        break;
    case SPACEPARITY:
        state.parity = SerialLineState::Parity::Space;
        break;
    default:
        state.parity = SerialLineState::Parity::None;
        break;
    }
    switch (dcb.StopBits) {
    case ONE5STOPBITS:
        state.stopBits = SerialLineState::StopBits::OneAndHalf;
        break;
    case TWOSTOPBITS:
        state.stopBits = SerialLineState::StopBits::Two;
        break;
    default:
        state.stopBits = SerialLineState::StopBits::One;
        break;
    }
    // Hardware wins when both kinds are set in the block; CTS output flow or RTS handshaking alone
    // counts as hardware.
    if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE)
        state.flowControl = SerialLineState::FlowControl::Hardware;
    else if (dcb.fOutX || dcb.fInX)
        state.flowControl = SerialLineState::FlowControl::Software;
    else
        state.flowControl = SerialLineState::FlowControl::None;
    return state;
}

} // namespace

// The factory of the Windows build, in place of the QSerialPort one.
std::unique_ptr<SerialDevice> createSerialDevice()
{
    return std::make_unique<WinSerialDevice>();
}

WinSerialDevice::WinSerialDevice()
    : m_handle(INVALID_HANDLE_VALUE)
{ }

// Destroying an open device closes its handle, and the result of that close is dropped.
WinSerialDevice::~WinSerialDevice()
{
    close();
}

bool WinSerialDevice::isOpen() const
{
    return m_handle != INVALID_HANDLE_VALUE;
}

bool WinSerialDevice::open(const QString &portText)
{
    // An open device stays as it is, as a second open of a Windows handle leaves the first one.
    if (isOpen())
        return false;
    const std::wstring path = serialDevicePath(portText).toStdWString();
    // Share mode 0 opens the port exclusively. A port held elsewhere fails to open, and m_handle
    // then holds INVALID_HANDLE_VALUE.
    m_handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    // The block of a previous port must not seed the settings of this one.
    m_lastBlock.clear();
    return isOpen();
}

bool WinSerialDevice::close()
{
    if (!isOpen())
        return false;
    const bool closed = CloseHandle(m_handle);
    // The handle is gone either way: a failed close cannot be retried on it.
    m_handle = INVALID_HANDLE_VALUE;
    return closed;
}

// Negative sizes are rejected before the DWORD casts would turn them into huge values.
bool WinSerialDevice::setQueueSizes(int inputBytes, int outputBytes)
{
    if (!isOpen() || inputBytes < 0 || outputBytes < 0)
        return false;
    return SetupComm(m_handle, DWORD(inputBytes), DWORD(outputBytes));
}

// Besides reporting the state, keeps the full block as the base for later buildState and
// writeState calls.
bool WinSerialDevice::readState(SerialLineState &state)
{
    if (!isOpen())
        return false;
    DCB dcb;
    memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(m_handle, &dcb))
        return false;
    m_lastBlock = QByteArray(reinterpret_cast<const char *>(&dcb), int(sizeof dcb));
    state = fromBlock(dcb);
    return true;
}

// Needs no open handle, since it only edits a block. BuildCommDCBW writes the keys the mode text
// names into a block based on the given state and the last stored block.
bool WinSerialDevice::buildState(const QString &mode, SerialLineState &state)
{
    DCB dcb = toBlock(m_lastBlock, state);
    const std::wstring text = mode.toStdWString();
    if (!BuildCommDCBW(text.c_str(), &dcb))
        return false;
    // A mode text without handshake keys asks for none, whatever the block held before.
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE)
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
    // The adjusted block becomes the new base, so the fields the mode text set beyond the state's
    // reach are kept for the next writeState.
    m_lastBlock = QByteArray(reinterpret_cast<const char *>(&dcb), int(sizeof dcb));
    state = fromBlock(dcb);
    return true;
}

bool WinSerialDevice::writeState(const SerialLineState &state)
{
    // Rejects data-bit counts outside 5..8 and a zero rate before the system is asked.
    if (!isOpen() || state.dataBits < 5 || state.dataBits > 8 || state.baudRate == 0)
        return false;
    // The state's values are laid over the last stored block, so, for example, an XonLim read from
    // the device is written back unchanged.
    DCB dcb = toBlock(m_lastBlock, state);
    return SetCommState(m_handle, &dcb);
}

bool WinSerialDevice::setTimeouts(const SerialTimeouts &timeouts)
{
    if (!isOpen())
        return false;
    COMMTIMEOUTS limits;
    limits.ReadIntervalTimeout = timeouts.readInterval;
    limits.ReadTotalTimeoutMultiplier = timeouts.readTotalMultiplier;
    limits.ReadTotalTimeoutConstant = timeouts.readTotalConstant;
    limits.WriteTotalTimeoutMultiplier = timeouts.writeTotalMultiplier;
    limits.WriteTotalTimeoutConstant = timeouts.writeTotalConstant;
    // All zero would make a read wait until the whole count has come: a silent line would
    // hang the caller. A read that takes what has arrived is asked for instead.
    if (limits.ReadIntervalTimeout == 0 && limits.ReadTotalTimeoutMultiplier == 0
        && limits.ReadTotalTimeoutConstant == 0)
        limits.ReadIntervalTimeout = MAXDWORD;
    return SetCommTimeouts(m_handle, &limits);
}

bool WinSerialDevice::write(const QByteArray &bytes)
{
    if (!isOpen())
        return false;
    DWORD written = 0;
    // Synchronous write: WriteFile returns once the bytes are sent or the write time limit ends.
    if (!WriteFile(m_handle, bytes.constData(), DWORD(bytes.size()), &written, nullptr))
        return false;
    // A write cut short by its time limit succeeds as a call but is reported as false here.
    return written == DWORD(bytes.size());
}

bool WinSerialDevice::read(QByteArray &bytes, int maxCount)
{
    bytes.clear();
    if (!isOpen() || maxCount <= 0)
        return false;
    // The buffer is sized for the largest possible read and trimmed afterwards to what ReadFile
    // reports.
    bytes.resize(maxCount);
    DWORD count = 0;
    const bool ok = ReadFile(m_handle, bytes.data(), DWORD(maxCount), &count, nullptr);
    // For example, a 160-byte read that gets 12 bytes before its time limit leaves bytes 12 long;
    // min keeps the size within maxCount.
    bytes.resize(int(std::min<DWORD>(count, DWORD(maxCount))));
    // Getting fewer bytes, or none, is still success; only a failed ReadFile answers false.
    return ok;
}
