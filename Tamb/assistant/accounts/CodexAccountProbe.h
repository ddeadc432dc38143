#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "assistant/accounts/AssistantAccount.h"

namespace tamb {

class AgentCLIAvailability;
class AssistantAccountStore;
class Clock;
class CodexServerPool;
class CodexSignIn;
class JSONValue;

// Whether each Codex account is still signed in, and as which ChatGPT
// identity: "account/read" on the account's own app-server, borrowed from
// the pool for the one request, its answer written into the account store
// as the account's label and signed-out state. A probe that fails leaves
// the account as it was. Main thread; the exchange runs on the subprocess
// queue.
class CodexAccountProbe {
public:
    struct Services {
        CodexServerPool *pool = nullptr;
        CodexSignIn *signIn = nullptr;                // null: no sign-in runs
        AgentCLIAvailability *availability = nullptr; // null: the agent counts as found
        Clock *clock = nullptr;                       // null: the system clock
    };

    static constexpr double readSeconds = 15;

    // Over the application's pool, sign-in and agent records.
    static CodexAccountProbe &shared();
    explicit CodexAccountProbe(Services services);
    CodexAccountProbe(const CodexAccountProbe &) = delete;
    CodexAccountProbe &operator=(const CodexAccountProbe &) = delete;

    // Starts a probe of every Codex account of the store, or of `only`,
    // skipping those signing in, already being probed or without a home;
    // returns at once. A sweep over all of them that starts anything is
    // stamped in lastSweep. The store must outlive the probes, or their
    // answers are dropped when it goes first.
    void sweep(AssistantAccountStore &store, const std::optional<std::string> &only = std::nullopt);
    const std::set<std::string> &inFlight() const { return m_inFlight; }
    Clock &clock() const { return *m_services.clock; }
    // Seconds since the reference date.
    std::optional<double> lastSweep() const { return m_lastSweep; }

    // The answer of "account/read": signed out without an account object.
    static AuthProbe authProbe(const JSONValue &answer);
    // "email (Plan)", the email, "ChatGPT (Plan)", or none.
    static std::optional<std::string> label(const JSONValue &account);

private:
    Services m_services;
    std::set<std::string> m_inFlight;
    std::optional<double> m_lastSweep;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tamb
