// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

class QFile;
class QFileDevice;

// Reading a file that must lie inside a given folder. The check belongs to the file that was
// opened, not to its name: a folder on the way swapped for a symbolic link between a check of
// the name and the open would otherwise lead the read elsewhere. One small implementation per
// platform.

// Opens an existing regular file for reading, following links; a pipe, a device or a folder is
// refused without waiting on it. False with the system's reason.
bool openRegularFile(QFile &file, const QString &path, QString *reason);

// Whether the open file lies in folder or below it, both as the system sees them now with
// every link followed. Nothing, with the reason, when the system cannot say where the file or
// the folder lies.
std::optional<bool> openFileLiesIn(const QFileDevice &file, const QString &folder, QString *reason);
