// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

// Reader of a firmware information file (*.xif): INI text whose sections and keys are matched
// without regard to case. Only reading is offered; the file is never written.
//
// The rules follow what the usual INI readers do: a value is the text after the first "=" with
// blanks at both ends removed and one pair of surrounding double or single quotes taken off, at
// most MaxValueLength characters. Where a section or a key occurs more than once, the first one
// counts. 8-bit text (UTF-8, else the system's 8-bit code page), UTF-8 with a byte-order mark
// and UTF-16 with a byte-order mark are read. A file that cannot be read or holds no INI
// content reads as empty: every key is missing.
class XifFile
{
public:
    static constexpr int MaxValueLength = 2047;
    // What a text key reads as when it or its section is missing
    static constexpr const char *NotAvailable = "not available";

    // Lower-case section -> its lower-case keys that are kept; empty keeps everything. A reader
    // that names what it reads keeps no more than that of a file, however large.
    using Selection = QHash<QString, QSet<QString>>;

    XifFile() = default;
    static XifFile load(const QString &path, const Selection &keep = {});
    static XifFile fromBytes(const QByteArray &bytes, const Selection &keep = {});

    // The value, or nothing when the section or the key is missing
    std::optional<QString> value(const QString &section, const QString &key) const;
    // The value, or "not available" when the section or the key is missing
    QString readString(const QString &section, const QString &key) const;
    // An integer flag: a decimal number with optional sign, or hexadecimal with "0x" or "$".
    // Non-zero is on, whatever its length; zero, a missing key, an empty value and anything else
    // are off.
    bool readFlag(const QString &section, const QString &key) const;

    // Any number of digits; beyond 64 bits the largest value of the number's sign.
    static std::optional<qint64> parseInteger(const QString &text);

private:
    // lower-case section -> lower-case key -> value
    QHash<QString, QHash<QString, QString>> m_sections;
};
