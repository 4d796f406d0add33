// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Ends the run at a broken property, so that libFuzzer keeps the input that shows it.
inline void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}
