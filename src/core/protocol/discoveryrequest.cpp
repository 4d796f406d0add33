// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/protocol/discoveryrequest.h"

QHostAddress DiscoveryRequest::directedBroadcast(const QHostAddress &address,
                                                 const QHostAddress &netmask)
{
    const quint32 mask = netmask.toIPv4Address();
    if (mask == 0xFFFFFFFFu)
        return {};
    return QHostAddress((address.toIPv4Address() & mask) | ~mask);
}
