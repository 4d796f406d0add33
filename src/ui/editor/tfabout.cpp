// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/editor/tfabout.h"

#include "ui/support/programicon.h"
#include "ui/support/textfit.h"

#include <QLabel>

namespace {

QLabel *addLabel(QWidget *parent, const QString &text, int x, int y, bool bold)
{
    auto *label = new QLabel(text, parent);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    label->move(x, y);
    label->adjustSize();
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
    setFixedSize(321, 115);

    auto *image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image1"));
    image->setGeometry(8, 8, 50, 50);
    image->setScaledContents(true);
    image->setPixmap(programPixmap(64));

    addLabel(this, QStringLiteral("plimSuite"), 64, 8, true)->setObjectName("lblName");
    addLabel(this, QStringLiteral("Version 1.0"), 64, 24, true)->setObjectName("lblVersion");
    addLabel(this, QStringLiteral("plimControl Systemtechnik"), 64, 48, false);
    addLabel(this, QStringLiteral("Support: support@plimcontrol.de"), 64, 68, false);
    addLabel(this, QStringLiteral("Telefon: +49 (0) 000 000000"), 64, 88, false);
    TextFit::fitTexts(this);
}
