#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agents/AgentCLI.h"
#include "assistant/accounts/AssistantAccount.h"
#include "agents/AssistantCredential.h"
#include "assistant/config/AssistantEffort.h"
#include "assistant/config/AssistantPermissionMode.h"
#include "foundation/Observable.h"
#include "foundation/Result.h"

namespace tamb {

class Clock;
class DispatchQueue;
class SerialQueue;

class DefaultsStore;
class JSONValue;

// The user's agent accounts, the active one, their OAuth tokens and the
// settings a new chat starts with on each. Main thread only.
//
// The list is never empty and begins with the primary login. Tokens are
// secrets: they live in the Secret Service (item "oauth-token.<id>") and in
// memory here, never in the defaults file, never in a log.
class AssistantAccountStore {
public:
    // Where tokens are kept: the Secret Service unless a test supplies its
    // own. A lookup error means the store could not be asked (unreachable,
    // locked), which is not the same as "no token".
    struct Secrets {
        std::function<Result<std::optional<std::string>>(const std::string &item)> read;
        std::function<Result<void>(const std::string &value, const std::string &item)> write; // empty: delete
        static Secrets keychain();
    };

    // Why the active account cannot start chats, and who could instead.
    struct DefaultAccountFault {
        AssistantAccount holder;
        std::optional<AgentCLI> missingCLI;
        AssistantAccount successor;
        friend bool operator==(const DefaultAccountFault &, const DefaultAccountFault &) = default;
    };

    static constexpr AssistantPermissionMode fallbackPermissionMode = AssistantPermissionMode::AcceptEdits;

    // A keyring that could not be asked for an account's token is not asked
    // again on the calling (main) thread: token() answers "none" at once,
    // and at most every keyringRetrySeconds a read runs on the store's
    // keyring queue ("org.tamb.keyring"); its answer lands on `answers` and
    // fires `changed` when it brings the token.
    struct KeyringRetry {
        // Also the clock of lastLabelProbe. Null: the system clock.
        Clock *clock = nullptr;
        DispatchQueue *answers = nullptr; // null: the main queue
    };
    static constexpr double keyringRetrySeconds = 5;

    // The process-wide store over the application's defaults.
    static AssistantAccountStore &shared();
    // Loads the accounts and per-account settings stored in `defaults`
    // (null: the primary login alone, nothing persisted), converts the older
    // single settings once, picks the active account and starts the sweep of
    // orphan homes in the background.
    explicit AssistantAccountStore(DefaultsStore *defaults, Secrets secrets = Secrets::keychain());
    AssistantAccountStore(DefaultsStore *defaults, Secrets secrets, KeyringRetry retry);
    ~AssistantAccountStore();
    AssistantAccountStore(const AssistantAccountStore &) = delete;
    AssistantAccountStore &operator=(const AssistantAccountStore &) = delete;

    // A new account of `kind` with a new home folder of its own (not made
    // active).
    AssistantAccount createAccount(ProviderKind kind);
    // A new runner account; the caller trims both.
    AssistantAccount addAccount(const std::string &command, const std::string &nickname);
    // A runner account's new command; its sign-in status is unknown again.
    void updateRunner(const std::string &command, const std::string &accountID);
    // Removes the account with its token, settings, usage, model lineups and
    // home folder. The primary login cannot be removed.
    void remove(const AssistantAccount &account);
    // Told the id of every removed account (model catalogs forget it).
    Signal<std::string> removed;

    // Where the homes of a kind's accounts are made (created 0700): a folder
    // in the application's storage folder, one level deeper in
    // "test-host-<pid>" while the defaults are the isolated test suite.
    static std::optional<std::filesystem::path> homesFolder(ProviderKind kind);
    // Removes "test-host-<pid>" folders in `folder` whose process is gone.
    static void removeStaleTestHostFolders(const std::filesystem::path &folder);
    // Removes the direct children of `parents` that no account names, that
    // hold no sign-in file and that were last modified before `cutOff`.
    // Symbolic links are never followed or removed; a parent that is not one
    // of our homes folders is left alone.
    static void removeOrphanHomes(const std::vector<std::filesystem::path> &parents, const std::set<std::string> &knownHomes,
                                  std::filesystem::file_time_type cutOff);
    // Whether `home` is a real folder directly inside one of our homes
    // folders (by real path, not through a symbolic link): the only folders
    // this store ever deletes.
    static bool isOwnHome(const std::filesystem::path &home);

    // Where the store keeps its secrets; the assistant settings keep the
    // Messages API key there too.
    const Secrets &secrets() const { return m_secrets; }
    const std::vector<AssistantAccount> &accounts() const { return m_accounts; }
    const std::string &activeID() const { return m_activeID; }
    const std::map<std::string, int> &verdicts() const { return m_verdicts; }
    const std::map<std::string, std::string> &permissionModes() const { return m_permissionModes; }
    const std::map<std::string, std::string> &defaultModels() const { return m_defaultModels; }
    const std::map<std::string, std::string> &defaultEfforts() const { return m_defaultEfforts; }
    int verdict(const std::string &accountID) const;

    // Whole-value writes: notify only on a change, persist nothing.
    void setAccounts(std::vector<AssistantAccount> accounts);
    void setPermissionModes(std::map<std::string, std::string> modes);
    void setDefaultEfforts(std::map<std::string, std::string> efforts);
    // A change is written under "assistant.activeAccount" and reported
    // through onActiveChanged.
    void setActiveID(std::string id);

    std::function<void(const std::string &commandLine)> runInTerminal;
    std::function<void(const AssistantAccount &)> onActiveChanged;

    const AssistantAccount *account(const std::string &id) const;
    // The account whose id is the active id, else the first.
    const AssistantAccount &activeAccount() const;

    // The stored token of a non-primary account, read once and remembered
    // (an absent token too). A keyring that could not be asked answers none
    // this time and is asked again next time.
    std::optional<std::string> token(const AssistantAccount &account) const;
    // Stores the token with all whitespace removed; an empty one deletes the
    // item. A failed write or delete comes back as the error and the
    // remembered token is left as it was. The primary login has no token.
    Result<void> setToken(const std::string &accountID, const std::string &token);

    // The config directory a launch gets: none with a token or a runner.
    std::optional<std::string> launchConfigDir(const AssistantAccount &account) const;
    // The credential of the same launch.
    AssistantCredential credential(const AssistantAccount &account) const;
    bool hasCredential(const AssistantAccount &account) const;
    bool isUsable(const AssistantAccount &account) const;
    std::optional<AssistantAccount> firstUsableAccount(ProviderKind preferred) const;
    std::string fallbackAccountID(const AssistantAccount &replaced) const;
    std::optional<DefaultAccountFault> defaultAccountFault() const;
    // Whether the agent CLI of a kind is known to be missing (tests replace
    // it; by default the process's agent availability).
    std::function<bool(ProviderKind, const std::string &command)> cliMissing;

    AssistantPermissionMode permissionMode(const std::string &accountID) const;
    std::optional<AssistantPermissionMode> storedPermissionMode(const std::string &accountID) const;
    void setPermissionMode(AssistantPermissionMode mode, const std::string &accountID);
    std::optional<std::string> defaultModel(const std::string &accountID) const;
    std::optional<AssistantEffort> defaultEffort(const std::string &accountID) const;
    // A model equal to the provider's own default ("default", or
    // "claude-opus-4-8" for the Messages API) removes the entry.
    void setDefaultModel(std::optional<std::string> model, std::optional<AssistantEffort> effort, const std::string &accountID);

    // Trimmed; blank removes the nickname. Always persists.
    void rename(const std::string &accountID, const std::string &name);
    // Writes every account but the primary under "assistant.accounts".
    void persistAccounts();

    // One account to ask about, by value: probes never touch the store.
    struct ProbeJob {
        std::string accountID;
        std::optional<std::string> configDir;
        std::optional<std::string> token;
        std::string command;
    };
    // Asks the claude CLI of each Claude Code account whether it is signed
    // in (all at once, off the main thread) and applies the answers when the
    // last one is in. Calls during a refresh end in one full rerun.
    void refresh(const std::optional<std::string> &accountID = std::nullopt, bool force = false);
    bool isRefreshing() const { return m_refreshing; }
    std::optional<double> lastLabelProbe() const { return m_lastLabelProbe; }
    // Runs one probe and answers on the main thread; by default
    // `claude auth status --json` with a 15 s time-out (tests replace it).
    std::function<void(const ProbeJob &, std::function<void(std::optional<AuthProbe>)>)> prober;
    static void probeAuthStatus(const ProbeJob &job, std::function<void(std::optional<AuthProbe>)> done);
    static constexpr std::chrono::seconds authStatusTimeout{15};
    // The same probe with another time-out; a CLI silent past it is ended
    // and counts as not answering.
    static void probeAuthStatusWithin(const ProbeJob &job, std::chrono::milliseconds timeout,
                                      std::function<void(std::optional<AuthProbe>)> done);

    // The label a signed-in CLI earns: "Org (Plan)", the organisation alone,
    // or "Signed in" ("Signed in (token)" when the check used a token).
    static std::string authStatusLabel(const std::optional<std::string> &organisation, const std::optional<std::string> &plan,
                                       bool hasToken);
    // Reads what `claude auth status --json` printed. Output that is not a
    // JSON object gives no answer, except for a runner (a non-blank
    // command), which is then marked as not answering.
    static std::optional<AuthProbe> readAuthStatus(const std::optional<std::string> &output, bool hasToken, const std::string &command);
    // Writes sign-in answers into the accounts. A reported authentication
    // failure outweighs a CLI that says it is signed in, unless
    // `clearFaults` (a confirmed sign-in) clears the report first.
    void applyAuthProbes(const std::vector<std::pair<std::string, AuthProbe>> &answers, bool clearFaults);
    // The end of a sign-in flow: its probe when it has one, else a
    // confirmed sign-in is marked and the account asked again.
    void completeSignIn(bool confirmed, const std::optional<AuthProbe> &probe, const std::string &accountID);
    // After a successful use: clears the fault report and marks the account
    // signed in when it was signed out or unknown.
    void markSignedIn(const std::string &accountID);
    // Records an authentication failure and marks the account signed out;
    // false (and nothing recorded) for runner accounts and unknown ids.
    bool markSignedOut(const std::string &accountID);
    bool hasFaultReport(const std::string &accountID) const { return m_faultReports.contains(accountID); }
    void bumpVerdict(const std::string &accountID);
    std::vector<AssistantAccount> accountsOfKinds(const std::vector<ProviderKind> &kinds) const;
    // Writes the primary login's label under "assistant.primaryLabel".
    void persistPrimaryLabel();

    // Any change of an observed field.
    Signal<> changed;
    // Expires with the store: work that answers later finds out it went.
    std::weak_ptr<bool> lifetime() const { return m_alive; }

private:
    AssistantAccount *mutableAccount(const std::string &id);
    // Adds `account` after the others and saves them all; answers it.
    AssistantAccount append(AssistantAccount account);
    void load();
    void loadAccounts();
    std::pair<std::map<std::string, std::string>, std::map<std::string, std::string>> migrateDefaultModels() const;
    std::map<std::string, std::string> migratePermissionModes() const;
    void sweepOrphanHomes();
    void writeMap(const char *key, const std::map<std::string, std::string> &map);
    bool missingCLI(const AssistantAccount &account) const;
    void retryTokenRead(const std::string &accountID) const;
    void tokenRetried(const std::string &accountID, Result<std::optional<std::string>> read);

    DefaultsStore *m_defaults = nullptr;
    Secrets m_secrets;
    std::vector<AssistantAccount> m_accounts;
    std::string m_activeID;
    std::map<std::string, int> m_verdicts;
    std::map<std::string, std::string> m_permissionModes;
    std::map<std::string, std::string> m_defaultModels;
    std::map<std::string, std::string> m_defaultEfforts;
    mutable std::map<std::string, std::optional<std::string>> m_tokenCache;
    KeyringRetry m_retry;
    // When the keyring last failed (or was last asked again) per account.
    mutable std::map<std::string, double> m_tokenFailedAt;
    mutable std::set<std::string> m_tokenRetrying;
    std::unique_ptr<SerialQueue> m_keyringQueue;
    std::set<std::string> m_faultReports;
    bool m_refreshing = false;
    bool m_rerunRequested = false;
    std::optional<double> m_lastLabelProbe; // seconds since the reference date
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Stored entries that could not be read: kept as they were and written
    // back with the list, so a damaged entry costs only itself.
    std::vector<JSONValue> m_unreadable;
};

} // namespace tamb
