/*
 * Checks how a plan's windows are named as buckets, matched to a model and ranked. The two helpers
 * build windows and plans from bare fractions, and the tables then follow one question through
 * PlanUsage: which buckets exist, which of them concern a given model, which window is the
 * fullest, and which bars are worth showing. Matching a bucket to a model name underlies the later
 * tables, so a change to it shows up in several tests at once.
 */
#include "assistant/accounts/PlanUsage.h"

#include <gtest/gtest.h>

#include <limits>

namespace tamb {
namespace {

using Bucket = PlanUsage::Bucket;
using Bar = PlanUsage::Bar;

UsageWindow at(double fraction, bool atLimit = false) { return UsageWindow{fraction, std::nullopt, atLimit}; }

PlanUsage plan(std::optional<UsageWindow> session, std::optional<UsageWindow> weekly, std::vector<ModelUsageWindow> models = {})
{
    return PlanUsage{session, weekly, std::move(models), Date{0}};
}

TEST(PlanUsageRecords, BucketsListEveryModelWindowAfterTheSessionAndTheWeek)
{
    // The session has no window and Opus stands at 0, yet both get their bucket: the list doesn't
    // depend on use. Models keep the order in which the plan holds them.
    const PlanUsage usage = plan(std::nullopt, at(0.1), {{"Opus", at(0)}, {"Claude Sonnet", at(0.3)}});
    const std::vector<Bucket> expected{Bucket::session(), Bucket::weekly(), Bucket::forModel("Opus"), Bucket::forModel("Claude Sonnet")};
    EXPECT_EQ(usage.buckets(), expected) << "all model windows, used or not";
}

TEST(PlanUsageRecords, BucketsApplyToTheModelsTheyName)
{
    struct Row {
        Bucket bucket;
        std::optional<std::string> model;
        bool applies;
    };
    // The session and the week apply with or without a model. A model bucket applies when either
    // name contains the other, whatever the case: "Opus" is in "Claude Opus 4.1", and "opus" is in
    // "Claude Opus". An empty or blank name on either side matches nothing, although an empty
    // string is formally part of any text.
    const Row rows[] = {
        {Bucket::session(), std::nullopt, true},
        {Bucket::weekly(), std::string("anything"), true},
        {Bucket::forModel("Opus"), std::nullopt, false},
        {Bucket::forModel("Opus"), std::string("Claude Opus 4.1"), true},
        {Bucket::forModel("Claude Opus"), std::string("opus"), true},
        {Bucket::forModel("Opus"), std::string("Sonnet 4"), false},
        {Bucket::forModel(""), std::string("Opus"), false},
        {Bucket::forModel("Opus"), std::string("   "), false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.bucket.applies(row.model), row.applies) << row.bucket.limitLabel() << " / " << row.model.value_or("(none)");
}

TEST(PlanUsageRecords, TheTightestWindowIsTheFullestThatConcernsTheModel)
{
    struct Row {
        const char *name;
        PlanUsage usage;
        std::optional<std::string> model;
        std::optional<Bucket> bucket;
        double fraction;
    };
    // On equal fractions the earlier bucket wins, in the order session, week, models. A model's
    // 0.9 counts when the asked model matches it, otherwise the week's 0.3 is the tightest.
    // Fractions that are NaN, infinite or as huge as 1e300 are passed over, so a broken session
    // can't hide a week at 0.4.
    const Row rows[] = {
        {"tie: the session wins", plan(at(0.5), at(0.5)), std::nullopt, Bucket::session(), 0.5},
        {"the fuller week", plan(at(0.2), at(0.6)), std::nullopt, Bucket::weekly(), 0.6},
        {"no model: never a model bucket", plan(at(0.2), at(0.3), {{"Opus", at(0.9)}}), std::nullopt, Bucket::weekly(), 0.3},
        {"a model id naming the family", plan(at(0.2), at(0.3), {{"Opus", at(0.9)}}), std::string("claude-opus"), Bucket::forModel("Opus"), 0.9},
        {"a matching model name", plan(at(0.2), at(0.3), {{"Opus", at(0.9)}}), std::string("Opus 4.1"), Bucket::forModel("Opus"), 0.9},
        {"another model's window", plan(at(0.2), at(0.3), {{"Opus", at(0.9)}}), std::string("Sonnet"), Bucket::weekly(), 0.3},
        {"a tie with a model: the week", plan(std::nullopt, at(0.9), {{"Opus", at(0.9)}}), std::string("Opus"), Bucket::weekly(), 0.9},
        {"no windows", plan(std::nullopt, std::nullopt), std::string("Opus"), std::nullopt, 0},
        {"only the session", plan(at(0), std::nullopt), std::nullopt, Bucket::session(), 0},
        {"a session that is no number", plan(at(std::numeric_limits<double>::quiet_NaN()), at(0.4)), std::nullopt, Bucket::weekly(), 0.4},
        {"a huge session", plan(at(1e300), at(0.4)), std::nullopt, Bucket::weekly(), 0.4},
        {"nothing readable", plan(at(std::numeric_limits<double>::infinity()), std::nullopt), std::nullopt, std::nullopt, 0},
    };
    for (const Row &row : rows) {
        const auto tightest = row.usage.tightestWindow(row.model);
        if (!row.bucket) {
            EXPECT_FALSE(tightest) << row.name;
            continue;
        }
        ASSERT_TRUE(tightest) << row.name;
        EXPECT_EQ(tightest->first, *row.bucket) << row.name;
        EXPECT_DOUBLE_EQ(tightest->second.fraction, row.fraction) << row.name;
    }
}

TEST(PlanUsageRecords, RelevantBarsKeepTheSessionTheWeekFullAndMatchingModels)
{
    const std::vector<Bar> bars{
        {Bucket::session(), at(0.1)},
        {Bucket::weekly(), std::nullopt},
        {Bucket::forModel("Opus"), at(0.4)},
        {Bucket::forModel("Sonnet"), at(1, true)},
        {Bucket::forModel("opus 4.1 preview"), at(0.2)},
        {Bucket::forModel("Haiku"), std::nullopt},
    };
    const auto names = [](const std::vector<Bar> &kept) {
        std::vector<std::string> labels;
        for (const Bar &bar : kept) labels.push_back(bar.bucket.limitLabel());
        return labels;
    };
    struct Row {
        std::optional<std::string> model;
        std::vector<std::string> kept;
    };
    // The session and the week stay even without a window, as the weekly bar here. Sonnet stays
    // for each model because it is full. The rest need a match, which also keeps Haiku without a
    // window when Haiku is asked for. The order of the bars is kept.
    const Row rows[] = {
        {std::nullopt, {"Session (5h)", "Weekly", "Weekly (Sonnet)"}},
        {std::string("Opus 4.1"), {"Session (5h)", "Weekly", "Weekly (Opus)", "Weekly (Sonnet)", "Weekly (opus 4.1 preview)"}},
        {std::string("OPUS"), {"Session (5h)", "Weekly", "Weekly (Opus)", "Weekly (Sonnet)", "Weekly (opus 4.1 preview)"}},
        {std::string("Haiku 4"), {"Session (5h)", "Weekly", "Weekly (Sonnet)", "Weekly (Haiku)"}},
        {std::string(" "), {"Session (5h)", "Weekly", "Weekly (Sonnet)"}},
    };
    for (const Row &row : rows) EXPECT_EQ(names(Bar::relevant(bars, row.model)), row.kept) << row.model.value_or("(none)");
}

} // namespace
} // namespace tamb
