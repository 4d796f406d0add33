// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/common/dialogs.h"

#include "core/common/plimerror.h"

#include <QStringList>

QString qtFileFilter(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        // A description that already shows its patterns ("Files (*.xif)") keeps them once.
        if (parts[i].endsWith(QLatin1Char(')')))
            out << parts[i].left(parts[i].lastIndexOf(QLatin1Char('('))).trimmed()
                    + QStringLiteral(" (%1)").arg(patterns);
        else
            out << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
    }
    return out.join(QStringLiteral(";;"));
}

QString Dialogs::failureText(const std::exception &error) const
{
    return pick(errorText(error), englishErrorText(error));
}
