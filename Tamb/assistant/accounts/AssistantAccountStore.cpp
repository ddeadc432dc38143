/*
 * Keeps the list of agent accounts, the active one, their tokens, permission modes and default
 * models, and decides which accounts can be used. Edits of the list and its settings change memory
 * and emit `changed` before the defaults are written, while a token goes to the keyring first.
 * Sign-in checks run as one batch at a time, and their verdicts are applied together when the last
 * has answered. A fault reported by a chat or read outranks later good checks until a sign-in is
 * confirmed. Keyring retries answer on another queue and touch the store only while its alive flag
 * holds.
 */
#include "assistant/accounts/AssistantAccountStore.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "agents/AgentCLIAvailability.h"
#include "assistant/accounts/AccountUsageStore.h"
#include "foundation/ChangedField.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/JSONValue.h"
#include "foundation/Keychain.h"
#include "foundation/Log.h"
#include "foundation/StorageDirectories.h"
#include "foundation/Uuid.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

namespace {
namespace Keys {
constexpr const char *accounts = "assistant.accounts";
constexpr const char *activeAccount = "assistant.activeAccount";
constexpr const char *permissionModes = "assistant.permissionModeByAccount";
constexpr const char *defaultModels = "assistant.defaultModelByAccount";
constexpr const char *defaultEfforts = "assistant.defaultEffortByAccount";
constexpr const char *primaryLabel = "assistant.primaryLabel";
// The migrations read these four older keys and leave them in place; the results are written under
// the per-account keys above.
constexpr const char *legacyLastUsedModel = "assistant.model";
constexpr const char *legacyEffortByModel = "assistant.effortByModel";
constexpr const char *legacyPermissionMode = "assistant.permissionMode";
constexpr const char *legacyAllowFileEdits = "assistant.allowFileEdits";
} // namespace Keys

namespace fs = std::filesystem;

const Logger &logger()
{
    static const Logger value = makeLogger("accounts");
    return value;
}

constexpr const char *kClaudeHomes = "claude-orgs";
constexpr const char *kCodexHomes = "codex-homes";
// The process id follows directly. removeStaleTestHostFolders parses it back from the name, so the
// two must keep the same form.
constexpr const char *kTestHostPrefix = "test-host-";

// Status texts an older sign-in check stored as the label.
bool isStaleStatusLabel(const std::string &label)
{
    return label == "Not signed in" || label == "Token rejected" || label == "Command didn\u2019t answer" ||
           label == "Command didn't answer";
}

bool isRealFolder(const fs::path &path)
{
    std::error_code error;
    // symlink_status does not follow links, so a link to a folder is no real folder and is never
    // picked for deletion.
    return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

fs::path realPath(const fs::path &path)
{
    std::error_code error;
    fs::path real = fs::canonical(path, error);
    // Empty when the path does not exist or cannot be resolved; callers take that as "not ours".
    return error ? fs::path() : real;
}

// Our homes folders as they are on disk: the two base folders and, under
// the isolated suite, this process's test-host folder in each.
std::vector<fs::path> ownHomesFolders()
{
    std::vector<fs::path> folders;
    for (const char *name : {kClaudeHomes, kCodexHomes}) {
        // Without a storage root the list stays empty, so no folder counts as ours and nothing can
        // be deleted.
        auto root = appStorageRoot();
        if (!root) continue;
        const fs::path base = fs::path(*root) / name;
        if (auto real = realPath(base); !real.empty()) folders.push_back(real);
        if (appDefaultsIsolated()) {
            if (auto real = realPath(base / (kTestHostPrefix + std::to_string(::getpid()))); !real.empty()) folders.push_back(real);
        }
    }
    return folders;
}

// Deletes a home only when it is one of ours; anything else is logged.
void removeHome(const fs::path &home)
{
    if (!AssistantAccountStore::isOwnHome(home)) {
        logger().info("kept the folder " + home.string() + ": it is not an account home of this application");
        return;
    }
    std::error_code error;
    fs::remove_all(home, error);
    if (error) logger().info("could not remove the account home " + home.string() + ": " + error.message());
}

AssistantAccount primaryLogin()
{
    AssistantAccount account;
    account.id = AssistantAccount::primaryID;
    return account;
}

std::string tokenItem(const std::string &accountID)
{
    // Reading, writing and deleting a token must all build the name here, or a stored token would
    // not be found again.
    return "oauth-token." + accountID;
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

AssistantAccountStore::AssistantAccountStore(DefaultsStore *defaults, Secrets secrets)
    : AssistantAccountStore(defaults, std::move(secrets), KeyringRetry{})
{
}

AssistantAccountStore::AssistantAccountStore(DefaultsStore *defaults, Secrets secrets, KeyringRetry retry)
    : m_defaults(defaults), m_secrets(std::move(secrets)), m_retry(retry),
      m_keyringQueue(std::make_unique<SerialQueue>("org.tamb.keyring"))
{
    // Must be set before load(): choosing the active account may read a token, and a failed read
    // is stamped with this clock.
    if (!m_retry.clock) m_retry.clock = &Clock::system();
    if (!m_retry.answers) m_retry.answers = &mainQueue();
    load();
}

AssistantAccountStore::~AssistantAccountStore()
{
    // A read still running finishes first; its answer finds the store gone.
    m_keyringQueue.reset();
}

void AssistantAccountStore::loadAccounts()
{
    std::vector<AssistantAccount> loaded;
    std::optional<JSONValue> stored = m_defaults ? m_defaults->value(Keys::accounts) : std::nullopt;
    if (stored && stored->isArray()) {
        for (const JSONValue &member : *stored->asArray()) {
            auto account = AssistantAccount::fromJSON(member);
            if (!account) {
                // Set aside, not dropped: the next write keeps it, so one
                // damaged entry never takes the others (or itself) away.
                logger().error("a stored account could not be read and is kept as it was: " + account.error().message);
                m_unreadable.push_back(member);
                continue;
            }
            // The primary login is built afresh below, so a stored copy would put it in the list
            // twice.
            if (account->isPrimary()) continue;
            if (account->label && isStaleStatusLabel(*account->label)) {
                // A runner account keeps the text, because readAuthStatus still gives one of these
                // as its label. For the others it would stand in the way of the fallback name.
                if (!account->hasRunner()) account->label.reset();
                account->signedOut = true;
            }
            loaded.push_back(std::move(*account));
        }
    } else if (stored) {
        logger().error("the stored account list is not a list; starting with the primary login alone");
    }

    // Always first in a loaded list, so activeAccount has an entry to fall back on. Its label has
    // a key of its own because persistAccounts leaves the primary login out.
    AssistantAccount primary = primaryLogin();
    if (m_defaults) {
        if (auto label = m_defaults->value(Keys::primaryLabel)) primary.label = label->asString();
    }
    m_accounts.clear();
    m_accounts.push_back(std::move(primary));
    for (auto &account : loaded) m_accounts.push_back(std::move(account));
}

namespace {
// A dictionary whose values are all strings, else nothing.
std::optional<std::map<std::string, std::string>> allStrings(const std::optional<JSONValue> &stored)
{
    if (!stored || !stored->isObject()) return std::nullopt;
    std::map<std::string, std::string> map;
    for (const auto &[key, value] : *stored->asObject()) {
        auto text = value.asString();
        // One value of another type rejects the whole dictionary: {"a": "x", "b": 3} gives
        // nothing, just as if the key were absent.
        if (!text) return std::nullopt;
        map[key] = *text;
    }
    return map;
}
} // namespace

void AssistantAccountStore::load()
{
    // Comes first, since the migrations write one value per account and the active id is looked up
    // in this list.
    loadAccounts();
    if (!m_defaults) {
        m_activeID = AssistantAccount::primaryID;
        return;
    }
    if (auto models = allStrings(m_defaults->value(Keys::defaultModels))) {
        m_defaultModels = std::move(*models);
        // Efforts follow the models: once a model dictionary exists the old effort key is not
        // consulted, and unreadable efforts become an empty map.
        m_defaultEfforts = allStrings(m_defaults->value(Keys::defaultEfforts)).value_or(std::map<std::string, std::string>());
    } else {
        std::tie(m_defaultModels, m_defaultEfforts) = migrateDefaultModels();
        // Written even when empty, because a stored {} counts as a dictionary and keeps the
        // migration from running again at the next start.
        writeMap(Keys::defaultModels, m_defaultModels);
        writeMap(Keys::defaultEfforts, m_defaultEfforts);
    }
    if (auto modes = allStrings(m_defaults->value(Keys::permissionModes))) {
        m_permissionModes = std::move(*modes);
    } else {
        m_permissionModes = migratePermissionModes();
        writeMap(Keys::permissionModes, m_permissionModes);
    }

    std::string candidate = AssistantAccount::primaryID;
    if (auto stored = m_defaults->value(Keys::activeAccount)) candidate = stored->asString().value_or(candidate);
    const AssistantAccount *found = account(candidate);
    // An unknown id or an account without a credential gives way to the primary login, in memory
    // only. The stored choice is not overwritten, so it can count again at a later start, for
    // instance when the keyring did not answer this time.
    m_activeID = found && hasCredential(*found) ? candidate : std::string(AssistantAccount::primaryID);

    sweepOrphanHomes();
}

std::pair<std::map<std::string, std::string>, std::map<std::string, std::string>> AssistantAccountStore::migrateDefaultModels() const
{
    std::map<std::string, std::string> models, efforts;
    auto stored = m_defaults->value(Keys::legacyLastUsedModel);
    const std::string model = stored ? stored->asString().value_or("") : "";
    // An effort is only meaningful with its model, so without a last used model neither map gets
    // an entry.
    if (model.empty()) return {models, efforts};
    std::optional<std::string> effort;
    if (auto byModel = allStrings(m_defaults->value(Keys::legacyEffortByModel))) {
        // Only the effort kept for that very model is taken. With model "m1" and efforts {"m1":
        // "high", "m2": "low"} every account gets "m1" and "high".
        if (auto found = byModel->find(model); found != byModel->end()) effort = found->second;
    }
    for (const auto &account : m_accounts) {
        models[account.id] = model;
        if (effort) efforts[account.id] = *effort;
    }
    return {models, efforts};
}

std::map<std::string, std::string> AssistantAccountStore::migratePermissionModes() const
{
    auto stored = m_defaults->value(Keys::legacyPermissionMode);
    std::optional<AssistantPermissionMode> mode = permissionModeFromStored(stored ? stored->asString().value_or("") : "");
    if (!mode) {
        auto allow = m_defaults->value(Keys::legacyAllowFileEdits);
        const std::optional<bool> allowed = allow ? allow->asBool() : std::nullopt;
        // Only a stored false leads to Manual; true, an absent key or a value that is not a
        // boolean all lead to AcceptEdits.
        mode = allowed && !*allowed ? AssistantPermissionMode::Manual : AssistantPermissionMode::AcceptEdits;
    }
    std::map<std::string, std::string> modes;
    for (const auto &account : m_accounts) {
        // Skipping every prompt is only carried over where the agent runs
        // inside the user's own runner (a container, say).
        const AssistantPermissionMode given =
            *mode == AssistantPermissionMode::BypassPermissions && !account.hasRunner() ? AssistantPermissionMode::AcceptEdits : *mode;
        modes[account.id] = std::string(rawValue(given));
    }
    return modes;
}

void AssistantAccountStore::sweepOrphanHomes()
{
    // An entry that could not be read may name a home: sweeping now could
    // delete the sign-in of an account that is only unreadable.
    if (!m_unreadable.empty()) return;
    // Paths are compared as text, so both these and the folder entries in removeOrphanHomes are
    // normalised first.
    std::set<std::string> known;
    for (const auto &account : m_accounts)
        if (account.configDir) known.insert(fs::path(*account.configDir).lexically_normal().string());
    const std::vector<fs::path> own = ownHomesFolders();
    std::vector<fs::path> parents;
    for (const auto &home : known) {
        // Only folders that hold the home of a listed account are swept, so with no such account
        // nothing is looked at.
        const fs::path parent = fs::path(home).parent_path();
        const fs::path real = realPath(parent);
        if (real.empty() || std::find(own.begin(), own.end(), real) == own.end()) continue;
        // The parent is kept as the account spells it, not resolved. The sweep builds entry paths
        // from it, and a resolved spelling might no longer match the known homes.
        if (std::find(parents.begin(), parents.end(), parent) == parents.end()) parents.push_back(parent);
    }
    if (parents.empty()) return;
    // Works on copies, since the sweep runs on another queue while the account list may change.
    // The hour of grace covers a home created after `known` was gathered, which would otherwise
    // look like an orphan.
    computeQueue().async([parents, known] {
        removeOrphanHomes(parents, known, fs::file_time_type::clock::now() - std::chrono::hours(1));
    });
}

void AssistantAccountStore::removeOrphanHomes(const std::vector<fs::path> &parents, const std::set<std::string> &knownHomes,
                                              fs::file_time_type cutOff)
{
    for (const fs::path &parent : parents) {
        std::error_code error;
        fs::directory_iterator entries(parent, error);
        // A parent that cannot be listed is skipped and the others are still swept.
        if (error) continue;
        for (const auto &entry : entries) {
            const fs::path home = entry.path();
            if (!isRealFolder(home)) continue;
            if (knownHomes.contains(home.lexically_normal().string())) continue;
            // A folder with a sign-in file in it is kept even though no account names it.
            if (fs::exists(home / "auth.json", error) || fs::exists(home / ".credentials.json", error)) continue;
            const auto modified = fs::last_write_time(home, error);
            // A folder whose time cannot be read is treated like a recent one and stays.
            if (error || modified >= cutOff) continue;
            // removeHome tests again that the folder is ours, so a parent outside the homes
            // folders loses nothing.
            removeHome(home);
        }
    }
}

bool AssistantAccountStore::isOwnHome(const fs::path &home)
{
    const fs::path normal = home.lexically_normal();
    const std::string name = normal.filename().string();
    // A path that ends in a slash has an empty last part and is refused, as is a link in place of
    // the folder.
    if (name.empty() || name == "." || name == ".." || !isRealFolder(normal)) return false;
    const fs::path parent = realPath(normal.parent_path());
    if (parent.empty()) return false;
    const std::vector<fs::path> own = ownHomesFolders();
    // Only a direct child of a homes folder qualifies: claude-orgs/abc does, while
    // claude-orgs/abc/sub and claude-orgs itself do not.
    return std::find(own.begin(), own.end(), parent) != own.end();
}

std::optional<fs::path> AssistantAccountStore::homesFolder(ProviderKind kind)
{
    const char *name = kind == ProviderKind::Codex ? kCodexHomes : kClaudeHomes;
    auto folder = appStorageDirectory(name);
    // Without a storage folder there is no home to give, and createAccount then leaves `configDir`
    // unset.
    if (!folder) return std::nullopt;
    fs::path path(*folder);
    if (appDefaultsIsolated()) {
        // An isolated run works in a folder named after its own process id, so parallel runs do
        // not share homes. Folders of ended runs are cleared on the way.
        removeStaleTestHostFolders(path);
        path /= kTestHostPrefix + std::to_string(::getpid());
        ignoreResult(ensureFolder(path.string(), 0700), "creating the test-host homes folder");
    }
    return path;
}

void AssistantAccountStore::removeStaleTestHostFolders(const fs::path &folder)
{
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return;
    const std::string prefix = kTestHostPrefix;
    for (const auto &entry : entries) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const std::string rest = name.substr(prefix.size());
        // Ten digits are enough for 2147483647, the largest id accepted below, and keep stoll from
        // throwing on a long number.
        if (rest.empty() || rest.size() > 10 || !std::all_of(rest.begin(), rest.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        const long long pid = std::stoll(rest);
        if (pid <= 0 || pid > 2147483647LL) continue;
        // Signal 0 sends nothing and only asks whether the process exists. A refusal for lack of
        // permission still means that it runs, so only ESRCH lets the folder go.
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
        if (!isRealFolder(entry.path())) continue;
        fs::remove_all(entry.path(), error);
    }
}

AssistantAccount AssistantAccountStore::createAccount(ProviderKind kind)
{
    AssistantAccount account;
    // The id also names the home folder, so a fresh UUID keeps two accounts from sharing one.
    account.id = Uuid::random().toString();
    account.kindRawValue = std::string(rawValue(kind));
    if (auto folder = homesFolder(kind)) {
        const fs::path home = *folder / account.id;
        // The account is added even when the folder could not be made, and its path is recorded
        // all the same.
        ignoreResult(ensureFolder(home.string(), 0700), "creating an account home");
        account.configDir = home.string();
    }
    return append(std::move(account));
}

AssistantAccount AssistantAccountStore::append(AssistantAccount account)
{
    // Edits a copy, because setAccounts compares the new list with the current one to decide
    // whether listeners are told.
    auto accounts = m_accounts;
    accounts.push_back(account);
    setAccounts(std::move(accounts));
    persistAccounts();
    return account;
}

AssistantAccount AssistantAccountStore::addAccount(const std::string &command, const std::string &nickname)
{
    // No kind is stored, so kind() falls back to ClaudeCodeStreaming. An empty nickname is kept as
    // given, and displayName passes over it.
    AssistantAccount account;
    account.id = Uuid::random().toString();
    account.nickname = nickname;
    account.command = command;
    return append(std::move(account));
}

void AssistantAccountStore::updateRunner(const std::string &command, const std::string &accountID)
{
    AssistantAccount *found = mutableAccount(accountID);
    // Only an account that already has a runner can change it; an ordinary login is never turned
    // into a runner account here.
    if (!found || !found->hasRunner()) return;
    found->command = command;
    // The label and the sign-in state came from the old command and say nothing about the new one,
    // so both return to unknown.
    found->label.reset();
    found->signedOut.reset();
    changed.emit();
    persistAccounts();
}

void AssistantAccountStore::remove(const AssistantAccount &which)
{
    // A copy: callers pass an account of this store's own list, which the
    // removal below replaces.
    const AssistantAccount account = which;
    if (account.isPrimary()) return;
    const std::string id = account.id;
    if (m_secrets.write) {
        // An empty value asks for the deletion of the item. A failure is only logged, so a locked
        // keyring does not stop the removal.
        if (auto deleted = m_secrets.write("", tokenItem(id)); !deleted) logger().info(deleted.error().message);
    }
    m_tokenCache.erase(id);
    m_tokenFailedAt.erase(id);
    auto accounts = m_accounts;
    std::erase_if(accounts, [&](const AssistantAccount &candidate) { return candidate.id == id; });
    setAccounts(std::move(accounts));
    // Each map is rewritten only when it held an entry for the account.
    if (m_permissionModes.erase(id)) writeMap(Keys::permissionModes, m_permissionModes);
    if (m_defaultModels.erase(id)) writeMap(Keys::defaultModels, m_defaultModels);
    if (m_defaultEfforts.erase(id)) writeMap(Keys::defaultEfforts, m_defaultEfforts);
    AccountUsageStore::shared().forget(id);
    // Listeners find the account gone from the list, but if it was the active one `m_activeID`
    // still names it; activeAccount returns the first account until the next step.
    removed.emit(id);
    // Picks from the list without the account, preferring its kind, and stores the new choice
    // through setActiveID.
    if (m_activeID == id) setActiveID(fallbackAccountID(account));
    if (account.configDir) removeHome(*account.configDir);
    persistAccounts();
}

int AssistantAccountStore::verdict(const std::string &accountID) const
{
    // A count of sign-in changes and not the verdict itself: a caller compares two readings to
    // learn whether it changed in between. It is 0 before the first change.
    auto found = m_verdicts.find(accountID);
    return found == m_verdicts.end() ? 0 : found->second;
}

void AssistantAccountStore::setAccounts(std::vector<AssistantAccount> accounts)
{
    // The list is never left empty, since activeAccount takes its first element without a check.
    if (accounts.empty()) accounts.push_back(primaryLogin());
    if (!storeIfChanged(m_accounts, std::move(accounts))) return;
    // Set before the signal, so listeners do not meet an empty active id.
    if (m_activeID.empty()) m_activeID = m_accounts.front().id;
    changed.emit();
}

void AssistantAccountStore::setPermissionModes(std::map<std::string, std::string> modes)
{
    // Changes memory and tells listeners; nothing is written to the defaults, unlike in
    // setPermissionMode.
    if (storeIfChanged(m_permissionModes, std::move(modes))) changed.emit();
}

void AssistantAccountStore::setDefaultEfforts(std::map<std::string, std::string> efforts)
{
    if (storeIfChanged(m_defaultEfforts, std::move(efforts))) changed.emit();
}

void AssistantAccountStore::setActiveID(std::string id)
{
    // The id is not checked against the list. Choosing the current id again neither writes nor
    // calls the hook.
    if (!storeIfChanged(m_activeID, std::move(id))) return;
    changed.emit();
    if (m_defaults) m_defaults->setValue(Keys::activeAccount, JSONValue(m_activeID));
    if (onActiveChanged) onActiveChanged(activeAccount());
}

const AssistantAccount *AssistantAccountStore::account(const std::string &id) const
{
    // The result points into `m_accounts` and dangles once the list is replaced, so it must not be
    // kept across a change of the list.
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
    // Reached when the active id names no listed account.
    return m_accounts.front();
}

std::optional<std::string> AssistantAccountStore::token(const AssistantAccount &account) const
{
    // The primary login never has a token here, so the keyring is not asked for it.
    if (account.isPrimary()) return std::nullopt;
    // A cached empty value means "asked, and there is none", which spares the keyring a question
    // at every call.
    if (auto cached = m_tokenCache.find(account.id); cached != m_tokenCache.end()) return cached->second;
    if (!m_secrets.read) return std::nullopt;
    if (const auto failed = m_tokenFailedAt.find(account.id); failed != m_tokenFailedAt.end()) {
        // A slow or locked keyring would block every caller: it is asked
        // again only off this thread, once its interval has passed.
        if (m_retry.clock->secondsSinceReferenceDate() - failed->second >= keyringRetrySeconds) retryTokenRead(account.id);
        return std::nullopt;
    }
    // The first read for an account runs on the calling thread and may block it; only repeats
    // after a failure go to the queue.
    auto read = m_secrets.read(tokenItem(account.id));
    // A keyring that could not be asked is not remembered as "no token": the
    // account would otherwise look signed out until the next start.
    if (!read) {
        logger().info("the keyring could not be asked for the token of " + account.id + ": " + read.error().message);
        m_tokenFailedAt[account.id] = m_retry.clock->secondsSinceReferenceDate();
        return std::nullopt;
    }
    std::optional<std::string> found = std::move(read.value());
    // An empty stored text counts as no token, as setToken treats it.
    if (found && found->empty()) found.reset();
    m_tokenCache[account.id] = found;
    return found;
}

void AssistantAccountStore::retryTokenRead(const std::string &accountID) const
{
    // A failed insert means that a retry is already under way, so repeated calls queue only one
    // read per account.
    if (!m_tokenRetrying.insert(accountID).second) return;
    // Stamped at the start as well, so the interval counts from this attempt and not from the
    // earlier failure.
    m_tokenFailedAt[accountID] = m_retry.clock->secondsSinceReferenceDate();
    // The answer changes the store, which lives on the answers' (main)
    // thread; token() is const only towards its callers.
    auto *store = const_cast<AssistantAccountStore *>(this);
    // Captures copies of everything the read needs, because it runs off the store's thread. The
    // store pointer is used only after the alive flag has been checked on the answers' queue.
    m_keyringQueue->async([store, alive = std::weak_ptr<bool>(m_alive), read = m_secrets.read, item = tokenItem(accountID),
                           answers = m_retry.answers, accountID] {
        Result<std::optional<std::string>> found = read(item);
        answers->async([store, alive, accountID, found = std::move(found)]() mutable {
            if (alive.lock()) store->tokenRetried(accountID, std::move(found));
        });
    });
}

void AssistantAccountStore::tokenRetried(const std::string &accountID, Result<std::optional<std::string>> read)
{
    m_tokenRetrying.erase(accountID);
    if (m_tokenCache.count(accountID)) return; // a token set meanwhile wins
    if (!read) {
        // A further failure starts a new full interval, and token() goes on answering "none" until
        // a read succeeds.
        m_tokenFailedAt[accountID] = m_retry.clock->secondsSinceReferenceDate();
        return;
    }
    m_tokenFailedAt.erase(accountID);
    std::optional<std::string> found = std::move(read.value());
    if (found && found->empty()) found.reset();
    m_tokenCache[accountID] = std::move(found);
    // Emitted even when no token was found, since callers could not tell that from an unanswered
    // keyring before.
    changed.emit();
}

Result<void> AssistantAccountStore::setToken(const std::string &accountID, const std::string &token)
{
    // Reports success though nothing is stored, as the primary login uses the agent's own sign-in.
    if (accountID == AssistantAccount::primaryID) return success();
    std::string cleaned;
    cleaned.reserve(token.size());
    // Drops blanks and line breaks inside the text as well as around it, so a token pasted as "ab
    // c\nd" is kept as "abcd".
    for (unsigned char c : token)
        if (!isWhiteSpace(c, WhiteSpace::Ascii)) cleaned.push_back(char(c));
    if (!m_secrets.write) return Error("no place to keep the token of " + accountID);
    Result<void> written = m_secrets.write(cleaned, tokenItem(accountID));
    // On failure the cache is untouched and the earlier token stays in use, so memory and keyring
    // do not drift apart.
    if (!written) return written;
    // Clearing a token is remembered as "none", so the next token() call does not go to the
    // keyring.
    if (cleaned.empty()) m_tokenCache[accountID] = std::nullopt;
    else m_tokenCache[accountID] = std::move(cleaned);
    m_tokenFailedAt.erase(accountID);
    changed.emit();
    return success();
}

std::optional<std::string> AssistantAccountStore::launchConfigDir(const AssistantAccount &account) const
{
    // With a token or a runner the config directory is withheld; only a login that lives in that
    // directory is launched with it.
    if (token(account) || account.hasRunner()) return std::nullopt;
    return account.configDir;
}

AssistantCredential AssistantAccountStore::credential(const AssistantAccount &account) const
{
    if (auto stored = token(account)) return AssistantCredential::token(std::move(*stored));
    // Also the answer while the keyring cannot be asked, since token() gives nothing then.
    return AssistantCredential::defaultLogin();
}

bool AssistantAccountStore::hasCredential(const AssistantAccount &account) const
{
    // Tested first, because a Codex account is judged by its home folder alone, even with a
    // runner.
    if (account.kind() == ProviderKind::Codex) return account.configDir.has_value();
    if (account.isPrimary()) return true;
    if (account.hasRunner()) return true;
    // The only step that may reach the keyring, so the cheaper answers are given before it.
    return token(account).has_value();
}

bool AssistantAccountStore::missingCLI(const AssistantAccount &account) const
{
    const std::string command = account.command.value_or("");
    // An installed hook replaces the shared availability check entirely.
    if (cliMissing) return cliMissing(account.kind(), command);
    return AgentCLIAvailability::shared().isMissing(account.kind(), command);
}

bool AssistantAccountStore::isUsable(const AssistantAccount &account) const
{
    // An unknown sign-in state counts as usable here; only a definite sign-out rules the account
    // out.
    if (account.signedOut.value_or(false)) return false;
    if (!account.hasRunner() && !account.isPrimary() && !hasCredential(account)) return false;
    return !missingCLI(account);
}

std::optional<AssistantAccount> AssistantAccountStore::firstUsableAccount(ProviderKind preferred) const
{
    std::optional<AssistantAccount> first;
    for (const auto &account : m_accounts) {
        if (!isUsable(account)) continue;
        // The first usable account of the preferred kind wins even when a usable one of another
        // kind stands before it in the list.
        if (account.kind() == preferred) return account;
        if (!first) first = account;
    }
    return first;
}

std::string AssistantAccountStore::fallbackAccountID(const AssistantAccount &replaced) const
{
    if (auto usable = firstUsableAccount(replaced.kind())) return usable->id;
    // The last resort, given without testing whether the primary login is usable.
    return AssistantAccount::primaryID;
}

std::optional<AssistantAccountStore::DefaultAccountFault> AssistantAccountStore::defaultAccountFault() const
{
    const AssistantAccount &holder = activeAccount();
    if (isUsable(holder)) return std::nullopt;
    // The notice offers only an account whose last check found it signed
    // in: one still signing in (no verdict yet) would take the default
    // and fail the next chat.
    std::optional<AssistantAccount> successor;
    for (const auto &account : m_accounts) {
        // Comparing with a set false rejects both true and "not known", which isUsable alone would
        // let through.
        if (account.id == holder.id || account.signedOut != std::optional<bool>(false) || !isUsable(account)) continue;
        if (account.kind() == holder.kind()) {
            successor = account;
            break;
        }
        if (!successor) successor = account;
    }
    // With nobody to take over there is no fault to report, even though the active account is
    // unusable.
    if (!successor) return std::nullopt;
    DefaultAccountFault fault{holder, std::nullopt, std::move(*successor)};
    // Filled only when the agent itself is missing; left empty, the cause is the sign-in or the
    // credential.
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
    // Covers both an account without an entry and a stored text that names no known mode.
    return storedPermissionMode(accountID).value_or(fallbackPermissionMode);
}

void AssistantAccountStore::writeMap(const char *key, const std::map<std::string, std::string> &map)
{
    if (!m_defaults) return;
    JSONValue::Object stored;
    // The whole dictionary is rewritten each time, so an erased entry also disappears from the
    // defaults.
    for (const auto &[id, value] : map) stored[id] = JSONValue(value);
    m_defaults->setValue(key, JSONValue(std::move(stored)));
}

void AssistantAccountStore::setPermissionMode(AssistantPermissionMode mode, const std::string &accountID)
{
    // Compares with the effective mode: choosing the fallback for an account without an entry
    // stores nothing.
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
    // The placeholder stands for "no choice of its own" and is stored as an absent entry. For an
    // account of the default kind, "default" therefore clears the model.
    if (model && *model == placeholder) model.reset();

    const auto storedEffort = m_defaultEfforts.find(accountID);
    // No effort matches only an absent entry, and a given one must equal the stored text, so
    // passing none clears an effort kept before.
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
    std::string nickname(trimmed(name, WhiteSpace::Ascii));
    // A blank name removes the nickname, and the display name returns to the fallback label.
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
    // Entries that could not be read go back unchanged, after the readable ones.
    for (const JSONValue &unreadable : m_unreadable) stored.push_back(unreadable);
    m_defaults->setValue(Keys::accounts, JSONValue(std::move(stored)));
}

void AssistantAccountStore::refresh(const std::optional<std::string> &accountID, bool force)
{
    if (m_refreshing) {
        // Several calls during a run merge into one rerun. It covers all accounts unforced,
        // whichever account was asked for.
        m_rerunRequested = true;
        return;
    }
    // Naming an account forces its check, so a settled nickname and state do not skip it.
    force = force || accountID.has_value();
    const bool cliMissing = [&] {
        if (this->cliMissing) return this->cliMissing(ProviderKind::ClaudeCodeStreaming, "");
        return AgentCLIAvailability::shared().status(AgentCLI::claude()).kind == AgentCLIAvailability::Status::Kind::Missing;
    }();
    std::vector<ProbeJob> jobs;
    for (const auto &account : m_accounts) {
        if (accountID && account.id != *accountID) continue;
        if (account.kind() == ProviderKind::Claude || account.kind() == ProviderKind::Codex) continue;
        bool probe = account.hasRunner();
        // A runner supplies its own agent, so a missing local one rules out only the other
        // accounts.
        if (!probe && cliMissing) continue;
        // An unforced pass skips a further account that has a nickname and is known to be signed
        // in, since a fresh label would not be shown. Without a nickname, or with the state
        // unknown, it is checked.
        if (!probe) probe = force || account.isPrimary() || !(account.nickname && !account.nickname->empty() && account.signedOut == false);
        if (!probe) continue;
        // A token never goes to a runner's command: it would run elsewhere
        // (a container, another host) with the secret in its environment.
        const std::optional<std::string> secret = account.hasRunner() ? std::nullopt : token(account);
        jobs.push_back({account.id, launchConfigDir(account), secret, account.command.value_or("")});
    }
    // Must return before `m_refreshing` is set: with no job there would be no answer to clear it,
    // and later calls would only request reruns.
    if (jobs.empty()) return;
    m_refreshing = true;
    // Only a pass over all accounts counts as the last label check, not one for a single account.
    if (!accountID) m_lastLabelProbe = m_retry.clock->secondsSinceReferenceDate();

    struct Run {
        size_t remaining;
        std::vector<std::pair<std::string, AuthProbe>> answers;
    };
    // The full count is set before the first check starts, so one that answers at once cannot end
    // the run early.
    auto run = std::make_shared<Run>(Run{jobs.size(), {}});
    std::weak_ptr<bool> alive = m_alive;
    const auto probe = prober ? prober : probeAuthStatus;
    for (const ProbeJob &job : jobs) {
        // Each check must answer exactly once, even with nothing; a silent one would keep the run
        // open and block later refreshes.
        probe(job, [this, alive, run, id = job.accountID](std::optional<AuthProbe> answer) {
            if (!alive.lock()) return;
            // A check without an answer changes nothing for its account but still counts down.
            if (answer) run->answers.emplace_back(id, std::move(*answer));
            if (--run->remaining > 0) return;
            applyAuthProbes(run->answers, false);
            // Cleared after the answers are applied, so a refresh started by a listener meanwhile
            // becomes a rerun and does not overlap this one.
            m_refreshing = false;
            if (m_rerunRequested) {
                // Lowered before the call, or the new run would end by starting yet another.
                m_rerunRequested = false;
                refresh(std::nullopt, false);
            }
        });
    }
}

void AssistantAccountStore::probeAuthStatus(const ProbeJob &job, std::function<void(std::optional<AuthProbe>)> done)
{
    probeAuthStatusWithin(job, authStatusTimeout, std::move(done));
}

void AssistantAccountStore::probeAuthStatusWithin(const ProbeJob &job, std::chrono::milliseconds timeout,
                                                  std::function<void(std::optional<AuthProbe>)> done)
{
    AgentCLI::Launch launch;
    launch.arguments = {"auth", "status", "--json"};
    launch.credential = job.token ? AssistantCredential::token(*job.token) : AssistantCredential::defaultLogin();
    launch.configDir = job.configDir;
    launch.runner.command = job.command;
    launch.purpose = "auth status";
    const bool hasToken = job.token.has_value();
    // Copied out of the job, which is only a reference and may be gone when the output arrives.
    const std::string command = job.command;
    auto answered = std::make_shared<std::function<void(std::optional<AuthProbe>)>>(std::move(done));
    // The capture is kept alive by its own time-out race until it answers.
    (void)AgentCLI::claude().capture(launch, timeout, [answered, hasToken, command](std::optional<std::string> output) {
        std::optional<AuthProbe> answer = readAuthStatus(output, hasToken, command);
        // The output is read where the capture answers; only the finished verdict is passed to the
        // main thread.
        runOnMain([answered, answer] { (*answered)(answer); }, true);
    });
}

std::string AssistantAccountStore::authStatusLabel(const std::optional<std::string> &organisation, const std::optional<std::string> &plan,
                                                   bool hasToken)
{
    // A plan without an organisation is not shown at all.
    if (!organisation || organisation->empty()) return hasToken ? "Signed in (token)" : "Signed in";
    if (!plan || plan->empty()) return *organisation;
    std::string titled = *plan;
    bool wordStart = true;
    for (char &c : titled) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (isWhiteSpace(byte, WhiteSpace::Ascii)) {
            wordStart = true;
            continue;
        }
        // Capitalises each word and lowers the rest: "Org" with "max PLAN" gives "Org (Max Plan)".
        c = char(wordStart ? std::toupper(byte) : std::tolower(byte));
        wordStart = false;
    }
    return *organisation + " (" + titled + ")";
}

std::optional<AuthProbe> AssistantAccountStore::readAuthStatus(const std::optional<std::string> &output, bool hasToken,
                                                               const std::string &command)
{
    if (output) {
        auto parsed = JSONValue::parseStrict(*output);
        if (parsed && parsed->isObject()) {
            const JSONValue::Object &object = *parsed->asObject();
            const auto text = [&](const char *key) -> std::optional<std::string> {
                auto found = object.find(key);
                return found == object.end() ? std::nullopt : found->second.asString();
            };
            auto loggedIn = object.find("loggedIn");
            // Only a boolean true counts; the text "true" or an absent member falls through to
            // signed out.
            if (loggedIn != object.end() && loggedIn->second.asBool() == true)
                return AuthProbe{authStatusLabel(text("orgName"), text("subscriptionType"), hasToken), false};
            return AuthProbe{std::nullopt, true};
        }
    }
    // Reached with no output or with output that is not a JSON object. A runner that fails to
    // answer counts as signed out, while a local agent gives no verdict and the old one stands.
    if (!trimmed(command, WhiteSpace::Ascii).empty()) return AuthProbe{"Command didn\u2019t answer", true};
    return std::nullopt;
}

void AssistantAccountStore::applyAuthProbes(const std::vector<std::pair<std::string, AuthProbe>> &answers, bool clearFaults)
{
    bool writeList = false;
    bool writePrimaryLabel = false;
    for (const auto &[id, probe] : answers) {
        AssistantAccount *found = mutableAccount(id);
        // The account may have been removed while its check ran.
        if (!found) continue;
        if (clearFaults) m_faultReports.erase(id);
        bool verdict = probe.signedOut;
        // A good check does not lift a sign-out that rests on a reported fault. After
        // markSignedOut the verdict stays true here, but with `clearFaults` the report is already
        // erased and it becomes false.
        if (!probe.signedOut && found->signedOut == true) verdict = m_faultReports.contains(id);
        // An answer without a label keeps the known one, so a signed-out account does not lose its
        // name.
        const std::optional<std::string> label = probe.label ? probe.label : found->label;
        // An unset state differs from both answers, so the first verdict for an account always
        // counts as a change.
        const bool verdictChanged = found->signedOut != verdict;
        const bool labelChanged = found->label != label;
        if (!verdictChanged && !labelChanged) continue;
        found->label = label;
        found->signedOut = verdict;
        changed.emit();
        if (verdictChanged) bumpVerdict(id);
        // Only the label of the primary login is stored; its sign-in state is found anew after
        // each start.
        if (found->isPrimary()) writePrimaryLabel = writePrimaryLabel || labelChanged;
        else writeList = true;
    }
    // Written once after the loop, however many accounts changed.
    if (writeList) persistAccounts();
    if (writePrimaryLabel) persistPrimaryLabel();
}

void AssistantAccountStore::completeSignIn(bool confirmed, const std::optional<AuthProbe> &probe, const std::string &accountID)
{
    if (probe) {
        // A confirmed sign-in clears the fault report first, so that a good answer can take
        // effect.
        applyAuthProbes({{accountID, *probe}}, confirmed);
        return;
    }
    if (confirmed) markSignedIn(accountID);
    // Without an answer the account is checked again, and naming it forces that check.
    refresh(accountID, false);
}

void AssistantAccountStore::markSignedIn(const std::string &accountID)
{
    AssistantAccount *found = mutableAccount(accountID);
    if (!found) return;
    // Erased before the early return, so the report goes even when the account already counts as
    // signed in.
    m_faultReports.erase(accountID);
    if (found->signedOut == false) return;
    found->signedOut = false;
    bumpVerdict(accountID);
    changed.emit();
    if (!found->isPrimary()) persistAccounts();
}

bool AssistantAccountStore::markSignedOut(const std::string &accountID)
{
    AssistantAccount *found = mutableAccount(accountID);
    // A runner account is refused, and false tells the caller that nothing was marked.
    if (!found || found->hasRunner()) return false;
    // Recorded even when the account is already signed out: from now on a good check alone no
    // longer revives it.
    m_faultReports.insert(accountID);
    if (found->signedOut == true) return true;
    bumpVerdict(accountID);
    found->signedOut = true;
    changed.emit();
    if (!found->isPrimary()) persistAccounts();
    return true;
}

void AssistantAccountStore::bumpVerdict(const std::string &accountID)
{
    // A first change creates the entry at 0 and raises it to 1, which sets it apart from "never
    // changed".
    ++m_verdicts[accountID];
    changed.emit();
}

std::vector<AssistantAccount> AssistantAccountStore::accountsOfKinds(const std::vector<ProviderKind> &kinds) const
{
    // Returns copies in list order, so the result outlives later changes of the store.
    std::vector<AssistantAccount> matching;
    for (const auto &account : m_accounts)
        if (std::find(kinds.begin(), kinds.end(), account.kind()) != kinds.end()) matching.push_back(account);
    return matching;
}

void AssistantAccountStore::persistPrimaryLabel()
{
    if (!m_defaults) return;
    const AssistantAccount *primary = account(AssistantAccount::primaryID);
    if (primary && primary->label) m_defaults->setValue(Keys::primaryLabel, JSONValue(*primary->label));
    else m_defaults->remove(Keys::primaryLabel);
}

} // namespace tamb
