#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agents/AgentCLI.h"
#include "agents/AssistantCredential.h"
#include "assistant/config/CLIVersion.h"
#include "assistant/model/AssistantModel.h"
#include "foundation/Observable.h"

namespace tamb {

class AgentCLIVersions;
class ChildTimeout;
class DefaultsStore;
class JSONValue;

// The integer components of a version text ("v2.1.9 beta" -> 2, 1, 9):
// leading "v"s and blanks skipped, then the run of digits and dots, empty
// pieces dropped; none unless at least two pieces read.
std::optional<std::vector<long long>> versionComponents(std::string_view text);

// The Claude Code model lineups learned per account (keys are account ids):
// the models an account may pick, the concrete model its "default" entry
// stands for, and the models that need a newer agent. Learned by asking the
// agent ("list_models"), kept across launches in the defaults store, and
// asked again at most hourly per account. Main thread only.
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
    // One model entry of the agent's "list_models" reply.
    struct OfferedModel {
        std::string value;
        std::string resolvedModel;
        std::string displayName;
        std::string description;
        std::vector<AssistantEffort> effortLevels;
        bool supportsAutoMode = false;
        bool supportsFastMode = false;
        bool disabled = false;
        friend bool operator==(const OfferedModel &, const OfferedModel &) = default;
    };

    static constexpr int cacheSchema = 4;
    static constexpr const char *schemaTag = "v4";
    static constexpr double checkInterval = 3600;
    static constexpr std::chrono::seconds probeTimeout{30};
    static constexpr const char *versionKey = "assistant.modelCatalog.version";
    static constexpr const char *lineupsKey = "assistant.modelCatalog.lineups";
    static constexpr const char *checksKey = "assistant.modelCatalog.checks";
    // The families by rank: "Mythos", "Fable", "Opus", "Sonnet", "Haiku".
    static const std::vector<std::string> &tiers();
    // What stands for a lineup not learned yet: Default, Opus, Sonnet,
    // Haiku, each with every effort and auto mode.
    static const std::vector<AssistantModel> &fallback();

    static AssistantModelCatalog &shared();
    // `defaults` (may be null: nothing kept) holds the lineups and check
    // times; entries of another schema are dropped.
    explicit AssistantModelCatalog(DefaultsStore *defaults = nullptr);
    ~AssistantModelCatalog();
    AssistantModelCatalog(const AssistantModelCatalog &) = delete;
    AssistantModelCatalog &operator=(const AssistantModelCatalog &) = delete;

    // The lineup's models, or the built-in list when none was learned.
    const std::vector<AssistantModel> &models(const std::string &accountID) const;
    const Lineup *lineup(const std::string &accountID) const;
    bool hasLineup(const std::string &accountID) const { return lineup(accountID) != nullptr; }
    std::optional<std::string> defaultModelID(const std::string &accountID) const;
    const std::map<std::string, Lineup> &lineups() const { return m_lineups; }
    const std::set<std::string> &probing() const { return m_probing; }
    const std::map<std::string, double> &checks() const { return m_checks; }

    // Records what a probe of the account's agent reported; an equal lineup
    // writes nothing.
    void setLineup(const std::string &accountID, Lineup lineup);
    void endProbe(const std::string &accountID);
    // Drops the lineup and check time of a removed account.
    void forget(const std::string &accountID);
    // Every account is due again (after the agent was updated).
    void resetChecks();
    // Makes every account due again whenever `versions` records that the
    // claude agent rose. The shared catalog follows the shared versions.
    void followAgentUpdates(AgentCLIVersions &versions);
    // Never while probing, even forced; forced otherwise; else when never
    // checked or checked at least checkInterval ago.
    bool needsCheck(const std::string &accountID, bool force) const;
    // Starts the probe when an assistant tab or the settings window is open
    // (`hasViewer`), the agent is not known to be missing (a runner command
    // stands in for it) and the account is due. The check time is recorded
    // before the probe runs, so a failed probe still counts.
    void refreshIfNeeded(const std::string &accountID, const AssistantCredential &credential,
                         const std::optional<std::string> &configDir, const std::string &runnerCommand, bool force);

    // Ends every probe still running (the window that wanted them closed);
    // each ends as a probe without an answer, and its account is due again
    // (a cancelled probe does not count as a check).
    void cancelProbes();

    // The models of every lineup that need a newer agent than `installed`:
    // one entry per name, with the highest version any lineup asks for it,
    // sorted by name.
    std::vector<ModelNeedingAgent> modelsNeedingNewerAgent(const CLIVersion &installed) const;

    // The request line the agent is sent (with its line feed).
    static std::string modelsRequest();
    // The reply's offered models (possibly none), or nothing when the line
    // is not a "list_models" reply.
    static std::optional<std::vector<OfferedModel>> parseModelsReply(std::string_view line);
    static Lineup makeLineup(const std::vector<OfferedModel> &offered, const std::string &runnerCommand);
    static int tierRank(const AssistantModel &model);
    static std::vector<AssistantModel> sortedByTier(std::vector<AssistantModel> models);
    // The stored form of the lineups, and its reading (a value that does not
    // decode reads as no lineups; lineups without models are dropped).
    static JSONValue encodeLineups(const std::map<std::string, Lineup> &lineups);
    static std::map<std::string, Lineup> decodeLineups(std::string_view data);

    // Whether any window shows an assistant tab or the settings window is
    // open; unset: nothing is probed.
    std::function<bool()> hasViewer;
    // Whether the `claude` agent is known to be missing; unset: it is not.
    std::function<bool()> agentMissing;
    // The agent asked; unset: the installed `claude`.
    std::optional<AgentCLI> agent;
    // Seconds since 1970; unset: the system clock.
    std::function<double()> now;

    Signal<std::string> changed;

private:
    void probeLineup(const std::string &accountID, const AssistantCredential &credential,
                     const std::optional<std::string> &configDir, const std::string &runnerCommand);
    void persistLineups();
    void recordCheck(const std::string &accountID, std::optional<double> when);
    double currentTime() const;

    DefaultsStore *m_defaults = nullptr;
    std::map<std::string, Lineup> m_lineups;
    std::set<std::string> m_probing;
    std::map<std::string, double> m_checks;
    std::map<std::string, std::shared_ptr<ChildTimeout>> m_probes;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tamb
