#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/UsageService.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/JSONValue.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/HeldQueue.h"

#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "assistant/accounts/testing/MemorySecrets.h"

namespace tamb {
namespace {

TEST(AssistantAccount, DisplayNames)
{
    struct Row {
        AssistantAccount account;
        std::string name;
    };
    const std::vector<Row> rows = {
        {{"primary", {}, {}, {}, {}, {}, {}}, "Primary login"},
        {{"primary", {}, "Org · Max", {}, {}, {}, {}}, "Org · Max"},
        {{"primary", {}, "Org", {}, "Me", {}, {}}, "Me"},
        {{"x", {}, "Label", {}, "Nick", {}, {}}, "Nick"},
        {{"x", {}, "Label", {}, "", {}, {}}, "Label"}, // an empty nickname does not hide the label
        {{"x", {}, "", {}, {}, {}, {}}, ""},            // an empty label is still the label
        {{"x", {}, {}, {}, {}, std::string("ssh box"), {}}, "New runner"},
        {{"x", {}, {}, {}, {}, std::string("ssh box"), std::string("codex")}, "New runner"},
        {{"x", {}, {}, {}, {}, std::string(" \n\t"), std::string("codex")}, "New Codex account"},
        {{"x", {}, {}, {}, {}, std::string(" \n"), {}}, "New organization"},
        {{"x", {}, {}, {}, {}, {}, std::string("codex")}, "New Codex account"},
        {{"x", {}, {}, {}, {}, {}, std::string("Codex")}, "New organization"}, // wrong case: the default kind
    };
    for (const auto &row : rows) EXPECT_EQ(row.account.displayName(), row.name);
}

TEST(AssistantAccount, ARunnerOfBlanksOnlyIsNoRunner)
{
    // The launch's own test: Unicode blanks, a no-break space among them.
    for (const auto &[command, runner] : std::vector<std::pair<std::string, bool>>{
             {"", false}, {" \t", false}, {"\u00A0", false}, {"\u3000 ", false}, {"ssh box claude", true}}) {
        AssistantAccount account;
        account.command = command;
        EXPECT_EQ(account.hasRunner(), runner) << command;
    }
    EXPECT_FALSE(AssistantAccount().hasRunner());
}

TEST(AssistantAccountStore, CredentialsAndSignIn)
{
    MemorySecrets secrets;
    AssistantAccountStore store(nullptr, secrets.secrets());
    store.setAccounts({{"primary", {}, {}, {}, {}, {}, {}},
                       {"org", std::string("/c"), "Org", {}, {}, {}, {}},
                       {"box", {}, {}, {}, {}, std::string("   "), {}},
                       {"run", {}, {}, {}, {}, std::string("ssh box"), {}},
                       {"codex", std::string("/h"), {}, {}, {}, {}, std::string("codex")}});
    EXPECT_EQ(store.accounts().size(), 5u);
    EXPECT_TRUE(store.hasCredential(*store.account("primary")));
    EXPECT_FALSE(store.hasCredential(*store.account("org")));
    EXPECT_EQ(store.launchConfigDir(*store.account("org")), "/c");
    ASSERT_TRUE(store.setToken("org", "t"));
    EXPECT_TRUE(store.hasCredential(*store.account("org")));
    EXPECT_FALSE(store.launchConfigDir(*store.account("org")));
    EXPECT_FALSE(store.hasCredential(*store.account("box"))); // a blank command is no runner
    EXPECT_TRUE(store.hasCredential(*store.account("codex")));
    EXPECT_FALSE(store.token(*store.account("primary")));

    EXPECT_FALSE(store.markSignedOut("run"));
    EXPECT_TRUE(store.markSignedOut("org"));
    EXPECT_EQ(store.account("org")->signedOut, true);
    EXPECT_EQ(store.verdict("org"), 1);
    EXPECT_TRUE(store.hasFaultReport("org"));
    store.markSignedIn("org");
    EXPECT_EQ(store.account("org")->signedOut, false);
    EXPECT_EQ(store.verdict("org"), 2);
    EXPECT_FALSE(store.hasFaultReport("org"));
    store.markSignedIn("org");
    EXPECT_EQ(store.verdict("org"), 2) << "no new verdict";
}

// The answers of the keyring's queue, run when the test says.
class HeldAnswers final : public DispatchQueue {
public:
    void async(std::function<void()> work) override
    {
        std::lock_guard lock(m_lock);
        m_work.push_back(std::move(work));
    }
    const std::string &label() const override { return m_label; }
    size_t run()
    {
        std::vector<std::function<void()>> work;
        {
            std::lock_guard lock(m_lock);
            work.swap(m_work);
        }
        for (auto &item : work) item();
        return work.size();
    }

private:
    std::mutex m_lock;
    std::vector<std::function<void()>> m_work;
    std::string m_label = "org.tamb.test-answers";
};

TEST(AssistantAccountStore, AKeyringThatFailsIsAskedAgainOnlyOffTheCallersThread)
{
    std::mutex lock;
    std::vector<std::thread::id> readers;
    std::atomic<bool> failing = true;
    AssistantAccountStore::Secrets secrets;
    secrets.read = [&](const std::string &) -> Result<std::optional<std::string>> {
        {
            std::lock_guard guard(lock);
            readers.push_back(std::this_thread::get_id());
        }
        if (failing) return Error("the keyring is locked");
        return std::optional<std::string>("tok");
    };
    secrets.write = [](const std::string &, const std::string &) { return success(); };
    ManualClock clock;
    HeldAnswers answers;
    AssistantAccountStore store(nullptr, secrets, AssistantAccountStore::KeyringRetry{&clock, &answers});
    store.setAccounts({{"primary", {}, {}, {}, {}, {}, {}}, {"org", std::string("/c"), "Org", {}, {}, {}, {}}});
    const AssistantAccount org = *store.account("org");
    const auto readCount = [&] {
        std::lock_guard guard(lock);
        return readers.size();
    };

    EXPECT_FALSE(store.token(org));
    EXPECT_EQ(readCount(), 1u) << "the first read is the caller's";
    EXPECT_FALSE(store.hasCredential(org));
    EXPECT_FALSE(store.isUsable(org));
    EXPECT_FALSE(store.token(org));
    EXPECT_EQ(readCount(), 1u) << "a failed keyring is not asked again at once";

    int changes = 0;
    Connection watch = store.changed.connect([&] { ++changes; });
    failing = false;
    clock.advance(std::chrono::seconds(6));
    EXPECT_FALSE(store.token(org)) << "answered at once";
    ASSERT_TRUE(testing::runUntil([&] { return readCount() == 2; }));
    EXPECT_NE(readers[1], std::this_thread::get_id());
    EXPECT_FALSE(store.token(org)) << "one retry at a time";
    ASSERT_TRUE(testing::runUntil([&] { return answers.run() > 0; }));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(store.token(org), "tok");
    EXPECT_TRUE(store.hasCredential(org));
    EXPECT_EQ(readCount(), 2u);
}

TEST(AssistantAccountStore, NeverEmpty)
{
    AssistantAccountStore store(nullptr, MemorySecrets().secrets());
    ASSERT_EQ(store.accounts().size(), 1u);
    EXPECT_EQ(store.activeID(), "primary");
    store.setAccounts({});
    EXPECT_EQ(store.accounts().size(), 1u);
}

TEST(AccountUsageStore, RefreshIsGated)
{
    ManualClock clock;
    clock.setWallTime(1000);
    AccountUsageStore store(&clock);
    store.canRead = [] { return true; };
    int fetches = 0;
    AccountUsageStore::ReadDone pending;
    const auto fetch = [&](AccountUsageStore::ReadDone done) {
        ++fetches;
        pending = std::move(done);
    };
    store.refresh("a", false, 600, fetch);
    store.refresh("a", true, 600, fetch); // one in flight
    EXPECT_EQ(fetches, 1);
    pending(std::nullopt);
    store.refresh("a", false, 600, fetch); // attempted just now
    EXPECT_EQ(fetches, 1);
    clock.setWallTime(1600);
    store.refresh("a", false, 600, fetch);
    EXPECT_EQ(fetches, 2);
}

// A refusal at a limit blocks the account in the one usage store, where
// every chat of the account and the settings read it: its plan shows the
// window full with the agent's reset time until then, and the wake-up at
// the reset drops the limit and asks for a fresh reading.
TEST(UsageService, ARefusalBlocksTheAccountInTheStoreUntilItsReset)
{
    ManualClock clock;
    clock.setWallTime(1000);
    ImmediateQueue queue;
    AccountUsageStore store(&clock);
    // The reading of the same five hours the refusal ends.
    PlanUsage plan{UsageWindow{0.42, Date{1130}, false}, UsageWindow{0.1, Date{500000}, false}, {}, Date{990}};
    store.ingestPlan(plan, PlanUsage::Quota::unknown(), "primary");
    UsageService chat(store, &clock, &queue), other(store, &clock, &queue);
    std::vector<std::pair<bool, double>> reads;
    chat.read = [&](bool force, double interval) { reads.emplace_back(force, interval); };
    RateLimitStatus limited;
    limited.status = "rejected";
    limited.limitType = "five_hour";
    limited.resetsAt = Date{1100};
    chat.record(limited, "Opus", "primary");

    for (const UsageService *service : {&chat, &other}) {
        ASSERT_EQ(service->activeLimits("Opus").size(), 1u);
        EXPECT_EQ(service->activeLimits("Opus")[0].label, "Session (5h)");
        EXPECT_TRUE(service->activeLimits("Opus")[0].resetKnown);
    }
    ASSERT_TRUE(store.entry("primary") && store.entry("primary")->plan->session);
    EXPECT_EQ(*store.entry("primary")->plan->session, (UsageWindow{1.0, Date{1100}, true})) << "the session shows full until its reset";
    EXPECT_EQ(store.storedEntry("primary")->plan->session->fraction, 0.42) << "the reading itself is kept";
    EXPECT_EQ(UsageGauge::reading(store, "primary", "Opus", chat.now())->caption, std::string("Session (5h) limit reached"));
    ASSERT_TRUE(store.signal("primary"));
    EXPECT_EQ(store.signal("primary")->status.status, "rejected");
    EXPECT_EQ(reads, (std::vector<std::pair<bool, double>>{{true, 600}})) << "a refusal without windows asks for a reading";
    EXPECT_EQ(clock.pendingCount(), 1u) << "the wake-up at the reset";

    int pruned = 0;
    Connection watch = store.blockedChanged.connect([&](const std::string &) { ++pruned; });
    clock.setWallTime(1101);
    clock.advance(std::chrono::seconds(101));
    EXPECT_EQ(pruned, 1) << "the wake-up dropped the lifted limit";
    EXPECT_TRUE(chat.activeLimits("Opus").empty());
    EXPECT_EQ(store.entry("primary")->plan->session->fraction, 0.42);
    EXPECT_EQ(reads.size(), 2u) << "and asked for a fresh reading";
    EXPECT_EQ(clock.pendingCount(), 0u) << "nothing left to wake for";
}

// What each status leaves in the store, and when the chat asks for a reading.
TEST(UsageService, EachStatusLeavesItsWindowsSignalAndLimit)
{
    struct Row {
        const char *name;
        RateLimitStatus status;
        const char *account;
        size_t limits;
        std::optional<std::string> label;
        bool reads;
        std::optional<double> sessionFraction;
    };
    const auto status = [](std::string state, std::string type, std::optional<Date> resets, std::map<std::string, UsageWindow> windows = {}) {
        RateLimitStatus made;
        made.status = std::move(state);
        made.limitType = std::move(type);
        made.resetsAt = resets;
        made.windows = std::move(windows);
        return made;
    };
    const Row rows[] = {
        {"a week's model limit without a reset time", status("rejected", "seven_day_opus", std::nullopt), "primary", 1, "Weekly (Opus)", true, std::nullopt},
        {"a refusal whose reset passed", status("rejected", "five_hour", Date{900}), "primary", 0, std::nullopt, false, std::nullopt},
        {"windows of an allowed status", status("allowed", "five_hour", Date{5000}, {{"five_hour", UsageWindow{0.3, Date{5000}, false}}, {"seven_day", UsageWindow{0.2, Date{9000}, false}}}),
         "primary", 0, std::nullopt, false, 0.3},
        {"a queued status", status("queued", "five_hour", Date{5000}), "primary", 0, std::nullopt, true, std::nullopt},
        {"another account's refusal", status("rejected", "five_hour", Date{5000}), "other", 0, std::nullopt, false, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ManualClock clock;
        clock.setWallTime(1000);
        ImmediateQueue queue;
        AccountUsageStore store(&clock);
        UsageService chat(store, &clock, &queue);
        int reads = 0;
        chat.read = [&](bool force, double) { reads += force ? 1 : 100; };
        chat.record(row.status, "Claude Opus 4.1", row.account);
        EXPECT_EQ(chat.activeLimits("Claude Opus 4.1").size(), row.limits);
        if (row.label) {
            ASSERT_FALSE(chat.activeLimits("Claude Opus 4.1").empty());
            const UsageService::ActiveLimit limit = chat.activeLimits("Claude Opus 4.1")[0];
            EXPECT_EQ(limit.label, *row.label);
            EXPECT_FALSE(limit.resetKnown);
            EXPECT_EQ(limit.resetsAt, Date{1000 + 604800});
            EXPECT_TRUE(chat.activeLimits("").empty()) << "a model's limit concerns that model only";
        }
        EXPECT_EQ(reads, row.reads ? 1 : 0);
        // Every status is the account's last signal, until its reset.
        EXPECT_EQ(store.signal(row.account).has_value(), !row.status.resetsAt || *row.status.resetsAt > Date{1000});
        if (row.sessionFraction) {
            ASSERT_TRUE(store.entry(row.account) && store.entry(row.account)->plan && store.entry(row.account)->plan->session);
            EXPECT_EQ(store.entry(row.account)->plan->session->fraction, *row.sessionFraction);
            EXPECT_EQ(store.entry(row.account)->plan->weekly->fraction, 0.2);
        }
        if (std::string(row.account) == "other") {
            EXPECT_EQ(store.activeLimits("other").size(), 1u) << "the store has the other account's limit";
            EXPECT_EQ(clock.pendingCount(), 0u) << "this chat does not wake for it";
        }
    }
}

// An agent may report a reset thousands of years ahead, or a damaged time:
// the service waits for it without waking again and again meanwhile, and a
// limit beside it still lapses on time.
TEST(UsageService, ALimitResettingFarAheadWaitsQuietly)
{
    ManualClock clock;
    clock.setWallTime(1000);
    testing::HeldQueue queue;
    AccountUsageStore store(&clock);
    UsageService service(store, &clock, &queue);
    RateLimitStatus far;
    far.status = "rejected";
    far.limitType = "seven_day_opus";
    far.resetsAt = Date{1000 + 8e10};
    service.record(far, "Opus", "primary");
    int wakes = 0;
    for (int hour = 1; hour <= 48; ++hour) {
        clock.setWallTime(1000 + hour * 3600.0);
        clock.advance(std::chrono::hours(1));
        while (queue.runOne()) ++wakes;
    }
    EXPECT_LE(wakes, 2) << "woken with no reset due";
    EXPECT_EQ(store.activeLimits("primary").size(), 1u);

    RateLimitStatus soon;
    soon.status = "rejected";
    soon.limitType = "seven_day_sonnet";
    soon.resetsAt = Date{clock.secondsSinceReferenceDate() + 100};
    service.record(soon, "Sonnet", "primary");
    ASSERT_EQ(store.activeLimits("primary").size(), 2u);
    clock.setWallTime(clock.secondsSinceReferenceDate() + 101);
    clock.advance(std::chrono::seconds(101));
    queue.runAll();
    ASSERT_EQ(store.activeLimits("primary").size(), 1u);
    EXPECT_EQ(store.activeLimits("primary")[0].label, "Weekly (Opus)");
}

} // namespace
} // namespace tamb
