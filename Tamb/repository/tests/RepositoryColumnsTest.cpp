// The browser's column widths: the navigator's bounds, the list's fraction
// in its bounds (no number counting as the lower one), the narrow stack's
// list height, and what a drag of each boundary stores.

#include "repository/RepositoryColumns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tamb {
namespace {

using C = RepositoryColumns;
// A comparison with this value is false, so a clamp written with plain comparisons could let it
// through; the rows using it pin the lower bound instead.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(RepositoryColumns, WidthsFollowTheStoredChoicesWithinTheirBounds)
{
    // Four tenths of 1200 would allow 480, so the fixed maximum of 420 is what cuts 500 here.
    EXPECT_DOUBLE_EQ(C::navigatorWidth(500, 1200), 420);
    EXPECT_DOUBLE_EQ(C::navigatorWidth(208, 1001), 208);
    // The fraction applies to what the navigator leaves: (1001 - 208) * 0.35 = 277.55.
    EXPECT_DOUBLE_EQ(C::wideListWidth(0.35, 1001, 208), 277.55);
    EXPECT_DOUBLE_EQ(C::navigatorWidth(100, 1200), 170);
    // Four tenths of 300 is 120, below the minimum of 170, so the minimum wins over the share of
    // the view.
    EXPECT_DOUBLE_EQ(C::navigatorWidth(400, 300), 170) << "a narrow view keeps the navigator's minimum";
    EXPECT_DOUBLE_EQ(C::navigatorWidth(nan, 1200), 170);

    const struct {
        double stored, used;
    } fractions[] = {{0.9, 0.72}, {0.72, 0.72}, {0.1, 0.22}, {0.5, 0.5}, {nan, 0.22}};
    for (const auto &f : fractions) EXPECT_DOUBLE_EQ(C::listFraction(f.stored), f.used) << f.stored;

    // 0.35 * 720 = 252 is raised to the minimum of 260, while 0.5 * 900 = 450 passes unchanged.
    EXPECT_DOUBLE_EQ(C::mediumListWidth(0.35, 720), 260);
    EXPECT_DOUBLE_EQ(C::mediumListWidth(0.5, 900), 450);
    // Four tenths of 300 is 120 and gives way to the minimum of 160; at 600 the share itself, 240,
    // is used.
    EXPECT_DOUBLE_EQ(C::narrowListHeight(300), 160);
    EXPECT_DOUBLE_EQ(C::narrowListHeight(600), 240);
}

TEST(RepositoryColumns, DragsStoreClampedChoicesAndNothingWithoutRoom)
{
    EXPECT_DOUBLE_EQ(C::draggedNavigatorWidth(208, 20, 1200), 228);
    EXPECT_DOUBLE_EQ(C::draggedNavigatorWidth(208, -100, 1200), 170);
    EXPECT_DOUBLE_EQ(C::draggedNavigatorWidth(400, 100, 1200), 420);
    EXPECT_DOUBLE_EQ(C::draggedNavigatorWidth(400, 100, 1000), 400) << "at most four tenths of the view";

    ASSERT_TRUE(C::draggedWideListFraction(300, 100, 1200, 200));
    // The new width is divided by the room right of the navigator: (300 + 100) / (1200 - 200) =
    // 0.4. The next two, 1.3 and 0.01, end at the bounds.
    EXPECT_DOUBLE_EQ(*C::draggedWideListFraction(300, 100, 1200, 200), 0.4);
    EXPECT_DOUBLE_EQ(*C::draggedWideListFraction(300, 1000, 1200, 200), 0.72);
    EXPECT_DOUBLE_EQ(*C::draggedWideListFraction(300, -290, 1200, 200), 0.22);
    EXPECT_FALSE(C::draggedWideListFraction(300, 10, 200, 200)) << "no width right of the navigator";
    // No navigator is subtracted here: (260 + 100) / 900 = 0.4.
    EXPECT_DOUBLE_EQ(C::draggedMediumListFraction(260, 100, 900), 0.4);
}

TEST(RepositoryDetailSplit, TheFileRowsOpenAtWholeRowsAndTheDividerStaysInItsBounds)
{
    using S = RepositoryDetailSplit;
    const double header = 64;
    EXPECT_DOUBLE_EQ(S::naturalFileRowsHeight(1, 600), 24);
    EXPECT_DOUBLE_EQ(S::topHeight(0, 1, 600, header), header + 42) << "one file: one row";
    // A row is 24 high, so eight rows make 192 however many files there are.
    EXPECT_DOUBLE_EQ(S::naturalFileRowsHeight(100, 1000), 192) << "at most eight rows";
    EXPECT_DOUBLE_EQ(S::topHeight(0.5, 3, 100, header), header + 42) << "a short column: the minimum, whatever the fraction";
    EXPECT_DOUBLE_EQ(S::topHeight(0.05, 3, 1000, header), 120) << "0.05 counts as 0.12";
    EXPECT_DOUBLE_EQ(S::topHeight(0.95, 3, 1000, header), 800) << "0.95 counts as 0.8";
    // 0.12 of 1000 is 120, more than the header and minimum rows (64 + 42 = 106), so the
    // fraction's lower bound decides.
    EXPECT_DOUBLE_EQ(*S::draggedFraction(300, -1000, 1000, header), 0.12) << "up to the header and one row";
    EXPECT_DOUBLE_EQ(*S::draggedFraction(300, 1000, 1000, header), 0.8);
    EXPECT_DOUBLE_EQ(*S::draggedFraction(300, 100, 1000, header), 0.4);
    EXPECT_FALSE(S::draggedFraction(300, 10, 0, header));
}

} // namespace
} // namespace tamb
