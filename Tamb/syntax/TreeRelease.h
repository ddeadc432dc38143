#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tamb {
class WorkItem;
}

namespace tamb::syntax {

// The idle life of a long text's tree: when the tree was last used (by an
// edit, a pass or a question), whether it was let go for having been idle,
// and whether the parse that brings it back is on its way; and the two
// checks scheduled on the main queue, the idle release and the window
// check, at most one of each.
class TreeRelease {
public:
    TreeRelease() = default;
    ~TreeRelease() { cancelChecks(); }
    TreeRelease(const TreeRelease &) = delete;
    TreeRelease &operator=(const TreeRelease &) = delete;

    // The tree was used now; questions that do not change it count too.
    void noteUse() const { m_lastUse = std::chrono::steady_clock::now(); }
    std::chrono::steady_clock::duration idleFor() const { return std::chrono::steady_clock::now() - m_lastUse; }

    bool released() const { return m_released; }
    // The tree is let go for having been idle (counted), or for a window.
    void noteIdleRelease();
    void noteReleased() { m_released = true; }
    // A tree is held again, or its parse back begins.
    void noteHeld() { m_released = false; }

    // The parse of `generation` brings a released tree back.
    void restoreStarted(int64_t generation) { m_restoreGeneration = generation; }
    bool restoring() const { return m_restoreGeneration.has_value(); }
    // No parse brings a released tree back any more.
    void forgetRestore() { m_restoreGeneration.reset(); }
    // The parse of `generation` landed: whether it was the one bringing a
    // released tree back, which is then no longer on its way.
    bool restoreLanded(int64_t generation);
    uint64_t idleReleases() const { return m_idleReleases; }

    // Schedules the idle release after `delay`, in place of one scheduled.
    void scheduleIdleCheck(std::chrono::nanoseconds delay, std::function<void()> check);
    void cancelIdleCheck();
    void idleCheckDue() { m_idleStep.reset(); }
    // Schedules the window check unless one is scheduled.
    void scheduleWindowCheck(std::function<void()> check);
    void windowCheckDue() { m_windowStep.reset(); }
    void cancelChecks();

private:
    bool m_released = false;
    uint64_t m_idleReleases = 0;
    mutable std::chrono::steady_clock::time_point m_lastUse{};
    std::optional<int64_t> m_restoreGeneration;
    std::shared_ptr<WorkItem> m_idleStep;
    std::shared_ptr<WorkItem> m_windowStep;
};

} // namespace tamb::syntax
