// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/support/uidialogs.h"

// The real dialogs: QMessageBox, QFileDialog, QDialog::exec.
class QtDialogs final : public UiDialogs
{
public:
    MsgButton messageBox(MsgKind kind, const QString &text, MsgButtons buttons) override;
    QString openFileName(const FileRequest &request) override;
    QString saveFileName(const FileRequest &request) override;
    void processEvents() override;
    void showModal(QDialog *window) override;
};

// Splits a filter of the form "Description|*.ext|..." into Qt's "Description (*.ext);;..." form.
QString qtFileFilter(const QString &filter);
