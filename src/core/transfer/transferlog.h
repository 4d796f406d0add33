// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Where the image transfer writes its diagnostic lines: one call, one line. The log window is
// the program's sink; the command-line tool and the tests bring their own.
class TransferLog
{
public:
    virtual ~TransferLog() = default;
    virtual void Log(const QString &s) = 0;
};
