#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "foundation/Dispatch.h"
#include "foundation/testing/TestEnvironment.h"
#include "run/HeadlessRunner.h"

namespace tamb {
namespace {

// The runner's main queue: takes work from the reader threads; the test
// runs it on its own thread.
class TestMainQueue final : public DispatchQueue {
public:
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
        while (!done()) {
            std::unique_lock guard(m_lock);
            if (!m_ready.wait_until(guard, deadline, [&] { return !m_work.empty(); })) return false;
            auto work = std::move(m_work.front());
            m_work.pop_front();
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

struct HeadlessRunnerTest : ::testing::Test {
    TestMainQueue main;
    HeadlessRunner runner{5.1, main};
    bool ended(const Uuid &id) { return main.runUntil([&] { return !runner.isRunning(id); }); }
};

TEST_F(HeadlessRunnerTest, OutputOfBothStreamsAndHowEachRunEnded)
{
    struct Row {
        const char *command;
        int32_t exitCode;
        std::string output;
    };
    const Row rows[] = {
        {"printf 'one\\ntwo\\n'; echo three >&2", 0, "one\ntwo\nthree\n"},
        {"echo failing; exit 3", 3, "failing\n"},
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
        EXPECT_TRUE(runner.startDate(id) && runner.endDate(id));
    }
}

TEST_F(HeadlessRunnerTest, RunsInTheTasksFolderAndStartsOnceWhileRunning)
{
    const std::string folder = std::filesystem::canonical(testing::makeTemporaryFolder("headless")).string();
    const Uuid id = Uuid::random();
    runner.start(id, "pwd; sleep 0.3", folder);
    runner.start(id, "echo second", std::nullopt); // already running: ignored
    ASSERT_TRUE(ended(id));
    main.runPending();
    EXPECT_EQ(runner.output(id)->text, folder + "\n");

    runner.forget(id);
    EXPECT_FALSE(runner.output(id));
    EXPECT_FALSE(runner.startDate(id));
    EXPECT_FALSE(runner.isRunning(id));
}

TEST_F(HeadlessRunnerTest, StoppedRunEndsAtOnceAndIsNoFailure)
{
    const Uuid id = Uuid::random();
    runner.start(id, "echo started; exec sleep 30", std::nullopt);
    ASSERT_TRUE(main.runUntil([&] { return runner.output(id)->text == "started\n"; }));
    runner.stop(id);
    EXPECT_FALSE(runner.isRunning(id));
    EXPECT_EQ(runner.output(id)->outcome, (Outcome{Outcome::Kind::Stopped, 0}));
    // The process's own end, when it comes, changes nothing.
    main.runFor(std::chrono::milliseconds(500));
    EXPECT_EQ(runner.output(id)->outcome, (Outcome{Outcome::Kind::Stopped, 0}));
    EXPECT_FALSE(runner.failedIDs().contains(id));
}

TEST_F(HeadlessRunnerTest, AShellThatCannotStartIsAFailedRun)
{
    const Uuid id = Uuid::random();
    runner.start(id, "true", std::string("/no/such/folder"));
    ASSERT_TRUE(ended(id));
    main.runPending();
    EXPECT_TRUE(runner.failedIDs().contains(id));
}

TEST(HeadlessRunnerOutput, KeepsTheLastWholeLinesPastTheLimit)
{
    struct Row {
        std::vector<std::string> chunks;
        std::string text;
        bool truncated;
    };
    const Row rows[] = {
        {{"12345", "6789\n"}, "123456789\n", false},
        {{"aaaa\nbbbb\ncc"}, "bbbb\ncc", true},  // 12 bytes: the last 10 are "aa\nbbbb\ncc"
        {{"0123456789", "x"}, "", true},          // no line feed in what is kept
        {{"abc\n", "defghij\n", "k"}, "defghij\nk", true}, // "c\ndefghij\n" kept, its partial first line dropped
    };
    for (const Row &row : rows) {
        HeadlessRunner::Output output;
        for (const auto &chunk : row.chunks) HeadlessRunner::appendOutput(output, chunk, 10);
        EXPECT_EQ(output.text, row.text) << row.chunks.front();
        EXPECT_EQ(output.truncated, row.truncated) << row.chunks.front();
    }
}

TEST(HeadlessRunnerLifetime, ARunnerGoneMidRunIgnoresWhatItsReaderHandsBack)
{
    TestMainQueue main;
    const Uuid id = Uuid::random();
    const std::string pidFile = testing::makeTemporaryFolder("runner") + "/pid";
    const auto readPid = [&] {
        pid_t pid = 0;
        std::ifstream in(pidFile);
        return in >> pid ? pid : pid_t(0);
    };
    {
        HeadlessRunner runner(5.1, main);
        runner.start(id, "echo out; echo $$ > '" + pidFile + "'; exec sleep 30", std::nullopt);
        const auto started = std::chrono::steady_clock::now();
        while (!readPid() && std::chrono::steady_clock::now() - started < std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const pid_t pid = readPid();
    ASSERT_GT(pid, 0);
    // The process is ended by the runner's destructor; its output and end
    // arrive at a runner that is gone, and do nothing there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) main.runFor(std::chrono::milliseconds(50));
    EXPECT_NE(::kill(pid, 0), 0) << "the process ended with its runner";
    main.runFor(std::chrono::milliseconds(200));
    EXPECT_GT(main.ran(), 0u) << "what the reader handed back was run, on no runner";
}

} // namespace
} // namespace tamb
