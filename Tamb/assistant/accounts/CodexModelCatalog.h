#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "assistant/config/AssistantEffort.h"
#include "assistant/model/AssistantModel.h"
#include "foundation/Observable.h"

namespace tamb {

// The Codex model lineups per account: the models an account's app-server
// offers, in its order, its default model and the effort its configuration
// sets. Main thread only.
class CodexModelCatalog {
public:
    struct Lineup {
        std::vector<AssistantModel> offered;
        std::optional<std::string> defaultModelID;
        std::optional<AssistantEffort> defaultEffort;
        friend bool operator==(const Lineup &, const Lineup &) = default;
    };
    // A model for quick one-shot work and the weakest effort it takes, as
    // the text the `codex` agent reads.
    struct QuickModel {
        std::string model;
        std::optional<std::string> effort;
        friend bool operator==(const QuickModel &, const QuickModel &) = default;
    };

    static CodexModelCatalog &shared();

    const Lineup *lineup(const std::string &accountID) const;
    // An equal lineup is stored without a change signal.
    void setLineup(const std::string &accountID, Lineup lineup);
    void forget(const std::string &accountID);

    // The first offered model whose id contains "mini" (any letter case),
    // else the default model when it is offered; nothing without a lineup
    // or such a model.
    std::optional<QuickModel> quickModel(const std::string &accountID) const;

    Signal<std::string> changed;

private:
    std::map<std::string, Lineup> m_lineups;
};

} // namespace tamb
