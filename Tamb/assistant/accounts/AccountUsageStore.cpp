#include "assistant/accounts/AccountUsageStore.h"

#include <chrono>

#include "foundation/Clock.h"

namespace tamb {

AccountUsageStore &AccountUsageStore::shared()
{
    static AccountUsageStore store;
    return store;
}

AccountUsageStore::AccountUsageStore(Clock *clock) : m_clock(clock ? clock : &Clock::system()) {}

void AccountUsageStore::refresh(const std::string &accountID, bool force, Fetch fetch, double maxAge)
{
    if (!fetch) return;
    Entry &entry = m_entries[accountID];
    if (entry.loading) return;
    const double now = std::chrono::duration<double>(m_clock->now().time_since_epoch()).count();
    if (!force && entry.lastAttempt && now - *entry.lastAttempt < maxAge) return;
    entry.loading = true;
    entry.lastAttempt = now;
    changed.emit(accountID);
    std::weak_ptr<bool> alive = m_alive;
    fetch([this, alive, accountID](std::optional<RateLimitStatus> status, std::optional<std::string> error) {
        if (!alive.lock()) return;
        Entry &entry = m_entries[accountID];
        entry.loading = false;
        entry.error = std::move(error);
        if (status) entry.status = std::move(status);
        changed.emit(accountID);
    });
}

const AccountUsageStore::Entry *AccountUsageStore::entry(const std::string &accountID) const
{
    auto found = m_entries.find(accountID);
    return found == m_entries.end() ? nullptr : &found->second;
}

void AccountUsageStore::forget(const std::string &accountID)
{
    if (m_entries.erase(accountID)) changed.emit(accountID);
}

void AccountUsageStore::setAvailableResets(const std::string &accountID, std::optional<long long> count)
{
    m_entries[accountID].availableResets = count;
    changed.emit(accountID);
}

} // namespace tamb
