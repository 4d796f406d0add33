// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/common/filereplace.h"

#include <QFile>
#include <QFileDevice>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool syncFileToDisk(QFileDevice &file, QString *reason)
{
    const int descriptor = file.handle();
    if (descriptor < 0) {
        *reason = QStringLiteral("the file is not open");
        return false;
    }
    int result = 0;
    do {
        result = ::fsync(descriptor);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        *reason = qt_error_string(errno);
        return false;
    }
    return true;
}

bool replaceFile(const QString &from, const QString &to, QString *reason)
{
    // rename(2) swaps the directory entry: a link named to is replaced, its target untouched.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        *reason = qt_error_string(errno);
        return false;
    }
    return true;
}

void syncFolder(const QString &folder)
{
    const int descriptor
        = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    // Some file systems cannot sync a folder (EINVAL); the file's own data is on the disk.
    ::fsync(descriptor);
    ::close(descriptor);
}
