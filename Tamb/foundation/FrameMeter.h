#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace tamb {

// A second of frames reduced to what the frame meter shows.
struct FrameMeterReading {
    double fps = 0;
    double p50Ms = 0;
    double p95Ms = 0;
    double maxMs = 0;
    int dropped = 0;
    int frames = 0;
    double budgetMs = 1000.0 / 60;
    double busyMs = 0;
    double activePct = 0;
    double activeP50OverBudget = 0;
    friend bool operator==(const FrameMeterReading &, const FrameMeterReading &) = default;

    // 0 calm, 1 strained (orange), 2 failing (red).
    int level() const;
    // "  6 dropped · 12.5ms · 060fps"; "—" without frames.
    std::string summary() const;
};

// The last 256 frames, written in place; a reading reduces the last second
// of them. Nothing here allocates after construction. Main thread.
class FrameMeterSampler {
public:
    static constexpr int capacity = 256;

    FrameMeterSampler();
    // A frame at timestamp `time` with its budget and the main thread's
    // busy time during it (all seconds). The first frame after a reset, and
    // one that does not move time forward, only set the reference.
    void record(double time, double budget, double busy);
    FrameMeterReading reading(double now);
    void reset();
    int count() const { return m_count; }

private:
    std::array<double, capacity> m_times{}, m_deltas{}, m_budgets{}, m_busies{};
    std::array<double, capacity> m_scratch{}, m_scratchBusy{}, m_scratchRatio{};
    int m_head = 0;
    int m_count = 0;
    double m_lastTime = 0;
    double m_budget = 1.0 / 60;
};

// How long the main event loop has been awake (not waiting for events)
// since tracking began, from the event dispatcher's awake and about-to-block
// moments. Main thread.
class MainThreadBusyTracker {
public:
    MainThreadBusyTracker();
    ~MainThreadBusyTracker();
    void start();
    void stop();
    bool tracking() const;
    double currentBusy() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Drives a sampler and a busy tracker from frames at the display's rate,
// and publishes a reading at most every 0.1 s, only when it changed.
class FrameMeter {
public:
    static constexpr double publishInterval = 0.1;
    static constexpr const char *defaultsKey = "showFrameMeter";

    FrameMeter();
    ~FrameMeter();
    FrameMeter(const FrameMeter &) = delete;
    FrameMeter &operator=(const FrameMeter &) = delete;

    // Frames every `interval` seconds (the display's); a running meter
    // only unpauses.
    void start(double interval);
    void stop();
    void setPaused(bool paused);
    bool running() const;
    bool paused() const { return m_paused; }
    // One frame at `time` with the budget `budget`; the timer calls it, and
    // so do tests and benchmarks with their own times.
    void tick(double time, double budget);
    const FrameMeterReading &reading() const { return m_reading; }
    std::function<void(const FrameMeterReading &)> onReading;
    // The monotonic clock frames are stamped with, in seconds.
    static double mediaTime();
    MainThreadBusyTracker &busyTracker() { return m_busy; }

private:
    void publishEmpty();

    FrameMeterSampler m_sampler;
    MainThreadBusyTracker m_busy;
    struct Link;
    std::unique_ptr<Link> m_link;
    bool m_paused = false;
    double m_interval = 1.0 / 60;
    double m_lastPublish = 0;
    double m_lastBusy = 0;
    FrameMeterReading m_reading;
};

} // namespace tamb
