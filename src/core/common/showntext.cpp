// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/common/showntext.h"

namespace {

// U+FFFD, the replacement character, which takes the place of C1 controls and of reordering
// characters.
constexpr char16_t replacement = 0xFFFD;

// The visible stand-in of a control character, or the character itself.
QChar symbolFor(QChar c)
{
    const char16_t u = c.unicode();
    // C0 maps in order onto the control pictures: 0x00 gives U+2400, and 0x1B (escape) gives
    // U+241B.
    if (u < 0x20)
        return QChar(char16_t(0x2400 + u));
    if (u == 0x7F)
        return QChar(char16_t(0x2421));
    if (u >= 0x80 && u <= 0x9F)
        return QChar(replacement);
    return c;
}

bool reorders(char16_t u)
{
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

} // namespace

namespace ShownText {

QString line(const QString &text)
{
    QString shown = text;
    for (QChar &c : shown) {
        // Only tabs stay; a line break becomes its symbol, so the result always takes one line.
        if (c != u'\t')
            c = symbolFor(c);
    }
    return shown;
}

QString lines(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A CR followed by LF skips the LF, so the pair yields one break: "a\r\nb\rc" becomes
        // "a\nb\nc".
        if (c == u'\r') {
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            shown.append(u'\n');
        } else if (c == u'\n' || c == u'\t') {
            shown.append(c);
        } else {
            shown.append(symbolFor(c));
        }
    }
    return shown;
}

QString terminal(const QString &text)
{
    QString shown = text;
    for (QChar &c : shown) {
        if (c == u'\n' || c == u'\t')
            continue;
        // symbolFor leaves reordering characters alone, so they are checked first and replaced
        // here.
        c = reorders(c.unicode()) ? QChar(replacement) : symbolFor(c);
    }
    return shown;
}

QByteArray escapeJsonControls(const QByteArray &json)
{
    QByteArray escaped;
    escaped.reserve(json.size());
    for (qsizetype i = 0; i < json.size(); ++i) {
        const auto byte = static_cast<unsigned char>(json.at(i));
        // The scan works on UTF-8 bytes; DEL is its own single byte.
        if (byte == 0x7F) {
            escaped.append("\\u007f");
        } else if (byte == 0xC2 && i + 1 < json.size()
                   && static_cast<unsigned char>(json.at(i + 1)) >= 0x80
                   && static_cast<unsigned char>(json.at(i + 1)) <= 0x9F) {
            // U+0080 .. U+009F in UTF-8
            escaped.append("\\u00");
            escaped.append(QByteArray::number(static_cast<unsigned char>(json.at(i + 1)), 16));
            ++i;
        } else if (byte == 0xE2 && i + 2 < json.size()) {
            // U+2000 .. U+20BF in UTF-8: E2 80 80 .. E2 82 BF
            const auto second = static_cast<unsigned char>(json.at(i + 1));
            const auto third = static_cast<unsigned char>(json.at(i + 2));
            // E2 supplies the 0x2000 base, and each following byte adds six bits: E2 80 AE gives
            // 0x2000 + 0x2E = U+202E.
            const char16_t u = char16_t(0x2000 + ((second & 0x3F) << 6) + (third & 0x3F));
            // Only a well-formed sequence in U+2000..U+20BF is decoded; anything else is copied
            // one byte at a time.
            if (second >= 0x80 && second <= 0x82 && third >= 0x80 && third <= 0xBF && reorders(u)) {
                escaped.append("\\u");
                escaped.append(QByteArray::number(int(u), 16));
                i += 2;
            } else {
                escaped.append(char(byte));
            }
        } else {
            escaped.append(char(byte));
        }
    }
    return escaped;
}

} // namespace ShownText
