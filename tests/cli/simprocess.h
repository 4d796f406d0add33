// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The tool's tests name the program runner by its own name
#include "support/simprocess.h"
