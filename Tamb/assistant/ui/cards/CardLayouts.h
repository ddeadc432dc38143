#pragma once

#include <functional>
#include <optional>

namespace tamb {

// The geometry rules of the cards' layout containers, apart from widgets so
// that they can be checked by value.

// A message (the body) and one action on one line when the body's
// single-line width, the spacing and the action's ideal width fit; else the
// action on a row of its own under the body, at the trailing edge.
struct InlineActionFit {
    double width = 0;
    double height = 0;
    bool sharesLine = false;
    double bodyWidth = 0; // the width the body is laid out at
};
inline constexpr double inlineActionWidthCap = 10000;
// `bodyHeightAt` gives the body's height at a width. Without a proposed
// width the container is as wide as it needs, at most inlineActionWidthCap.
InlineActionFit inlineActionFit(double bodyLineWidth, double spacing, double rowSpacing,
                                std::optional<double> proposedWidth, double actionWidth, double actionHeight,
                                const std::function<double(double)> &bodyHeightAt);

// A capped scroll's height: its content's height, but no more than the cap
// (a negative cap counts as 0) nor than a proposed height.
double cappedHeight(double maxHeight, double contentHeight, std::optional<double> proposedHeight = std::nullopt);

// The cap of a tool card's detail: what the card may take less its title,
// its button row and paddings; a fixed reserve until both are measured.
inline constexpr double permissionDetailReserve = 104;
double permissionDetailCap(double maxHeight, double headerHeight, double footerHeight);

// The cap of a question card's answer area: what the card may take less
// its header and chrome (more for a restored card's note), never under 44.
double questionAreaCap(double maxHeight, bool restored);

} // namespace tamb
