#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/config/CLIVersion.h"
#include "foundation/Observable.h"

namespace tamb {

class CodexModelCatalog;
struct AgentCLI;
struct AgentRunner;

// What agent update runs produced: the version each agent reported after
// its last update under each runner, and a counter that grows whenever an
// update raised an agent's version. A newer agent may offer other models
// and other commands, so a rise first makes the caches filled from the old
// agent stale (the Codex model catalog here; the layers above install their
// own resets), then bumps the counter that chats and settings sections
// watch to fetch again. Nothing here is stored. Main thread only.
class AgentCLIVersions {
public:
    // Called for an agent whose version rose, before `updates` grows.
    using CacheReset = std::function<void(const AgentCLI &)>;

    // Over the shared Codex model catalog.
    static AgentCLIVersions &shared();
    // `codexCatalog` may be null: no Codex lineups to forget.
    explicit AgentCLIVersions(CodexModelCatalog *codexCatalog = nullptr);
    AgentCLIVersions(const AgentCLIVersions &) = delete;
    AgentCLIVersions &operator=(const AgentCLIVersions &) = delete;

    // The key of one agent under one runner: the executable, "|", then the
    // runner command as given, or "local" when it is blank.
    static std::string runnerScopedKey(const AgentCLI &cli, std::string_view runnerCommand);

    long long updates() const { return m_updates; }
    void setUpdates(long long value);
    std::optional<CLIVersion> afterUpdateVersion(const AgentCLI &cli, const AgentRunner &runner) const;

    // The bookkeeping after an update run: `after` (when one was read) is
    // kept for the agent and runner, and a rise over `before` (or any
    // version when `before` is unknown) runs noteUpdated.
    void recordUpdate(const AgentCLI &cli, const AgentRunner &runner, const std::optional<CLIVersion> &before,
                      const std::optional<CLIVersion> &after);
    // The agent became newer: its caches are dropped, then `updates` grows.
    void noteUpdated(const AgentCLI &cli);

    // Installs a reset run by every later noteUpdated, in installation order.
    void addCacheReset(CacheReset reset);
    // The Claude model catalog's check times, forgotten first when the
    // claude agent rose (beside the Codex catalog's for codex), before the
    // other resets run.
    void setClaudeCatalogReset(std::function<void()> reset) { m_claudeCatalogReset = std::move(reset); }

    Signal<long long> updatesChanged;

private:
    CodexModelCatalog *m_codexCatalog;
    long long m_updates = 0;
    std::map<std::string, CLIVersion> m_afterUpdate; // by runner-scoped key
    std::vector<CacheReset> m_resets;
    std::function<void()> m_claudeCatalogReset;
};

} // namespace tamb
