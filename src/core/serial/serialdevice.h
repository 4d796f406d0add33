// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

// Line settings of an open serial device, as the device reports them and as they are written
// back to it.
struct SerialLineState
{
    enum class Parity { None, Even, Odd, Mark, Space };
    enum class StopBits { One, OneAndHalf, Two };
    enum class FlowControl { None, Hardware, Software };

    quint32 baudRate = 9600;
    Parity parity = Parity::None;
    int dataBits = 8;
    StopBits stopBits = StopBits::One;
    FlowControl flowControl = FlowControl::None;

    bool operator==(const SerialLineState &other) const
    {
        return baudRate == other.baudRate && parity == other.parity && dataBits == other.dataBits
            && stopBits == other.stopBits && flowControl == other.flowControl;
    }
    bool operator!=(const SerialLineState &other) const { return !(*this == other); }
};

// Time limits of reads and writes, in milliseconds. A read ends when the requested count has
// arrived or readTotalConstant + readTotalMultiplier * count after it began; a write has
// writeTotalConstant + writeTotalMultiplier * count to complete. A total of zero does not wait
// at all: the read takes what has arrived, so a caller never hangs on a silent line.
// readInterval (a limit between two bytes) is kept but not used: every caller here passes 0.
struct SerialTimeouts
{
    quint32 readInterval = 0;
    quint32 readTotalMultiplier = 0;
    quint32 readTotalConstant = 0;
    quint32 writeTotalMultiplier = 0;
    quint32 writeTotalConstant = 0;
};

// Sets baud rate, parity, data bits and stop bits from a mode text such as
// "baud=9600 parity=N data=8 stop=1" (stop bits "1", "1.5" or "2") and turns flow control
// off. Returns false, leaving the state untouched, when the text holds an unknown key or value.
bool applySerialMode(const QString &mode, SerialLineState &state);

// The device path that a port text names on this machine. The environment variable
// PLIMSUITE_<port text> (for example PLIMSUITE_COM3=/dev/ttyUSB0) names it on any platform;
// otherwise Windows opens \\.\COMn and other systems map COMn to /dev/ttyS(n-1).
QString serialDevicePath(const QString &portText);

// The few device operations the serial port component needs: open exclusively, set the queue
// sizes, read and write the line settings, set the time limits, write bytes, read bytes, close.
// Each answers whether it succeeded, as the platform does; none throws.
class SerialDevice
{
public:
    virtual ~SerialDevice() = default;

    // Opens the device that the port text ("COM1" ... "COM14") names, for reading and writing,
    // shared with nobody.
    virtual bool open(const QString &portText) = 0;
    virtual bool close() = 0;
    virtual bool setQueueSizes(int inputBytes, int outputBytes) = 0;
    virtual bool readState(SerialLineState &state) = 0;
    // Puts the settings of a mode text into the state (applySerialMode) without touching the
    // device.
    virtual bool buildState(const QString &mode, SerialLineState &state)
    {
        return applySerialMode(mode, state);
    }
    virtual bool writeState(const SerialLineState &state) = 0;
    virtual bool setTimeouts(const SerialTimeouts &timeouts) = 0;
    // Writes all bytes within the write time limit.
    virtual bool write(const QByteArray &bytes) = 0;
    // Reads up to maxCount bytes, waiting as the read time limit says; bytes receives what
    // arrived even when the answer is false.
    virtual bool read(QByteArray &bytes, int maxCount) = 0;
};

// The serial device of this platform: Win32 communication functions on Windows, QSerialPort
// elsewhere.
std::unique_ptr<SerialDevice> createSerialDevice();
