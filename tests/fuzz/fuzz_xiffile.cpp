// SPDX-License-Identifier: GPL-3.0-or-later
// Firmware information files come with the firmware, from anywhere: any bytes read as some set
// of sections and keys, matched without regard to case, with values within the length limit,
// and the typed reads agree with the raw value.
#include "core/firmware/xiffile.h"
#include "fuzzcheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const XifFile file = XifFile::fromBytes(bytes);

    static const char *const sections[] = {"BOOTLOADER", "APPLICATION", "MPFS", "General", "a"};
    static const char *const keys[]
        = {"Enable", "Method", "IP", "MAC", "Version", "Filename", "User", "Password", "a"};
    for (const char *section : sections) {
        for (const char *key : keys) {
            const QString s = QString::fromLatin1(section);
            const QString k = QString::fromLatin1(key);
            const std::optional<QString> value = file.value(s, k);
            check(file.value(s.toLower(), k.toUpper()) == value);
            check(file.value(s.toUpper(), k.toLower()) == value);
            check(file.readString(s, k)
                  == value.value_or(QString::fromLatin1(XifFile::NotAvailable)));
            if (value) {
                check(value->size() <= XifFile::MaxValueLength);
                const std::optional<qint64> number = XifFile::parseInteger(*value);
                check(file.readFlag(s, k) == (number && *number != 0));
            } else {
                check(!file.readFlag(s, k));
            }
        }
    }

    // Numbers written by the usual ways read back as themselves.
    const QString text = QString::fromLatin1(bytes.left(12));
    if (const std::optional<qint64> number = XifFile::parseInteger(text))
        check(XifFile::parseInteger(QString::number(*number)) == number);
    return 0;
}
