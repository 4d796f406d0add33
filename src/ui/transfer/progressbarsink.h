// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/transfer/transferprogress.h"

#include <QElapsedTimer>
#include <QTimer>

class QProgressBar;

// Shows the progress of an exchange on a window's progress bar. The bar always holds the true
// count, but is painted at most once per display frame: QProgressBar repaints at once on every
// step it can show, and on a fast connection painting 96 steps (or even two) took far longer
// than the exchange itself. The first paint falls due a frame after the exchange began, so a
// fast exchange paints its bar once, at its last segment; a count held back is painted when its
// frame is over, and the last count when the sink goes away.
class ProgressBarSink final : public TransferProgress
{
public:
    static constexpr int FrameMs = 16;

    explicit ProgressBarSink(QProgressBar &bar);
    ~ProgressBarSink() override;
    void setProgress(int segmentsDone) override;

private:
    void paintNow();

    QProgressBar &m_bar;
    QElapsedTimer m_painted;
    QTimer m_pending;
};
