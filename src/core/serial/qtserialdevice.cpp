// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/serial/qtserialdevice.h"

#include "core/common/boundedwait.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QSerialPort>

namespace {

// Maps the component's parity to Qt's. None, and any value outside the listed cases, falls through
// to NoParity.
QSerialPort::Parity toQt(SerialLineState::Parity parity)
{
    switch (parity) {
    case SerialLineState::Parity::Even:
        return QSerialPort::EvenParity;
    case SerialLineState::Parity::Odd:
        return QSerialPort::OddParity;
    case SerialLineState::Parity::Mark:
        return QSerialPort::MarkParity;
    case SerialLineState::Parity::Space:
        return QSerialPort::SpaceParity;
    case SerialLineState::Parity::None:
        break;
    }
    return QSerialPort::NoParity;
}

// The reverse mapping. Qt values with no counterpart, such as UnknownParity, read as None.
SerialLineState::Parity fromQt(QSerialPort::Parity parity)
{
    switch (parity) {
    case QSerialPort::EvenParity:
        return SerialLineState::Parity::Even;
    case QSerialPort::OddParity:
        return SerialLineState::Parity::Odd;
    case QSerialPort::MarkParity:
        return SerialLineState::Parity::Mark;
    case QSerialPort::SpaceParity:
        return SerialLineState::Parity::Space;
    default:
        return SerialLineState::Parity::None;
    }
}

// OneAndHalf and Two map directly; One falls through to OneStop after the switch.
QSerialPort::StopBits toQt(SerialLineState::StopBits stopBits)
{
    switch (stopBits) {
    case SerialLineState::StopBits::OneAndHalf:
        return QSerialPort::OneAndHalfStop;
    case SerialLineState::StopBits::Two:
        return QSerialPort::TwoStop;
    case SerialLineState::StopBits::One:
        break;
    }
    return QSerialPort::OneStop;
}

// Stop-bit values from Qt that are not listed, UnknownStopBits included, read as one stop bit.
SerialLineState::StopBits fromQt(QSerialPort::StopBits stopBits)
{
    switch (stopBits) {
    case QSerialPort::OneAndHalfStop:
        return SerialLineState::StopBits::OneAndHalf;
    case QSerialPort::TwoStop:
        return SerialLineState::StopBits::Two;
    default:
        return SerialLineState::StopBits::One;
    }
}

QSerialPort::FlowControl toQt(SerialLineState::FlowControl flow)
{
    switch (flow) {
    case SerialLineState::FlowControl::Hardware:
        return QSerialPort::HardwareControl;
    case SerialLineState::FlowControl::Software:
        return QSerialPort::SoftwareControl;
    case SerialLineState::FlowControl::None:
        break;
    }
    return QSerialPort::NoFlowControl;
}

// Qt flow-control values other than hardware and software, UnknownFlowControl included, read as no
// flow control.
SerialLineState::FlowControl fromQt(QSerialPort::FlowControl flow)
{
    switch (flow) {
    case QSerialPort::HardwareControl:
        return SerialLineState::FlowControl::Hardware;
    case QSerialPort::SoftwareControl:
        return SerialLineState::FlowControl::Software;
    default:
        return SerialLineState::FlowControl::None;
    }
}

} // namespace

// The factory of non-Windows builds; serialdevice_win.cpp supplies the Windows one.
std::unique_ptr<SerialDevice> createSerialDevice()
{
    return std::make_unique<QtSerialDevice>();
}

QtSerialDevice::QtSerialDevice() = default;

QtSerialDevice::~QtSerialDevice() = default;

// A device that was never opened has no port object. After close the object stays but reports
// closed.
bool QtSerialDevice::isOpen() const
{
    return m_port && m_port->isOpen();
}

bool QtSerialDevice::open(const QString &portText)
{
    // An open device stays as it is, as a second open of a Windows handle leaves the first one.
    if (isOpen())
        return false;
    // Each open starts from a fresh port object, which replaces the one of an earlier, closed
    // session.
    m_port = std::make_unique<QSerialPort>();
    m_port->setPortName(serialDevicePath(portText));
    // The time limits go back to all zero, so a read or write before setTimeouts gets a deadline
    // that has already passed.
    m_timeouts = SerialTimeouts();
    // The answer is QSerialPort's own; on failure isOpen stays false and a later open may try
    // again.
    return m_port->open(QIODevice::ReadWrite);
}

bool QtSerialDevice::close()
{
    if (!isOpen())
        return false;
    // The port object is kept after closing; only the next open replaces it.
    m_port->close();
    return true;
}

bool QtSerialDevice::setQueueSizes(int inputBytes, int /*outputBytes*/)
{
    // Qt buffers outgoing bytes without limit; only the incoming side has a bound to set.
    if (!isOpen())
        return false;
    m_port->setReadBufferSize(inputBytes);
    return true;
}

bool QtSerialDevice::readState(SerialLineState &state)
{
    if (!isOpen())
        return false;
    // QSerialPort's DataBits values equal the bit counts (Data5 is 5 ... Data8 is 8), so the cast
    // gives the number directly.
    state.baudRate = quint32(m_port->baudRate());
    state.parity = fromQt(m_port->parity());
    state.dataBits = int(m_port->dataBits());
    state.stopBits = fromQt(m_port->stopBits());
    state.flowControl = fromQt(m_port->flowControl());
    return true;
}

bool QtSerialDevice::writeState(const SerialLineState &state)
{
    // Rejects bit counts QSerialPort has no value for, and baud rates that setBaudRate's qint32
    // cannot hold, before the port is touched.
    if (!isOpen() || state.dataBits < 5 || state.dataBits > 8 || state.baudRate == 0
        || state.baudRate > quint32(std::numeric_limits<qint32>::max()))
        return false;
    // Each setter runs even when an earlier one failed, because the call stands before "&& ok";
    // the answer is true only if all five succeeded.
    bool ok = m_port->setBaudRate(qint32(state.baudRate));
    ok = m_port->setDataBits(QSerialPort::DataBits(state.dataBits)) && ok;
    ok = m_port->setParity(toQt(state.parity)) && ok;
    ok = m_port->setStopBits(toQt(state.stopBits)) && ok;
    ok = m_port->setFlowControl(toQt(state.flowControl)) && ok;
    return ok;
}

bool QtSerialDevice::setTimeouts(const SerialTimeouts &timeouts)
{
    if (!isOpen())
        return false;
    // The limits are only stored here; write and read turn them into deadlines.
    m_timeouts = timeouts;
    return true;
}

bool QtSerialDevice::write(const QByteArray &bytes)
{
    if (!isOpen())
        return false;
    // The time allowed for the whole write. For example, constant 100 and multiplier 2 with 10
    // bytes give 120 ms.
    const qint64 limit = qint64(m_timeouts.writeTotalConstant)
        + qint64(m_timeouts.writeTotalMultiplier) * bytes.size();
    const QDeadlineTimer deadline(limit);
    if (m_port->write(bytes) != bytes.size())
        return false;
    // Blocks in waitForBytesWritten for what is left of the deadline, without the event loop,
    // until the queue drains, the deadline passes or a wait fails.
    while (m_port->bytesToWrite() > 0) {
        if (deadline.hasExpired() || !m_port->waitForBytesWritten(int(deadline.remainingTime())))
            break;
    }
    // Success means every byte has left Qt's buffer. A write cut short by the deadline answers
    // false even though its bytes were queued.
    return m_port->bytesToWrite() == 0;
}

bool QtSerialDevice::read(QByteArray &bytes, int maxCount)
{
    bytes.clear();
    if (!isOpen() || maxCount <= 0)
        return false;
    // For example, constant 800 and multiplier 0 give a 160-byte read 800 ms; constant 100 and
    // multiplier 1 give it 260 ms.
    const qint64 limit
        = qint64(m_timeouts.readTotalConstant) + qint64(m_timeouts.readTotalMultiplier) * maxCount;
    const QDeadlineTimer deadline(limit);
    // From here on only the guarded port is used: the wait runs the event loop, and whatever
    // runs there may close this device or delete it.
    const QPointer<QSerialPort> port = m_port.get();
    // The readyRead and errorOccurred signals are registered so that new bytes or an error are
    // noticed before the deadline.
    BoundedWait wait(deadline);
    wait.wakeOn(port.data(), &QSerialPort::readyRead);
    wait.wakeOn(port.data(), &QSerialPort::errorOccurred);
    // While its close or its end is told, the port is still open: they end the wait, and the
    // port is looked at once they are done.
    wait.stopOn(port.data(), &QSerialPort::aboutToClose);
    wait.stopOn(port.data(), &QObject::destroyed);
    // Ends the wait early in any of these cases: the port is gone or closed, the requested count
    // is buffered, or the device was lost (ResourceError, as when it is removed).
    wait.run([&] {
        return !port || !port->isOpen() || port->bytesAvailable() >= maxCount
            || port->error() == QSerialPort::ResourceError;
    });
    // A port closed or deleted during the wait gives false, with bytes left empty.
    if (!port || !port->isOpen())
        return false;
    // Takes at most maxCount of what is buffered. After the deadline this may be fewer bytes or
    // none, which still counts as success.
    bytes = port->read(maxCount);
    // A lost device answers false, though bytes still holds what was read before the loss.
    return port->error() != QSerialPort::ResourceError;
}
