// Every path that ends a chat session leaves no child behind: eviction,
// relaunch, the idle watch, and a process whose output ended while it
// lingers on. Nothing may remain under this process in /proc, neither
// alive nor as a zombie.

#include <gtest/gtest.h>

#include <future>

#include "ClaudeTestSupport.h"
#include "agents/ChildProcesses.h"
#include "assistant/claude/CLISession.h"
#include "assistant/claude/ClaudeCodeSessionPool.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"

namespace tamb {
namespace {

using namespace claude_testing;
using namespace std::chrono_literals;

std::shared_ptr<CLISession> sessionFor(ClaudeCodeSessionPool &pool, const SessionConfig &config)
{
    auto promise = std::make_shared<std::promise<Result<std::shared_ptr<CLISession>>>>();
    auto future = promise->get_future();
    pool.session(config, [promise](Result<std::shared_ptr<CLISession>> result) { promise->set_value(std::move(result)); });
    EXPECT_TRUE(waitUntil([&] { return future.wait_for(0s) == std::future_status::ready; }, 15s));
    auto result = future.get();
    EXPECT_TRUE(result) << (result ? "" : result.error().message);
    return result ? *result : nullptr;
}

void runTurn(const std::shared_ptr<CLISession> &session)
{
    TurnRecorder turn(session->sendUserLine({UserContentPiece::textPiece("hi")}));
    ASSERT_TRUE(turn.waitForEnd());
}

TEST(CLISessionReaping, NoPathThatEndsASessionLeavesAChildBehind)
{
    installStandin();
    std::set<pid_t> before = childProcesses();
    std::vector<pid_t> ended; // the processes of the sessions each path closed

    // Five processes close their output but linger, deaf to SIGTERM (started
    // first: their wait runs while the other paths are tried).
    std::vector<std::shared_ptr<CLISession>> lingering;
    for (int index = 0; index < 5; ++index) {
        const std::string id = newConversationID();
        writeScenario(id, {R"({"ignoreSigterm":true})", R"({"outlive":true})", R"({"closeStdout":true})", R"({"hang":true})"});
        auto launched = CLISession::launch(chatConfig(id), false, Clock::system());
        ASSERT_TRUE(launched);
        lingering.push_back(*launched);
        ended.push_back(lingering.back()->pid());
    }

    {
        ClaudeCodeSessionPool pool(Clock::system());
        std::vector<SessionConfig> configs;
        for (int index = 0; index < 10; ++index) {
            configs.push_back(chatConfig(newConversationID()));
            auto session = sessionFor(pool, configs.back());
            ASSERT_TRUE(session);
            runTurn(session);
        }
        // Relaunch: a new signature replaces five live processes.
        for (int index = 0; index < 5; ++index) {
            auto old = pool.sessionBlocking(configs[size_t(index)].conversationID);
            ASSERT_TRUE(old);
            ended.push_back(old->pid());
            configs[size_t(index)].permissionsRevision += 1;
            auto replacement = sessionFor(pool, configs[size_t(index)]);
            ASSERT_TRUE(replacement);
            EXPECT_NE(replacement->pid(), ended.back());
            EXPECT_TRUE(old->isClosed());
            runTurn(replacement);
        }
        // Eviction: five more conversations push five idle ones out.
        for (int index = 0; index < 5; ++index) {
            const std::string victim = pool.keysInUseOrderBlocking().front();
            auto evicted = pool.sessionBlocking(victim);
            ASSERT_TRUE(evicted);
            ended.push_back(evicted->pid());
            auto session = sessionFor(pool, chatConfig(newConversationID()));
            ASSERT_TRUE(session);
            EXPECT_TRUE(evicted->isClosed());
            runTurn(session);
        }
        // The pool going away closes the ten it still holds.
    }

    // The idle watch lets five idle processes go.
    ManualClock clock;
    std::vector<std::shared_ptr<CLISession>> idle;
    for (int index = 0; index < 5; ++index) {
        auto launched = CLISession::launch(chatConfig(newConversationID()), false, clock);
        ASSERT_TRUE(launched);
        idle.push_back(*launched);
        runTurn(idle.back());
        ended.push_back(idle.back()->pid());
    }
    clock.advance(std::chrono::seconds(int(CLISession::idleTimeout)));
    dynamic_cast<SerialQueue &>(claudeTimerQueue()).waitUntilIdleBlocking();
    for (const auto &session : idle) EXPECT_TRUE(session->isClosed());

    for (const auto &session : lingering) EXPECT_TRUE(waitUntil([&] { return session->isClosed(); }));
    ASSERT_EQ(ended.size(), 20u);
    const auto limit = std::chrono::milliseconds(int((CLISession::exitWaitLimit + 10) * 1000));
    for (const pid_t pid : ended) EXPECT_TRUE(waitUntilReaped(pid, limit)) << "pid " << pid << " is still a child";

    // Nothing else is left either: only what ran before, and the keeper.
    before.insert(ChildProcesses::shared().supervisorProcessId());
    std::set<pid_t> left;
    EXPECT_TRUE(waitUntil([&] {
        left.clear();
        for (const pid_t pid : childProcesses())
            if (!before.count(pid)) left.insert(pid);
        return left.empty();
    }, limit));
    for (const pid_t pid : left) ADD_FAILURE() << "child " << pid << " left behind";
}

} // namespace
} // namespace tamb
