/*
 * Pins down the numbers behind a pane's title: when its toggle fits, which segment a position
 * hits, how strongly names are inked and where the first one starts. The functions are called with
 * plain values, so the tests share no state.
 */
#include "window/root/PaneTitleRules.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

using namespace PaneTitleRules;

TEST(PaneTitleRules, TheToggleGivesWayToTheNameInANarrowStrip)
{
    EXPECT_EQ(toggleWidth(2), 58);
    EXPECT_EQ(toggleSlotWidth(3), 97.5);
    // 200 − 24 − 47 − 97.5 = 31.5 < 56: hidden.
    EXPECT_FALSE(toggleShown(3, 200, leadingInset(true)));
    // 400 − 24 − 47 − 97.5 = 231.5: shown.
    EXPECT_TRUE(toggleShown(3, 400, leadingInset(true)));
    // The room for the title is the same difference that toggleShown compares with 56. At width 0
    // it is 0 rather than negative.
    EXPECT_EQ(titleRoom(leadingInset(true), 3, 400), 231.5);
    EXPECT_TRUE(toggleShown(2, 0, leadingInset(false))) << "an unmeasured strip shows its toggle";
    EXPECT_EQ(titleRoom(leadingInset(false), 2, 0), 0);
    EXPECT_FALSE(toggleShown(0, 400, leadingInset(false)));
}

// With two segments, the first covers 0 up to 27.5 and the second 27.5 up to 55. The upper ends
// are exclusive, so 55 hits nothing.
TEST(PaneTitleRules, SegmentsOwnTheirGap)
{
    EXPECT_EQ(segmentAt(0, 2), 0);
    EXPECT_EQ(segmentAt(27.4, 2), 0);
    EXPECT_EQ(segmentAt(27.5, 2), 1);
    EXPECT_EQ(segmentAt(55, 2), std::nullopt);
    EXPECT_EQ(segmentAt(-1, 2), std::nullopt);
}

struct InkCase {
    bool dark, activeLook;
    int panes;
    bool paneActive, hovering;
    double expected;
};

// Hover does not always strengthen the ink: it lowers 0.96 to 0.74 but raises 0.48 to 0.72.
TEST(PaneTitleRules, TheBandsNameIsInkedByItsLookAndHover)
{
    const InkCase rows[] = {
        {false, true, 1, true, false, 0.96},  {false, true, 1, true, true, 0.74},
        {false, false, 1, true, false, 0.48}, {false, false, 1, true, true, 0.72},
        {true, true, 2, false, false, 0.5},   {true, true, 2, false, true, 0.75},
        {true, true, 1, true, true, 0.86},
    };
    // The streamed values identify the failing row.
    for (const InkCase &row : rows)
        EXPECT_DOUBLE_EQ(bandEmphasis(row.dark, row.activeLook, row.panes, row.paneActive, row.hovering), row.expected)
            << row.dark << row.activeLook << row.panes << row.paneActive << row.hovering;
}

TEST(PaneTitleRules, TheStripsTitleDimsInABackgroundWindow)
{
    EXPECT_EQ(stripTitleFraction(true, true, false), 1.0);
    EXPECT_EQ(stripTitleFraction(true, true, true), 0.86);
    EXPECT_EQ(stripTitleFraction(true, false, false), 0.5);
    EXPECT_EQ(stripTitleFraction(true, false, true), 0.75);
    EXPECT_EQ(stripTitleFraction(false, true, false), 0.96);
    EXPECT_EQ(stripTitleFraction(false, true, true), 0.74);
}

// The inset of 2 needs all three flags.
TEST(PaneTitleRules, TheFirstNameStartsBesideTheSidebar)
{
    EXPECT_EQ(bandNameInset(true, true, true), 2);
    // No folder, no sidebar toggle before the name: the band starts at the
    // window's edge.
    EXPECT_EQ(bandNameInset(true, true, false), 14);
    EXPECT_EQ(bandNameInset(true, false, true), 14);
    EXPECT_EQ(bandNameInset(true, false, false), 6);
    EXPECT_EQ(bandNameInset(false, true, true), 14);
}

} // namespace
} // namespace tamb
