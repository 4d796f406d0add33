// SPDX-License-Identifier: GPL-3.0-or-later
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

// Hands bytes to a connected stream socket without waiting and without the socket class, which
// closes a socket at its first failed write, taking with it what the peer said before. Returns
// how many bytes the network took, 0 when its buffer is full (wait until the socket is
// writable), or -1 when the connection failed.
qint64 sendSome(qintptr descriptor, const char *data, qint64 size);

// Takes what has arrived on a connected stream socket without waiting, past the socket class's
// own buffer: the last words of a peer whose connection is failing, which the socket class
// would discard with the connection. Returns the bytes read, 0 at the peer's end, or -1 when
// nothing is there or the connection failed.
qint64 receiveNow(qintptr descriptor, char *data, qint64 maxSize);
