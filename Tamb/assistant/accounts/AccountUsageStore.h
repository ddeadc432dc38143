#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "assistant/model/TurnStatus.h"
#include "foundation/Observable.h"

namespace tamb {

class Clock;

// The process-wide plan-usage readings, one entry per account. A reading is
// a fetch the caller supplies (a usage probe bound to the account's config
// directory and credential); the store decides whether one is due and keeps
// the answer. Main thread only; a fetch answers through its completion on
// the main thread.
class AccountUsageStore {
public:
    struct Entry {
        std::optional<RateLimitStatus> status;
        bool loading = false;
        std::optional<double> lastAttempt; // monotonic seconds
        std::optional<std::string> error;
        std::optional<long long> availableResets;
    };
    using Answer = std::function<void(std::optional<RateLimitStatus>, std::optional<std::string> error)>;
    using Fetch = std::function<void(Answer)>;

    static AccountUsageStore &shared();
    explicit AccountUsageStore(Clock *clock = nullptr);

    // Starts a reading unless one is in flight; unforced, also unless one was
    // attempted within `maxAge` seconds.
    void refresh(const std::string &accountID, bool force, Fetch fetch, double maxAge);
    const Entry *entry(const std::string &accountID) const;
    // Drops everything kept for a removed account.
    void forget(const std::string &accountID);
    void setAvailableResets(const std::string &accountID, std::optional<long long> count);

    Signal<std::string> changed;

private:
    Clock *m_clock;
    std::map<std::string, Entry> m_entries;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tamb
