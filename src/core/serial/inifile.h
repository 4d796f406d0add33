// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A settings file in the INI form Windows programs keep: "[Section]" lines and "Key=Value"
// lines below them. Sections and keys are matched without regard to case, and the first of
// several equal ones counts. A value is the text after the first "=", without surrounding
// blanks and without one pair of enclosing quotes. Lines starting with ";" and all lines this
// class does not write stay untouched, byte for byte.
//
// The file keeps its encoding: UTF-8 with or without a byte-order mark, 8-bit text in the
// system's code page, or UTF-16 (little or big endian) with its byte-order mark; new lines are
// written in it, and a new file is UTF-8 without a mark.
//
// Qt's QSettings is not used: its INI form escapes section names and values, turns values with
// commas into lists, sorts keys, drops comments and writes when it pleases, so files that other
// programs share would change under them.
//
// Every read looks at the file as it is now; every write replaces the file at once, through a
// temporary file (SafeFileWriter), so a failed write leaves the old file whole; a symbolic link
// in the file's place is refused.
class IniFile
{
public:
    explicit IniFile(const QString &fileName);
    virtual ~IniFile() = default;

    const QString &fileName() const { return m_fileName; }

    // The value of the key, or defaultValue when the file, the section or the key is missing.
    // Throws PlimError when the file exists but cannot be read.
    virtual QString readString(const QString &section, const QString &key,
                               const QString &defaultValue) const;
    // Sets the key, adding the section and the key where they are missing. A value with blanks
    // at its ends or a pair of enclosing quotes is written in double quotes, so that it reads
    // back as written. Throws PlimError when the file cannot be written (naming the reason), or
    // when a name or the value could not be read back as written (line breaks, a "]" in a
    // section, a "=" in a key, an empty name, characters the file's encoding cannot hold).
    virtual void writeString(const QString &section, const QString &key, const QString &value);

private:
    QString m_fileName;
};
