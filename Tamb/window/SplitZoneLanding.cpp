/*
 * Decides which edge of a pane a drag would split at. The drag point is turned into distances from
 * the four edges, edges whose band does not contain it are dropped, and the query's hooks and
 * flags then decide whether each remaining edge counts as an outer node's edge, a plain edge or
 * nothing. The nearest survivor is returned, with outer edges preferred.
 */
#include "window/SplitZoneLanding.h"

#include <algorithm>
#include <array>

namespace tamb {

// For height 400 and inset 40, a quarter of 440 is 110; less the inset that leaves 70, or 0.175 of
// the height. With an inset of 200 the result would be negative, so the minimum applies.
double splitZoneTopBand(double height, double topInset)
{
    const double inset = topInset >= 0 ? topInset : 0;
    const double full = height + inset;
    if (!(full > 0)) return splitZoneMinTopBand;
    return std::max((full * 0.25 - inset) / height, splitZoneMinTopBand);
}

std::optional<SplitZoneLanding> splitZoneLanding(const SplitZoneQuery &q)
{
    // The size checks also guard the divisions by width and height that follow.
    if (q.splitZoneFraction <= 0 || q.rect.width <= 0 || q.rect.height <= 0) return std::nullopt;
    const double fx = (q.point.x - q.rect.minX()) / q.rect.width;
    const double fromTop = q.flipped ? q.point.y - q.rect.minY() : q.rect.maxY() - q.point.y;
    const double fy = fromTop / q.rect.height;

    struct Candidate {
        SplitEdge edge;
        double distance, band, extent;
    };
    // Distances are shares of the rectangle, not lengths: in an 800 by 400 rectangle, 40 from the
    // left (0.05) is nearer than 30 from the top (0.075). The array's order settles ties.
    const std::array<Candidate, 4> candidates{{
        {SplitEdge::Left, fx, q.splitZoneFraction, q.rect.width},
        {SplitEdge::Right, 1 - fx, q.splitZoneFraction, q.rect.width},
        {SplitEdge::Top, fy, splitZoneTopBand(q.rect.height, q.topInset), q.rect.height},
        {SplitEdge::Bottom, 1 - fy, splitZoneBottomBand, q.rect.height},
    }};

    struct Kept {
        SplitZoneLanding landing;
        double distance;
    };
    std::vector<Kept> kept;
    for (const Candidate &c : candidates) {
        // A point beyond an edge has a negative distance to it, which rules that edge out.
        if (!(c.distance >= 0 && c.distance <= c.band)) continue;
        if (q.outerNode) {
            // The hook gets the band as a length, so 0.25 of a height of 400 is passed as 100. A
            // node it returns is kept without asking whether the pane may split.
            if (std::optional<Uuid> node = q.outerNode(c.edge, c.band * c.extent)) {
                kept.push_back({{c.edge, node}, c.distance});
                continue;
            }
        }
        const bool horizontal = c.edge == SplitEdge::Left || c.edge == SplitEdge::Right;
        const SplitOrientation orientation = horizontal ? SplitOrientation::Horizontal : SplitOrientation::Vertical;
        const bool flag = horizontal ? q.canSplitHorizontally : q.canSplitVertically;
        const bool mayTab = q.tabDragged && q.canSplitForTab && q.canSplitForTab(orientation);
        const bool unchanged = q.tabDragged && q.edgeChangesNothing && q.edgeChangesNothing(c.edge);
        if ((flag || mayTab) && !unchanged) kept.push_back({{c.edge, std::nullopt}, c.distance});
    }
    const bool anyOuter = std::any_of(kept.begin(), kept.end(), [](const Kept &k) { return k.landing.outerNode; });
    const Kept *best = nullptr;
    for (const Kept &k : kept) {
        if (anyOuter && !k.landing.outerNode) continue;
        // Strictly less, so the earlier candidate keeps a tie.
        if (!best || k.distance < best->distance) best = &k;
    }
    if (!best) return std::nullopt;
    return best->landing;
}

} // namespace tamb
