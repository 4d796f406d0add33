#include "core/image/imagefile.h"

#include "core/common/plimerror.h"
#include "core/common/safefilewriter.h"

#include <QDir>
#include <QFile>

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
    try {
        SafeFileWriter::write(fileName, image.toByteArray());
    } catch (const PlimError &error) {
        throw PlimError(QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden: %2")
                            .arg(QDir::toNativeSeparators(fileName), error.message()));
    }
}
