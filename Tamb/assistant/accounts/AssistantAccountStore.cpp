#include "assistant/accounts/AssistantAccountStore.h"

#include "foundation/DefaultsStore.h"
#include "foundation/JSONValue.h"

namespace tamb {

namespace {
constexpr const char *kPermissionModeKey = "assistant.permissionModeByAccount";

AssistantAccount primaryLogin()
{
    AssistantAccount account;
    account.id = AssistantAccount::primaryID;
    return account;
}
} // namespace

AssistantAccountStore &AssistantAccountStore::shared()
{
    static AssistantAccountStore store(&appDefaults());
    return store;
}

AssistantAccountStore::AssistantAccountStore(DefaultsStore *defaults, std::vector<AssistantAccount> accounts)
    : m_defaults(defaults)
{
    setAccounts(std::move(accounts));
    loadPermissionModes();
}

void AssistantAccountStore::loadPermissionModes()
{
    if (!m_defaults) return;
    auto stored = m_defaults->value(kPermissionModeKey);
    if (!stored || !stored->isObject()) return;
    for (const auto &[id, value] : *stored->asObject()) {
        auto text = value.asString();
        if (!text) continue;
        if (auto mode = permissionModeFromStored(*text)) m_permissionModes[id] = *mode;
    }
}

int AssistantAccountStore::verdict(const std::string &accountID) const
{
    auto found = m_verdicts.find(accountID);
    return found == m_verdicts.end() ? 0 : found->second;
}

void AssistantAccountStore::setAccounts(std::vector<AssistantAccount> accounts)
{
    if (accounts.empty()) accounts.push_back(primaryLogin());
    m_accounts = std::move(accounts);
    if (m_activeID.empty() || !account(m_activeID)) m_activeID = m_accounts.front().id;
    changed.emit();
}

void AssistantAccountStore::setActiveID(std::string id)
{
    if (id == m_activeID) return;
    m_activeID = std::move(id);
    changed.emit();
}

void AssistantAccountStore::setToken(const std::string &accountID, std::optional<std::string> token)
{
    if (token && !token->empty()) m_tokens[accountID] = std::move(*token);
    else m_tokens.erase(accountID);
    changed.emit();
}

const AssistantAccount *AssistantAccountStore::account(const std::string &id) const
{
    for (const auto &account : m_accounts)
        if (account.id == id) return &account;
    return nullptr;
}

AssistantAccount *AssistantAccountStore::mutableAccount(const std::string &id)
{
    for (auto &account : m_accounts)
        if (account.id == id) return &account;
    return nullptr;
}

const AssistantAccount &AssistantAccountStore::activeAccount() const
{
    if (const AssistantAccount *active = account(m_activeID)) return *active;
    return m_accounts.front();
}

bool AssistantAccountStore::hasCredential(const AssistantAccount &account) const
{
    if (account.providerKind() == ProviderKind::Codex) return account.configDir.has_value();
    if (account.id == AssistantAccount::primaryID) return true;
    if (account.hasRunnerCommand()) return true;
    return token(account).has_value();
}

std::optional<std::string> AssistantAccountStore::launchConfigDir(const AssistantAccount &account) const
{
    if (token(account) || account.hasRunnerCommand()) return std::nullopt;
    return account.configDir;
}

std::optional<std::string> AssistantAccountStore::token(const AssistantAccount &account) const
{
    if (account.id == AssistantAccount::primaryID) return std::nullopt;
    auto found = m_tokens.find(account.id);
    if (found == m_tokens.end()) return std::nullopt;
    return found->second;
}

void AssistantAccountStore::setPermissionMode(AssistantPermissionMode mode, const std::string &accountID)
{
    auto found = m_permissionModes.find(accountID);
    if (found != m_permissionModes.end() && found->second == mode) return;
    m_permissionModes[accountID] = mode;
    if (m_defaults) {
        JSONValue::Object stored;
        for (const auto &[id, value] : m_permissionModes) stored[id] = JSONValue(std::string(rawValue(value)));
        m_defaults->setValue(kPermissionModeKey, JSONValue(std::move(stored)));
    }
    changed.emit();
}

void AssistantAccountStore::markSignedIn(const std::string &accountID)
{
    m_faults.erase(accountID);
    if (AssistantAccount *account = mutableAccount(accountID)) {
        if (account->signedOut.value_or(true)) account->signedOut = false;
    }
    ++m_verdicts[accountID];
    changed.emit();
}

bool AssistantAccountStore::markSignedOut(const std::string &accountID)
{
    AssistantAccount *account = mutableAccount(accountID);
    if (!account || account->hasRunnerCommand()) return false;
    m_faults[accountID] = "signed out";
    account->signedOut = true;
    changed.emit();
    return true;
}

std::optional<std::string> AssistantAccountStore::faultReport(const std::string &accountID) const
{
    auto found = m_faults.find(accountID);
    if (found == m_faults.end()) return std::nullopt;
    return found->second;
}

} // namespace tamb
