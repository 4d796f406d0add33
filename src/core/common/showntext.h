// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// Text from a controller, a web server or a file, made fit to be shown. Such text is shown as
// plain text (never as rich text) and its control characters as visible symbols, as the log
// window shows them: an escape sequence, a bell or a line break hidden in a reply must not act
// on the screen, nor change how many lines a value takes.
namespace ShownText {

// One line: every control character becomes its symbol (C0 as U+2400..U+241F, DEL as U+2421,
// C1 as U+FFFD). Tabs stay.
QString line(const QString &text);
// Several lines (a web server's reply): CR LF, a lone CR and a lone LF each become one line
// break "\n"; every other control character becomes its symbol.
QString lines(const QString &text);
// For a terminal: line breaks "\n" and tabs stay, as the program writes them; every other
// control character, and the characters that reorder text (bidirectional overrides and
// isolates), become symbols, so nothing from outside reaches the terminal as a command.
QString terminal(const QString &text);
// JSON text as QJsonDocument writes it escapes C0 only; this escapes DEL and C1 too
// (as \u007f .. \u009f), so the text holds no raw control character at all, and the characters
// that reorder text (as \u202a .. \u202e, \u2066 .. \u2069), which terminal() would replace:
// a value read back from the JSON is the one that arrived.
QByteArray escapeJsonControls(const QByteArray &json);

} // namespace ShownText
