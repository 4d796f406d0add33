// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QFileDevice;

// The few file system calls that Qt does not offer portably, for SafeFileWriter. One small
// implementation per platform.

// Forces what was written to the open file onto the disk. False with the system's reason.
bool syncFileToDisk(QFileDevice &file, QString *reason);

// Puts the file from in the place of the file to in one step, replacing it if it exists (an
// entry that is a link is replaced itself). False with the system's reason; then both are as
// they were.
bool replaceFile(const QString &from, const QString &to, QString *reason);

// Makes a replacement in the folder durable where the system needs that asked for separately.
// Best effort: the file has already been replaced when this runs.
void syncFolder(const QString &folder);
