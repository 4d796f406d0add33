// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/image/plimimage.h"

#include <QString>

// Image files (*.plim1) hold the raw 12288-byte record and nothing else.

// Reads the first 12288 bytes of a file. Throws PlimError when the file cannot be read or holds
// fewer bytes; nothing is produced then.
TplimSuite1Image readImageFile(const QString &fileName);

// Writes the image as the whole content of the file (SafeFileWriter): the file is replaced only
// once the new content is complete on the disk, so a failed write leaves an existing file as it
// was; a symbolic link in the file's place is refused. Throws PlimError with the reason.
void writeImageFile(const QString &fileName, const TplimSuite1Image &image);
