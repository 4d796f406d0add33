// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

// Supplies the computer's own IPv4 address for the firmware tool's reachability check. The
// address is read afresh at every call, so a cable plugged in or an address changed while the
// tool is open counts at the next check. Tests give addresses of their own.
class LocalAddressSource
{
public:
    virtual ~LocalAddressSource() = default;
    // The local address as dotted text
    virtual QString localAddress() const = 0;

    // The rule: the first IPv4 address that is not a loopback address, in the order given;
    // a loopback address only when there is no other; "127.0.0.1" when there is none at all.
    static QString choose(const QList<QHostAddress> &addressesInOrder);
};

// The addresses of the interfaces that are up, in the platform's own order of interfaces and of
// addresses within each interface.
class SystemLocalAddress final : public LocalAddressSource
{
public:
    QString localAddress() const override;
};
