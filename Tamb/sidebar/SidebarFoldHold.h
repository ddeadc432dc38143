#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace tamb {

class Clock;
class DispatchQueue;

// Holds back a folding list's row reloads while a fold animates: a list
// arms it before each fold, and while the deadline lies ahead, new rows wait
// and are applied by one pending check once it has passed (20 ms after).
// The body reads the list's newest rows when it runs. Main thread only.
class SidebarFoldHold {
public:
    static constexpr double minimumFoldSeconds = 0.19;
    static constexpr double checkSlackSeconds = 0.02;

    SidebarFoldHold(Clock &clock, DispatchQueue &queue);
    ~SidebarFoldHold();

    // Before a fold of this many seconds (at least 0.19).
    void arm(double foldSeconds);
    bool holding() const;
    // Applies now when nothing holds, else once the hold has passed.
    void applyWhenFree(std::function<void()> body);
    bool scheduled() const { return m_scheduled; }

private:
    void schedule(double delaySeconds, std::function<void()> body);

    Clock &m_clock;
    DispatchQueue &m_queue;
    std::chrono::steady_clock::time_point m_until{};
    bool m_scheduled = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tamb
