// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/serial/serialdevice.h"

#include <QString>

// The serial device on the Win32 communication functions: CreateFileW on \\.\COMn without
// sharing, SetupComm, GetCommState, BuildCommDCBW, SetCommState, SetCommTimeouts, ReadFile,
// WriteFile, CloseHandle.
//
// Reads and writes block the calling thread for at most their time limits (800 ms and 1000 ms
// in the serial port component), as the platform's synchronous I/O does; no events run
// meanwhile.
class WinSerialDevice final : public SerialDevice
{
public:
    WinSerialDevice();
    ~WinSerialDevice() override;
    WinSerialDevice(const WinSerialDevice &) = delete;
    WinSerialDevice &operator=(const WinSerialDevice &) = delete;

    bool open(const QString &portText) override;
    bool close() override;
    bool setQueueSizes(int inputBytes, int outputBytes) override;
    bool readState(SerialLineState &state) override;
    bool buildState(const QString &mode, SerialLineState &state) override;
    bool writeState(const SerialLineState &state) override;
    bool setTimeouts(const SerialTimeouts &timeouts) override;
    bool write(const QByteArray &bytes) override;
    bool read(QByteArray &bytes, int maxCount) override;

private:
    bool isOpen() const;

    // The platform's handle (a HANDLE), kept as a pointer so this header needs no windows.h
    void *m_handle;
    // The last device control block read from the device, as raw bytes of a DCB: the fields
    // that SerialLineState does not hold go back to the device as they came.
    QByteArray m_lastBlock;
};
