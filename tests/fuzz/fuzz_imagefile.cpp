// SPDX-License-Identifier: GPL-3.0-or-later
// Image files come from anywhere: any content and length must either load or fail cleanly.
#include "core/common/plimerror.h"
#include "core/image/imagefile.h"

#include <QTemporaryFile>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QTemporaryFile file;
    if (!file.open())
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    try {
        const TplimSuite1Image image = readImageFile(file.fileName());
        if (size < size_t(TplimSuite1Image::Size)
            || image.toByteArray() != QByteArray(reinterpret_cast<const char *>(data), 12288))
            __builtin_trap();
    } catch (const PlimError &) {
        if (size >= size_t(TplimSuite1Image::Size))
            __builtin_trap();
    }
    return 0;
}
