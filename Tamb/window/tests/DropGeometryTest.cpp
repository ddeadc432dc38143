/*
 * Checks where a dragged item would land and what is drawn for it. The first part runs
 * splitZoneLanding over a table of single pointer positions, with optional hooks for outer nodes
 * and tab rules. The second builds real pane layouts through CrossingFixture, finds where dividers
 * meet the outer edges and asks which node a point there selects. The rest checks the preview
 * rectangles, the glyph size, the fade and the span shown beside the sidebar.
 */
#include "window/DropPreviewGeometry.h"
#include "window/OuterDrop.h"
#include "window/SplitZoneLanding.h"

#include "PaneLayoutFixtures.h"

#include <gtest/gtest.h>

namespace tamb {

// Lets a failed comparison print an edge by name. It sits in the type's own namespace, outside the
// unnamed one, so that the test library finds it by argument lookup.
std::ostream &operator<<(std::ostream &out, const SplitZoneLanding &landing)
{
    // Indexed by the enumerator's value, so the order has to match SplitEdge.
    static const char *names[] = {"left", "right", "top", "bottom"};
    out << names[int(landing.edge)];
    if (landing.outerNode) out << " outer " << *landing.outerNode;
    return out;
}

namespace {

using panetest::id;
using panetest::split;

// One row of the landing table. Each chained method returns a changed copy, so a row names just
// what differs from a 400 by 400 rectangle with quarter zones and both splits allowed. A row
// without lands expects no landing.
struct LandingCase {
    const char *name = "";
    PaneRect rect{0, 0, 400, 400};
    PanePoint point;
    double topInset = 0;
    double fraction = 0.25;
    bool horizontal = true, vertical = true;
    bool tab = false;
    std::optional<SplitEdge> outerOn;        // the outer-node hook answers on this edge only
    std::optional<bool> tabMaySplit;         // canSplitForTab's answer, when set
    std::optional<SplitEdge> unchangedEdge;  // edgeChangesNothing is true for this edge
    std::optional<SplitZoneLanding> expected;

    LandingCase in(PaneRect r) const { auto c = *this; c.rect = r; return c; }
    LandingCase inset(double v) const { auto c = *this; c.topInset = v; return c; }
    LandingCase zones(double v) const { auto c = *this; c.fraction = v; return c; }
    LandingCase noHorizontal() const { auto c = *this; c.horizontal = false; return c; }
    LandingCase withTab() const { auto c = *this; c.tab = true; return c; }
    LandingCase outer(SplitEdge e) const { auto c = *this; c.outerOn = e; return c; }
    LandingCase tabSplits(bool v) const { auto c = *this; c.tabMaySplit = v; return c; }
    LandingCase unchanged(SplitEdge e) const { auto c = *this; c.unchangedEdge = e; return c; }
    LandingCase lands(SplitEdge e, std::optional<Uuid> node = std::nullopt) const
    {
        auto c = *this;
        c.expected = SplitZoneLanding{e, node};
        return c;
    }
};

LandingCase at(const char *name, double x, double y)
{
    LandingCase c;
    c.name = name;
    c.point = {x, y};
    return c;
}

class SplitZoneLandings : public ::testing::TestWithParam<LandingCase> {};

TEST_P(SplitZoneLandings, PicksTheZoneUnderThePointer)
{
    const LandingCase &row = GetParam();
    SplitZoneQuery query;
    query.rect = row.rect;
    query.point = row.point;
    query.topInset = row.topInset;
    query.splitZoneFraction = row.fraction;
    query.canSplitHorizontally = row.horizontal;
    query.canSplitVertically = row.vertical;
    query.tabDragged = row.tab;
    // The hooks are installed just for rows that ask for them, so the other rows also cover a
    // query with empty hooks. They capture the row by reference, which is fine because they are
    // called within this test.
    if (row.outerOn)
        query.outerNode = [&](SplitEdge edge, double) -> std::optional<Uuid> {
            // The id matches the node that the outer rows pass to lands.
            return edge == *row.outerOn ? std::optional<Uuid>(id(9)) : std::nullopt;
        };
    if (row.tabMaySplit) query.canSplitForTab = [&](SplitOrientation) { return *row.tabMaySplit; };
    if (row.unchangedEdge) query.edgeChangesNothing = [&](SplitEdge edge) { return edge == *row.unchangedEdge; };
    EXPECT_EQ(splitZoneLanding(query), row.expected);
}

// Short names for the table below, which is expanded at namespace scope.
constexpr auto Left = SplitEdge::Left, Right = SplitEdge::Right, Top = SplitEdge::Top, Bottom = SplitEdge::Bottom;

// A quarter of 400 makes each band 100 points, boundary included: x = 100 and y = 300 land, y =
// 299 does not. An inset of 40 shortens the top band to 70, and the tall inset leaves 8 % of 100,
// which is 8. In corners the nearer edge wins and a tie goes left, but an outer node beats a
// nearer plain edge. Outer landings also ignore the split flags, and the tab hook counts only
// while a tab is dragged.
INSTANTIATE_TEST_SUITE_P(
    Rows, SplitZoneLandings,
    ::testing::Values(
        at("zonesOff", 5, 200).zones(0),
        at("emptyRect", 0, 200).in({0, 0, 0, 400}),
        at("left", 50, 200).lands(Left),
        at("leftInnerBoundaryIsInside", 100, 200).lands(Left),
        at("body", 200, 200),
        at("right", 390, 200).lands(Right),
        at("topWithInsetSpans70Points", 200, 70).inset(40).lands(Top),
        at("belowTheInsetTopBand", 200, 71).inset(40),
        at("topWithoutInsetSpans100Points", 200, 100).lands(Top),
        at("bottomBandIs100Points", 200, 300).lands(Bottom),
        at("aboveTheBottomBand", 200, 299),
        at("tallInsetKeeps8Percent", 200, 8).in({0, 0, 400, 100}).inset(300).lands(Top),
        at("tallInsetBeyond8Percent", 200, 9).in({0, 0, 400, 100}).inset(300),
        at("outsideTheRectNoCandidate", -4, 200),
        at("cornerNearerTopWins", 20, 16).lands(Top),
        at("cornerTieGoesLeft", 20, 20).lands(Left),
        at("outerBeatsNearerPlainEdge", 8, 20).outer(Top).lands(Top, id(9)),
        at("outerLandingNeedsNoSplitFlag", 8, 200).noHorizontal().outer(Left).lands(Left, id(9)),
        at("noHorizontalSplitWithoutTab", 8, 200).noHorizontal(),
        at("tabMaySplitAnyway", 8, 200).noHorizontal().withTab().tabSplits(true).lands(Left),
        at("tabMayNotSplit", 8, 200).noHorizontal().withTab().tabSplits(false),
        at("tabHookIgnoredWithoutTab", 8, 200).noHorizontal().tabSplits(true),
        at("edgeThatChangesNothingSkipped", 8, 20).withTab().unchanged(Top).lands(Left)),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SplitZoneLanding, AsksForTheOuterNodeWithTheBandThickness)
{
    std::vector<std::pair<SplitEdge, double>> asked;
    SplitZoneQuery query;
    query.rect = {0, 0, 400, 400};
    // 10 points from the left and 10 from the bottom, so two bands contain the point and both
    // edges are asked, left first.
    query.point = {10, 390};
    query.topInset = 40;
    query.splitZoneFraction = 0.25;
    query.outerNode = [&](SplitEdge edge, double thickness) -> std::optional<Uuid> {
        asked.emplace_back(edge, thickness);
        return std::nullopt;
    };
    EXPECT_EQ(splitZoneLanding(query), std::nullopt);
    // Both thicknesses are 400 * 0.25 = 100; the top inset does not shorten these bands.
    EXPECT_EQ(asked, (std::vector<std::pair<SplitEdge, double>>{{SplitEdge::Left, 100}, {SplitEdge::Bottom, 100}}));
}

TEST(SplitZoneTopBand, CountsTheInsetAboveTheRectangle)
{
    // The quarter is taken of the height with the inset, 440 * 0.25 = 110, and the inset is then
    // taken off: 70 of 400 is 0.175. At 100 with an inset of 300 nothing would be left, so the
    // floor of 0.08 applies.
    EXPECT_DOUBLE_EQ(splitZoneTopBand(400, 40), 0.175);
    EXPECT_DOUBLE_EQ(splitZoneTopBand(400, 0), 0.25);
    EXPECT_DOUBLE_EQ(splitZoneTopBand(100, 300), 0.08);
    EXPECT_DOUBLE_EQ(splitZoneTopBand(400, -50), 0.25) << "a negative inset counts as none";
}

// Keeps a layout together with the dividers computed from it. The member order matters: dividers
// is initialised from tree and area, so both must be declared before it.
struct CrossingFixture {
    PaneLayout tree;
    PaneRect area;
    std::vector<DividerPlacement> dividers;

    CrossingFixture(PaneLayout layout, PaneRect bounds)
        : tree(std::move(layout)), area(paneArea(bounds)), dividers(layoutPanes(tree, area, {}, {}).dividers)
    {
    }
    std::vector<OuterCrossing> crossings(SplitEdge edge) const
    {
        // The detents are computed with the same empty settings as the layout above, so both
        // describe the same panes.
        return outerCrossings(edge, area, dividers, tree,
                              [&](const PaneLayout &node, bool vertical) { return paneDetent(node, vertical, {}, {}); });
    }
    std::optional<Uuid> at(SplitEdge edge, PanePoint p, double reach) const
    {
        // The reach given here limits the distance from the edge, while each crossing carries its
        // own reach along the edge.
        return outerNodeAt(edge, p, reach, area, crossings(edge));
    }
};

TEST(OuterDrop, StackedSplitOffersItsLeftEdgeWithin44Points)
{
    const CrossingFixture f(split(10, SplitOrientation::Vertical, {1, 1},
                                  {PaneLayout::leaf(id(1)), PaneLayout::leaf(id(2))}),
                            {0, 0, 800, 640});
    const std::vector<OuterCrossing> left = f.crossings(SplitEdge::Left);
    ASSERT_EQ(left.size(), 1u);
    // The pane area runs from 40 to 640, so two equal rows meet at 340, and the divider touches
    // the left edge at x = 0.
    EXPECT_EQ(left[0], (OuterCrossing{id(10), {0, 340}, 44}));
    EXPECT_EQ(f.crossings(SplitEdge::Right).size(), 1u);
    EXPECT_TRUE(f.crossings(SplitEdge::Top).empty()) << "a stacked divider never meets the top edge";

    struct Row {
        PanePoint point;
        double reach;
        bool found;
    };
    // Both limits are inclusive: 44 points along the edge is found and 45 is not. A point on the
    // edge itself counts, one a point outside does not.
    const Row rows[] = {
        {{10, 340 + 44}, 200, true},
        {{10, 340 - 44}, 200, true},
        {{10, 340 + 45}, 200, false},
        {{0, 340}, 200, true},
        {{201, 340}, 200, false}, // farther from the edge than the caller's reach
        {{-1, 340}, 200, false},  // outside the pane area
    };
    for (const Row &row : rows)
        EXPECT_EQ(f.at(SplitEdge::Left, row.point, row.reach).has_value(), row.found)
            << row.point.x << ", " << row.point.y;
}

TEST(OuterDrop, NarrowOrUndividedLayoutsOfferNothing)
{
    // Two stacked panes share the full width of 150, so a new pane on the left would get half of
    // it, 75.
    const CrossingFixture narrow(split(10, SplitOrientation::Vertical, {1, 1},
                                       {PaneLayout::leaf(id(1)), PaneLayout::leaf(id(2))}),
                                 {0, 0, 150, 640});
    EXPECT_TRUE(narrow.crossings(SplitEdge::Left).empty()) << "75 < 96";
    // A single pane has no divider, so even a very large reach finds no crossing.
    const CrossingFixture single(PaneLayout::leaf(id(1)), {0, 0, 800, 640});
    for (SplitEdge edge : {SplitEdge::Left, SplitEdge::Right, SplitEdge::Top, SplitEdge::Bottom})
        EXPECT_FALSE(single.at(edge, {0, 40}, 1000));
}

TEST(OuterDrop, TopEdgeTakesInTheTitleBand)
{
    const CrossingFixture f(split(10, SplitOrientation::Horizontal, {1, 1},
                                  {PaneLayout::leaf(id(1)), PaneLayout::leaf(id(2))}),
                            {0, 0, 800, 640});
    // The crossing lies at the top of the pane area, y = 40, not at the top of the window.
    ASSERT_EQ(f.crossings(SplitEdge::Top), (std::vector<OuterCrossing>{{id(10), {400, 40}, 44}}));
    EXPECT_EQ(f.at(SplitEdge::Top, {410, 10}, 100), id(10)) << "inside the title band";
    EXPECT_EQ(f.at(SplitEdge::Top, {410, 0}, 100), id(10));
    EXPECT_FALSE(f.at(SplitEdge::Top, {410, -1}, 100)) << "above the title band";
    // The title band adds its 40 points to the reach: 40 + 100 + 40 = 180 is the last y that
    // counts.
    EXPECT_EQ(f.at(SplitEdge::Top, {410, 180}, 100), id(10)) << "reach plus 40 below the top";
    EXPECT_FALSE(f.at(SplitEdge::Top, {410, 181}, 100));
    // The bottom edge has no such band: 630 is 10 from the edge at 640, within the reach of 20,
    // and 390 is 10 from the crossing.
    EXPECT_EQ(f.at(SplitEdge::Bottom, {390, 630}, 20), id(10));
}

TEST(OuterDrop, NearestCrossingWinsAndTheSmallerPaneLimitsTheReach)
{
    // Three side by side, 200 / 200 / 400 in 800: gaps at 200 and 400.
    const CrossingFixture f(split(10, SplitOrientation::Horizontal, {1, 1, 2},
                                  {PaneLayout::leaf(id(1)), PaneLayout::leaf(id(2)), PaneLayout::leaf(id(3))}),
                            {0, 0, 800, 640});
    const std::vector<OuterCrossing> bottom = f.crossings(SplitEdge::Bottom);
    // The weights 1, 1 and 2 share 800 points in quarters, and each of the two gaps gives one
    // crossing, listed from left to right.
    ASSERT_EQ(bottom.size(), 2u);
    EXPECT_EQ(bottom[0].point, (PanePoint{200, 640}));
    EXPECT_DOUBLE_EQ(bottom[0].reach, 44);
    EXPECT_EQ(bottom[1].point, (PanePoint{400, 640}));
}

TEST(RectIncludingTitleBand, ExtendsOnlyRectanglesAtTheTop)
{
    const PaneRect area{0, 40, 800, 600};
    // Half a point below the area's top still counts as touching it. The rectangle grows upward by
    // 40 and its bottom stays at 240.5, while one starting 2 points below is left as it was.
    EXPECT_EQ(rectIncludingTitleBand({100, 40.5, 300, 200}, area), (PaneRect{100, 0.5, 300, 240}));
    EXPECT_EQ(rectIncludingTitleBand({100, 42, 300, 200}, area), (PaneRect{100, 42, 300, 200}));
}

TEST(NewPaneZoneRect, HalvesOrQuartersTheView)
{
    struct Row {
        std::optional<SplitEdge> zone;
        double w, h;
        bool slim;
        PaneRect expected;
    };
    // Odd sizes are rounded so that the halves meet without a gap or overlap: 401 splits into 201
    // and 200, with the right half starting at 201. The slim form takes a quarter, 100 of 401, so
    // on the right it starts at 301. Without a zone the whole view is covered, slim or not.
    const Row rows[] = {
        {{}, 400, 300, false, {0, 0, 400, 300}},
        {SplitEdge::Left, 401, 300, false, {0, 0, 201, 300}},
        {SplitEdge::Right, 401, 300, false, {201, 0, 200, 300}},
        {SplitEdge::Top, 400, 301, false, {0, 0, 400, 151}},
        {SplitEdge::Bottom, 400, 301, false, {0, 151, 400, 150}},
        {SplitEdge::Right, 401, 300, true, {301, 0, 100, 300}},
        {SplitEdge::Left, 401, 300, true, {0, 0, 100, 300}},
        {SplitEdge::Bottom, 400, 300, true, {0, 225, 400, 75}},
        {{}, 400, 300, true, {0, 0, 400, 300}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(newPaneZoneRect(row.zone, row.w, row.h, row.slim), row.expected) << row.expected;
}

TEST(SplitZoneGlyphSize, ShowsFrom22PointsAndNeverExceeds25)
{
    const std::optional<SplitEdge> left = SplitEdge::Left;
    EXPECT_EQ(splitZoneGlyphSize(left, {0, 0, 21, 300}), std::nullopt);
    // The size is 0.5625 of the width here: 22 gives 12.375 and 40 gives 22.5, while 400 would
    // give 225 and is capped.
    EXPECT_EQ(splitZoneGlyphSize(left, {0, 0, 22, 300}), 12.375);
    EXPECT_EQ(splitZoneGlyphSize(left, {0, 0, 40, 300}), 22.5);
    EXPECT_EQ(splitZoneGlyphSize(left, {0, 0, 400, 300}), 25);
    EXPECT_EQ(splitZoneGlyphSize(std::nullopt, {0, 0, 400, 300}), std::nullopt);
}

TEST(LeadingFade, ReachesFullStrength36PointsIn)
{
    // The stop is a share of the width, 36 / 360 = 0.1. Narrower than 36 points it would pass 1,
    // so it is capped there.
    EXPECT_DOUBLE_EQ(leadingFadeFullStop(360), 0.1);
    EXPECT_DOUBLE_EQ(leadingFadeFullStop(20), 1);
    EXPECT_DOUBLE_EQ(leadingFadeFullStop(0.5), 1);
}

TEST(SidebarBleedSpan, FollowsTheTargetsZone)
{
    const PaneRect sidebar{0, 50, 240, 600};
    const PaneRect target{240, 100, 500, 300};
    struct Row {
        std::optional<SplitEdge> zone;
        bool outer;
        BleedSpan expected;
    };
    // Spans are a start and a length measured from the sidebar's top at 50. The target's lower
    // half starts at 250, which gives 200 and 150; the outer form takes the last quarter, from
    // 325, which gives 275 and 75. A left zone or none covers the target's whole height.
    const Row rows[] = {
        {SplitEdge::Bottom, false, {200, 150}},
        {SplitEdge::Bottom, true, {275, 75}},
        {SplitEdge::Top, false, {50, 150}},
        {SplitEdge::Left, false, {50, 300}},
        {{}, true, {50, 300}},
    };
    for (const Row &row : rows) EXPECT_EQ(sidebarBleedSpan(sidebar, target, row.zone, row.outer), row.expected);
    EXPECT_EQ(sidebarBleedSpan(sidebar, std::nullopt, std::nullopt, false), std::nullopt) << "no recorded frame";
    EXPECT_EQ(sidebarBleedSpan({0, 0, 240, 0}, target, std::nullopt, false), std::nullopt) << "sidebar not laid out";
}

} // namespace
} // namespace tamb
