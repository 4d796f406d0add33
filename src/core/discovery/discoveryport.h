// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractSocket>
#include <QHostAddress>
#include <QList>

// Who on this computer takes the datagrams that arrive at the discovery port.
//
// Programs share the port through address reuse, and every socket on it gets a copy of each
// broadcast. A datagram sent to one address, though, goes to one socket only: on Linux to the
// socket bound to that very address, else to the wildcard socket bound last. Controllers answer
// a request to the address and port it came from, so a suite's replies are taken by any other
// socket on the wildcard address or on an address of this computer. Simulated controllers on
// addresses of their own (127.0.0.2, 127.0.0.3, ...) and sockets on broadcast addresses take
// none of them.
namespace DiscoveryPort {

// Where replies to this computer's requests arrive: 127.0.0.1 and the IPv4 address of every
// interface that is up.
QList<QHostAddress> replyAddresses();

// Whether a socket bound to this address would take replies meant for a suite: the wildcard
// address or one of replyAddresses().
bool takesReplies(const QHostAddress &address);

// The first reply address at which a socket of another program would take the datagrams sent
// to the port; null when there is none. Asked before binding: our own socket counts too.
// Windows: always null (its address reuse gives no such answer; the port is shared as it is).
QHostAddress otherReceiver(quint16 port);

// How a simulated controller binds the discovery port of its own address: alone where it would
// take replies meant for a suite (a suite beside it then cannot bind and says so), shared
// elsewhere, so that suites and further simulators listen beside it. Windows: always shared.
QAbstractSocket::BindMode controllerBindMode(const QHostAddress &address);

} // namespace DiscoveryPort
