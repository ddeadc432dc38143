#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/SupervisorClaimant.h"
#include "assistant/codex/CodexConnection.h"

namespace tamb {

class Clock;
class CodexServerPool;
struct AssistantAccount;

// The claimant of the `codex app-server` processes that the previous
// instance left with the session keeper. Of the servers offered for one
// home and runner it keeps the newest, adopts each into a connection (its
// buffered output parked for the chats that resume), and hands them to the
// server pool in one go after the last claim, without waiting for it.
//
// Used only by the launch-time claiming pass, on its thread.
class CodexHandover final : public SupervisorClaimant {
public:
    static constexpr std::string_view prefix = "codex:";

    struct Claimed {
        std::shared_ptr<CodexConnection> connection;
        std::string accountID; // the Codex account whose home it serves; "" when none
    };
    // The id of the first Codex account whose home is `configDir` (both
    // absent counts as equal), or "".
    using AccountForHome = std::function<std::string(const std::optional<std::string> &configDir)>;

    // The claimant of the application's pool, over the shared account store.
    static CodexHandover &shared();
    CodexHandover(CodexServerPool &pool, AccountForHome accountForHome, Clock &clock);

    std::string keyPrefix() const override { return std::string(prefix); }
    // A claimed server that is not adopted is ended; the pool starts a
    // fresh one for its home when one is needed.
    SupervisorRefusal refusal() const override { return SupervisorRefusal::terminate; }
    std::vector<SupervisorOffer> choose(const std::vector<SupervisorOffer> &offers) override;
    bool adopt(AdoptedChild child) override;
    void finishClaiming() override;

    static std::string accountIDForHome(const std::vector<AssistantAccount> &codexAccounts, const std::optional<std::string> &configDir);

private:
    CodexServerPool &m_pool;
    AccountForHome m_accountForHome;
    Clock &m_clock;
    std::map<std::string, std::pair<CodexConnection::Key, CodexHandoverMeta>> m_wanted; // hold key → chosen server
    std::vector<Claimed> m_claimed;
};

} // namespace tamb
