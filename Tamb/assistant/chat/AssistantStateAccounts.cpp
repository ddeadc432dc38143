// Which account and provider a chat runs with.

#include <algorithm>
#include <tuple>

#include "agents/AgentCLIAvailability.h"
#include "agents/ProviderTitles.h"
#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/CodexModelCatalog.h"
#include "assistant/accounts/UsageService.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/AssistantStatePrivate.h"
#include "assistant/chat/WorkspaceContext.h"
#include "assistant/claude/ClaudeCodeStreamingProvider.h"
#include "assistant/claude/ClaudeProvider.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/config/SlashCommandCatalog.h"
#include "assistant/model/AssistantLog.h"
#include "assistant/model/StatusCaptions.h"
#include "foundation/Clock.h"

namespace tamb {

using namespace chat_detail;

// --- Provider binding -------------------------------------------------------------

ProviderKind AssistantState::providerKind() const
{
    // A provider kind fixed by the session outranks the account, so a later change of account
    // cannot alter what a started conversation runs on. Before any session exists the optional is
    // empty and the account decides.
    if (m_backendSession.sessionProviderKind) return *m_backendSession.sessionProviderKind;
    return account().providerKind();
}

// A session runner that is set but has an empty command still wins here: it means the session is
// local, which differs from having no session yet. An account without a command also yields an
// empty, local runner.
AgentRunner AssistantState::runner() const
{
    if (m_backendSession.sessionRunner) return *m_backendSession.sessionRunner;
    return AgentRunner{account().command.value_or(std::string())};
}

// Pairs the config directory with the credential for one launch. With no runner, the account's
// stored token is used if there is one; in every other case the result is the default login.
std::pair<std::optional<std::string>, AssistantCredential> AssistantState::launchCredential() const
{
    const AssistantAccountStore &store = m_hub->settings().accounts();
    const AssistantAccount chosen = account();
    // Same precedence as runner(), session first and account second, so the decision about the
    // token matches the runner that the launch uses.
    const std::string runnerCommand = m_backendSession.sessionRunner ? m_backendSession.sessionRunner->command : chosen.command.value_or(std::string());
    std::optional<std::string> directory = store.launchConfigDir(chosen);
    // A launch through a runner carries no token: none is read.
    if (AgentRunner{runnerCommand}.isEmpty()) {
        if (auto token = store.token(chosen)) return {directory, AssistantCredential::token(*token)};
    }
    return {directory, AssistantCredential::defaultLogin()};
}

// Does nothing unless the chat runs on Codex and the catalog says this account is due for a check.
void AssistantState::refreshCodexLineup()
{
    if (providerKind() != ProviderKind::Codex) return;
    CodexModelCatalog &catalog = m_hub->settings().codexCatalog();
    const std::string id = accountID();
    // Asked before launchCredential(), so a lineup that is still current costs no token read and
    // builds no fetch.
    if (!catalog.needsCheck(id, false)) return;
    auto [directory, credential] = launchCredential();
    // The session's store comes first, so the lineup is read from the same home as the
    // conversation's thread. Without one, the account's launch directory is used, which may itself
    // be empty.
    const std::optional<std::string> home = m_backendSession.sessionStoreDir ? m_backendSession.sessionStoreDir : directory;
    CodexModelCatalog::Fetch fetch = m_hub->codexLineupFetch(home, credential, runner(), id);
    // An empty fetch leaves the catalog untouched.
    if (fetch) catalog.refresh(id, false, std::move(fetch));
}

// Counterpart of refreshCodexLineup(). The two test for different kinds, so callers can run both
// in a row and at most one does any work. Whether a refresh is due is left to the catalog.
void AssistantState::refreshClaudeLineup()
{
    if (providerKind() != ProviderKind::ClaudeCodeStreaming) return;
    auto [directory, credential] = launchCredential();
    m_hub->settings().modelCatalog().refreshIfNeeded(accountID(), credential, directory, runner().command, false);
}

// Brings what the screen shows up to date. The usage read is unforced and passes the poll interval
// as the accepted age.
void AssistantState::screenShown()
{
    recheckOutdatedCLI();
    if (AgentCLIAvailability *availability = m_hub->settings().availability()) availability->refresh();
    // A one-shot completion takes its quick model from this lineup.
    refreshCodexLineup();
    refreshClaudeLineup();
    if (m_usage->read) m_usage->read(false, m_usage->pollInterval());
}

// Builds a provider from the chat's current state on each call and keeps no reference to it.
// Callers must handle null, which is returned for the Claude kind when no API key is set.
std::shared_ptr<AssistantProvider> AssistantState::provider() const
{
    std::optional<std::string> cwd;
    // The workspace is held weakly. If it is gone, the provider is built without a working
    // directory.
    if (auto context = m_links.workspace.lock()) cwd = context->rootFolder();
    const AssistantPermissionMode mode = effectivePermissionMode();
    const ProviderKind kind = providerKind();
    const AssistantCredential credential = launchCredential().second;
    const AgentRunner agentRunner = runner();
    // Tested before the environment's factory, so a replaced makeProvider is not called without a
    // key either.
    if (kind == ProviderKind::Claude && !m_hub->settings().hasAPIKey()) return nullptr;
    if (const auto &make = m_hub->environment().makeProvider) return make(kind, cwd, mode, credential, agentRunner);
    switch (kind) {
    case ProviderKind::ClaudeCodeStreaming:
        return std::make_shared<ClaudeCodeStreamingProvider>(cwd, mode, credential, agentRunner);
    case ProviderKind::Claude: return std::make_shared<ClaudeProvider>(m_hub->settings().apiKey());
    case ProviderKind::Codex: return AssistantHub::makeCodexProvider(cwd, mode, credential);
    }
    return nullptr;
}

// Binds the conversation to the account in use now. Once the session fields are set,
// providerKind(), runner() and accountRefusal() answer from them instead of from the account.
void AssistantState::backendSessionConfig()
{
    const AssistantAccountStore &store = m_hub->settings().accounts();
    // Resolved before any session field is written, because account() itself depends on those
    // fields through accountID() and accountRefusal().
    const AssistantAccount chosen = account();
    const std::optional<std::string> directory = store.launchConfigDir(chosen);
    // Runner and kind come straight from the account here, since runner() and providerKind() would
    // return the values of the earlier session if there was one.
    const AgentRunner agentRunner{chosen.command.value_or(std::string())};
    const ProviderKind kind = chosen.providerKind();

    // Writes the mode, model and effort in effect now into the chat's own choices, so these values
    // stay with the conversation instead of being only derived.
    setChosenPermissionMode(effectivePermissionMode());
    observe(m_choices.chosenModel, modelInUse(), Field::ChosenModel);
    observe(m_choices.chosenEffort, effectiveEffort(), Field::ChosenEffort);

    // Compared before the assignments below, so the log gets a line only when the binding changes.
    // A repeated call with the same account, store, runner and kind logs nothing.
    if (m_backendSession.sessionStoreDir != directory || m_backendSession.sessionAccountID != chosen.id || m_backendSession.sessionRunner != agentRunner
        || m_backendSession.sessionProviderKind != kind) {
        assistantLog("session " + conversationID + " created under account " + chosen.id + " (backend: "
                     + std::string(rawValue(kind)) + ", store: " + directory.value_or("~/.claude") + ", runner: "
                     + (agentRunner.isEmpty() ? std::string("local") : agentRunner.command) + ")");
    }
    m_backendSession.sessionStoreDir = directory;
    m_backendSession.sessionAccountID = chosen.id;
    m_backendSession.sessionRunner = agentRunner;
    m_backendSession.sessionProviderKind = kind;
}

// --- The chat's account ------------------------------------------------------------

std::optional<AssistantState::AccountRefusal> AssistantState::accountRefusal(const AssistantAccount &candidate) const
{
    // Checks run from the widest conflict to the narrowest, and the first one found is the reason
    // reported. With no session every optional is empty, so no candidate is refused.
    if (m_backendSession.sessionProviderKind && *m_backendSession.sessionProviderKind != candidate.providerKind()) return AccountRefusal::Backend;
    // Only a Codex conversation is tied to its store; for other kinds a different directory is no
    // obstacle.
    if (m_backendSession.sessionProviderKind == ProviderKind::Codex) {
        const auto directory = m_hub->settings().accounts().launchConfigDir(candidate);
        // Two missing directories count as equal. A session without a directory and a candidate
        // with one differ in has_value(), so the candidate is refused before either optional is
        // dereferenced.
        if (directory.has_value() != m_backendSession.sessionStoreDir.has_value() || (directory && *directory != *m_backendSession.sessionStoreDir))
            return AccountRefusal::Store;
    }
    // A missing command and an empty one are treated alike: both mean local.
    if (m_backendSession.sessionRunner && m_backendSession.sessionRunner->command != candidate.command.value_or(std::string())) return AccountRefusal::Runner;
    return std::nullopt;
}

// The pick is tested again on every call and is not erased when it fails. A picked account that is
// signed out is passed over for now and takes effect again once it passes these checks.
std::optional<AssistantAccount> AssistantState::pickedAccount() const
{
    if (!m_choices.pickedAccountID) return std::nullopt;
    const AssistantAccountStore &store = m_hub->settings().accounts();
    const AssistantAccount *found = store.account(*m_choices.pickedAccountID);
    if (!found || accountRefusal(*found) || !store.hasCredential(*found) || found->signedOut.value_or(false))
        return std::nullopt;
    return *found;
}

// Order of choice: a usable pick, then the active account, unless the session refuses it and has
// an account of its own. Example: a Codex session started under A, with a Claude account B now
// active and no pick, still gives A.
std::string AssistantState::accountID() const
{
    if (auto picked = pickedAccount()) return picked->id;
    const AssistantAccount &active = m_hub->settings().accounts().activeAccount();
    if (accountRefusal(active) && m_backendSession.sessionAccountID) return *m_backendSession.sessionAccountID;
    return active.id;
}

AssistantAccount AssistantState::account() const
{
    const AssistantAccountStore &store = m_hub->settings().accounts();
    // The session's account may have been removed from the store while its ID is still remembered.
    // The active account then stands in, so account().id can differ from accountID().
    if (const AssistantAccount *found = store.account(accountID())) return *found;
    return store.activeAccount();
}

std::vector<AssistantState::AccountChoice> AssistantState::accountChoices() const
{
    const AssistantAccountStore &store = m_hub->settings().accounts();
    const std::string current = accountID();
    std::vector<AccountChoice> choices;
    for (const auto &candidate : store.accounts()) {
        AccountChoice choice{candidate, candidate.id == current, accountRefusal(candidate)};
        // A conflict with the session keeps its own reason. Unusable is given only to accounts the
        // session would accept but that have no credential or are signed out.
        if (!choice.refusal && (!store.hasCredential(candidate) || candidate.signedOut.value_or(false)))
            choice.refusal = AccountRefusal::Unusable;
        choices.push_back(std::move(choice));
    }
    return choices;
}

std::string AssistantState::refusalExplanation(AccountRefusal refusal) const
{
    const AssistantAccountStore &store = m_hub->settings().accounts();
    // Null when there is no session account or it is no longer in the store; the sentences below
    // then fall back to the runner's command or to a general wording.
    const AssistantAccount *sessionAccount = m_backendSession.sessionAccountID ? store.account(*m_backendSession.sessionAccountID) : nullptr;
    switch (refusal) {
    case AccountRefusal::Backend: return "This conversation runs on " + std::string(providerTitle(providerKind())) + ".";
    case AccountRefusal::Runner:
        // A local session runs on the user's own machine, which is no Mac
        // here: the sentence names it plainly.
        if (!m_backendSession.sessionRunner || m_backendSession.sessionRunner->isEmpty()) return "This conversation runs on this computer.";
        return "This conversation runs through " + (sessionAccount ? sessionAccount->displayName() : m_backendSession.sessionRunner->command) + ".";
    case AccountRefusal::Store:
        return "This conversation's thread lives in " + (sessionAccount ? sessionAccount->displayName() : std::string("another account"))
            + "'s " + (providerKind() == ProviderKind::Codex ? "Codex home" : "store") + ".";
    case AccountRefusal::Unusable: return "Not signed in.";
    }
    return {};
}

// Tells whether a new account takes over only after the user answers an open permission or
// question card. With no card open the answer is no.
bool AssistantState::accountChangeWaitsForAnswer() const
{
    if (m_cards.pendingPermissions.empty() && !m_cards.pendingQuestion) return false;
    // A restored card settles it at once, without looking at the accounts of the turn.
    if (m_cards.pendingQuestion && m_cards.pendingQuestion->isRestored) return true;
    if (std::any_of(m_cards.pendingPermissions.begin(), m_cards.pendingPermissions.end(), [](const auto &r) { return r.isRestored; }))
        return true;
    if (!m_turnState.inFlightAccountID || !m_turnState.turnStartAccountID) return false;
    const std::string current = accountID();
    // Example: the turn started under A and is in flight under B. Changing to C has to wait for
    // the answer, while going back to A or B does not.
    return current != *m_turnState.inFlightAccountID && current != *m_turnState.turnStartAccountID;
}

void AssistantState::pickAccount(const std::string &id)
{
    const AssistantAccountStore &store = m_hub->settings().accounts();
    const AssistantAccount *found = store.account(id);
    if (!found) return;
    // The same conditions as in pickedAccount(), so an ID stored here is one that pickedAccount()
    // will return.
    if (accountRefusal(*found) || !store.hasCredential(*found) || found->signedOut.value_or(false)) return;
    // Choosing the account already in use stores no pick, so a chat that merely follows the active
    // account goes on following it.
    if (id == accountID()) return;
    const std::string name = found->displayName();
    observe(m_choices.pickedAccountID, std::optional<std::string>(id), Field::PickedAccountID);
    // Runs after the pick is stored, because accountChangeWaitsForAnswer() compares accountID(),
    // which must already be the new one.
    if (accountChangeWaitsForAnswer()) showNotice(name + " from your answer.");
    else if (m_turnState.isResponding) showNotice(name + " from your next message.");
    refreshCodexLineup();
    refreshClaudeLineup();
    {
        // Read again after the pick, so the slash commands are refreshed with the new account's
        // credential and runner.
        const AssistantAccount current = account();
        const std::string runnerCommand = m_backendSession.sessionRunner ? m_backendSession.sessionRunner->command : current.command.value_or(std::string());
        SlashCommandCatalog::shared().refresh(slashCommandContext(), launchCredential().second.tokenValue(), runnerCommand);
    }
    m_usage->scheduleExpiry();
    if (m_usage->read) m_usage->read(false, m_usage->pollInterval());
    persistAtOnce();
}

// --- Usage ---------------------------------------------------------------------------

void AssistantState::openUsagePopover(bool expandContext, const std::optional<std::string> &id)
{
    observe(m_usageReadings.expandContextOnUsageOpen, expandContext, Field::ExpandContextOnUsageOpen);
    std::optional<std::string> shown;
    // An ID the store does not know is dropped. The popover then has no account of its own, and
    // refreshPopoverUsage() reads the chat's usage.
    if (id && m_hub->settings().accounts().account(*id)) shown = id;
    observe(m_usageReadings.usagePopoverAccountID, shown, Field::UsagePopoverAccountID);
    // Raised last, so whatever reacts to the tick finds the other two fields set. Counting up
    // makes opening the same account twice a change each time.
    observe(m_usageReadings.openUsageTick, m_usageReadings.openUsageTick + 1, Field::OpenUsageTick);
}

void AssistantState::clearUsagePopoverAccount()
{
    observe(m_usageReadings.usagePopoverAccountID, std::optional<std::string>(), Field::UsagePopoverAccountID);
}

void AssistantState::refreshPopoverUsage(bool force)
{
    // Another account is read directly with an accepted age of 0. The chat's own account, or one
    // that has left the store, goes through the chat's usage reader with its poll interval.
    if (m_usageReadings.usagePopoverAccountID && *m_usageReadings.usagePopoverAccountID != m_usage->accountID()) {
        if (const AssistantAccount *other = m_hub->settings().accounts().account(*m_usageReadings.usagePopoverAccountID)) {
            readUsage(*other, force, 0);
            return;
        }
    }
    if (m_usage->read) m_usage->read(force, m_usage->pollInterval());
}

void AssistantState::useResetCredit(const std::optional<std::string> &creditID, const std::string &accountID)
{
    const AssistantAccount *account = m_hub->settings().accounts().account(accountID);
    if (!account || account->providerKind() != ProviderKind::Codex) return;
    // The redeemer may be empty, in which case nothing happens. A missing credit ID is passed on
    // as it is.
    if (const AssistantHub::CodexResetRedeemer redeem = m_hub->codexResetRedeemer()) redeem(*account, creditID);
}

// Reads the plan usage of any account, not just the chat's, and files the result in the shared
// store under that account's ID.
void AssistantState::readUsage(const AssistantAccount &reading, bool force, double maxAge)
{
    const ProviderKind kind = reading.providerKind();
    if (kind == ProviderKind::Claude) return; // API keys have no plan usage
    const auto &probe = m_hub->environment().usageProbe;
    if (!probe) return;
    const AssistantAccountStore &store = m_hub->settings().accounts();
    if (kind == ProviderKind::Codex) {
        // A Codex reading needs the account's own directory, as the probe gets only the default
        // login and a local runner.
        if (reading.signedOut.value_or(false) || !reading.configDir) return;
        m_usage->store().refresh(reading.id, force, maxAge,
                                 probe(reading, reading.configDir, AssistantCredential::defaultLogin(), AgentRunner{}));
        return;
    }
    std::optional<std::string> directory;
    AssistantCredential credential = AssistantCredential::defaultLogin();
    AgentRunner agentRunner;
    // The chat's own account is probed exactly as the chat would launch it, including a runner
    // fixed by the session. Other accounts are probed from their own settings alone.
    if (reading.id == account().id) {
        std::tie(directory, credential) = launchCredential();
        agentRunner = runner();
    } else {
        directory = store.launchConfigDir(reading);
        agentRunner.command = reading.command.value_or(std::string());
        if (agentRunner.isEmpty()) {
            if (auto token = store.token(reading)) credential = AssistantCredential::token(*token);
        }
    }
    // A blocker on the local CLI matters only for a local probe; with a runner it is not
    // consulted.
    if (agentRunner.isEmpty() && m_hub->settings().blocker(ProviderKind::ClaudeCodeStreaming)) return;
    m_usage->store().refresh(reading.id, force, maxAge, probe(reading, directory, credential, agentRunner));
}

void AssistantState::refreshContextUsage()
{
    // There is a context to measure only once a streaming conversation has started. In other
    // cases, or when provider() gives null, the old reading is cleared so that it does not linger.
    auto chosen = providerKind() == ProviderKind::ClaudeCodeStreaming && m_backendSession.conversationStarted ? provider() : nullptr;
    if (!chosen) {
        observe(m_usageReadings.contextUsage, std::optional<ContextUsage>(), Field::ContextUsage);
        observe(m_usageReadings.contextUsageLoading, false, Field::ContextUsageLoading);
        return;
    }
    observe(m_usageReadings.contextUsageLoading, true, Field::ContextUsageLoading);
    // The reply may arrive after the chat is closed. A weak reference lets the chat go away
    // meanwhile, and the callback then drops the reading.
    std::weak_ptr<AssistantState> weak = weak_from_this();
    chosen->contextUsage(conversationID, [weak](std::optional<ContextUsage> reading) {
        auto chat = weak.lock();
        if (!chat) return;
        // An empty reading replaces the previous one too, and loading ends either way.
        chat->observe(chat->m_usageReadings.contextUsage, std::move(reading), Field::ContextUsage);
        chat->observe(chat->m_usageReadings.contextUsageLoading, false, Field::ContextUsageLoading);
    });
}

std::optional<Date> AssistantState::usageLimitResetDate() const
{
    // A reset time reported with the rate limit takes precedence over the account's stored limits.
    if (m_usageReadings.rateLimit && m_usageReadings.rateLimit->resetsAt) return m_usageReadings.rateLimit->resetsAt;
    // The earliest reset the agent gave among the limits that hold the
    // chat's model back.
    std::optional<Date> earliest;
    // Limits without a known reset are skipped. With known resets at 500 and 300 and an unknown
    // one, the result is 300; with none known it is empty.
    for (const UsageActiveLimit &limit : m_usage->activeLimits(displayedModelName()))
        if (limit.resetKnown && (!earliest || limit.resetsAt < *earliest)) earliest = limit.resetsAt;
    return earliest;
}

std::optional<long long> AssistantState::usableResetCount(const std::string &id) const
{
    const AccountUsageStore::Entry *entry = m_usage->store().storedEntry(id);
    if (!entry || !entry->resetCredits) return std::nullopt;
    // Credits listed as available but already expired are not offered.
    const Date now{m_hub->clock().secondsSinceReferenceDate()};
    // Starts from the reported total, not from the length of the list, so credits that are counted
    // but not listed still count. Example: a total of 3 with one listed credit expired gives 2.
    long long usable = entry->resetCredits->availableCount;
    // A credit without an expiry date is never deducted, and one expiring exactly now already is.
    // A total that ends at zero or below is returned as empty.
    for (const UsageResetCredit &credit : entry->resetCredits->credits.value_or(std::vector<UsageResetCredit>{}))
        if (credit.status == "available" && credit.expiresAt && *credit.expiresAt <= now) --usable;
    if (usable <= 0) return std::nullopt;
    return usable;
}

// --- Sign-in failures ---------------------------------------------------------------

void AssistantState::recordAuthFailure(const std::string &message)
{
    AssistantAccountStore &store = m_hub->settings().accounts();
    // The failure belongs to the account the turn was sent with, which may no longer be the chat's
    // account if the user picked another one meanwhile.
    const std::string id = m_turnState.inFlightAccountID.value_or(accountID());
    // If the store does not mark the account as signed out, the message is shown as an ordinary
    // error and no sign-in notice is recorded.
    if (!store.markSignedOut(id)) {
        setErrorText(message);
        return;
    }
    observe(m_notices.authFailure, std::optional<std::string>(clipLongOutput(message)), Field::AuthFailure);
    m_notices.authFailureAccountID = id;
    // Taken after markSignedOut(), so it is the verdict that includes this failure.
    // authFailureNotice() compares against it later.
    m_notices.authFailureVerdict = store.verdict(id);
}

std::optional<std::pair<std::string, std::string>> AssistantState::authFailureNotice() const
{
    if (!m_notices.authFailure || !m_notices.authFailureAccountID) return std::nullopt;
    const AssistantAccountStore &store = m_hub->settings().accounts();
    const AssistantAccount *failed = store.account(*m_notices.authFailureAccountID);
    // The notice holds only while the store's verdict is the one recorded with the failure. Once
    // the verdict changes or the account is removed, it disappears without a call to
    // clearAuthFailure().
    if (!failed || store.verdict(failed->id) != m_notices.authFailureVerdict) return std::nullopt;
    return std::make_pair(failed->displayName(), *m_notices.authFailure);
}

void AssistantState::clearAuthFailure()
{
    observe(m_notices.authFailure, std::optional<std::string>(), Field::AuthFailure);
    // The verdict can stay behind: authFailureNotice() returns before looking at it, and the next
    // recorded failure overwrites it.
    m_notices.authFailureAccountID.reset();
}

} // namespace tamb
