/*
 * Checks how the stored accent and appearance tokens follow a change of look, and how
 * AppearanceSync repairs windows after a palette flip. A ManualClock drives the timed passes, so
 * each threshold is tested to the millisecond, while window exposure and restoring go through the
 * real event loop. The palette belongs to the whole application, so the flip tests set a light one
 * first and put it back at the end.
 */
#include "settings/appearance/AccentMonitor.h"
#include "settings/appearance/Appearance.h"
#include "settings/appearance/AppearanceSync.h"

#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"

#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>

namespace tamb {
namespace {

using namespace std::chrono_literals;

// Components become bytes by rounding: 0.5 × 255 = 127.5 gives 80, and 0.478 × 255 = 121.89 gives
// 7A. A component outside 0…1, or NaN, empties the whole token instead of being clamped.
TEST(AccentMonitor, HexTokens)
{
    struct Row {
        RGBColor colour;
        const char *token;
    };
    for (const Row &row : {Row{{1, 0.5, 0, 1}, "FF8000"}, Row{{0, 0.478, 1, 1}, "007AFF"}, Row{{0, 0, 0, 1}, "000000"},
                           Row{{1.2, 0, 0, 1}, ""}, Row{{-0.1, 0, 0, 1}, ""}, Row{{std::nan(""), 0, 0, 1}, ""}})
        EXPECT_EQ(AccentMonitor::hexToken(row.colour), row.token) << row.colour;
}

// The appearance token at creation and after one change of the effective
// appearance, on a clock the test steps.
TEST(AccentMonitor, OneChangeWritesFourTokensOverPointSixSeconds)
{
    ManualClock clock;
    DefaultsStore defaults(testing::makeTemporaryFolder("tokens") + "/defaults.json");
    std::string name = "light";
    RGBColor accent{1, 0.5, 0, 1};
    int accentWrites = 0;
    // The comparison adds 1 for the accent's key and 0 for any other.
    Connection counting = defaults.observeChanges([&](const std::string &key) { accentWrites += key == "accentColorToken"; });
    // The sources read `name` and `accent` by reference, so assigning to those locals is what
    // changes the desktop for the monitor. Construction already writes both tokens, as the next
    // two checks show.
    AccentMonitor monitor(defaults, clock, {[&] { return name; }, [&] { return accent; }});
    EXPECT_EQ(defaults.string("accentColorToken"), "FF8000");
    EXPECT_EQ(defaults.string("effectiveAppearanceToken"), "light#1");

    name = "dark";
    // One change bumps the number at once and again at 50, 200 and 600 ms, taking it from #1 to
    // #5.
    monitor.appearanceMayHaveChanged();
    struct Row {
        std::chrono::milliseconds at;
        const char *token;
    };
    std::chrono::milliseconds now{0};
    for (const Row &row : {Row{0ms, "dark#2"}, Row{49ms, "dark#2"}, Row{50ms, "dark#3"}, Row{199ms, "dark#3"}, Row{200ms, "dark#4"},
                           Row{599ms, "dark#4"}, Row{600ms, "dark#5"}, Row{2000ms, "dark#5"}}) {
        // The rows hold times since the change but the clock takes steps, so the row at 200 ms
        // advances by 200 - 199 = 1 ms. Rows on both sides of a threshold pin the bump to that
        // millisecond.
        clock.advance(row.at - now);
        now = row.at;
        EXPECT_EQ(defaults.string("effectiveAppearanceToken"), row.token) << row.at.count() << " ms";
    }
    // The same appearance again bumps nothing; the accent is only rewritten
    // by update().
    monitor.appearanceMayHaveChanged();
    // Longer than the last pass at 600 ms, so a wrongly started series would have shown itself in
    // full.
    clock.advance(1s);
    EXPECT_EQ(defaults.string("effectiveAppearanceToken"), "dark#5");
    const int writesBefore = accentWrites;
    monitor.update();
    EXPECT_EQ(defaults.string("accentColorToken"), "FF8000");
    EXPECT_EQ(accentWrites, writesBefore) << "an unchanged token is no change";
    // Red 2 lies above 1, so the stored token becomes empty instead of keeping the old FF8000, and
    // the appearance number stays at 5.
    accent = {2, 0, 0, 1};
    monitor.update();
    EXPECT_EQ(defaults.string("accentColorToken"), "") << "outside sRGB";
    EXPECT_EQ(defaults.string("effectiveAppearanceToken"), "dark#5");
}

// A real palette flip: the monitor hears it through the application, and
// the window repair runs its three passes with a notice after each.
TEST(AppearanceSync, AFlipRepairsSeenWindowsThreeTimesAndMinimizedOnesOnRestore)
{
    ManualClock clock;
    DefaultsStore defaults(testing::makeTemporaryFolder("sync") + "/defaults.json");
    // The light palette has to be in force before start(), which takes it as the darkness that
    // later changes are compared with.
    QApplication::setPalette(fusionPalette(false, QColor(0, 122, 255)));
    AccentMonitor monitor(defaults, clock, {[] { return std::string(applicationIsDark() ? "dark" : "light"); }, [] { return RGBColor{0, 0.478, 1, 1}; }});
    // Counts the calls of the sync's own callback. The flip moves the token through the monitor;
    // this callback adds its one bump when the minimized window is repaired late.
    int bumps = 0;
    AppearanceSync sync(clock, applicationIsDark, [&] {
        ++bumps;
        monitor.bumpAppearanceToken();
    });
    sync.start();
    // A second start must not double the passes; the notice counts below would show it.
    sync.start();
    EXPECT_EQ(sync.lastDark(), false);

    QWidget shown;
    auto *column = new QVBoxLayout(&shown);
    column->addWidget(new QLabel(QStringLiteral("one"), &shown));
    column->addWidget(new QLabel(QStringLiteral("two"), &shown));
    shown.resize(200, 100);
    shown.show();
    QWidget minimized;
    minimized.resize(200, 100);
    minimized.showMinimized();
    // The flip has to find this window on screen, since just the minimized one is expected to be
    // missed.
    ASSERT_TRUE(testing::runUntil([&] { return shown.windowHandle() && shown.windowHandle()->isExposed(); }));

    int notices = 0;
    Connection listening = AppearanceSync::didChange().connect([&] { ++notices; });
    QApplication::setPalette(fusionPalette(true, QColor(0, 122, 255)));
    EXPECT_EQ(sync.lastDark(), true);
    EXPECT_EQ(notices, 1) << "the pass at once";
    EXPECT_EQ(defaults.string("effectiveAppearanceToken"), "dark#2");
    const int perPass = sync.refreshedViews();
    EXPECT_GE(perPass, 3) << "the window and both labels";
    EXPECT_EQ(sync.missedCount(), 1u) << "the minimized window is remembered";
    // The steps add up to the pass times: 49 + 1 = 50 ms, then 249 + 1 more make 300 ms.
    clock.advance(49ms);
    EXPECT_EQ(notices, 1);
    clock.advance(1ms);
    EXPECT_EQ(notices, 2) << "0.05 s";
    clock.advance(249ms);
    EXPECT_EQ(notices, 2);
    clock.advance(1ms);
    EXPECT_EQ(notices, 3) << "0.3 s";
    clock.advance(1s);
    EXPECT_EQ(notices, 3);
    // The monitor runs its own series beside the sync's three passes: #2 at the flip, then bumps
    // at 50, 200 and 600 ms give #5.
    EXPECT_EQ(defaults.string("effectiveAppearanceToken"), "dark#5");

    // A palette change of the same darkness repairs nothing.
    QApplication::setPalette(fusionPalette(true, QColor(255, 128, 0)));
    clock.advance(1s);
    EXPECT_EQ(notices, 3);

    minimized.showNormal();
    // The repair on return follows from window events, not from the manual clock, so the real
    // event loop is run here.
    ASSERT_TRUE(testing::runUntil([&] { return notices == 4; }, 5s)) << "repaired when it comes back";
    EXPECT_EQ(sync.lateResyncs(), 1);
    EXPECT_EQ(bumps, 1);
    EXPECT_EQ(sync.missedCount(), 0u);
    // The late repair's single bump takes #5 to #6.
    EXPECT_EQ(defaults.string("effectiveAppearanceToken"), "dark#6");
    QApplication::setPalette(fusionPalette(false, QColor(0, 122, 255)));
    // Lets the passes of the flip back to light run out while the sync and its clock still exist.
    clock.advance(1s);
}

// Late repairs switched off: the passes at a flip still run, a window that
// comes back later is left as it is and nothing more is posted.
TEST(AppearanceSync, QuietLateRepairsLeaveAReturningWindowAlone)
{
    ManualClock clock;
    QApplication::setPalette(fusionPalette(false, QColor(0, 122, 255)));
    int bumps = 0;
    AppearanceSync sync(clock, applicationIsDark, [&] { ++bumps; });
    sync.setLateRepairsQuiet(true);
    sync.start();
    QWidget minimized;
    minimized.resize(200, 100);
    minimized.showMinimized();
    QApplication::processEvents();

    int notices = 0;
    Connection listening = AppearanceSync::didChange().connect([&] { ++notices; });
    QApplication::setPalette(fusionPalette(true, QColor(0, 122, 255)));
    clock.advance(300ms);
    EXPECT_EQ(notices, 3) << "at once, 0.05 s and 0.3 s";
    // The window is still recorded as missed; the quiet setting acts when it returns.
    EXPECT_EQ(sync.missedCount(), 1u);

    minimized.showNormal();
    ASSERT_TRUE(testing::runUntil([&] { return minimized.windowHandle() && minimized.windowHandle()->isExposed(); }));
    // Long enough for a queued repair to have run.
    for (int turn = 0; turn < 20; ++turn) QApplication::processEvents();
    // Queued work may depend on real time, so the loop runs a little longer before the counts are
    // taken as final.
    QTest::qWait(100);
    EXPECT_EQ(notices, 3);
    EXPECT_EQ(sync.lateResyncs(), 0);
    EXPECT_EQ(bumps, 0);
    QApplication::setPalette(fusionPalette(false, QColor(0, 122, 255)));
    clock.advance(1s);
}

} // namespace
} // namespace tamb
