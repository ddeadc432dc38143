/*
 * Keeps the state behind the Claude accounts settings and turns user actions into calls on the
 * account store, the token minter, the usage store and the model catalog. Changes signalled by
 * those collaborators come back through the connections made in the constructor, and most end in
 * notify(), which updates the busy flag and emits `changed`. A sign-in runs from beginSignIn()
 * through the minter's phases to finishSignIn() or cancelSignIn(), both of which tear it down with
 * stopFlow(). One minter serves the whole section, so starting a sign-in first cancels the one
 * before it.
 */
#include "assistant/accounts/AssistantAccountsSection.h"

#include "agents/AgentCLIAvailability.h"
#include "agents/ChildHandle.h"
#include "assistant/accounts/AccountAddRequest.h"
#include "assistant/accounts/AgentCLIVersions.h"
#include "assistant/accounts/ClaudeAPIModelCatalog.h"
#include "assistant/accounts/ClaudeUsageProbe.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/AssistantTokenMinter.h"
#include "assistant/accounts/CLIUpdateCheck.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/AssistantSettings.h"
#include "foundation/ChangedField.h"
#include "foundation/Clock.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

namespace {

std::string trimmedText(const std::string &text) { return std::string(trimmed(text, WhiteSpace::Unicode)); }

bool isClaudeKind(const AssistantAccount &account)
{
    return account.kind() == ProviderKind::Claude || account.kind() == ProviderKind::ClaudeCodeStreaming;
}

} // namespace

// A non-null `cli` is captured as a bare pointer, so it must outlive the returned function.
AssistantAccountsSection::Environment::UsageRead AssistantAccountsSection::claudeUsageRead(const AgentCLI *cli)
{
    return [cli](const std::optional<std::string> &token, const std::optional<std::string> &configDir, const std::string &command) {
        // The presence of a token decides, not its content: no token means the agent's own login
        // is used, within `configDir` when one is given.
        const AssistantCredential credential = token ? AssistantCredential::token(*token) : AssistantCredential::defaultLogin();
        return ClaudeUsageProbe::read(credential, configDir, AgentRunner{command}, cli);
    };
}

// Leaves `add`, `cli`, `openInBrowser` and `clock` null. Without `add` the section takes no add
// requests and reports no busy flag unless the caller fills it in.
AssistantAccountsSection::Environment AssistantAccountsSection::sharedEnvironment()
{
    Environment environment;
    environment.settings = &AssistantSettings::shared();
    environment.usage = &AccountUsageStore::shared();
    environment.availability = &AgentCLIAvailability::shared();
    environment.updates = &CLIUpdateCheck::shared();
    environment.versions = &AgentCLIVersions::shared();
    environment.usageRead = claudeUsageRead();
    return environment;
}

// `settings` and `usage` are dereferenced without a check and must be set; the other collaborators
// may be null. Every connection captures `this`, so none may outlive the section.
AssistantAccountsSection::AssistantAccountsSection(Environment environment) : m_env(std::move(environment))
{
    m_minter = std::make_unique<AssistantTokenMinter>(m_env.cli, m_env.availability, m_env.clock);
    m_minter->openInBrowser = m_env.openInBrowser;
    m_watches.push_back(m_minter->changed.connect([this] { minterChanged(); }));
    m_watches.push_back(accounts().changed.connect([this] { notify(); }));
    m_watches.push_back(m_env.usage->entriesChanged.connect([this](const std::string &) { notify(); }));
    if (m_env.availability) m_watches.push_back(m_env.availability->changed.connect([this] { notify(); }));
    if (m_env.updates) m_watches.push_back(m_env.updates->changed.connect([this] { notify(); }));
    // Fires on later changes only. A request that was pending before this connection stays there
    // until takeAddRequest() is called.
    if (m_env.add) m_watches.push_back(m_env.add->pendingChanged.connect([this] { takeAddRequest(); }));
    // The rows' model menus read the lineups.
    m_watches.push_back(settings().modelCatalog().changed.connect([this](const std::string &) { notify(); }));
    if (ClaudeAPIModelCatalog *api = settings().apiModelCatalog()) m_watches.push_back(api->changed.connect([this] { notify(); }));
    // A newer agent may offer other models.
    if (m_env.versions) m_watches.push_back(m_env.versions->updatesChanged.connect([this](long long) { refreshModels(false); }));
}

AssistantAccountsSection::~AssistantAccountsSection()
{
    *m_alive = false;
    // Disconnected before the sign-in is cancelled, so that signals raised by the cancellation or
    // the account removal no longer reach this half-destroyed object.
    m_watches.clear();
    // Leaving the settings ends a running sign-in; a new account that never
    // signed in goes with it.
    cancelSignIn();
    m_renaming.reset();
    // Set outright instead of from isBusy(), which would still be true if the command form or a
    // command edit was open.
    if (m_env.add) m_env.add->setClaudeIsBusy(false);
}

AssistantAccountStore &AssistantAccountsSection::accounts() const { return m_env.settings->accounts(); }

double AssistantAccountsSection::now() const { return (m_env.clock ? *m_env.clock : Clock::system()).secondsSinceReferenceDate(); }

void AssistantAccountsSection::notify()
{
    // Updated before the signal, so that listeners of `changed` already find the current busy
    // flag.
    if (m_env.add) m_env.add->setClaudeIsBusy(isBusy());
    changed.emit();
}

void AssistantAccountsSection::appear()
{
    probeLabelsIfDue();
    refreshAllUsage(false);
    refreshModels(false);
    if (m_env.add) m_env.add->setClaudeIsBusy(isBusy());
}

// Reports only a missing agent; any other blocker of this provider yields nullopt.
std::optional<AgentCLI> AssistantAccountsSection::missingCLI() const
{
    const std::optional<AssistantSettings::Blocker> blocker = m_env.settings->blocker(ProviderKind::ClaudeCodeStreaming);
    if (blocker && blocker->kind == AssistantSettings::Blocker::Kind::MissingCLI && blocker->cli) return blocker->cli;
    return std::nullopt;
}

// Returns copies, so callers can loop over them while the store changes.
std::vector<AssistantAccount> AssistantAccountsSection::shownAccounts() const
{
    const bool missing = missingCLI().has_value();
    std::vector<AssistantAccount> shown;
    for (const AssistantAccount &account : accounts().accounts()) {
        if (!isClaudeKind(account)) continue;
        // Only the primary login is hidden when the agent is missing. An account with its own
        // command stays listed.
        if (missing && account.isPrimary()) continue;
        shown.push_back(account);
    }
    return shown;
}

bool AssistantAccountsSection::isRefreshing() const
{
    for (const auto &[id, entry] : m_env.usage->entries())
        if (entry.state == AccountUsageStore::State::Loading) return true;
    return false;
}

// Judged by the model currently chosen for the account; a model that can't be found counts as not
// supporting it.
bool AssistantAccountsSection::offersAuto(const AssistantAccount &account) const
{
    const AssistantModel *model = m_env.settings->findModel(account.kind(), account.id, m_env.settings->model(account));
    return model && model->supportsAutoMode;
}

std::optional<CLIUpdateCheck::Staleness> AssistantAccountsSection::outdatedAgent() const
{
    if (!m_env.updates) return std::nullopt;
    return m_env.updates->openStaleness(AgentCLI::claude());
}

void AssistantAccountsSection::updateAgent()
{
    if (m_env.updates) m_env.updates->runLocalUpdate(AgentCLI::claude());
}

// --- Rows ----------------------------------------------------------------------------

void AssistantAccountsSection::askToRemove(const AssistantAccount &account) { setEdited(m_removing, account); }

void AssistantAccountsSection::cancelRemove() { setEdited(m_removing, std::nullopt); }

void AssistantAccountsSection::confirmRemove(const AssistantAccount &account)
{
    // Uses stopFlow() and not cancelSignIn(), which would itself remove an account that is still
    // being added. A sign-in of another account keeps running.
    if (m_flow && m_flow->account.id == account.id) {
        // The removal takes the account; the sign-in only stops.
        stopFlow(true);
    }
    accounts().remove(account);
    // Cleared after the removal, because `account` may refer to the value held in `m_removing`.
    m_removing.reset();
    notify();
}

// Opens an edit with an account and closes it with nullopt. The removal, rename and command edits
// are separate, so opening one leaves the others as they are, while a second of the same kind
// replaces the first.
void AssistantAccountsSection::setEdited(std::optional<AssistantAccount> &edit, std::optional<AssistantAccount> account)
{
    edit = std::move(account);
    notify();
}

// An open rename doesn't count towards isBusy(), unlike an open command edit.
void AssistantAccountsSection::startRename(const AssistantAccount &account) { setEdited(m_renaming, account); }

void AssistantAccountsSection::cancelRename() { setEdited(m_renaming, std::nullopt); }

void AssistantAccountsSection::commitRename(const AssistantAccount &account, const std::string &name)
{
    accounts().rename(account.id, name);
    m_renaming.reset();
    // A cleared nickname gives the probed label its place back.
    if (name.empty()) accounts().refresh(account.id, true);
    notify();
}

void AssistantAccountsSection::startCommandEdit(const AssistantAccount &account) { setEdited(m_editingRunner, account); }

void AssistantAccountsSection::cancelCommandEdit() { setEdited(m_editingRunner, std::nullopt); }

void AssistantAccountsSection::commitCommandEdit(const AssistantAccount &account, const std::string &name, const std::string &command)
{
    // The runner is rewritten only when the command differs from the one in `account`, or when
    // that had none; a change of name alone leaves it untouched.
    if (!account.command || *account.command != command) accounts().updateRunner(command, account.id);
    accounts().rename(account.id, name);
    m_editingRunner.reset();
    accounts().refresh(account.id, true);
    notify();
}

void AssistantAccountsSection::takeAddRequest()
{
    if (!m_env.add) return;
    // Takes only the two Claude kinds, so a request of another kind is left for whoever handles
    // it.
    const std::optional<AccountAddRequest::Kind> kind =
        m_env.add->take({AccountAddRequest::Kind::ClaudeAccount, AccountAddRequest::Kind::ClaudeCommand});
    if (!kind) return;
    if (*kind == AccountAddRequest::Kind::ClaudeCommand) {
        // The command form and a command edit are not open together when the form is opened this
        // way.
        m_editingRunner.reset();
        m_runnerName.clear();
        m_runnerCommand = containerExample;
        m_addingRunner = true;
        notify();
        return;
    }
    // The account is created before the sign-in because the token storer needs its id. `isAdding`
    // marks it as provisional: cancelling before success removes it again.
    const AssistantAccount created = accounts().createAccount(ProviderKind::ClaudeCodeStreaming);
    beginSignIn(SignInFlow{created, true});
}

// --- Sign-in -------------------------------------------------------------------------

void AssistantAccountsSection::setInput(std::string text)
{
    // Doesn't notify, so typing a code triggers no redraw through `changed`.
    m_input = std::move(text);
}

void AssistantAccountsSection::setShowCode(bool show)
{
    if (storeIfChanged(m_showCode, show)) notify();
}

void AssistantAccountsSection::beginSignIn(const SignInFlow &flow)
{
    // Comes before the new flow is set: it ends the earlier sign-in and removes that one's account
    // if it was new and had not succeeded.
    cancelSignIn();
    m_flow = flow;
    // Reset so that the next success counts as a fresh turn in minterChanged().
    m_wasSucceeded = false;
    if (flow.account.isPrimary()) {
        // The primary account uses the agent's own login, so there is no folder to pass and the
        // callback has no token to store. Other accounts mint a token, which the storer saves
        // under their id.
        m_minter->start(AssistantTokenMinter::Job::login, std::nullopt, [](const std::string &) -> Result<void> { return success(); });
    } else {
        m_minter->start(AssistantTokenMinter::Job::token, flow.account.configDir, AssistantTokenMinter::tokenStorer(accounts(), flow.account.id));
    }
    notify();
}

void AssistantAccountsSection::cancelSignIn()
{
    if (!m_flow) {
        // Without a flow the minter is still told to stop, but nothing drawn has changed, so there
        // is no notification.
        m_minter->cancel();
        return;
    }
    // Copied because stopFlow() resets `m_flow`, while the account id is needed afterwards.
    const SignInFlow flow = *m_flow;
    // Read before stopFlow(), which cancels the minter.
    const bool succeeded = m_minter->phase().kind == AssistantTokenMinter::Phase::Kind::succeeded;
    // A new account that hasn't succeeded is dropped. A new one that succeeded but was not named
    // yet stays, and so does an existing account whose repeated sign-in was cancelled.
    const bool abandoned = flow.isAdding && !succeeded;
    stopFlow(abandoned);
    if (abandoned) {
        if (const AssistantAccount *stored = accounts().account(flow.account.id)) accounts().remove(*stored);
    }
    // False only when called from the destructor, where listeners must not be told.
    if (*m_alive) notify();
}

void AssistantAccountsSection::stopFlow(bool awaitAgentEnd)
{
    // Before its account goes the agent has ended: one still shutting down
    // could write the account's folder back. It ends at the termination
    // signal, or is killed after the grace.
    const std::shared_ptr<ChildTask> agent = awaitAgentEnd ? m_minter->process() : nullptr;
    m_minter->cancel();
    // Blocks the calling thread for at most the grace plus half a second. The result is ignored,
    // so teardown goes on even if the wait runs out.
    if (agent) (void)agent->waitUntilExit(ChildTask::terminationGrace + std::chrono::milliseconds(500));
    m_flow.reset();
    m_input.clear();
    m_showCode = false;
}

void AssistantAccountsSection::retrySignIn(const SignInFlow &flow)
{
    stopFlow();
    beginSignIn(flow);
}

void AssistantAccountsSection::finishSignIn(const SignInFlow &flow)
{
    // The minter's results are handed to the store before stopFlow() cancels the minter.
    accounts().completeSignIn(m_minter->confirmedSignIn(), m_minter->loginProbe(), flow.account.id);
    stopFlow();
    if (const AssistantAccount *stored = accounts().account(flow.account.id))
        if (canReadUsage(*stored)) refreshUsage(*stored, true);
    notify();
}

// Makes the account active only if it is usable and the present active one is not, so a working
// default is never replaced.
void AssistantAccountsSection::makeDefaultIfNeeded(const std::string &accountID)
{
    const AssistantAccount *made = accounts().account(accountID);
    if (!made || !accounts().isUsable(*made)) return;
    if (!accounts().isUsable(accounts().activeAccount())) accounts().setActiveID(accountID);
}

void AssistantAccountsSection::saveSignedInName(const SignInFlow &flow, const std::string &name)
{
    // An empty name leaves the flow open, with the account still unnamed.
    if (name.empty()) return;
    accounts().rename(flow.account.id, name);
    makeDefaultIfNeeded(flow.account.id);
    // Last, because it ends the flow.
    finishSignIn(flow);
}

void AssistantAccountsSection::submitCode() { m_minter->submitCode(m_input); }

void AssistantAccountsSection::minterChanged()
{
    const bool succeeded = m_minter->phase().kind == AssistantTokenMinter::Phase::Kind::succeeded;
    // Only the change into success counts. If the minter signals twice while succeeded, the second
    // signal finds `m_wasSucceeded` true and just notifies. A new account also just notifies,
    // since it waits for saveSignedInName().
    const bool turned = succeeded != m_wasSucceeded;
    m_wasSucceeded = succeeded;
    // A re-sign-in of an existing account ends by itself once the agent
    // confirms it.
    if (turned && succeeded && m_flow && !m_flow->isAdding) {
        finishSignIn(*m_flow);
        return;
    }
    notify();
}

// --- Command form --------------------------------------------------------------------

bool AssistantAccountsSection::canSaveCommandAccount() const
{
    return !trimmedText(m_runnerName).empty() && !trimmedText(m_runnerCommand).empty();
}

void AssistantAccountsSection::closeCommandForm()
{
    m_addingRunner = false;
    m_runnerName.clear();
    m_runnerCommand.clear();
    notify();
}

void AssistantAccountsSection::saveCommandAccount()
{
    const std::string name = trimmedText(m_runnerName), command = trimmedText(m_runnerCommand);
    // Repeats the test of canSaveCommandAccount() on the trimmed values that are stored: a name of
    // "  box " is saved as "box", and one of only spaces saves nothing and keeps the form open.
    if (name.empty() || command.empty()) return;
    const AssistantAccount added = accounts().addAccount(command, name);
    makeDefaultIfNeeded(added.id);
    m_addingRunner = false;
    m_runnerName.clear();
    m_runnerCommand.clear();
    accounts().refresh(std::nullopt, false);
    notify();
}

// --- Refreshes -----------------------------------------------------------------------

bool AssistantAccountsSection::canReadUsage(const AssistantAccount &account) const
{
    // These kinds have no usage reading here, whatever their sign-in state.
    if (account.kind() == ProviderKind::Claude || account.kind() == ProviderKind::Codex) return false;
    if (account.isPrimary()) return true;
    if (accounts().token(account)) return true;
    // An unset `signedOut` counts as signed in, so a new command account is read until it is known
    // to be signed out.
    if (account.hasRunner()) return !account.signedOut.value_or(false);
    return false;
}

void AssistantAccountsSection::refreshUsage(const AssistantAccount &account, bool force)
{
    std::optional<std::string> configDir, token;
    if (const AssistantAccount *stored = accounts().account(account.id)) {
        configDir = accounts().launchConfigDir(*stored);
        // An account with a command never gets a token passed; its read falls back to the login of
        // the agent that the command starts.
        if (!account.hasRunner()) token = accounts().token(*stored);
    }
    const std::string command = account.command.value_or("");
    // A blank command means the installed agent would run, so there is nothing to start when that
    // is missing. With a command set, the local agent's absence doesn't matter.
    if (trimmedText(command).empty() && m_env.availability &&
        m_env.availability->status(AgentCLI::claude()).kind == AgentCLIAvailability::Status::Kind::Missing)
        return;
    if (!m_env.usageRead) return;
    m_env.usage->refresh(account.id, force, 0, m_env.usageRead(token, configDir, command));
}

void AssistantAccountsSection::refreshAllUsage(bool force)
{
    for (const AssistantAccount &account : accounts().accounts())
        if (canReadUsage(account)) refreshUsage(account, force);
}

void AssistantAccountsSection::refreshModels(bool force)
{
    for (const AssistantAccount &account : shownAccounts()) {
        if (account.signedOut.value_or(false)) continue;
        const std::optional<std::string> token = accounts().token(account);
        // A plain account needs a non-empty token to run. The primary login and command accounts
        // bring their own login.
        if (!account.isPrimary() && !account.hasRunner() && !(token && !token->empty())) continue;
        std::optional<std::string> configDir;
        std::optional<std::string> launchToken;
        if (const AssistantAccount *stored = accounts().account(account.id)) {
            configDir = accounts().launchConfigDir(*stored);
            if (!account.hasRunner()) launchToken = accounts().token(*stored);
        }
        const AssistantCredential credential = launchToken ? AssistantCredential::token(*launchToken) : AssistantCredential::defaultLogin();
        settings().modelCatalog().refreshIfNeeded(account.id, credential, configDir, account.command.value_or(""), force);
    }
}

void AssistantAccountsSection::refreshAll()
{
    accounts().refresh(std::nullopt, true);
    refreshAllUsage(true);
    refreshModels(true);
}

void AssistantAccountsSection::probeLabelsIfDue()
{
    const std::optional<double> last = accounts().lastLabelProbe();
    // With a last probe at 100 s, nothing happens at 129 s and the labels are refreshed from 130 s
    // on. Without any earlier probe they are refreshed at once.
    if (!last || now() - *last >= labelProbeInterval) accounts().refresh(std::nullopt, false);
}

} // namespace tamb
