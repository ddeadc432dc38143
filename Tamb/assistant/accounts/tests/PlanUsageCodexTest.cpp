// Plans, quotas and banked resets read from a Codex server's rate-limit
// reports, as tables of payloads.

#include "assistant/accounts/CodexUsageProbe.h"
#include "assistant/accounts/PlanUsage.h"
#include "foundation/JSONValue.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

constexpr Date now = Date::fromUnix(1'800'000'000);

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
        const auto plan = PlanUsage::fromCodexRateLimits(JSONValue::parse(row.rateLimits), now);
        EXPECT_EQ(plan.has_value(), session || weekly);
        if (plan) {
            EXPECT_EQ(plan->fetchedAt, now);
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
        const PlanUsage::Quota quota = PlanUsage::Quota::fromCodexRateLimits(JSONValue::parse(row.rateLimits), row.fromRead, now);
        EXPECT_EQ(quota.kind, row.kind);
        if (quota.kind == Kind::Blocked) {
            EXPECT_EQ(quota.limit.label, row.label);
            EXPECT_EQ(quota.limit.resetKnown, row.resetKnown);
            EXPECT_GT(quota.limit.resetsAt, now);
        }
    }
}

TEST(PlanUsageCodex, AReadCarriesItsBankedResetsOnlyWhenNamed)
{
    EXPECT_FALSE(CodexUsageProbe::reading(JSONValue::parse(R"({"rateLimits":5})"), now));
    const auto plain = CodexUsageProbe::reading(JSONValue::parse(R"({"rateLimits":{"primary":{"usedPercent":5}}})"), now);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->resets.unchanged);
    EXPECT_EQ(plain->quota.kind, PlanUsage::Quota::Kind::Clear);

    const auto cleared = CodexUsageProbe::reading(JSONValue::parse(R"({"rateLimits":{},"rateLimitResetCredits":"x"})"), now);
    ASSERT_TRUE(cleared);
    EXPECT_FALSE(cleared->resets.unchanged);
    EXPECT_FALSE(cleared->resets.credits);

    const auto banked = CodexUsageProbe::reading(JSONValue::parse(R"({"rateLimits":{},"rateLimitResetCredits":{"availableCount":-3,"credits":[
        {"id":"a","grantedAt":1700000000000,"resetType":"full","status":"available","title":7},
        {"id":"b","resetType":"full","status":"available"}]}})"),
                                                now);
    ASSERT_TRUE(banked && banked->resets.credits);
    EXPECT_EQ(banked->resets.credits->availableCount, 0);
    ASSERT_EQ(banked->resets.credits->credits->size(), 1u) << "a credit without its grant time is dropped";
    const UsageResetCredit &credit = banked->resets.credits->credits->front();
    EXPECT_EQ(credit.id, "a");
    EXPECT_EQ(credit.grantedAt, Date::fromUnix(1700000000));
    EXPECT_FALSE(credit.title);
}

} // namespace
} // namespace tamb
