/*
 * These tests cover the part of a long text that a parse is limited to. A window is chosen by
 * widening a wanted range by a margin and then out to top-level starts; after that it answers
 * whether a range lies inside it, and follows edits until the next parse. The starts are shifted
 * separately from the window, by calls of their own. Expectations are in text units, while
 * tree-sitter's ranges and edits are in bytes, so the helpers convert with byteOffset.
 */
#include "syntax/TreeWindow.h"

#include "syntax/TextPositions.h"

#include <gtest/gtest.h>

using namespace tamb;
using namespace tamb::syntax;

namespace {

TextRange unitsAt(int64_t location, int64_t length)
{
    return {static_cast<std::ptrdiff_t>(location), static_cast<std::ptrdiff_t>(length)};
}

// A window over units [start, end) of a text of one long line.
TSRange lineWindow(int64_t start, int64_t end)
{
    // With everything on row 0, a point's column equals its byte offset, so both forms of each
    // position come from one number.
    return {TSPoint{0, byteOffset(start)}, TSPoint{0, byteOffset(end)}, byteOffset(start), byteOffset(end)};
}

// An edit of one long line: `removed` units at `at` replaced by `inserted`.
TSInputEdit lineEdit(int64_t at, int64_t removed, int64_t inserted)
{
    return {byteOffset(at),         byteOffset(at + removed),         byteOffset(at + inserted),
            TSPoint{0, byteOffset(at)}, TSPoint{0, byteOffset(at + removed)}, TSPoint{0, byteOffset(at + inserted)}};
}

// The wanted range is from..to; no window is expected when the snapped range would cover the whole
// text.
struct SnapRow {
    const char *name;
    int64_t from;
    int64_t to;
    std::optional<TextRange> window;
};

class SnappedWindow : public ::testing::TestWithParam<SnapRow> {};

TEST_P(SnappedWindow, BeginsAndEndsAtTopLevelStarts)
{
    const std::vector<int64_t> starts{0, 100, 200, 300, 400, 500};
    // The margin is 50 and the text 600 units long. "Middle" widens 260..280 to 210..330, which
    // snaps out to the starts 200 and 400, hence 200 units from 200. "ToTheEnd" reaches 610, past
    // the last start, so it ends at the text's end.
    EXPECT_EQ(TreeWindow::snapped(starts, GetParam().from, GetParam().to, 50, 600), GetParam().window);
}

INSTANTIATE_TEST_SUITE_P(Reaches, SnappedWindow,
                         ::testing::Values(SnapRow{"Middle", 260, 280, unitsAt(200, 200)},
                                           SnapRow{"OnStarts", 250, 350, unitsAt(200, 200)},
                                           SnapRow{"FromTheTop", 10, 20, unitsAt(0, 100)},
                                           SnapRow{"ToTheEnd", 540, 560, unitsAt(400, 200)},
                                           SnapRow{"WholeText", 10, 560, std::nullopt}),
                         [](const ::testing::TestParamInfo<SnapRow> &info) { return std::string(info.param.name); });

TEST(TreeWindow, AroundWantsStartsAndUsesTheMargin)
{
    TreeWindow window;
    EXPECT_EQ(window.around(500000, 501000, 2000000), std::nullopt) << "no starts: no window";
    std::vector<int64_t> starts;
    // A start at every 1000 units makes the snapped beginning computable: the wanted start less
    // the margin, rounded down to a multiple of 1000.
    for (int64_t at = 0; at < 2000000; at += 1000) starts.push_back(at);
    window.setTopLevelStarts(starts, false);
    const std::optional<TextRange> around = window.around(500000, 501000, 2000000);
    ASSERT_TRUE(around);
    EXPECT_EQ(around->location, 500000 - TreeWindow::margin - (500000 - TreeWindow::margin) % 1000);
    EXPECT_GE(around->end(), 501000 + TreeWindow::margin);
}

TEST(TreeWindow, HoldsAllWithoutAWindowAndItsInnerPartWithOne)
{
    TreeWindow window;
    EXPECT_TRUE(window.holds(unitsAt(5, 10), true, 100));
    EXPECT_FALSE(window.span());
    const int64_t start = 1000000;
    // Four margins long, so that an inner part remains once half a margin is taken off at each
    // side.
    const int64_t end = start + 4 * TreeWindow::margin;
    window.setWindow(lineWindow(start, end));
    EXPECT_EQ(window.span(), unitsAt(start, end - start));
    EXPECT_TRUE(window.holds(unitsAt(start, 10), false, 10000000));
    EXPECT_FALSE(window.holds(unitsAt(start, 10), true, 10000000)) << "the inner part begins half a margin in";
    EXPECT_TRUE(window.holds(unitsAt(start + TreeWindow::margin / 2, 10), true, 10000000));
    // Ends 5 units past the window, so it fails even without the inner margin.
    EXPECT_FALSE(window.holds(unitsAt(end - 5, 10), false, 10000000));
    EXPECT_TRUE(window.holds(unitsAt(end - 10, 10), true, end)) << "an end that is the text's has no margin";
}

// The window before each edit is units 100 to 200; `after` is where it must lie afterwards.
struct ShiftRow {
    const char *name;
    TSInputEdit edit;
    TextRange after;
};

class WindowShift : public ::testing::TestWithParam<ShiftRow> {};

TEST_P(WindowShift, FollowsTheEdit)
{
    TreeWindow window;
    window.setWindow(lineWindow(100, 200));
    window.shiftForEdit(GetParam().edit);
    EXPECT_EQ(window.span(), GetParam().after);
    // The points have to move along with the byte offsets, since a range handed to tree-sitter
    // carries both.
    EXPECT_EQ(window.window()->end_point.column, byteOffset(GetParam().after.end()));
    EXPECT_EQ(window.window()->start_point.column, byteOffset(GetParam().after.location));
}

// An edit across an edge pulls the window out to take in the inserted text. "OverTheStart"
// replaces 90..110 with 5 units: the window begins at 90 and its end moves from 200 to 185, so 95
// units remain. An insertion exactly at the start counts as inside, which leaves the start at 100
// and lengthens the window by 4.
INSTANTIATE_TEST_SUITE_P(Edits, WindowShift,
                         ::testing::Values(ShiftRow{"Before", lineEdit(10, 0, 5), unitsAt(105, 100)},
                                           ShiftRow{"Inside", lineEdit(150, 10, 30), unitsAt(100, 120)},
                                           ShiftRow{"After", lineEdit(300, 5, 0), unitsAt(100, 100)},
                                           ShiftRow{"AtTheStart", lineEdit(100, 0, 4), unitsAt(100, 104)},
                                           ShiftRow{"OverTheStart", lineEdit(90, 20, 5), unitsAt(90, 95)},
                                           ShiftRow{"OverTheEnd", lineEdit(190, 20, 5), unitsAt(100, 95)}),
                         [](const ::testing::TestParamInfo<ShiftRow> &info) { return std::string(info.param.name); });

TEST(TreeWindow, StartsFollowEditsAndKnowTheyWereEdited)
{
    TreeWindow window;
    window.shiftStartsForEdit(0, 0, 5);
    EXPECT_FALSE(window.editedSinceWholeParse()) << "no starts: nothing is edited";
    window.setTopLevelStarts({0, 100, 200, 300}, false);
    window.shiftStartsForEdit(100, 0, 10);
    EXPECT_EQ(window.topLevelStarts(), (std::vector<int64_t>{0, 100, 210, 310})) << "an insertion at a start leaves it";
    EXPECT_TRUE(window.editedSinceWholeParse());
    // Removes units 150 to 250: the start at 210 goes with them, and the one at 310 moves back by
    // 100, so the 210 expected next is the former 310.
    window.shiftStartsForEdit(150, 100, 0);
    EXPECT_EQ(window.topLevelStarts(), (std::vector<int64_t>{0, 100, 210})) << "the start in what went goes, the rest move";
    // Setting the starts anew, even to none, also clears the mark that they were edited.
    window.setTopLevelStarts({}, false);
    EXPECT_TRUE(window.topLevelStarts().empty());
    EXPECT_FALSE(window.editedSinceWholeParse());
}

} // namespace
