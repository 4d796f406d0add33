#pragma once

#include "transfer/transferprogress.h"

#include <QElapsedTimer>

class QProgressBar;

// Shows the progress of an exchange on a window's progress bar. The bar always holds the true
// count, but is painted at most once per display frame, and never at once: QProgressBar
// repaints at once on every step it can show, and on a fast connection painting 96 steps took
// far longer than the exchange itself. The last count is painted when the sink goes away.
class ProgressBarSink final : public TransferProgress
{
public:
    static constexpr int FrameMs = 16;

    explicit ProgressBarSink(QProgressBar &bar);
    ~ProgressBarSink() override;
    void setProgress(int segmentsDone) override;

private:
    QProgressBar &m_bar;
    QElapsedTimer m_painted;
};
