/*
 * Pins the composer's layout, button, menu, fade and spring rules through plain function calls,
 * with no widget built. Many of the tests run a table of inputs, and the expected numbers are
 * often left as sums so that each term can be traced. The spring is compared within a tolerance,
 * since its values come from sampled or transcendental functions.
 */
#include "assistant/ui/composer/ComposerLayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tamb {
namespace {

using namespace ComposerLayout;

TEST(ComposerLayout, ControlsShareTheLastLineOnlyBesideAWideEnoughColumn)
{
    struct Row {
        double field, controls;
        bool inlineControls;
    };
    // The limit is inclusive: 214.5 − 12.5 − 82 leaves exactly 120 and the controls stay on the
    // line, while 214.4 leaves 119.9 and they do not. The 82 is the controls' 70 plus 12. A field
    // width of 0 counts as inline.
    const Row rows[] = {
        {0, 70, true},        // not measured yet
        {200, 70, false},     // (200 − 12.5) − 82 = 105.5 < 120
        {214.5, 70, true},    // exactly 120 left
        {214.4, 70, false},
        {600, 60, true},
    };
    for (const Row &row : rows)
        EXPECT_EQ(controlsInline(row.field, row.controls), row.inlineControls) << row.field << " / " << row.controls;
    EXPECT_EQ(bottomInset(false), 0);
    EXPECT_EQ(bottomInset(true), 3.5);
}

TEST(ComposerLayout, FieldHeightsGrowByWholeLinesUpToTheCap)
{
    const double line = 17;
    struct Row {
        const char *label;
        double text, maxHeight, top, bottom, expected;
    };
    // Each sum holds the insets, the text and a constant 14. Text of 400 stops at six lines, 6 ×
    // 17 = 102. A maximum of 54 has room for 3.5 + 34 + 14 = 51.5 but not for a third line, and a
    // maximum of 20 still gets the one line that is the floor.
    const Row rows[] = {
        {"an empty field is one line", 0, 1e9, 3.5, 3.5, 3.5 + 3.5 + 17 + 14},
        {"three lines", 51, 1e9, 3.5, 0, 3.5 + 51 + 14},
        {"six lines at most", 400, 1e9, 3.5, 3.5, 7 + 102 + 14},
        {"a low maximum leaves fewer lines", 400, 14 + 40, 3.5, 0, 3.5 + 34 + 14},
        {"a maximum below one line still shows one", 400, 20, 0, 0, 17 + 14},
        {"a fractional height rounds up", 17.2, 1e9, 0, 0, 18 + 14},
    };
    for (const Row &row : rows) EXPECT_DOUBLE_EQ(fieldHeight(row.text, row.maxHeight, line, row.top, row.bottom), row.expected) << row.label;
    // The 13 counts for nothing while the first flag is false. With both flags set, 21 and 49 come
    // on top of the base 3.5, 73.5 in all.
    EXPECT_DOUBLE_EQ(topInset(false, 13, false), 3.5);
    EXPECT_DOUBLE_EQ(topInset(true, 13, true), 3.5 + 21 + 49);
}

TEST(ComposerLayout, TheTextColumnKeepsTheReserveButNeverNarrowsBelow120)
{
    // 12.5 and the reserved 60 come off the width, so 400 gives 327.5. For 150 that would be 77.5,
    // and the floor of 120 takes over. At 100 the floor itself would not fit, so only the 12.5
    // comes off. A width of 0 still gives a positive 1.
    EXPECT_DOUBLE_EQ(containerWidth(400, 60), 400 - 12.5 - 60);
    EXPECT_DOUBLE_EQ(containerWidth(150, 60), 120);
    EXPECT_DOUBLE_EQ(containerWidth(100, 60), 87.5) << "narrower than 120: the whole width";
    EXPECT_DOUBLE_EQ(containerWidth(0, 0), 1);
    // The flag decides whether the 24 is taken off: 300 stays 300 or becomes 276. Taking it from
    // 30 would leave 6, less than a line, so the result is 31, one line of 17 plus 14.
    EXPECT_DOUBLE_EQ(textMaxHeight(true, 300, 24, 17), 300);
    EXPECT_DOUBLE_EQ(textMaxHeight(false, 300, 24, 17), 276);
    EXPECT_DOUBLE_EQ(textMaxHeight(false, 30, 24, 17), 31);
}

TEST(ComposerLayout, TheHeightDecidingPrefixStopsAtTheLineOrTheCharacterBudget)
{
    struct Row {
        std::u16string text;
        int lines, perLine;
        std::u16string expected;
    };
    // The limit reached first makes the cut. The line break between two kept lines stays and the
    // one after them goes, so four breaks with a limit of two lines leave one. Two lines of 3
    // characters allow 6, which cuts ten letters to abcdef.
    const Row rows[] = {
        {u"one\ntwo\nthree", 2, 100, u"one\ntwo"},
        {u"one\ntwo", 2, 100, u"one\ntwo"},
        {u"abcdefghij", 2, 3, u"abcdef"},
        {u"", 3, 10, u""},
        {u"\n\n\n\n", 2, 10, u"\n"},
    };
    for (const Row &row : rows) EXPECT_EQ(heightDecidingPrefix(row.text, row.lines, row.perLine), row.expected);
}

TEST(ComposerLayout, ButtonsAndTheSendTooltipFollowTheTurnTheDraftAndAnEdit)
{
    // The arguments are a running turn, a draft with content and an edit; the result is Stop, then
    // Send.
    EXPECT_EQ(buttons(false, false, false), (Buttons{false, true}));
    EXPECT_EQ(buttons(true, false, false), (Buttons{true, false})) << "a turn with an empty draft: Stop only";
    EXPECT_EQ(buttons(true, true, false), (Buttons{false, true})) << "typing turns Stop into Send";
    EXPECT_EQ(buttons(true, false, true), (Buttons{true, true})) << "an empty edit during a turn shows both";
    // A given text wins over both flags. Without one the first flag decides before the second, so
    // an edit during a turn still reads as an update.
    EXPECT_EQ(sendTooltip(std::string("install it"), true, true), "install it");
    EXPECT_EQ(sendTooltip(std::nullopt, true, true), "Update queued message");
    EXPECT_EQ(sendTooltip(std::nullopt, false, true), "Queue");
    EXPECT_EQ(sendTooltip(std::nullopt, false, false), "Send");
    // Blanks and line breaks alone are no content, but a count of 1 is enough even beside a blank
    // text.
    EXPECT_FALSE(hasContent(" \n\t", 0));
    EXPECT_TRUE(hasContent(" ", 1));
    EXPECT_TRUE(hasContent("x", 0));
}

TEST(ComposerLayout, TheModeMenuFollowsTheProviderAndTheModel)
{
    using Mode = AssistantPermissionMode;
    EXPECT_EQ(modeMenu(ProviderKind::Claude, true, Mode::Manual), ModeMenu{}) << "the Messages API has no menu";
    EXPECT_EQ(modeMenu(ProviderKind::Codex, true, Mode::Manual),
              (ModeMenu{{Mode::Manual, Mode::AcceptEdits, Mode::Auto, Mode::BypassPermissions}, true, false}));
    EXPECT_EQ(modeMenu(ProviderKind::ClaudeCodeStreaming, false, Mode::Manual),
              (ModeMenu{{Mode::Manual, Mode::AcceptEdits, Mode::BypassPermissions}, true, true}))
        << "no auto without the model's support";
    // Only the modes are compared here, so this check says nothing about the two flags that follow
    // them.
    EXPECT_EQ(modeMenu(ProviderKind::ClaudeCodeStreaming, false, Mode::Auto).modes,
              (std::vector<Mode>{Mode::Manual, Mode::AcceptEdits, Mode::Auto, Mode::BypassPermissions}))
        << "unless auto is in force";
    EXPECT_EQ(modeTint(Mode::Plan), ModeTint::Green);
    EXPECT_EQ(modeTint(Mode::BypassPermissions), ModeTint::Orange);
    EXPECT_EQ(modeTint(Mode::AcceptEdits), ModeTint::None);
}

TEST(ComposerLayout, TheFadeUnderTheBandFollowsItsHeightAndTheBanner)
{
    // With the last flag set the fade is 6 taller than the height given, 52.5 + 6 = 58.5. With
    // both flags false the height of 3.5 does not matter.
    EXPECT_EQ(fadeHeight(52.5, false, true), 58.5);
    EXPECT_EQ(fadeHeight(3.5, false, false), 0) << "nothing over the text: no fade";
    struct Case {
        double height, overlap, d, first, c, second;
    };
    // d and c are the places of the second and third stops as fractions of the height. Without
    // overlap, 58.5 gives 8 / 58.5, about 0.14, and 1 − 11 / 58.5, about 0.81. With overlap the
    // third stop is overlap over height, 24 / 30.5 or about 0.79, and 290 / 300 would be 0.97 but
    // is held at 0.92.
    const Case cases[] = {
        // Images only: a short faint start, then most of the band faint.
        {58.5, 0, 8 / 58.5, 0.12, 1 - 11 / 58.5, 0.4},
        // A banner of 13 points: the faint part reaches its foot.
        {30.5, 24, 8 / 30.5, 0.03, 24 / 30.5, 0.1},
        // A tall band never keeps the faint part past 92 %.
        {300, 290, 8.0 / 300, 0.03, 0.92, 0.1},
        // A band of at most one point: fixed stops.
        {0.5, 0, 0.35, 0.12, 0.45, 0.4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.height);
        const std::vector<FadeStop> stops = fadeStops(c.height, c.overlap);
        // Asserted, not just expected, because the lines below index all four stops and a shorter
        // vector would be read past its end.
        ASSERT_EQ(stops.size(), 4u);
        EXPECT_EQ(stops[0], (FadeStop{0, 0}));
        EXPECT_DOUBLE_EQ(stops[1].location, c.d);
        EXPECT_EQ(stops[1].opacity, c.first);
        EXPECT_DOUBLE_EQ(stops[2].location, c.c);
        EXPECT_EQ(stops[2].opacity, c.second);
        EXPECT_EQ(stops[3], (FadeStop{1, 1}));
    }
}

TEST(ComposerLayout, ThePressSpringOvershootsOnceAndSettlesInItsTime)
{
    const double response = pressSpringResponse, damping = pressSpringDamping;
    // Nothing has moved at the start, and a negative time is held there too instead of being run
    // backwards through the curve.
    EXPECT_EQ(springTravel(0, response, damping), 0);
    EXPECT_EQ(springTravel(-1, response, damping), 0);
    // Half damped: the first swing passes the end by e^(-pi * 0.5 / sqrt(0.75)),
    // at half the damped period.
    const double swing = 2 * M_PI / response * std::sqrt(0.75);
    const double peakTime = M_PI / swing;
    EXPECT_NEAR(springTravel(peakTime, response, damping), 1 + std::exp(-M_PI * 0.5 / std::sqrt(0.75)), 1e-9);
    double highest = 0;
    // Samples every 5 ms for half a second, so the peak is found independently of the formula
    // above. A sample can fall beside the true top, which the tolerance of 0.002 allows for.
    for (int step = 1; step <= 100; ++step) highest = std::max(highest, springTravel(step * 0.005, response, damping));
    EXPECT_NEAR(highest, 1.163, 0.002) << "one overshoot of about 16 %";
    EXPECT_LT(springTravel(0.02, response, damping), 0.5) << "it starts from rest";
    EXPECT_NEAR(springTravel(pressSpringMilliseconds / 1000.0, response, damping), 1, 0.01) << "settled when its animation ends";
    // The swing rate above divides by the response, so a response of 0 needs an answer of its own.
    EXPECT_EQ(springTravel(0.1, 0, damping), 1) << "no period: there at once";
    // The queued bubbles' glide: 0.18 s damped at 0.85, within a
    // thousandth of its way after its 0.3 s.
    EXPECT_NEAR(springTravel(0.3, 0.18, 0.85), 1, 1e-3);
    // Sixty steps of 5 ms cover the glide's 0.3 s; no sample may pass the end by as much as 1 %.
    double passed = 0;
    for (int step = 1; step <= 60; ++step) passed = std::max(passed, springTravel(step * 0.005, 0.18, 0.85));
    EXPECT_LT(passed, 1.01) << "barely past its place";
}

} // namespace
} // namespace tamb
