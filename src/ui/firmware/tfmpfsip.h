// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The device IP dialog of the web file-system update: asks for the address of a device that did
// not answer at the address of its firmware information file.
class TfMPFSip : public QDialog
{
    Q_OBJECT
public:
    explicit TfMPFSip(QWidget *parent = nullptr);

    // True when the dialog was last closed with OK
    bool continueProcess = false;

    QLineEdit *eIP() const { return m_eIP; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    void btnOKClick();
    void btnCancelClick();

    QLineEdit *m_eIP = nullptr;
};
