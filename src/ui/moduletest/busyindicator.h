// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QTimer;

// A small busy indicator: a ring with a moving segment while it runs, standing still otherwise.
// It animates only while visible, so hidden indicators cost nothing.
class BusyIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit BusyIndicator(bool running, QWidget *parent = nullptr);

    bool isRunning() const { return m_running; }
    void setRunning(bool running);
    // Position of the moving segment, 0 to 11; advances only while running and visible.
    int step() const { return m_step; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateTimer();

    QTimer *m_timer = nullptr;
    bool m_running = false;
    int m_step = 0;
};
