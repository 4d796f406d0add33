// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace Cli {

// The tool's English for the texts that the firmware procedures and checks word in the
// window's German (instructions, step and progress texts, boxes, the content tree and the
// prerequisite labels). A text is looked up whole; the values it carries (addresses, names,
// counts, a failure's reason) stay as they are. Any other text comes back unchanged.
QString englishFirmwareText(const QString &windowText);

} // namespace Cli
