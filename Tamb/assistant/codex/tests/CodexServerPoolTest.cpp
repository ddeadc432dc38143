// The server pool against the stand-in app-server: borrows and when they
// close a server, the idle sweep on a stepped clock, the turn controls and
// what a server reports about its account.

#include "assistant/codex/CodexServerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "assistant/codex/CodexMessageStream.h"
#include "assistant/codex/tests/CodexTestSupport.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

using namespace std::chrono_literals;
using namespace codex_testing;
using Key = CodexServerPool::Key;

constexpr const char *kInitialized = R"({"expect":{"method":"initialized"}})";

// What the pool handed to the account's stores, in order.
struct AccountNews {
    // The pool's callbacks may add lines on another thread while the test reads them, so both
    // sides take this lock.
    std::mutex lock;
    std::vector<std::string> lines;
    void add(std::string line)
    {
        std::lock_guard guard(lock);
        lines.push_back(std::move(line));
    }
    std::vector<std::string> all()
    {
        // The lines are copied while the lock is held, so the caller can go through them while
        // more arrive.
        std::lock_guard guard(lock);
        return lines;
    }
};

std::string describeQuota(const PlanUsage::Quota &quota)
{
    switch (quota.kind) {
    case PlanUsage::Quota::Kind::Blocked: return "blocked:" + quota.limit.label;
    case PlanUsage::Quota::Kind::Refused: return "refused";
    case PlanUsage::Quota::Kind::Clear: return "clear";
    case PlanUsage::Quota::Kind::Unknown: return "unknown";
    }
    // Reached only by a value outside the listed kinds. With no default case in the switch, a
    // compiler can warn when a kind is added and not handled here.
    return "?";
}

class CodexServerPoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = tamb::testing::makeTemporaryFolder("codex-pool");
        makePool();
    }
    void TearDown() override
    {
        // The servers are closed before the fixture's members go: news is declared after the pool
        // and so destroyed before it, and the pool's callbacks write to news.
        if (pool)
            pool->closeAll();
    }
    void makePool()
    {
        // Tests call this again for a fresh pool. The new pool is constructed before the
        // assignment destroys the old one, so the old servers are closed first and do not overlap
        // with new ones on the same home.
        if (pool)
            pool->closeAll();
        pool = std::make_unique<CodexServerPool>(clock, &sweepQueue);
        CodexServerPool::AccountEventTargets targets;
        targets.ingestPlan = [this](std::optional<PlanUsage> plan, PlanUsage::Quota quota, std::string account) {
            // std::to_string writes six decimals, so 0.425 becomes "0.425000" and is cut to
            // "0.425"; a full session reads "1.000". Without a plan or a session the field is "-".
            std::string session = plan && plan->session ? std::to_string(plan->session->fraction).substr(0, 5) : "-";
            news.add("plan:" + account + " session=" + session + " " + describeQuota(quota));
        };
        targets.recordResetCredits = [this](std::optional<UsageResetCredits> credits, std::string account) {
            news.add("resets:" + account + " " + (credits ? std::to_string(credits->availableCount) : "none"));
        };
        targets.clearBlocked = [this](std::string account) { news.add("clear:" + account); };
        // The parameter hides the fixture's home, so the line shows the home the pool reported, or
        // "-" if it gave none.
        targets.loginCompleted = [this](JSONValue params, std::optional<std::string> home) {
            news.add("login:" + params.serialize() + " " + home.value_or("-"));
        };
        targets.skillsChanged = [this] { news.add("skills"); };
        pool->setAccountEventTargets(std::move(targets));
    }
    // Each call builds a new but equal key, and calls with an equal key reach the same server
    // while it is open.
    Key key() const { return {home, "local"}; }
    // A failed start is recorded as a test failure and returned as null, so a caller has to assert
    // the result before using it.
    std::shared_ptr<CodexConnection> start(const std::string &account = "acct")
    {
        auto connected = pool->connection(key(), AssistantCredential::defaultLogin(), AgentRunner{}, account);
        EXPECT_TRUE(connected) << (connected ? "" : connected.error().message);
        return connected ? *connected : nullptr;
    }
    // Repeats the pool's log line word for word; the reason at its end tells a close after a
    // borrow from one by the sweep.
    std::string closingLine(const std::string &reason) const { return "codex: closing a server for " + home + " — " + reason; }

    std::string home;
    // The clock and the queue are handed to the pool by address or reference, so they are declared
    // before it and thereby destroyed after it.
    ManualClock clock;
    ImmediateQueue sweepQueue;
    std::unique_ptr<CodexServerPool> pool;
    AccountNews news;
};

TEST_F(CodexServerPoolTest, ABorrowClosesTheServerAfterwardsOnlyWhenNothingElseKeepsIt)
{
    // One reason for keeping the server per row, with whether the end of the borrow should still
    // close it.
    struct Row {
        const char *name;
        std::function<void(CodexServerPool &, const Key &)> arrange;
        bool closed;
    };
    const std::vector<Row> rows = {
        {"nothing else", [](CodexServerPool &, const Key &) {}, true},
        {"a chat session", [](CodexServerPool &pool, const Key &key) { pool.attach("T1", "chat", key); }, false},
        {"a pin", [](CodexServerPool &pool, const Key &key) { pool.pin(key); }, false},
        {"a running turn on a detached chat",
         [](CodexServerPool &pool, const Key &key) {
             pool.attach("T1", "chat", key);
             pool.noteTurnStarted("chat", "U1");
         },
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Every row needs its own pool: a pin or session left from the row before would keep the
        // server and hide the result.
        makePool();
        AssistantLogLines log;
        // No server runs yet at this point, so a session, a pin or a turn is recorded for the key
        // alone; the borrow then starts the server.
        row.arrange(*pool, key());
        // The flag true asks for a close when the work is done, which the pool follows only if
        // nothing else is on the server. The body's own return value comes back inside the result.
        auto answer = pool->borrowing(key(), AssistantCredential::defaultLogin(), AgentRunner{}, "acct", true,
                                      [&](const std::shared_ptr<CodexConnection> &server) {
                                          EXPECT_EQ(pool->borrowCount(key()), 1);
                                          return server->request("model/list", JSONValue::object(), 30).get().succeeded();
                                      });
        ASSERT_TRUE(answer) << answer.error().message;
        EXPECT_TRUE(*answer);
        EXPECT_EQ(pool->borrowCount(key()), 0);
        EXPECT_EQ(pool->isWarm(key()), !row.closed);
        EXPECT_EQ(log.contains(closingLine("nothing is on it")), row.closed);
        // The account stays known for the key even in the first row, where the server has just
        // been closed.
        EXPECT_EQ(pool->accountID(key()), "acct");
    }

    // Another borrower keeps the server through the inner borrow's end.
    makePool();
    // The outer borrow passes false and the inner one true. The inner body sees a count of 2; when
    // it ends, 1 is left, so its wish to close is not followed and the server is still warm.
    auto outer = pool->borrowing(key(), AssistantCredential::defaultLogin(), AgentRunner{}, "acct", false,
                                 [&](const std::shared_ptr<CodexConnection> &) {
                                     auto inner = pool->borrowing(key(), AssistantCredential::defaultLogin(), AgentRunner{}, "acct",
                                                                  true, [&](const std::shared_ptr<CodexConnection> &) {
                                                                      return pool->borrowCount(key());
                                                                  });
                                     EXPECT_EQ(inner.value(), 2);
                                     return pool->isWarm(key());
                                 });
    EXPECT_TRUE(outer.value());
    EXPECT_TRUE(pool->isWarm(key())) << "closeWhenDone false leaves the server to the sweep";
}

TEST_F(CodexServerPoolTest, ABorrowWhoseServerCannotStartGivesItsCountBack)
{
    writeScenario(home, {R"({"answer":{"method":"initialize","error":{"code":-32000,"message":"not today"}}})", R"({"hang":true})"});
    AssistantLogLines log;
    bool ran = false;
    auto outcome = pool->borrowing(key(), AssistantCredential::defaultLogin(), AgentRunner{}, "acct", true,
                                   [&](const std::shared_ptr<CodexConnection> &) {
                                       ran = true;
                                       return true;
                                   });
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "not today");
    EXPECT_FALSE(ran);
    // The count is taken before the server is up, so the failure path has to give it back; a count
    // left over would make later servers of this key look borrowed.
    EXPECT_EQ(pool->borrowCount(key()), 0);
    EXPECT_FALSE(pool->isWarm(key()));
    EXPECT_TRUE(log.contains("codex: handshake failed, closing the server: not today"));
}

TEST_F(CodexServerPoolTest, TheSweepClosesIdleServersAndStopsWhenOnlyBusyOnesRemain)
{
    AssistantLogLines log;
    ASSERT_TRUE(start());
    EXPECT_TRUE(pool->isSweeping());
    // The limit is 900 seconds and is inclusive: at 899 the server stays, and one more second
    // closes it.
    clock.advance(899s);
    EXPECT_TRUE(pool->isWarm(key())) << "used 899 s ago";
    clock.advance(1s);
    EXPECT_FALSE(pool->isWarm(key()));
    EXPECT_TRUE(log.contains(closingLine("idle")));
    EXPECT_FALSE(pool->lastUsed(key()));
    EXPECT_FALSE(pool->isSweeping()) << "nothing left to close";

    // A running turn keeps its server; the sweep then stops. The turn's
    // end arms it again, and the server, idle from then on, is closed 900 s
    // later.
    ASSERT_TRUE(start());
    pool->attach("T1", "chat", key());
    pool->noteTurnStarted("chat", "U1");
    // The sweep finds the server past its age but busy with a turn, leaves it, and has no reason
    // to go on.
    clock.advance(1000s);
    EXPECT_TRUE(pool->isWarm(key()));
    EXPECT_FALSE(pool->isSweeping());
    pool->noteTurnEnded("chat");
    EXPECT_TRUE(pool->isSweeping());
    clock.advance(899s);
    EXPECT_TRUE(pool->isWarm(key())) << "idle since the turn's end, not its start";
    clock.advance(1s);
    // The chat is still attached here. A session alone holds off the close at the end of a borrow,
    // but not the idle sweep.
    EXPECT_FALSE(pool->isWarm(key()));
    EXPECT_EQ(log.count(closingLine("idle")), 2);

    // A borrow keeps its server; its end arms the sweep again, and the
    // server is idle from then on.
    auto borrowed = pool->borrowing(key(), AssistantCredential::defaultLogin(), AgentRunner{}, "acct", false,
                                    [&](const std::shared_ptr<CodexConnection> &) {
                                        // The clock passes the limit while the body runs, so the
                                        // sweep meets a borrowed server and stops; the body
                                        // returns whether it is still armed.
                                        clock.advance(1000s);
                                        return pool->isSweeping();
                                    });
    ASSERT_TRUE(borrowed);
    EXPECT_FALSE(*borrowed) << "only a borrowed server was left";
    EXPECT_TRUE(pool->isSweeping());
    clock.advance(899s);
    EXPECT_TRUE(pool->isWarm(key())) << "idle since the borrow's end";
    clock.advance(1s);
    EXPECT_FALSE(pool->isWarm(key()));
    EXPECT_EQ(log.count(closingLine("idle")), 3);

    // A pinned server stays whatever its age; unpinning arms the sweep,
    // which closes it at once.
    ASSERT_TRUE(start());
    // Ends the session left over from the steps above, so that the pin is the only thing keeping
    // this server.
    pool->end("chat", pool->attachMark());
    pool->pin(key());
    // The server has only just started, so unpinning arms the sweep but closes nothing.
    pool->unpin(key());
    EXPECT_TRUE(pool->isSweeping());
    pool->pin(key());
    clock.advance(2000s);
    EXPECT_TRUE(pool->isWarm(key()));
    // Unpinning does not restart the idle time, unlike the end of a turn or a borrow: 2000 seconds
    // have already passed, so the sweep it arms closes the server before the next line.
    pool->unpin(key());
    EXPECT_FALSE(pool->isWarm(key()));
    // The log runs through the whole test, so the count is the sum: one close each after plain
    // idling, the turn, the borrow and the pin.
    EXPECT_EQ(log.count(closingLine("idle")), 4);
}

TEST_F(CodexServerPoolTest, AClosedServerDetachesItsChatsAndTheNextCallerGetsANewOne)
{
    auto first = start();
    ASSERT_TRUE(first);
    pool->attach("T1", "chat", key());
    ASSERT_TRUE(pool->live("chat"));
    // The connection is closed directly and not through the pool, which must notice it by itself.
    first->close();
    EXPECT_FALSE(pool->isWarm(key()));
    EXPECT_FALSE(pool->live("chat"));
    auto second = start();
    ASSERT_TRUE(second);
    // The first pointer is still held, so the new connection cannot lie at the same address and
    // the comparison is meaningful.
    EXPECT_NE(first, second);
    // The session itself outlives its server, but no longer attached. A new server under the same
    // key does not bring it back, so the chat has no live connection until it is attached again.
    EXPECT_FALSE(pool->session("chat")->attached);
    EXPECT_FALSE(pool->live("chat"));
}

TEST_F(CodexServerPoolTest, AnEndTakenBeforeANewerSessionLeavesThatSessionAlone)
{
    pool->attach("T1", "chat", key());
    // The mark stands for the moment the ending was decided. T2 is attached after it, so ending
    // with this mark leaves T2 in place, while a mark taken afterwards removes it.
    const uint64_t mark = pool->attachMark();
    pool->attach("T2", "chat", key()); // the chat's next turn, before the ending ran
    pool->end("chat", mark);
    ASSERT_TRUE(pool->session("chat"));
    EXPECT_EQ(pool->session("chat")->thread, "T2");
    pool->end("chat", pool->attachMark());
    EXPECT_FALSE(pool->session("chat"));
}

TEST_F(CodexServerPoolTest, AnAcknowledgedInterruptDeclinesTheThreadsWaitingRequests)
{
    writeScenario(home, {kInitialized, R"({"expect":{"method":"test/go"}})", R"({"send":{"id":"$id","result":{}}})",
                         R"({"send":{"id":77,"method":"item/commandExecution/requestApproval","params":{"threadId":"T1"}}})",
                         R"({"expect":{"method":"turn/interrupt"}})", R"({"send":{"id":"$id","result":{}}})", R"({"hang":true})"});
    auto server = start();
    ASSERT_TRUE(server);
    EXPECT_EQ(pool->interrupt("chat"), InterruptOutcome::NotRunning) << "no session";
    pool->attach("T1", "chat", key());
    EXPECT_EQ(pool->interrupt("chat"), InterruptOutcome::NotRunning) << "no live turn";
    pool->noteTurnStarted("chat", "U1");
    // The stream for T1 is opened before test/go lets the approval out, so that the request finds
    // a reader.
    auto stream = server->openThreadStream("T1");
    ASSERT_TRUE(server->request("test/go", JSONValue::object(), 30).get().succeeded());
    // Waits until the approval has arrived; an interrupt sent earlier could find no waiting
    // request to decline.
    ASSERT_TRUE(stream->next(15s));

    EXPECT_EQ(pool->interrupt("chat"), InterruptOutcome::Acknowledged);
    // The acknowledgement alone ends the turn for the pool; the scenario sends no turn/completed.
    EXPECT_FALSE(pool->session("chat")->liveTurn);
    EXPECT_TRUE(standinReads(home, JSONValue::parse(R"({"id":77,"error":{"code":-32601,"message":"The turn was stopped."}})")));
    const auto lines = standinStdin(home);
    const auto interrupt = std::find_if(lines.begin(), lines.end(), [](const JSONValue &l) { return l.string("method") == "turn/interrupt"; });
    ASSERT_NE(interrupt, lines.end());
    // The caller named only the chat: the thread comes from attach and the turn from
    // noteTurnStarted.
    EXPECT_EQ(interrupt->find("params")->serialize(), R"({"threadId":"T1","turnId":"U1"})");
    stream->cancel();
}

TEST_F(CodexServerPoolTest, AnUnansweredInterruptIsRefusedAndTheTurnStaysLive)
{
    writeScenario(home, {R"({"answer":{"method":"turn/interrupt","never":true}})",
                         R"({"answer":{"method":"turn/settings/update","result":{"status":"applied"}}})", R"({"hang":true})"});
    auto server = start();
    ASSERT_TRUE(server);
    pool->attach("T1", "chat", key());
    pool->noteTurnStarted("chat", "U1");
    AssistantLogLines log;
    // The interrupt blocks until an answer or its timeout, so it runs on another thread while this
    // one moves the clock.
    auto outcome = std::async(std::launch::async, [&] { return pool->interrupt("chat"); });
    // The clock may move only once the request is out: its ten seconds have to start before the
    // step that uses them up.
    ASSERT_TRUE(tamb::testing::runUntil([&] {
        const auto lines = standinStdin(home);
        return std::any_of(lines.begin(), lines.end(), [](const JSONValue &l) { return l.string("method") == "turn/interrupt"; });
    }));
    clock.advance(10s);
    // The 15 seconds are real time, a bound on the wait; the interrupt's own 10 seconds run on the
    // manual clock.
    ASSERT_EQ(outcome.wait_for(15s), std::future_status::ready);
    EXPECT_EQ(outcome.get(), InterruptOutcome::Unconfirmed);
    EXPECT_TRUE(log.contains("codex: interrupt refused: codex turn/interrupt didn't answer in 10s"));
    // Without an acknowledgement the turn may still be running, so the pool keeps it and it can
    // still be given new settings below.
    EXPECT_EQ(pool->session("chat")->liveTurn, "U1");

    // Settings: nothing is sent for none, and the session's ids win.
    EXPECT_FALSE(pool->updateTurnSettings("chat", JSONValue::object()));
    JSONValue settings = JSONValue::object();
    settings["effort"] = "high";
    settings["threadId"] = "elsewhere";
    EXPECT_EQ(pool->updateTurnSettings("chat", settings), "applied");
    // The handshake took id 1000001 and the interrupt 1000002, so 1000003 also shows that the
    // empty settings used up no request. The caller's "elsewhere" has been replaced by T1 and the
    // turn id added.
    EXPECT_TRUE(standinReads(home, JSONValue::parse(R"({"id":1000003,"method":"turn/settings/update",)"
                                                     R"("params":{"effort":"high","threadId":"T1","turnId":"U1"}})")));
}

TEST_F(CodexServerPoolTest, CompactingNeedsAnAttachedChatButNoRunningTurn)
{
    writeScenario(home, {R"({"answer":{"method":"thread/compact/start","result":{}}})", R"({"hang":true})"});
    auto server = start();
    ASSERT_TRUE(server);
    EXPECT_FALSE(pool->compact("chat"));
    pool->attach("T1", "chat", key());
    EXPECT_TRUE(pool->compact("chat"));
    // The second id after the handshake's 1000001, so the attempt before the chat was attached
    // sent nothing.
    EXPECT_TRUE(standinReads(home, JSONValue::parse(R"({"id":1000002,"method":"thread/compact/start","params":{"threadId":"T1"}})")));
    server->close();
    EXPECT_FALSE(pool->compact("chat")) << "a closed server counts as absent";
}

TEST_F(CodexServerPoolTest, AccountNewsReachesTheAccountsStores)
{
    // The messages go out in this order right after the handshake; the answer to
    // account/rateLimits/read is kept until the test asks for it.
    writeScenario(home, {
        kInitialized,
        R"({"send":{"method":"account/rateLimits/updated","params":{"rateLimits":{"primary":{"usedPercent":42.5,"windowDurationMins":300},"secondary":{"usedPercent":10,"windowDurationMins":10080}}}}})",
        R"({"send":{"method":"account/rateLimits/updated","params":{"rateLimits":"not an object"}}})",
        R"({"send":{"method":"account/login/completed","params":{"success":true}}})",
        R"({"send":{"method":"skills/changed","params":{}}})",
        R"({"send":{"method":"account/somethingNew","params":{}}})",
        R"({"answer":{"method":"account/rateLimits/read","result":{"rateLimits":{"primary":{"usedPercent":100,"resetsAt":4102444800000},"rateLimitReachedType":"rate_limit_reached"},"rateLimitResetCredits":{"availableCount":2}}}})",
        R"({"hang":true})",
    });
    AssistantLogLines log;
    ASSERT_TRUE(start("acct"));
    // The unhandled message is the last one sent, so once it is logged those before it have been
    // dealt with and the news can be compared as a whole.
    ASSERT_TRUE(log.waitFor("codex: account/somethingNew (account-level, unhandled)"));
    // The 42.5 percent used become the fraction 0.425. The update whose rateLimits is not an
    // object leaves no line.
    EXPECT_EQ(news.all(), (std::vector<std::string>{"plan:acct session=0.425 unknown", "login:{\"success\":true} " + home, "skills"}));

    // Of the three reads only this one reports anything: the next has no account and the third no
    // server. The news is examined without waiting, so a read has to deliver before it returns.
    pool->readRateLimits(key(), "acct");
    pool->readRateLimits(key(), "");
    pool->readRateLimits(Key{home + "-other", "local"}, "acct");
    EXPECT_FALSE(pool->isWarm(Key{home + "-other", "local"})) << "a read never starts a server";
    pool->clearBlockedLimits("");
    pool->clearBlockedLimits("acct");
    const auto all = news.all();
    // Three lines from before, then the plan and the reset credits from the one effective read,
    // and one clear; the calls with an empty account add nothing.
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[3], "plan:acct session=1.000 blocked:Session (5h)");
    EXPECT_EQ(all[4], "resets:acct 2");
    EXPECT_EQ(all[5], "clear:acct");
}

TEST_F(CodexServerPoolTest, AServerWithoutAnAccountReportsNoUsage)
{
    writeScenario(home, {kInitialized,
                         R"({"send":{"method":"account/rateLimits/updated","params":{"rateLimits":{"primary":{"usedPercent":5}}}}})",
                         R"({"send":{"method":"skills/changed","params":{}}})", R"({"hang":true})"});
    ASSERT_TRUE(start(""));
    // The usage update is sent before skills/changed, so it has been passed over by the time the
    // first line appears; had it been reported, its line would come first.
    ASSERT_TRUE(tamb::testing::runUntil([&] { return !news.all().empty(); }));
    EXPECT_EQ(news.all(), std::vector<std::string>{"skills"});
    // An empty account name is kept as no account at all, not as an empty string.
    EXPECT_FALSE(pool->accountID(key()));
}

// Work handed to a thread of its own reaches the pool by address: the pool
// does not go while it runs.
TEST(CodexServerPoolLifetime, ThePoolWaitsForItsDetachedWork)
{
    auto pool = std::make_unique<CodexServerPool>(Clock::system());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> workEnded{false}, poolGone{false};
    // The work takes its own copy of the shared future and the flags by reference; it stays
    // blocked until the test releases it.
    pool->detach([&, released] {
        released.wait();
        workEnded = true;
    });
    // Destroying the pool blocks until the work ends, so it needs a thread of its own; done here,
    // the release below would never be reached.
    std::thread destroyer([&] {
        pool.reset();
        poolGone = true;
    });
    // Gives the destroyer time to reach the reset. If it is slow to start, the check below still
    // passes, so a busy machine cannot make it fail.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(poolGone.load()) << "the pool went while its work was running";
    release.set_value();
    destroyer.join();
    // The join returns only after the reset has, and the reset waits for the work, so the flag
    // must be set by now.
    EXPECT_TRUE(workEnded.load());
}

} // namespace
} // namespace tamb
