// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/backuprunner.h"

#include "cli/commandline.h"
#include "cli/controllersession.h"
#include "core/common/boundedwait.h"
#include "core/common/plimerror.h"
#include "core/image/imagefile.h"
#include "core/transfer/transferlog.h"
#include "core/transfer/transferprogress.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QMutex>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

// Passes each transfer log line, tagged with its host, to the sink. The shared mutex keeps lines
// from parallel controllers from interleaving. Without a sink, lines are dropped.
class HostLog final : public TransferLog
{
public:
    HostLog(const QString &host, QMutex &mutex,
            const std::function<void(const QString &, const QString &)> &sink)
        : m_host(host)
        , m_mutex(mutex)
        , m_sink(sink)
    { }
    void Log(const QString &s) override
    {
        if (!m_sink)
            return;
        QMutexLocker locker(&m_mutex);
        m_sink(m_host, s);
    }

private:
    QString m_host;
    QMutex &m_mutex;
    // Held by reference: the sink must outlive the log. In run, it is the runner's onLog member.
    const std::function<void(const QString &, const QString &)> &m_sink;
};

// Counts the segments of all controllers. The caller's thread hears of the count through at
// most one queued call at a time, which reads the newest count: a call per segment would wake
// it a hundred times per controller.
class CountingProgress final : public TransferProgress
{
public:
    CountingProgress(QObject &context, std::atomic<int> &total, std::atomic<bool> &posted,
                     const std::function<void(int)> &sink)
        : m_context(context)
        , m_total(total)
        , m_posted(posted)
        , m_sink(sink)
    { }
    // The argument is ignored; each call counts one segment. exchange(true) returns the old flag,
    // so while a call is already queued only the counter rises.
    void setProgress(int) override
    {
        ++m_total;
        if (!m_sink || m_posted.exchange(true))
            return;
        const std::function<void(int)> *sink = &m_sink;
        std::atomic<int> *total = &m_total;
        std::atomic<bool> *posted = &m_posted;
        QMetaObject::invokeMethod(
            &m_context,
            [sink, total, posted] {
                // The flag is cleared before the count is read, so a segment counted after this
                // read queues a new call instead of being lost.
                posted->store(false);
                (*sink)(total->load());
            },
            Qt::QueuedConnection);
    }

private:
    QObject &m_context;
    std::atomic<int> &m_total;
    std::atomic<bool> &m_posted;
    const std::function<void(int)> &m_sink;
};

} // namespace

// Negative or zero parallelism still gives one worker thread.
BackupRunner::BackupRunner(int parallel, int timeLimitMs, quint16 port)
    : m_parallel(qMax(1, parallel))
    , m_timeLimitMs(timeLimitMs)
    , m_port(port)
{ }

QString BackupRunner::fileName(const QString &dir, const QString &host)
{
    return QDir(dir).filePath(host + QStringLiteral(".plim1"));
}

QStringList BackupRunner::backedUpHosts(const QString &dir)
{
    const QString suffix = QStringLiteral(".plim1");
    QList<quint32> addresses;
    const QFileInfoList files
        = QDir(dir).entryInfoList({u'*' + suffix}, QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo &file : files) {
        const QString name = file.fileName();
        if (!name.endsWith(suffix))
            continue;
        const QString host = name.chopped(suffix.size());
        try {
            // "010.0.0.1" is not how a backup names 10.0.0.1
            if (Cli::hostArgument(host) == host)
                addresses.append(QHostAddress(host).toIPv4Address());
        } catch (const Cli::UsageError &) {
            // Not a controller's file
        }
    }
    std::sort(addresses.begin(), addresses.end());
    QStringList hosts;
    for (const quint32 address : addresses)
        hosts.append(QHostAddress(address).toString());
    return hosts;
}

QList<BackupRunner::Result> BackupRunner::run(const QList<Job> &jobs)
{
    // Results are sized up front, so each queued call fills its own slot by index and the list
    // keeps the order of the jobs.
    QList<Result> results(jobs.size());
    if (jobs.isEmpty())
        return results;

    QObject context;
    QMutex logMutex;
    std::atomic<int> next {0};
    std::atomic<int> segments {0};
    std::atomic<bool> progressPosted {false};

    const auto work = [&] {
        // The atomic next++ hands each index to one thread only; a thread stops once it draws an
        // index past the end.
        for (int i = next++; i < jobs.size(); i = next++) {
            const Job &job = jobs[i];
            Result result {job.host, job.fileName, {}, {}};
            try {
                HostLog log(job.host, logMutex, onLog);
                CountingProgress progress(context, segments, progressPosted, onProgress);
                ControllerSession session(job.host, log, progress, m_timeLimitMs, m_port);
                result.greeting = session.open();
                writeImageFile(job.fileName, session.read());
            } catch (const std::exception &failure) {
                // Any std::exception becomes the result's text, and an empty text becomes
                // "failed", so a failed result always carries a reason.
                result.error = englishErrorText(failure);
                if (result.error.isEmpty())
                    result.error = QStringLiteral("failed");
            }
            // The result is copied into the queued call, and results and onResult are touched only
            // on the context object's thread, so no lock is needed.
            QMetaObject::invokeMethod(
                &context,
                [this, &results, i, result] {
                    results[i] = result;
                    if (onResult)
                        onResult(result);
                },
                Qt::QueuedConnection);
        }
    };

    // Every result is queued before its thread's end, so once all threads have ended and their
    // ends have been seen here, every result has been handled.
    BoundedWait allEnded {QDeadlineTimer(QDeadlineTimer::Forever)};
    // No more threads than jobs: parallel 8 with 3 jobs starts 3 threads.
    const int threadCount = int(qMin<qsizetype>(m_parallel, jobs.size()));
    int running = threadCount;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back(QThread::create(work));
        // The running counter is changed only in calls queued to the context object, so it is
        // never touched from two threads.
        QObject::connect(threads.back().get(), &QThread::finished, &context, [&] {
            --running;
            allEnded.check();
        });
        threads.back()->start();
    }
    allEnded.run([&] { return running == 0; });
    // Joined before the unique_ptrs destroy the QThread objects.
    for (auto &thread : threads)
        thread->wait();
    return results;
}
