// The frame meter: a second of frames reduced to dropped frames, busy time
// and rate; its levels and its text.

#include "foundation/FrameMeter.h"
#include "foundation/testing/GermanNumbers.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// The defaults are neutral: 50 % active is above the idle limit and a ratio of 1.0 is under 1.15,
// so a row that gives only frames and drops is decided by its drops.
FrameMeterReading readingOf(int frames, int dropped, double activePct = 50, double ratio = 1.0)
{
    FrameMeterReading reading;
    reading.frames = frames;
    reading.dropped = dropped;
    reading.activePct = activePct;
    reading.activeP50OverBudget = ratio;
    return reading;
}

TEST(FrameMeterReading, Levels)
{
    struct Row {
        const char *name;
        FrameMeterReading reading;
        int level;
    };
    // Both drop limits are strict: 240 / 40 is 6, so 6 drops stay at level 0 and 7 reach level 1.
    // The idle row has 30 drops in 40 frames and a ratio of 3, either enough for level 2, yet low
    // activity overrides both.
    const Row rows[] = {
        {"150 frames, 6 dropped", readingOf(150, 6), 1},
        {"240 frames, 6 dropped: not more than 240 / 40", readingOf(240, 6), 0},
        {"240 frames, 7 dropped", readingOf(240, 7), 1},
        {"40 frames, 11 dropped: more than 40 / 4", readingOf(40, 11), 2},
        {"idle: under 10 % active", readingOf(40, 30, 9.9, 3), 0},
        {"no frames", readingOf(0, 0), 0},
        {"median active ratio over 1.5", readingOf(60, 0, 50, 1.6), 2},
        {"median active ratio over 1.15", readingOf(60, 0, 50, 1.2), 1},
    };
    for (const Row &row : rows) EXPECT_EQ(row.reading.level(), row.level) << row.name;
}

TEST(FrameMeterReading, Summary)
{
    EXPECT_EQ(FrameMeterReading{}.summary(), "\u2014");
    FrameMeterReading reading = readingOf(60, 0);
    reading.busyMs = 3.25;
    reading.fps = 60;
    // With no drops that column is filled with spaces, so the text keeps its width. 3.25 is exact
    // in binary, and the tie goes to the even digit: 3.2.
    EXPECT_EQ(reading.summary(), "               3.2ms \u00b7 060fps");
    reading.dropped = 4000;
    reading.busyMs = 100;
    reading.fps = 5000;
    // Values too large for their columns are capped, which keeps this text as wide as the others.
    EXPECT_EQ(reading.summary(), "999 dropped \u00b7 99+ ms \u00b7 999fps");
    reading.dropped = 6;
    reading.busyMs = 12.5;
    reading.fps = 59.6;
    EXPECT_EQ(reading.summary(), "  6 dropped \u00b7 12.5ms \u00b7 060fps");
    // The same under a German locale, whose C library writes a comma.
    testing::GermanNumbers german;
    // Without a locale that writes a comma, the check below would pass without proving anything.
    ASSERT_TRUE(german.active()) << german.missing();
    EXPECT_EQ(reading.summary(), "  6 dropped \u00b7 12.5ms \u00b7 060fps");
}

TEST(FrameMeterSampler, DropsCountOnlyOnActiveFramesRoundingHalvesAway)
{
    struct Row {
        double budgets;
        bool active;
        int dropped;
    };
    // Drops are the interval in budgets, rounded, less one: 2.4 gives 2 - 1 = 1, and 2.5 gives 3 -
    // 1 = 2, where rounding to even would give 1. The idle row spans five budgets and still counts
    // none.
    for (const Row &row : {Row{2.4, true, 1}, Row{2.5, true, 2}, Row{1.0, true, 0}, Row{5.0, false, 0}}) {
        FrameMeterSampler sampler;
        const double budget = 1.0 / 60;
        // Sets the reference time, so the next call yields exactly one frame.
        sampler.record(10, budget, 0);
        const double interval = row.budgets * budget;
        sampler.record(10 + interval, budget, row.active ? interval * 0.9 : 0);
        const FrameMeterReading reading = sampler.reading(10 + interval);
        EXPECT_EQ(reading.frames, 1) << row.budgets;
        EXPECT_EQ(reading.dropped, row.dropped) << row.budgets;
        EXPECT_DOUBLE_EQ(reading.activePct, row.active ? 100 : 0);
        EXPECT_NEAR(reading.budgetMs, 1000.0 / 60, 1e-9);
    }
}

TEST(FrameMeterSampler, TheWindowIsTheLastSecondAndTheFirstFrameOnlySetsTheReference)
{
    FrameMeterSampler sampler;
    sampler.record(1.0, 1.0 / 60, 0.001);
    EXPECT_EQ(sampler.count(), 0) << "the reference only";
    sampler.record(1.0, 1.0 / 60, 0.001);
    EXPECT_EQ(sampler.count(), 0) << "no time forward";
    for (int frame = 1; frame <= 180; ++frame) sampler.record(1.0 + frame / 60.0, 1.0 / 60, 0.004);
    const FrameMeterReading reading = sampler.reading(4.0);
    // Frame 180 falls at 4.0 and frame 120 at 3.0; both ends count, hence 61.
    EXPECT_EQ(reading.frames, 61) << "frames of the last second, its edge included";
    // The rate is 60 although 61 frames are in the window, so it isn't simply their count.
    EXPECT_NEAR(reading.fps, 60, 0.01);
    EXPECT_NEAR(reading.p50Ms, 1000.0 / 60, 1e-6);
    // Busy time is recorded in seconds and read in milliseconds: 0.004 becomes 4.
    EXPECT_NEAR(reading.busyMs, 4, 1e-9);
    EXPECT_EQ(reading.dropped, 0);
    EXPECT_NEAR(reading.activePct, 100, 1e-9);
    sampler.reset();
    EXPECT_EQ(sampler.reading(4.0).frames, 0);
}

TEST(FrameMeter, PublishesAtMostTenTimesASecondAndOnlyChanges)
{
    FrameMeter meter;
    std::vector<FrameMeterReading> published;
    meter.onReading = [&](const FrameMeterReading &reading) { published.push_back(reading); };
    meter.tick(100.0, 1.0 / 60);
    EXPECT_TRUE(published.empty()) << "the first tick records nothing";
    // Sixty ticks cover one second. The bounds of 9 and 11 leave room for where the publishing
    // steps fall among the ticks.
    for (int frame = 1; frame <= 60; ++frame) meter.tick(100.0 + frame / 60.0, 1.0 / 60);
    EXPECT_LE(published.size(), 11u);
    EXPECT_GE(published.size(), 9u);
    EXPECT_GT(meter.reading().frames, 0);
    meter.stop();
    EXPECT_EQ(published.back(), FrameMeterReading{}) << "a stop shows the empty reading";
}

} // namespace
} // namespace tamb
