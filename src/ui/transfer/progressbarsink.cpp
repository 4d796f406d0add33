#include "progressbarsink.h"

#include <QProgressBar>

ProgressBarSink::ProgressBarSink(QProgressBar &bar)
    : m_bar(bar)
{
    // A count held back is painted at the end of its frame, even if no further segment comes
    // for a long time (the wait for a slow controller keeps the event loop running).
    m_pending.setSingleShot(true);
    QObject::connect(&m_pending, &QTimer::timeout, &m_bar, [this] { paintNow(); });
}

ProgressBarSink::~ProgressBarSink()
{
    // Paints the count the bar was left at, if it was not painted yet.
    m_pending.stop();
    m_bar.setUpdatesEnabled(true);
}

void ProgressBarSink::setProgress(int segmentsDone)
{
    const bool paint
        = !m_painted.isValid() || m_painted.hasExpired(FrameMs) || segmentsDone >= m_bar.maximum();
    if (paint) {
        m_pending.stop();
        m_bar.setUpdatesEnabled(true);
        // setValue repaints the bar now
        m_bar.setValue(segmentsDone);
        m_painted.start();
        return;
    }
    // With updates off, the new value is kept but not painted until the frame is over.
    m_bar.setUpdatesEnabled(false);
    m_bar.setValue(segmentsDone);
    if (!m_pending.isActive())
        m_pending.start(int(qMax<qint64>(1, FrameMs - m_painted.elapsed())));
}

void ProgressBarSink::paintNow()
{
    // Turning updates on again schedules a paint of the bar.
    m_bar.setUpdatesEnabled(true);
    m_bar.update();
    m_painted.start();
}
