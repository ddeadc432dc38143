#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agents/AgentCLI.h"
#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/AssistantAccount.h"
#include "assistant/accounts/CLIUpdateCheck.h"
#include "foundation/Observable.h"

namespace tamb {

class AccountAddRequest;
class AgentCLIAvailability;
class AgentCLIVersions;
class AssistantAccountStore;
class AssistantSettings;
class AssistantTokenMinter;
class Clock;

// The Claude accounts of the assistant settings as their section works on
// them: the accounts it lists, the sign-in of one account at a time (a new
// organisation, named at the end, or an existing account again), the
// command form, renames and command edits, the confirmed removal, and the
// label probes and usage readings that keep the rows fresh. Its view draws
// this state and calls these operations. It lives while the settings show
// it: leaving them ends a running sign-in. Main thread only.
class AssistantAccountsSection {
public:
    struct Environment {
        AssistantSettings *settings = nullptr; // its accounts are the store
        AccountUsageStore *usage = nullptr;
        // Null: the agent counts as found.
        AgentCLIAvailability *availability = nullptr;
        // Null: no outdated-agent notice.
        CLIUpdateCheck *updates = nullptr;
        AccountAddRequest *add = nullptr;
        // Null: no agent update asks for the model lineups again.
        AgentCLIVersions *versions = nullptr;
        // The agent the sign-in runs; null: `claude`.
        const AgentCLI *cli = nullptr;
        // The usage read of an account (its token, launch folder and
        // command); null: no readings start.
        using UsageRead = std::function<AccountUsageStore::Read(const std::optional<std::string> &token,
                                                                const std::optional<std::string> &configDir, const std::string &command)>;
        UsageRead usageRead;
        // Opens a sign-in address in the browser; may be null.
        std::function<void(const std::string &url)> openInBrowser;
        Clock *clock = nullptr; // null: the system clock
    };

    struct SignInFlow {
        AssistantAccount account;
        bool isAdding = false;
        friend bool operator==(const SignInFlow &, const SignInFlow &) = default;
    };

    static constexpr const char *containerExample = "docker exec -i -w {cwd} my-container claude";
    static constexpr const char *removalTitle = "Remove this organization?";
    static constexpr const char *commandRemovalMessage = "Chats created through it stay in this list, but they can\u2019t be resumed without it.";
    static constexpr const char *tokenRemovalMessage =
        "Removing it deletes the token from your keyring, so this app can no longer use it.\n\n"
        "The token stays valid. To revoke it, delete it at claude.ai \u25B8 Settings \u25B8 Claude Code.";
    static constexpr double labelProbeInterval = 30;

    // The application's: the shared settings, usage store, agent table,
    // update check and versions, with usage read by claudeUsageRead.
    static Environment sharedEnvironment();
    // Reads an account's plan usage with a short run of `cli` (null: the
    // installed `claude`): its token when it has one, else the agent's own
    // login, through its command when it has one.
    static Environment::UsageRead claudeUsageRead(const AgentCLI *cli = nullptr);

    explicit AssistantAccountsSection(Environment environment);
    // Ends a running sign-in, as leaving the settings does.
    ~AssistantAccountsSection();
    AssistantAccountsSection(const AssistantAccountsSection &) = delete;
    AssistantAccountsSection &operator=(const AssistantAccountsSection &) = delete;

    // Shown: labels when due, usage and models when due, the busy flag.
    void appear();
    // The settings window became key.
    void windowBecameKey() { probeLabelsIfDue(); }

    // --- What is listed
    AssistantAccountStore &accounts() const;
    AssistantSettings &settings() const { return *m_env.settings; }
    AccountUsageStore &usage() const { return *m_env.usage; }
    // Opens `url` in the user's browser through the window's hook; false
    // when the window gave none.
    bool openInBrowser(const std::string &url) const
    {
        if (!m_env.openInBrowser) return false;
        m_env.openInBrowser(url);
        return true;
    }
    // The Claude accounts, in store order; without the agent, not the
    // primary login.
    std::vector<AssistantAccount> shownAccounts() const;
    // The agent that keeps Claude Code accounts from running.
    std::optional<AgentCLI> missingCLI() const;
    bool isBusy() const { return m_flow || m_addingRunner || m_editingRunner; }
    // Some account's usage, of any kind, is being read.
    bool isRefreshing() const;
    bool offersAuto(const AssistantAccount &account) const;
    // A newer `claude` is out; its update runs on this computer.
    std::optional<CLIUpdateCheck::Staleness> outdatedAgent() const;
    void updateAgent();

    // --- Rows
    const std::optional<AssistantAccount> &removing() const { return m_removing; }
    const std::optional<AssistantAccount> &renaming() const { return m_renaming; }
    const std::optional<AssistantAccount> &editingRunner() const { return m_editingRunner; }
    void askToRemove(const AssistantAccount &account);
    void cancelRemove();
    void confirmRemove(const AssistantAccount &account);
    void startRename(const AssistantAccount &account);
    void cancelRename();
    void commitRename(const AssistantAccount &account, const std::string &name);
    void startCommandEdit(const AssistantAccount &account);
    void cancelCommandEdit();
    void commitCommandEdit(const AssistantAccount &account, const std::string &name, const std::string &command);
    void takeAddRequest();

    // --- Sign-in
    AssistantTokenMinter &minter() const { return *m_minter; }
    const std::optional<SignInFlow> &flow() const { return m_flow; }
    const std::string &input() const { return m_input; }
    void setInput(std::string text);
    bool showCode() const { return m_showCode; }
    void setShowCode(bool show);
    void beginSignIn(const SignInFlow &flow);
    void cancelSignIn();
    void retrySignIn(const SignInFlow &flow);
    void finishSignIn(const SignInFlow &flow);
    void saveSignedInName(const SignInFlow &flow, const std::string &name);
    void submitCode();

    // --- Command form
    bool addingRunner() const { return m_addingRunner; }
    const std::string &runnerName() const { return m_runnerName; }
    const std::string &runnerCommand() const { return m_runnerCommand; }
    void setRunnerName(std::string name) { m_runnerName = std::move(name); }
    void setRunnerCommand(std::string command) { m_runnerCommand = std::move(command); }
    bool canSaveCommandAccount() const;
    void closeCommandForm();
    void saveCommandAccount();

    // --- Refreshes
    bool canReadUsage(const AssistantAccount &account) const;
    void refreshUsage(const AssistantAccount &account, bool force);
    void refreshAllUsage(bool force);
    // Asks the agent of every listed account that can run for its model
    // lineup; the catalog decides whether a probe is due.
    void refreshModels(bool force);
    void refreshAll();
    void probeLabelsIfDue();

    // Anything the section draws changed.
    Signal<> changed;

private:
    void notify();
    // Ends the sign-in's agent and forgets the flow and its code; with
    // `awaitAgentEnd` it returns once the agent has ended.
    void stopFlow(bool awaitAgentEnd = false);
    void setEdited(std::optional<AssistantAccount> &edit, std::optional<AssistantAccount> account);
    void minterChanged();
    void makeDefaultIfNeeded(const std::string &accountID);
    double now() const;

    Environment m_env;
    std::unique_ptr<AssistantTokenMinter> m_minter;
    std::optional<SignInFlow> m_flow;
    std::string m_input;
    bool m_showCode = false;
    bool m_wasSucceeded = false;
    std::optional<AssistantAccount> m_removing, m_renaming, m_editingRunner;
    bool m_addingRunner = false;
    std::string m_runnerName, m_runnerCommand;
    std::vector<Connection> m_watches;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tamb
