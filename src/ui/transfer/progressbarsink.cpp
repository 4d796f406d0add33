#include "progressbarsink.h"

#include <QProgressBar>

ProgressBarSink::ProgressBarSink(QProgressBar &bar)
    : m_bar(bar)
{ }

ProgressBarSink::~ProgressBarSink()
{
    // Paints the count the bar was left at, if it was not painted yet.
    m_bar.setUpdatesEnabled(true);
}

void ProgressBarSink::setProgress(int segmentsDone)
{
    const bool paint
        = !m_painted.isValid() || m_painted.hasExpired(FrameMs) || segmentsDone >= m_bar.maximum();
    // With updates off, the new value is kept but not painted; turning them on again schedules
    // a paint of the bar, and setValue repaints it now.
    m_bar.setUpdatesEnabled(paint);
    m_bar.setValue(segmentsDone);
    if (paint)
        m_painted.start();
}
