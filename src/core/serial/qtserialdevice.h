// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/serial/serialdevice.h"

#include <QString>

#include <memory>

class QSerialPort;

// The serial device on Qt's QSerialPort, for Unix tty devices (Windows has serialdevice_win). The
// open is exclusive (no sharing on Windows; a lock file and TIOCEXCL on Unix).
//
// A read waits in a local event loop, so the windows stay alive meanwhile and whatever else is
// queued for the GUI thread (timers, datagrams, clicks) may run before the read returns. The
// device may be closed, or its owner deleted later, during that wait; the read then ends at once.
// A write waits for the bytes to leave without running the event loop.
class QtSerialDevice final : public SerialDevice
{
public:
    QtSerialDevice();
    ~QtSerialDevice() override;

    bool open(const QString &portText) override;
    bool close() override;
    bool setQueueSizes(int inputBytes, int outputBytes) override;
    bool readState(SerialLineState &state) override;
    bool writeState(const SerialLineState &state) override;
    bool setTimeouts(const SerialTimeouts &timeouts) override;
    bool write(const QByteArray &bytes) override;
    bool read(QByteArray &bytes, int maxCount) override;

private:
    bool isOpen() const;

    std::unique_ptr<QSerialPort> m_port;
    SerialTimeouts m_timeouts;
};
