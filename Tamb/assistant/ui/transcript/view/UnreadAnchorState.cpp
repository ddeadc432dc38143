/*
 * Keeps a repeated reveal, apply or seen report from running twice by remembering that the first
 * was asked for.
 */
#include "assistant/ui/transcript/view/UnreadAnchorState.h"

#include <utility>

namespace tamb {

bool UnreadAnchorState::reveal() { return !std::exchange(m_revealed, true); }

void UnreadAnchorState::anchorTakenAway()
{
    m_appliedAnchor.reset();
    m_consumedAnchor.reset();
}

bool UnreadAnchorState::scheduleApply()
{
    if (m_applyScheduled) return false;
    m_applyScheduled = true;
    return true;
}

bool UnreadAnchorState::seenMayBeReported(const std::optional<std::string> &pending) const
{
    // An absent `pending` is never reported, and after `seenReported` the stored anchor still bars
    // a second report of it.
    return !m_seenPending && pending && m_consumedAnchor != pending;
}

void UnreadAnchorState::consume(const std::string &anchor)
{
    m_consumedAnchor = anchor;
    m_seenPending = true;
}

} // namespace tamb
