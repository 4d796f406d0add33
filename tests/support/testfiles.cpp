#include "support/testfiles.h"

#include <QFile>
#include <QRandomGenerator>

TplimSuite1Image randomImage(quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(TplimSuite1Image::Size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return TplimSuite1Image::fromByteArray(bytes);
}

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
