/*
 * Checks the shell invocation, the coalescer and the output cap with tables of values, and the
 * runner itself with real shells and processes. Reader threads put their work into TestMainQueue,
 * and none of it reaches the runner until the test's thread runs it through runUntil, runFor or
 * runPending, so a test decides when output and ends arrive. The fixture's clock is manual and
 * moves only in advance(), which makes the retire step exact. Waits for processes, and the two
 * seconds between the terminate request and the kill, pass in real time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include <sys/inotify.h>
#include <unistd.h>

#include "agents/ChildProcesses.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/testing/TestEnvironment.h"
#include "run/HeadlessRunner.h"
#include "run/OutputCoalescer.h"

namespace tamb {
namespace {

// The runner's main queue: takes work from the reader threads; the test
// runs it on its own thread.
class TestMainQueue final : public DispatchQueue {
public:
    // Runs while the lock and the queue still exist: members are destroyed only after this body.
    ~TestMainQueue() override { retire(); }
    void async(std::function<void()> work) override
    {
        std::lock_guard guard(m_lock);
        m_work.push_back(std::move(work));
        m_ready.notify_all();
    }
    const std::string &label() const override { return m_label; }
    // Runs work as it comes until `done` holds; false after 20 s.
    bool runUntil(const std::function<bool()> &done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The condition is asked on the test's thread with the lock released, so it may read the
        // runner. It is asked before any waiting: when it already holds, the call returns and
        // leaves what is queued untouched.
        while (!done()) {
            std::unique_lock guard(m_lock);
            // False here means that the deadline passed with nothing queued.
            if (!m_ready.wait_until(guard, deadline, [&] { return !m_work.empty(); })) return false;
            auto work = std::move(m_work.front());
            m_work.pop_front();
            // Unlocked before the item runs: an item that calls async on this queue would
            // otherwise block on the mutex its own thread holds, and the readers can go on queuing
            // meanwhile.
            guard.unlock();
            work();
        }
        return true;
    }
    // Runs whatever comes for `span`.
    void runFor(std::chrono::milliseconds span)
    {
        const auto deadline = std::chrono::steady_clock::now() + span;
        while (true) {
            std::unique_lock guard(m_lock);
            // With nothing queued this waits out the rest of the span, so runFor(20ms) inside a
            // waitFor condition also paces that loop.
            if (!m_ready.wait_until(guard, deadline, [&] { return !m_work.empty(); })) return;
            auto work = std::move(m_work.front());
            m_work.pop_front();
            guard.unlock();
            work();
            ++m_ran;
        }
    }
    // How many items runFor has run.
    size_t ran() const { return m_ran; }
    void runPending()
    {
        // The whole queue is taken at once and run without the lock, in order of arrival. Work
        // that these items queue in turn stays for the next call, so the loop is bounded by what
        // was there at the start.
        std::deque<std::function<void()>> work;
        {
            std::lock_guard guard(m_lock);
            work.swap(m_work);
        }
        for (auto &item : work) item();
    }

private:
    std::string m_label = "test.main";
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_work;
    size_t m_ran = 0;
};

using Outcome = HeadlessRunner::Outcome;
using namespace std::chrono_literals;

// The members are destroyed in reverse order, so the runner goes first, while the queue and the
// clock it points to still live. Keep it last. The window of 5.1 s is what the steps of 5.0 and
// 0.2 s in the retire test are chosen around.
struct HeadlessRunnerTest : ::testing::Test {
    TestMainQueue main;
    ManualClock clock;
    HeadlessRunner runner{5.1, main, clock};
    // A run that nobody stops leaves the running state only when its reader's end is run from the
    // queue, so waiting has to run the queue too.
    bool ended(const Uuid &id) { return main.runUntil([&] { return !runner.isRunning(id); }); }
    // Runs the clock's due work that it handed to the test's main queue.
    void advance(double seconds)
    {
        clock.advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)));
        // This also runs whatever the readers had queued by now, so a step of the clock can
        // deliver output or an end as well.
        main.runPending();
    }
};

// A process that has ended but was not yet waited for keeps its /proc entry, so false means that
// it is reaped, not merely dead.
bool processExists(pid_t pid)
{
    return std::filesystem::exists("/proc/" + std::to_string(pid));
}

// A process's state letter and parent from /proc ("R 1234"), or "gone".
std::string processState(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return "gone";
    // The name in parentheses may itself hold spaces or a ')', so the fields are counted from the
    // last one. From "12 (a) b) S 7 1" the rest read is "S 7 1", which gives "S (parent 7)".
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return line;
    std::istringstream rest(line.substr(close + 2));
    std::string state, parent;
    rest >> state >> parent;
    return state + " (parent " + parent + ")";
}

// Answers 0 while the file is missing, empty or holds no number, so that a waiting test can use
// the result as its condition.
pid_t readPid(const std::string &file)
{
    pid_t pid = 0;
    std::ifstream in(file);
    return in >> pid ? pid : pid_t(0);
}

// Unlike runUntil this runs no queued work: a condition that depends on what a reader hands back
// must call main.runFor itself, as several tests do. The condition is checked at least once,
// whatever the limit.
bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds limit = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The last two rows pin down how zsh is recognised: by the whole file name, not by a part of the
// path. "/opt/zsh-5/bin/zshx" gets "-lc", while a bare "zsh" without a folder gets "-ilc".
TEST(HeadlessRunnerShell, LoginShellArguments)
{
    struct Row {
        std::optional<std::string> shell;
        std::string executable;
        std::string flags;
    };
    const Row rows[] = {
        {std::nullopt, "/bin/zsh", "-ilc"},
        {"/usr/bin/zsh", "/usr/bin/zsh", "-ilc"},
        {"/usr/local/bin/fish", "/usr/local/bin/fish", "-lc"},
        {"/bin/bash", "/bin/bash", "-lc"},
        {"/opt/zsh-5/bin/zshx", "/opt/zsh-5/bin/zshx", "-lc"},
        {"zsh", "zsh", "-ilc"},
    };
    for (const Row &row : rows) {
        const auto invocation = HeadlessRunner::shellInvocation(row.shell, "make 'a b' && echo $HOME");
        EXPECT_EQ(invocation.executable, row.executable) << row.executable;
        // The command stays one argument with its quotes and $HOME untouched; expanding them is
        // left to the shell.
        EXPECT_EQ(invocation.arguments, (std::vector<std::string>{row.flags, "make 'a b' && echo $HOME"})) << row.executable;
    }
}

TEST(HeadlessRunnerCoalescing, BatchesWithinATenthOfASecond)
{
    using TimePoint = OutputCoalescer::TimePoint;
    const TimePoint t0 = TimePoint{} + 1000s;
    const auto at = [&](double seconds) { return t0 + std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)); };
    // Each step: bytes read at a time (or a timer fire when bytes is
    // null), and what goes out then.
    struct Step {
        double time;
        const char *bytes;
        std::optional<std::string> delivered;
    };
    struct Row {
        const char *name;
        std::vector<Step> steps;
    };
    // A fire at exactly the due time delivers, as only an earlier one is held back: in the second
    // row "b" and "c" stay at 0.09 s and go at 0.1 s. In the last row "b" leaves at 0.1 s, which
    // moves the next due time to 0.2 s, so "c" read at 0.15 s waits for that.
    const Row rows[] = {
        {"first output goes at once", {{0, "a", "a"}}},
        {"output within the interval waits for it",
         {{0, "a", "a"}, {0.03, "b", std::nullopt}, {0.06, "c", std::nullopt}, {0.09, nullptr, std::nullopt},
          {0.1, nullptr, "bc"}}},
        {"output after a quiet interval goes at once", {{0, "a", "a"}, {0.25, "b", "b"}}},
        {"a timer with nothing pending delivers nothing", {{0, "a", "a"}, {0.2, nullptr, std::nullopt}}},
        {"the next batch waits for its own interval",
         {{0, "a", "a"}, {0.05, "b", std::nullopt}, {0.1, nullptr, "b"}, {0.15, "c", std::nullopt}, {0.2, nullptr, "c"}}},
    };
    for (const Row &row : rows) {
        // Each row needs its own coalescer, because the time of the last delivery carries over
        // from step to step.
        OutputCoalescer coalescer;
        for (const Step &step : row.steps) {
            const auto delivered = step.bytes ? coalescer.append(step.bytes, at(step.time)) : coalescer.fire(at(step.time));
            EXPECT_EQ(delivered, step.delivered) << row.name << " at " << step.time;
        }
    }
    // "a" leaves at once, so "b" read 0.02 s later is due 0.1 s after t0, not after its own
    // arrival. The flush at 0.05 s takes it early, and the fire at 0.1 s then finds nothing
    // pending.
    OutputCoalescer coalescer;
    EXPECT_FALSE(coalescer.dueAt());
    coalescer.append("a", t0);
    coalescer.append("b", at(0.02));
    EXPECT_EQ(coalescer.dueAt(), at(0.1));
    EXPECT_EQ(coalescer.flush(at(0.05)), "b") << "the end of output flushes what waits";
    EXPECT_FALSE(coalescer.fire(at(0.1)));
}

TEST(HeadlessRunnerOutput, KeepsTheLastBytesPastTheCap)
{
    struct Row {
        const char *name;
        std::vector<std::string> chunks;
        std::string text;
        bool truncated;
    };
    // With a cap of 10, "0123456789x" is 11 bytes and loses its "0"; there is no line feed to
    // start after, so the rest stays. In the split row each batch is decoded by itself, so both
    // halves become a U+FFFD of their own. In the last row the two-byte character and nine digits
    // make 11 bytes; the last 10 would begin with its second byte, so the whole character goes and
    // 9 bytes remain. Literals are split after a hex escape because "\xffb" would be read as one
    // escape.
    const Row rows[] = {
        {"under the cap", {"12345", "6789\n"}, "123456789\n", false},
        {"cut after the first line feed kept", {"aaaa\nbbbb\ncc"}, "bbbb\ncc", true}, // last 10: "aa\nbbbb\ncc"
        {"kept bytes without a line feed stay", {"0123456789", "x"}, "123456789x", true},
        {"several batches", {"abc\n", "defghij\n", "k"}, "defghij\nk", true}, // "c\ndefghij\nk" kept
        {"ill-formed bytes become U+FFFD", {"a\xff" "b"}, "a\xEF\xBF\xBD" "b", false},
        {"a character split between batches", {"\xC3", "\xA9"}, "\xEF\xBF\xBD\xEF\xBF\xBD", false},
        {"never cut inside a character", {"\xC3\xA9" "123456789"}, "123456789", true},
    };
    for (const Row &row : rows) {
        HeadlessRunner::Output output;
        for (const auto &chunk : row.chunks) HeadlessRunner::appendOutput(output, chunk, 10);
        EXPECT_EQ(output.text, row.text) << row.name;
        // The mark stays once set: in the row of several batches the second one causes the cut,
        // and "k" then brings the text to only 9 bytes.
        EXPECT_EQ(output.truncated, row.truncated) << row.name;
    }
}

TEST_F(HeadlessRunnerTest, OutputOfBothStreamsAndHowEachRunEnded)
{
    struct Row {
        const char *command;
        int32_t exitCode;
        std::string output;
    };
    // The last command makes the shell kill itself with signal 9, which is reported the way shells
    // do it, as 128 + 9 = 137. In the row before it, \377 is the single byte 0xFF, which is never
    // valid UTF-8 and is kept as U+FFFD.
    const Row rows[] = {
        {"printf 'one\\ntwo\\n'; echo three >&2", 0, "one\ntwo\nthree\n"},
        {"echo failing; exit 3", 3, "failing\n"},
        {"printf 'no line feed'", 0, "no line feed"},
        {"printf 'a\\377b'", 0, "a\xEF\xBF\xBD" "b"},
        {"kill -9 $$", 137, ""},
    };
    for (const Row &row : rows) {
        const Uuid id = Uuid::random();
        runner.start(id, row.command, std::nullopt);
        EXPECT_TRUE(runner.isRunning(id));
        ASSERT_TRUE(ended(id)) << row.command;
        main.runPending();
        const auto output = runner.output(id);
        ASSERT_TRUE(output);
        EXPECT_EQ(output->text, row.output) << row.command;
        EXPECT_EQ(output->outcome, (Outcome{Outcome::Kind::Exited, row.exitCode})) << row.command;
        EXPECT_EQ(runner.failedIDs().contains(id), row.exitCode != 0) << row.command;
        // The manual clock stands still in this test, so the retire step is not due and both dates
        // must still be there.
        EXPECT_TRUE(runner.startDate(id) && runner.endDate(id));
    }
}

TEST_F(HeadlessRunnerTest, RunsInTheTasksFolderOrTheScratchFolderAndStartsOnceWhileRunning)
{
    // Symbolic links are resolved first, so that the expected path is the real one when it is
    // compared with what pwd prints.
    const std::string folder = std::filesystem::canonical(testing::makeTemporaryFolder("headless")).string();
    const Uuid id = Uuid::random();
    runner.start(id, "pwd; sleep 0.3", folder);
    // The first run's end can reach the runner only through the queue, which is not run between
    // the two starts, so the task counts as running here however fast its shell is.
    runner.start(id, "echo second", std::nullopt); // already running: ignored
    ASSERT_TRUE(ended(id));
    main.runPending();
    EXPECT_EQ(runner.output(id)->text, folder + "\n");

    const Uuid bare = Uuid::random();
    // The -P makes pwd print the real folder, to match canonical() on the expected side.
    runner.start(bare, "pwd -P", std::nullopt);
    ASSERT_TRUE(ended(bare));
    main.runPending();
    EXPECT_EQ(runner.output(bare)->text, std::filesystem::canonical(ChildProcesses::scratchDirectory()).string() + "\n");

    runner.forget(id);
    EXPECT_FALSE(runner.output(id));
    EXPECT_FALSE(runner.startDate(id));
    EXPECT_FALSE(runner.isRunning(id));
}

TEST_F(HeadlessRunnerTest, TheRunsStatesThroughRetireAndARestart)
{
    const Uuid id = Uuid::random();
    runner.start(id, "exit 2", std::nullopt);
    ASSERT_TRUE(ended(id));
    // Finished: both dates, failed.
    EXPECT_TRUE(runner.startDate(id) && runner.endDate(id));
    EXPECT_TRUE(runner.failedIDs().contains(id));
    // The window is 5.1 s, so the dates stand 5.0 s after the end and are gone at 5.2 s.
    advance(5.0);
    EXPECT_TRUE(runner.endDate(id)) << "still finished at 5 s";
    advance(0.2);
    // Retired: no dates, the output and the failed mark stay.
    EXPECT_FALSE(runner.startDate(id) || runner.endDate(id));
    EXPECT_EQ(runner.output(id)->outcome, (Outcome{Outcome::Kind::Exited, 2}));
    EXPECT_TRUE(runner.failedIDs().contains(id));

    // A restart within the window is not undone by the earlier retire step.
    runner.start(id, "exit 0", std::nullopt);
    EXPECT_FALSE(runner.failedIDs().contains(id)) << "a start clears the failed mark";
    ASSERT_TRUE(ended(id));
    // Counted on the manual clock, the second run ended at 5.2 s, so its retire step falls due at
    // 10.3 s. This step leads to 8.2 s, where the third run starts, and the next one to 10.7 s.
    // The old step then runs in the middle of the third run and must leave its start date alone,
    // as it belongs to an earlier generation.
    advance(3.0);
    // The sleep passes in real time and advance() does not wait, so the run is still going when it
    // is checked.
    runner.start(id, "sleep 0.3", std::nullopt);
    advance(2.5); // the first run's retire falls due now
    EXPECT_TRUE(runner.isRunning(id));
    EXPECT_TRUE(runner.startDate(id));
    ASSERT_TRUE(ended(id));
    EXPECT_EQ(runner.output(id)->outcome, (Outcome{Outcome::Kind::Exited, 0}));
    EXPECT_FALSE(runner.failedIDs().contains(id));
}

TEST_F(HeadlessRunnerTest, StoppedRunEndsItsProcessGroupAtOnceAndIsNoFailure)
{
    const Uuid id = Uuid::random();
    const std::string pidFile = testing::makeTemporaryFolder("stop") + "/pid";
    int changes = 0;
    Connection observed = runner.changed.connect([&] { ++changes; });
    // The wait keeps the shell alive beside its background job, so the stop meets a group of two
    // processes. $! is the job's pid, which the test reads from the file.
    runner.start(id, "echo started; sleep 100 & echo $! > '" + pidFile + "'; wait", std::nullopt);
    // Three things arrive independently: the output through the queue, the pid file from the
    // shell, and the shell's pid once the reader has started it.
    ASSERT_TRUE(waitFor([&] {
        main.runFor(20ms);
        return runner.output(id)->text == "started\n" && readPid(pidFile) && runner.processID(id);
    }));
    const pid_t sleeper = readPid(pidFile);
    const pid_t shell = *runner.processID(id);
    ASSERT_TRUE(processExists(sleeper) && processExists(shell));
    // Counting starts afresh, so that the one change expected below is the stop's own. It is
    // checked before the queue runs again, which shows that stop records the outcome and reports
    // it before it returns.
    changes = 0;
    runner.stop(id);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(runner.isRunning(id));
    EXPECT_FALSE(runner.startDate(id) || runner.endDate(id)) << "a stop clears both dates";
    EXPECT_EQ(runner.output(id)->outcome, (Outcome{Outcome::Kind::Stopped, 0}));
    // Nothing of the run is left: the shell is reaped, its background job
    // gone with the group.
    EXPECT_TRUE(waitFor([&] { return !testing::processRuns(sleeper) && !processExists(shell); }));
    // The process's own end, when it comes, changes nothing.
    main.runFor(300ms);
    EXPECT_EQ(runner.output(id)->outcome, (Outcome{Outcome::Kind::Stopped, 0}));
    EXPECT_FALSE(runner.failedIDs().contains(id));
    runner.stop(id); // not running: nothing
    EXPECT_EQ(runner.output(id)->outcome, (Outcome{Outcome::Kind::Stopped, 0}));
}

// What ignores the terminate request is killed two seconds later, the
// whole group or a child that outlives its shell (a dev server's worker).
TEST_F(HeadlessRunnerTest, AStopKillsWhatIgnoresTheRequestTwoSecondsLater)
{
    struct Row {
        const char *name;
        const char *command;
    };
    // An ignored signal stays ignored across exec, so the sleep resists TERM as the sh before it
    // did. exec also keeps the pid, so the number written to the file is the sleep's. In the
    // second row the shell itself sets no trap and can end at once, which leaves only the child
    // for the later kill.
    const Row rows[] = {
        // The child sets its own trap: an interactive zsh (the shell when
        // SHELL is unset) does not pass an ignored TERM on to its jobs. It
        // names itself once it ignores the request, so the stop cannot reach
        // it before its trap is set.
        {"the whole group ignores it", "trap '' TERM; sh -c 'trap \"\" TERM; echo $$ > \"$0\"; exec sleep 100' '%s' & wait"},
        {"only a child ignores it", "sh -c 'trap \"\" TERM; echo $$ > \"$0\"; exec sleep 100' '%s' & wait"},
    };
    for (const Row &row : rows) {
        const Uuid id = Uuid::random();
        const std::string pidFile = testing::makeTemporaryFolder("stubborn") + "/pid";
        std::string command = row.command;
        // The path becomes the word after the inner script, which sh -c takes as $0. The script
        // can then write to "$0" without a further level of quotes.
        command.replace(command.find("%s"), 2, pidFile);
        runner.start(id, command, std::nullopt);
        ASSERT_TRUE(waitFor([&] {
            main.runFor(20ms);
            return readPid(pidFile) && runner.processID(id);
        })) << row.name;
        const pid_t sleeper = readPid(pidFile);
        const pid_t shell = *runner.processID(id);
        runner.stop(id);
        EXPECT_EQ(runner.output(id)->outcome, (Outcome{Outcome::Kind::Stopped, 0})) << row.name;
        // This is halfway through the two seconds. The fixture's clock is never moved here, so the
        // kill that follows does not depend on it.
        std::this_thread::sleep_for(1s);
        EXPECT_TRUE(testing::processRuns(sleeper)) << row.name << ": the request is given its two seconds";
        EXPECT_TRUE(waitFor([&] { return !testing::processRuns(sleeper) && !processExists(shell); }, 6s))
            << row.name << ": then killed and reaped; the shell is " << processState(shell) << ", the child " << processState(sleeper);
        // Gives the reader's late end time to arrive; it must not turn the stopped run into a
        // failed one.
        main.runFor(100ms);
        EXPECT_FALSE(runner.failedIDs().contains(id)) << row.name;
    }
}

TEST_F(HeadlessRunnerTest, ABigOutputIsCappedAndAChattyRunDeliversInFewBatches)
{
    const Uuid id = Uuid::random();
    int changes = 0;
    Connection observed = runner.changed.connect([&] { ++changes; });
    const auto started = std::chrono::steady_clock::now();
    // Each line is "line ", its number and a line feed. The digits add up to 138,890 bytes and the
    // rest to 180,000, so the output is 318,890 bytes, over the cap of 262,144, and its beginning
    // has to go.
    runner.start(id, "i=0; while [ $i -lt 30000 ]; do echo \"line $i\"; i=$((i+1)); done", std::nullopt);
    ASSERT_TRUE(ended(id));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const auto output = runner.output(id);
    EXPECT_TRUE(output->truncated);
    EXPECT_LE(output->text.size(), HeadlessRunner::outputCap);
    EXPECT_TRUE(output->text.starts_with("line ")) << "the kept text starts at a line";
    EXPECT_TRUE(output->text.ends_with("line 29999\n"));
    // About ten deliveries a second, the end and the start's own change.
    EXPECT_LE(changes, int(seconds * 10) + 4) << seconds << " s";

    const Uuid flat = Uuid::random();
    // These 300,000 bytes hold no line feed, so the cut has no line to start at and exactly the
    // last 262,144 stay.
    runner.start(flat, "head -c 300000 /dev/zero | tr '\\0' a", std::nullopt);
    ASSERT_TRUE(ended(flat));
    EXPECT_EQ(runner.output(flat)->text, std::string(HeadlessRunner::outputCap, 'a'));
    EXPECT_TRUE(runner.output(flat)->truncated);
}

TEST_F(HeadlessRunnerTest, AShellThatCannotStartIsAFailedRun)
{
    const Uuid id = Uuid::random();
    // The folder does not exist, so the failure comes from starting in it and not from the
    // command, which would succeed anywhere.
    runner.start(id, "true", std::string("/no/such/folder"));
    ASSERT_TRUE(ended(id));
    main.runPending();
    EXPECT_TRUE(runner.failedIDs().contains(id));
    EXPECT_TRUE(runner.output(id)->text.starts_with("Could not start")) << runner.output(id)->text;
}

// A run stopped while its shell has not started yet (its search path still
// being looked up, which may take the login shell seconds) never starts
// the shell; the next run of the runner does.
TEST(HeadlessRunnerStart, ARunStoppedBeforeItsShellStartedNeverStartsIt)
{
    TestMainQueue main;
    ManualClock clock;
    // The runs' shell is a script of the test's own: each start of it opens
    // the file, which a watch on it reports.
    const std::string shell = testing::makeTemporaryFolder("shell") + "/sh";
    // The temporary stream closes the file at the end of this statement. That comes before the
    // watch is set, so this write is not reported, and before the run, as a file still open for
    // writing cannot be executed.
    std::ofstream(shell) << "#!/bin/sh\nexec /bin/sh \"$@\"\n";
    std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
    // Without the non-blocking flag, opened() would hang when there is no event to read, which is
    // the very case the stopped run has to show.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, shell.c_str(), IN_OPEN), 0);
    // Reading takes the events off the watch, so a later call answers for later opens.
    const auto opened = [&] {
        char events[4096];
        return ::read(watch, events, sizeof events) > 0;
    };
    // The value is copied before setenv below, which may invalidate the pointer that getenv gave.
    // The copy restores the variable at the end.
    const char *given = std::getenv("SHELL");
    const std::optional<std::string> previous = given ? std::optional<std::string>(given) : std::nullopt;
    ::setenv("SHELL", shell.c_str(), 1);

    std::promise<void> release;
    // A std::function needs a target that can be copied, which a captured std::future would
    // prevent. Once released it stays so, and the second run's lookup passes without waiting.
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<pid_t> reader{0};
    HeadlessRunner runner(5.1, main, clock, [&, released] {
        // The thread id tells the test that the lookup was entered, and later names the thread
        // under /proc/self/task.
        reader = ::gettid();
        released.wait();
        return std::string("/usr/bin:/bin");
    });
    const Uuid id = Uuid::random();
    runner.start(id, "echo started", std::nullopt);
    ASSERT_TRUE(waitFor([&] { return reader != 0; })) << "the run looks its search path up";
    // The reader is still blocked in its lookup here, so the stop is certain to come before the
    // shell could be started. Releasing it first would leave that to chance.
    runner.stop(id);
    release.set_value();
    // The id is read before the next run, whose own lookup overwrites it.
    const std::string thread = "/proc/self/task/" + std::to_string(reader.load());
    EXPECT_TRUE(waitFor([&] { return !std::filesystem::exists(thread); })) << "the stopped run's reader ended";
    main.runPending();
    // This is asked only after the reader's thread has ended: before that, the shell might still
    // be about to start and the answer would prove nothing.
    EXPECT_FALSE(opened()) << "the shell started after the run was stopped";
    EXPECT_EQ(runner.output(id)->outcome, (Outcome{Outcome::Kind::Stopped, 0}));
    EXPECT_EQ(runner.output(id)->text, "");

    const Uuid next = Uuid::random();
    runner.start(next, "echo again", std::nullopt);
    EXPECT_TRUE(main.runUntil([&] { return !runner.isRunning(next); }));
    EXPECT_EQ(runner.output(next)->text, "again\n");
    EXPECT_TRUE(opened()) << "the watch sees a start of the shell";
    ::close(watch);
    if (previous) ::setenv("SHELL", previous->c_str(), 1);
    else ::unsetenv("SHELL");
}

TEST(HeadlessRunnerLifetime, ARunnerGoneMidRunEndsItsGroupAndIgnoresWhatItsReaderHandsBack)
{
    TestMainQueue main;
    const Uuid id = Uuid::random();
    const std::string pidFile = testing::makeTemporaryFolder("runner") + "/pid";
    {
        HeadlessRunner runner(5.1, main, Clock::system());
        runner.start(id, "echo out; sleep 100 & echo $! > '" + pidFile + "'; wait", std::nullopt);
        // This wait does not run the queue, so the output handed back so far is still queued when
        // the runner is destroyed at the end of the block. It is then run below with no runner
        // left to receive it.
        ASSERT_TRUE(waitFor([&] { return readPid(pidFile) != 0; }));
    }
    const pid_t pid = readPid(pidFile);
    ASSERT_GT(pid, 0);
    // The group is ended by the runner's destructor; the output and end
    // arrive at a runner that is gone, and do nothing there.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (testing::processRuns(pid) && std::chrono::steady_clock::now() < deadline) main.runFor(50ms);
    EXPECT_FALSE(testing::processRuns(pid)) << "the background job ended with its runner";
    main.runFor(200ms);
    EXPECT_GT(main.ran(), 0u) << "what the reader handed back was run, on no runner";
}

} // namespace
} // namespace tamb
