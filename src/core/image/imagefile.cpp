// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/image/imagefile.h"

#include "core/common/plimerror.h"
#include "core/common/safefilewriter.h"

#include <QDir>
#include <QFile>

TplimSuite1Image readImageFile(const QString &fileName)
{
    // Native separators are used only in messages; QFile opens the name as given.
    const QString shownName = QDir::toNativeSeparators(fileName);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        throw PlimError(
            QStringLiteral("Die Datei \"%1\" kann nicht geöffnet werden: %2")
                .arg(shownName, file.errorString()),
            QStringLiteral("Cannot open the file \"%1\": %2").arg(shownName, file.errorString()));
    }
    // At most Size bytes are read; bytes after them in a longer file are ignored.
    const QByteArray bytes = file.read(TplimSuite1Image::Size);
    if (bytes.size() < TplimSuite1Image::Size) {
        // A short read is either an I/O error, whose text is then given in both languages, or a
        // file that is simply too short.
        const bool failed = file.error() != QFileDevice::NoError;
        const QString reason = failed
            ? file.errorString()
            : QStringLiteral("Die Datei ist kürzer als %1 Bytes").arg(TplimSuite1Image::Size);
        const QString englishReason = failed
            ? file.errorString()
            : QStringLiteral("the file is shorter than %1 bytes").arg(TplimSuite1Image::Size);
        throw PlimError(
            QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden: %2").arg(shownName, reason),
            QStringLiteral("Cannot read the file \"%1\": %2").arg(shownName, englishReason));
    }
    // fromByteArray receives exactly Size bytes here.
    return TplimSuite1Image::fromByteArray(bytes);
}

void writeImageFile(const QString &fileName, const TplimSuite1Image &image)
{
    try {
        // A failure of SafeFileWriter is thrown again with the file name added, keeping both its
        // German and its English message.
        SafeFileWriter::write(fileName, image.toByteArray());
    } catch (const PlimError &error) {
        const QString shownName = QDir::toNativeSeparators(fileName);
        throw PlimError(QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden: %2")
                            .arg(shownName, error.message()),
                        QStringLiteral("Cannot write the file \"%1\": %2")
                            .arg(shownName, error.englishMessage()));
    }
}
