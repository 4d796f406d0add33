// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/firmware/localaddress.h"

#include <QNetworkInterface>

QString LocalAddressSource::choose(const QList<QHostAddress> &addressesInOrder)
{
    QString loopback;
    for (const QHostAddress &address : addressesInOrder) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        if (!address.isLoopback())
            return address.toString();
        if (loopback.isEmpty())
            loopback = address.toString();
    }
    // With no IPv4 address at all, as with an empty list or only IPv6 ones, the fixed loopback
    // text is returned.
    return loopback.isEmpty() ? QStringLiteral("127.0.0.1") : loopback;
}

QString SystemLocalAddress::localAddress() const
{
    QList<QHostAddress> addresses;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        // Addresses of interfaces that are down never reach choose.
        if (!interface.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries)
            addresses << entry.ip();
    }
    // The platform's order is kept, so the first up interface's first non-loopback IPv4 address
    // wins.
    return choose(addresses);
}
