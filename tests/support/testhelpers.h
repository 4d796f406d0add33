// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/common/plimerror.h"

#include <QObject>
#include <QRect>
#include <QString>

#include <functional>

// The text of the PlimError that call throws, or an empty text when it throws none.
inline QString thrownText(const std::function<void()> &call)
{
    try {
        call();
    } catch (const PlimError &error) {
        return error.message();
    }
    return QString();
}

// The same failure's text in English, as the log and the command-line tool give it.
inline QString thrownEnglishText(const std::function<void()> &call)
{
    try {
        call();
    } catch (const PlimError &error) {
        return error.englishMessage();
    }
    return QString();
}

// The windows start from their designed geometry and give a text more room where the platform's
// font needs it: a control may lie further right or down and be larger, never the other way.
inline bool grownFrom(const QRect &actual, const QRect &designed)
{
    return actual.x() >= designed.x() && actual.y() >= designed.y()
        && actual.width() >= designed.width() && actual.height() >= designed.height();
}
inline bool grownFrom(const QSize &actual, const QSize &designed)
{
    return actual.width() >= designed.width() && actual.height() >= designed.height();
}
#define QVERIFY_GROWN_FROM(actual, designed)                                                       \
    QVERIFY2(grownFrom((actual), (designed)),                                                      \
             qPrintable(QStringLiteral("%1 is smaller or further up/left than designed")           \
                            .arg(QString::fromLatin1(#actual))))
