#include "progressbarsink.h"

#include <QProgressBar>

ProgressBarSink::ProgressBarSink(QProgressBar &bar)
    : m_bar(bar)
{ }

void ProgressBarSink::setProgress(int segmentsDone)
{
    m_bar.setValue(segmentsDone);
}
