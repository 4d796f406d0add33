#include "progressbarsink.h"

#include <QProgressBar>

ProgressBarSink::ProgressBarSink(QProgressBar &bar)
    : m_bar(bar)
{
    // The first paint falls due a frame after the exchange began: a fast exchange is over by
    // then and paints its bar once.
    m_painted.start();
}

ProgressBarSink::~ProgressBarSink()
{
    // Paints the count the bar was left at, if it was not painted yet.
    m_bar.setUpdatesEnabled(true);
}

void ProgressBarSink::setProgress(int segmentsDone)
{
    // The new value is kept with updates off, so setValue does not paint at once; turning them
    // on again schedules one paint, which the window does when it next processes its events.
    m_bar.setUpdatesEnabled(false);
    m_bar.setValue(segmentsDone);
    if (m_painted.hasExpired(FrameMs) || segmentsDone >= m_bar.maximum()) {
        m_bar.setUpdatesEnabled(true);
        m_painted.start();
    }
}
