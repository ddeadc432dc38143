#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace wordloom {

// A pending one-shot piece of work on an EngineClock.
class EngineTimer {
public:
    virtual ~EngineTimer();
    // Drops the work if it has not run yet; harmless afterwards.
    virtual void cancel() = 0;
    virtual bool isPending() const = 0;
};

// Time as the engine's timer-driven behaviour sees it: the caret blink, the
// glide frames, mouse autoscroll, the press that starts a text drag and the
// flash of an emphasis. Views take the shared clock when they are made;
// tests install a ManualEngineClock and step it, so nothing sleeps.
//
// Main thread only: work always runs on the main thread.
class EngineClock {
public:
    virtual ~EngineClock();

    // Monotonic seconds (the media time of the platform the engine came from).
    virtual double now() const = 0;
    // Runs `work` once, `delay` seconds from now, unless cancelled first.
    // Dropping the returned handle does not cancel.
    virtual std::shared_ptr<EngineTimer> schedule(double delay, std::function<void()> work) = 0;

    // Frames another animation of the window draws on a timer of its own
    // (a spinning glyph), every `interval` seconds while `running` says so.
    // `carry` runs work in the first of those frames within half an interval
    // of `delay` seconds from now.
    struct FrameBeat {
        double interval = 0;
        std::function<bool()> running;
        std::function<void(double delay, std::function<void()> work)> carry;
    };
    // Work scheduled in frames on this clock rides the beat's frames (none:
    // it runs on its own).
    void setFrameBeat(FrameBeat beat) { m_beat = std::move(beat); }
    // Like schedule(), for drawing whose time may move by half a frame (a
    // step of a caret's fade): while the beat runs, the work runs in its
    // frame nearest the time, so the window draws both in one frame; it
    // runs on its own one interval late if no frame of the beat came.
    std::shared_ptr<EngineTimer> scheduleInFrame(double delay, std::function<void()> work);

    // The real clock (QElapsedTimer and single-shot QTimers).
    static EngineClock &system();
    // The clock new views use: the real one unless a test installed another.
    static EngineClock &shared();
    // Installs `clock` (not owned) as the shared clock; null restores the
    // real one.
    static void setShared(EngineClock *clock);

private:
    FrameBeat m_beat;
};

// A clock that moves only when told to. advance() runs every item that
// falls due, in due order (equal times in the order scheduled), moving
// now() to each item's time as it runs; work scheduled by work that falls
// due within the same advance() runs in it too.
class ManualEngineClock final : public EngineClock {
public:
    ManualEngineClock();
    ~ManualEngineClock() override;

    double now() const override { return m_now; }
    std::shared_ptr<EngineTimer> schedule(double delay, std::function<void()> work) override;

    void advance(double seconds);
    std::size_t pendingCount() const;

private:
    struct Item;
    double m_now = 1000;
    std::uint64_t m_sequence = 0;
    std::vector<std::shared_ptr<Item>> m_items;
};

// A repeating timer on an EngineClock: `work` runs every `interval` seconds
// until stop() or destruction.
class RepeatingEngineTimer {
public:
    RepeatingEngineTimer() = default;
    ~RepeatingEngineTimer() { stop(); }
    RepeatingEngineTimer(const RepeatingEngineTimer &) = delete;
    RepeatingEngineTimer &operator=(const RepeatingEngineTimer &) = delete;

    void start(EngineClock &clock, double interval, std::function<void()> work);
    void stop();
    bool isActive() const { return m_timer && m_timer->isPending(); }

private:
    void scheduleNext();

    EngineClock *m_clock = nullptr;
    double m_interval = 0;
    std::function<void()> m_work;
    std::shared_ptr<EngineTimer> m_timer;
    std::shared_ptr<bool> m_alive;
};

} // namespace wordloom
