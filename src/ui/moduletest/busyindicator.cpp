// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/moduletest/busyindicator.h"

#include <QPainter>
#include <QTimer>

namespace {

// With 12 steps of 80 ms, the segment takes 960 ms for one full turn and moves 30 degrees per
// step.
constexpr int stepCount = 12;
constexpr int stepIntervalMs = 80;

} // namespace

BusyIndicator::BusyIndicator(bool running, QWidget *parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
    , m_running(running)
{
    m_timer->setInterval(stepIntervalMs);
    // Each tick advances the step and repaints; step 11 wraps to 0.
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % stepCount;
        update();
    });
}

void BusyIndicator::setRunning(bool running)
{
    m_running = running;
    updateTimer();
}

void BusyIndicator::updateTimer()
{
    // Both conditions are needed: setRunning, showEvent and hideEvent all come here, so a change
    // of either one starts or stops the timer.
    if (m_running && isVisible())
        m_timer->start();
    else
        m_timer->stop();
}

void BusyIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateTimer();
}

void BusyIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateTimer();
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    // The ring is the largest centred square, inset by 2 px so the 2-px pen is not clipped; a 17
    // by 17 widget gets a 13 by 13 ring at (2, 2).
    const QRectF ring((width() - side) / 2 + 2, (height() - side) / 2 + 2, side - 4, side - 4);
    const QColor colour = palette().color(QPalette::WindowText);
    QColor faint = colour;
    faint.setAlphaF(0.25);
    painter.setPen(QPen(faint, 2));
    painter.drawEllipse(ring);
    painter.setPen(QPen(colour, 2));
    // Qt angles are in sixteenths of a degree, counter-clockwise; the segment turns clockwise.
    const int start = (90 - m_step * 360 / stepCount) * 16;
    // At step 0 the quarter arc runs from twelve o'clock to three; at step 3 start is (90 - 90) *
    // 16 = 0, so it runs from three to six.
    painter.drawArc(ring, start, -90 * 16);
}
