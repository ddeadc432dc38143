/*
 * Computes the rectangles and sizes for drawing a drop highlight, from nothing but the zone and
 * the frames passed in. An outer drop takes a quarter of the extent instead of a half, both in the
 * pane zone and in the strip under the sidebar, so the two line up only when the slim and outer
 * flags agree.
 */
#include "window/DropPreviewGeometry.h"

#include <algorithm>

namespace tamb {

PaneRect newPaneZoneRect(const std::optional<SplitEdge> &zone, double w, double h, bool slim)
{
    const double f = slim ? 0.25 : 0.5;
    if (!zone) return {0, 0, w, h};
    switch (*zone) {
    case SplitEdge::Left: return {0, 0, roundHalfAway(w * f), h};
    case SplitEdge::Right: {
        // The start is rounded and the width is what remains, so the zone ends exactly at the
        // view's edge: a width of 101 gives x = 51 and width 50.
        const double x = roundHalfAway(w * (1 - f));
        return {x, 0, w - x, h};
    }
    case SplitEdge::Top: return {0, 0, w, roundHalfAway(h * f)};
    case SplitEdge::Bottom: {
        const double y = roundHalfAway(h * (1 - f));
        return {0, y, w, h - y};
    }
    }
    return {0, 0, w, h};
}

std::optional<double> splitZoneGlyphSize(const std::optional<SplitEdge> &zone, const PaneRect &rect)
{
    const double shorter = std::min(rect.width, rect.height);
    if (!zone || shorter < 22) return std::nullopt;
    return std::max(std::min(shorter * 0.5625, 25.0), 11.25);
}

double leadingFadeFullStop(double zoneWidth)
{
    // Keeps a zero or tiny width out of the division. A zone of 36 points or less reaches full
    // strength only at its far end, one of 144 at 0.25.
    if (zoneWidth < 1) return 1;
    return std::min(36 / zoneWidth, 1.0);
}

std::optional<BleedSpan> sidebarBleedSpan(const PaneRect &sidebar, const std::optional<PaneRect> &target,
                                          const std::optional<SplitEdge> &zone, bool outer)
{
    if (!target || !(sidebar.height > 0) || !(target->height > 0)) return std::nullopt;
    const double top = target->minY() - sidebar.minY();
    const double band = roundHalfAway(target->height * (outer ? 0.25 : 0.5));
    if (zone == SplitEdge::Bottom) return BleedSpan{top + target->height - band, band};
    if (zone == SplitEdge::Top) return BleedSpan{top, band};
    // Left, right and centre zones all cover the target's full height.
    return BleedSpan{top, target->height};
}

} // namespace tamb
