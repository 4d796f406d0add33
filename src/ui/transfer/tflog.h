// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/transfer/transferlog.h"

#include <QWidget>

class QPlainTextEdit;

// The log window: collects the diagnostic lines of the image transfer and the module test for
// the whole program run. It is never cleared; closing it only hides it.
class TfLog : public QWidget, public TransferLog
{
    Q_OBJECT
public:
    explicit TfLog(QWidget *parent = nullptr);
    ~TfLog() override;

    void Log(const QString &s) override;
    // Shows the window without making it modal.
    void showLog();
    // Every line logged in this program run, shown or not yet
    const QStringList &lines() const { return m_lines; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showPendingLines();

    QPlainTextEdit *m_mLog = nullptr;
    QStringList m_lines;
    // Lines up to here are in the memo. While the window is hidden, new lines wait in m_lines:
    // laying out a memo line costs more than a whole segment of a transfer.
    int m_shownLines = 0;
};
