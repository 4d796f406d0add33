#pragma once

#include "core/transfer/imagetransfer.h"
#include "core/transfer/transferlog.h"
#include "core/transfer/transferprogress.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// What the command-line tool writes: results on standard output, errors and diagnostics on
// standard error. Texts from controllers, web servers and files pass through out() and err():
// on a terminal their control characters and escape sequences are shown as symbols, never acted
// on. Only the progress bars' own carriage returns and erase sequences, which this program
// writes itself, go out raw.
namespace Cli {

void out(const QString &text);
void err(const QString &text);

// Whether standard error is a terminal (progress bars, prompts).
bool errorIsTerminal();

// JSON with its control characters escaped; Compact gives one line for jsonLine().
QString jsonText(const QJsonDocument &document,
                 QJsonDocument::JsonFormat format = QJsonDocument::Indented);
QString jsonLine(const QJsonObject &object);

// Prints the exchanges' log lines with -v/--log.
class StderrLog final : public TransferLog
{
public:
    explicit StderrLog(bool enabled)
        : m_enabled(enabled)
    { }
    void Log(const QString &s) override;

private:
    bool m_enabled;
};

// A bar redrawn in place on standard error: "\r[label ][###...] done/total", and its erasure.
class TerminalBar
{
public:
    static constexpr int Width = 30;

    void draw(const QString &label, int filled, qint64 done, qint64 total);
    void clear();

private:
    bool m_drawn = false;
};

// A progress bar on standard error, drawn only when that is a terminal and no log is printed.
class TerminalProgress final : public TransferProgress
{
public:
    static constexpr int Segments = ImageTransfer::SegmentCount;

    TerminalProgress(bool enabled, const QString &label, int total = Segments)
        : m_enabled(enabled)
        , m_label(label)
        , m_total(total)
    { }
    ~TerminalProgress() override { clear(); }

    void setProgress(int done) override;
    void clear() { m_bar.clear(); }

private:
    bool m_enabled;
    QString m_label;
    int m_total;
    TerminalBar m_bar;
};

} // namespace Cli
