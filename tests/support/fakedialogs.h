// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/fakecoredialogs.h"
#include "ui/support/uidialogs.h"

#include <QList>

// The scripted dialogs of the window tests: secondary windows asked to be shown modally are
// recorded, shown and returned from at once; with onModal, it is called while the window is
// shown, as a person types and clicks in it, and the window is closed afterwards.
class FakeDialogs final : public BasicFakeDialogs<UiDialogs>
{
public:
    void showModal(QDialog *window) override;

    QList<QDialog *> shownWindows;
    std::function<void(QDialog *)> onModal;

    void clear();
};
