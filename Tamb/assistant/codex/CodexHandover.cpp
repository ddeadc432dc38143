/*
 * The three overridden steps share two members: choose() records the winning offers in m_wanted by
 * hold key, adopt() accepts a child only if its key is in that record, and finishClaiming() passes
 * the collected connections on and empties both members. They must run in that order, since a
 * child that arrives before choose() has recorded it is declined.
 */
#include "assistant/codex/CodexHandover.h"

#include <algorithm>

#include "assistant/accounts/AssistantAccount.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/codex/CodexServerPool.h"
#include "assistant/model/AssistantLog.h"
#include "foundation/Clock.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

CodexHandover &CodexHandover::shared()
{
    // Allocated once and never deleted, so no destructor runs at exit while other code may still
    // hold the reference.
    static CodexHandover *handover = new CodexHandover(
        CodexServerPool::shared(),
        [](const std::optional<std::string> &configDir) {
            // The account list is read anew on each call, so an adoption sees the accounts as they
            // stand at that moment.
            return accountIDForHome(AssistantAccountStore::shared().accountsOfKinds({ProviderKind::Codex}), configDir);
        },
        Clock::system());
    return *handover;
}

CodexHandover::CodexHandover(CodexServerPool &pool, AccountForHome accountForHome, Clock &clock)
    : m_pool(pool)
    , m_accountForHome(std::move(accountForHome))
    , m_clock(clock)
{
}

std::string CodexHandover::accountIDForHome(const std::vector<AssistantAccount> &codexAccounts, const std::optional<std::string> &configDir)
{
    for (const AssistantAccount &account : codexAccounts)
        if (account.configDir == configDir)
            return account.id;
    return {};
}

std::vector<SupervisorOffer> CodexHandover::choose(const std::vector<SupervisorOffer> &offers)
{
    struct Candidate {
        SupervisorOffer offer;
        CodexConnection::Key key;
        CodexHandoverMeta meta;
    };
    std::vector<Candidate> survivors;
    for (const SupervisorOffer &offer : offers) {
        std::optional<CodexHandoverMeta> meta = CodexHandoverMeta::decode(offer.meta);
        if (!meta) {
            assistantLog("codex: ignoring a held server with an unreadable meta (" + offer.key + ")");
            continue;
        }
        // Runner keys are compared trimmed, however the meta was written.
        std::string runner = std::string(tamb::trimmed(meta->runnerKey, WhiteSpace::Unicode));
        // A blank runner becomes "local", so offers whose runners read "" and " local " compete
        // for the same home. The home is copied here, not moved, because the meta is still stored
        // whole below.
        CodexConnection::Key key{meta->configDir, runner.empty() ? std::string("local") : std::move(runner)};
        auto same = std::find_if(survivors.begin(), survivors.end(), [&](const Candidate &c) { return c.key == key; });
        if (same == survivors.end()) {
            survivors.push_back({offer, std::move(key), std::move(*meta)});
            continue;
        }
        // At most one server per home and runner: the later spawn stays, the
        // first offered on a tie.
        if (meta->spawnedAt > same->meta.spawnedAt) {
            // Logged before the overwrite, which would lose the key of the offer being replaced.
            assistantLog("codex: leaving a superseded registration (" + same->offer.key + ") to the helper");
            *same = {offer, std::move(key), std::move(*meta)};
        } else {
            assistantLog("codex: leaving a superseded registration (" + offer.key + ") to the helper");
        }
    }
    // Rebuilt on each call, so choices from an earlier pass cannot match a child of this one.
    m_wanted.clear();
    std::vector<SupervisorOffer> chosen;
    for (Candidate &candidate : survivors) {
        // The hold key is read here, before the next line moves the offer away.
        m_wanted[candidate.offer.key] = {candidate.key, candidate.meta};
        chosen.push_back(std::move(candidate.offer));
    }
    return chosen;
}

bool CodexHandover::adopt(AdoptedChild child)
{
    auto wanted = m_wanted.find(child.key);
    if (wanted == m_wanted.end())
        return false;
    if (child.lossy) {
        assistantLog("codex: declining " + child.key + " (lossy buffer) — it'll respawn cold");
        return false;
    }
    // The connection key and hold key are copied out first, as the child is moved into the
    // connection and the failure message still needs its name.
    const CodexConnection::Key key = wanted->second.first;
    const std::string holdKey = child.key;
    std::shared_ptr<CodexConnection> connection =
        CodexConnection::adopt(std::move(child), key.configDir, key.runnerKey, wanted->second.second, m_clock);
    if (!connection) {
        assistantLog("codex: declining " + holdKey + " — it didn't arrive with all three streams");
        return false;
    }
    // With no lookup function set, the account is simply "".
    m_claimed.push_back({std::move(connection), m_accountForHome ? m_accountForHome(key.configDir) : std::string()});
    return true;
}

void CodexHandover::finishClaiming()
{
    if (!m_claimed.empty()) {
        assistantLog("codex: claimed " + std::to_string(m_claimed.size()) + " server(s) from the previous app session");
        m_pool.beginAdoption(std::move(m_claimed));
    }
    // Cleared even when nothing was claimed, since chosen servers may all have been declined.
    m_wanted.clear();
    m_claimed.clear();
}

} // namespace tamb
