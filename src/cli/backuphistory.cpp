// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/backuphistory.h"

#include "core/common/plimerror.h"
#include "core/common/safefilewriter.h"
#include "core/image/imagefile.h"
#include "core/image/imagereport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryFile>

namespace {

// Two minutes per wait. In git() both the start and the end are waited for, so one call can take
// up to twice this.
constexpr int gitTimeLimitMs = 120000;
// Who the commits are by when git has not been told (a fresh machine or account)
const char fallbackName[] = "plimsuite-cli";
// Passed with -c by commit only when git config has no value of its own for the key.
const char fallbackEmail[] = "plimsuite-cli@localhost";

// Gives "git <subcommand>: <reason>", with git's trailing newline trimmed from the reason.
QString gitFailure(const QString &what, const QString &why)
{
    return QStringLiteral("git %1: %2").arg(what, why.trimmed());
}

} // namespace

BackupHistory::BackupHistory(const QString &dir)
    : m_dir(QDir(dir).absolutePath())
{ }

// Every git call goes through here, so the fixed locale and the -c options apply to each one. The
// -c options come before the subcommand, as git takes them only there.
void BackupHistory::startGit(QProcess &process, const QStringList &arguments) const
{
    process.setWorkingDirectory(m_dir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Messages that are parsed or shown stay the same whatever the user's language.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    // The folder may lie in a repository of someone else's making: none of its hooks, no
    // file-system monitor and no signing program runs on our behalf. The hooks are looked for
    // in an empty folder of our own.
    const QStringList safe {
        QStringLiteral("-c"), QStringLiteral("core.hooksPath=%1").arg(m_noHooks.path()),
        QStringLiteral("-c"), QStringLiteral("core.fsmonitor=false"),
        QStringLiteral("-c"), QStringLiteral("commit.gpgSign=false")};
    // Only starts the process; each caller does its own waiting.
    process.start(QStringLiteral("git"), safe + arguments);
}

// For yes/no questions answered by the exit code: false on timeout, on a crash or on a non-zero
// exit, and it never throws. The output is discarded.
bool BackupHistory::gitSucceeds(const QStringList &arguments) const
{
    QProcess process;
    startGit(process, arguments);
    return process.waitForFinished(gitTimeLimitMs) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

QByteArray BackupHistory::git(const QStringList &arguments, const QByteArray &input) const
{
    QProcess process;
    startGit(process, arguments);
    const QString what = arguments.value(0);
    if (!process.waitForStarted(gitTimeLimitMs))
        throw PlimError(gitFailure(
            what,
            QStringLiteral("cannot run git (%1); --git needs it").arg(process.errorString())));
    // Standard input is closed after the input is written, so commands that read pathspecs from
    // "-" see the end of their list.
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(gitTimeLimitMs)) {
        // Killed and waited for, so that no git process outlives the call that started it.
        process.kill();
        process.waitForFinished();
        throw PlimError(gitFailure(what, QStringLiteral("did not end")));
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // Git's standard error is the reason; "failed" stands in when git printed nothing.
        const QString why = QString::fromUtf8(process.readAllStandardError());
        throw PlimError(gitFailure(what, why.isEmpty() ? QStringLiteral("failed") : why));
    }
    return process.readAllStandardOutput();
}

// Must run before commit, because startGit points core.hooksPath at m_noHooks. rev-parse exits
// non-zero outside a work tree, so init runs only then; inside an enclosing repository nothing new
// is made.
void BackupHistory::prepare()
{
    if (!m_noHooks.isValid())
        throw PlimError(
            QStringLiteral("cannot make a temporary folder: %1").arg(m_noHooks.errorString()));
    if (!gitSucceeds({QStringLiteral("rev-parse"), QStringLiteral("--is-inside-work-tree")}))
        git({QStringLiteral("init"), QStringLiteral("-q")});
}

// completeBaseName drops only the last suffix: "x/a.b.plim1" gives "x/a.b.txt".
QString BackupHistory::textFileName(const QString &imageFile)
{
    const QFileInfo info(imageFile);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".txt"));
}

// A write failure is thrown again with the native file name in front and the English message.
void BackupHistory::writeText(const QString &imageFile)
{
    const QByteArray text = ImageReport::showText(readImageFile(imageFile), false).toUtf8();
    const QString fileName = textFileName(imageFile);
    try {
        SafeFileWriter::write(fileName, text);
    } catch (const PlimError &error) {
        throw PlimError(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(fileName),
                                                     error.englishMessage()));
    }
}

QString BackupHistory::message(const QStringList &changedHosts,
                               const QList<BackupRunner::Result> &failed)
{
    QString text = changedHosts.size() == 1
        ? QStringLiteral("Backup: %1 changed").arg(changedHosts.first())
        : QStringLiteral("Backup: %1 controllers changed").arg(changedHosts.size());
    if (!failed.isEmpty())
        text += QStringLiteral(", %1 not read").arg(failed.size());
    text += QStringLiteral("\n\nChanged:\n");
    for (const QString &host : changedHosts)
        text += QStringLiteral("  %1\n").arg(host);
    if (!failed.isEmpty()) {
        text += QStringLiteral("\nNot read, last good file kept:\n");
        for (const BackupRunner::Result &result : failed)
            text += QStringLiteral("  %1: %2\n").arg(result.host, result.error);
    }
    return text;
}

// Steps: stage the image and text of each result that was read, ask git which of them now differ
// from HEAD, and commit only those hosts' paths.
BackupHistory::Commit BackupHistory::commit(const QList<BackupRunner::Result> &results)
{
    const QDir dir(m_dir);
    QByteArray paths;
    QList<BackupRunner::Result> failed;
    for (const BackupRunner::Result &result : results) {
        if (!result.ok()) {
            failed.append(result);
            continue;
        }
        // Each path is made relative to the folder and ended with a NUL, matching
        // --pathspec-file-nul, so names with blanks or newlines pass intact.
        for (const QString &file : {result.fileName, textFileName(result.fileName)})
            paths += dir.relativeFilePath(QFileInfo(file).absoluteFilePath()).toUtf8() + '\0';
    }
    Commit commit;
    // When no controller was read, git is not run at all and an empty Commit comes back.
    if (paths.isEmpty())
        return commit;
    git({QStringLiteral("add"), QStringLiteral("--pathspec-from-file=-"),
         QStringLiteral("--pathspec-file-nul")},
        paths);

    // What is staged now differs from the last commit; paths come relative to the top of the
    // repository, which may lie above the folder.
    const QString top
        = QString::fromUtf8(git({QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")}))
              .trimmed();
    // Both the staged names and the result files are turned into canonical paths, so a symlink or
    // ".." in the folder's path cannot hide a match.
    QSet<QString> staged;
    const QList<QByteArray> names = git({QStringLiteral("diff"), QStringLiteral("--cached"),
                                         QStringLiteral("--name-only"), QStringLiteral("-z")})
                                        .split('\0');
    for (const QByteArray &name : names) {
        if (!name.isEmpty())
            staged.insert(
                QFileInfo(QDir(top).filePath(QString::fromUtf8(name))).canonicalFilePath());
    }
    // A host counts as changed when either its image or its text file is staged.
    for (const BackupRunner::Result &result : results) {
        if (!result.ok())
            continue;
        if (staged.contains(QFileInfo(result.fileName).canonicalFilePath())
            || staged.contains(QFileInfo(textFileName(result.fileName)).canonicalFilePath()))
            commit.changedHosts.append(result.host);
    }
    // When nothing differs there is no commit, and id stays empty.
    if (commit.changedHosts.isEmpty())
        return commit;

    // The message goes through a file read with -F, so multi-line text needs no quoting. The file
    // is removed when messageFile goes out of scope.
    QTemporaryFile messageFile;
    if (!messageFile.open())
        throw PlimError(
            QStringLiteral("cannot write the commit message: %1").arg(messageFile.errorString()));
    messageFile.write(message(commit.changedHosts, failed).toUtf8());
    messageFile.close();

    QStringList arguments;
    // git config KEY exits non-zero when the key is unset, which is when the fallback identity is
    // added.
    const auto configured = [this](const char *key) {
        return gitSucceeds({QStringLiteral("config"), QLatin1String(key)});
    };
    if (!configured("user.name"))
        arguments << QStringLiteral("-c") << QStringLiteral("user.name=%1").arg(fallbackName);
    if (!configured("user.email"))
        arguments << QStringLiteral("-c") << QStringLiteral("user.email=%1").arg(fallbackEmail);
    // Only the backup's own files: whatever else is staged in an enclosing repository stays
    // staged and out of this commit.
    arguments << QStringLiteral("commit") << QStringLiteral("-q") << QStringLiteral("--no-verify")
              << QStringLiteral("-F") << messageFile.fileName() << QStringLiteral("--only")
              << QStringLiteral("--pathspec-from-file=-") << QStringLiteral("--pathspec-file-nul");
    // The same NUL-separated paths are fed again on standard input for --only.
    git(arguments, paths);
    commit.id
        = QString::fromUtf8(git({QStringLiteral("rev-parse"), QStringLiteral("HEAD")})).trimmed();
    return commit;
}
