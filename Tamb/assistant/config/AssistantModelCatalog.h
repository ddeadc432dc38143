#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "assistant/model/AssistantModel.h"
#include "foundation/Observable.h"

namespace tamb {

// The Claude Code model lineups learned per account: the models an account
// may pick and the concrete model its "default" placeholder stands for.
// Main thread only.
class AssistantModelCatalog {
public:
    struct Lineup {
        std::vector<AssistantModel> models;
        std::optional<std::string> defaultModelID;
        friend bool operator==(const Lineup &, const Lineup &) = default;
    };

    static AssistantModelCatalog &shared();

    // Empty when no lineup was learned for the account.
    const std::vector<AssistantModel> &models(const std::string &accountID) const;
    const Lineup *lineup(const std::string &accountID) const;
    std::optional<std::string> defaultModelID(const std::string &accountID) const;
    // Records what a probe of the account's agent reported.
    void setLineup(const std::string &accountID, Lineup lineup);
    // Drops the lineup of a removed account.
    void forget(const std::string &accountID);

    Signal<std::string> changed;

private:
    std::map<std::string, Lineup> m_lineups;
};

} // namespace tamb
