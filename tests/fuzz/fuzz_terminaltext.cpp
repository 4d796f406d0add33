// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line tool's filter for text on a terminal: whatever comes from outside, what
// reaches the terminal holds no control character but the line breaks and tabs, no C1 control
// and nothing that reorders text; it keeps the text's length, and filtering twice changes
// nothing. The JSON filter leaves no raw DEL or C1 control either, nor a reordering character.
#include "core/common/showntext.h"
#include "fuzzcheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);

    const QString shown = ShownText::terminal(text);
    check(shown.size() == text.size());
    for (QChar c : shown) {
        const char16_t u = c.unicode();
        check(u >= 0x20 || u == u'\n' || u == u'\t');
        check(u != 0x7F && !(u >= 0x80 && u <= 0x9F));
        check(!(u >= 0x202A && u <= 0x202E) && !(u >= 0x2066 && u <= 0x2069));
    }
    check(ShownText::terminal(shown) == shown);

    const QString line = ShownText::line(text);
    for (QChar c : line)
        check(c.unicode() >= 0x20 || c == u'\t');

    const QString escaped = QString::fromUtf8(ShownText::escapeJsonControls(text.toUtf8()));
    for (QChar c : escaped) {
        const char16_t u = c.unicode();
        check(u != 0x7F && !(u >= 0x80 && u <= 0x9F));
        check(!(u >= 0x202A && u <= 0x202E) && !(u >= 0x2066 && u <= 0x2069));
    }
    return 0;
}
