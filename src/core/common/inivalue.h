// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

// The value rule of the INI files the suite reads (firmware information files, the serial
// port's settings), as the usual INI readers have it.

// Whether the character is a blank (space or tab): what the readers take off names and values.
bool isIniBlank(QChar c);
// The text without blanks at its ends
QString trimIniBlanks(QStringView text);
// The value of a "Key=Value" line from the text after its first "=": without blanks at its ends
// and without one pair of enclosing double or single quotes.
QString iniValue(QStringView afterEquals);
