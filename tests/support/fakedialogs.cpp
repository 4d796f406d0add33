// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/fakedialogs.h"

#include <QDialog>

void FakeDialogs::showModal(QDialog *window)
{
    shownWindows.append(window);
    // With onModal, the window is shown only while the hook runs and is hidden afterwards. Without
    // it, the window stays shown, application-modal, and the call returns at once.
    if (onModal) {
        window->show();
        onModal(window);
        window->hide();
        return;
    }
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
}

void FakeDialogs::clear()
{
    BasicFakeDialogs<UiDialogs>::clear();
    shownWindows.clear();
}
