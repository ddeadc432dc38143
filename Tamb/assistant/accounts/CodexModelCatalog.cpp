#include "assistant/accounts/CodexModelCatalog.h"

#include <algorithm>

namespace tamb {

namespace {

bool containsMini(const std::string &id)
{
    std::string lowered = id;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c);
    });
    return lowered.find("mini") != std::string::npos;
}

} // namespace

CodexModelCatalog &CodexModelCatalog::shared()
{
    static CodexModelCatalog *catalog = new CodexModelCatalog();
    return *catalog;
}

const CodexModelCatalog::Lineup *CodexModelCatalog::lineup(const std::string &accountID) const
{
    auto found = m_lineups.find(accountID);
    return found == m_lineups.end() ? nullptr : &found->second;
}

void CodexModelCatalog::setLineup(const std::string &accountID, Lineup lineup)
{
    auto found = m_lineups.find(accountID);
    if (found != m_lineups.end() && found->second == lineup)
        return;
    m_lineups[accountID] = std::move(lineup);
    changed.emit(accountID);
}

void CodexModelCatalog::forget(const std::string &accountID)
{
    if (m_lineups.erase(accountID))
        changed.emit(accountID);
}

std::optional<CodexModelCatalog::QuickModel> CodexModelCatalog::quickModel(const std::string &accountID) const
{
    const Lineup *stored = lineup(accountID);
    if (!stored)
        return std::nullopt;
    const AssistantModel *chosen = nullptr;
    for (const AssistantModel &model : stored->offered)
        if (containsMini(model.id)) {
            chosen = &model;
            break;
        }
    if (!chosen && stored->defaultModelID)
        for (const AssistantModel &model : stored->offered)
            if (model.id == *stored->defaultModelID) {
                chosen = &model;
                break;
            }
    if (!chosen)
        return std::nullopt;
    QuickModel quick{chosen->id, std::nullopt};
    const std::vector<AssistantEffort> efforts = chosen->offeredEfforts();
    if (!efforts.empty())
        quick.effort = std::string(cliValue(efforts.front(), ProviderKind::Codex));
    return quick;
}

} // namespace tamb
