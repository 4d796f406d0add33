// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/transfer/tflog.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// A logged line may carry control bytes from the controller (a lone CR or LF inside a reply);
// shown as their symbols they keep every call on one line of the memo.
QString oneLine(const QString &s)
{
    QString line = s;
    for (QChar &c : line) {
        if (c.unicode() < 0x20 && c != u'\t')
            c = QChar(0x2400 + c.unicode());
    }
    return line;
}

} // namespace

TfLog::TfLog(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("fLog"));
    setWindowTitle(QStringLiteral("plimSuite - Log"));
    resize(640, 480);

    m_mLog = new QPlainTextEdit(this);
    m_mLog->setObjectName(QStringLiteral("mLog"));
    m_mLog->setReadOnly(true);
    m_mLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_mLog);
}

TfLog::~TfLog() = default;

void TfLog::Log(const QString &s)
{
    m_lines << oneLine(s);
    if (isVisible())
        showPendingLines();
}

void TfLog::showEvent(QShowEvent *event)
{
    showPendingLines();
    QWidget::showEvent(event);
}

void TfLog::showPendingLines()
{
    if (m_shownLines == m_lines.size())
        return;
    // One insertion for all waiting lines; each becomes one line of the memo.
    m_mLog->appendPlainText(m_lines.mid(m_shownLines).join(QLatin1Char('\n')));
    m_shownLines = int(m_lines.size());
}

void TfLog::showLog()
{
    // Opened from a modal window (the transfer window, the module test), the log would take no
    // input while that window is open; as its transient child it can be scrolled and selected.
    QWidget *modal = QApplication::activeModalWidget();
    if (modal == this)
        modal = nullptr;
    if (modal)
        modal->winId();
    winId();
    windowHandle()->setTransientParent(modal ? modal->windowHandle() : nullptr);
    show();
    raise();
    activateWindow();
}
