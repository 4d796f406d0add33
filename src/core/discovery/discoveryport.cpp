// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/discovery/discoveryport.h"

#include <QNetworkInterface>

namespace DiscoveryPort {

QList<QHostAddress> replyAddresses()
{
    QList<QHostAddress> addresses {QHostAddress(QHostAddress::LocalHost)};
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        if (!(interface.flags() & QNetworkInterface::IsUp))
            continue;
        const auto entries = interface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !addresses.contains(ip))
                addresses.append(ip);
        }
    }
    return addresses;
}

bool takesReplies(const QHostAddress &address)
{
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    if (!isIPv4)
        return false;
    return ipv4 == 0 || replyAddresses().contains(QHostAddress(ipv4));
}

} // namespace DiscoveryPort
