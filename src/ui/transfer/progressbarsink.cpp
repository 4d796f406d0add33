// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/transfer/progressbarsink.h"

#include <QProgressBar>

ProgressBarSink::ProgressBarSink(QProgressBar &bar)
    : m_bar(bar)
{
    // A count held back is painted at the end of its frame, even if no further segment comes
    // for a long time (the wait for a slow controller keeps the event loop running).
    m_pending.setSingleShot(true);
    QObject::connect(&m_pending, &QTimer::timeout, &m_bar, [this] { paintNow(); });
    // A fast exchange is over before its first frame and paints its bar once.
    m_painted.start();
}

ProgressBarSink::~ProgressBarSink()
{
    // Paints the count the bar was left at, if it was not painted yet.
    m_pending.stop();
    m_bar.setUpdatesEnabled(true);
}

void ProgressBarSink::setProgress(int segmentsDone)
{
    // With updates off, setValue keeps the new value without painting it.
    m_bar.setUpdatesEnabled(false);
    m_bar.setValue(segmentsDone);
    if (m_painted.hasExpired(FrameMs) || segmentsDone >= m_bar.maximum()) {
        m_pending.stop();
        paintNow();
        return;
    }
    if (!m_pending.isActive())
        m_pending.start(int(qMax<qint64>(1, FrameMs - m_painted.elapsed())));
}

void ProgressBarSink::paintNow()
{
    // A frame's one paint, at once: a paint merely scheduled here did not always come.
    m_bar.setUpdatesEnabled(true);
    m_bar.repaint();
    m_painted.start();
}
