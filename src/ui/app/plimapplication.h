// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>

class Dialogs;

// Installs Qt's own German texts (standard buttons, file dialogs, shortcut names), which the
// program carries inside itself. Returns whether they could be loaded.
bool installGermanTranslation(QCoreApplication &application);

// The GUI application with the last line of the general error report: a failure that escapes
// an event handler is shown in an error box instead of ending the program.
class PlimApplication : public QApplication
{
    Q_OBJECT
public:
    PlimApplication(int &argc, char **argv);

    void setDialogs(Dialogs *dialogs) { m_dialogs = dialogs; }
    bool notify(QObject *receiver, QEvent *event) override;

private:
    Dialogs *m_dialogs = nullptr;
};
