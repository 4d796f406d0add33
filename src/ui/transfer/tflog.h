#pragma once

#include "transfer/transferlog.h"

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

private:
    QPlainTextEdit *m_mLog = nullptr;
};
