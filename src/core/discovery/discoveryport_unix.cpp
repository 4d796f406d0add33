// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/discovery/discoveryport.h"

#include <QUdpSocket>

namespace DiscoveryPort {

QHostAddress otherReceiver(quint16 port)
{
    // A socket that does not share its port cannot be bound where another socket already
    // listens on the same address or on the wildcard address: exactly the sockets that would
    // take datagrams sent to that address. The trial sockets send nothing and close at once.
    const QList<QHostAddress> addresses = replyAddresses();
    for (const QHostAddress &address : addresses) {
        QUdpSocket trial;
        if (!trial.bind(address, port, QAbstractSocket::DontShareAddress)
            && trial.error() == QAbstractSocket::AddressInUseError) {
            return address;
        }
    }
    return {};
}

QAbstractSocket::BindMode controllerBindMode(const QHostAddress &address)
{
    if (takesReplies(address))
        return QAbstractSocket::DontShareAddress;
    return QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;
}

} // namespace DiscoveryPort
