// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/controllerconnect.h"

#include "core/protocol/imageprotocol.h"
#include "core/transfer/socketwaiter.h"

#include <QAbstractSocket>
#include <QVariant>

QString ControllerConnect::open(QAbstractSocket &socket, const QString &host, quint16 port,
                                int timeLimitMs, const ConnectedHandler &connected)
{
    SocketWaiter waiter(socket, timeLimitMs);
    // Aborting first drops any earlier connection together with its unread input, so the greeting
    // read below can only come from this connection.
    socket.abort();
    socket.connectToHost(host.trimmed(), port, QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
    waiter.waitForConnected();
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (connected)
        connected();
    // Reached only once connected, because waitForConnected throws otherwise; readLine throws when
    // no CR LF line arrives within the same time limit.
    return ImageProtocol::lineText(waiter.readLine());
}
