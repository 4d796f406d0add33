// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

class QAbstractSocket;

// Opens the TCP connection to a controller and reads its greeting, the one way the transfer
// window, the module test window and the command-line tool do it: over IPv4, as discovery finds
// controllers; every wait bounded by the time limit; each request sent at once (TCP_NODELAY),
// since every one is a small write answered before the next.
class ControllerConnect
{
public:
    // Called once the connection exists and before the greeting is read: a window shows the
    // connection as open from here on, also when the greeting then does not come.
    using ConnectedHandler = std::function<void()>;

    // Drops whatever connection the socket had, connects to host:port and returns the greeting
    // line as text. Throws PlimError when the connection cannot be made in time (the attempt
    // is aborted) or the greeting does not arrive in time (the connection stays open).
    static QString open(QAbstractSocket &socket, const QString &host, quint16 port, int timeLimitMs,
                        const ConnectedHandler &connected = {});
};
