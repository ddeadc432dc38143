/*
 * Runs a scripted server as a real child process for each test and records its replies,
 * notifications, error output and closing in an Inbox. The fixture's SetUp launches it, tests send
 * requests through call() or the connection itself and wait with runUntil, and TearDown closes the
 * connection and waits for the process to end. Callbacks arrive on other threads, so they share
 * the Inbox with the test under its lock. The connection's time comes from a manual clock, which
 * the test has to advance.
 */
#pragma once

// A node stand-in language server (testdata/lsp-stand-in.js) on a real
// connection, with everything the connection hands back gathered.

#include <gtest/gtest.h>

#include <malloc.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Spawn.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/HeapInUse.h"
#include "foundation/testing/TestEnvironment.h"
#include "language/LSPConnection.h"

namespace tamb::lspstandin {

using namespace std::chrono_literals;
using testing::runUntil;

// Falls back to the usual system folders when PATH is not set. An empty result makes the fixture
// skip the test.
inline std::optional<std::string> nodeExecutable()
{
    const char *path = std::getenv("PATH");
    return findExecutable("node", path ? path : "/usr/bin:/bin");
}

inline bool processGone(pid_t pid)
{
    // Signal 0 delivers nothing and just checks that the process exists. Any error but ESRCH, such
    // as a lack of permission, counts as still there, and so does a child that has ended but has
    // not been reaped.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

using testing::heapBytesInUse;

// Everything the connection hands back, gathered from its threads.
struct Inbox {
    // Guards all the fields below; a test that reads them directly has to take it too.
    std::mutex lock;
    std::map<std::string, std::vector<LSPReply>> replies; // by the caller's tag
    std::vector<std::pair<std::string, std::optional<JSONValue>>> notifications;
    std::vector<std::string> stderrTexts;
    int closedCalls = 0;

    LSPConnection::Completion completion(const std::string &tag)
    {
        // Captures the Inbox by pointer, so it must outlive every request that may still be
        // answered. The tag is copied.
        return [this, tag](const LSPReply &reply) {
            std::lock_guard guard(lock);
            replies[tag].push_back(reply);
        };
    }
    size_t count(const std::string &tag)
    {
        std::lock_guard guard(lock);
        // Looking up an unknown tag creates an empty list, so a reply that has not come yet counts
        // as 0.
        return replies[tag].size();
    }
    LSPReply first(const std::string &tag)
    {
        std::lock_guard guard(lock);
        // Throws if no reply has arrived, so check count() first. The reply is copied out before
        // the lock is released.
        return replies[tag].at(0);
    }
    // Gives the earliest notification of that name. The placeholder text separates one that came
    // without parameters from nullopt, which means that none came.
    std::optional<JSONValue> notification(const std::string &method)
    {
        std::lock_guard guard(lock);
        for (const auto &[name, params] : notifications)
            if (name == method) return params.value_or(JSONValue("<no params>"));
        return std::nullopt;
    }
};

class StandInServer : public ::testing::Test {
protected:
    void SetUp() override { launch({}); }

    void launch(const std::map<std::string, std::string> &extraEnvironment)
    {
        const auto node = nodeExecutable();
        // Skipping, like the ASSERT further down, returns from this function alone and leaves
        // connection null.
        if (!node) GTEST_SKIP() << "node is not installed";
        folder = testing::makeTemporaryFolder("lsp");
        logPath = folder + "/received.jsonl";
        std::map<std::string, std::string> environment = currentEnvironment();
        environment["CLAUDE_CODE_OAUTH_TOKEN"] = "sk-secret";
        environment["TAMB_MCP_TOKEN_FILE"] = "/run/token";
        environment["LSP_TEST_MARKER"] = "kept";
        // Applied last, so a test can override the values set above.
        for (const auto &[name, value] : extraEnvironment) environment[name] = value;
        LSPConnection::Options options;
        options.environment = LSPConnection::serverEnvironment(environment, std::getenv("PATH") ? std::getenv("PATH") : "");
        // Waits measured on this clock end when a test advances it, not when real time passes.
        options.clock = &clock;
        options.timerQueue = &timers;
        auto launched = LSPConnection::launch(
            *node, {testing::sourceDir() + "/Tamb/language/tests/testdata/lsp-stand-in.js", logPath}, folder, options);
        ASSERT_TRUE(launched) << launched.error().message;
        connection = *launched;
        connection->setOnNotification([this](const std::string &method, const std::optional<JSONValue> &params) {
            std::lock_guard guard(inbox.lock);
            inbox.notifications.emplace_back(method, params);
        });
        connection->setOnStderr([this](const std::string &text) {
            std::lock_guard guard(inbox.lock);
            inbox.stderrTexts.push_back(text);
        });
        connection->setOnClosed([this] {
            std::lock_guard guard(inbox.lock);
            ++inbox.closedCalls;
        });
    }

    void TearDown() override
    {
        // Nothing was launched if node is missing or the start failed.
        if (!connection) return;
        const pid_t pid = connection->processIdentifier();
        connection->close();
        // The delay before termination would never run out by itself on a manual clock.
        clock.advance(LSPConnection::terminateDelay);
        EXPECT_TRUE(runUntil([&] { return processGone(pid); }));
    }

    // A request without time-out, waited for.
    LSPReply call(const std::string &method, JSONValue params = JSONValue::object())
    {
        // The running number keeps a second call of the same method from finding the first one's
        // reply.
        const std::string tag = "call:" + method + ":" + std::to_string(++calls);
        connection->request(method, std::move(params), std::nullopt, inbox.completion(tag));
        EXPECT_TRUE(runUntil([&] { return inbox.count(tag) > 0; })) << method << " got no answer";
        // The EXPECT above does not stop the test, so a missing answer becomes a closed error here
        // instead of an exception from first().
        return inbox.count(tag) ? inbox.first(tag) : LSPReply{std::nullopt, LSPError::closed()};
    }

    // What the server received, in order.
    std::vector<JSONValue> received()
    {
        std::vector<JSONValue> messages;
        // The log is read afresh on every call, one JSON message per line. A log that does not
        // exist yet gives an empty list.
        std::ifstream in(logPath);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) messages.push_back(JSONValue::parse(line));
        return messages;
    }
    std::vector<std::string> receivedMethods()
    {
        std::vector<std::string> methods;
        // Messages with neither a method nor an event are listed as answers, which keeps their
        // place in the order.
        for (const JSONValue &message : received())
            methods.push_back(message.string("method").value_or(message.string("event").value_or("<answer>")));
        return methods;
    }

    bool closedCalledOnce()
    {
        std::lock_guard guard(inbox.lock);
        // Exactly one, so a repeated closing callback fails the check as well.
        return inbox.closedCalls == 1;
    }

    ManualClock clock;
    ImmediateQueue timers;
    Inbox inbox;
    // Declared after the clock, the queue and the Inbox because members are destroyed in reverse:
    // the fixture lets go of the connection while the objects it points to still exist.
    std::shared_ptr<LSPConnection> connection;
    std::string folder;
    std::string logPath;
    int calls = 0;
};

} // namespace tamb::lspstandin
