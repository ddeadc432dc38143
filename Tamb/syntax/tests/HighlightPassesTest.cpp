/*
 * Exercises the bookkeeping kept between colouring passes: the range and tree of the last full
 * pass, the span a move exposed, the queued viewport pass and the colour table that is lent out
 * and handed back. No view and no parser take part, so trees are plain numbers and ranges are made
 * up. Each test builds its own object, and within a test the order of calls is what counts, since
 * an answer depends on what was noted before it.
 */
#include "syntax/HighlightPasses.h"

#include <gtest/gtest.h>

using namespace tamb;
using namespace tamb::syntax;

namespace {

// The second argument is a length, not an end: range(100, 50) reaches from 100 up to but not
// including 150. The casts are spelled out because braces refuse a narrowing conversion.
TextRange range(int64_t location, int64_t length)
{
    return {static_cast<std::ptrdiff_t>(location), static_cast<std::ptrdiff_t>(length)};
}

struct CoverRow {
    // Becomes part of the gtest test name, so it must be unique within its suite and hold only
    // letters and digits.
    const char *name;
    TextRange asked;
    uint64_t tree;
    bool covered;
};

class LastPassCovers : public ::testing::TestWithParam<CoverRow> {};

TEST_P(LastPassCovers, OnlyWhatItColouredOnTheSameTree)
{
    // Each row is asked against the same pass, 100 to 150 on tree 7.
    HighlightPasses passes;
    passes.noteFullPass(range(100, 50), 7);
    EXPECT_EQ(passes.coveredByLastPass(GetParam().asked, GetParam().tree), GetParam().covered);
}

// The rows sit one unit past each bound: 99 starts just before 100, and 140 + 11 ends at 151, just
// after 150. AnotherTree asks for the same range as Inside, so only the tree number decides it.
INSTANTIATE_TEST_SUITE_P(Ranges, LastPassCovers,
                         ::testing::Values(CoverRow{"Same", range(100, 50), 7, true}, CoverRow{"Inside", range(110, 20), 7, true},
                                           CoverRow{"AnotherTree", range(110, 20), 8, false},
                                           CoverRow{"StartsBefore", range(99, 20), 7, false},
                                           CoverRow{"EndsAfter", range(140, 11), 7, false},
                                           CoverRow{"Elsewhere", range(400, 10), 7, false}),
                         [](const ::testing::TestParamInfo<CoverRow> &info) { return std::string(info.param.name); });

TEST(HighlightPasses, ForgettingLeavesNoPassAndNoGlideColours)
{
    HighlightPasses passes;
    EXPECT_FALSE(passes.coveredByLastPass(range(0, 1), 0)) << "no pass yet, even for no tree";
    passes.noteFullPass(range(0, 10), 3);
    const OwnedU16TextSource text(u"one\ntwo\n");
    passes.recordGlideColors({{range(0, 3), RGBColor{1, 0, 0, 1}, std::nullopt}}, range(0, 8), text, range(0, 8));
    // Without an entry here the emptiness check after forget would prove nothing.
    ASSERT_FALSE(passes.glideColors().empty());
    passes.forget();
    EXPECT_FALSE(passes.lastFullPassRange());
    EXPECT_FALSE(passes.coveredByLastPass(range(0, 10), 3));
    EXPECT_TRUE(passes.glideColors().empty());
}

struct GlideRow {
    const char *name;
    TextRange before;
    TextRange after;
    // An offset, as is end, which is exclusive; the two ranges above hold a start and a length.
    int64_t start; // what the move brought in
    int64_t end;
};

class GlideExposure : public ::testing::TestWithParam<GlideRow> {};

TEST_P(GlideExposure, IsWhatTheMoveBroughtIn)
{
    const GlideRow &row = GetParam();
    HighlightPasses passes;
    EXPECT_FALSE(passes.glideExposure(row.before)) << "the first visible range is only remembered";
    const auto exposed = passes.glideExposure(row.after);
    ASSERT_TRUE(exposed);
    EXPECT_EQ(exposed->first, row.start);
    EXPECT_EQ(exposed->second, row.end);
    const auto again = passes.glideExposure(row.after);
    ASSERT_TRUE(again);
    // Asking again still yields a pair, but an empty one, so having a value does not mean there is
    // something to colour.
    EXPECT_GE(again->first, again->second) << "nothing more is brought in without a move";
}

// Down goes from 100..150 to 120..170 and exposes 150..170. The jumps do not overlap the old
// range, so the whole new range counts as exposed.
INSTANTIATE_TEST_SUITE_P(Moves, GlideExposure,
                         ::testing::Values(GlideRow{"Down", range(100, 50), range(120, 50), 150, 170},
                                           GlideRow{"Up", range(100, 50), range(80, 50), 80, 100},
                                           GlideRow{"JumpDown", range(100, 50), range(1000, 50), 1000, 1050},
                                           GlideRow{"JumpUp", range(1000, 50), range(100, 50), 100, 150}),
                         [](const ::testing::TestParamInfo<GlideRow> &info) { return std::string(info.param.name); });

TEST(HighlightPasses, AStartedGlideForgetsWhereItWas)
{
    HighlightPasses passes;
    passes.glideExposure(range(0, 50));
    passes.clearGlideColoredRange();
    // Had the old place been kept, this move would have given 500 to 550.
    EXPECT_FALSE(passes.glideExposure(range(500, 50)));
}

TEST(HighlightPasses, AViewportPassIsQueuedOnceAndNotForTheViewportColouredLast)
{
    HighlightPasses passes;
    const HighlightView::Viewport top{0, 400};
    const HighlightView::Viewport lower{200, 400};
    EXPECT_TRUE(passes.queueViewportPass(top, false));
    EXPECT_FALSE(passes.queueViewportPass(lower, false)) << "one is queued already";
    // Running a pass does two things: it frees the queue for the next one and remembers the
    // viewport as coloured.
    passes.viewportPassRuns(top);
    EXPECT_FALSE(passes.queueViewportPass(top, false)) << "already coloured";
    EXPECT_TRUE(passes.queueViewportPass(top, true)) << "wrapped lines may show other text at the same place";
    passes.viewportPassRuns(top);
    EXPECT_TRUE(passes.queueViewportPass(lower, false));
    passes.viewportPassRuns(std::nullopt);
    EXPECT_TRUE(passes.queueViewportPass(std::nullopt, false)) << "no viewport is never one already coloured";
}

TEST(HighlightPasses, AScreensColourTableIsReusedAndAWholeFilesIsNot)
{
    HighlightPasses passes;
    std::vector<RGBColor> screen = passes.passColorTable(3000, RGBColor{0, 0, 0, 1});
    ASSERT_EQ(screen.size(), 3000u);
    // Moving a vector keeps its buffer, so this address tells later whether the same storage came
    // back.
    const RGBColor *room = screen.data();
    passes.keepPassColorTable(std::move(screen));
    std::vector<RGBColor> next = passes.passColorTable(2000, RGBColor{1, 1, 1, 1});
    EXPECT_EQ(next.data(), room);
    EXPECT_EQ(next.size(), 2000u);
    // The last entry shows that the reused storage was filled anew and kept nothing of the first
    // table's colour.
    EXPECT_EQ(next[1999], (RGBColor{1, 1, 1, 1}));
    EXPECT_NE(passes.hostColorTable(10, RGBColor{}).data(), room) << "the host's tables have a room of their own";

    std::vector<RGBColor> whole = passes.passColorTable(100000, RGBColor{});
    const RGBColor *large = whole.data();
    passes.keepPassColorTable(std::move(whole));
    std::vector<RGBColor> after = passes.passColorTable(10, RGBColor{});
    EXPECT_NE(after.data(), large) << "a table larger than a screen's is given back";
}

} // namespace
