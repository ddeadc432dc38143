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

TEST(UsageService, LimitsLapseAfterTheirReset)
{
    ManualClock clock;
    clock.setWallTime(1000);
    ImmediateQueue queue;
    AccountUsageStore store(&clock);
    UsageService service(store, &clock, &queue);
    RateLimitStatus limited;
    limited.status = "rejected";
    limited.resetsAt = Date{1100};
    service.record(limited, "Opus", "primary");
    EXPECT_EQ(service.earliestReset("Opus"), Date{1100});
    EXPECT_FALSE(service.earliestReset("Sonnet"));
    clock.setWallTime(1101);
    clock.advance(std::chrono::seconds(101));
    EXPECT_TRUE(service.reportedLimits().empty());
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
    far.resetsAt = Date{1000 + 8e10};
    service.record(far, "Opus", "primary");
    int wakes = 0;
    for (int hour = 1; hour <= 48; ++hour) {
        clock.setWallTime(1000 + hour * 3600.0);
        clock.advance(std::chrono::hours(1));
        while (queue.runOne()) ++wakes;
    }
    EXPECT_LE(wakes, 2) << "woken with no reset due";
    EXPECT_EQ(service.reportedLimits().size(), 1u);

    RateLimitStatus soon;
    soon.status = "rejected";
    soon.resetsAt = Date{clock.secondsSinceReferenceDate() + 100};
    service.record(soon, "Sonnet", "primary");
    clock.setWallTime(clock.secondsSinceReferenceDate() + 101);
    clock.advance(std::chrono::seconds(101));
    queue.runAll();
    ASSERT_EQ(service.reportedLimits().size(), 1u);
    EXPECT_EQ(service.reportedLimits()[0].modelName, "Opus");
}

} // namespace
} // namespace tamb
