#include "core/common/socketpoll.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <poll.h>

SocketPollResult pollReadable(qintptr descriptor, int timeoutMs)
{
    if (descriptor < 0)
        return SocketPollResult::Unsupported;
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    for (;;) {
        pollfd entry {int(descriptor), POLLIN, 0};
        const int ready = ::poll(&entry, 1, int(deadline.remainingTime()));
        if (ready > 0)
            return SocketPollResult::Readable;
        if (ready == 0)
            return SocketPollResult::TimedOut;
        if (errno != EINTR)
            return SocketPollResult::Unsupported;
    }
}
