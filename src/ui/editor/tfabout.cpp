// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/editor/tfabout.h"

#include "ui/support/placement.h"
#include "ui/support/programicon.h"
#include "ui/support/textfit.h"

#include <QLabel>

namespace {

// Works on a copy of the label's own font with only the weight changed, so family and size stay as
// inherited.
QLabel *boldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

TfAbout::TfAbout(QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("fAbout"));
    setWindowTitle(QStringLiteral("Über"));
    // The box cannot be resized; its widgets sit at fixed positions, with the text column starting
    // at x = 64, right of the icon.
    setFixedSize(321, 115);

    auto *image = place(new QLabel(this), QStringLiteral("Image1"), 8, 8, 50, 50);
    image->setScaledContents(true);
    // A 64-pixel pixmap is scaled down into the 50 x 50 label.
    image->setPixmap(programPixmap(64));

    placeSized(boldLabel(QStringLiteral("plimSuite"), this), QStringLiteral("lblName"), 64, 8);
    placeSized(boldLabel(QStringLiteral("Version 1.0"), this), QStringLiteral("lblVersion"), 64,
               24);
    placeSized(new QLabel(QStringLiteral("plimControl Systemtechnik"), this), QString(), 64, 48);
    placeSized(new QLabel(QStringLiteral("Support: support@plimcontrol.de"), this), QString(), 64,
               68);
    placeSized(new QLabel(QStringLiteral("Telefon: +49 (0) 000 000000"), this), QString(), 64, 88);
    // Called once every label exists, so all of them are fitted together.
    TextFit::fitTexts(this);
}
