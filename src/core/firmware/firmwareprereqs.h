// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/firmware/xifrecords.h"

#include <QString>

class LocalAddressSource;

// What an update of one part of a release needs, answered as the tool's three labels of that
// part show it (text and appearance), with the state of its start button. The window and the
// command-line tool both take their answers from here.
class FirmwarePrereqs
{
public:
    enum class Appearance { Good, Bad, Inactive };

    struct Label
    {
        QString text;
        Appearance appearance = Appearance::Inactive;
    };

    struct Section
    {
        Label enabled;
        Label subnet;
        Label filename;
        // The start button's state: the part is active and its image lies in the firmware folder
        bool canStart = false;
        // The part is active and its device address is out of the local address's range
        bool outOfRange = false;
        // A local address in the device's range (empty when an address has too few parts)
        QString proposal;
    };

    // The bootloader rows. xifPath is the current firmware information file; empty before the
    // first load, when no image can be found.
    static Section bootloader(const TxifBootloader &xifBootloader, const QString &xifPath,
                              const LocalAddressSource &local);
    // The MPFS rows; the device address is the application's.
    static Section mpfs(const TxifMPFS &xifMPFS, const TxifApplication &xifApplication,
                        const QString &xifPath, const LocalAddressSource &local);

    // The warning that proposes a local address when the bootloader is out of reach
    static QString proposalText(const QString &proposal);
    // "good", "bad" or "inactive"
    static QString appearanceName(Appearance appearance);
    // The ARGB colour of an appearance (good is regular, bad bold, inactive italic)
    static unsigned int appearanceColour(Appearance appearance);
};
