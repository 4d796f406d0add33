// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/common/errorreport.h"

#include <QDebug>

void reportFailure(Dialogs &dialogs, const QString &text) noexcept
{
    try {
        dialogs.showError(text);
    } catch (...) {
        // A box that cannot be shown must not take the program down with it.
        qWarning().noquote() << "plimSuite:" << text;
    }
}

QString connectionFailedText(const QString &address, const QString &reason)
{
    return QStringLiteral("plimSuite Verbindung\r\nDie Verbindung zur plimControl %1 konnte "
                          "nicht hergestellt werden.\r\n(%2)")
        .arg(address, reason);
}

QString greetingMissingText(const QString &address, const QString &reason)
{
    return QStringLiteral("plimSuite Verbindung\r\nDie plimControl %1 hat keine Image-Version "
                          "gemeldet.\r\n(%2)")
        .arg(address, reason);
}

void reportNoControllerChosen(Dialogs &dialogs)
{
    dialogs.messageBox(Dialogs::MsgKind::Information,
                       QStringLiteral("plimSuite Verbindung\r\nBitte wählen Sie zuerst eine "
                                      "plimControl aus der Liste aus."),
                       Dialogs::Ok | Dialogs::Cancel);
}
