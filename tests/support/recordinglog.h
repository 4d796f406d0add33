// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/transfer/transferlog.h"
#include "core/transfer/transferprogress.h"

#include <QList>
#include <QStringList>

// The sinks of an image exchange for tests: they keep what the exchange reported, in order.
struct RecordingLog final : TransferLog
{
    QStringList lines;
    void Log(const QString &s) override { lines << s; }
};

struct RecordingProgress final : TransferProgress
{
    QList<int> values;
    void setProgress(int segmentsDone) override { values << segmentsDone; }
};
