#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/AssistantAccount.h"
#include "foundation/Observable.h"

namespace tamb {

class AgentCLIAvailability;
class AgentCLIVersions;
class AssistantAccountStore;
class Clock;
class CodexAccountProbe;
class CodexModelCatalog;
class CodexServerPool;
class CodexSignIn;

// The Codex accounts of the assistant settings, as their section works on
// them: keeping each account's sign-in state and label, usage and model
// list fresh, the ChatGPT sign-in of one account at a time with the naming
// step after it, renaming and the confirmed removal. The section's view draws this state and calls
// these operations. The section exists while the settings show it: it is
// made when they appear and leaving them ends it (a running sign-in is
// cancelled). Main thread only.
class CodexAccountsSection {
public:
    struct Environment {
        AssistantAccountStore *accounts = nullptr;
        AccountUsageStore *usage = nullptr;
        CodexModelCatalog *catalog = nullptr;
        CodexSignIn *signIn = nullptr;
        CodexServerPool *pool = nullptr;
        AgentCLIVersions *versions = nullptr;
        // Each account's label and signed-out state, asked of its server.
        CodexAccountProbe *probe = nullptr;
        // Null: the agent counts as found. The section shows what each
        // look for the agent finds.
        AgentCLIAvailability *availability = nullptr;
        // The usage read of an account's home; null: the pool's server.
        std::function<AccountUsageStore::Read(const std::optional<std::string> &home, const std::string &accountID)> usageRead;
        // Brings the settings to the front at the assistant pane, for a
        // user coming back from the browser; may be null.
        std::function<void()> showSettings;
        // Follows isBusy while the section lives, false once it is gone (the
        // add menu's Codex flag); may be null.
        std::function<void(bool)> setBusy;
    };

    static constexpr double modelCheckInterval = 3600;
    // Showing the section again sooner asks no account afresh.
    static constexpr double probeSweepInterval = 30;

    // Over the application's shared stores, pool, sign-in and agent records.
    static Environment sharedEnvironment();
    explicit CodexAccountsSection(Environment environment);
    ~CodexAccountsSection();
    CodexAccountsSection(const CodexAccountsSection &) = delete;
    CodexAccountsSection &operator=(const CodexAccountsSection &) = delete;

    const Environment &environment() const { return m_env; }
    // The Codex accounts, in store order; the section draws nothing without one.
    std::vector<AssistantAccount> accounts() const;
    bool isBusy() const;
    // The header's refresh button spins while a model list or usage of a
    // Codex account is being fetched.
    bool isWorking() const;
    bool agentMissing() const;

    // --- Refreshes
    void appear();
    void refreshAll();
    // An absent account means every Codex account.
    void refreshUsage(const std::optional<AssistantAccount> &account, bool force);
    void refreshModels(const std::optional<AssistantAccount> &account, bool force);
    // A blank name clears the nickname.
    void commitName(const AssistantAccount &account, const std::string &name);

    // --- Sign-in and naming
    void startSignIn(const AssistantAccount &account);
    // Stops the sign-in; an account that never signed in and was never
    // named goes with it.
    void cancelSignIn(const AssistantAccount &account);
    const std::optional<AssistantAccount> &naming() const { return m_naming; }
    // The naming step's "Done".
    void finishNaming(const std::string &name);

    // --- Rename and removal
    const std::optional<AssistantAccount> &renaming() const { return m_renaming; }
    void setRenaming(std::optional<AssistantAccount> account);
    const std::optional<AssistantAccount> &removing() const { return m_removing; }
    void askToRemove(const AssistantAccount &account);
    void confirmRemoval();
    void cancelRemoval();

    static constexpr const char *removalTitle = "Remove this Codex account?";
    static constexpr const char *removalMessage =
        "Its sign-in and its Codex session history are deleted from this computer. Your ChatGPT account isn't affected.";

    // Any change of what the section draws.
    Signal<> changed;

private:
    void signInCompleted();
    void busyMayHaveChanged();
    bool signingIn(const AssistantAccount &account) const;
    std::vector<AssistantAccount> candidates(const std::optional<AssistantAccount> &account) const;
    // The account's servers have ended before its home and record go.
    void remove(const AssistantAccount &account);

    Environment m_env;
    std::optional<AssistantAccount> m_naming, m_renaming, m_removing;
    bool m_reportedBusy = false;
    std::vector<Connection> m_watches;
    // Lets work queued for later find out that the section has gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tamb
