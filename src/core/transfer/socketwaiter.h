// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/common/plimerror.h"
#include "core/common/waitstrategy.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <functional>

class QAbstractSocket;

// Waits on a connected socket for what the controller owes: a number of bytes, a line, or the
// connection itself. A wait ends as soon as the data is there, the socket fails or the time
// limit has passed; a wait that does not succeed throws PlimError with the reason.
//
// A controller answers within a few milliseconds, and the exchanges let the windows process
// their events once per segment; so a wait first blocks on the socket alone for a short while,
// which costs no more than a plain blocking read. An answer that takes longer is waited for in
// a local event loop, which keeps the windows alive however long the controller takes.
class SocketWaiter
{
public:
    // Longest time a single wait may take before the controller counts as lost.
    static constexpr int DefaultTimeLimitMs = 10000;
    // Longest line a controller may send (greeting, replies), CR LF not counted. Anything longer
    // is not a controller talking.
    static constexpr int MaxLineLength = 4096;
    // The socket never holds more than this much unread input; a peer that sends faster than
    // we read waits in its own send buffer.
    static constexpr qint64 ReadBufferSize = 64 * 1024;

    explicit SocketWaiter(QAbstractSocket &socket, int timeLimitMs = DefaultTimeLimitMs);

    void setTimeLimit(int ms) { m_timeLimitMs = ms; }
    int timeLimit() const { return m_timeLimitMs; }
    // A limit for a whole exchange on top of the one for each wait: once it has passed, every
    // wait fails at once. The default, Forever, sets no such limit.
    void setDeadline(QDeadlineTimer deadline) { m_deadline = deadline; }

    // After connectToHost: waits until the connection exists. On failure the attempt is aborted.
    void waitForConnected();
    // Exactly n bytes.
    QByteArray readExactly(int n);
    // The bytes up to the first CR LF, which is consumed but not returned. A lone CR or LF is
    // part of the line. A line longer than MaxLineLength fails as soon as that is certain.
    QByteArray readLine();
    // Drops whatever has been received but not read yet.
    void discardInput();
    // Queues the bytes and hands them to the network at once.
    void send(const QByteArray &bytes);

    // Waits block on the socket first again: an exchange begins, perhaps with another peer.
    void preferBlocking() { m_strategy.reset(); }

    // Whether a wait has failed (time limit, deadline, a broken or overlong answer). The
    // controller may still send what it owed, and nothing tells that apart from the answer to
    // the next request: the connection is no longer fit for another exchange.
    bool waitFailed() const { return m_waitFailed; }

    // The failures this class reports itself, worded for the windows and for the log.
    static PlimError timeoutError();
    static PlimError connectTimeoutError();
    static PlimError notConnectedError();
    static PlimError lineTooLongError();
    static PlimError deadlineError();
    static PlimError interruptedError();

private:
    // Waits until done() is true; a wait that fails is remembered (waitFailed).
    void waitUntil(const std::function<bool()> &done);
    void waitFor(const std::function<bool()> &done);
    PlimError failure() const;

    QAbstractSocket &m_socket;
    int m_timeLimitMs;
    QDeadlineTimer m_deadline {QDeadlineTimer::Forever};
    WaitStrategy m_strategy;
    bool m_waitFailed = false;
};
