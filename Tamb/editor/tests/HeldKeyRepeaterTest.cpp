// The held-key repeater on a manual clock: frames are clock steps of 1/60 s.

#include "editor/commands/HeldKeyRepeater.h"

#include "WordloomTextView/timing/EngineClock.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QWidget>

#include <cmath>

namespace tamb::editor {
namespace {

// Each test gets its own repeater on a manual clock, so a repetition can happen only inside a call
// that advances that clock. The view and clock are declared before the repeater, which is built
// from both and so is destroyed first. The dispatch callback logs the key and whether isDriving()
// held at that moment.
struct RepeaterFixture : ::testing::Test {
    QWidget view;
    wordloom::ManualEngineClock clock;
    std::vector<int> dispatched;
    std::vector<bool> drivingDuringDispatch;
    // Stays null until the constructor body sets it. The callback dereferences it, so no dispatch
    // may happen before then.
    HeldKeyRepeater *repeaterPointer = nullptr;
    HeldKeyRepeater repeater{&view, [this](const QKeyEvent &event) {
                                 dispatched.push_back(event.key());
                                 drivingDuringDispatch.push_back(repeaterPointer->isDriving());
                             },
                             clock};
    int ended = 0;

    RepeaterFixture()
    {
        repeaterPointer = &repeater;
        // Thirty frames of waiting, then a base rate of 1 / 0.033, about 30.3 repetitions a
        // second, before any speed factor.
        repeater.repeatDelay = [] { return 0.5; };
        repeater.repeatInterval = [] { return 0.033; };
        repeater.onEnded = [this] { ++ended; };
    }

    static QKeyEvent press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false)
    {
        return QKeyEvent(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
    }
    static QKeyEvent release(int key, bool autoRepeat = false)
    {
        return QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, QString(), autoRepeat);
    }
    // Frames over `seconds`, counting repetitions per frame.
    std::vector<size_t> frames(double seconds)
    {
        std::vector<size_t> perFrame;
        // Rounds instead of truncating, so a product that lands just under a whole number does not
        // lose a frame: 0.45 s gives 27 frames.
        const int count = static_cast<int>(std::lround(seconds * 60));
        for (int i = 0; i < count; ++i) {
            const size_t before = dispatched.size();
            clock.advance(HeldKeyRepeater::kFrameInterval);
            perFrame.push_back(dispatched.size() - before);
        }
        return perFrame;
    }
};

TEST_F(RepeaterFixture, NothingBeforeTheRepeatDelay)
{
    repeater.start(press(Qt::Key_Down));
    // 27 frames, three short of the 30 that make up the delay.
    frames(0.45);
    EXPECT_TRUE(dispatched.empty());
    repeater.stop();
    // A hold stopped while still waiting out its delay counts as running, so its end is reported
    // even though nothing was dispatched.
    EXPECT_EQ(ended, 1);
}

TEST_F(RepeaterFixture, RatesFollowSpeedAndAlt)
{
    const struct {
        const char *name;
        CaretSpeed speed;
        Qt::KeyboardModifiers modifiers;
        double secondsAfterDelay;
        // Base rate times a factor: 1.6 for normal speed, 1.0 for normal with Alt, 1.6 for fast
        // with Alt. That makes about 48.5, 30.3 and 48.5 a second.
        double expectedPerSecond;
    } rows[] = {
        {"normal", CaretSpeed::normal, Qt::NoModifier, 1.0, 1.6 / 0.033},
        {"normal with alt", CaretSpeed::normal, Qt::AltModifier, 1.0, 1.0 / 0.033},
        {"fast with alt", CaretSpeed::fast, Qt::AltModifier, 1.0, 1.6 / 0.033},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        dispatched.clear();
        repeater.setSpeed(row.speed);
        repeater.start(press(Qt::Key_Down, row.modifiers));
        // Uses up the delay. The per-frame counts below leave it out, but the rate is taken from
        // everything dispatched since the clear, so a repetition during the delay would raise it.
        frames(0.5);
        const auto perFrame = frames(row.secondsAfterDelay);
        const double rate = static_cast<double>(dispatched.size()) / row.secondsAfterDelay;
        EXPECT_NEAR(rate, row.expectedPerSecond, 2.0);
        // Below 60 a second the repetitions must be spread out, never two in one frame; a correct
        // total delivered in bursts would fail here.
        if (row.expectedPerSecond < 60) {
            for (size_t n : perFrame) EXPECT_LE(n, 1u);
        }
        repeater.stop();
    }
}

TEST_F(RepeaterFixture, FastSpeedRisesOverTheFirstMoments)
{
    repeater.setSpeed(CaretSpeed::fast);
    repeater.repeatInterval = [] { return 0.1; }; // 10 a second, so rates stay below the frame rate
    repeater.start(press(Qt::Key_Right));
    EXPECT_TRUE(repeater.movesForwardLine());
    frames(0.5);
    // Six frames just after the delay, while the factor is still climbing: about 2.5 repetitions
    // are expected, so 2 or 3 pass.
    frames(0.1);
    const size_t early = dispatched.size();
    frames(1.0);
    const size_t settledStart = dispatched.size();
    frames(1.0);
    EXPECT_NEAR(static_cast<double>(early), 0.1 * 10 * 2.5, 1.0);
    // Measured from 1.1 s to 2.1 s after the delay, when the factor has levelled off at 3.2: 10 a
    // second times 3.2 is 32.
    EXPECT_NEAR(static_cast<double>(dispatched.size() - settledStart), 32.0, 1.0);
}

// A clock whose time moves by hand and whose timers never fire: the test
// calls tick() itself, so a frame can arrive as late as it likes.
class HandClock final : public wordloom::EngineClock {
public:
    struct Never final : wordloom::EngineTimer {
        void cancel() override {}
        bool isPending() const override { return false; }
    };
    double time = 100;
    double now() const override { return time; }
    std::shared_ptr<wordloom::EngineTimer> schedule(double, std::function<void()>) override
    {
        // The callback is dropped, so the repeater never ticks by itself on this clock.
        return std::make_shared<Never>();
    }
};

TEST_F(RepeaterFixture, LateFramesAndZeroIntervalsAreCapped)
{
    HandClock hand;
    size_t count = 0;
    HeldKeyRepeater late(&view, [&](const QKeyEvent &) { ++count; }, hand);
    late.repeatDelay = [] { return 0.5; };
    late.repeatInterval = [] { return 0.033; };
    late.start(press(Qt::Key_Down));
    // The hold began at 100 and its delay ended at 100.5.
    hand.time = 100.6;
    late.tick(); // 0.1 s since the delay ended: 4.85 repetitions
    EXPECT_EQ(count, 4u);
    count = 0;
    hand.time = 102.6;
    late.tick(); // 2 s late: only 0.15 s worth, plus the carried fraction
    // 0.15 s gives 7.27 repetitions, and the 0.85 left from the previous tick lifts that to 8.12.
    // Without the carried fraction only 7 would fire.
    EXPECT_EQ(count, 8u);

    // An interval of 0 counts as 0.01 s; a tick fires at most 32.
    late.stop();
    late.setSpeed(CaretSpeed::fast);
    late.repeatInterval = [] { return 0.0; };
    late.start(press(Qt::Key_Down));
    hand.time += 2.0;
    count = 0;
    late.tick(); // reference is now - 0.15: 0.15 * 100 * 3.2 = 48
    EXPECT_EQ(count, 32u);
    // Of the 48 due, 16 are left after the cap. They are cut to 1 instead of being carried over,
    // so one late frame does not cause bursts in the frames after it.
    EXPECT_DOUBLE_EQ(late.accumulator(), 1.0);
}

TEST_F(RepeaterFixture, StopReportsOnceAndOnlyWhenRunning)
{
    repeater.stop();
    EXPECT_EQ(ended, 0);
    repeater.start(press(Qt::Key_Left));
    EXPECT_EQ(repeater.heldKey(), Qt::Key_Left);
    EXPECT_FALSE(repeater.movesForwardLine());
    repeater.stop();
    repeater.stop();
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(repeater.heldKey());
    // Runs well past the 0.5 s delay, to show that the stopped hold leaves no repetition waiting.
    frames(1.0);
    EXPECT_TRUE(dispatched.empty());
}

TEST_F(RepeaterFixture, DrivingOnlyDuringDispatch)
{
    repeater.start(press(Qt::Key_Down));
    frames(1.0);
    // Without this the loop below would pass on an empty log.
    ASSERT_FALSE(drivingDuringDispatch.empty());
    for (bool driving : drivingDuringDispatch) EXPECT_TRUE(driving);
    EXPECT_FALSE(repeater.isDriving());
}

TEST_F(RepeaterFixture, AStopFromInsideADispatchEndsTheTick)
{
    int calls = 0;
    HeldKeyRepeater stopping(&view, [&](const QKeyEvent &) { ++calls; }, clock);
    stopping.repeatDelay = [] { return 0.0; };
    stopping.repeatInterval = [] { return 0.001; };
    // The second repeater's callback captures this pointer by reference, so it can be aimed at
    // that repeater once it exists.
    HeldKeyRepeater *self = &stopping;
    stopping.onEnded = [] {};
    stopping.start(press(Qt::Key_Down));
    clock.advance(HeldKeyRepeater::kFrameInterval);
    // Shows that one frame at this interval fires several repetitions, so the single call counted
    // further down must come from the stop.
    ASSERT_GT(calls, 1);
    calls = 0;
    // A dispatch that stops the hold (the caret hit the end) ends the burst.
    HeldKeyRepeater ending(&view, [&](const QKeyEvent &) { ++calls; self->stop(); }, clock);
    self = &ending;
    ending.repeatDelay = [] { return 0.0; };
    ending.repeatInterval = [] { return 0.001; };
    // Both repeaters share the clock and the counter; left running, this one would add its own
    // calls to the count.
    stopping.stop();
    ending.start(press(Qt::Key_Down));
    // The extra frames also show that the stopped hold does not resume on a later tick.
    clock.advance(HeldKeyRepeater::kFrameInterval * 3);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(ending.isRunning());
}

TEST_F(RepeaterFixture, NothingStartsWithoutAView)
{
    auto *gone = new QWidget;
    HeldKeyRepeater orphan(gone, [this](const QKeyEvent &e) { dispatched.push_back(e.key()); }, clock);
    // The view dies after the repeater was built but before the key press, so start() has to
    // notice the loss itself and leave no key held.
    delete gone;
    orphan.start(press(Qt::Key_Down));
    EXPECT_FALSE(orphan.heldKey());
    EXPECT_FALSE(orphan.isRunning());
}

} // namespace
} // namespace tamb::editor
