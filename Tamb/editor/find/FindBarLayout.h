#pragma once

#include <string>

namespace tamb {

class FindState;

// What the find bar works out afresh on every render, kept apart from the
// widgets so the rules can be checked without a window.
namespace FindBarLayout {

inline constexpr double maximumWidth = 380;
inline constexpr double minimumFieldWidth = 40;
inline constexpr double hitTarget = 22;
inline constexpr double horizontalPadding = 8;
inline constexpr double verticalPadding = 5;
inline constexpr double rowSpacing = 4;
inline constexpr double rowGap = 3;
inline constexpr double cornerRadius = 12;

// How far the bar folds its controls away to fit `available` points:
// 0 shows everything, 1 folds the two options into a menu, 2 also moves
// the count into that menu and turns the replace buttons into icons, 3
// also drops the magnifier, the previous button and the row icon.
// `countWidth` is the count text's width (0 for no text).
int compaction(double available, double countWidth, bool allowsReplace);

// The count the bar shows beside the query: empty without a query or a
// count, "…" while counting, "3 of 12" (with "+" when capped), else the
// engine's empty-result text ("No results" without an engine).
std::string countText(const FindState &find);

} // namespace FindBarLayout

} // namespace tamb
