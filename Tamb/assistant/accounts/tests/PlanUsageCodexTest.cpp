// Plans, quotas and banked resets read from a Codex server's rate-limit
// reports, as tables of payloads.

#include "assistant/accounts/CodexUsageProbe.h"
#include "assistant/accounts/PlanUsage.h"
#include "foundation/Clock.h"
#include "foundation/JSONValue.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// A fixed now, so that the payloads' reset times fall on a known side of it: 1800003600 is one
// hour ahead, 1700000000 is long past.
constexpr Date kCodexNow = Date::fromUnix(1'800'000'000);

// Flattens a window to text so that a table can state it as one string: "-" for no window, else
// the fraction and, when the reset is known, "@" and its Unix seconds. The fraction is cut after
// three decimals, so 0.425000 reads "0.425".
std::string describe(const std::optional<UsageWindow> &window)
{
    if (!window) return "-";
    std::string text = std::to_string(window->fraction).substr(0, 5);
    if (window->resetsAt) text += "@" + std::to_string(static_cast<long long>(window->resetsAt->unixTime()));
    return text;
}

TEST(PlanUsageCodex, WindowsBecomeSessionAndWeekly)
{
    struct Row {
        const char *name;
        const char *rateLimits;
        const char *session;
        const char *weekly;
    };
    // Usage is clamped: 150 percent reads as 1, -5 as 0. A reset time above 10^12 is taken as
    // milliseconds, so 1900000000000 becomes 1900000000, while 10^12 itself stays as it is. The
    // secondary becomes the session when both windows give a duration and its own is shorter, as
    // with 300 minutes against 10080. With one duration missing the order stays, and a secondary
    // that comes alone is still the week.
    const std::vector<Row> rows = {
        {"over 100 is full", R"({"primary":{"usedPercent":150}})", "1.000", "-"},
        {"below 0 is empty", R"({"primary":{"usedPercent":-5}})", "0.000", "-"},
        {"a fraction", R"({"primary":{"usedPercent":42.5}})", "0.425", "-"},
        {"milliseconds", R"({"primary":{"usedPercent":1,"resetsAt":1900000000000}})", "0.010@1900000000", "-"},
        {"seconds", R"({"primary":{"usedPercent":1,"resetsAt":1900000000}})", "0.010@1900000000", "-"},
        {"exactly 10^12 is seconds", R"({"primary":{"usedPercent":1,"resetsAt":1000000000000}})", "0.010@1000000000000", "-"},
        {"the shorter secondary is the session",
         R"({"primary":{"usedPercent":70,"windowDurationMins":10080},"secondary":{"usedPercent":20,"windowDurationMins":300}})", "0.200",
         "0.700"},
        {"no duration, no swap", R"({"primary":{"usedPercent":70,"windowDurationMins":300},"secondary":{"usedPercent":20}})", "0.700",
         "0.200"},
        {"only the secondary", R"({"secondary":{"usedPercent":20,"windowDurationMins":10080}})", "-", "0.200"},
        {"no number, no window", R"({"primary":{"usedPercent":"20"}})", "-", "-"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto [session, weekly] = PlanUsage::codexWindows(JSONValue::parse(row.rateLimits));
        EXPECT_EQ(describe(session), row.session);
        EXPECT_EQ(describe(weekly), row.weekly);
        const auto plan = PlanUsage::fromCodexRateLimits(JSONValue::parse(row.rateLimits), kCodexNow);
        // A plan exists exactly when one of the two windows does. A usedPercent that is text gives
        // neither, so the result is no plan rather than an empty one.
        EXPECT_EQ(plan.has_value(), session || weekly);
        if (plan) {
            EXPECT_EQ(plan->fetchedAt, kCodexNow);
            EXPECT_TRUE(plan->models.empty());
        }
    }
}

TEST(PlanUsageCodex, QuotasFollowTheReachedLimit)
{
    struct Row {
        const char *name;
        const char *rateLimits;
        bool fromRead;
        PlanUsage::Quota::Kind kind;
        const char *label;
        bool resetKnown;
    };
    using Kind = PlanUsage::Quota::Kind;
    // A reached limit is named after the window that is full: the primary gives the session, the
    // secondary the week, and with neither full a general label stands in. A reset time already
    // past lifts the block, though the payload still says the limit was reached. The same 5
    // percent payload is Clear from a read but Unknown from an update, so an update that merely
    // shows usage is no proof that nothing blocks.
    const std::vector<Row> rows = {
        {"a full session", R"({"rateLimitReachedType":"rate_limit_reached","primary":{"usedPercent":100,"resetsAt":1800003600}})", false,
         Kind::Blocked, "Session (5h)", true},
        {"a full week, no reset", R"({"rateLimitReachedType":"rate_limit_reached","secondary":{"usedPercent":100}})", false, Kind::Blocked,
         "Weekly", false},
        {"reached without a full window", R"({"rateLimitReachedType":"rate_limit_reached","primary":{"usedPercent":50}})", false,
         Kind::Blocked, "Usage limit", false},
        {"credits", R"({"rateLimitReachedType":"workspace_member_credits_depleted","individualLimit":{"resetsAt":1800007200}})", true,
         Kind::Blocked, "Workspace credits", true},
        {"a past reset does not block",
         R"({"rateLimitReachedType":"rate_limit_reached","primary":{"usedPercent":100,"resetsAt":1700000000}})", true, Kind::Unknown, "",
         false},
        {"spend cap", R"({"spendControlReached":true,"individualLimit":{"limit":"12.5"}})", false, Kind::Blocked, "Workspace spend cap",
         false},
        {"spend cap without a limit says nothing", R"({"spendControlReached":1,"individualLimit":{"limit":"12x"}})", false, Kind::Unknown,
         "", false},
        {"spend control off", R"({"spendControlReached":false})", false, Kind::Clear, "", false},
        {"a read with a plan", R"({"primary":{"usedPercent":5}})", true, Kind::Clear, "", false},
        {"an update with a plan", R"({"primary":{"usedPercent":5}})", false, Kind::Unknown, "", false},
        {"a read with nothing", R"({})", true, Kind::Unknown, "", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const PlanUsage::Quota quota = PlanUsage::Quota::fromCodexRateLimits(JSONValue::parse(row.rateLimits), row.fromRead, kCodexNow);
        EXPECT_EQ(quota.kind, row.kind);
        if (quota.kind == Kind::Blocked) {
            EXPECT_EQ(quota.limit.label, row.label);
            EXPECT_EQ(quota.limit.resetKnown, row.resetKnown);
            // A blocked quota has a reset time after now even where resetKnown is false, so the
            // time alone doesn't tell whether the server gave it.
            EXPECT_GT(quota.limit.resetsAt, kCodexNow);
        }
    }
}

TEST(PlanUsageCodex, AReadCarriesItsBankedResetsOnlyWhenNamed)
{
    EXPECT_FALSE(CodexUsageProbe::reading(JSONValue::parse(R"({"rateLimits":5})"), kCodexNow));
    const auto plain = CodexUsageProbe::reading(JSONValue::parse(R"({"rateLimits":{"primary":{"usedPercent":5}}})"), kCodexNow);
    ASSERT_TRUE(plain);
    // Without the rateLimitResetCredits key the reading says nothing about banked resets. The
    // unchanged flag marks that, which keeps it apart from a reading that reports none.
    EXPECT_TRUE(plain->resets.unchanged);
    EXPECT_EQ(plain->quota.kind, PlanUsage::Quota::Kind::Clear);

    // Here the key is present but holds text. The reading still succeeds, yet unchanged is false
    // and there are no credits: cleared, not left alone.
    const auto cleared = CodexUsageProbe::reading(JSONValue::parse(R"({"rateLimits":{},"rateLimitResetCredits":"x"})"), kCodexNow);
    ASSERT_TRUE(cleared);
    EXPECT_FALSE(cleared->resets.unchanged);
    EXPECT_FALSE(cleared->resets.credits);

    // The count of -3 is raised to 0. Credit "a" stays although its title is a number, and loses
    // just the title; its grant time is turned from milliseconds into seconds. Credit "b" lacks
    // that time.
    const auto banked = CodexUsageProbe::reading(JSONValue::parse(R"({"rateLimits":{},"rateLimitResetCredits":{"availableCount":-3,"credits":[
        {"id":"a","grantedAt":1700000000000,"resetType":"full","status":"available","title":7},
        {"id":"b","resetType":"full","status":"available"}]}})"),
                                                kCodexNow);
    ASSERT_TRUE(banked && banked->resets.credits);
    EXPECT_EQ(banked->resets.credits->availableCount, 0);
    ASSERT_EQ(banked->resets.credits->credits->size(), 1u) << "a credit without its grant time is dropped";
    const UsageResetCredit &credit = banked->resets.credits->credits->front();
    EXPECT_EQ(credit.id, "a");
    EXPECT_EQ(credit.grantedAt, Date::fromUnix(1700000000));
    EXPECT_FALSE(credit.title);
}

// What can still be used: the available count less the listed available
// credits that expired (never below 0), the usable credits in order, and
// their titles.
TEST(UsageResetCredits, UsableCountCreditsAndTitles)
{
    const Date now = Date::fromReference(1000);
    // Builds a credit granted at reference 0 with its expiry in seconds from now: -1 has expired,
    // 0 expires at this very moment, and nullopt means it has no expiry.
    const auto credit = [&](std::string id, std::string status, std::optional<double> expiresIn, std::optional<std::string> title = {}) {
        return UsageResetCredit{std::move(id), std::move(title), std::nullopt, Date::fromReference(0),
                                expiresIn ? std::optional<Date>(now.addingSeconds(*expiresIn)) : std::nullopt, "full", std::move(status)};
    };
    struct Row {
        const char *name;
        int64_t available;
        std::vector<UsageResetCredit> list; // empty: no list
        int64_t usable;
        std::vector<std::string> listed;
    };
    // The count takes one off the available number for a listed credit that is available but
    // expired. With 2 available, x expiring now and y in 60 seconds, 2 - 1 leaves 1, and y is
    // listed. A redeemed credit takes nothing off even when its expiry has passed. The count may
    // be larger than the list: 3 available with one listed stays 3.
    const std::vector<Row> rows = {
        {"none", 0, {}, 0, {}},
        {"a count without a list", 2, {}, 2, {}},
        {"an expired credit lowers the count", 1, {credit("x", "available", -1)}, 0, {}},
        {"expiring exactly now counts as expired", 2, {credit("x", "available", 0), credit("y", "available", 60)}, 1, {"y"}},
        {"a used credit is never listed nor counted", 1, {credit("u", "redeemed", -5)}, 1, {}},
        {"never below 0", 0, {credit("x", "available", -1)}, 0, {}},
        {"no expiry is usable", 3, {credit("n", "available", std::nullopt)}, 3, {"n"}},
    };
    for (const Row &row : rows) {
        UsageResetCredits credits;
        credits.availableCount = row.available;
        if (!row.list.empty()) credits.credits = row.list;
        EXPECT_EQ(credits.usableCount(now), row.usable) << row.name;
        std::vector<std::string> listed;
        for (const UsageResetCredit &usable : credits.usableCredits(now)) listed.push_back(usable.id);
        EXPECT_EQ(listed, row.listed) << row.name;
    }
    // The title is trimmed at both ends, and one that is blank after trimming counts as missing
    // and gets the general text.
    EXPECT_EQ(credit("t", "available", {}, std::string("  Weekly reset \n")).displayTitle(), "Weekly reset");
    EXPECT_EQ(credit("t", "available", {}, std::string(" \t")).displayTitle(), "Usage limit reset");
    EXPECT_EQ(credit("t", "available", {}).displayTitle(), "Usage limit reset");
}

// How a redemption's answer lands in the account's entry: the local count
// only without fresh credits, the message, and whether the attempt's key
// may go.
TEST(CodexResetReply, AppliesOutcomeReadingAndMessage)
{
    using Outcome = CodexUsageProbe::ResetOutcome;
    ManualClock clock;
    const UsageResetCredit listed{"c1", std::nullopt, std::nullopt, Date::fromReference(0), std::nullopt, "full", "available"};
    // Fresh credits hold 5 while the store starts from 2, so the count after apply shows its
    // source: 5 came with the reply; 2, 1 or 0 was worked out from the local entry.
    const auto fresh = [] {
        AccountUsageStore::Reading reading;
        reading.resets = AccountUsageStore::ResetCreditsUpdate::value(UsageResetCredits{5, std::vector<UsageResetCredit>()});
        return reading;
    };
    struct Row {
        const char *name;
        std::optional<Outcome> outcome;
        bool withFreshCredits;
        std::string message;
        int64_t count;
        bool forget;
    };
    // Without fresh credits the outcome adjusts the 2 in the store: Reset takes one off, NoCredit
    // makes it 0, the others leave it. Fresh credits replace the count, and for AlreadyRedeemed
    // they also decide the return value: false without them, true with them.
    const Row rows[] = {
        {"reset, no fresh credits: one is spent", Outcome::Reset, false, "Usage limits reset.", 1, true},
        {"reset with fresh credits: they hold", Outcome::Reset, true, "Usage limits reset.", 5, true},
        {"nothing to reset", Outcome::NothingToReset, false, "No current usage window is eligible for a reset.", 2, true},
        {"no credit: none left", Outcome::NoCredit, false, "No usage limit resets are available.", 0, true},
        {"already redeemed, nothing fresh: the key stays", Outcome::AlreadyRedeemed, false, "That usage limit reset was already used.", 2, false},
        {"already redeemed with fresh credits", Outcome::AlreadyRedeemed, true, "That usage limit reset was already used.", 5, true},
        {"unknown outcome: the key stays", std::nullopt, false, "Codex returned an unknown reset result.", 2, false},
    };
    for (const Row &row : rows) {
        AccountUsageStore store{&clock};
        // The order matters: the credits are recorded, the redemption is begun, and then the reply
        // is applied to that entry.
        store.recordResetCredits(UsageResetCredits{2, std::vector<UsageResetCredit>{listed}}, "a");
        ASSERT_TRUE(store.beginRedeem("a"));
        CodexUsageProbe::ResetReply reply{row.outcome, std::nullopt};
        if (row.withFreshCredits) reply.reading = fresh();
        EXPECT_EQ(CodexUsageProbe::apply(reply, "a", std::string("c1"), store), row.forget) << row.name;
        EXPECT_EQ(store.entry("a")->resetState, AccountUsageStore::Entry::ResetState::showing(row.message)) << row.name;
        EXPECT_EQ(store.entry("a")->resetCredits->availableCount, row.count) << row.name;
    }
    // Outcome names are matched with their case, so "Reset" with a capital is unknown. Unknown
    // names and values that are no text give nullopt, the outcome in the table's last row.
    EXPECT_EQ(CodexUsageProbe::resetOutcome(JSONValue::parse(R"({"outcome":"nothingToReset"})")), Outcome::NothingToReset);
    EXPECT_EQ(CodexUsageProbe::resetOutcome(JSONValue::parse(R"({"outcome":"Reset"})")), std::nullopt);
    EXPECT_EQ(CodexUsageProbe::resetOutcome(JSONValue::parse(R"({"outcome":1})")), std::nullopt);
}

} // namespace
} // namespace tamb
