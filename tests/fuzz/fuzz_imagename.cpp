// SPDX-License-Identifier: GPL-3.0-or-later
// An image name from a firmware information file: a name that is not refused stays, once its
// folder parts are resolved, inside the firmware folder; and a name that climbs out is refused.
#include "core/firmware/firmwarefolder.h"
#include "fuzzcheck.h"

#include <QDir>

#include <cstddef>
#include <cstdint>

namespace {

// A folder that does not exist: no link can lead anywhere from it, only the name counts.
const QString xifPath = QStringLiteral("/nonexistent-plim-release/fw/release.xif");
const QString folder = QStringLiteral("/nonexistent-plim-release/fw/");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString name = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString refusal = firmwareImageRefusal(xifPath, name);
    if (!refusal.isEmpty())
        return 0;

    const QString path = firmwareImagePath(xifPath, name);
    check(path.startsWith(folder));
    const QString clean = QDir::cleanPath(path);
    check(clean == QDir::cleanPath(folder) || clean.startsWith(folder));
    // The path the update opens is the same one.
    check(confinedFirmwareImagePath(xifPath, name) == path);
    return 0;
}
