// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

// The windows are laid out in code at their designed places. A control gets its name (which the
// tests and TextFit find it by) and its place in one step, and is handed back for the rest of
// its setup.

// At x, y with the designed width and height.
template<typename Widget>
Widget *place(Widget *widget, const QString &name, int x, int y, int width, int height)
{
    widget->setObjectName(name);
    widget->setGeometry(x, y, width, height);
    return widget;
}

// At x, y, as large as its content (a label's text).
template<typename Widget>
Widget *placeSized(Widget *widget, const QString &name, int x, int y)
{
    widget->setObjectName(name);
    widget->move(x, y);
    widget->adjustSize();
    return widget;
}
