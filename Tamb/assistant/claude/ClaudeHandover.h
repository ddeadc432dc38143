#pragma once

#include <string>
#include <vector>

#include "agents/SupervisorClaimant.h"
#include "assistant/claude/ClaudeCodeSessionPool.h"

namespace tamb {

// The claimant of `claude` chat processes that the previous instance left
// with the session keeper: it keeps the usable ones and hands them to the
// session pool, which wraps each in a session again. A declined process is
// terminated by the hand-over; its chat relaunches with --resume.
//
// Called on the launching thread by the hand-over claim; crosses to the
// pool only through beginAdoption().
class ClaudeHandover final : public SupervisorClaimant {
public:
    static constexpr std::string_view prefix = "assistant:";

    // The claimant of the application's pool.
    static ClaudeHandover &shared();
    explicit ClaudeHandover(ClaudeCodeSessionPool &pool) : m_pool(pool) {}

    std::string keyPrefix() const override { return std::string(prefix); }
    SupervisorRefusal refusal() const override { return SupervisorRefusal::terminate; }
    // Every offer is claimed; adopt() decides.
    std::vector<SupervisorOffer> choose(const std::vector<SupervisorOffer> &offers) override { return offers; }
    // Declines a child whose buffered output was cut (lossy) or that lacks
    // one of its three streams; keeps any other, even one that has ended.
    bool adopt(AdoptedChild child) override;
    // Hands the kept children to the pool, then forgets them.
    void finishClaiming() override;

    const std::vector<ClaudeCodeSessionPool::Held> &held() const { return m_held; }
    // The conversations whose processes were kept, in claiming order; still
    // known after they went to the pool (for a launch that has no window
    // list to restore their chats from).
    const std::vector<std::string> &heldConversationIDs() const { return m_heldIDs; }

private:
    ClaudeCodeSessionPool &m_pool;
    std::vector<ClaudeCodeSessionPool::Held> m_held;
    std::vector<std::string> m_heldIDs;
};

} // namespace tamb
