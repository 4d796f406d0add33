// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Whether a device at sIP1 can be reached from the local address sIP2: both must have at least
// four dot-separated parts, the first three equal as text (the same /24 network) and different
// host numbers. sIPProposal receives a local address in the device's network, the host number
// after the device's own (253 when that would pass 254); it is left unchanged when either
// address has fewer than four parts. A fourth part that is no decimal number counts as 0 for
// the proposal and never allows a connection.
bool xifCompareIPSubnet(const QString &sIP1, const QString &sIP2, QString &sIPProposal);
