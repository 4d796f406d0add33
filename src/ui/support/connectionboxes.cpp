// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/support/connectionboxes.h"

#include "core/common/dialogs.h"

QString connectionFailedText(const QString &address, const QString &reason)
{
    // The two-argument arg fills %1 and %2 in one pass, so a "%2" inside the address is never
    // replaced by the reason; CR LF separates the lines like the program's other texts.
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
    // The chosen button is discarded, so Ok and Cancel both just close the box.
    dialogs.messageBox(Dialogs::MsgKind::Information,
                       QStringLiteral("plimSuite Verbindung\r\nBitte wählen Sie zuerst eine "
                                      "plimControl aus der Liste aus."),
                       Dialogs::Ok | Dialogs::Cancel);
}
