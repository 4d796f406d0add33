// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/common/safefilewriter.h"

#include "core/common/filereplace.h"
#include "core/common/plimerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

// Names tried for the temporary file before giving up (another writer may hold one)
constexpr int nameAttempts = 16;
// Of the target's name the temporary file keeps at most this much, so that a target whose name
// is as long as the file system allows still gets one
constexpr qsizetype keptNameLength = 64;

// "<folder>/<start of the name>.<8 random hex digits>.tmp"
QString temporaryName(const QFileInfo &target)
{
    QString name = target.fileName();
    if (name.size() > keptNameLength) {
        qsizetype cut = keptNameLength;
        if (name.at(cut - 1).isHighSurrogate())
            --cut;
        name.truncate(cut);
    }
    const QString random
        = QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    return target.dir().filePath(name + u'.' + random + QStringLiteral(".tmp"));
}

bool entryExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Opens a new file beside the target. It is created exclusively, so an entry that someone
// planted under the name (a link to elsewhere) is never opened. Unbuffered: every write
// reaches the system at once and reports its own failure, none is left for a later flush.
void openTemporary(QFile &file, const QFileInfo &target)
{
    for (int attempt = 1;; ++attempt) {
        file.setFileName(temporaryName(target));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return;
        if (attempt == nameAttempts || !entryExists(file.fileName()))
            throw PlimError(file.errorString());
    }
}

} // namespace

QString SafeFileWriter::germanLinkRefusedText()
{
    return QStringLiteral("abgelehnt, es ist eine symbolische Verknüpfung");
}

QString SafeFileWriter::germanNotRegularText()
{
    return QStringLiteral("abgelehnt, es ist keine gewöhnliche Datei");
}

QString SafeFileWriter::linkRefusedText()
{
    return QStringLiteral("refused, it is a symbolic link");
}

QString SafeFileWriter::notRegularText()
{
    return QStringLiteral("refused, not a regular file");
}

void SafeFileWriter::write(const QString &fileName, const QByteArray &bytes)
{
    const QFileInfo target(fileName);
    if (target.isSymbolicLink() || target.isJunction())
        throw PlimError(germanLinkRefusedText(), linkRefusedText());
    const bool replacing = target.exists();
    if (replacing && !target.isFile())
        throw PlimError(germanNotRegularText(), notRegularText());

    QFile file;
    openTemporary(file, target);
    const auto fail = [&file](const QString &reason) {
        file.close();
        file.remove();
        throw PlimError(reason);
    };
    if (file.write(bytes) != bytes.size())
        fail(file.errorString());
    if (!file.flush())
        fail(file.errorString());
    QString reason;
    if (!syncFileToDisk(file, &reason))
        fail(reason);
    // The replacement keeps the old file's permissions (set through the open file, not its name)
    if (replacing && !file.setPermissions(target.permissions()))
        fail(file.errorString());
    file.close();
    if (file.error() != QFileDevice::NoError)
        fail(file.errorString());
    if (!replaceFile(file.fileName(), fileName, &reason))
        fail(reason);
    syncFolder(target.absolutePath());
}
