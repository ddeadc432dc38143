// The geometry rules of the card band: the inline action, the capped
// scroll, the detail and answer-area caps, and the band's height shares.

#include "assistant/ui/cards/CardBand.h"
#include "assistant/ui/cards/CardLayouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace tamb {
namespace {

// Checks the pure geometry functions behind the cards with plain numbers, so no widget or
// application is needed. Sizes and measuring callbacks go in, and the resulting widths, heights
// and caps are compared with sums written out by hand. The band tests key their heights by
// BandCard, whose case and id decide both the stacking order and which entry a card skips as its
// own. Infinity stands for a body that cannot go on one line and for an area without a bound.
constexpr double infinity = std::numeric_limits<double>::infinity();

struct InlineRow {
    const char *name;
    double bodyLineWidth;
    std::optional<double> proposed;
    double width;
    double height;
    bool sharesLine;
    double bodyWidth;
};

TEST(CardLayoutsTest, InlineActionSharesALineOnlyWhenBodySpacingAndActionFit)
{
    // Body 30 high at any width, action 80 × 20, spacing 12, row spacing 8.
    const InlineRow rows[] = {
        {"fits at 300", 200, 300.0, 300, 30, true, 208},
        {"two rows at 280", 200, 280.0, 280, 20 + 8 + 30, false, 280},
        {"need equal to the width shares", 208, 300.0, 300, 30, true, 208},
        {"unspecified width is the need", 200, std::nullopt, 292, 30, true, 200},
        {"unspecified width is capped", 20000, std::nullopt, 10000, 58, false, 10000},
        {"an infinite body never shares", infinity, std::nullopt, 10000, 58, false, 10000},
        {"an infinite body in a wide proposal", infinity, 5000.0, 5000, 58, false, 5000},
    };
    for (const InlineRow &row : rows) {
        // No width asked for can be -1, so a fit that skipped measuring the body fails the last
        // check of the row.
        double askedAt = -1;
        // Sharing needs body, spacing and action within the width: 200 + 12 + 80 = 292 fits in
        // 300, and the body then gets 300 - 12 - 80 = 208. At 280 it does not fit, so the body
        // gets all 280 and the heights add up to 20 + 8 + 30 = 58.
        const InlineActionFit fit = inlineActionFit(row.bodyLineWidth, 12, 8, row.proposed, 80, 20, [&](double width) {
            askedAt = width;
            return 30.0;
        });
        EXPECT_DOUBLE_EQ(fit.width, row.width) << row.name;
        EXPECT_DOUBLE_EQ(fit.height, row.height) << row.name;
        EXPECT_EQ(fit.sharesLine, row.sharesLine) << row.name;
        EXPECT_DOUBLE_EQ(askedAt, row.bodyWidth) << row.name << ": the body is measured at the width it gets";
    }
    // A body lower than the action takes the action's height on one line.
    EXPECT_DOUBLE_EQ(inlineActionFit(10, 12, 8, 300.0, 80, 20, [](double) { return 14.0; }).height, 20);
}

TEST(CardLayoutsTest, CappedScrollTakesItsContentHeightUpToTheCap)
{
    EXPECT_DOUBLE_EQ(cappedHeight(200, 80), 80) << "short content does not scroll";
    EXPECT_DOUBLE_EQ(cappedHeight(200, 500), 200) << "tall content scrolls under the cap";
    EXPECT_DOUBLE_EQ(cappedHeight(-50, 80), 0) << "a negative cap is 0";
    // The result is the smallest of cap, content and proposal, with 0 as the floor: 200, 500 and
    // 120 give 120, while content of 80 stays 80 below.
    EXPECT_DOUBLE_EQ(cappedHeight(200, 500, 120.0), 120) << "a smaller proposal wins";
    EXPECT_DOUBLE_EQ(cappedHeight(200, 80, 120.0), 80);
    EXPECT_DOUBLE_EQ(cappedHeight(200, 80, -5.0), 0);
}

TEST(CardLayoutsTest, DetailCapUsesTheReserveUntilTitleAndButtonsAreMeasured)
{
    EXPECT_DOUBLE_EQ(permissionDetailCap(300, 0, 0), 300 - 104);
    EXPECT_DOUBLE_EQ(permissionDetailCap(300, 20, 0), 300 - 104) << "both heights are needed";
    EXPECT_DOUBLE_EQ(permissionDetailCap(300, 20, 28), 300 - (20 + 28 + 12 + 18));
    // The measured parts take 20 + 28 + 12 + 18 = 78 of a budget of 60, and the -18 left over
    // becomes 0.
    EXPECT_DOUBLE_EQ(permissionDetailCap(60, 20, 28), 0) << "a small budget gives no detail room";
}

TEST(CardLayoutsTest, QuestionAreaKeepsAtLeast44Points)
{
    // The area gets the budget less 80, and less another 22 when the flag is set. A budget of 100
    // would leave 20, so the floor of 44 applies.
    EXPECT_DOUBLE_EQ(questionAreaCap(300, false), 220);
    EXPECT_DOUBLE_EQ(questionAreaCap(300, true), 198);
    EXPECT_DOUBLE_EQ(questionAreaCap(100, false), 44);
    EXPECT_DOUBLE_EQ(questionAreaCap(100, true), 44);
    EXPECT_DOUBLE_EQ(questionAreaCap(infinity, false), infinity);
}

TEST(CardLayoutsTest, PromptCardsShareWhatTheFixedCardsLeave)
{
    const BandCard permission = BandCard::permission("p1");
    const BandCard question = BandCard::question("q1");
    EXPECT_DOUBLE_EQ(CardBandBudget::promptCeiling(permission, {}, 400), 400) << "alone it may fill the room";
    // Two prompt cards compete here: the ceiling is the larger of half the room and what the other
    // leaves. Against 300 that is max(200, 100) = 200, against 100 it is max(200, 300) = 300.
    EXPECT_DOUBLE_EQ(CardBandBudget::promptCeiling(permission, {{question, 300}}, 400), 200);
    EXPECT_DOUBLE_EQ(CardBandBudget::promptCeiling(permission, {{question, 100}}, 400), 300);
    EXPECT_DOUBLE_EQ(CardBandBudget::promptCeiling(permission, {{permission, 350}}, 400), 400) << "its own entry never counts";
    // A fixed card is subtracted in full, without the half share as a floor, so 400 - 500 ends at
    // 0.
    EXPECT_DOUBLE_EQ(CardBandBudget::promptCeiling(permission, {{BandCard::signIn(), 500}}, 400), 0);
    EXPECT_DOUBLE_EQ(CardBandBudget::promptCeiling(question, {{BandCard::signIn(), 60}, {BandCard::error(), 40}}, 400), 300);
    EXPECT_DOUBLE_EQ(CardBandBudget::promptCeiling(question, {{BandCard::permission("other"), 50}}, 400), 350)
        << "keys compare by case and id";

    const BandCardHeights heights{{BandCard::signIn(), 50}, {BandCard::staleCLI(), 30}, {BandCard::outdatedCLI(), 20},
                                  {BandCard::suggestion("s"), 10}, {BandCard::error(), 99}, {permission, 77}};
    // 50 + 30 + 20 + 10 = 110: the error and permission entries stay out of this sum, although an
    // error does reduce a prompt's ceiling above.
    EXPECT_DOUBLE_EQ(CardBandBudget::fixedHeight(heights), 110);
    EXPECT_DOUBLE_EQ(CardBandBudget::fixedHeight({}), 0);
}

TEST(CardLayoutsTest, BandKeysSortAsTheCardsStack)
{
    const std::vector<BandCard> stacked{BandCard::permission("p"), BandCard::question("q"), BandCard::signIn(), BandCard::outdatedCLI(),
                                        BandCard::staleCLI(), BandCard::error(), BandCard::suggestion("s")};
    // is_sorted also accepts neighbours that compare equal, so this checks that no card sorts
    // before one listed ahead of it.
    EXPECT_TRUE(std::is_sorted(stacked.begin(), stacked.end()));
    EXPECT_LT(BandCard::permission("a"), BandCard::permission("b"));
    EXPECT_NE(BandCard::permission("a"), BandCard::question("a"));
}

TEST(CardLayoutsTest, BandAndErrorBudgets)
{
    EXPECT_DOUBLE_EQ(cardBandMaximum(0, 0, false), 190) << "before the screen is measured";
    EXPECT_DOUBLE_EQ(cardBandMaximum(0, 0, true), 254 - 8);
    EXPECT_DOUBLE_EQ(cardBandMaximum(600, 10, false), 600 - 10 - 64 - 36);
    // The flag adds 64 - 8 = 56 in both states: 490 becomes 546 here, as 190 becomes 246 before
    // measuring.
    EXPECT_DOUBLE_EQ(cardBandMaximum(600, 10, true), 600 - 10 - 64 - 36 + 64 - 8);
    EXPECT_DOUBLE_EQ(cardBandMaximum(50, 0, false), 0);

    EXPECT_DOUBLE_EQ(errorTextMaximum(500, {}, false, false), 120) << "capped at 120";
    // (300 - 60) / 3 = 80, less 26, leaves 54 for the text.
    EXPECT_DOUBLE_EQ(errorTextMaximum(300, {{BandCard::signIn(), 60}}, true, true), 80 - 26)
        << "a third of what the fixed cards leave, less the error chrome";
    EXPECT_DOUBLE_EQ(errorTextMaximum(20, {}, false, false), 0);
}

} // namespace
} // namespace tamb
