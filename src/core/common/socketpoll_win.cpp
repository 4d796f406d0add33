// SPDX-License-Identifier: GPL-3.0-or-later
// WSAPoll came with Windows Vista
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0600
#undef _WIN32_WINNT
// Raising the target to 0x0600 makes winsock2.h declare WSAPoll and WSAPOLLFD.
#define _WIN32_WINNT 0x0600
#endif
#include "core/common/socketpoll.h"

#include <winsock2.h>
#include <climits>

// Unlike the POSIX version there is no retry loop: any WSAPoll failure is Unsupported. The timeout
// is clamped at 0 because a negative value would make WSAPoll wait without limit.
SocketPollResult pollReadable(qintptr descriptor, int timeoutMs)
{
    if (descriptor < 0)
        return SocketPollResult::Unsupported;
    WSAPOLLFD entry {};
    entry.fd = SOCKET(descriptor);
    entry.events = POLLRDNORM;
    const int ready = WSAPoll(&entry, 1, qMax(0, timeoutMs));
    if (ready > 0)
        return SocketPollResult::Readable;
    if (ready == 0)
        return SocketPollResult::TimedOut;
    return SocketPollResult::Unsupported;
}

qint64 sendNow(qintptr descriptor, const char *data, qint64 size)
{
    if (descriptor < 0)
        return -1;
    // Winsock takes an int length, so sizes above INT_MAX are capped and the caller gets back at
    // most INT_MAX bytes sent. No flag is needed here, since Windows raises no SIGPIPE.
    const int sent = ::send(SOCKET(descriptor), data, int(qMin<qint64>(size, INT_MAX)), 0);
    return sent == SOCKET_ERROR ? -1 : sent;
}

qint64 sendSome(qintptr descriptor, const char *data, qint64 size)
{
    if (descriptor < 0)
        return -1;
    // The socket class keeps its sockets non-blocking: this returns at once
    const int sent = ::send(SOCKET(descriptor), data, int(qMin<qint64>(size, INT_MAX)), 0);
    if (sent != SOCKET_ERROR)
        return sent;
    // WSAEWOULDBLOCK (send buffer full) becomes 0, matching the EAGAIN case of the POSIX version.
    return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

qint64 receiveNow(qintptr descriptor, char *data, qint64 maxSize)
{
    if (descriptor < 0 || maxSize <= 0)
        return -1;
    // The socket class keeps its sockets non-blocking: this returns at once
    const int received = ::recv(SOCKET(descriptor), data, int(qMin<qint64>(maxSize, INT_MAX)), 0);
    // A 0 result means the peer closed. WSAEWOULDBLOCK, meaning no data, comes back as -1 here.
    return received == SOCKET_ERROR ? -1 : received;
}
