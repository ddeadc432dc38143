/*
 * Remembers the version each agent reported after an update, one per agent and runner, and turns a
 * rise into cache resets followed by one step of a counter. The counter signals only a real change
 * and moves last, so a listener that fetches again on the signal finds the old caches already
 * dropped.
 */
#include "assistant/accounts/AgentCLIVersions.h"

#include "agents/AgentCLI.h"
#include "agents/AgentRunner.h"
#include "assistant/accounts/CodexModelCatalog.h"
#include "foundation/ChangedField.h"

namespace tamb {

AgentCLIVersions &AgentCLIVersions::shared()
{
    // Never deleted, so references to it stay valid while other statics are destroyed at exit.
    static AgentCLIVersions *versions = new AgentCLIVersions(&CodexModelCatalog::shared());
    return *versions;
}

AgentCLIVersions::AgentCLIVersions(CodexModelCatalog *codexCatalog) : m_codexCatalog(codexCatalog) {}

std::string AgentCLIVersions::runnerScopedKey(const AgentCLI &cli, std::string_view runnerCommand)
{
    // An empty command counts as blank too. A command with text keeps its outer spaces, so " x"
    // and "x" give two keys.
    const bool blank = runnerCommand.find_first_not_of(" \t\r\n") == std::string_view::npos;
    return cli.executable + "|" + (blank ? std::string("local") : std::string(runnerCommand));
}

void AgentCLIVersions::setUpdates(long long value)
{
    if (storeIfChanged(m_updates, value)) updatesChanged.emit(m_updates);
}

std::optional<CLIVersion> AgentCLIVersions::afterUpdateVersion(const AgentCLI &cli, const AgentRunner &runner) const
{
    auto found = m_afterUpdate.find(runnerScopedKey(cli, runner.command));
    if (found == m_afterUpdate.end()) return std::nullopt;
    return found->second;
}

void AgentCLIVersions::recordUpdate(const AgentCLI &cli, const AgentRunner &runner, const std::optional<CLIVersion> &before,
                                    const std::optional<CLIVersion> &after)
{
    // Without a version read afterwards the earlier entry stays and nothing is reset.
    if (!after) return;
    m_afterUpdate[runnerScopedKey(cli, runner.command)] = *after;
    // An update from 2.1 to 2.1 is stored but resets nothing.
    if (!before || *before < *after) noteUpdated(cli);
}

void AgentCLIVersions::noteUpdated(const AgentCLI &cli)
{
    if (m_claudeCatalogReset && cli == AgentCLI::claude()) m_claudeCatalogReset();
    if (m_codexCatalog && cli == AgentCLI::codex()) m_codexCatalog->forgetChecks();
    // A reset may install another; those run from the next rise on.
    const std::vector<CacheReset> resets = m_resets;
    for (const CacheReset &reset : resets)
        if (reset) reset(cli);
    setUpdates(m_updates + 1);
}

void AgentCLIVersions::addCacheReset(CacheReset reset) { m_resets.push_back(std::move(reset)); }

} // namespace tamb
