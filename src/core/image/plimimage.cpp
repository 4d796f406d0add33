// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/image/plimimage.h"

#include <cstring>

TplimSuite1Image TplimSuite1Image::fromBytes(const char *bytes)
{
    TplimSuite1Image image;
    // Copies exactly Size bytes over a fresh record; because the struct is packed, the copy is the
    // image byte for byte.
    std::memcpy(&image, bytes, Size);
    return image;
}

TplimSuite1Image TplimSuite1Image::fromByteArray(const QByteArray &bytes)
{
    // Only debug builds check the length; otherwise the caller must guarantee it.
    Q_ASSERT(bytes.size() >= Size);
    return fromBytes(bytes.constData());
}

bool TplimSuite1Image::operator==(const TplimSuite1Image &other) const
{
    // Compares all 12288 bytes, reserved ones included.
    return std::memcmp(this, &other, Size) == 0;
}
