#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/AgentCLI.h"
#include "agents/AgentRunner.h"
#include "assistant/config/CLIVersion.h"
#include "foundation/Observable.h"

namespace tamb {

class AgentCLIVersions;
class Clock;
class DefaultsStore;
class DispatchQueue;
class WorkItem;

// Updating the agent programs (claude, codex): the offers of a newer
// release, and the update itself. An update runs only when asked, as the
// agent's own update command (an argument vector, no shell) through the
// child registry, under a time-out; then the agent is asked its version.
// One update per agent and runner at a time: a second request while one
// runs waits for the same answer. Main thread only; answers come on the
// queue given at construction.
class CLIUpdateCheck {
public:
    struct Staleness {
        enum class Phase { Offered, Updating, Updated };
        AgentCLI cli;
        std::optional<CLIVersion> installed;
        CLIVersion available;
        std::optional<std::string> channel;
        Phase phase = Phase::Offered;
        std::optional<std::string> updateFailure;
        // "<agent> <available> is available".
        std::string headline() const;
        // Why the update matters, in one sentence. For the claude agent,
        // `needed` (the model catalog's models that need a newer agent than
        // the installed one, by name) is named: those the available
        // version offers need "this update", those beyond it a version the
        // channel does not have yet (the channel named, or called "that").
        // Otherwise, or with none needed, the general reason.
        std::string reason(bool nameTheChannel, const std::vector<ModelNeedingAgent> &needed) const;
        // The reason given when no model is known to need the update.
        static constexpr std::string_view generalReason = "Newer versions can offer models this one can't.";
        friend bool operator==(const Staleness &, const Staleness &) = default;
    };
    // "A", "A and B", "A, B and C".
    static std::string listPhrase(const std::vector<std::string> &names);
    // The names as a list, then " needs" for one or " need" for several.
    static std::string needPhrase(const std::vector<std::string> &names);

    // The version reported after an update (nothing when none could be
    // read: the update failed or timed out) and the command's output.
    using UpdateDone = std::function<void(std::optional<CLIVersion>, std::string)>;

    static constexpr std::chrono::milliseconds updateTimeout{std::chrono::seconds(240)};
    static constexpr std::chrono::milliseconds versionTimeout{std::chrono::seconds(20)};

    // `versions` null: a record of this check's own, which nothing else
    // watches (tests).
    explicit CLIUpdateCheck(DispatchQueue &answers, AgentCLIVersions *versions = nullptr);
    ~CLIUpdateCheck();
    // Over the shared agent versions.
    static CLIUpdateCheck &shared();

    AgentCLIVersions &versions() const { return *m_versions; }

    bool isUpdating(const AgentCLI &cli, const AgentRunner &runner) const;
    void runUpdate(const AgentCLI &cli, const AgentRunner &runner, UpdateDone done);
    // The update on this machine, for the stale-agent offer: its phase
    // follows the run, and a failure is recorded on the offer.
    void runLocalUpdate(const AgentCLI &cli);

    // The local agent (no runner) was found at `version` by a probe. It is
    // kept as the installed version; while no notice is recorded and no
    // check runs, it is compared with the release known (a notice when it
    // is behind). A recorded notice is left as it is.
    void noteProbedVersion(const CLIVersion &version, const AgentCLI &cli);
    std::optional<CLIVersion> probedVersion(const AgentCLI &cli) const;
    // A running agent reported its version; only a run on this machine
    // (runner key "local") counts. The highest version reported is kept,
    // and once it reaches the offered release the offer (and a dismissal
    // of it) goes: the agent was updated outside the application.
    void noteRunningVersion(const CLIVersion &version, const AgentCLI &cli, const std::string &runnerKey);
    std::optional<CLIVersion> runningVersion(const AgentCLI &cli) const;

    // What the release checks use; the shared check installs the real ones
    // (the agents' release sources over HTTP, the local agent's
    // "--version", the application's defaults and support folder), a test
    // its own.
    struct ReleaseChecks {
        // The newest release of the agent and the channel it came from;
        // nothing on any failure.
        std::function<void(const AgentCLI &, std::function<void(std::optional<CLIVersion>, std::optional<std::string> channel)>)>
            fetchAvailable;
        // The version the agent installed on this machine prints; nothing
        // when it printed none.
        std::function<void(const AgentCLI &, std::function<void(std::optional<CLIVersion>)>)> probeInstalled;
        // The agent was looked for and is not installed.
        std::function<bool(const AgentCLI &)> isMissing;
        Clock *clock = nullptr;
        // Where the newest releases, their channels and the check times
        // persist; none: in memory only.
        DefaultsStore *defaults = nullptr;
        // Where closed notices persist; none: in memory only.
        std::optional<std::string> dismissalsFile;
    };
    // Installs the services and reads what earlier runs stored.
    void setReleaseChecks(ReleaseChecks checks);
    // Asks the network, at most once a day per agent, for the agents' newest
    // releases (at once when `force`); between those checks the installed
    // version is compared again with the release known, while no notice is
    // recorded. An agent that is missing, or whose check runs, is skipped.
    // Nothing runs unless `hasViewer` answers true (when set): the checks
    // are for someone who can see their notices.
    void checkForUpdates(bool force);
    // Whether a chat can be seen or the settings are open; unset: always.
    std::function<bool()> hasViewer;
    bool isChecking(const AgentCLI &cli) const { return m_checking.count(cli.executable) > 0; }
    static constexpr double checkInterval = 86400;
    std::optional<CLIVersion> availableVersion(const AgentCLI &cli) const;

    // A newer release is known (set by the release checks).
    void offer(Staleness staleness);
    // The offer to show: one updating or updated always; an offered one
    // unless its notice was closed for that same version.
    std::optional<Staleness> staleness(const AgentCLI &cli) const;
    // The offer whether or not its notice was closed, unless its update
    // already went through.
    std::optional<Staleness> openStaleness(const AgentCLI &cli) const;
    void dismiss(const AgentCLI &cli);

    // The version an agent reported after the last update under a runner.
    std::optional<CLIVersion> afterUpdateVersion(const AgentCLI &cli, const AgentRunner &runner) const;
    // Why an update left the agent too old: the output's last line that is
    // not blank, or else "<command> left <agent> at <version>.".
    static std::string updateFailureText(const std::string &output, const AgentCLI &cli, const std::optional<CLIVersion> &version);
    // How long an "updated" notice shows before it goes.
    static constexpr std::chrono::seconds confirmationPeriod{10};

    // Told whenever an offer, its phase, a dismissal or the set of running
    // updates changed: what an agent-update card shows follows it.
    Signal<> changed;

    // How many update commands were started (for diagnostics and tests).
    int updatesStarted() const { return m_updatesStarted; }
    std::chrono::milliseconds timeout = updateTimeout;

private:
    using Key = std::string; // runner-scoped
    struct Dismissal {
        std::string available;
        double since = 0; // seconds since 1970
    };
    void startCheck(const AgentCLI &cli);
    void recordAvailable(const CLIVersion &version, const std::optional<std::string> &channel, const AgentCLI &cli);
    void recheckInstalled(const CLIVersion &available, const std::optional<std::string> &channel, const AgentCLI &cli);
    void evaluate(const CLIVersion &installed, const CLIVersion &available, const std::optional<std::string> &channel,
                  const AgentCLI &cli);
    void clearStaleness(const AgentCLI &cli);
    void finishLocalUpdate(const AgentCLI &cli, const std::optional<CLIVersion> &version, const std::string &output);
    void scheduleConfirmation(const AgentCLI &cli);
    void saveDismissals() const;
    void loadDismissals();
    static Key keyOf(const AgentCLI &cli, const AgentRunner &runner);
    void finish(const Key &key, const AgentCLI &cli, const AgentRunner &runner, std::optional<CLIVersion> before,
                std::optional<CLIVersion> version, std::string output);

    DispatchQueue &m_answers;
    std::unique_ptr<AgentCLIVersions> m_ownVersions;
    AgentCLIVersions *m_versions;
    std::map<Key, std::vector<UpdateDone>> m_running;
    std::map<std::string, Staleness> m_offers; // by executable
    std::map<std::string, Dismissal> m_dismissed;
    ReleaseChecks m_checks;
    std::map<std::string, CLIVersion> m_available; // newest releases, by executable
    std::map<std::string, std::string> m_channels;
    std::map<std::string, double> m_checkTimes; // seconds since 1970
    std::set<std::string> m_checking;
    std::map<std::string, std::shared_ptr<WorkItem>> m_confirmations; // by executable
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::map<std::string, CLIVersion> m_probed; // by executable
    std::map<std::string, CLIVersion> m_reported; // running versions, by executable
    int m_updatesStarted = 0;
};

} // namespace tamb
