// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/firmware/firmwarefolder.h"

#include "core/common/confinedread.h"
#include "core/common/plimerror.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

QString firmwareFolder(const QString &xifPath)
{
    const QString folder = QFileInfo(xifPath).path();
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString firmwareImagePath(const QString &xifPath, const QString &fileName)
{
    QString relative = fileName;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return firmwareFolder(xifPath) + relative;
}

bool firmwareImageExists(const QString &path)
{
    return QFileInfo(path).isFile();
}

namespace {

// Why an image name is refused, in the windows' German and in English; both empty when it is
// not.
struct Refusal
{
    QString german;
    QString english;
};

Refusal refusal(const char *german, const char *english)
{
    return {QString::fromUtf8(german), QString::fromLatin1(english)};
}

Refusal linkLeadsOut()
{
    return refusal("eine symbolische Verknüpfung führt aus dem Firmware-Verzeichnis hinaus",
                   "a symbolic link leads out of the firmware folder");
}

PlimError imageRefused(const QString &fileName, const Refusal &why)
{
    return PlimError(
        QStringLiteral("Die Datei \"%1\" wird nicht gelesen: %2").arg(fileName, why.german),
        QStringLiteral("The file \"%1\" is not read: %2").arg(fileName, why.english));
}

Refusal refusalOf(const QString &xifPath, const QString &fileName)
{
    QString name = fileName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.startsWith(QLatin1Char('/')))
        return refusal("der Name ist ein absoluter Pfad", "it is an absolute path");
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).unicode() < 0x80
        && name.at(0).isLetter())
        return refusal("der Name nennt ein Laufwerk", "it names a drive");
    if (name.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return refusal("der Name führt aus dem Firmware-Verzeichnis hinaus",
                       "it leads out of the firmware folder");

    // What the name reaches once the system has followed every link must lie in the folder as
    // the system sees it. A name that reaches nothing cannot be read at all.
    const QFileInfo image(firmwareFolder(xifPath) + name);
    if (!image.exists())
        return {};
    QString folder = QFileInfo(firmwareFolder(xifPath)).canonicalFilePath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    if (folder.size() < 2 || !image.canonicalFilePath().startsWith(folder))
        return linkLeadsOut();
    return {};
}

} // namespace

QString firmwareImageRefusal(const QString &xifPath, const QString &fileName)
{
    return refusalOf(xifPath, fileName).english;
}

QString confinedFirmwareImagePath(const QString &xifPath, const QString &fileName)
{
    const Refusal why = refusalOf(xifPath, fileName);
    if (!why.english.isEmpty())
        throw imageRefused(fileName, why);
    return firmwareImagePath(xifPath, fileName);
}

std::unique_ptr<QFile> openFirmwareImage(const QString &xifPath, const QString &fileName,
                                         QString *openFailure)
{
    // The name's own refusals first; the check of the name's links can only be advice, since
    // they may change before the open. What counts is where the opened file lies.
    const QString path = confinedFirmwareImagePath(xifPath, fileName);
    auto image = std::make_unique<QFile>();
    if (!openRegularFile(*image, path, openFailure))
        return nullptr;
    QString reason;
    const std::optional<bool> inside = openFileLiesIn(*image, firmwareFolder(xifPath), &reason);
    if (!inside) {
        throw imageRefused(
            fileName,
            {QStringLiteral("wo sie liegt, kann nicht geprüft werden (%1)").arg(reason),
             QStringLiteral("where it lies cannot be checked (%1)").arg(reason)});
    }
    if (!*inside)
        throw imageRefused(fileName, linkLeadsOut());
    return image;
}
