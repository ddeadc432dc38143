// The reader's place and the lazy window as arithmetic: block keys, pins,
// the scroll y of a pin, the reveal target and the rows a reload measures.

#include "assistant/ui/transcript/TranscriptPlace.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

const std::string idA = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
const std::string idB = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";

TEST(TranscriptPlaceTest, BlockKeysParseOnlyWhenWhole)
{
    EXPECT_EQ(blockRowKey(idA, 3, std::nullopt), "b" + idA + "#3");
    EXPECT_EQ(blockRowKey(idA, 3, 1), "b" + idA + "#3.1");
    EXPECT_EQ(parseBlockRowKey("b" + idA + "#3"), (BlockRowKey{idA, 3, std::nullopt}));
    EXPECT_EQ(parseBlockRowKey("b" + idA + "#3.1"), (BlockRowKey{idA, 3, 1}));
    for (const std::string &bad : std::vector<std::string>{"status", "q" + idA, "b" + idA, "bnot-a-uuid#1", "b" + idA + "#", "b" + idA + "#2.",
                                   "b" + idA + "#x", "b" + idA + "#1.y", "b" + idA + "#1.2.3", "resume"})
        EXPECT_EQ(parseBlockRowKey(bad), std::nullopt) << bad;
    EXPECT_EQ(rowPin("status", 4, TranscriptMode::Normal), std::nullopt);
    EXPECT_EQ(rowPin("b" + idA + "#2", 4, TranscriptMode::Verbose), (RowPin{"b" + idA + "#2", 4, idA, TranscriptMode::Verbose}));
}

TEST(TranscriptPlaceTest, PinsResolveToTheirRowOrTheirMessage)
{
    const std::vector<std::string> keys = {"b" + idA + "#0", "b" + idA + "#1", "b" + idB + "#0", "b" + idB + "#0.0", "status"};
    std::map<std::string, size_t> index;
    for (size_t i = 0; i < keys.size(); ++i) index.emplace(keys[i], i);
    const RowPin member{"b" + idB + "#0.0", 7, idB, TranscriptMode::Normal};
    EXPECT_EQ(resolvePin(member, TranscriptMode::Normal, keys, index), (ResolvedPin{3, 7}));
    // Another mode: the message's first row, at its top.
    EXPECT_EQ(resolvePin(member, TranscriptMode::Verbose, keys, index), (ResolvedPin{2, 0}));
    // A key that is gone, of a message still shown.
    EXPECT_EQ(resolvePin({"b" + idA + "#9", 5, idA, TranscriptMode::Normal}, TranscriptMode::Normal, keys, index), (ResolvedPin{0, 0}));
    // A message that is gone, and a pin without a message.
    const std::string gone = "9A1B2C3D-0000-4000-8000-000000000001";
    EXPECT_EQ(resolvePin({"b" + gone + "#0", 5, gone, TranscriptMode::Normal}, TranscriptMode::Normal, keys, index), std::nullopt);
    EXPECT_EQ(resolvePin({"status", 5, std::nullopt, TranscriptMode::Verbose}, TranscriptMode::Normal, keys, index), std::nullopt);
}

TEST(TranscriptPlaceTest, APinnedRowLandsAtItsOffsetUnlessThatPassesTheBottom)
{
    const std::vector<double> heights = {40, 60, 80, 100, 120};
    // The third row 12 points above the top edge.
    EXPECT_EQ(pinnedScrollY(heights, 0, 1000, {2, 12}), 112);
    EXPECT_EQ(pinnedScrollY(heights, 30, 1000, {2, 12}), 142);
    EXPECT_EQ(pinnedScrollY(heights, 0, 90, {2, 12}), 90);
    EXPECT_EQ(pinnedScrollY(heights, 0, 1000, {5, 0}), std::nullopt);
}

TEST(TranscriptPlaceTest, RevealTargets)
{
    struct Case {
        double top, bottom, visibleTop, visibleBottom;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {108, 130, 100, 700, std::nullopt}, // inside with its 8-point margin
        {105, 130, 100, 700, 105 - 140},    // 5 points below the top: usable 600 caps the margin at 140
        {500, 720, 100, 700, 500 - 140},    // past the bottom
        {500, 700, 100, 400, 500 - 90},     // usable 300: 30 %
        {50, 60, 100, 100, 50},             // no usable height: no margin
    };
    for (const Case &c : cases) EXPECT_EQ(revealScrollY(c.top, c.bottom, c.visibleTop, c.visibleBottom, 0, 0), c.expected) << c.top;
    // The insets narrow the visible span and are left out of the answer.
    EXPECT_EQ(revealScrollY(130, 140, 100, 700, 20, 0), std::nullopt);
    EXPECT_EQ(revealScrollY(125, 140, 100, 700, 20, 0), 125 - 20 - 140);
}

TEST(TranscriptPlaceTest, TheStatusStripStandsOverItsRowLiftedToTheFootOrAsItsGlyph)
{
    using Shown = StatusStripPlace::Shown;
    // A 48-point row in a view whose visible foot is at 600.
    struct Case {
        const char *name;
        double rowTop;
        bool scrolledOff, live;
        StatusStripPlace expected;
    };
    const Case cases[] = {
        {"wholly visible", 400, false, true, {Shown::Strip, 400, false}},
        {"touching the foot", 552, true, true, {Shown::Strip, 552, false}},
        {"at the very end, just below the foot: lifted", 580, false, true, {Shown::Strip, 552, true}},
        {"lifted though the turn rests", 580, false, false, {Shown::Strip, 552, true}},
        {"scrolled up, the turn live: the glyph at the foot", 900, true, true, {Shown::Glyph, 552, true}},
        {"scrolled up, the turn resting", 900, true, false, {}},
        {"above the top: scrolled past", -30, true, true, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(statusStripPlace(c.rowTop, 48, 0, 600, c.scrolledOff, c.live), c.expected) << c.name;
    // A view lower than the row has no room to lift it.
    EXPECT_EQ(statusStripPlace(30, 48, 0, 40, false, true), StatusStripPlace{});
    // Within half a point of the foot still counts as in place.
    EXPECT_EQ(statusStripPlace(552.4, 48, 0, 600, false, true), (StatusStripPlace{Shown::Strip, 552.4, false}));
}

TEST(TranscriptPlaceTest, TheStatusStripFadesWhereTheFloatingPillsBeginOnItsLine)
{
    // A strip 300 wide and 48 high at (100, 500).
    struct Case {
        const char *name;
        double pillsX, pillsTop, pillsWidth;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"pills 40 points in", 140, 510, 200, 40},
        {"pills starting left of the strip", 60, 510, 200, 0},
        {"pills past the strip's end", 400, 510, 200, std::nullopt},
        {"pills just before its end", 399, 510, 200, 299},
        {"pills above the strip", 140, 470, 200, std::nullopt},
        {"pills touching its foot from below", 140, 548, 200, std::nullopt},
        {"no pills", 140, 510, 1, std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(statusStripFadePoint(c.pillsX, c.pillsTop, c.pillsWidth, 30, 100, 500, 300, 48), c.expected) << c.name;
}

TEST(TranscriptPlaceTest, WindowBudgets)
{
    EXPECT_EQ(LazyWindow::budget(500, 900), 1400);
    EXPECT_EQ(LazyWindow::budget(900, 500), 1700);
    EXPECT_EQ(LazyWindow::budget(1, 1000), 1800);
    EXPECT_EQ(LazyWindow::budget(0, std::nullopt), 1400);
    EXPECT_EQ(LazyWindow::budget(std::nullopt, std::nullopt), 1400);
}

TEST(TranscriptPlaceTest, WindowsAtTheEndAndAroundAnAnchor)
{
    using LazyWindow::Bounds;
    std::vector<size_t> measured;
    const auto hundred = [](size_t) { return 99.5; }; // rounded up to 100
    const auto measure = [&](size_t index) {
        measured.push_back(index);
        return 100.0;
    };
    // A transcript shorter than the budget needs no window.
    EXPECT_EQ(LazyWindow::build(10, std::nullopt, 1400, hundred, measure), Bounds{});
    // At the end: rows are taken until their sum reaches the budget.
    EXPECT_EQ(LazyWindow::build(100, std::nullopt, 1400, hundred, measure), (Bounds{86, LazyWindow::none}));
    // An anchor on the last row builds the window at the end.
    EXPECT_EQ(LazyWindow::build(100, 99, 1400, hundred, measure), (Bounds{86, LazyWindow::none}));
    EXPECT_TRUE(measured.empty());
    // In the middle: a budget below the anchor by measured heights, 400 points above it by estimates.
    EXPECT_EQ(LazyWindow::build(100, 50, 1400, hundred, measure), (Bounds{46, 64}));
    EXPECT_EQ(measured.front(), 50u);
    EXPECT_EQ(measured.back(), 63u);
    // A place 350 points down its row keeps the budget under the place.
    measured.clear();
    EXPECT_EQ(LazyWindow::build(100, 50, 1400, hundred, measure, 350), (Bounds{46, 68}));
    EXPECT_EQ(measured.back(), 67u);
    EXPECT_EQ(LazyWindow::build(100, 50, 1400, hundred, measure, -20), (Bounds{46, 64})) << "a place above its row counts from the row";
    // An anchor at the top takes nothing above it.
    EXPECT_EQ(LazyWindow::build(100, 0, 1400, hundred, measure), (Bounds{0, 14}));
    // Nothing to walk.
    EXPECT_EQ(LazyWindow::build(0, std::nullopt, 1400, hundred, measure), Bounds{});
    EXPECT_EQ(LazyWindow::build(5, std::nullopt, 0, hundred, measure), (Bounds{5, LazyWindow::none}));
}

} // namespace
} // namespace tamb
