// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/common/confinedread.h"

#include <QDir>
#include <QFile>

#include <windows.h>
#include <io.h>
#include <vector>

namespace {

QString lastError()
{
    return qt_error_string(int(GetLastError()));
}

HANDLE handleOf(const QFileDevice &file)
{
    const int descriptor = file.handle();
    return descriptor < 0 ? INVALID_HANDLE_VALUE
                          : reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

// The system's own name of what the handle refers to, every link and junction followed, with
// "/" separators and without the "\\?\" prefix.
std::optional<QString> finalPath(HANDLE handle, QString *reason)
{
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), DWORD(buffer.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) {
            *reason = lastError();
            return std::nullopt;
        }
        if (length < buffer.size()) {
            QString path = QString::fromWCharArray(buffer.data(), int(length));
            if (path.startsWith(QLatin1String("\\\\?\\UNC\\")))
                path = QLatin1String("\\\\") + path.mid(8);
            else if (path.startsWith(QLatin1String("\\\\?\\")))
                path = path.mid(4);
            return QDir::fromNativeSeparators(path);
        }
        buffer.resize(length + 1);
    }
}

} // namespace

bool openRegularFile(QFile &file, const QString &path, QString *reason)
{
    // A folder cannot be opened as a file here, and names of pipes and devices do not lie in
    // folders; what is left to refuse is anything that is not on a disk.
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return false;
    }
    if (GetFileType(handleOf(file)) != FILE_TYPE_DISK) {
        file.close();
        *reason = QStringLiteral("it is not a regular file");
        return false;
    }
    return true;
}

std::optional<bool> openFileLiesIn(const QFileDevice &file, const QString &folder, QString *reason)
{
    const std::optional<QString> path = finalPath(handleOf(file), reason);
    if (!path)
        return std::nullopt;
    // A folder can only be named through a handle of its own, which reads nothing.
    const HANDLE folderHandle
        = CreateFileW(QDir::toNativeSeparators(QDir::cleanPath(folder)).toStdWString().c_str(), 0,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folderHandle == INVALID_HANDLE_VALUE) {
        *reason = lastError();
        return std::nullopt;
    }
    std::optional<QString> root = finalPath(folderHandle, reason);
    CloseHandle(folderHandle);
    if (!root)
        return std::nullopt;
    if (!root->endsWith(QLatin1Char('/')))
        *root += QLatin1Char('/');
    // Both names come from the system in the same form, letter case included.
    return path->startsWith(*root);
}
