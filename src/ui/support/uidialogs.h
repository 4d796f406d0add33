// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/common/dialogs.h"

class QDialog;

// The dialogs interface as the windows see it: besides boxes and file dialogs, secondary
// windows are shown modally through it, so that tests can drive them without a nested loop.
class UiDialogs : public Dialogs
{
public:
    // Shows the window modally and returns when it has been closed (hidden). A test fake may
    // show it and return at once.
    virtual void showModal(QDialog *window) = 0;
};
