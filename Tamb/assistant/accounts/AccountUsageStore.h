#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/accounts/PlanUsage.h"
#include "assistant/model/TurnStatus.h"
#include "foundation/JSONValue.h"
#include "foundation/Observable.h"

namespace tamb {

class Clock;
class DefaultsStore;

// The process-wide plan-usage readings and banked resets, one entry per
// account, with the limits that block each account and the last rate-limit
// status seen. Plans and banked resets survive a restart under
// "assistant.accountUsage"; the rest lives in memory.
//
// Main thread only. A read is a function the caller builds for the account
// (a usage probe bound to its home, credential and runner); it answers
// through its completion, on the main thread, and the store applies the
// answer only while the read is still the account's current one.
class AccountUsageStore {
public:
    enum class State { Idle, Loading, Failed };

    struct Failure {
        enum class Cause { NoAnswer, NoLimits, TurnFailed, Refused };
        Cause cause = Cause::NoAnswer;
        bool turned = false;  // the read had sent its turn to the agent
        double elapsed = 0;   // seconds
        std::string detail;
        // A refusal whose window had already reset, so nothing was blocked.
        std::optional<UsageLimitNotice> droppedNotice;

        // One line: "no answer (12.3s), turn sent", ...
        std::string summary() const;
        friend bool operator==(const Failure &, const Failure &) = default;
    };

    // The last rate-limit status seen for an account.
    struct Signal {
        RateLimitStatus status;
        std::optional<PlanUsage::Bucket> bucket;
        friend bool operator==(const Signal &, const Signal &) = default;
    };

    struct Entry {
        struct ResetState {
            enum class Kind { Idle, Redeeming, Message };
            Kind kind = Kind::Idle;
            std::string message; // Message
            static ResetState idle() { return {}; }
            static ResetState redeeming() { return {Kind::Redeeming, {}}; }
            static ResetState showing(std::string text) { return {Kind::Message, std::move(text)}; }
            friend bool operator==(const ResetState &, const ResetState &) = default;
        };

        struct Caption {
            enum class Kind { AsOf, Silent, Failed, Refreshing };
            Kind kind = Kind::Silent;
            Date asOf; // AsOf
            static Caption at(Date time) { return {Kind::AsOf, time}; }
            static Caption of(Kind kind) { return {kind, {}}; }
            friend bool operator==(const Caption &a, const Caption &b)
            {
                return a.kind == b.kind && (a.kind != Kind::AsOf || a.asOf == b.asOf);
            }
        };

        std::optional<PlanUsage> plan;
        State state = State::Idle;
        std::optional<Date> fetchedAt;
        std::optional<UsageResetCredits> resetCredits;
        std::optional<Date> resetsFetchedAt;
        ResetState resetState;
        std::optional<Failure> failure;

        // The plan without its lapsed windows; none when no window is left.
        std::optional<PlanUsage> livePlan(Date now) const;
        // The live session or weekly window is at its limit.
        bool isAtLimit(Date now) const;
        // Read at least `staleAfter` ago and not at its limit.
        bool isStale(Date now) const;
        // The numbers shown are old: read long ago, or the last read failed
        // over them (and no limit holds them true).
        bool showsOldReading(Date now) const;
        std::vector<PlanUsage::Bar> bars(Date now) const;
        Caption caption(Date now) const;
        friend bool operator==(const Entry &, const Entry &) = default;
    };

    // What a read says about banked resets.
    struct ResetCreditsUpdate {
        bool unchanged = true;
        std::optional<UsageResetCredits> credits; // when !unchanged; none clears them
        static ResetCreditsUpdate keep() { return {}; }
        static ResetCreditsUpdate value(std::optional<UsageResetCredits> credits) { return {false, std::move(credits)}; }
        friend bool operator==(const ResetCreditsUpdate &, const ResetCreditsUpdate &) = default;
    };

    // The outcome of one usage read, as a usage probe hands it over.
    struct Reading {
        std::optional<PlanUsage> plan;
        PlanUsage::Quota quota;
        ResetCreditsUpdate resets;
        std::optional<Failure> failure;
    };

    using ReadDone = std::function<void(std::optional<Reading>)>;
    // Runs the probe and calls `done` once, on the main thread; none: no answer.
    using Read = std::function<void(ReadDone done)>;

    static constexpr std::string_view storeKey = "assistant.accountUsage";
    static constexpr double staleAfter = 1800;
    static constexpr double sameWindowSlack = 90;

    // Created on first use over the application's defaults.
    static AccountUsageStore &shared();
    // Reads are off in a debug-server or test run.
    static bool defaultCanRead();

    // `defaults` null: nothing is loaded or written. `clock` null: the
    // system clock.
    explicit AccountUsageStore(Clock *clock = nullptr);
    AccountUsageStore(DefaultsStore *defaults, Clock *clock);
    AccountUsageStore(const AccountUsageStore &) = delete;
    AccountUsageStore &operator=(const AccountUsageStore &) = delete;

    // The gate for starting reads; defaultCanRead unless replaced.
    std::function<bool()> canRead;
    // Told the account id when a read delivered a plan (the account store
    // marks the account signed in); the shared store tells the shared
    // account store.
    std::function<void(const std::string &accountID)> markSignedIn;

    // --- The account's view, limits and signals

    // The stored entry with the active limits drawn into its plan.
    std::optional<Entry> entry(const std::string &accountID) const;
    const Entry *storedEntry(const std::string &accountID) const;
    const std::map<std::string, Entry> &entries() const { return m_entries; }
    std::vector<UsageActiveLimit> activeLimits(const std::string &accountID) const;
    void block(const UsageActiveLimit &limit, const std::string &accountID);
    void pruneBlocked(const std::string &accountID);
    void clearBlocked(const std::string &accountID);
    std::optional<Signal> signal(const std::string &accountID) const;
    void recordSignal(const RateLimitStatus &status, const std::optional<PlanUsage::Bucket> &bucket, const std::string &accountID);
    std::optional<Date> lastAttempt(const std::string &accountID) const;
    bool isReading(const std::string &accountID) const { return m_reads.contains(accountID); }

    // --- Reads

    // Starts a read unless the gate is shut, one is in flight or a
    // redemption runs; unforced, also unless one is due (`interval` > 0:
    // none attempted within it; otherwise no live plan, or a stale one).
    void refresh(const std::string &accountID, bool force, double interval, Read read);

    // --- Provider reports

    void ingestPlan(const std::optional<PlanUsage> &plan, const PlanUsage::Quota &quota, const std::string &accountID);
    void ingestWindows(const std::map<PlanUsage::Bucket, UsageWindow> &windows, const std::string &accountID);

    // --- Banked resets

    void recordResetCredits(const std::optional<UsageResetCredits> &credits, const std::string &accountID);
    // False while a redemption already runs for the account.
    bool beginRedeem(const std::string &accountID);
    void consumeResetCredit(const std::optional<std::string> &creditID, const std::string &accountID);
    void setResetMessage(const std::optional<std::string> &message, const std::string &accountID);

    // Drops everything kept for a removed account and rewrites the stored value.
    void forget(const std::string &accountID);

    // Stored members that could not be read: kept as they were, written
    // back with every write until the account is forgotten or read anew.
    const std::map<std::string, JSONValue> &unreadableMembers() const { return m_unreadable; }

    // Each tells the account id whose value changed.
    tamb::Signal<std::string> entriesChanged;
    tamb::Signal<std::string> blockedChanged;
    tamb::Signal<std::string> signalsChanged;
    // `changed` on any of the three, with the account id; the connections
    // end the following.
    std::vector<tamb::Connection> followAll(const std::function<void(const std::string &)> &changed);

private:
    Date now() const;
    bool isSuperseded(const std::optional<PlanUsage::Bucket> &bucket, const std::optional<Date> &resetsAt, const std::string &accountID) const;
    PlanUsage applyingBlocked(PlanUsage plan, const std::string &accountID) const;
    // Changes one entry (made when missing); true when that wrote the defaults.
    bool update(const std::string &accountID, const std::function<void(Entry &)> &change);
    void markLoading(const std::string &accountID);
    void storePlan(const std::string &accountID, const PlanUsage &plan);
    void applyReading(const std::optional<Reading> &reading, const std::string &accountID);
    std::optional<UsageLimitNotice> applyQuota(const PlanUsage::Quota &quota, const std::string &accountID);
    void dropLapsedSignal(const std::string &accountID);
    void persist();
    void load();

    Clock *m_clock;
    DefaultsStore *m_defaults = nullptr;
    std::map<std::string, Entry> m_entries;
    std::map<std::string, std::vector<UsageActiveLimit>> m_blocked;
    std::map<std::string, Signal> m_signals;
    std::map<std::string, std::string> m_reads; // account id -> the read's UUID
    std::map<std::string, Date> m_lastAttempt;
    std::map<std::string, JSONValue> m_unreadable;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tamb
