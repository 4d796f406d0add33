// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The three sections of a firmware information file that the update tool keeps.

struct TxifBootloader
{
    QString sMAC;
    QString sIP;
    QString sVersion;
    QString sMethod;
    QString sFilename;
    bool Enable = false;
};

struct TxifApplication
{
    QString sIP;
    QString sSubnet;
    QString sHostname;
    bool UseDHCP = false;
};

struct TxifMPFS
{
    QString sDir;
    QString sUser;
    QString sPass;
    QString sFilename;
    QString sVersion;
    bool Enable = false;
};
