// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/backuprunner.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class QProcess;

// Keeps a backup folder as a git repository, so that its history tells which action of which
// controller changed when. Beside each image lies its handler table as text (the `show` form),
// which is what a diff of the history shows. Every run makes at most one commit, naming the
// controllers whose files changed and those that could not be read (whose last good files stay).
// Uses the git program; every failure of it is thrown as PlimError with git's own message.
// When the folder lies in an enclosing repository, only the backup's files go into its commits,
// and no hook of that repository runs.
class BackupHistory
{
public:
    struct Commit
    {
        // Empty when nothing changed and no commit was made
        QString id;
        QStringList changedHosts;
    };

    explicit BackupHistory(const QString &dir);

    // Makes the folder a repository unless it already lies in one.
    void prepare();
    // Writes the image's text beside the image file of a controller that was read.
    static void writeText(const QString &imageFile);
    // "x/a.plim1" -> "x/a.txt"
    static QString textFileName(const QString &imageFile);
    // Stages the files of the controllers that were read and commits them when anything
    // changed, with the failed controllers named in the message.
    Commit commit(const QList<BackupRunner::Result> &results);

    // The commit message for these controllers.
    static QString message(const QStringList &changedHosts,
                           const QList<BackupRunner::Result> &failed);

private:
    // Runs git in the folder; its standard output. Throws unless it exits with 0.
    QByteArray git(const QStringList &arguments, const QByteArray &input = {}) const;
    bool gitSucceeds(const QStringList &arguments) const;
    void startGit(QProcess &process, const QStringList &arguments) const;

    // Absolute: git runs inside it, the caller's relative names would not.
    QString m_dir;
    QTemporaryDir m_noHooks;
};
