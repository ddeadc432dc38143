#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/PlanUsage.h"
#include "assistant/model/TurnStatus.h"
#include "foundation/Observable.h"

namespace tamb {

class AccountUsageStore;
class Clock;
class DispatchQueue;
class WorkItem;

// What an account's ring shows of its plan: the fraction used of the
// tightest window that concerns the model (0…1), how alarming that is
// (blocked from 0.95, or while a limit or a refusal that applies to the
// model stops the account; a warning above 0.8, or when the account's last
// rate-limit report for the model warns), and that window's caption.
struct UsageGauge {
    enum class Level { Normal, Warning, Blocked };
    struct Reading {
        double fraction = 0;
        Level level = Level::Normal;
        std::optional<std::string> caption;
        friend bool operator==(const Reading &, const Reading &) = default;
    };
    // "Session (5h) 42%", "Weekly limit reached".
    static std::string caption(const PlanUsage::Bucket &bucket, const UsageWindow &window);
    // None without a usage entry or a live window.
    static std::optional<Reading> reading(const AccountUsageStore &store, const std::string &accountID, const std::string &modelLabel,
                                          Date now);
};

// One chat's view of plan usage and limits. The chat installs the two
// callbacks: which account it runs under, and how to read that account's
// usage. Main thread only.
class UsageService {
public:
    // A limit that blocks an account (kept in the usage store).
    using ActiveLimit = UsageActiveLimit;
    // The limit a usage-limit refusal stands for, given the account's
    // stored plan; nothing once its reset time is not after `now`.
    static std::optional<ActiveLimit> activeLimit(const UsageLimitNotice &notice, const std::optional<PlanUsage> &plan, Date now)
    {
        return UsageActiveLimit::fromNotice(notice, plan, now);
    }

    UsageService(AccountUsageStore &store, Clock *clock = nullptr, DispatchQueue *queue = nullptr);
    ~UsageService();
    UsageService(const UsageService &) = delete;
    UsageService &operator=(const UsageService &) = delete;

    AccountUsageStore &store() const { return m_store; }
    std::function<std::string()> accountIDSource;
    std::function<void(bool force, double maxAge)> read;

    std::string accountID() const { return accountIDSource ? accountIDSource() : "primary"; }

    // Takes one rate-limit status the agent reported during a turn with
    // `modelName` into the store: its windows into the account's plan, the
    // status as the account's last signal and, when the agent refused the
    // turn, the limit that now blocks the account. For the chat's own
    // account the wake-up is planned again, and a status that carried no
    // windows asks for a fresh reading when it refused, warned or queued.
    void record(const RateLimitStatus &status, const std::string &modelName, const std::string &accountID);
    // The own account's limits that block a turn with `modelName`.
    std::vector<ActiveLimit> activeLimits(const std::string &modelName) const;

    // The active account's plan reading lacks its session or weekly window.
    bool planIsPartial() const;
    // Restarts the timer that wakes one second after the earliest reset of
    // the own account's limits and signal, then has the store drop what
    // has lifted and asks for a fresh reading.
    void scheduleExpiry();
    // Usage polling interval: 60 s for a partial plan, else 600 s.
    double pollInterval() const { return planIsPartial() ? 60 : 600; }

    // An account's reading, as the usage popover tells it; false (idle,
    // none) without an entry. The first reading is one that loads with no
    // plan stored yet.
    bool isFirstReading(const std::string &accountID) const;
    bool readingFailed(const std::string &accountID) const;
    bool isReading(const std::string &accountID) const;
    std::optional<UsageResetCredits> resetCredits(const std::string &accountID) const;
    AccountUsageStore::Entry::ResetState resetState(const std::string &accountID) const;
    // The bucket that the own account's last rate-limit signal warns about,
    // when it is a warning that applies to `modelLabel` (no bucket, or one
    // that matches the model); none otherwise.
    std::optional<PlanUsage::Bucket> warningBucket(const std::string &modelLabel) const;
    Date now() const;

private:
    void expire(const std::string &accountID);

    AccountUsageStore &m_store;
    Clock *m_clock;
    DispatchQueue *m_queue;
    std::shared_ptr<WorkItem> m_expiry;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tamb
