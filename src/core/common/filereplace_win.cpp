// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/common/filereplace.h"

#include <QDir>
#include <QFileDevice>

#include <windows.h>
#include <io.h>

namespace {

QString lastError()
{
    return qt_error_string(int(GetLastError()));
}

std::wstring nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

} // namespace

bool syncFileToDisk(QFileDevice &file, QString *reason)
{
    const int descriptor = file.handle();
    const intptr_t handle = descriptor < 0 ? -1 : _get_osfhandle(descriptor);
    if (handle == -1) {
        *reason = QStringLiteral("the file is not open");
        return false;
    }
    if (!FlushFileBuffers(reinterpret_cast<HANDLE>(handle))) {
        *reason = lastError();
        return false;
    }
    return true;
}

bool replaceFile(const QString &from, const QString &to, QString *reason)
{
    // A symbolic link named to is replaced itself; the swap is on the disk when this returns.
    if (!MoveFileExW(nativePath(from).c_str(), nativePath(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        *reason = lastError();
        return false;
    }
    return true;
}

void syncFolder(const QString &)
{
    // MOVEFILE_WRITE_THROUGH has already waited for the swap to reach the disk.
}
