#include "assistant/accounts/AssistantAccountStore.h"

#include <algorithm>
#include <cctype>

#include "agents/AgentCLIAvailability.h"
#include "foundation/DefaultsStore.h"
#include "foundation/JSONValue.h"
#include "foundation/Keychain.h"

namespace tamb {

namespace {
namespace Keys {
constexpr const char *accounts = "assistant.accounts";
constexpr const char *activeAccount = "assistant.activeAccount";
constexpr const char *permissionModes = "assistant.permissionModeByAccount";
constexpr const char *defaultModels = "assistant.defaultModelByAccount";
constexpr const char *defaultEfforts = "assistant.defaultEffortByAccount";
} // namespace Keys

AssistantAccount primaryLogin()
{
    AssistantAccount account;
    account.id = AssistantAccount::primaryID;
    return account;
}

std::string tokenItem(const std::string &accountID)
{
    return "oauth-token." + accountID;
}

std::string trimmed(const std::string &text)
{
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    auto first = std::find_if_not(text.begin(), text.end(), blank);
    auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    return first < last ? std::string(first, last) : std::string();
}

std::map<std::string, std::string> stringMap(const std::optional<JSONValue> &stored)
{
    std::map<std::string, std::string> map;
    if (!stored || !stored->isObject()) return map;
    for (const auto &[id, value] : *stored->asObject())
        if (auto text = value.asString()) map[id] = *text;
    return map;
}
} // namespace

AssistantAccountStore::Secrets AssistantAccountStore::Secrets::keychain()
{
    return {[](const std::string &item) { return keychainLookup(item); },
            [](const std::string &value, const std::string &item) { return keychainWrite(value, item); }};
}

AssistantAccountStore &AssistantAccountStore::shared()
{
    static AssistantAccountStore store(&appDefaults());
    return store;
}

AssistantAccountStore::AssistantAccountStore(DefaultsStore *defaults, std::vector<AssistantAccount> accounts, Secrets secrets)
    : m_defaults(defaults), m_secrets(std::move(secrets))
{
    setAccounts(std::move(accounts));
    loadSettings();
}

void AssistantAccountStore::loadSettings()
{
    if (!m_defaults) return;
    m_permissionModes = stringMap(m_defaults->value(Keys::permissionModes));
    m_defaultModels = stringMap(m_defaults->value(Keys::defaultModels));
    m_defaultEfforts = stringMap(m_defaults->value(Keys::defaultEfforts));
    if (auto stored = m_defaults->value(Keys::activeAccount)) {
        if (auto id = stored->asString()) m_activeID = *id;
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
    if (accounts == m_accounts) return;
    m_accounts = std::move(accounts);
    if (m_activeID.empty()) m_activeID = m_accounts.front().id;
    changed.emit();
}

void AssistantAccountStore::setPermissionModes(std::map<std::string, std::string> modes)
{
    if (modes == m_permissionModes) return;
    m_permissionModes = std::move(modes);
    changed.emit();
}

void AssistantAccountStore::setDefaultModels(std::map<std::string, std::string> models)
{
    if (models == m_defaultModels) return;
    m_defaultModels = std::move(models);
    changed.emit();
}

void AssistantAccountStore::setDefaultEfforts(std::map<std::string, std::string> efforts)
{
    if (efforts == m_defaultEfforts) return;
    m_defaultEfforts = std::move(efforts);
    changed.emit();
}

void AssistantAccountStore::setVerdicts(std::map<std::string, int> verdicts)
{
    if (verdicts == m_verdicts) return;
    m_verdicts = std::move(verdicts);
    changed.emit();
}

void AssistantAccountStore::setActiveID(std::string id)
{
    if (id == m_activeID) return;
    m_activeID = std::move(id);
    changed.emit();
    if (m_defaults) m_defaults->setValue(Keys::activeAccount, JSONValue(m_activeID));
    if (onActiveChanged) onActiveChanged(activeAccount());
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

std::optional<std::string> AssistantAccountStore::token(const AssistantAccount &account) const
{
    if (account.isPrimary()) return std::nullopt;
    if (auto cached = m_tokenCache.find(account.id); cached != m_tokenCache.end()) return cached->second;
    if (!m_secrets.read) return std::nullopt;
    auto read = m_secrets.read(tokenItem(account.id));
    // A keyring that could not be asked is not remembered as "no token": the
    // account would otherwise look signed out until the next start.
    if (!read) return std::nullopt;
    std::optional<std::string> found = std::move(read.value());
    if (found && found->empty()) found.reset();
    m_tokenCache[account.id] = found;
    return found;
}

Result<void> AssistantAccountStore::setToken(const std::string &accountID, const std::string &token)
{
    if (accountID == AssistantAccount::primaryID) return success();
    std::string cleaned;
    cleaned.reserve(token.size());
    for (unsigned char c : token)
        if (!std::isspace(c)) cleaned.push_back(char(c));
    if (!m_secrets.write) return Error("no place to keep the token of " + accountID);
    Result<void> written = m_secrets.write(cleaned, tokenItem(accountID));
    if (!written) return written;
    if (cleaned.empty()) m_tokenCache[accountID] = std::nullopt;
    else m_tokenCache[accountID] = std::move(cleaned);
    changed.emit();
    return success();
}

std::optional<std::string> AssistantAccountStore::launchConfigDir(const AssistantAccount &account) const
{
    if (token(account) || account.hasRunner()) return std::nullopt;
    return account.configDir;
}

AssistantCredential AssistantAccountStore::credential(const AssistantAccount &account) const
{
    if (auto stored = token(account)) return AssistantCredential::token(std::move(*stored));
    return AssistantCredential::defaultLogin();
}

bool AssistantAccountStore::hasCredential(const AssistantAccount &account) const
{
    if (account.kind() == ProviderKind::Codex) return account.configDir.has_value();
    if (account.isPrimary()) return true;
    if (account.hasRunner()) return true;
    return token(account).has_value();
}

bool AssistantAccountStore::missingCLI(const AssistantAccount &account) const
{
    const std::string command = account.command.value_or("");
    if (cliMissing) return cliMissing(account.kind(), command);
    return AgentCLIAvailability::shared().isMissing(account.kind(), command);
}

bool AssistantAccountStore::isUsable(const AssistantAccount &account) const
{
    if (account.signedOut.value_or(false)) return false;
    if (!account.hasRunner() && !account.isPrimary() && !hasCredential(account)) return false;
    return !missingCLI(account);
}

std::optional<AssistantAccount> AssistantAccountStore::firstUsableAccount(ProviderKind preferred) const
{
    std::optional<AssistantAccount> first;
    for (const auto &account : m_accounts) {
        if (!isUsable(account)) continue;
        if (account.kind() == preferred) return account;
        if (!first) first = account;
    }
    return first;
}

std::string AssistantAccountStore::fallbackAccountID(const AssistantAccount &replaced) const
{
    if (auto usable = firstUsableAccount(replaced.kind())) return usable->id;
    return AssistantAccount::primaryID;
}

std::optional<AssistantAccountStore::DefaultAccountFault> AssistantAccountStore::defaultAccountFault() const
{
    const AssistantAccount &holder = activeAccount();
    if (isUsable(holder)) return std::nullopt;
    auto successor = firstUsableAccount(holder.kind());
    if (!successor) return std::nullopt;
    DefaultAccountFault fault{holder, std::nullopt, std::move(*successor)};
    if (missingCLI(holder)) fault.missingCLI = holder.kind() == ProviderKind::Codex ? AgentCLI::codex() : AgentCLI::claude();
    return fault;
}

std::optional<AssistantPermissionMode> AssistantAccountStore::storedPermissionMode(const std::string &accountID) const
{
    auto found = m_permissionModes.find(accountID);
    if (found == m_permissionModes.end()) return std::nullopt;
    return permissionModeFromStored(found->second);
}

AssistantPermissionMode AssistantAccountStore::permissionMode(const std::string &accountID) const
{
    return storedPermissionMode(accountID).value_or(fallbackPermissionMode);
}

void AssistantAccountStore::writeMap(const char *key, const std::map<std::string, std::string> &map)
{
    if (!m_defaults) return;
    JSONValue::Object stored;
    for (const auto &[id, value] : map) stored[id] = JSONValue(value);
    m_defaults->setValue(key, JSONValue(std::move(stored)));
}

void AssistantAccountStore::setPermissionMode(AssistantPermissionMode mode, const std::string &accountID)
{
    if (mode == permissionMode(accountID)) return;
    m_permissionModes[accountID] = std::string(rawValue(mode));
    changed.emit();
    writeMap(Keys::permissionModes, m_permissionModes);
}

std::optional<std::string> AssistantAccountStore::defaultModel(const std::string &accountID) const
{
    auto found = m_defaultModels.find(accountID);
    if (found == m_defaultModels.end()) return std::nullopt;
    return found->second;
}

std::optional<AssistantEffort> AssistantAccountStore::defaultEffort(const std::string &accountID) const
{
    auto found = m_defaultEfforts.find(accountID);
    if (found == m_defaultEfforts.end()) return std::nullopt;
    return effortFromRaw(found->second);
}

void AssistantAccountStore::setDefaultModel(std::optional<std::string> model, std::optional<AssistantEffort> effort,
                                            const std::string &accountID)
{
    const AssistantAccount *found = account(accountID);
    const ProviderKind kind = found ? found->kind() : ProviderKind::ClaudeCodeStreaming;
    const char *placeholder = kind == ProviderKind::Claude ? "claude-opus-4-8" : "default";
    if (model && *model == placeholder) model.reset();

    const auto storedEffort = m_defaultEfforts.find(accountID);
    const bool sameEffort = effort ? storedEffort != m_defaultEfforts.end() && storedEffort->second == rawValue(*effort)
                                   : storedEffort == m_defaultEfforts.end();
    if (model == defaultModel(accountID) && sameEffort) return;

    if (model) m_defaultModels[accountID] = *model;
    else m_defaultModels.erase(accountID);
    if (effort) m_defaultEfforts[accountID] = std::string(rawValue(*effort));
    else m_defaultEfforts.erase(accountID);
    changed.emit();
    writeMap(Keys::defaultModels, m_defaultModels);
    writeMap(Keys::defaultEfforts, m_defaultEfforts);
}

void AssistantAccountStore::rename(const std::string &accountID, const std::string &name)
{
    AssistantAccount *found = mutableAccount(accountID);
    if (!found) return;
    std::string nickname = trimmed(name);
    if (nickname.empty()) found->nickname.reset();
    else found->nickname = std::move(nickname);
    changed.emit();
    persistAccounts();
}

void AssistantAccountStore::persistAccounts()
{
    if (!m_defaults) return;
    JSONValue::Array stored;
    for (const auto &account : m_accounts)
        if (!account.isPrimary()) stored.push_back(account.toJSON());
    m_defaults->setValue(Keys::accounts, JSONValue(std::move(stored)));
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
    if (!account || account->hasRunner()) return false;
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
