// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// Root of the machine, not root of a user namespace (unshare -r): only the former may add named
// network namespaces and veth pairs for tests with two hosts.
bool isMachineRoot();

// Whether a datagram from a socket bound to 127.0.0.2 arrives with that address as its sender.
// Wine's sockets give every loopback sender as 127.0.0.1, so tests whose fake controllers tell
// themselves apart by their loopback addresses cannot run there.
bool loopbackKeepsSenders();

// Whether this Windows program runs under Wine (never on other systems).
bool runsUnderWine();

// A UDP port on loopback that was free a moment ago (0 when none could be bound), for a listener
// that must be told its port before it binds.
quint16 freeUdpPort();
