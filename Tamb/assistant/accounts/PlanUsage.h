#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assistant/accounts/UsageWindow.h"
#include "foundation/Date.h"
#include "foundation/Result.h"

namespace tamb {

class JSONValue;

// A weekly window that applies to one model family, under the name it was
// recorded with ("Opus", "Claude Opus 4.1").
struct ModelUsageWindow {
    std::string model;
    UsageWindow window;
    friend bool operator==(const ModelUsageWindow &, const ModelUsageWindow &) = default;
};

// An account's plan usage at one moment. Stored dates count seconds since
// 2001-01-01 00:00:00 UTC.
struct PlanUsage {
    // Which limit a window belongs to.
    struct Bucket {
        enum class Kind { Session, Weekly, Model };
        Kind kind = Kind::Session;
        std::string model; // Model only

        static Bucket session() { return {Kind::Session, {}}; }
        static Bucket weekly() { return {Kind::Weekly, {}}; }
        static Bucket forModel(std::string name) { return {Kind::Model, std::move(name)}; }

        // "Session (5h)", "Weekly", "Weekly (<model>)".
        std::string limitLabel() const;
        // How far ahead a limit of this bucket is taken to lift when the
        // agent gave no time: 5 hours for the session, else 7 days.
        double estimatedResetInterval() const;
        // The bucket of an agent's window key ("five_hour", "seven_day_opus"...).
        static std::optional<Bucket> forWindowKey(std::string_view key, const std::optional<std::string> &model);
        // The same, with a model bucket renamed after the plan's own model
        // window that it matches, so the two line up.
        static std::optional<Bucket> forWindowKeyInPlan(std::string_view key, const std::optional<std::string> &model,
                                                        const std::optional<PlanUsage> &plan);
        // Whether a limit of this bucket concerns a turn with `model`: the
        // session and the week always; a model's week only when both names
        // have a word and match.
        bool applies(const std::optional<std::string> &model) const;

        friend bool operator==(const Bucket &, const Bucket &) = default;
        friend auto operator<=>(const Bucket &, const Bucket &) = default;
    };

    struct Bar {
        Bucket bucket;
        std::optional<UsageWindow> window; // none: an empty bar
        friend bool operator==(const Bar &, const Bar &) = default;

        // The bars an account's meters show: the session's and the week's,
        // every model bar at its limit, and with a model name the model
        // bars that match it; in their order.
        static std::vector<Bar> relevant(const std::vector<Bar> &bars, const std::optional<std::string> &model);
    };

    struct Quota;

    std::optional<UsageWindow> session;
    std::optional<UsageWindow> weekly;
    std::vector<ModelUsageWindow> models;
    Date fetchedAt;

    // A session and a weekly bar (each possibly empty), then one bar per
    // model window that is in use.
    std::vector<Bar> bars() const;
    // An account whose usage is not known yet: empty session and weekly bars.
    static std::vector<Bar> placeholderBars();
    std::vector<ModelUsageWindow> usedModelWindows() const;
    // The session, the week, then a model bucket for every model window.
    std::vector<Bucket> buckets() const;
    // The window closest to its limit among those that concern `model`
    // (no model: the session and the week only); on a tie the earlier one.
    std::optional<std::pair<Bucket, UsageWindow>> tightestWindow(const std::optional<std::string> &model) const;
    bool hasWindows() const { return session || weekly || !models.empty(); }
    // Without the windows whose reset time is `now` or earlier; windows
    // without a reset time stay, and so does the fetch time.
    PlanUsage droppingExpiredWindows(Date now) const;
    std::optional<UsageWindow> window(const Bucket &bucket) const;
    // Sets (or, with none, removes) the window of a bucket. A model bucket
    // replaces the first matching model window, keeping its recorded name,
    // or appends a new one under the bucket's name.
    void settingWindow(const std::optional<UsageWindow> &window, const Bucket &bucket);

    // The first space-separated word of a model name in lower case.
    static std::optional<std::string> modelKey(std::string_view name);
    // Either name in lower case contains the other's key.
    static bool modelNamesMatch(std::string_view a, std::string_view b);

    JSONValue toJSON() const;
    // Also reads the older member "weeklyOpus" as a model window "Opus".
    static Result<PlanUsage> fromJSON(const JSONValue &value);

    // A Codex rate-limit object: its session and weekly windows (the
    // shorter of the two is the session), the plan they make (nothing
    // without either, fetched `now`), and the first of them that is full.
    static std::pair<std::optional<UsageWindow>, std::optional<UsageWindow>> codexWindows(const JSONValue &rateLimits);
    static std::optional<PlanUsage> fromCodexRateLimits(const JSONValue &rateLimits, Date now);
    static std::optional<std::pair<Bucket, UsageWindow>> codexExhaustedWindow(const JSONValue &rateLimits);

    friend bool operator==(const PlanUsage &, const PlanUsage &) = default;
};

JSONValue usageWindowToJSON(const UsageWindow &window);
Result<UsageWindow> usageWindowFromJSON(const JSONValue &value);

// A usage-limit refusal as an agent gave it.
struct UsageLimitNotice {
    std::string limitType;
    std::optional<std::string> model;
    std::optional<Date> resetsAt;
    friend bool operator==(const UsageLimitNotice &, const UsageLimitNotice &) = default;

    // Whether an agent's limit text already names when it resets ("resets
    // Dec 18 at 3pm (Europe/Paris)", "resets in a while, at 4:30"), so a
    // row need not add its own reset time.
    static bool mentionsResetTime(std::string_view text);
};

// A limit that currently blocks an account; its label identifies it within
// the account's list. (Named UsageService::ActiveLimit where it is used.)
struct UsageActiveLimit {
    std::optional<PlanUsage::Bucket> bucket;
    std::string label;
    Date resetsAt;              // estimated when !resetKnown
    bool isUsingOverage = false;
    bool resetKnown = false;

    // The limit a refusal stands for, given the account's stored plan;
    // nothing when its reset time (known or estimated) is not after `now`.
    static std::optional<UsageActiveLimit> fromNotice(const UsageLimitNotice &notice, const std::optional<PlanUsage> &plan, Date now);
    friend bool operator==(const UsageActiveLimit &, const UsageActiveLimit &) = default;
};

// Whether an account may send now.
struct PlanUsage::Quota {
    enum class Kind { Blocked, Refused, Clear, Unknown };
    Kind kind = Kind::Unknown;
    UsageActiveLimit limit;   // Blocked
    UsageLimitNotice notice;  // Refused

    static Quota blocked(UsageActiveLimit limit) { return {Kind::Blocked, std::move(limit), {}}; }
    static Quota refused(UsageLimitNotice notice) { return {Kind::Refused, {}, std::move(notice)}; }
    static Quota clear() { return {Kind::Clear, {}, {}}; }
    static Quota unknown() { return {Kind::Unknown, {}, {}}; }

    // Whether a Codex rate-limit object says the account is stopped: a
    // reached limit or the workspace's spend control blocks it (until a
    // reset after `now`). Without either, a complete read (`fromRead`) is
    // clear when the object makes a plan; a pushed update says nothing.
    static Quota fromCodexRateLimits(const JSONValue &rateLimits, bool fromRead, Date now);
    // "spendControlReached": nothing when absent, mistyped, or true without
    // an individual limit above 0.
    static std::optional<bool> codexSpendControlReached(const JSONValue &rateLimits);
    // "limit" of "individualLimit": a number or a decimal string, else 0.
    static double codexIndividualLimit(const JSONValue &rateLimits);

    friend bool operator==(const Quota &a, const Quota &b)
    {
        if (a.kind != b.kind) return false;
        if (a.kind == Kind::Blocked) return a.limit == b.limit;
        if (a.kind == Kind::Refused) return a.notice == b.notice;
        return true;
    }
};

// One banked usage-limit reset of a Codex account.
struct UsageResetCredit {
    std::string id;
    std::optional<std::string> title;
    std::optional<std::string> description;
    Date grantedAt;
    std::optional<Date> expiresAt;
    std::string resetType;
    std::string status; // "available" for a usable credit

    // Available and not expired at `now`.
    bool isUsable(Date now) const;
    // The trimmed title, or "Usage limit reset" without one.
    std::string displayTitle() const;
    JSONValue toJSON() const;
    static Result<UsageResetCredit> fromJSON(const JSONValue &value);
    // The form a Codex server reports (times in seconds or milliseconds
    // since 1970); nothing when a required member is missing or mistyped.
    static std::optional<UsageResetCredit> fromCodexPayload(const JSONValue &value);
    friend bool operator==(const UsageResetCredit &, const UsageResetCredit &) = default;
};

struct UsageResetCredits {
    int64_t availableCount = 0;
    std::optional<std::vector<UsageResetCredit>> credits;

    // The resets that can still be used at `now`: the available count less
    // the listed available credits that expired, never below 0.
    int64_t usableCount(Date now) const;
    // The listed credits that can be used at `now`, in stored order.
    std::vector<UsageResetCredit> usableCredits(Date now) const;

    JSONValue toJSON() const;
    static Result<UsageResetCredits> fromJSON(const JSONValue &value);
    // "rateLimitResetCredits" as a Codex server reports it; nothing when it
    // is no object or lacks a numeric "availableCount".
    static std::optional<UsageResetCredits> fromCodexPayload(const JSONValue *value);
    friend bool operator==(const UsageResetCredits &, const UsageResetCredits &) = default;
};

// The limits worth listing beside a plan's bars: all of them without a
// plan; none when a bar of the plan is full (the bars show the limit);
// otherwise those that belong to no bar.
std::vector<UsageActiveLimit> listedLimits(const std::vector<UsageActiveLimit> &limits, const std::optional<PlanUsage> &plan);

// When a limit resets, in local time: "3:05 PM", with the abbreviated
// weekday first ("Tue 3:05 PM") when it is more than 20 hours from `now`.
std::string formatUsageReset(Date date, Date now);

// A debug-server run (TAMB_DEBUG_SERVER=1 or --debug-server) or a test run
// under the isolated defaults: usage reads stay off.
bool isDebugOrTestRun();

} // namespace tamb
