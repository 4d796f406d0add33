// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/firmware/tfmpfsip.h"

#include "core/firmware/mpfsupdate.h"
#include "ui/support/textfit.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

TfMPFSip::TfMPFSip(QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("fMPFSip"));
    setWindowTitle(QStringLiteral("IP Adresse überprüfen"));
    setFixedSize(426, 151);

    auto *label1 = new QLabel(MpfsUpdate::deviceAddressQuestion(), this);
    label1->setObjectName(QStringLiteral("Label1"));
    label1->setWordWrap(true);
    label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label1->setGeometry(8, 8, 417, 65);

    auto *label2 = new QLabel(QStringLiteral("IP-Adresse"), this);
    label2->setObjectName(QStringLiteral("Label2"));
    label2->setGeometry(8, 88, 73, 15);

    m_eIP = new QLineEdit(this);
    m_eIP->setObjectName(QStringLiteral("eIP"));
    m_eIP->setGeometry(88, 84, 329, 22);

    // Enter, typed after the address, presses OK (or the button that has the focus)
    auto *btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(248, 120, 80, 22);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &TfMPFSip::btnOKClick);

    auto *btnCancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(336, 120, 80, 22);
    connect(btnCancel, &QPushButton::clicked, this, &TfMPFSip::btnCancelClick);
    TextFit::fitTexts(this);

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TfMPFSip::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        FormShow();
        // The user comes to type the address, and Enter after it is to press OK
        m_eIP->setFocus();
    }
}

void TfMPFSip::FormShow()
{
    continueProcess = false;
}

void TfMPFSip::btnOKClick()
{
    continueProcess = true;
    accept();
}

void TfMPFSip::btnCancelClick()
{
    continueProcess = false;
    reject();
}
