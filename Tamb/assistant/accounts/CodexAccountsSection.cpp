/*
 * Keeps the Codex accounts of the settings up to date and carries out what the user does to them.
 * Signals from the stores, the catalog and the sign-in are passed on through one changed signal,
 * on which a view can redraw. Refreshes go out to the probe, the usage store and the model
 * catalog, and their results come back through those same signals. A completed sign-in leads into
 * the naming step, and the two together make up the busy flag reported through setBusy. The
 * accounts, sign-in, catalog and versions of the environment are used without a null check and
 * must be set.
 */
#include "assistant/accounts/CodexAccountsSection.h"

#include "agents/AgentCLI.h"
#include "agents/AgentCLIAvailability.h"
#include "agents/AgentRunner.h"
#include "assistant/accounts/AgentCLIVersions.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/CodexAccountProbe.h"
#include "assistant/accounts/CodexModelCatalog.h"
#include "assistant/accounts/CodexUsageRead.h"
#include "assistant/codex/CodexModelLineups.h"
#include "assistant/codex/CodexServerPool.h"
#include "assistant/codex/CodexSignIn.h"
#include "foundation/ChangedField.h"
#include "foundation/Dispatch.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

CodexAccountsSection::Environment CodexAccountsSection::sharedEnvironment()
{
    // usageRead, showSettings and setBusy stay empty: the constructor supplies the first, and the
    // others are skipped when empty.
    Environment environment;
    environment.accounts = &AssistantAccountStore::shared();
    environment.usage = &AccountUsageStore::shared();
    environment.catalog = &CodexModelCatalog::shared();
    environment.signIn = &CodexSignIn::shared();
    environment.pool = &CodexServerPool::shared();
    environment.versions = &AgentCLIVersions::shared();
    environment.probe = &CodexAccountProbe::shared();
    environment.availability = &AgentCLIAvailability::shared();
    return environment;
}

CodexAccountsSection::CodexAccountsSection(Environment environment) : m_env(std::move(environment))
{
    if (!m_env.usageRead) {
        // The pool pointer is copied out so that the function doesn't capture the section and can
        // be called after it has gone.
        CodexServerPool *pool = m_env.pool;
        m_env.usageRead = [pool](const std::optional<std::string> &home, const std::string &accountID) {
            return codexUsageRead(*pool, home, "local", accountID);
        };
    }
    // Not forced, so only accounts whose last check is old enough fetch their models again.
    m_watches.push_back(m_env.versions->updatesChanged.connect([this](long long) { refreshModels(std::nullopt, false); }));
    m_watches.push_back(m_env.signIn->completedChanged.connect([this] { signInCompleted(); }));
    m_watches.push_back(m_env.signIn->flowChanged.connect([this] {
        // A completed sign-in ends its flow just before it is announced, and
        // the naming step then keeps the section busy: the flag is read once
        // both have happened, so it does not drop for a moment.
        runOnMain([alive = std::weak_ptr<bool>(m_alive), this] {
            if (alive.lock()) busyMayHaveChanged();
        });
        changed.emit();
    }));
    m_watches.push_back(m_env.accounts->changed.connect([this] { changed.emit(); }));
    // The missing agent's notice follows each look for the agent, the first
    // one too when it answers after the section was made.
    if (m_env.availability) m_watches.push_back(m_env.availability->changed.connect([this] { changed.emit(); }));
    m_watches.push_back(m_env.catalog->probingChanged.connect([this](const std::string &) { changed.emit(); }));
    // Rows draw their account's usage and its redemptions.
    if (m_env.usage) m_watches.push_back(m_env.usage->entriesChanged.connect([this](const std::string &) { changed.emit(); }));
    // m_reportedBusy starts as false and only differences from it are reported, so the receiver is
    // first brought to the same value. A sign-in already running is then reported by the next
    // call.
    if (m_env.setBusy) m_env.setBusy(false);
    busyMayHaveChanged();
}

CodexAccountsSection::~CodexAccountsSection()
{
    // The watches go first, so that no signal sent by the cancel below reaches a section that is
    // being destroyed.
    m_watches.clear();
    m_env.signIn->cancel();
    if (m_env.setBusy && m_reportedBusy) m_env.setBusy(false);
}

std::vector<AssistantAccount> CodexAccountsSection::accounts() const { return m_env.accounts->accountsOfKinds({ProviderKind::Codex}); }

// The naming step counts as busy, so the flag holds from the start of a sign-in until the new
// account has its name.
bool CodexAccountsSection::isBusy() const { return m_env.signIn->flow().has_value() || m_naming.has_value(); }

bool CodexAccountsSection::isWorking() const
{
    for (const AssistantAccount &account : accounts()) {
        if (m_env.catalog->probing().contains(account.id)) return true;
        if (auto entry = m_env.usage->entry(account.id); entry && entry->state == AccountUsageStore::State::Loading) return true;
    }
    return false;
}

bool CodexAccountsSection::agentMissing() const
{
    return m_env.availability && m_env.availability->status(AgentCLI::codex()).kind == AgentCLIAvailability::Status::Kind::Missing;
}

// To be called after each change of the sign-in flow or of m_naming. setBusy hears only real
// changes, however often this runs.
void CodexAccountsSection::busyMayHaveChanged()
{
    const bool busy = isBusy();
    if (storeIfChanged(m_reportedBusy, busy)) if (m_env.setBusy) m_env.setBusy(busy);
}

bool CodexAccountsSection::signingIn(const AssistantAccount &account) const { return m_env.signIn->isSigningIn(account.id); }

std::vector<AssistantAccount> CodexAccountsSection::candidates(const std::optional<AssistantAccount> &account) const
{
    if (account) return {*account};
    return accounts();
}

// --- Refreshes ------------------------------------------------------------------------

void CodexAccountsSection::appear()
{
    // Only a sweep over all accounts sets the time compared here. With one at 100 s, showing the
    // section at 120 s starts none, while at 130 s the 30 seconds are up and it does.
    if (m_env.probe) {
        const std::optional<double> last = m_env.probe->lastSweep();
        if (!last || m_env.probe->clock().secondsSinceReferenceDate() - *last >= probeSweepInterval) m_env.probe->sweep(*m_env.accounts);
    }
    refreshUsage(std::nullopt, false);
    refreshModels(std::nullopt, false);
}

// Unlike appear, this ignores the age of the last sweep and forces both reads.
void CodexAccountsSection::refreshAll()
{
    if (m_env.probe) m_env.probe->sweep(*m_env.accounts);
    refreshUsage(std::nullopt, true);
    refreshModels(std::nullopt, true);
}

void CodexAccountsSection::refreshUsage(const std::optional<AssistantAccount> &account, bool force)
{
    if (agentMissing()) return;
    for (const AssistantAccount &candidate : candidates(account)) {
        // A home in the middle of its sign-in has no account to read yet,
        // and a read would start a second server beside the sign-in's.
        if (candidate.signedOut.value_or(false) || signingIn(candidate) || !candidate.configDir) continue;
        m_env.usage->refresh(candidate.id, force, 0, m_env.usageRead(candidate.configDir, candidate.id));
    }
}

void CodexAccountsSection::refreshModels(const std::optional<AssistantAccount> &account, bool force)
{
    if (agentMissing()) return;
    for (const AssistantAccount &candidate : candidates(account)) {
        if (candidate.signedOut.value_or(false) || signingIn(candidate)) continue;
        // Asked before the fetch is built, so that an account not yet due costs no look-up of its
        // home and token.
        if (!m_env.catalog->needsCheck(candidate.id, force)) continue;
        // The account's current record gives the home and the token; a
        // removed one fetches with neither.
        const AssistantAccount *current = m_env.accounts->account(candidate.id);
        // A token is looked up only for an account without a runner; one with a runner uses the
        // default login and passes its own command along.
        const bool local = !candidate.hasRunner();
        const std::optional<std::string> home = current ? m_env.accounts->launchConfigDir(*current) : std::nullopt;
        std::optional<std::string> token = current && local ? m_env.accounts->token(*current) : std::nullopt;
        const AssistantCredential credential = token ? AssistantCredential::token(*token) : AssistantCredential::defaultLogin();
        const AgentRunner runner{local ? std::string() : *candidate.command};
        m_env.catalog->refresh(candidate.id, force, codexLineupFetch(*m_env.pool, home, credential, runner, candidate.id, true));
    }
}

// The rename comes first and applies to any name; only one that is blank after trimming also
// starts a probe, and that probe covers just this account.
void CodexAccountsSection::commitName(const AssistantAccount &account, const std::string &name)
{
    m_env.accounts->rename(account.id, name);
    // With the nickname gone the label shows again: asked afresh, so it is
    // the server's current one.
    if (trimmed(name, WhiteSpace::Unicode).empty() && m_env.probe) m_env.probe->sweep(*m_env.accounts, account.id);
}

// --- Sign-in and naming -------------------------------------------------------------

void CodexAccountsSection::startSignIn(const AssistantAccount &account)
{
    m_env.signIn->start(account);
    busyMayHaveChanged();
    changed.emit();
}

// The account is looked up again after the cancel, because the caller's copy may be out of date or
// its record gone. One with a label or a nickname stays.
void CodexAccountsSection::cancelSignIn(const AssistantAccount &account)
{
    m_env.signIn->cancel();
    const AssistantAccount *current = m_env.accounts->account(account.id);
    if (current && !current->label && !current->nickname) remove(*current);
    busyMayHaveChanged();
    changed.emit();
}

void CodexAccountsSection::signInCompleted()
{
    const std::optional<std::string> id = m_env.signIn->completed();
    if (!id) return;
    // Taken once: with the id cleared, another call returns at the check above until a further
    // sign-in completes.
    m_env.signIn->clearCompleted();
    AssistantAccountStore &store = *m_env.accounts;
    // The account may have been removed while its sign-in ran; there is then nothing to name or
    // refresh.
    if (!store.account(*id)) return;
    store.markSignedIn(*id);
    // Copied after markSignedIn, so that the refreshes below, which skip signed-out accounts, see
    // the updated record.
    const AssistantAccount account = *store.account(*id);
    if (store.isUsable(account)) {
        // The new account becomes the active one only if the current choice can't be used. Without
        // a record for the active id, the first account in the store stands in as that choice, and
        // if it is usable the active id is left as it is.
        const AssistantAccount *chosen = store.account(store.activeID());
        if (!chosen && !store.accounts().empty()) chosen = &store.accounts().front();
        if (!chosen || !store.isUsable(*chosen)) store.setActiveID(account.id);
    }
    // Its label and plan.
    if (m_env.probe) m_env.probe->sweep(store, account.id);
    refreshModels(account, true);
    refreshUsage(account, true);
    // Set before the busy state is read, so the flag passes from the sign-in to the naming step
    // without dropping.
    m_naming = account;
    busyMayHaveChanged();
    changed.emit();
    if (m_env.showSettings) m_env.showSettings();
}

void CodexAccountsSection::finishNaming(const std::string &name)
{
    if (!m_naming) return;
    // A copy, since m_naming is reset before this method ends.
    const AssistantAccount account = *m_naming;
    commitName(account, name);
    m_naming.reset();
    busyMayHaveChanged();
    changed.emit();
}

// --- Rename and removal -----------------------------------------------------------------

void CodexAccountsSection::setRenaming(std::optional<AssistantAccount> account)
{
    m_renaming = std::move(account);
    changed.emit();
}

void CodexAccountsSection::askToRemove(const AssistantAccount &account)
{
    m_removing = account;
    changed.emit();
}

void CodexAccountsSection::confirmRemoval()
{
    if (!m_removing) return;
    const AssistantAccount account = *m_removing;
    // The question is closed before the removal starts, so a listener called during it finds none
    // pending.
    m_removing.reset();
    // Looked up again because the account may have gone while the question was open; then only the
    // question closes.
    if (const AssistantAccount *current = m_env.accounts->account(account.id)) {
        // Cancelled only if the flow belongs to this account; another account's sign-in goes on.
        if (m_env.signIn->hasFlow(current->id)) m_env.signIn->cancel();
        remove(*current);
    }
    changed.emit();
}

// Copies its argument first because callers pass a reference into the store, which would dangle
// once the record is removed. The home is retired in the pool before the record goes; a home that
// isn't the application's own is left alone.
void CodexAccountsSection::remove(const AssistantAccount &which)
{
    const AssistantAccount account = which; // the store's record goes below
    // Only a home of this application's own goes with its account.
    if (account.configDir && m_env.pool && AssistantAccountStore::isOwnHome(*account.configDir)) m_env.pool->retireHome(*account.configDir);
    m_env.accounts->remove(account);
}

void CodexAccountsSection::cancelRemoval()
{
    m_removing.reset();
    changed.emit();
}

} // namespace tamb
