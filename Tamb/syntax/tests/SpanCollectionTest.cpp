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

TEST(SpanCollector, RegionsMeetARangeThatSharesAUnitOrHoldsAnEmptyOne)
{
    const std::vector<TextRange> regions{{0, 4}, {10, 0}, {20, 5}};
    EXPECT_TRUE(meetsAny(regions, {3, 2}));   // shares unit 3
    EXPECT_FALSE(meetsAny(regions, {4, 6}));  // touches only: 4..9
    EXPECT_TRUE(meetsAny(regions, {9, 2}));   // holds the empty region at 10
    EXPECT_TRUE(meetsAny(regions, {10, 3}));  // starts at it: holds it too
    EXPECT_FALSE(meetsAny(regions, {8, 2}));  // ends at it: does not
    EXPECT_TRUE(meetsAny(regions, {24, 10}));
    EXPECT_FALSE(meetsAny(regions, {25, 10}));
    EXPECT_FALSE(meetsAny({}, {0, 100}));
}

TEST(SpanCollector, EachRegionsSpansAreKeptOnceFromTheFirstRegionTheyMeet)
{
    const std::vector<TextRange> regions{{0, 10}, {20, 10}};
    std::vector<TextRange> searched;
    const auto found = spansOfRegions(regions, [&](const TextRange &region) {
        searched.push_back(region);
        // A node over both regions is found from each; one beside a region
        // is found but does not meet it.
        std::vector<ResolvedSpan> spans{{{5, 20}, red, 0, 1}, {{region.location + 2, 1}, blue, 0, 2}};
        if (region.location == 20) spans.push_back({{12, 3}, red, 0, 3});
        return spans;
    });
    EXPECT_EQ(searched, regions);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].range, (TextRange{5, 20})); // the longest paints first, once
    EXPECT_EQ(found[1].range, (TextRange{2, 1}));
    EXPECT_EQ(found[2].range, (TextRange{22, 1}));
    EXPECT_TRUE(paintsBefore(found[0], found[1]));
    EXPECT_FALSE(paintsBefore(found[1], found[2]));
    EXPECT_FALSE(paintsBefore(found[2], found[1]));
}
