#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assistant/claude/ClaudeSessionConfig.h"
#include "assistant/model/AssistantEventStream.h"
#include "foundation/JSONValue.h"

namespace tamb {
class SerialQueue;
}

namespace tamb::claude_testing {

// The stand-in agent (tests/standin/claude) first on PATH, with a login
// shell that reports that PATH, folders for its records and scenarios.
// Set up once per test executable, before any thread starts. Without
// `loginShell` the user's shell stays as it is (an executable whose tests
// start real shells) and the stand-in comes first on the inherited PATH.
void installStandin(bool loginShell = true);
// The same, before the executable's first test: a test file that needs
// the stand-in keeps what this gives in a constant of its own.
inline const ::testing::Environment *installStandinBeforeTests()
{
    struct StandinEnvironment : ::testing::Environment {
        void SetUp() override { installStandin(); }
    };
    return ::testing::AddGlobalTestEnvironment(new StandinEnvironment);
}
const std::string &recordsFolder();
const std::string &scenariosFolder();

// A fresh conversation id (lower-case UUID).
std::string newConversationID();
// A configuration of a chat in a temporary folder, default everything.
SessionConfig chatConfig(const std::string &conversationID);

// Writes the scenario the stand-in plays for the conversation; one JSON
// step per entry.
void writeScenario(const std::string &conversationID, const std::vector<std::string> &steps);

// What the stand-in of a process recorded.
JSONValue recordedLaunch(pid_t pid);              // {argv, env, cwd}
std::vector<JSONValue> recordedStdin(pid_t pid); // every stdin line, parsed
// The recorded stdin lines once `ready` holds for them (nothing after 10 s).
std::vector<JSONValue> waitForStdin(pid_t pid, const std::function<bool(const std::vector<JSONValue> &)> &ready);

// Polls `condition` (turning the Qt event loop when there is one) for at
// most `timeout`.
bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Collects one turn's events on a queue of its own.
class TurnRecorder {
public:
    explicit TurnRecorder(std::shared_ptr<AssistantEventStream> stream);
    ~TurnRecorder();
    bool waitForEnd(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool waitForEvent(std::string_view name, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::vector<AssistantEvent> events() const;
    std::vector<std::string> names() const;
    bool ended() const;
    std::optional<AssistantError> failure() const;
    template<class T> std::vector<T> all() const
    {
        std::vector<T> found;
        for (const AssistantEvent &event : events())
            if (const T *value = std::get_if<T>(&event)) found.push_back(*value);
        return found;
    }
    void cancel();

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::shared_ptr<AssistantEventStream> m_stream;
    std::unique_ptr<SerialQueue> m_queue;
};

// Watches the assistant log for the life of the object.
class LogWatcher {
public:
    LogWatcher();
    ~LogWatcher();
    bool contains(std::string_view text) const;
    bool waitFor(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    size_t count(std::string_view text) const;
    std::vector<std::string> lines() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// Ends a process a test left behind (SIGKILL to its group), while /proc
// still lists it as a child of this process.
void killProcess(pid_t pid);

// The children of this test process as /proc lists them, zombies included.
std::set<pid_t> childProcesses();
// Until /proc no longer lists the pid, neither alive nor as a zombie.
bool waitUntilReaped(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace tamb::claude_testing
