// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

// The About box: the program's icon, name, version, maker and support contact.
class TfAbout : public QDialog
{
    Q_OBJECT
public:
    explicit TfAbout(QWidget *parent = nullptr);
};
