// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// The one way the programs replace a file: images, backup texts, settings files, the
// simulator's stored images. The new content goes into a temporary file in the same folder;
// every write is checked, the data is forced to the disk, and only then does the temporary
// file take the target's place in one step. Any failure on the way (a full disk, a write or
// flush error, a failed close) leaves the old file whole and removes the temporary file.
//
// The target must be a regular file of its folder or not exist yet: a symbolic link (or a
// junction) in its place is refused, so nothing is ever written through a link into a file
// elsewhere. A link planted between that check and the swap is replaced itself, never its target.
class SafeFileWriter
{
public:
    // Replaces the file's whole content by bytes. Throws PlimError with the reason alone (the
    // system's text, or why the target was refused); the caller names the file.
    static void write(const QString &fileName, const QByteArray &bytes);

    // The reasons for a refused target, as they appear in the errors: in English (the log, the
    // command-line tool, the simulator) and in German (the windows)
    static QString linkRefusedText();
    static QString notRegularText();
    static QString germanLinkRefusedText();
    static QString germanNotRegularText();
};
