/*
 * Checks how stored plan usage is turned into what is shown, saved and enforced, with hand-made
 * values and a fixed clock passed in wherever time matters. An entry's plan, state and fetch time
 * decide its live plan, staleness, bars and caption, while the plan itself is looked up by bucket
 * and written to and read from JSON. Limit notices are resolved against a plan, because the plan
 * may hold a fuller model name than the notice's key gives. Most tests run a table of rows, so a
 * new case is usually a new row.
 */
#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/PlanUsage.h"
#include "assistant/accounts/UsageService.h"
#include "foundation/JSONValue.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tamb {
namespace {

using Entry = AccountUsageStore::Entry;
using Caption = Entry::Caption;
using Failure = AccountUsageStore::Failure;
using Bucket = PlanUsage::Bucket;

// Ages and reset times are offsets from this instant. It is large enough that the oldest age used,
// 99999 s, still gives a positive fetch time of 1.
constexpr Date now{100000};

// `resetsIn` counts seconds from `now`: zero or less makes a window whose reset has already come,
// and nullopt one with no known reset time.
UsageWindow window(double fraction, std::optional<double> resetsIn = std::nullopt, bool atLimit = false)
{
    // The explicit optional is needed because a `Date` and nullopt have no common type for the
    // conditional.
    return UsageWindow{fraction, resetsIn ? std::optional<Date>(now.addingSeconds(*resetsIn)) : std::nullopt, atLimit};
}

// Live plan, limit, staleness, bars and caption of one entry at `now`.
TEST(UsageEntry, ViewsOfAnEntry)
{
    const auto plan = [](std::optional<UsageWindow> session, std::optional<UsageWindow> weekly, std::vector<ModelUsageWindow> models = {}) {
        // The plan's own time stays 10 s old in each row, so the 1799 s and 1800 s rows show that
        // staleness follows the entry's `fetchedAt` instead.
        return PlanUsage{session, weekly, std::move(models), now.addingSeconds(-10)};
    };
    const auto entry = [](std::optional<PlanUsage> plan, AccountUsageStore::State state, std::optional<double> age) {
        Entry made;
        made.plan = std::move(plan);
        made.state = state;
        if (age) made.fetchedAt = now.addingSeconds(-*age);
        return made;
    };
    using State = AccountUsageStore::State;
    const std::vector<PlanUsage::Bar> placeholders = PlanUsage::placeholderBars();
    struct Row {
        const char *name;
        Entry entry;
        bool live, atLimit, stale;
        Caption caption;
        size_t bars;
    };
    // Rows sit on the edges of the rules. A reset exactly at `now` counts as passed, and 1800 s is
    // already stale while 1799 s is not. A live session or weekly window at its limit suppresses
    // both staleness and the failed caption, but a full model window alone does not make the entry
    // at its limit. Loading shows as refreshing even when the entry is also stale.
    const std::vector<Row> rows = {
        {"all windows reset, 1800 s old", entry(plan(window(0.5, -1), window(0.2, 0)), State::Idle, 1800), false, false, true,
         Caption::at(now.addingSeconds(-1800)), 2},
        {"all windows reset, 1799 s old", entry(plan(window(0.5, -1), std::nullopt), State::Idle, 1799), false, false, false,
         Caption::of(Caption::Kind::Silent), 2},
        {"only model windows left", entry(plan(window(1, -5, true), std::nullopt, {{"Opus", window(1, 60, true)}}), State::Idle, 10), true,
         false, false, Caption::of(Caption::Kind::Silent), 3},
        {"a window without a reset stays", entry(plan(window(0.3), std::nullopt), State::Idle, 10), true, false, false,
         Caption::of(Caption::Kind::Silent), 2},
        {"session at its limit is never stale", entry(plan(window(1, 60, true), window(0.2, 600)), State::Idle, 99999), true, true, false,
         Caption::of(Caption::Kind::Silent), 2},
        {"at its limit, failed read: silent", entry(plan(window(1, 60, true), std::nullopt), State::Failed, 99999), true, true, false,
         Caption::of(Caption::Kind::Silent), 2},
        {"weekly at its limit", entry(plan(window(0.1, 60), window(1, 600, true)), State::Idle, 10), true, true, false,
         Caption::of(Caption::Kind::Silent), 2},
        {"failed read", entry(plan(window(0.1, 60), std::nullopt), State::Failed, 10), true, false, false, Caption::of(Caption::Kind::Failed), 2},
        {"idle without a fetch time", entry(plan(window(0.1, 60), std::nullopt), State::Idle, std::nullopt), true, false, false,
         Caption::of(Caption::Kind::Silent), 2},
        {"loading whatever its age", entry(plan(window(0.1, 60), std::nullopt), State::Loading, 99999), true, false, true,
         Caption::of(Caption::Kind::Refreshing), 2},
        {"no plan", entry(std::nullopt, State::Idle, std::nullopt), false, false, false, Caption::of(Caption::Kind::Silent), 2},
    };
    for (const Row &row : rows) {
        // The checks below carry no message of their own, so the trace is what names the failing
        // row.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.entry.livePlan(now).has_value(), row.live);
        EXPECT_EQ(row.entry.isAtLimit(now), row.atLimit);
        EXPECT_EQ(row.entry.isStale(now), row.stale);
        EXPECT_EQ(row.entry.caption(now), row.caption);
        const auto bars = row.entry.bars(now);
        // This must stop the test on a mismatch, since the next lines index the first two bars.
        ASSERT_EQ(bars.size(), row.bars);
        EXPECT_EQ(bars[0].bucket, Bucket::session());
        EXPECT_EQ(bars[1].bucket, Bucket::weekly());
        // Without a live plan the bars must equal the placeholders in full, not just in number, so
        // figures from windows already reset don't show.
        if (!row.live) {
            EXPECT_EQ(bars, placeholders);
        }
    }
    // Only model windows left: empty session and weekly bars, then the model's.
    const auto bars = rows[2].entry.bars(now);
    // The index 2 above is tied to the row order, so a row added before it must shift it. The
    // session window there was stored but reset 5 s ago, and the weekly one was never set; both
    // leave a bar without a window.
    EXPECT_FALSE(bars[0].window);
    EXPECT_FALSE(bars[1].window);
    EXPECT_EQ(bars[2].bucket, Bucket::forModel("Opus"));
    EXPECT_EQ(Caption::at(Date{5}), Caption::at(Date{5}));
    // Captions compare the exact time, so a difference of one millisecond makes them unequal.
    EXPECT_NE(Caption::at(Date{5}), Caption::at(Date{5.001}));
}

// A summary is built in a fixed order: cause, seconds with one decimal, the note that a turn was
// sent, the detail text, then the dropped notice. Parts that are empty leave no stray comma.
TEST(UsageEntry, FailureSummaries)
{
    struct Row {
        Failure failure;
        std::string summary;
    };
    // The sent turn is mentioned for a missing answer only; the refused and failed-turn rows set
    // the same flag without it. 12.34 is cut to 12.3, and 0.25, exactly halfway in binary, prints
    // as 0.2.
    const std::vector<Row> rows = {
        {{Failure::Cause::NoAnswer, true, 12.34, "", std::nullopt}, "no answer (12.3s), turn sent"},
        {{Failure::Cause::Refused, true, 2, "rate limited", std::nullopt}, "the turn was refused (2.0s), rate limited"},
        {Failure{}, "no answer (0.0s)"},
        {{Failure::Cause::NoLimits, false, 0.25, "", std::nullopt}, "no plan limits in the answer (0.2s)"},
        {{Failure::Cause::TurnFailed, true, 1, "", std::nullopt}, "the turn ended without rate limits (1.0s)"},
        {{Failure::Cause::NoAnswer, false, 3, "", UsageLimitNotice{"five_hour", std::nullopt, std::nullopt}},
         "no answer (3.0s), dropped Session (5h) refusal: window already reset"},
        {{Failure::Cause::Refused, false, 3, "x", UsageLimitNotice{"seven_day_opus", std::string("Opus"), std::nullopt}},
         "the turn was refused (3.0s), x, dropped Opus refusal: window already reset"},
    };
    for (const Row &row : rows) EXPECT_EQ(row.failure.summary(), row.summary);
    // A reset time is shown as a time of day, whatever the locale's form.
    Failure timed;
    // The time's text depends on the time zone and locale, so only the parts around it are
    // compared.
    timed.droppedNotice = UsageLimitNotice{"seven_day", std::nullopt, Date{0}};
    const std::string summary = timed.summary();
    EXPECT_TRUE(summary.starts_with("no answer (0.0s), dropped Weekly refusal (reset ")) << summary;
    EXPECT_TRUE(summary.ends_with("): window already reset")) << summary;
}

TEST(PlanUsage, StoredForm)
{
    PlanUsage plan{window(0.42, 7200), std::nullopt, {{"Claude Opus 4.1", window(0.1)}}, Date{123.5}};
    const JSONValue json = plan.toJSON();
    // An absent window leaves its key out instead of writing null, and the same holds for a
    // window's reset time below.
    EXPECT_FALSE(json.find("weekly"));
    EXPECT_TRUE(json.find("models")->isArray());
    EXPECT_FALSE(json.find("models")->asArray()->front().find("window")->find("resetsAt"));
    EXPECT_EQ(PlanUsage::fromJSON(json).value(), plan);
    // An empty list is still written.
    EXPECT_TRUE(PlanUsage{}.toJSON().find("models"));

    struct Row {
        const char *text;
        bool reads;
        size_t models;
    };
    // `fetchedAt` is required and must be a number, while null for an optional member reads as
    // absent. A window needs both `fraction` and `atLimit`, and one bad window or model fails the
    // whole plan. Unknown keys are ignored. A `weeklyOpus` member is added as a further model,
    // even beside an existing Opus entry, which gives the count of 2.
    const std::vector<Row> rows = {
        {R"({"fetchedAt":1})", true, 0},
        {R"({"fetchedAt":1,"models":null,"session":null})", true, 0},
        {R"({"models":[]})", false, 0},
        {R"({"fetchedAt":"1"})", false, 0},
        {R"({"fetchedAt":1,"session":{"fraction":0.1}})", false, 0},
        {R"({"fetchedAt":1,"session":{"atLimit":false}})", false, 0},
        {R"({"fetchedAt":1,"models":[{"model":"Opus"}]})", false, 0},
        {R"({"fetchedAt":1,"models":[{"model":"Opus","window":{"fraction":1,"atLimit":true}}],"weeklyOpus":{"fraction":0.5,"atLimit":false}})",
         true, 2},
        {R"({"fetchedAt":1,"weeklyOpus":{"fraction":"x","atLimit":false}})", false, 0},
        {R"({"fetchedAt":1,"unknown":[1,2]})", true, 0},
    };
    for (const Row &row : rows) {
        auto read = PlanUsage::fromJSON(JSONValue::parse(row.text));
        ASSERT_EQ(read.hasValue(), row.reads) << row.text;
        // Rows that are meant to fail have no value to look into.
        if (!read) continue;
        ASSERT_EQ(read->models.size(), row.models) << row.text;
        if (row.models == 2) {
            // Both models are called Opus, so the fraction tells them apart: 0.5 came from
            // `weeklyOpus`, 1 from the list. Writing the plan again drops the old key.
            EXPECT_EQ(read->models.back().model, "Opus");
            EXPECT_EQ(read->models.back().window.fraction, 0.5);
            EXPECT_FALSE(read->toJSON().find("weeklyOpus"));
        }
    }
    // A number that is not finite is written as one that reads back.
    PlanUsage odd{UsageWindow{std::nan(""), std::nullopt, false}, std::nullopt, {}, Date{1}};
    // Only readability is checked, since NaN never equals itself. Going through text matters
    // because JSON has no way to write NaN.
    EXPECT_TRUE(PlanUsage::fromJSON(JSONValue::parse(odd.toJSON().serialize())));
}

TEST(PlanUsage, WindowsByBucket)
{
    // Sonnet's fraction of 0.0 is deliberate input for the bar count: session, weekly and Opus
    // make 3, and Sonnet is skipped.
    PlanUsage plan{window(0.1), window(0.2), {{"Sonnet 4", window(0.0)}, {"Claude Opus 4.1", window(0.7)}}, now};
    // A short name finds the longer stored one. A blank name must find nothing, although the
    // stored names contain spaces.
    EXPECT_EQ(plan.window(Bucket::forModel("Opus")), window(0.7));
    EXPECT_FALSE(plan.window(Bucket::forModel("Haiku")));
    EXPECT_FALSE(plan.window(Bucket::forModel(" ")));
    EXPECT_EQ(plan.window(Bucket::weekly()), window(0.2));
    // Unused model windows get no bar.
    EXPECT_EQ(plan.bars().size(), 3u);

    // Edits go to a copy because the key lookups further down still need the unedited plan.
    PlanUsage changed = plan;
    changed.settingWindow(std::nullopt, Bucket::forModel("Haiku"));
    EXPECT_EQ(changed, plan);
    // Matching ignores case, and the update keeps both the stored name and its position.
    changed.settingWindow(window(1, 10, true), Bucket::forModel("opus"));
    EXPECT_EQ(changed.models[1].model, "Claude Opus 4.1");
    EXPECT_EQ(changed.models[1].window, window(1, 10, true));
    changed.settingWindow(window(0.3), Bucket::forModel("Haiku"));
    EXPECT_EQ(changed.models.back().model, "Haiku");
    // Clearing a model removes its element: Sonnet, Opus and the appended Haiku become two.
    changed.settingWindow(std::nullopt, Bucket::forModel("Sonnet"));
    EXPECT_EQ(changed.models.size(), 2u);
    changed.settingWindow(std::nullopt, Bucket::session());
    EXPECT_FALSE(changed.session);

    // A key that names a model family takes the name from the plan if a model there matches, and
    // otherwise falls back to the bare family name.
    EXPECT_EQ(Bucket::forWindowKeyInPlan("seven_day_opus", std::nullopt, plan), Bucket::forModel("Claude Opus 4.1"));
    EXPECT_EQ(Bucket::forWindowKeyInPlan("seven_day_opus", std::nullopt, PlanUsage{{}, {}, {{"Sonnet 4", window(0.1)}}, now}),
              Bucket::forModel("Opus"));
    // This key yields a bucket only together with a model name.
    EXPECT_EQ(Bucket::forWindowKey("seven_day_overage_included", std::nullopt), std::nullopt);
    EXPECT_EQ(Bucket::forWindowKey("seven_day_overage_included", std::string("Sonnet 4")), Bucket::forModel("Sonnet 4"));
    EXPECT_EQ(Bucket::forWindowKey("overage", std::nullopt), std::nullopt);
}

TEST(PlanUsage, LimitsFromNotices)
{
    struct Row {
        UsageLimitNotice notice;
        std::optional<PlanUsage> plan;
        std::optional<UsageActiveLimit> limit;
    };
    const PlanUsage withOpus{{}, {}, {{"Claude Opus 4.1", window(0.9)}}, now};
    // Without a reset time in the notice, the limit runs for a default span: 18000 s (5 hours) for
    // the session, 604800 s (7 days) for the others. The last flag is true only where the notice
    // gave the time itself. Usage credits belong to no bucket but still form a limit. A reset at
    // or before `now` gives no limit at all.
    const std::vector<Row> rows = {
        {{"five_hour", std::nullopt, std::nullopt}, std::nullopt, UsageActiveLimit{Bucket::session(), "Session (5h)", now.addingSeconds(18000), false, false}},
        {{"seven_day", std::nullopt, now.addingSeconds(60)}, std::nullopt, UsageActiveLimit{Bucket::weekly(), "Weekly", now.addingSeconds(60), false, true}},
        {{"seven_day_opus", std::nullopt, std::nullopt}, std::nullopt,
         UsageActiveLimit{Bucket::forModel("Opus"), "Weekly (Opus)", now.addingSeconds(604800), false, false}},
        {{"seven_day_opus", std::nullopt, std::nullopt}, withOpus,
         UsageActiveLimit{Bucket::forModel("Claude Opus 4.1"), "Weekly (Claude Opus 4.1)", now.addingSeconds(604800), false, false}},
        {{"overage", std::nullopt, std::nullopt}, std::nullopt, UsageActiveLimit{std::nullopt, "Usage credits", now.addingSeconds(604800), false, false}},
        {{"five_hour", std::nullopt, now}, std::nullopt, std::nullopt},
        {{"five_hour", std::nullopt, now.addingSeconds(-1)}, std::nullopt, std::nullopt},
    };
    for (const Row &row : rows) EXPECT_EQ(UsageService::activeLimit(row.notice, row.plan, now), row.limit) << row.notice.limitType;
}

TEST(PlanUsage, ResetCreditsStoredForm)
{
    UsageResetCredits credits{2, std::vector<UsageResetCredit>{{"c1", std::string("Reset"), std::nullopt, Date{10}, Date{20}, "full", "available"}}};
    EXPECT_EQ(UsageResetCredits::fromJSON(credits.toJSON()).value(), credits);
    EXPECT_FALSE((UsageResetCredits{3, std::nullopt}.toJSON().find("credits")));
    // The count is required and numeric, a credit needs more than its id, and the list must be an
    // array.
    for (const char *bad : {R"({})", R"({"availableCount":"1"})", R"({"availableCount":1,"credits":[{"id":"x"}]})",
                            R"({"availableCount":1,"credits":{}})"})
        EXPECT_FALSE(UsageResetCredits::fromJSON(JSONValue::parse(bad))) << bad;
    // An unknown list and a known empty one are different states, so code must not merge them.
    EXPECT_NE((UsageResetCredits{1, std::nullopt}), (UsageResetCredits{1, std::vector<UsageResetCredit>{}}));
}

} // namespace
} // namespace tamb
