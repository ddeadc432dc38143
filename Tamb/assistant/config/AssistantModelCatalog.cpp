#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/StaleAgentReason.h"

#include <map>

namespace tamb {

AssistantModelCatalog &AssistantModelCatalog::shared()
{
    static AssistantModelCatalog catalog;
    return catalog;
}

const std::vector<AssistantModel> &AssistantModelCatalog::models(const std::string &accountID) const
{
    static const std::vector<AssistantModel> none;
    const Lineup *found = lineup(accountID);
    return found ? found->models : none;
}

const AssistantModelCatalog::Lineup *AssistantModelCatalog::lineup(const std::string &accountID) const
{
    auto found = m_lineups.find(accountID);
    return found == m_lineups.end() ? nullptr : &found->second;
}

std::optional<std::string> AssistantModelCatalog::defaultModelID(const std::string &accountID) const
{
    const Lineup *found = lineup(accountID);
    return found ? found->defaultModelID : std::nullopt;
}

void AssistantModelCatalog::forget(const std::string &accountID)
{
    if (m_lineups.erase(accountID)) changed.emit(accountID);
}

std::vector<ModelNeedingAgent> AssistantModelCatalog::modelsNeedingNewerAgent(const CLIVersion &installed) const
{
    // By name, the highest requirement above the installed version.
    std::map<std::string, CLIVersion> needed;
    for (const auto &[account, lineup] : m_lineups)
        for (const BlockedModel &blocked : lineup.blocked) {
            if (!(installed < blocked.required)) continue;
            auto [at, fresh] = needed.emplace(blocked.name, blocked.required);
            if (!fresh && at->second < blocked.required) at->second = blocked.required;
        }
    std::vector<ModelNeedingAgent> list;
    list.reserve(needed.size());
    for (auto &[name, required] : needed) list.push_back({name, required});
    return list;
}

void AssistantModelCatalog::setLineup(const std::string &accountID, Lineup lineup)
{
    auto found = m_lineups.find(accountID);
    if (found != m_lineups.end() && found->second == lineup) return;
    m_lineups[accountID] = std::move(lineup);
    changed.emit(accountID);
}

std::string staleAgentReason(const CLIUpdateCheck::Staleness &stale, bool nameTheChannel, const AssistantModelCatalog &catalog)
{
    std::vector<ModelNeedingAgent> needed;
    if (stale.installed) needed = catalog.modelsNeedingNewerAgent(*stale.installed);
    return stale.reason(nameTheChannel, needed);
}

} // namespace tamb
