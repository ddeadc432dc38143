// The session pool against the stand-in agent: the cap on live processes,
// retuning a live process versus relaunching it, and interrupts.

#include <gtest/gtest.h>

#include <future>

#include "ClaudeTestSupport.h"
#include "assistant/claude/CLISession.h"
#include "assistant/claude/ClaudeCodeSessionPool.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"

namespace tamb {
namespace {

using namespace claude_testing;
using namespace std::chrono_literals;

// Turns a callback-style call into a blocking one: `start` gets a completion that fulfils a
// promise, and the result is returned once it arrives. The promise is shared because the
// completion is stored in a std::function, which has to be copyable and may outlive this frame.
// The completion must run at most once, since a second set_value throws.
template<class T> T awaitResult(const std::function<void(std::function<void(T)>)> &start, std::chrono::seconds limit = 15s)
{
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    start([promise](T value) { promise->set_value(std::move(value)); });
    // Polls with a zero wait so that the limit applies; calling get() straight away would block
    // without end if the completion never ran.
    const bool ready = waitUntil([&] { return future.wait_for(0s) == std::future_status::ready; }, limit);
    EXPECT_TRUE(ready);
    if (!ready) std::abort(); // a hung wait is a failed test, not a hung suite
    return future.get();
}

class ClaudeSessionPoolTest : public ::testing::Test {
protected:
    ClaudeSessionPoolTest() { installStandin(); }

    // Gives the pool's session for this configuration. A failed launch is recorded as a non-fatal
    // failure and yields null, so callers assert on the pointer before they use it.
    std::shared_ptr<CLISession> sessionFor(ClaudeCodeSessionPool &pool, const SessionConfig &config)
    {
        auto result = awaitResult<Result<std::shared_ptr<CLISession>>>(
            [&](auto done) { pool.session(config, std::move(done)); });
        EXPECT_TRUE(result) << (result ? "" : result.error().message);
        return result ? *result : nullptr;
    }

    // Plays one complete turn, so the session is idle again on return. A fatal assertion in here
    // leaves only this helper, and the calling test carries on.
    static void runTurn(const std::shared_ptr<CLISession> &session)
    {
        TurnRecorder turn(session->sendUserLine({UserContentPiece::textPiece("hi")}));
        ASSERT_TRUE(turn.waitForEnd());
        EXPECT_FALSE(turn.failure());
    }

    // Counts the control requests of one subtype that reached the process with this pid. It reads
    // the recorded input rather than the pool's state, so it can also show that a request was not
    // sent, and it can tell a replaced process from its successor.
    static size_t countRequests(pid_t pid, std::string_view subtype)
    {
        size_t found = 0;
        for (const JSONValue &line : recordedStdin(pid)) {
            const JSONValue *request = line.find("request");
            // Recorded lines such as user messages carry no request object, so the pointer is
            // checked before it is read.
            if (line.string("type") == "control_request" && request && request->string("subtype") == std::string(subtype)) ++found;
        }
        return found;
    }
};

// With a cap of 10, the eleventh session pushes out ids[0], the one used longest ago. The keys run
// from least to most recently used, which is why ids[10] is expected at the back.
TEST_F(ClaudeSessionPoolTest, KeepsAtMostTenLiveSessionsEvictingTheLeastRecentlyUsedIdleOne)
{
    LogWatcher log;
    ClaudeCodeSessionPool pool(Clock::system());
    std::vector<std::string> ids;
    std::vector<std::shared_ptr<CLISession>> sessions;
    for (int i = 0; i < 11; ++i) {
        ids.push_back(newConversationID());
        sessions.push_back(sessionFor(pool, chatConfig(ids.back())));
        ASSERT_TRUE(sessions.back());
        // Ending the turn is what makes a session a candidate for eviction; the next test leaves
        // its turns open and loses none.
        runTurn(sessions.back());
    }
    const auto keys = pool.keysInUseOrderBlocking();
    EXPECT_EQ(keys.size(), 10u);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), ids[0]), 0);
    EXPECT_EQ(keys.back(), ids[10]);
    // The vector still holds the evicted session, so this shows that eviction closes it and does
    // not merely drop it from the list.
    EXPECT_TRUE(sessions[0]->isClosed());
    EXPECT_FALSE(sessions[1]->isClosed());
    EXPECT_EQ(log.count("LRU cap 10 hit — evicting idle session"), 1u);
}

// The cap gives way to running work: with twelve open turns there is no idle session to evict, so
// the pool grows to 12 and logs nothing about the cap.
TEST_F(ClaudeSessionPoolTest, NeverEvictsASessionWithATurnInFlight)
{
    LogWatcher log;
    ClaudeCodeSessionPool pool(Clock::system());
    std::vector<std::unique_ptr<TurnRecorder>> turns;
    std::vector<std::string> ids;
    for (int i = 0; i < 12; ++i) {
        ids.push_back(newConversationID());
        // The agent reads the user line and then hangs without sending a result, which keeps the
        // turn in flight for the whole test.
        writeScenario(ids.back(), {R"({"expect":{"type":"user"}})", R"({"hang":true})"});
        auto session = sessionFor(pool, chatConfig(ids.back()));
        ASSERT_TRUE(session);
        turns.push_back(std::make_unique<TurnRecorder>(session->sendUserLine({UserContentPiece::textPiece("work")})));
    }
    EXPECT_EQ(pool.keysInUseOrderBlocking().size(), 12u);
    EXPECT_FALSE(log.contains("LRU cap"));
    for (const auto &turn : turns) EXPECT_FALSE(turn->ended());
}

// A changed model, effort or permission mode is sent to the running process, and the same session
// object comes back. A changed permission revision cannot be applied that way and replaces the
// process.
TEST_F(ClaudeSessionPoolTest, RetunesALiveProcessByControlRequest)
{
    ClaudeCodeSessionPool pool(Clock::system());
    SessionConfig config = chatConfig(newConversationID());
    auto first = sessionFor(pool, config);
    ASSERT_TRUE(first);
    runTurn(first);
    const pid_t pid = first->pid();

    // The same configuration sends nothing.
    EXPECT_EQ(sessionFor(pool, config), first);
    EXPECT_EQ(countRequests(pid, "set_model"), 0u);

    config.model = "sonnet";
    config.effort = "high";
    config.permissionMode = "acceptEdits";
    auto retuned = sessionFor(pool, config);
    EXPECT_EQ(retuned, first);
    EXPECT_EQ(countRequests(pid, "set_model"), 1u);
    // An effort change takes two requests: one applies the setting, the other reads it back to
    // confirm that it took.
    EXPECT_EQ(countRequests(pid, "apply_flag_settings"), 1u);
    EXPECT_EQ(countRequests(pid, "get_settings"), 1u);
    EXPECT_EQ(countRequests(pid, "set_permission_mode"), 1u);
    const auto snapshot = first->snapshot();
    EXPECT_EQ(snapshot.storedModel, "sonnet");
    EXPECT_EQ(snapshot.storedEffort, "high");
    EXPECT_EQ(snapshot.storedPermissionMode, "acceptEdits");

    // A different signature (another permission revision) relaunches with
    // --resume, since the pool still lists a process for the conversation.
    config.permissionsRevision = 7;
    auto relaunched = sessionFor(pool, config);
    ASSERT_TRUE(relaunched);
    EXPECT_NE(relaunched, first);
    EXPECT_TRUE(first->isClosed());
    // Searching the serialised array for the flag, the comma and the ID together proves that the
    // ID directly follows --resume, not just that both occur somewhere.
    const JSONValue argv = *recordedLaunch(relaunched->pid()).find("argv");
    EXPECT_NE(argv.serialize().find("\"--resume\",\"" + config.conversationID + "\""), std::string::npos);
}

// Each row launches a process, changes one setting and asks the pool again. A refused model or an
// unconfirmed effort costs the process, while a refused permission mode is tolerated and the
// session stays.
TEST_F(ClaudeSessionPoolTest, RelaunchesWhenARetuneIsRefusedOrUnconfirmed)
{
    struct Row {
        const char *name;
        std::vector<std::string> scenario;
        std::function<void(SessionConfig &)> change;
        bool relaunches;
        const char *sentSubtype; // a request that must (not) have gone out
        size_t sentCount;
    };
    // In the effort row the apply request itself is not refused: max is asked for, but the
    // settings read back say low, and that mismatch forces the relaunch. The bypass row expects 0
    // requests because the pool relaunches without trying the change live.
    const std::vector<Row> rows = {
        {"refused model", {R"({"answer":{"subtype":"set_model","error":"sonnet is not available for your plan"}})"},
         [](SessionConfig &c) { c.model = "sonnet"; }, true, "set_model", 1},
        {"effort that did not take", {R"({"answer":{"subtype":"get_settings","response":{"applied":{"effort":"low","ultracode":false}}}})"},
         [](SessionConfig &c) { c.effort = "max"; }, true, "get_settings", 1},
        {"into bypassing permissions", {}, [](SessionConfig &c) { c.permissionMode = "bypassPermissions"; }, true,
         "set_permission_mode", 0},
        {"refused permission mode", {R"({"answer":{"subtype":"set_permission_mode","error":"plan mode is off"}})"},
         [](SessionConfig &c) { c.permissionMode = "plan"; }, false, "set_permission_mode", 1},
    };
    for (const Row &row : rows) {
        // Names the row in failure messages. A failed ASSERT in the loop still ends the whole
        // test, so later rows would not run.
        SCOPED_TRACE(row.name);
        LogWatcher log;
        ClaudeCodeSessionPool pool(Clock::system());
        SessionConfig config = chatConfig(newConversationID());
        writeScenario(config.conversationID, row.scenario);
        auto first = sessionFor(pool, config);
        ASSERT_TRUE(first);
        // Taken before the change, because after a relaunch `next` has another pid and the refused
        // request is recorded under the old one.
        const pid_t pid = first->pid();
        row.change(config);
        auto next = sessionFor(pool, config);
        ASSERT_TRUE(next);
        EXPECT_EQ(next != first, row.relaunches);
        EXPECT_EQ(countRequests(pid, row.sentSubtype), row.sentCount);
        if (std::string(row.name) == "effort that did not take") {
            EXPECT_TRUE(log.contains("apply_flag_settings(effort: max, ultracode: false) didn't take — the session reports low/false"));
        }
    }
}

// Both halves ask for the same model twice. The network error is asked again, giving 2 requests,
// while the plan refusal is remembered, giving 1.
TEST_F(ClaudeSessionPoolTest, RemembersRefusalsButNotTransientOnes)
{
    ClaudeCodeSessionPool pool(Clock::system());
    SessionConfig config = chatConfig(newConversationID());
    writeScenario(config.conversationID, {R"({"answer":{"subtype":"set_model","error":"Network error: timeout"}})"});
    auto session = sessionFor(pool, config);
    ASSERT_TRUE(session);
    auto setModel = [&] { return awaitResult<LiveRetune>([&](auto done) { pool.setModel(config.conversationID, "opus", std::move(done)); }); };
    EXPECT_EQ(setModel(), LiveRetune::refused("Network error: timeout"));
    EXPECT_EQ(setModel(), LiveRetune::refused("Network error: timeout"));
    EXPECT_EQ(countRequests(session->pid(), "set_model"), 2u);

    SessionConfig other = chatConfig(newConversationID());
    writeScenario(other.conversationID, {R"({"answer":{"subtype":"set_model","error":"opus is not in your plan"}})"});
    auto refusing = sessionFor(pool, other);
    ASSERT_TRUE(refusing);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(awaitResult<LiveRetune>([&](auto done) { pool.setModel(other.conversationID, "opus", std::move(done)); }),
                  LiveRetune::refused("opus is not in your plan"));
    // The second answer came from the pool's memory: the caller saw the same text, but the agent
    // was asked only once.
    EXPECT_EQ(countRequests(refusing->pid(), "set_model"), 1u);
    // Unknown conversations get the neutral answers.
    EXPECT_EQ(awaitResult<LiveRetune>([&](auto done) { pool.setModel("nobody", "opus", std::move(done)); }), LiveRetune::unconfirmed());
    EXPECT_FALSE(awaitResult<bool>([&](auto done) { pool.stopTask("nobody", "t", std::move(done)); }));
    EXPECT_FALSE(awaitResult<std::optional<std::string>>([&](auto done) { pool.generateTitle("nobody", "d", std::move(done)); }));
    EXPECT_EQ(awaitResult<std::optional<std::string>>([&](auto done) { pool.generateTitle(other.conversationID, "d", std::move(done)); }),
              "A stand-in title");
}

TEST_F(ClaudeSessionPoolTest, InterruptOutcomes)
{
    ManualClock clock;
    LogWatcher log;
    ClaudeCodeSessionPool pool(clock);
    // Blocks the test thread, so it suits only the outcomes that arrive without the manual clock
    // being moved.
    auto interrupt = [&](const std::string &id) {
        return awaitResult<InterruptOutcome>([&](auto done) { pool.interrupt(id, std::move(done)); });
    };
    EXPECT_EQ(interrupt("nobody"), InterruptOutcome::NotRunning);

    // Acknowledged by an agent that answers.
    SessionConfig answering = chatConfig(newConversationID());
    writeScenario(answering.conversationID, {R"({"expect":{"type":"user"}})", R"({"hang":true})"});
    auto session = sessionFor(pool, answering);
    ASSERT_TRUE(session);
    TurnRecorder turn(session->sendUserLine({UserContentPiece::textPiece("long work")}));
    EXPECT_EQ(interrupt(answering.conversationID), InterruptOutcome::Acknowledged);

    // Unconfirmed after 2 s when the agent never answers.
    SessionConfig silent = chatConfig(newConversationID());
    writeScenario(silent.conversationID, {R"({"answer":{"subtype":"interrupt","never":true}})", R"({"expect":{"type":"user"}})",
                                          R"({"hang":true})"});
    auto deaf = sessionFor(pool, silent);
    ASSERT_TRUE(deaf);
    TurnRecorder deafTurn(deaf->sendUserLine({UserContentPiece::textPiece("long work")}));
    // A bare promise replaces the blocking helper here, because this thread has to advance the
    // clock while the interrupt is still waiting.
    auto promise = std::make_shared<std::promise<InterruptOutcome>>();
    auto outcome = promise->get_future();
    pool.interrupt(silent.conversationID, [promise](InterruptOutcome value) { promise->set_value(value); });
    // The clock may move only once the request has reached the agent; time advanced before that
    // might not count towards the 2 s.
    ASSERT_TRUE(waitUntil([&] { return countRequests(deaf->pid(), "interrupt") == 1; }));
    clock.advance(1900ms);
    // The 200 ms are real time, giving a wrongly early answer the chance to show up. The manual
    // clock stands at 1900 ms, and the next 100 ms complete the 2 s.
    EXPECT_EQ(outcome.wait_for(200ms), std::future_status::timeout);
    clock.advance(100ms);
    ASSERT_TRUE(waitUntil([&] { return outcome.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(outcome.get(), InterruptOutcome::Unconfirmed);
    EXPECT_TRUE(log.contains("the interrupt went unanswered — this CLI can't interrupt"));

    // A process that has exited is not running.
    SessionConfig exiting = chatConfig(newConversationID());
    writeScenario(exiting.conversationID, {R"({"exit":0})"});
    auto gone = sessionFor(pool, exiting);
    ASSERT_TRUE(gone);
    // The exit is noticed some time after the launch, so an interrupt sent at once could still
    // find the process alive.
    ASSERT_TRUE(waitUntil([&] { return gone->isClosed(); }));
    EXPECT_EQ(interrupt(exiting.conversationID), InterruptOutcome::NotRunning);
}

} // namespace
} // namespace tamb
