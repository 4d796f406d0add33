// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/common/inivalue.h"

bool isIniBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString trimIniBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Only space and tab come off; any other whitespace, a line break included, stays in the
    // value.
    while (begin < end && isIniBlank(text.at(begin)))
        ++begin;
    while (end > begin && isIniBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin).toString();
}

QString iniValue(QStringView afterEquals)
{
    QString value = trimIniBlanks(afterEquals);
    // Quotes come off only as a matching pair around the whole value: `  "a b"  ` gives a b, while
    // "a' and a lone " stay as they are.
    const bool quoted = value.size() >= 2
        && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
        && value.back() == value.front();
    if (quoted)
        return value.mid(1, value.size() - 2);
    return value;
}
