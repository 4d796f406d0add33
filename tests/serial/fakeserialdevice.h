// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/serial/serialdevice.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QStringList>

#include <memory>

// What a FakeSerialDevice was asked, and how it answers. It outlives the device, so a test can
// look at it after the component that owned the device is gone.
struct FakeSerialLog
{
    // One entry per call, for example "open COM4", "setQueueSizes 10000 512", "readState",
    // "buildState baud=9600 parity=N data=8 stop=1", "writeState", "setTimeouts 0 0 800 0 1000",
    // "write", "read 160", "close"
    QStringList calls;
    // Operations (the first word of a call) that answer false
    QSet<QString> failing;
    // The settings the device holds; readState reports them, writeState replaces them
    SerialLineState deviceState;
    QList<SerialLineState> writtenStates;
    QList<QByteArray> writes;
    // Handed out by the next read, up to the count asked for
    QByteArray incoming;
    bool open = false;
};

// A device layer that records every call and answers as the test says.
class FakeSerialDevice final : public SerialDevice
{
public:
    explicit FakeSerialDevice(std::shared_ptr<FakeSerialLog> log)
        : m_log(std::move(log))
    { }

    bool open(const QString &portText) override
    {
        if (!record(QStringLiteral("open ") + portText))
            return false;
        m_log->open = true;
        return true;
    }
    bool close() override
    {
        if (!record(QStringLiteral("close")))
            return false;
        m_log->open = false;
        return true;
    }
    bool setQueueSizes(int inputBytes, int outputBytes) override
    {
        return record(QStringLiteral("setQueueSizes %1 %2").arg(inputBytes).arg(outputBytes));
    }
    bool readState(SerialLineState &state) override
    {
        if (!record(QStringLiteral("readState")))
            return false;
        state = m_log->deviceState;
        return true;
    }
    bool buildState(const QString &mode, SerialLineState &state) override
    {
        if (!record(QStringLiteral("buildState ") + mode))
            return false;
        return SerialDevice::buildState(mode, state);
    }
    bool writeState(const SerialLineState &state) override
    {
        m_log->writtenStates.append(state);
        if (!record(QStringLiteral("writeState")))
            return false;
        m_log->deviceState = state;
        return true;
    }
    bool setTimeouts(const SerialTimeouts &t) override
    {
        return record(QStringLiteral("setTimeouts %1 %2 %3 %4 %5")
                          .arg(t.readInterval)
                          .arg(t.readTotalMultiplier)
                          .arg(t.readTotalConstant)
                          .arg(t.writeTotalMultiplier)
                          .arg(t.writeTotalConstant));
    }
    bool write(const QByteArray &bytes) override
    {
        m_log->writes.append(bytes);
        return record(QStringLiteral("write"));
    }
    bool read(QByteArray &bytes, int maxCount) override
    {
        bytes = m_log->incoming.left(maxCount);
        m_log->incoming.remove(0, bytes.size());
        return record(QStringLiteral("read %1").arg(maxCount));
    }

private:
    bool record(const QString &call)
    {
        m_log->calls.append(call);
        return !m_log->failing.contains(call.section(QLatin1Char(' '), 0, 0));
    }

    std::shared_ptr<FakeSerialLog> m_log;
};
