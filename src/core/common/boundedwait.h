// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/common/waitstrategy.h"

#include <QDeadlineTimer>
#include <QObject>

#include <functional>
#include <vector>

class QEventLoop;

// Waits on the GUI thread until a condition holds, never past a deadline: the one way this
// program waits for a controller, a device, a port or its own threads.
//
// The wait runs a local event loop that processes every event, user input included, as the
// windows' "process pending events" between the steps of an exchange does: the windows stay
// alive however long a peer takes. Keeping a second exchange from starting meanwhile is the
// windows' part (they disable the controls that start one), not the wait's; a wait excluding
// user input would only hold the clicks back until that next "process pending events".
//
// The condition is checked at the start and whenever a signal given to wakeOn() comes; a signal
// given to stopOn() ends the wait whatever the condition says. A peer that answers within
// milliseconds is best waited for blocking on it alone (blockFirst): an answer that comes
// within the slice costs no more than a plain blocking read. Waits may nest: a wait started
// from within another one's loop runs to its own end first.
class BoundedWait
{
public:
    enum class End {
        Done, // the condition holds
        TimedOut, // the deadline passed first
        Stopped, // a stop signal came, or stop() was called
        Interrupted, // the event loop was told to quit from outside (the program is ending)
    };

    // How long a wait blocks on its peer before it runs an event loop.
    static constexpr int BlockingSliceMs = 10;

    explicit BoundedWait(QDeadlineTimer deadline);
    ~BoundedWait();
    BoundedWait(const BoundedWait &) = delete;
    BoundedWait &operator=(const BoundedWait &) = delete;

    // The connections are made only when the event loop starts, and end with it: while the
    // wait blocks on its peer, the block function tells what happened (a connection made for
    // every wait would cost a quick answer more than the answer itself).
    template<typename Sender, typename Signal, typename Slot>
    void on(const Sender *sender, Signal signal, Slot slot)
    {
        m_connections.emplace_back([sender, signal, slot](QObject *context) {
            QObject::connect(sender, signal, context, slot);
        });
    }
    template<typename Sender, typename Signal>
    void wakeOn(const Sender *sender, Signal signal)
    {
        on(sender, signal, [this] { check(); });
    }
    template<typename Sender, typename Signal>
    void stopOn(const Sender *sender, Signal signal)
    {
        on(sender, signal, [this] { stop(); });
    }
    void stop();
    // Checks the condition now, for news that comes other than by a signal.
    void check();

    // Before its event loop the wait blocks for up to BlockingSliceMs with block(ms), which
    // waits at most ms for the peer and returns false when nothing came (calling stop() when
    // the peer failed), if the strategy says so; the strategy learns from where each answer
    // came.
    void blockFirst(WaitStrategy &strategy, std::function<bool(int ms)> block);

    // Returns at once when done() already holds; done() must be cheap.
    End run(const std::function<bool()> &done);

private:
    bool holds();
    bool blockOnPeer();

    QDeadlineTimer m_deadline;
    std::vector<std::function<void(QObject *)>> m_connections;
    const std::function<bool()> *m_done = nullptr;
    QEventLoop *m_loop = nullptr;
    WaitStrategy *m_strategy = nullptr;
    std::function<bool(int)> m_block;
    bool m_holds = false;
    bool m_stopped = false;
    bool m_timedOut = false;
};
