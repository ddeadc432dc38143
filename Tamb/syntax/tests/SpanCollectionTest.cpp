#include "syntax/SpanCollection.h"

#include <gtest/gtest.h>

using namespace tamb;
using namespace tamb::syntax;

namespace {
const RGBColor red{1, 0, 0, 1};
const RGBColor blue{0, 0, 1, 1};
} // namespace

TEST(SpanCollector, ClipsToTheCaptureRangeAndKeepsCallOrder)
{
    SpanCollector collector({10, 100});
    collector.addForegroundColor({0, 5}, red);     // wholly before
    collector.addForegroundColor({0, 10}, red);    // touches the start only
    collector.addForegroundColor({110, 3}, red);   // after
    collector.addForegroundColor({0, 20}, red);    // clipped at the start
    collector.addForegroundColor({105, 20}, blue); // clipped at the end
    collector.addForegroundColor({0, 20}, red);    // repeated, recorded again
    ASSERT_EQ(collector.spans().size(), 3u);
    EXPECT_EQ(collector.spans()[0], (SpanCollector::Span{{0, 10}, red}));
    EXPECT_EQ(collector.spans()[1], (SpanCollector::Span{{95, 5}, blue}));
    EXPECT_EQ(collector.spans()[2], collector.spans()[0]);

    SpanCollector empty({10, 0});
    empty.addForegroundColor({0, 100}, red);
    EXPECT_TRUE(empty.spans().empty());
}

TEST(SpanCollector, PaintingOrderLetsShortAndEarlyPatternsWin)
{
    std::vector<ResolvedSpan> spans{
        {{0, 5}, red, 0, 3},
        {{0, 5}, blue, 1, 7},
        {{0, 50}, blue, 2, 0},
        {{2, 5}, red, 3, 9},
    };
    sortForPainting(spans);
    EXPECT_EQ(spans[0].range.length, 50);
    EXPECT_EQ(spans[1].pattern, 9); // equal lengths: higher pattern first
    EXPECT_EQ(spans[2].pattern, 7);
    EXPECT_EQ(spans[3].pattern, 3); // painted last: pattern 3 shows

    std::vector<ResolvedSpan> none;
    sortForPainting(none);
    EXPECT_TRUE(none.empty());
    std::vector<ResolvedSpan> one{{{1, 1}, red, 0, 0}};
    sortForPainting(one);
    EXPECT_EQ(one.size(), 1u);
}

TEST(SpanCollector, ColorRunsAreMaximal)
{
    SpanCollector collector({100, 6});
    applyColorRuns({red, red, blue, blue, blue, red}, 100, collector);
    ASSERT_EQ(collector.spans().size(), 3u);
    EXPECT_EQ(collector.spans()[1], (SpanCollector::Span{{2, 3}, blue}));
}
