// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/firmware/tfmpfsip.h"

#include "core/firmware/mpfsupdate.h"
#include "ui/support/placement.h"
#include "ui/support/textfit.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

// Only the title, the system menu and the close button are shown, and the size is fixed, so the
// dialog can be neither minimised, maximised nor resized.
TfMPFSip::TfMPFSip(QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("fMPFSip"));
    setWindowTitle(QStringLiteral("IP Adresse überprüfen"));
    setFixedSize(426, 151);

    // The question text comes from MpfsUpdate rather than being written here.
    auto *label1 = place(new QLabel(MpfsUpdate::deviceAddressQuestion(), this),
                         QStringLiteral("Label1"), 8, 8, 417, 65);
    label1->setWordWrap(true);
    label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    place(new QLabel(QStringLiteral("IP-Adresse"), this), QStringLiteral("Label2"), 8, 88, 73, 15);

    m_eIP = place(new QLineEdit(this), QStringLiteral("eIP"), 88, 84, 329, 22);

    // Enter, typed after the address, presses OK (or the button that has the focus)
    auto *btnOK = place(new QPushButton(QStringLiteral("OK"), this), QStringLiteral("btnOK"), 248,
                        120, 80, 22);
    // As the default button, OK is pressed by Enter typed in the address field.
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &TfMPFSip::btnOKClick);

    auto *btnCancel = place(new QPushButton(QStringLiteral("Abbrechen"), this),
                            QStringLiteral("btnCancel"), 336, 120, 80, 22);
    connect(btnCancel, &QPushButton::clicked, this, &TfMPFSip::btnCancelClick);
    TextFit::fitTexts(this);

    // The dialog is centred on the primary screen's usable area; without a primary screen it keeps
    // the position Qt gives it.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TfMPFSip::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only a show that comes from the program resets the answer and the focus; a spontaneous one,
    // such as the window system showing it again, leaves both as they were.
    if (!event->spontaneous()) {
        FormShow();
        // The user comes to type the address, and Enter after it is to press OK
        m_eIP->setFocus();
    }
}

void TfMPFSip::FormShow()
{
    // Each opening starts as declined, so a close through the title bar, which rejects without
    // passing through btnCancelClick, still reads as false.
    continueProcess = false;
}

void TfMPFSip::btnOKClick()
{
    // The flag is set before accept() so the code after the dialog returns sees it already.
    continueProcess = true;
    accept();
}

void TfMPFSip::btnCancelClick()
{
    continueProcess = false;
    reject();
}
