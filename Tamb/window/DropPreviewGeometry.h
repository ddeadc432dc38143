#pragma once

#include <optional>

#include "foundation/panes/PaneLayout.h"
#include "window/PaneGeometry.h"

namespace tamb {

// The part of a view of width × height that a drop zone (an edge, or none
// for the centre) highlights: the whole view for the centre, a half at an edge (a quarter when `slim`, for
// drops on the outer edge of a group of panes). y grows downwards.
PaneRect newPaneZoneRect(const std::optional<SplitEdge> &zone, double width, double height, bool slim);

// The side length of the glyph drawn in an edge zone's rectangle, or none
// when the zone is the centre or its shorter side is under 22 points.
std::optional<double> splitZoneGlyphSize(const std::optional<SplitEdge> &zone, const PaneRect &zoneRect);

// The gradient stop where a zone fading in under the sidebar reaches full
// strength: 36 points in, as a share of the zone's width.
double leadingFadeFullStop(double zoneWidth);

// The strip continuing a drop highlight under the sidebar, in the sidebar's
// coordinates: how far below the sidebar's top it starts, and how tall it
// is. Both frames are in window coordinates with y growing downwards.
struct BleedSpan {
    double y = 0, height = 0;
    friend bool operator==(const BleedSpan &, const BleedSpan &) = default;
};
std::optional<BleedSpan> sidebarBleedSpan(const PaneRect &sidebar, const std::optional<PaneRect> &target,
                                          const std::optional<SplitEdge> &zone, bool outer);

} // namespace tamb
