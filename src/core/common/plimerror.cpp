// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/common/plimerror.h"

PlimError::PlimError(const QString &message)
    : PlimError(message, message)
{ }

// what() gives the English text as UTF-8, so a handler that knows only std::exception still gets
// the English wording.
PlimError::PlimError(const QString &german, const QString &english)
    : m_message(german)
    , m_english(english)
    , m_utf8(english.toStdString())
{ }

QString errorText(const std::exception &error)
{
    // A PlimError gives its German text; for any other exception, what() is decoded as local 8-bit
    // text.
    if (const auto *plim = dynamic_cast<const PlimError *>(&error))
        return plim->message();
    return QString::fromLocal8Bit(error.what());
}

QString englishErrorText(const std::exception &error)
{
    if (const auto *plim = dynamic_cast<const PlimError *>(&error))
        return plim->englishMessage();
    return QString::fromLocal8Bit(error.what());
}
