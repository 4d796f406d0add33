#pragma once

#include "transfer/transferprogress.h"

class QProgressBar;

// Shows the progress of an exchange on a window's progress bar.
class ProgressBarSink final : public TransferProgress
{
public:
    explicit ProgressBarSink(QProgressBar &bar);
    void setProgress(int segmentsDone) override;

private:
    QProgressBar &m_bar;
};
