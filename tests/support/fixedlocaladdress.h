// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/firmware/localaddress.h"

#include <QString>

// A local address chosen by the test; counts how often it was asked for.
class FixedLocalAddress final : public LocalAddressSource
{
public:
    explicit FixedLocalAddress(const QString &address)
        : address(address)
    { }
    QString localAddress() const override
    {
        ++reads;
        return address;
    }
    QString address;
    mutable int reads = 0;
};
