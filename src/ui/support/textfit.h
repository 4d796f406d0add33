// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The windows place their controls at fixed positions and sizes, chosen for one font. With
// another font (DejaVu Sans on Linux, Segoe UI on Windows) a text may need more room than its
// control has. fitTexts gives it that room, the same way in every window: the control grows to
// the right and downwards, the controls beside it and below it move along, and the group boxes
// and the window around them grow with them. Nothing ever shrinks.
namespace TextFit {

// Property of a label whose text changes while the program runs: the widest text it will
// have to show (several texts separated by '\n'); it is given room for this text too.
constexpr const char *WidestTextProperty = "widestText";
// Property of such a label that is sometimes shown in bold: the widest text is measured in bold.
constexpr const char *BoldTooProperty = "widestTextBold";

// Makes companion belong to anchor, a sibling beside it (a busy indicator to the label it marks):
// the companion is fitted with its anchor, also while it is hidden, and keeps its designed place
// beside it: the same distance from the anchor's left edge and the same offset from its middle
// line, however far the anchor moves or grows. Call before fitTexts.
void keepBeside(QWidget *companion, QWidget *anchor);

// The size the control's text needs, or nothing for a control without a text of its own
// (layouts, edits, lists, pictures).
std::optional<QSize> roomNeeded(const QWidget *control);

// Fits every text inside window (see above). Call once the window's controls are created.
// Measuring texts is most of what creating a window costs, and most windows stay hidden for a
// long time or for good: a window that has not been shown yet is fitted only as it is shown
// for the first time (before it appears on the screen), keeping its centre where it was. fitted
// then runs, at once or at that time, once the window has its final size.
void fitTexts(QWidget *window, const std::function<void()> &fitted = {});

} // namespace TextFit
