// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// Decides how a wait for a peer's answer begins: blocking on the socket alone, which costs no
// more than a plain blocking read, or at once in a local event loop.
//
// A peer that lives in this program's own thread (a simulator, a test double) can only answer
// while the event loop runs: for it, every blocking slice is time lost. Such a peer's answer
// comes at once when the loop starts. So does, now and then, a real device's on a busy machine
// that did not let it answer within the slice; one quick answer in the loop therefore proves
// nothing, two in a row do.
class WaitStrategy
{
public:
    // How soon after the event loop starts an answer comes from a peer in this thread
    static constexpr qint64 InThreadAnswerNs = 2'000'000;
    static constexpr int QuickLoopAnswersForLoop = 2;

    bool blocksFirst() const { return m_quickLoopAnswers < QuickLoopAnswersForLoop; }
    // The answer came while the wait blocked on the socket.
    void answeredBlocking() { m_quickLoopAnswers = 0; }
    // The answer came this long after the event loop started. Once decided, the loop stays
    // first until reset.
    void answeredInLoop(qint64 nsecsAfterLoopStart)
    {
        if (blocksFirst())
            m_quickLoopAnswers
                = nsecsAfterLoopStart < InThreadAnswerNs ? m_quickLoopAnswers + 1 : 0;
    }
    // Waits block first again: an exchange begins, perhaps with another peer.
    void reset() { m_quickLoopAnswers = 0; }

private:
    int m_quickLoopAnswers = 0;
};
