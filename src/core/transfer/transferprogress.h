// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Told the number of segments done (1 to 96) after each segment of an exchange; the windows
// show it on a progress bar with the maximum 96.
class TransferProgress
{
public:
    virtual ~TransferProgress() = default;
    virtual void setProgress(int segmentsDone) = 0;
};
