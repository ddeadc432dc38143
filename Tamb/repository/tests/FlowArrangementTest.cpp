// Chips laid in wrapping rows: one row when they fit, a break before the
// item that would pass the width, an over-wide item alone at its width,
// nothing for no items.

#include "repository/FlowArrangement.h"

#include <gtest/gtest.h>

#include <limits>

namespace tamb {
namespace {

using Flow = FlowArrangement;

TEST(FlowArrangement, RowsWrapBeforeTheItemThatWouldPassTheWidth)
{
    const std::vector<Flow::Size> chips{{40, 16}, {60, 18}, {30, 16}};
    const Flow one = Flow::arrange(chips, 200, 4);
    EXPECT_EQ(one.frames, (std::vector<Flow::Frame>{{0, 0, 40, 16}, {44, 0, 60, 18}, {108, 0, 30, 16}}));
    EXPECT_DOUBLE_EQ(one.widest, 40 + 60 + 30 + 4 * 2);
    EXPECT_DOUBLE_EQ(one.height, 18);

    const Flow wrapped = Flow::arrange(chips, 110, 4);
    EXPECT_EQ(wrapped.frames[2], (Flow::Frame{0, 22, 30, 16})) << "the next row starts below the tallest and the gap";
    EXPECT_DOUBLE_EQ(wrapped.height, 38);

    const Flow narrow = Flow::arrange(chips, 20, 4);
    EXPECT_EQ(narrow.frames[0], (Flow::Frame{0, 0, 40, 16})) << "an over-wide chip keeps its row and width";
    EXPECT_DOUBLE_EQ(narrow.widest, 60) << "the widest row is the widest chip, past the width";

    const Flow unbounded = Flow::arrange(chips, std::numeric_limits<double>::infinity(), 4);
    EXPECT_DOUBLE_EQ(unbounded.frames[2].y, 0);

    const Flow none = Flow::arrange({}, 100, 4);
    EXPECT_DOUBLE_EQ(none.widest, 0);
    EXPECT_DOUBLE_EQ(none.height, 0);
}

} // namespace
} // namespace tamb
