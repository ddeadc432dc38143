#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace tamb {

class Clock;
class WorkItem;

// A short motion of a composer control (a button's spring, a hover wash, a
// badge's fade): `frame` gets the seconds since the start, about sixty
// times a second, and last of all the whole duration itself. It runs on the
// clock it is given (the chat's), so a test steps it instead of waiting;
// null is the system clock. Main thread only; a motion that goes, or starts
// again, drops the frames it had still to show.
class ComposerMotion {
public:
    explicit ComposerMotion(Clock *clock = nullptr);
    ~ComposerMotion();
    ComposerMotion(const ComposerMotion &) = delete;
    ComposerMotion &operator=(const ComposerMotion &) = delete;

    void setClock(Clock *clock) { m_clock = clock; }
    void start(double seconds, std::function<void(double elapsed)> frame);
    void stop();
    bool running() const { return bool(m_next); }

    // Runs `work` once, `seconds` from now on `clock` (null: the system
    // clock), on the main queue; the returned item cancels it.
    static std::shared_ptr<WorkItem> after(Clock *clock, double seconds, std::function<void()> work);

private:
    Clock &clock() const;
    void scheduleFrame();
    void tick(unsigned generation);

    Clock *m_clock;
    double m_duration = 0;
    std::chrono::steady_clock::time_point m_started;
    std::function<void(double)> m_frame;
    std::shared_ptr<WorkItem> m_next;
    unsigned m_generation = 0;
    // Cleared when the motion goes, so that a frame already on its way
    // finds nothing to move.
    std::shared_ptr<ComposerMotion *> m_self;
};

} // namespace tamb
