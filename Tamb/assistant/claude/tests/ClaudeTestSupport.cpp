#include "ClaudeTestSupport.h"
#include "foundation/testing/EventLoop.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "assistant/claude/ClaudeStreamJSON.h"
#include "assistant/model/AssistantLog.h"
#include "foundation/AtomicFile.h"
#include "foundation/Dispatch.h"
#include "foundation/Uuid.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb::claude_testing {

namespace fs = std::filesystem;

namespace {

// Absolute paths, all empty until installStandin has run; an empty bin is what marks the set-up as
// still to be done.
struct Folders {
    std::string bin, records, scenarios;
};

Folders &folders()
{
    static Folders instance;
    return instance;
}

} // namespace

void installStandin(bool loginShell)
{
    Folders &f = folders();
    if (!f.bin.empty()) return;
    const std::string root = testing::makeTemporaryFolder("standin");
    f.bin = root + "/bin";
    f.records = root + "/records";
    f.scenarios = root + "/scenarios";
    for (const std::string &folder : {f.bin, f.records, f.scenarios}) fs::create_directories(folder);
    const std::string script = testing::sourceDir() + "/Tamb/assistant/claude/tests/standin/claude";
    fs::copy_file(script, f.bin + "/claude");
    fs::permissions(f.bin + "/claude", fs::perms::owner_all, fs::perm_options::replace);
    // The login shell asked for the tool PATH reports ours, so the stand-in
    // comes first in every agent child's PATH.
    {
        // The inner block closes the stream, so the script is completely written before it is made
        // executable and can be started.
        std::ofstream shell(f.bin + "/login-shell");
        shell << "#!/bin/sh\nexec /usr/bin/printenv PATH\n";
    }
    fs::permissions(f.bin + "/login-shell", fs::perms::owner_all, fs::perm_options::replace);
    const char *path = getenv("PATH");
    const std::string newPath = f.bin + ":" + (path ? path : "/usr/bin:/bin");
    setenv("PATH", newPath.c_str(), 1);
    if (loginShell) setenv("SHELL", (f.bin + "/login-shell").c_str(), 1);
    setenv("TAMB_STANDIN_RECORDS", f.records.c_str(), 1);
    setenv("TAMB_STANDIN_SCENARIOS", f.scenarios.c_str(), 1);
    // The keeper the child registry starts lives beside the test binary.
    const std::string keeper = testing::binaryDir() + "/bin/wl-supervisor";
    if (fs::exists(keeper)) setenv("TAMB_SUPERVISOR_PATH", keeper.c_str(), 1);
    // Writing to a child that has already exited then fails with EPIPE instead of ending the whole
    // test executable.
    std::signal(SIGPIPE, SIG_IGN);
}

const std::string &recordsFolder()
{
    return folders().records;
}

const std::string &scenariosFolder()
{
    return folders().scenarios;
}

std::string newConversationID()
{
    std::string id = Uuid::random().toString();
    // The cast matters because std::tolower is undefined for a negative char value.
    for (char &c : id) c = char(std::tolower(static_cast<unsigned char>(c)));
    return id;
}

SessionConfig chatConfig(const std::string &conversationID)
{
    SessionConfig config;
    config.conversationID = conversationID;
    config.cwd = testing::makeTemporaryFolder("chat");
    config.model = "default";
    return config;
}

void writeScenario(const std::string &conversationID, const std::vector<std::string> &steps)
{
    std::ofstream out(folders().scenarios + "/" + conversationID + ".ndjson");
    for (const std::string &step : steps) out << step << "\n";
}

JSONValue recordedLaunch(pid_t pid)
{
    const std::string path = folders().records + "/" + std::to_string(pid) + ".json";
    // The file can exist before its content does, so an empty one counts as not there yet.
    waitUntil([&] { return fs::exists(path) && fs::file_size(path) > 0; });
    JSONValue parsed;
    // A partly written record fails the strict parse and is read again on the next poll. If both
    // waits time out, the caller gets a default JSONValue.
    waitUntil([&] {
        auto strict = JSONValue::parseStrict(readFile(path).valueOr(""));
        if (!strict) return false;
        parsed = *strict;
        return true;
    });
    return parsed;
}

std::vector<JSONValue> recordedStdin(pid_t pid)
{
    std::vector<JSONValue> lines;
    std::stringstream text(readFile(folders().records + "/" + std::to_string(pid) + ".stdin").valueOr(""));
    std::string line;
    while (std::getline(text, line)) {
        // Lines that do not parse are left out, such as a last line still being written; a later
        // call reads the file from the start and picks it up whole.
        if (auto parsed = JSONValue::parseStrict(line)) lines.push_back(*parsed);
    }
    return lines;
}

std::vector<JSONValue> waitForStdin(pid_t pid, const std::function<bool(const std::vector<JSONValue> &)> &ready)
{
    std::vector<JSONValue> lines;
    waitUntil([&] {
        // Each poll replaces the lines, so after a timeout the caller gets those of the last poll,
        // for which `ready` did not hold.
        lines = recordedStdin(pid);
        return ready(lines);
    });
    return lines;
}

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    return testing::runUntil(condition, timeout);
}

// ---- TurnRecorder ----

struct TurnRecorder::State {
    // Guards the fields below, which the stream's callbacks write on the recorder's queue while
    // the test thread reads them.
    mutable std::mutex mutex;
    std::vector<AssistantEvent> events;
    bool ended = false;
    std::optional<AssistantError> failure;
};

TurnRecorder::TurnRecorder(std::shared_ptr<AssistantEventStream> stream)
    : m_state(std::make_shared<State>())
    , m_stream(std::move(stream))
    , m_queue(std::make_unique<SerialQueue>("org.tamb.test.turn"))
{
    // The callbacks capture the shared state and not `this`, so they stay valid for as long as the
    // stream keeps them.
    m_stream->consume(
        [state = m_state](AssistantEvent &&event) {
            std::lock_guard lock(state->mutex);
            state->events.push_back(std::move(event));
        },
        [state = m_state](const std::optional<AssistantError> &failure) {
            std::lock_guard lock(state->mutex);
            state->ended = true;
            state->failure = failure;
        },
        m_queue.get());
}

TurnRecorder::~TurnRecorder()
{
    // Nothing may be delivered to the queue once it is gone.
    if (!ended()) m_stream->cancel();
    m_queue->waitUntilIdleBlocking();
}

bool TurnRecorder::waitForEnd(std::chrono::milliseconds timeout)
{
    return waitUntil([&] { return ended(); }, timeout);
}

bool TurnRecorder::waitForEvent(std::string_view name, std::chrono::milliseconds timeout)
{
    // Looks at everything recorded so far, so an event that came before the call satisfies the
    // wait at once.
    return waitUntil(
        [&] {
            for (const std::string &seen : names())
                if (seen == name) return true;
            return false;
        },
        timeout);
}

std::vector<AssistantEvent> TurnRecorder::events() const
{
    // Hands out a copy, so callers can walk the events without the lock while more arrive.
    std::lock_guard lock(m_state->mutex);
    return m_state->events;
}

std::vector<std::string> TurnRecorder::names() const
{
    std::vector<std::string> out;
    for (const AssistantEvent &event : events()) out.emplace_back(claude_json::eventName(event));
    return out;
}

bool TurnRecorder::ended() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->ended;
}

std::optional<AssistantError> TurnRecorder::failure() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->failure;
}

void TurnRecorder::cancel()
{
    m_stream->cancel();
}

// ---- LogWatcher ----

struct LogWatcher::State {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

LogWatcher::LogWatcher()
    : m_state(std::make_shared<State>())
{
    setAssistantLogObserver([state = m_state](const std::string &line) {
        std::lock_guard lock(state->mutex);
        state->lines.push_back(line);
    });
}

LogWatcher::~LogWatcher()
{
    setAssistantLogObserver(nullptr);
}

std::vector<std::string> LogWatcher::lines() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->lines;
}

size_t LogWatcher::count(std::string_view text) const
{
    // Counts lines, not occurrences: a line holding the text twice adds one.
    size_t found = 0;
    for (const std::string &line : lines())
        if (line.find(text) != std::string::npos) ++found;
    return found;
}

bool LogWatcher::contains(std::string_view text) const
{
    return count(text) > 0;
}

bool LogWatcher::waitFor(std::string_view text, std::chrono::milliseconds timeout) const
{
    return waitUntil([&] { return contains(text); }, timeout);
}

namespace {

// The parent pid /proc gives for `pid`; nothing once it is gone.
std::optional<pid_t> parentOf(pid_t pid)
{
    const std::optional<std::string> stat = testing::processStatFields(pid);
    if (!stat) return std::nullopt;
    // The fields begin with the state letter and the parent pid, so "S 412 ..." gives 412.
    std::istringstream fields(*stat);
    std::string state;
    pid_t parent = 0;
    if (!(fields >> state >> parent)) return std::nullopt;
    return parent;
}

} // namespace

// The group is signalled first to reach the child's own descendants, then the pid itself in case
// it leads no group. The `pid > 1` test matters because kill(-1) would address every process this
// user may signal.
void killProcess(pid_t pid)
{
    // A child that was already reaped may have lent its pid to anyone.
    if (pid > 1 && parentOf(pid) == ::getpid()) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
}

std::set<pid_t> childProcesses()
{
    std::set<pid_t> children;
    const pid_t self = ::getpid();
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only all-digit names in /proc are processes; this also keeps std::stol from throwing.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = pid_t(std::stol(name));
        // A process that vanished since the listing has no parent to compare and is skipped.
        if (parentOf(pid) == self) children.insert(pid);
    }
    return children;
}

// A zombie keeps its parent, so the loop goes on until something else reaps the child. The wait
// sleeps without turning the Qt event loop, so a reap that needs this thread's loop cannot happen
// meanwhile. A pid that is not a child of this process returns true at once.
bool waitUntilReaped(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (parentOf(pid) == ::getpid()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace tamb::claude_testing
