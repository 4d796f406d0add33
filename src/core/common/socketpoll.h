#pragma once

#include <QtGlobal>

// Blocks until a socket has something to read (data, or the peer's end of the connection),
// the socket fails, or the time is up. Lets a wait sit on the socket alone instead of running
// an event loop. One small implementation per platform.
enum class SocketPollResult { Readable, TimedOut, Unsupported };

SocketPollResult pollReadable(qintptr descriptor, int timeoutMs);

// Hands bytes to a connected stream socket at once, without the socket class's write buffer
// (which would register and unregister a write notifier with the event dispatcher for every
// request). Returns how many bytes the network took, or -1 when it took none (the socket's
// buffer is full, the connection failed, or the platform has no such call); the caller then
// queues the rest the usual way, which also reports any failure.
qint64 sendNow(qintptr descriptor, const char *data, qint64 size);
