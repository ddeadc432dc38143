#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "assistant/config/CLIVersion.h"
#include "assistant/model/AssistantModel.h"
#include "foundation/Observable.h"

namespace tamb {

// The Claude Code model lineups learned per account: the models an account
// may pick and the concrete model its "default" placeholder stands for.
// Main thread only.
class AssistantModelCatalog {
public:
    // A model the agent lists but cannot offer yet: a newer agent version
    // would.
    struct BlockedModel {
        std::string name;
        // The lowest agent version that offers it ("requires" is a word of
        // the language).
        CLIVersion required;
        friend bool operator==(const BlockedModel &, const BlockedModel &) = default;
    };
    struct Lineup {
        std::vector<AssistantModel> models;
        std::optional<std::string> defaultModelID;
        std::vector<BlockedModel> blocked;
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
    // The models of every lineup that need a newer agent than `installed`:
    // one entry per name, with the highest version any lineup asks for it,
    // sorted by name.
    std::vector<ModelNeedingAgent> modelsNeedingNewerAgent(const CLIVersion &installed) const;

    Signal<std::string> changed;

private:
    std::map<std::string, Lineup> m_lineups;
};

} // namespace tamb
