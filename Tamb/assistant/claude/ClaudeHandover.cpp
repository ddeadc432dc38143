/*
 * Filters the child processes offered at launch and passes the kept ones to the session pool in
 * one batch. Each adopt() call adds to the batch and finishClaiming() sends it, so it has to come
 * last.
 */
#include "assistant/claude/ClaudeHandover.h"

#include "assistant/model/AssistantLog.h"

namespace tamb {

ClaudeHandover &ClaudeHandover::shared()
{
    // Never deleted, so the reference stays valid through process exit.
    static ClaudeHandover *handover = new ClaudeHandover(ClaudeCodeSessionPool::shared());
    return *handover;
}

bool ClaudeHandover::adopt(AdoptedChild child)
{
    if (child.lossy) {
        assistantLog("declining handover of " + child.key + " (lossy buffer) — it'll relaunch with --resume");
        return false;
    }
    for (const char *role : {"stdin", "stdout", "stderr"}) {
        if (!child.handles.count(role)) {
            assistantLog("declining handover of " + child.key + " — it didn't arrive with all three streams");
            return false;
        }
    }
    // substr() throws when it starts past the end, hence the min: "assistant:42" gives "42", a
    // shorter key gives "".
    std::string conversationID = child.key.substr(std::min(child.key.size(), prefix.size()));
    HandoverTuning tuning = HandoverTuning::fromMeta(child.meta);
    m_heldIDs.push_back(conversationID);
    m_held.push_back(ClaudeCodeSessionPool::Held{std::move(child), std::move(conversationID), std::move(tuning)});
    return true;
}

void ClaudeHandover::finishClaiming()
{
    if (!m_held.empty()) m_pool.beginAdoption(std::move(m_held));
    m_held.clear();
}

} // namespace tamb
