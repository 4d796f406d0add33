// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/image/plimimage.h"

#include <QDialog>

#include <optional>

class Dialogs;
class QLabel;
class QTreeWidget;

// "Mit Steuerung vergleichen": reads a controller's image the way the transfer window receives
// one, but keeps it beside the work image instead of installing it, and lists the events whose
// actions differ, each action with both sides as the editor names them. Choosing an entry asks
// the main window to show that event.
class ControllerCompare : public QDialog
{
    Q_OBJECT
public:
    explicit ControllerCompare(Dialogs &dialogs, QWidget *parent = nullptr);

    // Connects to host:port, reads its image and disconnects. Nothing when the image did not
    // arrive whole and consistent (said in a box); a connection that fails throws PlimError.
    std::optional<TplimSuite1Image> readController(const QString &host, quint16 port,
                                                   int timeLimitMs);

    // Fills the list with the events whose actions differ from work to controller; returns how
    // many there are.
    int showDifferences(const TplimSuite1Image &work, const TplimSuite1Image &controller,
                        const QString &host);

signals:
    void eventChosen(int inTaskId);

private:
    Dialogs &m_dialogs;
    QLabel *m_summary;
    QTreeWidget *m_differences;
};
