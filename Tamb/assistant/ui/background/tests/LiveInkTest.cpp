/*
 * Checks the colours of the live ink and the attention ink against worked values. An id gives a
 * small seed, a place in the window gives a phase, and phase and time together pick a row of
 * colour stops from a repeating run of frames. Colours are compared with a tolerance, because they
 * are blended in floating point.
 */
#include "assistant/ui/background/LiveInk.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tamb {
namespace {

bool near(const RGBColor &a, const RGBColor &b, double tolerance = 1e-9)
{
    return std::abs(a.red - b.red) < tolerance && std::abs(a.green - b.green) < tolerance && std::abs(a.blue - b.blue) < tolerance &&
           std::abs(a.alpha - b.alpha) < tolerance;
}

TEST(LiveInk, SeedsAreTheFnvHashOfTheIdsText)
{
    // 9089 of 10000 is 0.9089, and 0.054534 is that share of a spread of 0.06.
    EXPECT_NEAR(LiveInk::seed(Uuid()), 0.054534, 1e-12) << "00000000-… hashes to 9089 modulo 10000";
    const Uuid id = *Uuid::parse("6f9619ff-8b86-d011-b42d-00c04fc964ff");
    EXPECT_EQ(LiveInk::seed(id), LiveInk::seed(*Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF"))) << "the upper-case text form is hashed";
    for (int round = 0; round < 50; ++round) {
        const double seed = LiveInk::seed(Uuid::random());
        EXPECT_GE(seed, 0);
        EXPECT_LT(seed, LiveInk::seedSpread);
    }
}

TEST(LiveInk, PalettePositions)
{
    struct Case {
        double x;
        int colour;
    };
    // The palette runs forwards over the first half of x and back over the second, and whole
    // numbers drop out: 0.75 mirrors to 0.25 and meets stop 2 again, as do -0.25 and 3.25.
    const Case cases[] = {{0, 0}, {0.07, 1}, {0.25, 2}, {0.75, 2}, {0.5, 4}, {-0.25, 2}, {1, 0}, {3.25, 2}};
    for (const bool dark : {false, true})
        for (const Case &each : cases)
            EXPECT_TRUE(near(LiveInk::color(dark, each.x), LiveInk::palette(dark)[size_t(each.colour)]))
                << "x " << each.x << (dark ? " dark" : " light") << ": " << LiveInk::color(dark, each.x);
    EXPECT_TRUE(near(LiveInk::palette(false)[2], RGBColor{0x9D / 255.0, 0x3F / 255.0, 0xA9 / 255.0, 1}));
    EXPECT_TRUE(near(LiveInk::resting(false), LiveInk::palette(false)[2]));
    EXPECT_TRUE(near(LiveInk::resting(true), RGBColor{0xD8 / 255.0, 0x7C / 255.0, 0xD9 / 255.0, 1}));
    // Half way between two palette stops the colour is half of each.
    const RGBColor between = LiveInk::color(false, 0.16);
    const RGBColor &one = LiveInk::palette(false)[1], &two = LiveInk::palette(false)[2];
    // Stops sit on a scale of twice x: 0.16 becomes 0.32, half way between stop 1 at 0.14 and stop
    // 2 at 0.5, since 0.18 / 0.36 is 0.5.
    const double t = (0.32 - 0.14) / (0.5 - 0.14);
    EXPECT_TRUE(near(between, {one.red + (two.red - one.red) * t, one.green + (two.green - one.green) * t, one.blue + (two.blue - one.blue) * t, 1}));
}

TEST(LiveInk, TheSweepLoopsWithoutASeamAndKeepsEveryItemOfOnePhaseInStep)
{
    for (const bool dark : {false, true})
        for (const bool glyph : {false, true}) {
            const auto &frames = LiveInk::frames(dark, glyph);
            ASSERT_EQ(frames.size(), size_t(LiveInk::frameCount));
            for (int stop = 0; stop < LiveInk::stopCount; ++stop)
                EXPECT_TRUE(near(frames.front()[size_t(stop)], frames.back()[size_t(stop)], 1e-9)) << "stop " << stop;
        }
    // At the grid's start the first frame shows; a period later again.
    const auto first = LiveInk::frames(false, false).front();
    for (const double time : {0.0, 20.0, 400.0}) {
        const LiveInk::Frame shown = LiveInk::sweepAt(false, false, 0, time);
        for (int stop = 0; stop < LiveInk::stopCount; ++stop) EXPECT_TRUE(near(shown[size_t(stop)], first[size_t(stop)], 1e-9)) << time;
    }
    // A phase of a quarter period shows what no phase shows 5 s later.
    const LiveInk::Frame ahead = LiveInk::sweepAt(true, false, 0.25, 3);
    // A quarter of the 20-second period is 5 seconds, so phase 0.25 at 3 s equals phase 0 at 8 s.
    const LiveInk::Frame later = LiveInk::sweepAt(true, false, 0, 8);
    for (int stop = 0; stop < LiveInk::stopCount; ++stop) EXPECT_TRUE(near(ahead[size_t(stop)], later[size_t(stop)], 1e-9));
    // Between two frames the colours blend.
    const double step = LiveInk::period / (LiveInk::frameCount - 1);
    const auto &frames = LiveInk::frames(false, false);
    // The last frame repeats the first, so frameCount frames span frameCount - 1 steps; 10.5 steps
    // lie half way between frames 10 and 11.
    const LiveInk::Frame middle = LiveInk::sweepAt(false, false, 0, step * 10.5);
    const RGBColor &a = frames[10][4], &b = frames[11][4];
    EXPECT_TRUE(near(middle[4], {(a.red + b.red) / 2, (a.green + b.green) / 2, (a.blue + b.blue) / 2, 1}, 1e-9));
    // Rows 42 points apart in a window run 0.1 period apart.
    EXPECT_NEAR(LiveInk::positionPhase(100, 242) - LiveInk::positionPhase(100, 200), 0.1, 1e-12);
    // Across a window the phase takes 1800 points for a full period, against 420 points down it,
    // as 42 points there make 0.1.
    EXPECT_NEAR(LiveInk::positionPhase(1800, 0), 1, 1e-12);
}

TEST(AttentionInk, AmberTintedTowardsTheLabel)
{
    const RGBColor black{0, 0, 0, 1}, white{1, 1, 1, 1};
    // Light: 5 % of the way to a black label; dark: 20 % to a white one.
    EXPECT_TRUE(near(AttentionInk::lead(false, black), {0xCF / 255.0 * 0.95, 0x8A / 255.0 * 0.95, 0, 1}));
    EXPECT_TRUE(near(AttentionInk::trail(true, white), {1, 0xA5 / 255.0 * 0.8 + 0.2, 0x0A / 255.0 * 0.8 + 0.2, 1}));
    const RGBColor lead = AttentionInk::lead(true, white), trail = AttentionInk::trail(true, white);
    EXPECT_TRUE(near(AttentionInk::flat(true, white), {(lead.red + trail.red) / 2, (lead.green + trail.green) / 2, (lead.blue + trail.blue) / 2, 1}));
    // At 20 % red keeps 0.8 and blue gains 0.2; with the label's alpha of 0.3 counted, blue would
    // gain less.
    EXPECT_TRUE(near(AttentionInk::tinted(0xFF0000, RGBColor{0, 0, 1, 0.3}, true), {0.8, 0, 0.2, 1})) << "the label counts as opaque";
}

} // namespace
} // namespace tamb
