#pragma once

#include <map>
#include <memory>
#include <string>

#include "agents/AgentCLI.h"
#include "agents/ProviderKind.h"
#include "foundation/Observable.h"

namespace tamb {

// Whether each agent command is installed, searched along the login-shell
// tool PATH. Main thread only; the file-system search runs off it.
class AgentCLIAvailability {
public:
    struct Status {
        enum class Kind { Installed, Unknown, Missing };
        Kind kind = Kind::Unknown;
        std::string path; // Installed: the executable found (symbolic links kept)
        static Status installed(std::string path) { return {Kind::Installed, std::move(path)}; }
        static Status unknown() { return {Kind::Unknown, {}}; }
        static Status missing() { return {Kind::Missing, {}}; }
        friend bool operator==(const Status &, const Status &) = default;
    };
    using Table = std::map<std::string, Status>; // by executable

    // The one instance; creating it starts the first probe.
    static AgentCLIAvailability &shared();
    // An instance that probes along `searchPath` (tests).
    explicit AgentCLIAvailability(std::string searchPath, bool refreshNow = true);
    ~AgentCLIAvailability();
    AgentCLIAvailability(const AgentCLIAvailability &) = delete;
    AgentCLIAvailability &operator=(const AgentCLIAvailability &) = delete;

    const Table &statuses() const { return m_statuses; }
    Status status(const AgentCLI &agent) const;
    // True when the chat cannot run because its agent is missing. A runner
    // runs the agent elsewhere, so the local search says nothing then.
    bool isMissing(ProviderKind kind, const std::string &runnerCommand) const;
    bool refreshing() const { return m_refreshing; }
    // Starts a probe unless one runs; the table changes (and `changed`
    // fires) only when the answer differs.
    void refresh();

    // The search itself: any thread, blocking file-system checks.
    static Table probe(const std::string &searchPath);

    Signal<> changed;

private:
    std::string m_searchPath; // empty: the login-shell tool PATH
    bool m_usesToolPath = false;
    Table m_statuses;
    bool m_refreshing = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tamb
