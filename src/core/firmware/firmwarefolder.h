// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>

class QFile;

// The images a firmware information file names, and the rule that confines them to its folder.

// The firmware folder: the folder of the information file, with its final separator.
QString firmwareFolder(const QString &xifPath);
// Where an image named in the information file lies: the firmware folder plus the name as
// written, with backslashes and slashes both taken as folder separators.
QString firmwareImagePath(const QString &xifPath, const QString &fileName);
// True for an existing file (not a folder)
bool firmwareImageExists(const QString &path);
// A release reads only its own folder. Empty when the image name stays inside the firmware
// folder; otherwise why it does not, in English (the failures thrown below carry the windows'
// German too): it climbs out with "..", is an absolute path, names a
// drive, or is (or lies under) a symbolic link that leads out of the folder.
QString firmwareImageRefusal(const QString &xifPath, const QString &fileName);
// firmwareImagePath for a name that stays inside the firmware folder; throws PlimError with the
// reason for one that does not.
QString confinedFirmwareImagePath(const QString &xifPath, const QString &fileName);
// The image, opened for reading, when the file that was opened lies inside the firmware folder:
// what is read is decided by the open file, so a folder swapped for a link after the name was
// checked leads nowhere else. Throws PlimError with the refusal (as confinedFirmwareImagePath)
// for a name or an opened file outside the folder; nothing, with the system's reason in
// openFailure, when the file cannot be opened or is no regular file.
std::unique_ptr<QFile> openFirmwareImage(const QString &xifPath, const QString &fileName,
                                         QString *openFailure);
