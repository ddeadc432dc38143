/*
 * Keeps each account's plan usage, banked resets, limits in force and latest rate limit signal,
 * and saves the first two across restarts. Figures come in through refresh, whose answer ends in
 * applyReading, or through ingestPlan and ingestWindows when a provider reports them unasked.
 * These change an entry through update, which tells listeners and writes to the defaults only when
 * a saved field changed. Limits are held apart from the plan and laid over it when entry is
 * called, so they lapse without the stored plan being rewritten.
 */
#include "assistant/accounts/AccountUsageStore.h"
#include "foundation/DecimalText.h"

#include <cmath>
#include <cstdio>


#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/model/SecretScrubber.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Log.h"
#include "foundation/ShortTime.h"
#include "foundation/Uuid.h"

namespace tamb {

namespace {

// The locale's short time of day, without a date.
std::string shortTimeOfDay(Date date)
{
    return shortTimeText(date.unixTime());
}

// The four fields that survive a restart.
struct SavedForm {
    std::optional<PlanUsage> plan;
    std::optional<Date> fetchedAt;
    std::optional<UsageResetCredits> resetCredits;
    std::optional<Date> resetsFetchedAt;
    // update compares the forms before and after a change with this, so a change of state or
    // failure alone causes no write.
    friend bool operator==(const SavedForm &, const SavedForm &) = default;

    static SavedForm of(const AccountUsageStore::Entry &entry)
    {
        return {entry.plan, entry.fetchedAt, entry.resetCredits, entry.resetsFetchedAt};
    }
};

void putDate(JSONValue::Object &object, const char *key, const std::optional<Date> &date)
{
    // JSON has no number for NaN or infinity, so such a date is left out and loads as absent.
    if (date && std::isfinite(date->sinceReferenceDate)) object[key] = JSONValue(date->sinceReferenceDate);
}

JSONValue savedJSON(const AccountUsageStore::Entry &entry)
{
    JSONValue::Object object;
    if (entry.plan) object["plan"] = entry.plan->toJSON();
    putDate(object, "fetchedAt", entry.fetchedAt);
    if (entry.resetCredits) object["resetCredits"] = entry.resetCredits->toJSON();
    putDate(object, "resetsFetchedAt", entry.resetsFetchedAt);
    return JSONValue(std::move(object));
}

bool hasSavedForm(const AccountUsageStore::Entry &entry)
{
    // A plan or a set of resets counts only together with its time. One complete pair is enough,
    // and savedJSON then writes whichever of the four fields are present.
    return (entry.plan && entry.fetchedAt) || (entry.resetCredits && entry.resetsFetchedAt);
}

Result<std::optional<Date>> savedDate(const JSONValue::Object &object, const char *key)
{
    auto found = object.find(key);
    // A missing key and a null both mean no date; any other value that is not a number is an
    // error.
    if (found == object.end() || found->second.isNull()) return std::optional<Date>();
    auto number = found->second.asNumber();
    if (!number) return Error(std::string("\"") + key + "\" is not a number");
    return std::optional<Date>(Date{*number});
}

// One bad field fails the whole entry rather than giving half of it, and load then keeps the raw
// value aside. Only the saved fields are filled in; the rest keep the defaults of a new Entry.
Result<AccountUsageStore::Entry> entryFromSaved(const JSONValue &value)
{
    const JSONValue::Object *object = value.asObject();
    if (!object) return Error("not an object");
    AccountUsageStore::Entry entry;
    if (auto found = object->find("plan"); found != object->end() && !found->second.isNull()) {
        auto plan = PlanUsage::fromJSON(found->second);
        if (!plan) return plan.error();
        entry.plan = std::move(plan.value());
    }
    auto fetchedAt = savedDate(*object, "fetchedAt");
    if (!fetchedAt) return fetchedAt.error();
    entry.fetchedAt = fetchedAt.value();
    if (auto found = object->find("resetCredits"); found != object->end() && !found->second.isNull()) {
        auto credits = UsageResetCredits::fromJSON(found->second);
        if (!credits) return credits.error();
        entry.resetCredits = std::move(credits.value());
    }
    auto resetsFetchedAt = savedDate(*object, "resetsFetchedAt");
    if (!resetsFetchedAt) return resetsFetchedAt.error();
    entry.resetsFetchedAt = resetsFetchedAt.value();
    // Older saves stamped banked resets with the plan's time only.
    if (entry.resetCredits && !entry.resetsFetchedAt) entry.resetsFetchedAt = entry.fetchedAt;
    return entry;
}

bool sameWindow(const std::optional<UsageWindow> &a, const std::optional<UsageWindow> &b) { return a == b; }

} // namespace

// --- Value types ---------------------------------------------------------------------

std::string AccountUsageStore::Failure::summary() const
{
    // Each opening leaves its parenthesis open for the elapsed time. With NoAnswer, 12 seconds and
    // turned set, the result is "no answer (12.0s), turn sent".
    const char *opening = "no answer (";
    switch (cause) {
    case Cause::NoAnswer: opening = "no answer ("; break;
    case Cause::NoLimits: opening = "no plan limits in the answer ("; break;
    case Cause::TurnFailed: opening = "the turn ended without rate limits ("; break;
    case Cause::Refused: opening = "the turn was refused ("; break;
    }
    // Not the locale's decimal point: this line goes to the log as well.
    const std::string seconds = fixedDecimal(elapsed, 1) + "s";
    std::vector<std::string> parts{std::string(opening) + seconds + ")"};
    if (cause == Cause::NoAnswer && turned) parts.emplace_back("turn sent");
    if (!detail.empty()) parts.push_back(detail);
    if (droppedNotice) {
        // Names the model when the notice has one, otherwise the label of its limit type.
        std::string part = "dropped " + (droppedNotice->model ? *droppedNotice->model : usageWindowLabel(droppedNotice->limitType)) + " refusal";
        if (droppedNotice->resetsAt) part += " (reset " + shortTimeOfDay(*droppedNotice->resetsAt) + ")";
        part += ": window already reset";
        parts.push_back(std::move(part));
    }
    std::string joined;
    for (const std::string &part : parts) joined += (joined.empty() ? "" : ", ") + part;
    return joined;
}

std::optional<PlanUsage> AccountUsageStore::Entry::livePlan(Date now) const
{
    if (!plan) return std::nullopt;
    PlanUsage live = plan->droppingExpiredWindows(now);
    // A plan whose windows have all expired counts as no plan, so bars falls back to the
    // placeholders and refresh does not hold back on its account.
    if (!live.hasWindows()) return std::nullopt;
    return live;
}

bool AccountUsageStore::Entry::isAtLimit(Date now) const
{
    // Expired windows are already gone from the live plan, so a limit ends by itself at its reset
    // time. Limits held by block count only on a view from entry, which has them laid over the
    // plan.
    auto live = livePlan(now);
    if (!live) return false;
    if (live->session && live->session->atLimit) return true;
    return live->weekly && live->weekly->atLimit;
}

bool AccountUsageStore::Entry::isStale(Date now) const
{
    // A reading at its limit is not stale, however old. Once that window expires, isAtLimit turns
    // false and the age counts again.
    if (isAtLimit(now)) return false;
    if (!fetchedAt) return false;
    return now.secondsSince(*fetchedAt) >= staleAfter;
}

bool AccountUsageStore::Entry::showsOldReading(Date now) const
{
    if (isStale(now)) return true;
    // A failed read leaves the earlier plan in place, so what is shown then is old even when its
    // age is still below staleAfter.
    return state == State::Failed && plan && !isAtLimit(now);
}

std::vector<PlanUsage::Bar> AccountUsageStore::Entry::bars(Date now) const
{
    if (auto live = livePlan(now)) return live->bars();
    return PlanUsage::placeholderBars();
}

AccountUsageStore::Entry::Caption AccountUsageStore::Entry::caption(Date now) const
{
    // A running read comes before all else. A failure is kept silent while the account is at its
    // limit, and an idle entry shows its fetch time only once it is stale.
    switch (state) {
    case State::Loading: return Caption::of(Caption::Kind::Refreshing);
    case State::Failed: return Caption::of(isAtLimit(now) ? Caption::Kind::Silent : Caption::Kind::Failed);
    case State::Idle: break;
    }
    if (fetchedAt && isStale(now)) return Caption::at(*fetchedAt);
    return Caption::of(Caption::Kind::Silent);
}

// --- The store -----------------------------------------------------------------------

AccountUsageStore &AccountUsageStore::shared()
{
    static AccountUsageStore store(&appDefaults(), nullptr);
    // Runs once, on the first call, after the store has been built. Only the shared store is tied
    // to the account store here; one made through a constructor is not.
    static const bool hooked = [] {
        store.markSignedIn = [](const std::string &accountID) { AssistantAccountStore::shared().markSignedIn(accountID); };
        return true;
    }();
    (void)hooked;
    return store;
}

// In a debug or test run refresh starts no reads unless canRead is replaced.
bool AccountUsageStore::defaultCanRead() { return !isDebugOrTestRun(); }

// Without a defaults store both load and persist return at once, so this store lives in memory
// only.
AccountUsageStore::AccountUsageStore(Clock *clock) : AccountUsageStore(nullptr, clock) {}

AccountUsageStore::AccountUsageStore(DefaultsStore *defaults, Clock *clock)
    : canRead(&AccountUsageStore::defaultCanRead), m_clock(clock ? clock : &Clock::system()), m_defaults(defaults)
{
    load();
}

Date AccountUsageStore::now() const { return Date{m_clock->secondsSinceReferenceDate()}; }

// Gives the entry as held, without the limits that entry lays over it. The pointer leads into
// m_entries and must not be used after forget has erased the account.
const AccountUsageStore::Entry *AccountUsageStore::storedEntry(const std::string &accountID) const
{
    auto found = m_entries.find(accountID);
    return found == m_entries.end() ? nullptr : &found->second;
}

std::optional<Date> AccountUsageStore::lastAttempt(const std::string &accountID) const
{
    auto found = m_lastAttempt.find(accountID);
    return found == m_lastAttempt.end() ? std::nullopt : std::optional<Date>(found->second);
}

// A limit or signal whose bucket the stored plan shows with a different
// reset time (beyond the slack) belongs to a window that has ended.
bool AccountUsageStore::isSuperseded(const std::optional<PlanUsage::Bucket> &bucket, const std::optional<Date> &resetsAt,
                                     const std::string &accountID) const
{
    // Without a bucket or a reset time there is nothing to compare, so the limit or signal stands.
    if (!bucket || !resetsAt) return false;
    const Entry *stored = storedEntry(accountID);
    if (!stored || !stored->plan) return false;
    auto window = stored->plan->window(*bucket);
    // A stored window with no reset time, or one already past, says nothing about the current
    // window and cannot supersede anything.
    if (!window || !window->resetsAt || *window->resetsAt <= now()) return false;
    // The distance counts both ways: a stored reset well before the limit's supersedes it just as
    // one well after does.
    return std::fabs(window->resetsAt->secondsSince(*resetsAt)) > sameWindowSlack;
}

std::vector<UsageActiveLimit> AccountUsageStore::activeLimits(const std::string &accountID) const
{
    std::vector<UsageActiveLimit> active;
    auto found = m_blocked.find(accountID);
    if (found == m_blocked.end()) return active;
    const Date current = now();
    for (const UsageActiveLimit &limit : found->second) {
        if (!(limit.resetsAt > current)) continue;
        // A reset time that is not known for certain is passed as none, because comparing it with
        // the plan's could drop a limit still in force. Such a limit ends only when its own
        // resetsAt passes.
        if (isSuperseded(limit.bucket, limit.resetKnown ? std::optional<Date>(limit.resetsAt) : std::nullopt, accountID)) continue;
        active.push_back(limit);
    }
    return active;
}

PlanUsage AccountUsageStore::applyingBlocked(PlanUsage plan, const std::string &accountID) const
{
    for (const UsageActiveLimit &limit : activeLimits(accountID)) {
        // A limit without a bucket belongs to no window of the plan; it shows up only through
        // activeLimits.
        if (!limit.bucket) continue;
        // A bucket the plan lacks gets a new window, so the limit is visible even if no reading
        // has covered it.
        UsageWindow window = plan.window(*limit.bucket).value_or(UsageWindow{});
        window.fraction = 1.0;
        window.atLimit = true;
        // An uncertain reset time must not replace the one the plan already has.
        if (limit.resetKnown) window.resetsAt = limit.resetsAt;
        plan.settingWindow(window, *limit.bucket);
    }
    return plan;
}

std::optional<AccountUsageStore::Entry> AccountUsageStore::entry(const std::string &accountID) const
{
    const Entry *stored = storedEntry(accountID);
    if (!stored) return std::nullopt;
    Entry view = *stored;
    // Works on the copy. Without a plan nothing is laid over, so a limit alone does not make one
    // appear.
    if (view.plan) view.plan = applyingBlocked(*view.plan, accountID);
    return view;
}

void AccountUsageStore::block(const UsageActiveLimit &limit, const std::string &accountID)
{
    // A limit that has already ended is dropped without telling anyone.
    if (!(limit.resetsAt > now())) return;
    std::vector<UsageActiveLimit> &list = m_blocked[accountID];
    // One limit is held for each label: a newer one replaces the older, while limits with other
    // labels stay.
    std::erase_if(list, [&](const UsageActiveLimit &held) { return held.label == limit.label; });
    list.push_back(limit);
    blockedChanged.emit(accountID);
}

void AccountUsageStore::dropLapsedSignal(const std::string &accountID)
{
    // A signal that is past its reset or superseded reads as none, and only then is it erased. An
    // account that never had a signal takes the same path, so signalsChanged can fire with nothing
    // removed.
    if (signal(accountID)) return;
    m_signals.erase(accountID);
    signalsChanged.emit(accountID);
}

void AccountUsageStore::pruneBlocked(const std::string &accountID)
{
    // The limits still in force are copied out first, since activeLimits reads the very list that
    // is replaced below.
    std::vector<UsageActiveLimit> active = activeLimits(accountID);
    if (active.empty()) m_blocked.erase(accountID);
    else m_blocked[accountID] = std::move(active);
    blockedChanged.emit(accountID);
    dropLapsedSignal(accountID);
}

void AccountUsageStore::clearBlocked(const std::string &accountID)
{
    // When no limits were held, nothing is emitted and the signal is left as it is.
    if (!m_blocked.erase(accountID)) return;
    blockedChanged.emit(accountID);
    dropLapsedSignal(accountID);
}

std::optional<AccountUsageStore::Signal> AccountUsageStore::signal(const std::string &accountID) const
{
    auto found = m_signals.find(accountID);
    if (found == m_signals.end()) return std::nullopt;
    const Signal &stored = found->second;
    // A lapsed signal is only hidden here, as this method is const; dropLapsedSignal does the
    // erasing.
    if (stored.status.resetsAt && *stored.status.resetsAt <= now()) return std::nullopt;
    if (isSuperseded(stored.bucket, stored.status.resetsAt, accountID)) return std::nullopt;
    return stored;
}

void AccountUsageStore::recordSignal(const RateLimitStatus &status, const std::optional<PlanUsage::Bucket> &bucket,
                                     const std::string &accountID)
{
    // Each account holds one signal, so a new one replaces the last whatever its bucket.
    m_signals[accountID] = Signal{status, bucket};
    signalsChanged.emit(accountID);
}

// --- Reads ---------------------------------------------------------------------------

void AccountUsageStore::refresh(const std::string &accountID, bool force, double interval, Read read)
{
    if (!read) return;
    if (!canRead || !canRead()) return;
    // One read at a time for each account. force does not get past this or the next test; it skips
    // only the tests of time below.
    if (m_reads.contains(accountID)) return;
    const std::optional<Entry> view = entry(accountID);
    // During a redeem no read may start, just as beginRedeem drops the one under way.
    if (view && (view->resetState.kind == Entry::ResetState::Kind::Redeeming || view->state == State::Loading)) return;
    const Date current = now();
    if (!force) {
        // A positive interval counts from the last attempt, whether or not it succeeded: with 60,
        // an attempt 40 seconds ago stops this one and an attempt 60 seconds ago does not.
        // Otherwise only a live plan younger than staleAfter holds the read back.
        if (interval > 0) {
            auto attempted = lastAttempt(accountID);
            if (attempted && current.secondsSince(*attempted) < interval) return;
        } else if (view && view->livePlan(current)) {
            if (!view->fetchedAt || current.secondsSince(*view->fetchedAt) < staleAfter) return;
        }
    }
    m_lastAttempt[accountID] = current;
    const std::string readID = Uuid::random().toString();
    // Registered and marked as loading before read is called, because the callback may run before
    // read returns. Its answer would otherwise be dropped as unknown, or its result overwritten by
    // the loading state.
    m_reads[accountID] = readID;
    markLoading(accountID);
    // The callback may outlive the store, so it holds only a weak pointer and checks it before it
    // touches any member.
    std::weak_ptr<bool> alive = m_alive;
    read([this, alive, accountID, readID](std::optional<Reading> reading) {
        if (!alive.lock()) return;
        auto current = m_reads.find(accountID);
        // beginRedeem and forget erase the id, and a later read has another one, so an answer that
        // was given up on stops here.
        if (current == m_reads.end() || current->second != readID) return;
        // Removed before the reading is applied, so listeners told of the result no longer find
        // this read in m_reads.
        m_reads.erase(current);
        applyReading(reading, accountID);
    });
}

void AccountUsageStore::markLoading(const std::string &accountID)
{
    update(accountID, [](Entry &entry) { entry.state = State::Loading; });
}

void AccountUsageStore::storePlan(const std::string &accountID, const PlanUsage &plan)
{
    update(accountID, [&](Entry &entry) {
        entry.plan = plan;
        // The plan's own time is taken, not the clock's, so a plan read earlier shows its true
        // age.
        entry.fetchedAt = plan.fetchedAt;
        entry.state = State::Idle;
    });
}

void AccountUsageStore::applyReading(const std::optional<Reading> &reading, const std::string &accountID)
{
    // The plan goes in before the quota, because applyQuota reads the stored plan to turn a
    // refusal into a limit, and held limits are checked against its reset times. An answer with a
    // plan also marks the account as signed in.
    if (reading && reading->plan) {
        if (markSignedIn) markSignedIn(accountID);
        storePlan(accountID, *reading->plan);
    }
    std::optional<UsageLimitNotice> dropped;
    if (reading) dropped = applyQuota(reading->quota, accountID);
    if (reading && !reading->resets.unchanged) recordResetCredits(reading->resets.credits, accountID);
    // Any one useful part makes the read a success. A reading that brings only a refusal whose
    // notice gave no limit has dropped set and counts as failed, with that notice added to the
    // failure.
    const bool succeeded = reading
        && (reading->plan || !reading->resets.unchanged || (reading->quota.kind != PlanUsage::Quota::Kind::Unknown && !dropped));
    if (succeeded) {
        update(accountID, [](Entry &entry) {
            entry.state = State::Idle;
            entry.failure.reset();
        });
        return;
    }
    // No reading at all, or one without a failure of its own, is recorded with a default Failure.
    Failure failure = reading && reading->failure ? *reading->failure : Failure{};
    failure.droppedNotice = dropped;
    Log::assistant().error(scrubSecrets("usage read failed for " + accountID + ": " + failure.summary()));
    // The plan and its time are not touched, so the last known bars stay on show beside the
    // failure, and nothing is written to the defaults.
    update(accountID, [&](Entry &entry) {
        entry.state = State::Failed;
        entry.failure = failure;
    });
}

// Returns the notice only when a refusal could not be turned into a limit; in the other cases the
// result is empty.
std::optional<UsageLimitNotice> AccountUsageStore::applyQuota(const PlanUsage::Quota &quota, const std::string &accountID)
{
    switch (quota.kind) {
    case PlanUsage::Quota::Kind::Blocked: block(quota.limit, accountID); return std::nullopt;
    case PlanUsage::Quota::Kind::Refused: {
        const Entry *stored = storedEntry(accountID);
        auto limit = UsageActiveLimit::fromNotice(quota.notice, stored ? stored->plan : std::nullopt, now());
        if (!limit) return quota.notice;
        block(*limit, accountID);
        return std::nullopt;
    }
    // Clear lifts all limits held for the account, while Unknown leaves them as they are.
    case PlanUsage::Quota::Kind::Clear: clearBlocked(accountID); return std::nullopt;
    case PlanUsage::Quota::Kind::Unknown: return std::nullopt;
    }
    return std::nullopt;
}

// --- Provider reports ----------------------------------------------------------------

void AccountUsageStore::ingestPlan(const std::optional<PlanUsage> &plan, const PlanUsage::Quota &quota, const std::string &accountID)
{
    if (plan) {
        // The comparison uses the view with limits laid over it, so a report that repeats what is
        // already shown stores nothing. Only the session and weekly windows are compared.
        const std::optional<Entry> view = entry(accountID);
        const std::optional<PlanUsage> shown = view ? view->plan : std::nullopt;
        const bool same = sameWindow(plan->session, shown ? shown->session : std::nullopt)
            && sameWindow(plan->weekly, shown ? shown->weekly : std::nullopt);
        if (!same) {
            storePlan(accountID, *plan);
            // storePlan sets the state to idle, but a read is still under way here, so the loading
            // state is put back until its answer arrives.
            if (m_reads.contains(accountID)) markLoading(accountID);
        }
    }
    (void)applyQuota(quota, accountID);
}

void AccountUsageStore::ingestWindows(const std::map<PlanUsage::Bucket, UsageWindow> &windows, const std::string &accountID)
{
    if (windows.empty()) return;
    const Date current = now();
    // A report counts as an attempt even when it changes nothing, so a refresh with an interval
    // waits from this moment.
    m_lastAttempt[accountID] = current;
    const Entry *stored = storedEntry(accountID);
    // After a failure the shortcut is not taken even for equal windows, because update below must
    // still clear the failure.
    if (stored && stored->state != State::Failed && stored->plan) {
        bool allSame = true;
        for (const auto &[bucket, window] : windows) {
            if (stored->plan->window(bucket) != std::optional<UsageWindow>(window)) {
                allSame = false;
                break;
            }
        }
        if (allSame) return;
    }
    // Starts from the stored plan so that windows missing from the report survive: a report of the
    // session alone keeps the weekly window.
    PlanUsage plan = stored && stored->plan ? *stored->plan : PlanUsage{std::nullopt, std::nullopt, {}, current};
    for (const auto &[bucket, window] : windows) plan.settingWindow(window, bucket);
    plan.fetchedAt = current;
    update(accountID, [&](Entry &entry) {
        entry.plan = plan;
        entry.fetchedAt = plan.fetchedAt;
        // Only a failure is reset. A loading state stays, since the read it stands for has yet to
        // answer.
        if (entry.state == State::Failed) {
            entry.state = State::Idle;
            entry.failure.reset();
        }
    });
}

// --- Banked resets -------------------------------------------------------------------

void AccountUsageStore::recordResetCredits(const std::optional<UsageResetCredits> &credits, const std::string &accountID)
{
    const Date current = now();
    const bool written = update(accountID, [&](Entry &entry) {
        // An empty value is recorded as well and replaces the credits held before.
        entry.resetCredits = credits;
        entry.resetsFetchedAt = current;
    });
    // Every recording is a fresh reading: written even within one clock tick.
    if (!written) persist();
}

bool AccountUsageStore::beginRedeem(const std::string &accountID)
{
    // A second redeem is turned away until setResetMessage has ended the first.
    if (const Entry *stored = storedEntry(accountID); stored && stored->resetState.kind == Entry::ResetState::Kind::Redeeming)
        return false;
    // Dropping the id makes the answer of a running read go unused, so figures from before the
    // redeem cannot overwrite those after it.
    m_reads.erase(accountID);
    update(accountID, [](Entry &entry) {
        // The dropped read will never end its own loading state, and refresh would refuse to start
        // another while it lasted.
        if (entry.state == State::Loading) entry.state = State::Idle;
        entry.resetState = Entry::ResetState::redeeming();
    });
    return true;
}

void AccountUsageStore::consumeResetCredit(const std::optional<std::string> &creditID, const std::string &accountID)
{
    const Entry *stored = storedEntry(accountID);
    if (!stored || !stored->resetCredits) return;
    UsageResetCredits credits = *stored->resetCredits;
    // The count stops at zero: 1 becomes 0, and a further call leaves it at 0. It falls even if
    // the list below is absent or holds no matching credit.
    credits.availableCount = std::max<int64_t>(0, credits.availableCount - 1);
    if (credits.credits) {
        std::vector<UsageResetCredit> &list = *credits.credits;
        if (creditID) {
            std::erase_if(list, [&](const UsageResetCredit &credit) { return credit.id == *creditID; });
        } else {
            // Without an id the first credit usable now is taken out; expired or otherwise
            // unusable ones before it stay in the list.
            const Date current = now();
            auto usable = std::find_if(list.begin(), list.end(), [&](const UsageResetCredit &credit) { return credit.isUsable(current); });
            if (usable != list.end()) list.erase(usable);
        }
    }
    // resetsFetchedAt keeps its value, as this is a local adjustment and not a new reading.
    update(accountID, [&](Entry &entry) { entry.resetCredits = credits; });
}

void AccountUsageStore::setResetMessage(const std::optional<std::string> &message, const std::string &accountID)
{
    // update would create an entry for an unknown account, for instance one forgotten while its
    // redeem was running.
    if (!storedEntry(accountID)) return;
    update(accountID, [&](Entry &entry) {
        // Either outcome replaces the redeeming state, which lets refresh and beginRedeem work
        // again.
        entry.resetState = message ? Entry::ResetState::showing(*message) : Entry::ResetState::idle();
    });
}

// --- Persistence ---------------------------------------------------------------------

bool AccountUsageStore::update(const std::string &accountID, const std::function<void(Entry &)> &change)
{
    // Creates the entry if the account has none yet.
    Entry &entry = m_entries[accountID];
    const SavedForm before = SavedForm::of(entry);
    change(entry);
    // Taken before listeners run, because one of them may forget the account and leave the
    // reference dangling. Nothing below reads entry again.
    const SavedForm after = SavedForm::of(entry);
    entriesChanged.emit(accountID);
    // The result tells whether a saved field changed; recordResetCredits uses it to decide on a
    // write of its own.
    if (before == after) return false;
    persist();
    return true;
}

void AccountUsageStore::persist()
{
    if (!m_defaults) return;
    JSONValue::Object saved;
    // The whole object is rebuilt on each write, so an account left out here disappears from the
    // defaults unless it is held in m_unreadable.
    for (const auto &[id, entry] : m_entries) {
        if (hasSavedForm(entry)) saved[id] = savedJSON(entry);
    }
    for (auto held = m_unreadable.begin(); held != m_unreadable.end();) {
        // The write replaces the whole key, so a member that could not be read is put back in its
        // raw form as long as no entry of the same id is saved.
        if (!saved.contains(held->first)) {
            saved[held->first] = held->second;
            ++held;
            continue;
        }
        // A fresh reading takes the member's place: the old text goes to the
        // log rather than vanishing unseen.
        Log::assistant().error(scrubSecrets("usage: replacing the unreadable stored usage of " + held->first + ": "
                                            + held->second.serialize()));
        // erase returns the next element, which is why the loop header has no increment.
        held = m_unreadable.erase(held);
    }
    m_defaults->setValue(storeKey, JSONValue(std::move(saved)));
}

void AccountUsageStore::load()
{
    if (!m_defaults) return;
    std::optional<JSONValue> stored = m_defaults->value(storeKey);
    if (!stored || stored->isNull()) return;
    const JSONValue::Object *members = stored->asObject();
    if (!members) {
        // Not ours to lose: kept beside the key, where the next write of the
        // usage cannot replace it.
        const std::string asideKey = std::string(storeKey) + ".unreadable";
        Log::assistant().error("usage: the stored plan usage is not an object; kept under " + asideKey);
        m_defaults->setValue(asideKey, *stored);
        return;
    }
    for (const auto &[id, value] : *members) {
        // Each member is read on its own, so one that cannot be read does not cost the others.
        auto entry = entryFromSaved(value);
        if (!entry) {
            Log::assistant().error("usage: the stored plan usage of " + id + " could not be read (" + entry.error().message
                                   + "); kept as it was");
            // persist writes this raw value back with every save until a reading for the account
            // replaces it or forget removes it.
            m_unreadable[id] = value;
            continue;
        }
        // Set directly and not through update, so loading neither emits nor writes back what it
        // has just read.
        m_entries[id] = std::move(entry.value());
    }
}

void AccountUsageStore::forget(const std::string &accountID)
{
    // Without its id a late answer is ignored; applied, it would bring the account's entry back
    // through update.
    m_reads.erase(accountID);
    m_lastAttempt.erase(accountID);
    m_blocked.erase(accountID);
    blockedChanged.emit(accountID);
    m_signals.erase(accountID);
    signalsChanged.emit(accountID);
    m_entries.erase(accountID);
    entriesChanged.emit(accountID);
    // Must go before persist, which would otherwise write the raw value back and keep the account
    // in the defaults.
    m_unreadable.erase(accountID);
    persist();
}

std::vector<Connection> AccountUsageStore::followAll(const std::function<void(const std::string &)> &changed)
{
    std::vector<Connection> connections;
    // The same callback hangs on all three signals, so one action can call it more than once:
    // forget calls it three times with the same id.
    connections.push_back(entriesChanged.connect(changed));
    connections.push_back(blockedChanged.connect(changed));
    connections.push_back(signalsChanged.connect(changed));
    return connections;
}

} // namespace tamb
