#include "assistant/config/AssistantModelCatalog.h"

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

void AssistantModelCatalog::setLineup(const std::string &accountID, Lineup lineup)
{
    auto found = m_lineups.find(accountID);
    if (found != m_lineups.end() && found->second == lineup) return;
    m_lineups[accountID] = std::move(lineup);
    changed.emit(accountID);
}

} // namespace tamb
