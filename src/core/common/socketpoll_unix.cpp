// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/common/socketpoll.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

// Returns Readable, TimedOut or Unsupported. The deadline is fixed before the loop, so a retry
// after EINTR waits only for the time left: with 500 ms asked and a signal after 200 ms, the next
// poll gets about 300 ms. A negative timeout is clamped to 0, which makes the poll a check that
// returns at once.
SocketPollResult pollReadable(qintptr descriptor, int timeoutMs)
{
    if (descriptor < 0)
        return SocketPollResult::Unsupported;
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    for (;;) {
        pollfd entry {int(descriptor), POLLIN, 0};
        const int ready = ::poll(&entry, 1, int(deadline.remainingTime()));
        // poll counts any returned event as ready, including error or hang-up, so these also come
        // back as Readable and the next read shows which it was.
        if (ready > 0)
            return SocketPollResult::Readable;
        if (ready == 0)
            return SocketPollResult::TimedOut;
        if (errno != EINTR)
            return SocketPollResult::Unsupported;
    }
}

qint64 sendNow(qintptr descriptor, const char *data, qint64 size)
{
    if (descriptor < 0)
        return -1;
    for (;;) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE (-1) instead of raising
        // SIGPIPE, which by default ends the process. The result may be fewer bytes than size.
        const ssize_t sent = ::send(int(descriptor), data, size_t(size), MSG_NOSIGNAL);
        if (sent >= 0)
            return sent;
        if (errno != EINTR)
            return -1;
    }
}

qint64 sendSome(qintptr descriptor, const char *data, qint64 size)
{
    if (descriptor < 0)
        return -1;
    for (;;) {
        const ssize_t sent
            = ::send(int(descriptor), data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0)
            return sent;
        // A full send buffer is reported as 0 bytes sent rather than as an error.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

qint64 receiveNow(qintptr descriptor, char *data, qint64 maxSize)
{
    // A zero maxSize is rejected, so a 0 from recv below can only mean the peer closed the
    // connection.
    if (descriptor < 0 || maxSize <= 0)
        return -1;
    for (;;) {
        // With no data waiting, EAGAIN is not singled out and falls through to the -1 below.
        const ssize_t received = ::recv(int(descriptor), data, size_t(maxSize), MSG_DONTWAIT);
        if (received >= 0)
            return received;
        if (errno != EINTR)
            return -1;
    }
}
