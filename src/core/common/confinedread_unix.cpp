// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/common/confinedread.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The system's own name of the open file: the place the descriptor refers to, whatever names
// and links led there.
std::optional<QString> pathOfDescriptor(int descriptor, QString *reason)
{
#ifdef Q_OS_LINUX
    // On Linux the descriptor's entry under /proc/self/fd is a link whose target is the open
    // file's present path, reached through the descriptor and not through the name it was opened
    // by.
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(descriptor);
    std::vector<char> buffer(4096);
    for (;;) {
        // readlink writes no terminating zero and cuts a long target short without an error, so a
        // result that fills the whole buffer may be cut; only a shorter one is known to be whole.
        const ssize_t length = ::readlink(link.constData(), buffer.data(), buffer.size());
        if (length < 0) {
            *reason = qt_error_string(errno);
            return std::nullopt;
        }
        if (size_t(length) < buffer.size())
            return QFile::decodeName(QByteArray(buffer.data(), qsizetype(length)));
        // The buffer grows 4096, 8192, 16384, … until the length comes back below the size; the
        // loop ends only on success or on an error.
        buffer.resize(buffer.size() * 2);
    }
#elif defined(F_GETPATH)
    // F_GETPATH writes a zero-terminated path of at most PATH_MAX bytes, so decodeName reads up to
    // that zero.
    std::vector<char> buffer(PATH_MAX + 1);
    if (::fcntl(descriptor, F_GETPATH, buffer.data()) != 0) {
        *reason = qt_error_string(errno);
        return std::nullopt;
    }
    return QFile::decodeName(buffer.data());
#else
    Q_UNUSED(descriptor)
    *reason = QStringLiteral("the system does not name open files");
    return std::nullopt;
#endif
}

} // namespace

// Opens without blocking, then checks the type of the descriptor actually opened, and only then
// clears O_NONBLOCK and hands the descriptor to the QFile.
bool openRegularFile(QFile &file, const QString &path, QString *reason)
{
    // Not blocking: opening a pipe for reading would wait for a writer. No terminal becomes the
    // program's own.
    int descriptor = -1;
    // A signal during open interrupts it without a real failure, so it is retried and only a
    // genuine error reaches the reason.
    do {
        descriptor = ::open(QFile::encodeName(path).constData(),
                            O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        *reason = qt_error_string(errno);
        return false;
    }
    struct stat status
    { };
    // fstat looks at the open descriptor, so the type is that of the file opened, whatever the
    // name leads to by now.
    if (::fstat(descriptor, &status) != 0) {
        *reason = qt_error_string(errno);
        ::close(descriptor);
        return false;
    }
    // Until QFile takes the descriptor, every failure path closes it itself.
    if (!S_ISREG(status.st_mode)) {
        *reason = S_ISDIR(status.st_mode) ? qt_error_string(EISDIR)
                                          : QStringLiteral("it is not a regular file");
        ::close(descriptor);
        return false;
    }
    // A regular file is read as usual again.
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        *reason = qt_error_string(errno);
        ::close(descriptor);
        return false;
    }
    // With AutoCloseHandle a successful open gives the descriptor to the QFile, which closes it
    // later; after a failed open it is still ours to close.
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        *reason = file.errorString();
        ::close(descriptor);
        return false;
    }
    return true;
}

std::optional<bool> openFileLiesIn(const QFileDevice &file, const QString &folder, QString *reason)
{
    const std::optional<QString> path = pathOfDescriptor(file.handle(), reason);
    if (!path)
        return std::nullopt;
    // Resolves every link in the folder's name; an empty result covers a folder that does not
    // exist.
    QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty()) {
        *reason = QStringLiteral("the folder cannot be found");
        return std::nullopt;
    }
    // The trailing slash keeps a sibling with a longer name out: folder /data gives root "/data/",
    // which is no prefix of "/data2/x". A root of "/" stays as it is.
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    return path->startsWith(root);
}
