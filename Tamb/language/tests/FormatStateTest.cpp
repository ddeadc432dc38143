/*
 * Drives FormatState with real child processes: shell scripts in a temporary folder play the
 * formatters, and the tests look at what comes back for success, failure, time-out, a saved
 * configuration and output over the limit. Completions and status notices are posted to a
 * WaitingQueue, so they arrive only when the test's own thread calls runOne; an answer that needs
 * no process comes before format returns. Other tests check which program is resolved for a file
 * and, without any process, how FormatCaretMap carries offsets across a rewrite.
 */
#include "language/FormatCaretMap.h"
#include "language/FormatState.h"
#include "language/FormatterRegistry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"

namespace tamb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The main queue of a test: work posted from any thread waits here until
// the test runs it.
class WaitingQueue final : public DispatchQueue {
public:
    ~WaitingQueue() override { retire(); }
    void async(std::function<void()> work) override
    {
        std::lock_guard guard(m_lock);
        m_work.push_back(std::move(work));
        m_ready.notify_all();
    }
    const std::string &label() const override { return m_label; }
    // Runs at most one piece of work, the oldest, on the calling thread. False means that nothing
    // was posted within the limit, which some tests take as the expected outcome.
    bool runOne(std::chrono::milliseconds limit)
    {
        std::unique_lock guard(m_lock);
        if (!m_ready.wait_for(guard, limit, [&] { return !m_work.empty(); })) return false;
        auto work = std::move(m_work.front());
        m_work.pop_front();
        // The work runs without the lock: it may post more work through async, which takes the
        // same non-recursive mutex and would otherwise deadlock.
        guard.unlock();
        work();
        return true;
    }

private:
    std::string m_label = "test.main";
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_work;
};

// The queue belongs to the fixture while the tests keep their FormatState as a local, so the state
// is destroyed before the queue it posts to.
struct FormatFixture : ::testing::Test {
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("tamb-format-" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    std::string script(const std::string &name, const std::string &body)
    {
        const fs::path path = folder / name;
        // The stream is a temporary and closes at the end of this statement, so the script is
        // complete before it runs; Linux also refuses to execute a file that is still open for
        // writing.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path.string();
    }
    // Formats one text and blocks until its completion. The result may be there as soon as format
    // returns; otherwise a process must be running, and the queue is worked off until the callback
    // has filled got. If no work comes for 20 seconds, the caller gets a failed result saying "no
    // completion".
    FormatResult run(FormatState &state, const std::string &file, const std::string &text,
                     const std::optional<std::string> &root = std::nullopt)
    {
        std::optional<FormatResult> got;
        state.format(file, root, text, [&](FormatResult result) { got = std::move(result); });
        if (!got) {
            EXPECT_TRUE(state.isRunning());
        }
        // Status notices may come first; the completion ends the run.
        while (!got)
            if (!main.runOne(20s)) break;
        EXPECT_FALSE(state.isRunning());
        return got.value_or(FormatResult::failed("no completion"));
    }
    fs::path folder;
    WaitingQueue main;
};

TEST_F(FormatFixture, ToolsFormatFailTimeOutAndIgnoreNothing)
{
    FormatState state(&main);
    // Both limits are far below what the scripts need: sleepy sleeps for 30 seconds and stubborn
    // loops without end. Stubborn also ignores SIGTERM, so it takes the kill after the grace,
    // about 300 + 200 ms in, to end it.
    state.hardTimeout = 300ms;
    state.killGrace = 200ms;
    state.tools = {
        {"upper", {"up"}, script("upper.sh", "tr a-z A-Z"), {}, {}},
        {"broken", {"bad"}, script("broken.sh", "cat >/dev/null; echo 'line 3: bad syntax' >&2; exit 3"), {}, {}},
        {"sleepy", {"slow"}, script("sleepy.sh", "cat >/dev/null; sleep 30"), {}, {}},
        {"stubborn", {"stub"}, script("stubborn.sh", "trap '' TERM; cat >/dev/null; while :; do sleep 1; done"), {}, {}},
    };
    std::optional<FormatResult> immediate;
    state.format((folder / "notes.txt").string(), folder.string(), "x", [&](FormatResult result) { immediate = result; });
    ASSERT_TRUE(immediate) << "nothing to run answers before format returns";
    EXPECT_EQ(immediate->kind, FormatResult::Kind::NothingToRun);

    // The tool is registered for "up" and the file ends in ".UP", so the extension has to match
    // without regard to case.
    auto formatted = run(state, (folder / "a.UP").string(), "abc\n");
    EXPECT_EQ(formatted.kind, FormatResult::Kind::Formatted);
    EXPECT_EQ(formatted.text, "ABC\n");

    auto failed = run(state, (folder / "a.bad").string(), "abc");
    EXPECT_EQ(failed.kind, FormatResult::Kind::Failed);
    EXPECT_EQ(failed.message, "broken: line 3: bad syntax");

    for (const char *file : {"a.slow", "a.stub"}) {
        const auto start = std::chrono::steady_clock::now();
        auto timedOut = run(state, (folder / file).string(), "abc");
        EXPECT_EQ(timedOut.kind, FormatResult::Kind::Failed) << file;
        EXPECT_TRUE(timedOut.message.ends_with(" timed out")) << timedOut.message;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the child was killed, not waited for";
    }
}

TEST_F(FormatFixture, StatusShowsAfterAQuarterSecondAndSlownessAfterTheThreshold)
{
    // This clock moves only when advance is called, so the thresholds are crossed at chosen
    // points: 200 ms is too early, 300 ms in total shows the status, 2.3 s in total counts as
    // slow.
    ManualClock clock;
    FormatState state(&main, &clock);
    // The tool waits until the test lets it finish, so its end never races the clock.
    const std::string go = (folder / "go").string();
    state.tools = {{"pause", {"p"}, script("pause.sh", "cat; while [ ! -e '" + go + "' ]; do sleep 0.02; done"), {}, {}}};
    int notices = 0;
    state.statusChanged = [&] { ++notices; };
    std::optional<FormatResult> got;
    state.format((folder / "a.p").string(), folder.string(), "text", [&](FormatResult result) { got = result; });
    clock.advance(200ms);
    EXPECT_FALSE(state.showStatus());
    clock.advance(100ms);
    // Each runOne in this test takes exactly one piece of work: first the status, then the
    // slowness, then the completion. Any extra work posted in between would shift the checks.
    ASSERT_TRUE(main.runOne(5s));
    EXPECT_TRUE(state.showStatus());
    EXPECT_FALSE(state.isSlow());
    clock.advance(2s);
    ASSERT_TRUE(main.runOne(5s));
    EXPECT_TRUE(state.isSlow());
    std::ofstream(go) << "";
    ASSERT_TRUE(main.runOne(20s));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, "text");
    EXPECT_FALSE(state.showStatus());
    EXPECT_FALSE(state.isSlow());
    // One notice each for the status appearing, the run becoming slow and the end that clears
    // both.
    EXPECT_EQ(notices, 3);
}

TEST_F(FormatFixture, SavingAToolsConfigurationEndsItsRunningProcesses)
{
    FormatState state(&main);
    state.killGrace = 200ms;
    // Each run says it started, then waits; the stubborn one ignores SIGTERM.
    const std::string started = (folder / "started").string();
    state.tools = {
        {"waiter", {"w"}, script("waiter.sh", "cat >/dev/null; echo >> '" + started + "'; sleep 30"), {}, {".waiterrc"}},
        {"stubborn", {"s"}, script("stubborn.sh", "trap '' TERM; cat >/dev/null; echo >> '" + started + "'; while :; do sleep 1; done"),
         {}, {"stubborn.toml"}},
    };
    std::vector<FormatResult> results;
    const auto start = std::chrono::steady_clock::now();
    for (const char *file : {"a.w", "b.s"})
        state.format((folder / file).string(), folder.string(), "text", [&](FormatResult result) { results.push_back(result); });
    // Each script appends one newline after reading its input, so two newlines mean that both
    // processes are up. The stubborn one sets its trap before that, so SIGTERM can't end it early.
    // A missing file counts as zero.
    const auto bothStarted = [&] {
        std::ifstream in(started);
        return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n') == 2;
    };
    while (!bothStarted() && std::chrono::steady_clock::now() - start < 10s) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(bothStarted());

    state.noteSaved((folder / "notes.txt").string());
    // The name lacks the leading dot of ".waiterrc" and must not match. Neither file exists on
    // disk; the path alone decides.
    state.noteSaved((folder / "sub" / "waiterrc").string());
    EXPECT_FALSE(main.runOne(100ms)) << "a file that configures no tool ends nothing";
    state.noteSaved((folder / "sub" / ".waiterrc").string());
    // Counts results, not pieces of work, because status notices may pass through the same queue.
    while (results.size() < 2)
        if (!main.runOne(20s)) break;
    ASSERT_EQ(results.size(), 2u);
    for (const auto &result : results) {
        EXPECT_EQ(result.kind, FormatResult::Kind::Failed);
        EXPECT_TRUE(result.message.ends_with(" stopped: its configuration changed")) << result.message;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "both were ended, the stubborn one killed";
    EXPECT_FALSE(state.isRunning());

    // A later run starts a process of its own, untouched by the earlier end.
    state.hardTimeout = 300ms;
    // With the shorter limit this run ends by itself, and the message tells a time-out from a
    // stop.
    auto fresh = run(state, (folder / "c.w").string(), "text");
    EXPECT_EQ(fresh.message, "waiter timed out");
}

// Only the project's own programs run: a node_modules/.bin above the
// workspace, or one that others may change, is passed over, and markers
// above the workspace do not ask for a formatter.
TEST_F(FormatFixture, ProgramsAndMarkersComeFromTheProjectAndOnlyTrustedProgramsRun)
{
    FormatState state(&main);
    const fs::path project = folder / "outer" / "project";
    fs::create_directories(project / "src");
    const std::optional<std::string> root = project.string();
    const std::string file = (project / "src" / "a.up").string();
    const auto install = [](const fs::path &where) {
        fs::create_directories(where / "node_modules" / ".bin");
        const fs::path program = where / "node_modules" / ".bin" / "tamb-test-upper";
        std::ofstream(program) << "#!/bin/sh\ntr a-z A-Z\n";
        ::chmod(program.c_str(), 0755);
        return program.string();
    };
    FormatTool tool{"upper", {"up"}, "tamb-test-upper", {}, {}, {".upperrc"}};
    state.tools = {tool};

    // Another user's folder above the workspace: its marker and its program.
    std::ofstream(folder / "outer" / ".upperrc") << "";
    const std::string above = install(folder / "outer");
    EXPECT_EQ(state.toolFor(file, root), nullptr) << "a marker above the workspace asks for nothing";
    std::ofstream(project / ".upperrc") << "";
    ASSERT_NE(state.toolFor(file, root), nullptr);
    EXPECT_EQ(FormatState::resolveExecutable(tool, file, root, ""), std::nullopt) << "never " << above;
    EXPECT_EQ(run(state, file, "abc", root).kind, FormatResult::Kind::NothingToRun);
    EXPECT_EQ(FormatState::resolveExecutable(tool, file, std::nullopt, ""), std::nullopt)
        << "without a workspace, the file's own folder is the project";

    const std::string own = install(project);
    EXPECT_EQ(FormatState::resolveExecutable(tool, file, root, ""), own);
    EXPECT_EQ(run(state, file, "abc", root).text, "ABC");
    ::chmod(own.c_str(), 0757);
    // Mode 0757 lets others write to the program itself. It goes back to 0755 before the folder
    // gets 0777, so the last check depends on the folder alone: whoever can write to a folder can
    // swap the files in it.
    EXPECT_EQ(FormatState::resolveExecutable(tool, file, root, ""), std::nullopt) << "anyone may change it";
    ::chmod(own.c_str(), 0755);
    ::chmod((project / "node_modules" / ".bin").c_str(), 0777);
    EXPECT_EQ(FormatState::resolveExecutable(tool, file, root, ""), std::nullopt) << "anyone may replace it";
}

// A formatter whose output was cut at the limit has failed: the document
// never takes a text cut short.
TEST_F(FormatFixture, OutputCutAtTheLimitIsAFailure)
{
    FormatState state(&main);
    state.outputLimit = 16;
    // printf pads the zero to 64 digits, four times the limit of 16.
    state.tools = {{"long", {"long"}, script("long.sh", "cat >/dev/null; printf '%064d' 0"), {}, {}}};
    const auto result = run(state, (folder / "a.long").string(), "text", folder.string());
    EXPECT_EQ(result.kind, FormatResult::Kind::Failed);
    EXPECT_EQ(result.message, "long: its output was too long and was cut off");
}

TEST(FormatCaretMap, OffsetsKeepTheirPlaceAroundTheRewrite)
{
    // The texts share "let " and then agree again from offset 7 in the old and 8 in the new, so
    // what follows the rewrite moves by one: foo goes from 10 to 11, the end from 17 to 18. Offset
    // 6 lies inside the rewritten part and is only required not to fall before the edit.
    FormatCaretMap map("let  x=1;\nfoo();\n", "let x = 1;\nfoo();\n");
    ASSERT_EQ(map.edits().size(), 1u);
    const auto &edit = map.edits()[0];
    EXPECT_EQ(edit.location, 4);
    EXPECT_EQ(map.map(2), 2);
    EXPECT_EQ(map.map(10), 11) << "after the rewrite: shifted by the growth";
    EXPECT_EQ(map.map(17), 18);
    EXPECT_GE(map.map(6), 4);
    EXPECT_TRUE(FormatCaretMap("same", "same").edits().empty());
    // UTF-16 units: a character outside the BMP counts twice.
    FormatCaretMap wide("\xF0\x9F\x98\x80 a", "\xF0\x9F\x98\x80 b");
    // The emoji takes offsets 0 and 1 and the space 2, so the changed letter is at 3; counting
    // characters would give 2, counting UTF-8 bytes 5.
    EXPECT_EQ(wide.edits().at(0).location, 3);
}

TEST_F(FormatFixture, RegisteredToolsApplyOnlyWhereTheProjectAsksAndTheProgramIsThere)
{
    FormatState state(&main);
    state.tools = FormatterRegistry::builtIn();
    const fs::path project = folder / "project";
    fs::create_directories(project / "src" / "deep");
    fs::create_directories(project / "node_modules" / ".bin");
    // The project's own formatter, installed beside it: upper-cases.
    const fs::path program = project / "node_modules" / ".bin" / "clang-format";
    std::ofstream(program) << "#!/bin/sh\ntr a-z A-Z\n";
    ::chmod(program.c_str(), 0755);

    const std::string file = (project / "src" / "deep" / "a.c").string();
    const std::optional<std::string> root = project.string();
    std::optional<FormatResult> first;
    state.format(file, root, "int x;\n", [&](FormatResult result) { first = result; });
    ASSERT_TRUE(first) << "no configuration: nothing to run, at once";
    EXPECT_EQ(first->kind, FormatResult::Kind::NothingToRun);

    std::ofstream(project / ".clang-format") << "BasedOnStyle: LLVM\n";
    auto formatted = run(state, file, "int x;\n", root);
    EXPECT_EQ(formatted.kind, FormatResult::Kind::Formatted);
    EXPECT_EQ(formatted.text, "INT X;\n");
    EXPECT_EQ(FormatState::resolveExecutable(*state.toolFor(file, root), file, root, ""), program.string());

    // Asked for, but not installed anywhere: the file saves as it is.
    FormatTool missing = *state.toolFor(file, root);
    missing.executable = "tamb-no-such-formatter";
    state.tools = {missing};
    std::optional<FormatResult> absent;
    state.format(file, root, "x", [&](FormatResult result) { absent = result; });
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->kind, FormatResult::Kind::NothingToRun);

    state.tools = FormatterRegistry::builtIn();
    // None of these files was written, so the answer comes from the path and the tools in the
    // list, which is why the built-in tools are put back first.
    EXPECT_TRUE(state.isConfigFile((project / ".prettierrc").string()));
    EXPECT_TRUE(state.isConfigFile((project / "rustfmt.toml").string()));
    EXPECT_FALSE(state.isConfigFile((project / "a.c").string()));
}

} // namespace
} // namespace tamb
