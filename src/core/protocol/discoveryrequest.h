// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHostAddress>

// The discovery request: one byte, "D", broadcast to UDP port 30303, where controllers listen
// and answer (DiscoveryReply) and where the suite listens for the answers.
class DiscoveryRequest
{
public:
    static constexpr quint16 Port = 30303;
    static constexpr char Byte = 'D';

    static QByteArray datagram() { return QByteArray(1, Byte); }
    static bool isRequest(const QByteArray &datagram) { return datagram == QByteArray(1, Byte); }

    // Directed broadcast address of a network from an address and its netmask; null for a
    // host route (/32).
    static QHostAddress directedBroadcast(const QHostAddress &address, const QHostAddress &netmask);
};
