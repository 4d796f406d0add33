// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/protocol/imageprotocol.h"

#include <QList>
#include <QString>

#include <functional>

// Reads many controllers at once for the command-line tool's backup: every controller on a
// connection and a thread of its own, at most a given number at a time, each image written
// to its file only when it arrived whole and consistent.
class BackupRunner
{
public:
    struct Job
    {
        QString host;
        QString fileName;
    };
    struct Result
    {
        QString host;
        QString fileName;
        QString greeting;
        // Empty when the image was read and written
        QString error;
        bool ok() const { return error.isEmpty(); }
    };

    // A controller answers in milliseconds, so many at a time hide its answer time; beyond this
    // the computer's own work per answer (a few tens of microseconds, on both sides when the
    // controllers are simulated on it) sets the pace instead (the fleet benchmark's curve).
    static constexpr int DefaultParallel = 16;

    BackupRunner(int parallel, int timeLimitMs, quint16 port = ImageProtocol::Port);

    // Each controller's result as it comes in, on the thread that called run().
    std::function<void(const Result &result)> onResult;
    // Segments read so far over all controllers, on the thread that called run().
    std::function<void(int segmentsDone)> onProgress;
    // A protocol log line of one controller. Called on the workers' threads, never two at once.
    std::function<void(const QString &host, const QString &line)> onLog;

    // Reads every job's controller and returns the results in the order of the jobs.
    QList<Result> run(const QList<Job> &jobs);

    // "DIR/<address>.plim1": a controller keeps its file however it was chosen (discovered or
    // named), and whatever its reply lines say, so a folder's history stays one per controller.
    static QString fileName(const QString &dir, const QString &host);
    // The controllers with a file of that name directly in the folder, in address order. Only
    // names that are an address as fileName() writes it count, and only files of the folder's
    // own: a link may point anywhere and is nobody's backup.
    static QStringList backedUpHosts(const QString &dir);

private:
    int m_parallel;
    int m_timeLimitMs;
    quint16 m_port;
};
