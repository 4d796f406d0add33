#pragma once

#include "support/fakecoredialogs.h"
#include "ui/support/uidialogs.h"

#include <QList>

// The scripted dialogs of the window tests: secondary windows asked to be shown modally are
// recorded, shown and returned from at once.
class FakeDialogs final : public BasicFakeDialogs<UiDialogs>
{
public:
    void showModal(QDialog *window) override;

    QList<QDialog *> shownWindows;

    void clear();
};
