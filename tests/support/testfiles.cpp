// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/testfiles.h"

#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>

// A fixed seed gives a fixed sequence, so the same seed and size always give the same bytes;
// bounded(256) yields 0 to 255 per byte.
QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

TplimSuite1Image randomImage(quint32 seed)
{
    return TplimSuite1Image::fromByteArray(randomBytes(TplimSuite1Image::Size, seed));
}

// True only when the file opened and every byte was written.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keys are the iterator's paths, which begin with the folder given. A file that cannot be opened
// is recorded with the bytes "?".
QMap<QString, QByteArray> folderSnapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        files.insert(file.fileName(), file.open(QIODevice::ReadOnly) ? file.readAll() : "?");
    }
    return files;
}
