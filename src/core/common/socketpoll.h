#pragma once

#include <QtGlobal>

// Blocks until a socket has something to read (data, or the peer's end of the connection),
// the socket fails, or the time is up. Lets a wait sit on the socket alone instead of running
// an event loop. One small implementation per platform.
enum class SocketPollResult { Readable, TimedOut, Unsupported };

SocketPollResult pollReadable(qintptr descriptor, int timeoutMs);
