#include "core/common/plimerror.h"

PlimError::PlimError(const QString &message)
    : m_message(message)
    , m_utf8(message.toStdString())
{ }

QString errorText(const std::exception &error)
{
    if (const auto *plim = dynamic_cast<const PlimError *>(&error))
        return plim->message();
    return QString::fromLocal8Bit(error.what());
}
