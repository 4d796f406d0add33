#include "support/fakedialogs.h"

#include <QDialog>

void FakeDialogs::showModal(QDialog *window)
{
    shownWindows.append(window);
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
}

void FakeDialogs::clear()
{
    BasicFakeDialogs<UiDialogs>::clear();
    shownWindows.clear();
}
