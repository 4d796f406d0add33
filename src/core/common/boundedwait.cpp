// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/common/boundedwait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

BoundedWait::BoundedWait(QDeadlineTimer deadline)
    : m_deadline(deadline)
{ }

BoundedWait::~BoundedWait() = default;

void BoundedWait::stop()
{
    m_stopped = true;
    if (m_loop)
        m_loop->quit();
}

void BoundedWait::check()
{
    if (m_done && holds() && m_loop)
        m_loop->quit();
}

bool BoundedWait::holds()
{
    // Once true, the condition is not asked again: what it watches may be gone by then.
    if (!m_holds && m_done)
        m_holds = (*m_done)();
    return m_holds;
}

void BoundedWait::blockFirst(WaitStrategy &strategy, std::function<bool(int)> block)
{
    m_strategy = &strategy;
    m_block = std::move(block);
}

bool BoundedWait::blockOnPeer()
{
    const QDeadlineTimer slice(m_deadline.isForever()
                                   ? BlockingSliceMs
                                   : qMin<qint64>(BlockingSliceMs, m_deadline.remainingTime()));
    while (!m_stopped && !slice.hasExpired()) {
        if (!m_block(int(slice.remainingTime())))
            return false;
        if (holds())
            return true;
    }
    return false;
}

BoundedWait::End BoundedWait::run(const std::function<bool()> &done)
{
    m_done = &done;
    m_holds = false;
    m_timedOut = false;
    const auto finish = [this](End end) {
        m_done = nullptr;
        return end;
    };
    if (holds())
        return finish(End::Done);
    if (m_stopped)
        return finish(End::Stopped);
    if (m_strategy && m_strategy->blocksFirst()) {
        if (blockOnPeer()) {
            m_strategy->answeredBlocking();
            return finish(End::Done);
        }
        if (holds())
            return finish(End::Done);
        if (m_stopped)
            return finish(End::Stopped);
    }
    if (m_deadline.hasExpired())
        return finish(End::TimedOut);

    QElapsedTimer loopTime;
    loopTime.start();
    QEventLoop loop;
    // The connections end with the loop.
    for (const auto &connectTo : m_connections)
        connectTo(&loop);
    // A precise timer: a coarse one may end a wait of seconds a twentieth later than its limit.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, [this, &loop] {
        m_timedOut = true;
        loop.quit();
    });
    if (!m_deadline.isForever())
        timer.start(std::chrono::milliseconds(qMax<qint64>(0, m_deadline.remainingTime())));
    m_loop = &loop;
    loop.exec();
    m_loop = nullptr;

    if (holds()) {
        // Answers that come at once, but only once the loop runs, come from a peer that needs
        // this thread's event loop: blocking on it would only keep it from answering.
        if (m_strategy)
            m_strategy->answeredInLoop(loopTime.nsecsElapsed());
        return finish(End::Done);
    }
    if (m_stopped)
        return finish(End::Stopped);
    return finish(m_timedOut ? End::TimedOut : End::Interrupted);
}
