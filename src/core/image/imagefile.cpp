#include "core/image/imagefile.h"

#include "core/common/plimerror.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

TplimSuite1Image readImageFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        throw PlimError(QStringLiteral("Die Datei \"%1\" kann nicht geöffnet werden: %2")
                            .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    }
    const QByteArray bytes = file.read(TplimSuite1Image::Size);
    if (bytes.size() < TplimSuite1Image::Size) {
        const QString reason = file.error() != QFileDevice::NoError
            ? file.errorString()
            : QStringLiteral("Die Datei ist kürzer als %1 Bytes").arg(TplimSuite1Image::Size);
        throw PlimError(QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden: %2")
                            .arg(QDir::toNativeSeparators(fileName), reason));
    }
    return TplimSuite1Image::fromByteArray(bytes);
}

void writeImageFile(const QString &fileName, const TplimSuite1Image &image)
{
    QSaveFile file(fileName);
    // Writing beside the target needs a writable folder; a read-only one fails here with the
    // system's reason instead of falling back to truncating the target in place.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(image.constData(), TplimSuite1Image::Size) != TplimSuite1Image::Size
        || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw PlimError(QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden: %2")
                            .arg(QDir::toNativeSeparators(fileName), reason));
    }
}
