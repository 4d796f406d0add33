// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/discovery/discoveryport.h"

namespace DiscoveryPort {

QHostAddress otherReceiver(quint16 port)
{
    // Windows lets a socket with address reuse take over a port whatever the others asked for,
    // and an exclusive trial bind fails beside any of them, the simulators on addresses of
    // their own included; the port is shared as it is.
    Q_UNUSED(port)
    return {};
}

QAbstractSocket::BindMode controllerBindMode(const QHostAddress &address)
{
    Q_UNUSED(address)
    return QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;
}

} // namespace DiscoveryPort
