// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/simanswerqueue.h"

// A negative delay is clamped to 0, so it behaves like no delay: post() runs each answer at once,
// unqueued.
SimAnswerQueue::SimAnswerQueue(int delayMs, QObject *parent)
    : QObject(parent)
    , m_delayMs(qMax(0, delayMs))
{
    m_clock.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SimAnswerQueue::runDue);
}

void SimAnswerQueue::post(QObject *target, std::function<void()> answer)
{
    if (m_delayMs == 0) {
        answer();
        return;
    }
    // The due time is the queue's own clock in milliseconds plus the delay. For example, an answer
    // posted at 1000 ms with a 250 ms delay falls due at 1250 ms.
    m_entries.push_back({m_clock.elapsed() + m_delayMs, target, std::move(answer)});
    if (!m_timer.isActive())
        m_timer.start(m_delayMs);
}

void SimAnswerQueue::runDue()
{
    const qint64 now = m_clock.elapsed();
    // Every entry has the same delay, so the front entry is always the earliest. The loop stops at
    // the first entry that is not yet due.
    while (!m_entries.empty() && m_entries.front().due <= now) {
        Entry entry = std::move(m_entries.front());
        m_entries.pop_front();
        // A QPointer becomes null once its object is destroyed, so the answer is dropped rather
        // than run.
        if (entry.target)
            entry.answer();
    }
    // The timer is restarted for the time left until the new front entry falls due.
    if (!m_entries.empty())
        m_timer.start(int(m_entries.front().due - now));
}

#include "moc_simanswerqueue.cpp"
