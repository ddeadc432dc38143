#include "assistant/accounts/UsageService.h"

#include <algorithm>
#include <chrono>

#include "assistant/accounts/AccountUsageStore.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"

namespace tamb {

namespace {
bool isLimiting(const RateLimitStatus &status)
{
    return status.status == "rejected" || status.status == "queued" || status.resetsAt.has_value();
}
} // namespace

UsageService::UsageService(AccountUsageStore &store, Clock *clock, DispatchQueue *queue)
    : m_store(store), m_clock(clock ? clock : &Clock::system()), m_queue(queue ? queue : &mainQueue())
{
}

UsageService::~UsageService()
{
    if (m_expiry) m_expiry->cancel();
}

void UsageService::record(const RateLimitStatus &status, const std::string &modelName, const std::string &accountID)
{
    std::erase_if(m_limits, [&](const ReportedLimit &limit) {
        return limit.accountID == accountID && limit.modelName == modelName;
    });
    if (isLimiting(status)) m_limits.push_back({accountID, modelName, status});
    scheduleExpiry();
    changed.emit();
}

std::optional<Date> UsageService::earliestReset(const std::string &modelName) const
{
    std::optional<Date> earliest;
    for (const auto &limit : m_limits) {
        if (limit.modelName != modelName || !limit.status.resetsAt) continue;
        if (!earliest || *limit.status.resetsAt < *earliest) earliest = limit.status.resetsAt;
    }
    return earliest;
}

bool UsageService::planIsPartial() const
{
    const AccountUsageStore::Entry *entry = m_store.storedEntry(accountID());
    if (!entry || !entry->plan) return false;
    return !entry->plan->session || !entry->plan->weekly;
}

void UsageService::scheduleExpiry()
{
    if (m_expiry) m_expiry->cancel();
    m_expiry.reset();
    const std::string account = accountID();
    std::optional<Date> earliest;
    for (const auto &limit : m_limits) {
        if (limit.accountID != account || !limit.status.resetsAt) continue;
        if (!earliest || *limit.status.resetsAt < *earliest) earliest = limit.status.resetsAt;
    }
    if (!earliest) return;
    const double wait = std::max(0.0, earliest->sinceReferenceDate - m_clock->secondsSinceReferenceDate()) + 1.0;
    std::weak_ptr<bool> alive = m_alive;
    m_expiry = m_clock->schedule(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(wait)), *m_queue,
                                 [this, alive] {
                                     if (alive.lock()) expire();
                                 });
}

void UsageService::expire()
{
    m_expiry.reset();
    const double now = m_clock->secondsSinceReferenceDate();
    const auto before = m_limits.size();
    std::erase_if(m_limits, [&](const ReportedLimit &limit) {
        return limit.status.resetsAt && limit.status.resetsAt->sinceReferenceDate <= now;
    });
    if (m_limits.size() != before) changed.emit();
    scheduleExpiry();
}

} // namespace tamb
