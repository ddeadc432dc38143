/*
 * Feeds rate-limit statuses into the usage store and answers questions about plan, limits and
 * warnings from what the store then holds. A status passes through record(), which files its
 * windows, then its signal, then a refusal's limit; for the chat's own account it also plans a
 * wake-up and may ask for a reading. The wake-up runs expire(), which prunes, plans the next one
 * and reads again. Readings and limits live in the store, so services over the same store share
 * them. The gauge works from the store alone, with the time passed in.
 */
#include "assistant/accounts/UsageService.h"

#include <cmath>

#include <algorithm>
#include <chrono>

#include "assistant/accounts/AccountUsageStore.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"

#include <map>

namespace tamb {

UsageService::UsageService(AccountUsageStore &store, Clock *clock, DispatchQueue *queue)
    : m_store(store), m_clock(clock ? clock : &Clock::system()), m_queue(queue ? queue : &mainQueue())
{
}

UsageService::~UsageService()
{
    // Cancelling drops a wake-up still waiting; one that runs later anyway finds m_alive gone and
    // does nothing.
    if (m_expiry) m_expiry->cancel();
}

void UsageService::record(const RateLimitStatus &status, const std::string &modelName, const std::string &account)
{
    const std::optional<std::string> model = modelName.empty() ? std::nullopt : std::optional<std::string>(modelName);
    // Fetches the entry on each call instead of keeping the pointer, because ingestWindows() below
    // may change the plan it leads to.
    const auto storedPlan = [&]() -> std::optional<PlanUsage> {
        const AccountUsageStore::Entry *entry = m_store.storedEntry(account);
        return entry ? entry->plan : std::nullopt;
    };
    // Each window the status carries, under the bucket it fills in the
    // account's plan as it stands.
    std::map<PlanUsage::Bucket, UsageWindow> windows;
    // A key that fits no bucket is skipped. When two keys lead to the same bucket, emplace keeps
    // the window met first.
    for (const auto &[key, window] : status.windows)
        if (std::optional<PlanUsage::Bucket> bucket = PlanUsage::Bucket::forWindowKeyInPlan(key, model, storedPlan()))
            windows.emplace(*bucket, window);
    m_store.ingestWindows(windows, account);
    // Matched against the plan as it stands after the windows went in, so buckets this same status
    // filled are taken into account.
    const std::optional<PlanUsage::Bucket> bucket = PlanUsage::Bucket::forWindowKeyInPlan(status.limitType, model, storedPlan());
    m_store.recordSignal(status, bucket, account);
    const bool own = account == accountID();
    bool asks = status.status == "queued" || status.shouldWarn();
    if (status.status == "rejected") {
        ActiveLimit limit;
        limit.bucket = bucket;
        limit.label = bucket ? bucket->limitLabel() : usageWindowLabel(status.limitType);
        limit.resetKnown = status.resetsAt.has_value();
        // Without a bucket a limit is taken to last a week.
        const double interval = (bucket ? *bucket : PlanUsage::Bucket::weekly()).estimatedResetInterval();
        // A refusal without a reset time gets an estimated one, and resetKnown stays false so the
        // two can be told apart.
        limit.resetsAt = status.resetsAt.value_or(now().addingSeconds(interval));
        limit.isUsingOverage = status.isUsingOverage;
        // A limit that has lifted already blocks nothing, and is no reason to read.
        if (!(now() < limit.resetsAt)) return;
        m_store.block(limit, account);
        asks = true;
    }
    // Another account's status is stored and nothing more: the timer and the reading callback
    // serve only the own account.
    if (!own) return;
    scheduleExpiry();
    if (asks && status.windows.empty() && read) read(true, pollInterval());
}

std::vector<UsageService::ActiveLimit> UsageService::activeLimits(const std::string &modelName) const
{
    const std::optional<std::string> model = modelName.empty() ? std::nullopt : std::optional<std::string>(modelName);
    std::vector<ActiveLimit> limits;
    // A limit without a bucket, or with one that is not tied to a model, blocks every turn. A
    // model's limit counts only when a model is named and matches, so an empty modelName leaves
    // such limits out.
    for (const ActiveLimit &limit : m_store.activeLimits(accountID()))
        if (!limit.bucket || limit.bucket->kind != PlanUsage::Bucket::Kind::Model || (model && limit.bucket->applies(model)))
            limits.push_back(limit);
    return limits;
}

bool UsageService::planIsPartial() const
{
    const AccountUsageStore::Entry *entry = m_store.storedEntry(accountID());
    if (!entry) return false;
    const std::optional<PlanUsage> live = entry->livePlan(now());
    // With no entry or no live plan the answer is false, which gives pollInterval() its longer 600
    // s rather than 60 s.
    if (!live) return false;
    return !live->session || !live->weekly;
}

void UsageService::scheduleExpiry()
{
    // At most one wake-up is pending: the old one goes first, even when nothing turns up below to
    // wait for.
    if (m_expiry) m_expiry->cancel();
    m_expiry.reset();
    const std::string account = accountID();
    std::optional<Date> earliest;
    const auto consider = [&](Date at) {
        if (!earliest || at < *earliest) earliest = at;
    };
    for (const ActiveLimit &limit : m_store.activeLimits(account)) consider(limit.resetsAt);
    if (const std::optional<AccountUsageStore::Signal> signal = m_store.signal(account); signal && signal->status.resetsAt)
        consider(*signal->status.resetsAt);
    if (!earliest) return;
    // A reset further off than a day is looked at again in a day: an agent
    // may report one thousands of years ahead (or a damaged time), and the
    // timer's nanoseconds hold no more than 292 years.
    constexpr double longestWait = 24 * 3600;
    // A reset 300 s ahead waits 301 s, one already past waits 1 s, and one three days ahead waits
    // 86400 s. The extra second lets the reset time pass before expire() prunes.
    const double wait =
        std::min(longestWait, std::max(0.0, earliest->sinceReferenceDate - m_clock->secondsSinceReferenceDate()) + 1.0);
    // The callback holds a raw `this`, so it first checks through the weak pointer that the
    // service still exists. The account is captured by value: expire() prunes the one the timer
    // was set for, even if accountIDSource names another by then.
    std::weak_ptr<bool> alive = m_alive;
    m_expiry = m_clock->schedule(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(wait)), *m_queue,
                                 [this, alive, account] {
                                     if (alive.lock()) expire(account);
                                 });
}

void UsageService::expire(const std::string &account)
{
    // The handle belongs to the timer that has just fired, so it is dropped first. Pruning comes
    // before planning, or limits that have lifted would set the next wake-up. After a wake-up cut
    // short by the one-day cap nothing may have lifted; the rest of the wait is then planned here.
    m_expiry.reset();
    m_store.pruneBlocked(account);
    scheduleExpiry();
    if (read) read(true, pollInterval());
}

bool UsageService::isFirstReading(const std::string &accountID) const
{
    const AccountUsageStore::Entry *entry = m_store.storedEntry(accountID);
    // Loading with a plan already stored is a refresh, which isReading() reports and this does
    // not.
    return entry && entry->state == AccountUsageStore::State::Loading && !entry->plan;
}

bool UsageService::readingFailed(const std::string &accountID) const
{
    const AccountUsageStore::Entry *entry = m_store.storedEntry(accountID);
    return entry && entry->state == AccountUsageStore::State::Failed;
}

bool UsageService::isReading(const std::string &accountID) const
{
    const AccountUsageStore::Entry *entry = m_store.storedEntry(accountID);
    return entry && entry->state == AccountUsageStore::State::Loading;
}

std::optional<UsageResetCredits> UsageService::resetCredits(const std::string &accountID) const
{
    const AccountUsageStore::Entry *entry = m_store.storedEntry(accountID);
    return entry ? entry->resetCredits : std::nullopt;
}

AccountUsageStore::Entry::ResetState UsageService::resetState(const std::string &accountID) const
{
    const AccountUsageStore::Entry *entry = m_store.storedEntry(accountID);
    return entry ? entry->resetState : AccountUsageStore::Entry::ResetState::idle();
}

std::optional<PlanUsage::Bucket> UsageService::warningBucket(const std::string &modelLabel) const
{
    const std::optional<AccountUsageStore::Signal> signal = m_store.signal(accountID());
    if (!signal || !signal->status.shouldWarn()) return std::nullopt;
    // Only a bucket tied to a model is compared with the label; a session or weekly warning passes
    // for any model. A warning without a bucket gets through too, but the result is then empty, as
    // if there were no warning.
    if (signal->bucket && signal->bucket->kind == PlanUsage::Bucket::Kind::Model &&
        !PlanUsage::modelNamesMatch(signal->bucket->model, modelLabel))
        return std::nullopt;
    return signal->bucket;
}

Date UsageService::now() const { return Date{m_clock->secondsSinceReferenceDate()}; }

std::string UsageGauge::caption(const PlanUsage::Bucket &bucket, const UsageWindow &window)
{
    // The uncapitalised form continues the bucket's label, so that a full window reads "Weekly
    // limit reached".
    return bucket.limitLabel() + " " + window.percentLabel(false);
}

std::optional<UsageGauge::Reading> UsageGauge::reading(const AccountUsageStore &store, const std::string &accountID,
                                                       const std::string &modelLabel, Date now)
{
    const std::optional<AccountUsageStore::Entry> entry = store.entry(accountID);
    if (!entry) return std::nullopt;
    const std::optional<PlanUsage> live = entry->livePlan(now);
    if (!live) return std::nullopt;
    const std::optional<std::string> model = modelLabel.empty() ? std::nullopt : std::optional<std::string>(modelLabel);
    const auto tightest = live->tightestWindow(model);
    // Starts at fraction 0, Normal and no caption, and keeps those values when no window concerns
    // the model; a limit or signal can still raise the level.
    Reading reading;
    // The tightest window always has a readable fraction.
    if (tightest) reading.fraction = std::clamp(tightest->second.fraction, 0.0, 1.0);
    // The last rate-limit report counts only where it concerns the model.
    std::optional<AccountUsageStore::Signal> signal = store.signal(accountID);
    // A report without a bucket is kept, since it may concern any model.
    if (signal && signal->bucket && !signal->bucket->applies(model)) signal.reset();
    bool blocked = signal && (signal->status.status == "rejected" || signal->status.status == "queued");
    for (const UsageActiveLimit &limit : store.activeLimits(accountID))
        if (!limit.bucket || limit.bucket->applies(model)) blocked = true;
    // Blocked is decided first and wins over a warning: 0.95 blocks, 0.9 warns, and exactly 0.8 is
    // still normal. A refusal blocks even at fraction 0.
    if (blocked || reading.fraction >= 0.95) reading.level = Level::Blocked;
    else if (reading.fraction > 0.8 || (signal && signal->status.shouldWarn())) reading.level = Level::Warning;
    if (tightest) reading.caption = caption(tightest->first, tightest->second);
    return reading;
}

} // namespace tamb

