// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>

// Holds the simulated controllers' answers back for a fixed time, as a real controller takes a
// moment to answer. One queue and one timer serve every controller of the program: with a
// fixed delay the answers fall due in the order they were queued. An answer whose object (the
// connection or socket it goes out on) is gone by then is dropped.
class SimAnswerQueue : public QObject
{
    Q_OBJECT
public:
    explicit SimAnswerQueue(int delayMs, QObject *parent = nullptr);

    int delay() const { return m_delayMs; }
    // Runs the answer after the delay (at once, without queueing, when the delay is 0).
    void post(QObject *target, std::function<void()> answer);

private:
    struct Entry
    {
        qint64 due;
        QPointer<QObject> target;
        std::function<void()> answer;
    };
    void runDue();

    int m_delayMs;
    QElapsedTimer m_clock;
    QTimer m_timer;
    std::deque<Entry> m_entries;
};
