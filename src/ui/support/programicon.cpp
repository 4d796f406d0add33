// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/support/programicon.h"

#include <QPainter>
#include <QPixmapCache>

QPixmap programPixmap(int size)
{
    // Every window shows it: drawn once per size
    const QString key = QStringLiteral("plimsuite-program-%1").arg(size);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = QPixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 64.0, size / 64.0);
    // A controller front: a dark housing with two rows of four keys.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x24, 0x4a, 0x7a));
    painter.drawRoundedRect(QRectF(2, 10, 60, 44), 6, 6);
    painter.setBrush(QColor(0xf2, 0xb1, 0x34));
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 4; ++col)
            painter.drawEllipse(QRectF(8 + col * 13, 18 + row * 16, 9, 9));
    }
    painter.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QIcon programIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64})
        icon.addPixmap(programPixmap(size));
    return icon;
}
