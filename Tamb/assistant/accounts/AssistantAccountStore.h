#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "assistant/accounts/AssistantAccount.h"
#include "assistant/config/AssistantPermissionMode.h"
#include "foundation/Observable.h"

namespace tamb {

class DefaultsStore;

// The user's agent accounts. Main thread only.
//
// The list is never empty: a store always holds the primary login. Per
// account it keeps the default permission mode (persisted under
// "assistant.permissionModeByAccount" as raw values), the sign-in verdict
// counter, the last fault report, and the tokens of non-primary accounts.
// Tokens are secrets: they live in memory here, are never written to the
// defaults file and never logged.
class AssistantAccountStore {
public:
    // The process-wide store over the application's defaults.
    static AssistantAccountStore &shared();
    // A store over `defaults` (null: nothing persisted), holding `accounts`
    // (the primary login when empty).
    explicit AssistantAccountStore(DefaultsStore *defaults, std::vector<AssistantAccount> accounts = {});

    const std::vector<AssistantAccount> &accounts() const { return m_accounts; }
    const std::string &activeID() const { return m_activeID; }
    const std::map<std::string, int> &verdicts() const { return m_verdicts; }
    int verdict(const std::string &accountID) const;

    void setAccounts(std::vector<AssistantAccount> accounts);
    void setActiveID(std::string id);
    void setToken(const std::string &accountID, std::optional<std::string> token);

    const AssistantAccount *account(const std::string &id) const;
    // The account whose id is the active id, else the first.
    const AssistantAccount &activeAccount() const;
    // Codex accounts need a config directory; the primary login always has
    // one; a non-blank runner command counts; else a stored token.
    bool hasCredential(const AssistantAccount &account) const;
    // The account's config directory, but none when it signs in with a
    // stored token or runs through a runner command.
    std::optional<std::string> launchConfigDir(const AssistantAccount &account) const;
    // The stored token of a non-primary account.
    std::optional<std::string> token(const AssistantAccount &account) const;

    std::optional<AssistantPermissionMode> storedPermissionMode(const std::string &accountID) const
    {
        auto found = m_permissionModes.find(accountID);
        if (found == m_permissionModes.end()) return std::nullopt;
        return found->second;
    }
    void setPermissionMode(AssistantPermissionMode mode, const std::string &accountID);

    // After a successful use: clears the fault report, marks the account
    // signed in when it was signed out or unknown, and bumps its verdict.
    void markSignedIn(const std::string &accountID);
    // Records a fault report and marks the account signed out; false (and
    // nothing changed) for runner accounts and unknown ids.
    bool markSignedOut(const std::string &accountID);
    std::optional<std::string> faultReport(const std::string &accountID) const;

    // Any change of accounts, active id, verdicts or stored modes.
    Signal<> changed;

private:
    AssistantAccount *mutableAccount(const std::string &id);
    void loadPermissionModes();

    DefaultsStore *m_defaults = nullptr;
    std::vector<AssistantAccount> m_accounts;
    std::string m_activeID;
    std::map<std::string, int> m_verdicts;
    std::map<std::string, AssistantPermissionMode> m_permissionModes;
    std::map<std::string, std::string> m_tokens;
    std::map<std::string, std::string> m_faults;
};

} // namespace tamb
