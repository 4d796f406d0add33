// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/firmware/xifrecords.h"

#include <QList>
#include <QString>
#include <QStringList>

class XifFile;

// A firmware release as the update tool presents it: the three records it keeps from a firmware
// information file and the four nodes of its content tree with their children, in the order and
// with the texts the tool shows. The window's tree and the command-line tool are filled from it.
class FirmwareRelease
{
public:
    struct Node
    {
        QString text;
        QStringList children;
    };

    TxifBootloader xifBootloader;
    TxifApplication xifApplication;
    TxifMPFS xifMPFS;
    QList<Node> nodes;
    // Image names of the file that lead out of its folder, each with the reason. Such a name
    // is kept as "not available" in the records and the tree: a release reads only its own
    // folder.
    QStringList refusals;

    // Reads every key anew: missing keys give "not available" and off, so nothing of an
    // earlier release survives.
    static FirmwareRelease read(const XifFile &ini);
    // read(), with every image name that leads out of the file's folder refused.
    static FirmwareRelease load(const QString &xifPath);

    // The caption above the tree: "Firmware-Inhalt (" + the file's name without its folder + ")"
    static QString contentCaption(const QString &xifPath);
};
