#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/UsageService.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/JSONValue.h"
#include "foundation/testing/GermanNumbers.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace tamb {
namespace {

using Entry = AccountUsageStore::Entry;
using Reading = AccountUsageStore::Reading;
using Quota = PlanUsage::Quota;
using Bucket = PlanUsage::Bucket;
using State = AccountUsageStore::State;

// 11:00:00 on some day, in seconds since the reference date.
constexpr double start = 39600;

class UsageStoreTest : public ::testing::Test {
public:
    UsageStoreTest() { clock.setWallTime(start); }
    void SetUp() override { remake(); }
    // A new store over the same defaults, as after a restart.
    void remake()
    {
        store = std::make_unique<AccountUsageStore>(defaults.get(), &clock);
        store->canRead = [] { return true; };
        store->markSignedIn = [this](const std::string &id) { signedIn.push_back(id); };
    }
    Date at(double offset) const { return Date{clock.secondsSinceReferenceDate() + offset}; }
    UsageWindow window(double fraction, std::optional<double> resetsIn = std::nullopt, bool atLimit = false) const
    {
        return UsageWindow{fraction, resetsIn ? std::optional<Date>(at(*resetsIn)) : std::nullopt, atLimit};
    }
    PlanUsage plan(std::optional<UsageWindow> session, std::optional<UsageWindow> weekly = std::nullopt) const
    {
        return PlanUsage{session, weekly, {}, at(0)};
    }
    // Starts a read that waits for the test to answer it.
    bool startRead(const std::string &id, bool force = false, double interval = 0)
    {
        bool started = false;
        store->refresh(id, force, interval, [&](AccountUsageStore::ReadDone done) {
            started = true;
            pending = std::move(done);
        });
        return started;
    }
    void answer(std::optional<Reading> reading) { std::exchange(pending, {})(std::move(reading)); }
    void advance(double seconds) { clock.setWallTime(clock.secondsSinceReferenceDate() + seconds); }
    // Replaces the stored value with a marker, so a test can tell whether a
    // step wrote it.
    void mark() { defaults->setValue(AccountUsageStore::storeKey, JSONValue("marker")); }
    bool written() const { return defaults->value(AccountUsageStore::storeKey) != std::optional<JSONValue>(JSONValue("marker")); }
    JSONValue stored() const { return defaults->value(AccountUsageStore::storeKey).value_or(JSONValue()); }

    ManualClock clock;
    std::unique_ptr<DefaultsStore> defaults =
        std::make_unique<DefaultsStore>(testing::makeTemporaryFolder("usage") + "/defaults.json");
    std::unique_ptr<AccountUsageStore> store;
    AccountUsageStore::ReadDone pending;
    std::vector<std::string> signedIn;
};

TEST_F(UsageStoreTest, LimitsAreSupersededByANewerWindowBeyondTheSlack)
{
    struct Row {
        double windowResetsIn;
        bool resetKnown;
        bool active;
    };
    // A session limit known to lift at 12:00:00 against the plan's window.
    for (const Row &row : {Row{3691, true, false}, Row{3690, true, true}, Row{3510, true, true}, Row{3509, true, false},
                           Row{9000, false, true}}) {
        SCOPED_TRACE(row.windowResetsIn);
        remake();
        store->ingestWindows({{Bucket::session(), window(0.4, row.windowResetsIn)}}, "a");
        store->block({Bucket::session(), "Session (5h)", at(3600), false, row.resetKnown}, "a");
        EXPECT_EQ(store->activeLimits("a").size(), row.active ? 1u : 0u);
        store->forget("a");
    }
}

TEST_F(UsageStoreTest, ActiveLimitsAreDrawnIntoTheView)
{
    store->ingestWindows({{Bucket::session(), window(0.4, 3600)}}, "a");
    store->block({Bucket::session(), "Session (5h)", at(3630), false, true}, "a");
    store->block({Bucket::forModel("Opus"), "Weekly (Opus)", at(100), false, false}, "a");
    store->block({std::nullopt, "Usage credits", at(100), false, false}, "a");
    const Entry view = *store->entry("a");
    EXPECT_EQ(view.plan->session, (UsageWindow{1.0, at(3630), true}));
    ASSERT_EQ(view.plan->models.size(), 1u);
    EXPECT_EQ(view.plan->models[0].model, "Opus");
    EXPECT_EQ(view.plan->models[0].window, (UsageWindow{1.0, std::nullopt, true}));
    EXPECT_EQ(store->storedEntry("a")->plan->session, window(0.4, 3600));
    // Without a plan the view stays without one.
    store->block({Bucket::session(), "Session (5h)", at(60), false, true}, "b");
    EXPECT_FALSE(store->entry("b"));
    store->recordResetCredits(std::nullopt, "b");
    EXPECT_FALSE(store->entry("b")->plan);
}

TEST_F(UsageStoreTest, BlockingPruningAndSignals)
{
    std::vector<std::string> changes;
    auto connection = store->blockedChanged.connect([&](const std::string &id) { changes.push_back(id); });
    store->block({Bucket::session(), "Session (5h)", at(0), false, true}, "a"); // not after now
    EXPECT_TRUE(store->activeLimits("a").empty());
    EXPECT_TRUE(changes.empty());
    store->block({Bucket::session(), "Session (5h)", at(100), false, true}, "a");
    store->block({Bucket::weekly(), "Weekly", at(500), false, true}, "a");
    store->block({Bucket::session(), "Session (5h)", at(200), false, true}, "a");
    auto limits = store->activeLimits("a");
    ASSERT_EQ(limits.size(), 2u);
    EXPECT_EQ(limits[0].label, "Weekly");
    EXPECT_EQ(limits[1].resetsAt, at(200));

    RateLimitStatus lasting;
    lasting.status = "allowed_warning";
    RateLimitStatus lapsing = lasting;
    lapsing.resetsAt = at(150);
    store->recordSignal(lasting, Bucket::weekly(), "a");
    store->recordSignal(lapsing, std::nullopt, "b");
    advance(300);
    EXPECT_EQ(store->activeLimits("a").size(), 1u);
    EXPECT_TRUE(store->signal("a")); // no reset time: lasts until replaced
    EXPECT_FALSE(store->signal("b"));
    store->pruneBlocked("a");
    store->pruneBlocked("b");
    EXPECT_TRUE(store->signal("a"));
    advance(300);
    store->pruneBlocked("a");
    EXPECT_TRUE(store->activeLimits("a").empty());
    store->clearBlocked("a"); // nothing held: nothing told
    EXPECT_EQ(changes.size(), 6u);
}

TEST_F(UsageStoreTest, WhenAReadStarts)
{
    struct Row {
        const char *name;
        std::function<void(UsageStoreTest &)> setUp;
        bool force;
        double interval;
        bool starts;
    };
    const auto attemptedAgo = [](double seconds) {
        return [seconds](UsageStoreTest &test) {
            test.store->ingestWindows({{Bucket::session(), test.window(0.1)}}, "a");
            test.advance(seconds);
        };
    };
    const auto livePlanAged = [](double seconds) {
        return [seconds](UsageStoreTest &test) {
            test.store->ingestPlan(test.plan(test.window(0.1, 99999)), Quota::unknown(), "a");
            test.advance(seconds);
        };
    };
    const auto nothing = [](UsageStoreTest &) {};
    const std::vector<Row> rows = {
        {"interval, attempted 599 s ago", attemptedAgo(599), false, 600, false},
        {"interval, attempted 600 s ago", attemptedAgo(600), false, 600, true},
        {"no interval, no entry", nothing, false, 0, true},
        {"no interval, all windows reset", [](UsageStoreTest &test) {
             test.store->ingestPlan(test.plan(test.window(0.1, 10)), Quota::unknown(), "a");
             test.advance(20);
         }, false, 0, true},
        {"no interval, live plan read 1799 s ago", livePlanAged(1799), false, 0, false},
        {"no interval, live plan read 1800 s ago", livePlanAged(1800), false, 0, true},
        {"no interval, live plan without a fetch time", [](UsageStoreTest &test) {
             // A stored plan with no fetch time beside it (as an older save may hold).
             test.defaults->setValue(AccountUsageStore::storeKey,
                                     JSONValue::parse(R"({"a":{"plan":{"session":{"fraction":0.1,"atLimit":false},"fetchedAt":1}}})"));
             test.remake();
         }, false, 0, false},
        {"forced, just read", livePlanAged(1), true, 0, true},
        {"forced while loading", [](UsageStoreTest &test) {
             test.store->refresh("a", true, 0, [](AccountUsageStore::ReadDone) {});
         }, true, 0, false},
        {"forced while redeeming", [](UsageStoreTest &test) { test.store->beginRedeem("a"); }, true, 0, false},
        {"forced with the gate shut", [](UsageStoreTest &test) { test.store->canRead = [] { return false; }; }, true, 0, false},
        {"forced with the default gate in a test run", [](UsageStoreTest &test) {
             test.store->canRead = &AccountUsageStore::defaultCanRead;
         }, true, 0, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        clock.setWallTime(start);
        defaults->remove(AccountUsageStore::storeKey);
        remake();
        row.setUp(*this);
        const auto attemptBefore = store->lastAttempt("a");
        EXPECT_EQ(startRead("a", row.force, row.interval), row.starts);
        if (row.starts) {
            EXPECT_EQ(store->lastAttempt("a"), at(0));
            EXPECT_EQ(store->storedEntry("a")->state, State::Loading);
        } else {
            EXPECT_EQ(store->lastAttempt("a"), attemptBefore);
        }
    }
}

TEST_F(UsageStoreTest, OneReadAtATime)
{
    ASSERT_TRUE(startRead("a", true));
    const Date attempted = *store->lastAttempt("a");
    advance(5);
    AccountUsageStore::ReadDone first = std::exchange(pending, {});
    EXPECT_FALSE(startRead("a", true));
    EXPECT_EQ(store->lastAttempt("a"), attempted);
    first(Reading{plan(window(0.2, 100)), Quota::unknown(), {}, std::nullopt});
    EXPECT_EQ(store->storedEntry("a")->state, State::Idle);
    EXPECT_EQ(signedIn, std::vector<std::string>{"a"});
    // A second answer to the same read changes nothing.
    first(std::nullopt);
    EXPECT_EQ(store->storedEntry("a")->state, State::Idle);
}

TEST_F(UsageStoreTest, ApplyingReadings)
{
    // No answer: failed with the plain failure; the old plan stays.
    store->ingestPlan(plan(window(0.3, 5000)), Quota::unknown(), "a");
    ASSERT_TRUE(startRead("a", true));
    answer(std::nullopt);
    const Entry *entry = store->storedEntry("a");
    EXPECT_EQ(entry->state, State::Failed);
    ASSERT_TRUE(entry->failure);
    EXPECT_EQ(entry->failure->summary(), "no answer (0.0s)");
    EXPECT_EQ(entry->plan->session, window(0.3, 5000));

    // No plan, resets unchanged, quota clear: limits lifted, entry idle.
    store->block({Bucket::session(), "Session (5h)", at(100), false, true}, "a");
    ASSERT_TRUE(startRead("a", true));
    answer(Reading{std::nullopt, Quota::clear(), {}, std::nullopt});
    EXPECT_TRUE(store->activeLimits("a").empty());
    EXPECT_EQ(store->storedEntry("a")->state, State::Idle);
    EXPECT_FALSE(store->storedEntry("a")->failure);

    // A refusal whose window already reset: nothing blocked, and it fails.
    ASSERT_TRUE(startRead("a", true));
    AccountUsageStore::Failure carried{AccountUsageStore::Failure::Cause::Refused, true, 2, "limited", std::nullopt};
    answer(Reading{std::nullopt, Quota::refused({"five_hour", std::nullopt, at(-5)}), {}, carried});
    entry = store->storedEntry("a");
    EXPECT_TRUE(store->activeLimits("a").empty());
    EXPECT_EQ(entry->state, State::Failed);
    EXPECT_TRUE(entry->failure->summary().ends_with(": window already reset")) << entry->failure->summary();
    EXPECT_TRUE(entry->failure->summary().starts_with("the turn was refused (2.0s), limited, dropped Session (5h) refusal"));

    // A refusal still in force blocks, and counts as a reading.
    ASSERT_TRUE(startRead("a", true));
    answer(Reading{std::nullopt, Quota::refused({"five_hour", std::nullopt, std::nullopt}), {}, std::nullopt});
    EXPECT_EQ(store->storedEntry("a")->state, State::Idle);
    ASSERT_EQ(store->activeLimits("a").size(), 1u);
    EXPECT_EQ(store->activeLimits("a")[0].resetsAt, at(18000));

    // Banked resets alone make a reading; unknown alone is a failure.
    ASSERT_TRUE(startRead("b", true));
    answer(Reading{std::nullopt, Quota::unknown(), AccountUsageStore::ResetCreditsUpdate::value(UsageResetCredits{1, std::nullopt}), std::nullopt});
    EXPECT_EQ(store->storedEntry("b")->state, State::Idle);
    EXPECT_EQ(store->storedEntry("b")->resetCredits, (UsageResetCredits{1, std::nullopt}));
    ASSERT_TRUE(startRead("b", true));
    answer(Reading{std::nullopt, Quota::unknown(), {}, std::nullopt});
    EXPECT_EQ(store->storedEntry("b")->state, State::Failed);
    EXPECT_TRUE(signedIn.empty());
}

TEST_F(UsageStoreTest, ProviderReports)
{
    // The same session and weekly windows as the view: nothing stored.
    store->ingestPlan(plan(window(0.3, 500), window(0.1, 9000)), Quota::unknown(), "a");
    const Entry before = *store->storedEntry("a");
    advance(10);
    PlanUsage same = plan(window(0.3, 490), window(0.1, 8990));
    same.models.push_back({"Opus", window(0.5)});
    store->ingestPlan(same, Quota::unknown(), "a");
    EXPECT_EQ(*store->storedEntry("a"), before);

    // While a read is in flight the entry keeps showing it.
    ASSERT_TRUE(startRead("a", true));
    store->ingestPlan(plan(window(0.6, 490)), Quota::unknown(), "a");
    EXPECT_EQ(store->storedEntry("a")->state, State::Loading);
    EXPECT_EQ(store->storedEntry("a")->plan->session, window(0.6, 490));

    // A plan with neither window for an account without any: nothing
    // stored, but the quota still applies.
    store->ingestPlan(PlanUsage{{}, {}, {{"Opus", window(0.2)}}, at(0)}, Quota::blocked({Bucket::weekly(), "Weekly", at(60), false, true}), "n");
    EXPECT_FALSE(store->storedEntry("n"));
    EXPECT_EQ(store->activeLimits("n").size(), 1u);
}

TEST_F(UsageStoreTest, RateLimitWindows)
{
    store->ingestWindows({}, "a");
    EXPECT_FALSE(store->lastAttempt("a"));
    EXPECT_FALSE(store->storedEntry("a"));

    store->ingestWindows({{Bucket::session(), window(0.2, 100)}, {Bucket::forModel("Opus"), window(0.4, 900)}}, "a");
    const Entry first = *store->storedEntry("a");
    EXPECT_EQ(first.plan->models.size(), 1u);
    EXPECT_EQ(first.fetchedAt, at(0));
    advance(30);
    store->ingestWindows({{Bucket::session(), first.plan->session.value()}}, "a");
    EXPECT_EQ(*store->storedEntry("a"), first);
    EXPECT_EQ(store->lastAttempt("a"), at(0));

    // A failed entry always takes the windows and drops its failure.
    ASSERT_TRUE(startRead("a", true));
    answer(std::nullopt);
    store->ingestWindows({{Bucket::session(), first.plan->session.value()}}, "a");
    EXPECT_EQ(store->storedEntry("a")->state, State::Idle);
    EXPECT_FALSE(store->storedEntry("a")->failure);
    EXPECT_EQ(store->storedEntry("a")->fetchedAt, at(0));
    // A read in flight still shows as loading.
    ASSERT_TRUE(startRead("a", true));
    store->ingestWindows({{Bucket::weekly(), window(0.9)}}, "a");
    EXPECT_EQ(store->storedEntry("a")->state, State::Loading);
}

TEST_F(UsageStoreTest, BankedResets)
{
    EXPECT_TRUE(store->beginRedeem("a"));
    EXPECT_FALSE(store->beginRedeem("a"));
    EXPECT_EQ(store->storedEntry("a")->resetState, Entry::ResetState::redeeming());
    store->setResetMessage(std::string("Usage limits reset."), "a");
    EXPECT_EQ(store->storedEntry("a")->resetState, Entry::ResetState::showing("Usage limits reset."));
    store->setResetMessage(std::nullopt, "a");
    EXPECT_EQ(store->storedEntry("a")->resetState, Entry::ResetState::idle());
    store->setResetMessage(std::string("x"), "nobody");
    EXPECT_FALSE(store->storedEntry("nobody"));

    // A redemption drops the read in flight.
    ASSERT_TRUE(startRead("b", true));
    EXPECT_TRUE(store->beginRedeem("b"));
    EXPECT_EQ(store->storedEntry("b")->state, State::Idle);
    answer(Reading{plan(window(0.5)), Quota::clear(), {}, std::nullopt});
    EXPECT_FALSE(store->storedEntry("b")->plan);

    store->recordResetCredits(UsageResetCredits{2, std::nullopt}, "c");
    advance(5);
    store->recordResetCredits(std::nullopt, "c");
    EXPECT_FALSE(store->storedEntry("c")->resetCredits);
    EXPECT_EQ(store->storedEntry("c")->resetsFetchedAt, at(0));

    const auto credit = [&](std::string id, std::string status, std::optional<double> expiresIn) {
        return UsageResetCredit{std::move(id), std::nullopt, std::nullopt, at(-100),
                                expiresIn ? std::optional<Date>(at(*expiresIn)) : std::nullopt, "full", std::move(status)};
    };
    struct Row {
        const char *name;
        UsageResetCredits credits;
        std::optional<std::string> creditID;
        UsageResetCredits after;
    };
    const std::vector<Row> rows = {
        {"count 0 stays 0", {0, std::nullopt}, std::nullopt, {0, std::nullopt}},
        {"by id, whatever the status",
         {3, std::vector{credit("x", "used", {}), credit("y", "available", {}), credit("x", "available", {})}}, std::string("x"),
         {2, std::vector{credit("y", "available", {})}}},
        {"the first usable one",
         {3, std::vector{credit("old", "available", -60), credit("used", "redeemed", {}), credit("new", "available", 60), credit("z", "available", {})}},
         std::nullopt, {2, std::vector{credit("old", "available", -60), credit("used", "redeemed", {}), credit("z", "available", {})}}},
        {"nothing usable", {1, std::vector{credit("used", "redeemed", {})}}, std::nullopt, {0, std::vector{credit("used", "redeemed", {})}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        store->recordResetCredits(row.credits, "d");
        store->consumeResetCredit(row.creditID, "d");
        EXPECT_EQ(store->storedEntry("d")->resetCredits, row.after);
        EXPECT_EQ(store->storedEntry("d")->resetsFetchedAt, at(0));
    }
    store->consumeResetCredit(std::nullopt, "nobody");
    EXPECT_FALSE(store->storedEntry("nobody"));
}

// Which changes write the stored value.
TEST_F(UsageStoreTest, WhatEachChangeWrites)
{
    store->ingestPlan(plan(window(0.3, 5000)), Quota::unknown(), "a");
    store->recordResetCredits(UsageResetCredits{1, std::nullopt}, "a");
    struct Row {
        const char *name;
        std::function<void(UsageStoreTest &)> change;
        bool writes;
    };
    const std::vector<Row> rows = {
        {"a read starts", [](UsageStoreTest &test) { test.startRead("a", true); }, false},
        {"a read fails", [](UsageStoreTest &test) { test.answer(std::nullopt); }, false},
        {"a read clears the failure", [](UsageStoreTest &test) {
             test.startRead("a", true);
             test.answer(Reading{std::nullopt, Quota::clear(), {}, std::nullopt});
         }, false},
        {"the same plan again", [](UsageStoreTest &test) {
             const PlanUsage same = *test.store->storedEntry("a")->plan;
             test.startRead("a", true);
             test.answer(Reading{same, Quota::unknown(), {}, std::nullopt});
         }, false},
        {"a new plan", [](UsageStoreTest &test) {
             test.advance(1);
             test.startRead("a", true);
             test.answer(Reading{test.plan(test.window(0.3, 4999)), Quota::unknown(), {}, std::nullopt});
         }, true},
        {"a redemption starts", [](UsageStoreTest &test) { test.store->beginRedeem("a"); }, false},
        {"a redemption ends", [](UsageStoreTest &test) { test.store->setResetMessage(std::string("Usage limits reset."), "a"); }, false},
        {"banked resets recorded", [](UsageStoreTest &test) { test.store->recordResetCredits(UsageResetCredits{1, std::nullopt}, "a"); }, true},
        {"a credit used", [](UsageStoreTest &test) { test.store->consumeResetCredit(std::nullopt, "a"); }, true},
        {"no credit left to use", [](UsageStoreTest &test) { test.store->consumeResetCredit(std::nullopt, "a"); }, false},
        {"the same rate-limit windows", [](UsageStoreTest &test) {
             test.store->ingestWindows({{Bucket::session(), test.store->storedEntry("a")->plan->session.value()}}, "a");
         }, false},
        {"new rate-limit windows", [](UsageStoreTest &test) {
             test.store->ingestWindows({{Bucket::session(), test.window(0.35, 4999)}}, "a");
         }, true},
        {"a limit blocked", [](UsageStoreTest &test) {
             test.store->block({Bucket::session(), "Session (5h)", test.at(60), false, true}, "a");
         }, false},
        {"an account without usage forgotten", [](UsageStoreTest &test) { test.store->forget("nobody"); }, true},
    };
    for (const Row &row : rows) {
        mark();
        row.change(*this);
        EXPECT_EQ(written(), row.writes) << row.name;
    }
}

TEST_F(UsageStoreTest, SavedForms)
{
    store->ingestPlan(plan(window(0.42, 7200), window(0.1)), Quota::unknown(), "primary");
    store->recordResetCredits(UsageResetCredits{1, std::vector<UsageResetCredit>{{"c", std::nullopt, std::nullopt, at(-5), std::nullopt, "full", "available"}}},
                              "cx");
    store->beginRedeem("state-only");
    JSONValue saved = stored();
    ASSERT_TRUE(saved.isObject());
    EXPECT_EQ(saved.asObject()->size(), 2u);
    const JSONValue *primary = saved.find("primary");
    ASSERT_TRUE(primary);
    EXPECT_EQ(primary->asObject()->size(), 2u);
    EXPECT_EQ(primary->number("fetchedAt"), at(0).sinceReferenceDate);
    EXPECT_EQ(primary->find("plan")->find("session")->number("fraction"), 0.42);
    const JSONValue *cx = saved.find("cx");
    EXPECT_FALSE(cx->find("plan"));
    EXPECT_TRUE(cx->find("resetCredits"));
    EXPECT_TRUE(cx->find("resetsFetchedAt"));

    // A restart brings back plans and banked resets, idle and without failures.
    ASSERT_TRUE(startRead("primary", true));
    const Entry primaryBefore = *store->storedEntry("primary");
    const Entry cxBefore = *store->storedEntry("cx");
    remake();
    Entry expected = primaryBefore;
    expected.state = State::Idle;
    EXPECT_EQ(*store->storedEntry("primary"), expected);
    expected = cxBefore;
    expected.resetState = Entry::ResetState::idle();
    EXPECT_EQ(*store->storedEntry("cx"), expected);
    EXPECT_FALSE(store->storedEntry("state-only"));

    // After removal the stored value has no member for the account.
    store->forget("primary");
    EXPECT_FALSE(stored().find("primary"));
    EXPECT_FALSE(store->storedEntry("primary"));
}

TEST_F(UsageStoreTest, LoadingOlderAndDamagedValues)
{
    defaults->setValue(AccountUsageStore::storeKey, JSONValue::parse(R"({
        "old": {"resetCredits": {"availableCount": 1}, "fetchedAt": 50},
        "empty": {},
        "lapsed": {"plan": {"session": {"fraction": 0.5, "resetsAt": 1, "atLimit": false}, "models": [], "fetchedAt": 2}, "fetchedAt": 2},
        "legacy": {"plan": {"weeklyOpus": {"fraction": 0.5, "atLimit": false}, "fetchedAt": 3}, "fetchedAt": 3},
        "bad": {"plan": {"session": {"fraction": "half", "atLimit": false}, "fetchedAt": 4}, "fetchedAt": 4}
    })"));
    remake();
    EXPECT_EQ(store->storedEntry("old")->resetsFetchedAt, Date{50});
    EXPECT_EQ(*store->storedEntry("empty"), Entry{});
    EXPECT_EQ(store->storedEntry("lapsed")->plan->session->resetsAt, Date{1});
    ASSERT_EQ(store->storedEntry("legacy")->plan->models.size(), 1u);
    EXPECT_EQ(store->storedEntry("legacy")->plan->models[0].model, "Opus");
    // One damaged account costs only itself, and is kept as it was.
    EXPECT_FALSE(store->storedEntry("bad"));
    ASSERT_TRUE(store->unreadableMembers().contains("bad"));

    store->recordResetCredits(std::nullopt, "new");
    const JSONValue saved = stored();
    EXPECT_FALSE(saved.find("empty"));
    EXPECT_FALSE(saved.find("legacy")->find("plan")->find("weeklyOpus"));
    EXPECT_EQ(saved.find("legacy")->find("plan")->find("models")->asArray()->size(), 1u);
    EXPECT_EQ(saved.find("bad")->find("plan")->find("session")->string("fraction"), "half");
    EXPECT_EQ(saved.find("old")->number("resetsFetchedAt"), 50);

    // A fresh reading for the damaged account takes its place.
    store->ingestPlan(plan(window(0.1)), Quota::unknown(), "bad");
    EXPECT_EQ(stored().find("bad")->find("plan")->find("session")->number("fraction"), 0.1);
    EXPECT_FALSE(store->unreadableMembers().contains("bad"));

    // A value that is not an object is set aside under a key of its own.
    defaults->setValue(AccountUsageStore::storeKey, JSONValue("junk"));
    remake();
    EXPECT_TRUE(store->entries().empty());
    EXPECT_EQ(defaults->value(std::string(AccountUsageStore::storeKey) + ".unreadable"), std::optional<JSONValue>(JSONValue("junk")));
    store->recordResetCredits(std::nullopt, "a");
    EXPECT_TRUE(stored().isObject());

    // Numbers that are not finite are written so that they read back.
    store->ingestWindows({{Bucket::session(), UsageWindow{std::nan(""), Date{INFINITY}, false}}}, "odd");
    remake();
    EXPECT_TRUE(store->storedEntry("odd"));
    EXPECT_TRUE(store->unreadableMembers().empty());
}

// A failed read is logged with its summary, never with a secret the probe's
// detail may carry.
TEST_F(UsageStoreTest, FailedReadsAreLoggedScrubbed)
{
    ASSERT_TRUE(startRead("a", true));
    AccountUsageStore::Failure failure{AccountUsageStore::Failure::Cause::TurnFailed, true, 1.5, "auth sk-ant-api03-AbCd_Ef-123456", std::nullopt};
    ::testing::internal::CaptureStderr();
    answer(Reading{std::nullopt, Quota::unknown(), {}, failure});
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(store->storedEntry("a")->failure, failure);
    EXPECT_EQ(logged.find("AbCd_Ef-123456"), std::string::npos) << logged;
    if (!logged.empty()) { // empty when the journal takes the line
        EXPECT_NE(logged.find("usage read failed for a: the turn ended without rate limits (1.5s), auth sk-ant-[redacted]"), std::string::npos)
            << logged;
    }
}

// What the usage popover asks of a chat's usage service, by account: the
// first reading, a failed one, one in flight, banked resets, and the bucket
// that the own account's last signal warns about for a model.
TEST_F(UsageStoreTest, TheServiceTellsHowAnAccountsReadingGoes)
{
    UsageService usage(*store, &clock);
    usage.accountIDSource = [] { return std::string("own"); };
    EXPECT_FALSE(usage.isFirstReading("own")) << "no entry";
    EXPECT_FALSE(usage.readingFailed("own"));
    EXPECT_FALSE(usage.isReading("own"));
    EXPECT_FALSE(usage.resetCredits("own"));
    EXPECT_EQ(usage.resetState("own"), Entry::ResetState::idle());

    ASSERT_TRUE(startRead("own", true));
    EXPECT_TRUE(usage.isFirstReading("own"));
    EXPECT_TRUE(usage.isReading("own"));
    answer(std::nullopt);
    EXPECT_FALSE(usage.isReading("own"));
    EXPECT_TRUE(usage.readingFailed("own"));

    ASSERT_TRUE(startRead("own", true));
    answer(Reading{plan(window(0.3, 3600)), Quota::clear(), {}, std::nullopt});
    EXPECT_FALSE(usage.readingFailed("own"));
    ASSERT_TRUE(startRead("own", true));
    EXPECT_TRUE(usage.isReading("own"));
    EXPECT_FALSE(usage.isFirstReading("own")) << "a plan is stored already";
    answer(std::nullopt);

    UsageResetCredits credits;
    credits.availableCount = 2;
    store->recordResetCredits(credits, "own");
    EXPECT_EQ(usage.resetCredits("own"), credits);
    EXPECT_EQ(usage.now(), at(0));

    struct WarningCase {
        const char *name;
        std::string status;
        std::optional<double> utilization;
        std::optional<Bucket> bucket;
        std::string model;
        std::optional<Bucket> expected;
    };
    const WarningCase cases[] = {
        {"a warning on the session", "allowed_warning", 0.9, Bucket::session(), "Opus", Bucket::session()},
        {"utilisation unknown warns", "allowed_warning", std::nullopt, Bucket::weekly(), "Opus", Bucket::weekly()},
        {"under 0.7 does not", "allowed_warning", 0.5, Bucket::session(), "Opus", std::nullopt},
        {"not a warning", "allowed", 0.9, Bucket::session(), "Opus", std::nullopt},
        {"a longer name of the model", "allowed_warning", 0.9, Bucket::forModel("Opus"), "Claude Opus 4.1", Bucket::forModel("Opus")},
        {"matching model", "allowed_warning", 0.9, Bucket::forModel("Opus"), "opus", Bucket::forModel("Opus")},
        {"another model's window", "allowed_warning", 0.9, Bucket::forModel("Opus"), "Sonnet", std::nullopt},
        {"no bucket", "allowed_warning", 0.9, std::nullopt, "Opus", std::nullopt},
    };
    for (const WarningCase &c : cases) {
        RateLimitStatus status;
        status.status = c.status;
        status.utilization = c.utilization;
        store->recordSignal(status, c.bucket, "own");
        EXPECT_EQ(usage.warningBucket(c.model), c.expected) << c.name;
    }
    // Another account's warning is not the chat's.
    RateLimitStatus other;
    other.status = "allowed_warning";
    store->recordSignal(other, Bucket::weekly(), "other");
    store->recordSignal(RateLimitStatus{}, std::nullopt, "own");
    EXPECT_EQ(usage.warningBucket("Opus"), std::nullopt);
}

TEST(PlanUsagePresentation, PercentLabelsListedLimitsAndResetTimes)
{
    EXPECT_EQ((UsageWindow{0.424, std::nullopt, false}).percentLabel(true), "42%");
    EXPECT_EQ((UsageWindow{0.425, std::nullopt, false}).percentLabel(true), "43%") << "rounded half away from zero";
    EXPECT_EQ((UsageWindow{0, std::nullopt, false}).percentLabel(false), "0%");
    EXPECT_EQ((UsageWindow{1, std::nullopt, true}).percentLabel(true), "Limit reached");
    EXPECT_EQ((UsageWindow{0.5, std::nullopt, true}).percentLabel(false), "limit reached");
    // A fraction that is no readable number states no percentage.
    for (double unreadable : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300, -1e13})
        EXPECT_EQ((UsageWindow{unreadable, std::nullopt, false}).percentLabel(true), "") << unreadable;
    EXPECT_EQ((UsageWindow{std::numeric_limits<double>::quiet_NaN(), std::nullopt, true}).percentLabel(true), "Limit reached");

    UsageActiveLimit unbucketed;
    unbucketed.label = "Spend limit";
    UsageActiveLimit weekly;
    weekly.label = "Weekly";
    weekly.bucket = Bucket::weekly();
    const std::vector<UsageActiveLimit> limits{unbucketed, weekly};
    const PlanUsage half{UsageWindow{0.5, std::nullopt, false}, UsageWindow{0.2, std::nullopt, false}, {}, Date{}};
    const PlanUsage full{UsageWindow{1.0, std::nullopt, true}, UsageWindow{0.2, std::nullopt, false}, {}, Date{}};
    EXPECT_EQ(listedLimits(limits, std::nullopt), limits) << "without a plan, every limit";
    EXPECT_EQ(listedLimits(limits, half), std::vector<UsageActiveLimit>{unbucketed}) << "the bars show the bucketed ones";
    EXPECT_TRUE(listedLimits(limits, full).empty()) << "a full bar shows the limit itself";

    // Reset times in local time, here UTC: the weekday only beyond 20 hours.
    const char *zone = std::getenv("TZ");
    const std::optional<std::string> savedZone = zone ? std::optional<std::string>(zone) : std::nullopt;
    setenv("TZ", "UTC", 1);
    tzset();
    const Date afternoon = Date::fromUnix(1797606300); // Fri 2026-12-18 15:05 UTC
    struct ResetCase {
        double hoursAhead;
        Date date;
        const char *expected;
    };
    const ResetCase cases[] = {
        {1, afternoon, "3:05 PM"},
        {20, afternoon, "3:05 PM"},
        {20.5, afternoon, "Fri 3:05 PM"},
        {3, Date::fromUnix(1797552000), "12:00 AM"},            // midnight
        {3, Date::fromUnix(1797595200 + 60 * 9), "12:09 PM"},   // just after noon
        {48, Date::fromUnix(1797606300 + 2 * 86400), "Sun 3:05 PM"},
    };
    for (const ResetCase &c : cases)
        EXPECT_EQ(formatUsageReset(c.date, c.date.addingSeconds(-c.hoursAhead * 3600)), c.expected) << c.expected;
    if (savedZone) setenv("TZ", savedZone->c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// The ring of an account: its tightest live window for the model, the
// level that window, a limit or a refusal on the model gives, and the
// window's caption.
TEST_F(UsageStoreTest, TheGaugeReadsTheTightestWindowAndTheLimitsOnTheModel)
{
    using Level = UsageGauge::Level;
    EXPECT_FALSE(UsageGauge::reading(*store, "a", "Opus", at(0))) << "nothing stored";
    struct GaugeCase {
        const char *name;
        double session, weekly;
        bool atLimit;
        double fraction;
        Level level;
        std::optional<std::string> caption;
    };
    const GaugeCase cases[] = {
        {"quiet", 0.2, 0.5, false, 0.5, Level::Normal, "Weekly 50%"},
        {"exactly 0.8 is no warning", 0.8, 0.1, false, 0.8, Level::Normal, "Session (5h) 80%"},
        {"0.81 warns", 0.81, 0.1, false, 0.81, Level::Warning, "Session (5h) 81%"},
        {"blocked from 0.95", 0.2, 0.95, false, 0.95, Level::Blocked, "Weekly 95%"},
        {"a tie: the session", 0.5, 0.5, false, 0.5, Level::Normal, "Session (5h) 50%"},
        {"at its limit", 1.0, 0.1, true, 1.0, Level::Blocked, "Session (5h) limit reached"},
        {"past the allowance", 1.4, 0.1, false, 1.0, Level::Blocked, "Session (5h) 140%"},
        {"a session that is no number", std::numeric_limits<double>::quiet_NaN(), 0.3, false, 0.3, Level::Normal, "Weekly 30%"},
        {"a huge session", 1e300, 0.3, false, 0.3, Level::Normal, "Weekly 30%"},
    };
    for (const GaugeCase &c : cases) {
        store->ingestPlan(plan(UsageWindow{c.session, at(3600), c.atLimit}, UsageWindow{c.weekly, at(86400), false}), Quota::unknown(), "a");
        const std::optional<UsageGauge::Reading> reading = UsageGauge::reading(*store, "a", "Opus", at(0));
        ASSERT_TRUE(reading) << c.name;
        EXPECT_DOUBLE_EQ(reading->fraction, c.fraction) << c.name;
        EXPECT_EQ(reading->level, c.level) << c.name;
        EXPECT_EQ(reading->caption, c.caption) << c.name;
    }
    // A limit on another model leaves the ring alone; one on this model, or
    // on no model, blocks it.
    store->ingestPlan(plan(UsageWindow{0.2, at(3600), false}, UsageWindow{0.1, at(86400), false}), Quota::unknown(), "a");
    UsageActiveLimit sonnet;
    sonnet.bucket = Bucket::forModel("Sonnet");
    sonnet.label = "Weekly (Sonnet)";
    sonnet.resetsAt = at(7200);
    store->block(sonnet, "a");
    EXPECT_EQ(UsageGauge::reading(*store, "a", "Opus", at(0))->level, Level::Normal);
    const std::optional<UsageGauge::Reading> blocked = UsageGauge::reading(*store, "a", "Sonnet 4.5", at(0));
    EXPECT_EQ(blocked->level, Level::Blocked);
    EXPECT_EQ(blocked->caption, std::optional<std::string>("Weekly (Sonnet) limit reached")) << "the entry draws the limit into its plan";
    store->clearBlocked("a");

    // The last rate-limit report: a warning for the model turns the ring
    // orange, a refusal red; one about another model's week says nothing.
    RateLimitStatus warning;
    warning.status = "allowed_warning";
    warning.utilization = 0.75;
    warning.limitType = "five_hour";
    store->recordSignal(warning, Bucket::session(), "a");
    EXPECT_EQ(UsageGauge::reading(*store, "a", "Opus", at(0))->level, Level::Warning);
    warning.utilization = 0.5;
    store->recordSignal(warning, Bucket::session(), "a");
    EXPECT_EQ(UsageGauge::reading(*store, "a", "Opus", at(0))->level, Level::Normal) << "below 0.7 is no warning";
    RateLimitStatus queued;
    queued.status = "queued";
    queued.limitType = "seven_day_sonnet";
    store->recordSignal(queued, Bucket::forModel("Sonnet"), "a");
    EXPECT_EQ(UsageGauge::reading(*store, "a", "Opus", at(0))->level, Level::Normal) << "another model's week";
    EXPECT_EQ(UsageGauge::reading(*store, "a", "Sonnet", at(0))->level, Level::Blocked);
}

// The failure's line goes to the log as well as the screen: its seconds
// read with a point under a German locale too.
TEST(UsageStoreFailureText, TheSecondsReadWithAPointUnderAGermanLocale)
{
    testing::GermanNumbers german;
    ASSERT_TRUE(german.active()) << german.missing();
    AccountUsageStore::Failure failure;
    failure.elapsed = 12.34;
    EXPECT_EQ(failure.summary(), "no answer (12.3s)");
    failure.cause = AccountUsageStore::Failure::Cause::Refused;
    failure.elapsed = 2;
    EXPECT_EQ(failure.summary(), "the turn was refused (2.0s)");
}

} // namespace
} // namespace tamb

