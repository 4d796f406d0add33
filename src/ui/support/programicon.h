// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QPixmap>

// The program's icon, drawn at run time so that the program needs no resource files.
QPixmap programPixmap(int size = 64);
QIcon programIcon();
