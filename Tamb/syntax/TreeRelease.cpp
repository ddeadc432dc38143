/*
 * Tracks whether a tree was let go and which parse generation restores it, and delays its checks
 * on the main queue.
 */
#include "syntax/TreeRelease.h"

#include "foundation/Dispatch.h"

namespace tamb::syntax {

void TreeRelease::noteIdleRelease()
{
    m_released = true;
    ++m_idleReleases;
}

bool TreeRelease::restoreLanded(int64_t generation)
{
    // While generation 7 is awaited, a landing 6 returns false and leaves 7 on its way.
    if (!m_restoreGeneration || *m_restoreGeneration != generation) return false;
    m_restoreGeneration.reset();
    return true;
}

void TreeRelease::scheduleIdleCheck(std::chrono::nanoseconds delay, std::function<void()> check)
{
    m_idleStep = mainQueue().asyncAfter(delay, std::move(check));
}

void TreeRelease::cancelIdleCheck()
{
    if (m_idleStep) m_idleStep->cancel();
}

void TreeRelease::scheduleWindowCheck(std::function<void()> check)
{
    // Repeated requests neither add a check nor postpone the pending one.
    if (m_windowStep) return;
    m_windowStep = mainQueue().asyncAfter(std::chrono::milliseconds(20), std::move(check));
}

void TreeRelease::cancelChecks()
{
    if (m_idleStep) m_idleStep->cancel();
    if (m_windowStep) m_windowStep->cancel();
}

} // namespace tamb::syntax
