#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <array>
#include <atomic>
#include <cstdio>
#include <vector>
#include <sched.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/AtomicFile.h"
#include "foundation/PerfLog.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

namespace fs = std::filesystem;

TEST(PerfLogSwitch, EnvironmentThenLaunchRequestThenDefault)
{
    struct Row {
        const char *tambPerf;
        bool requested;
        std::optional<bool> stored;
        bool expected;
    };
    const Row rows[] = {
        {"1", false, false, true},          // the variable wins over the default
        {"0", false, true, true},           // another value falls through to the default
        {"0", false, false, false},
        {"yes", true, false, true},         // ... or to the launch's request
        {nullptr, true, std::nullopt, true},
        {nullptr, false, std::nullopt, false}, // absent default: off
        {nullptr, false, true, true},
    };
    for (const auto &row : rows)
        EXPECT_EQ(PerfLog::decideEnabled(row.tambPerf, row.requested, row.stored), row.expected)
            << (row.tambPerf ? row.tambPerf : "(unset)") << " requested " << row.requested;
}

TEST(PerfLogSwitch, PathIsTheVariableElseThePrivateRuntimeFolder)
{
    EXPECT_EQ(PerfLog::decidePath("/x/mine.log", Result<std::string>(std::string("/run/user/1/org.tamb.Tamb"))),
              "/x/mine.log");
    EXPECT_EQ(PerfLog::decidePath(nullptr, Result<std::string>(std::string("/run/user/1/org.tamb.Tamb"))),
              "/run/user/1/org.tamb.Tamb/wl-perf.log");
    EXPECT_EQ(PerfLog::decidePath(nullptr, Result<std::string>(Error("unusable"))), std::nullopt);
}

TEST(PerfLogFile, EmptiedAtEveryLaunchCreatedPrivateAndLinesAppended)
{
    const std::string folder = testing::makeTemporaryFolder("perf");
    const std::string path = folder + "/wl-perf.log";
    ASSERT_TRUE(writeFileAtomically(path, "old launch\n"));
    {
        PerfLog log(true, path, false);
        ASSERT_TRUE(log.writing());
        log.log([] { return "[launch] one"; });
        log.elapsed("[launch]   \u00b7 step", PerfLog::now());
    }
    auto text = readFile(path);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->starts_with("[launch] one\n[launch]   \u00b7 step ")) << *text;
    EXPECT_TRUE(text->ends_with(" ms\n")) << *text;
    EXPECT_EQ(text->find("old launch"), std::string::npos);

    fs::remove(path);
    { PerfLog log(true, path, false); }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Turns are written by a worker, in their order among the other lines,
// and every one logged is in the file once flushed or once the log ends.
TEST(PerfLogFile, TurnsWrittenOffTheCallerInOrderWithOtherLines)
{
    const std::string folder = testing::makeTemporaryFolder("perf-turns");
    const std::string path = folder + "/perf.log";
    std::string expected;
    {
        PerfLog log(true, path, false);
        for (int i = 0; i < 500; ++i) {
            log.logTurn(i * 0.001, i % 3 == 0, i % 2 == 0, i % 5 == 0, i);
            expected += PerfLog::turnLine(i * 0.001, i % 3 == 0, i % 2 == 0, i % 5 == 0, i) + "\n";
            if (i % 100 == 50) {
                log.log([i] { return "[stall] line " + std::to_string(i); });
                expected += "[stall] line " + std::to_string(i) + "\n";
            }
        }
        log.flushTurns();
        EXPECT_EQ(*readFile(path), expected);
        log.logTurn(1, false, true, false, 600);
        expected += PerfLog::turnLine(1, false, true, false, 600) + "\n";
    }
    EXPECT_EQ(*readFile(path), expected);
}

TEST(PerfLogFile, PlantedLinkAtTheDefaultPathIsNotFollowed)
{
    const std::string folder = testing::makeTemporaryFolder("perf-link");
    const std::string victim = folder + "/victim";
    ASSERT_TRUE(writeFileAtomically(victim, "keep me"));
    const std::string path = folder + "/wl-perf.log";
    ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
    PerfLog log(true, path, /*followLinks=*/false);
    EXPECT_FALSE(log.writing());
    log.log([] { return "dropped"; });
    EXPECT_EQ(*readFile(victim), "keep me");
}

TEST(PerfLogFile, OffLogNeverBuildsItsMessage)
{
    PerfLog log(false, std::string("/nonexistent/never"), false);
    bool built = false;
    log.log([&] {
        built = true;
        return std::string("x");
    });
    EXPECT_FALSE(built);
    EXPECT_FALSE(log.enabled());
}

TEST(PerfLogLines, FixedFormatsAndStallThreshold)
{
    EXPECT_EQ(PerfLog::finishRestoreStartLine(3, 12.6),
              "[launch] finishRestore START \u2014 file-tree reload so far: 3 dirs, 13 ms (main-thread)");
    EXPECT_EQ(PerfLog::stallLine(31.25, 12.5), "[stall] main busy 31.2 ms  (ended t=12.500)");
    EXPECT_EQ(PerfLog::stallLine(31.25, 12.5, 2.04, 28.96, 3),
              "[stall] main busy 31.2 ms  (ended t=12.500) cpu 2.0 ms waiting for a processor 29.0 ms page reads 3");
    EXPECT_EQ(PerfLog::turnLine(0.4567, true, false, false, 3), "[turn] cpu 0.457 ms key 1 paint 0 glide 0  (ended t=3.000)");
    EXPECT_EQ(PerfLog::turnLine(0.06, false, false, true, 4), "[turn] cpu 0.060 ms key 0 paint 0 glide 1  (ended t=4.000)");
    EXPECT_FALSE(PerfLog::isStall(29));
    EXPECT_TRUE(PerfLog::isStall(30));
}

TEST(PerfLogParseBenchmark, TheListSplitAtCommasWithoutEmptyParts)
{
    EXPECT_EQ(PerfLog::benchmarkFiles("/a.c,,/b/"), (std::vector<std::string>{"/a.c", "/b/"}));
    EXPECT_EQ(PerfLog::benchmarkFiles(",/a.c,"), (std::vector<std::string>{"/a.c"}));
    EXPECT_EQ(PerfLog::benchmarkFiles(""), (std::vector<std::string>{}));
}

TEST(PerfLogMonitor, AMainThreadTurnOfFortyMillisecondsIsAStall)
{
    // Lives for the process: the monitor's observers stay installed.
    static PerfLog *log = new PerfLog(true, testing::makeTemporaryFolder("stall") + "/perf.log", false);
    installMainThreadMonitor(*log);
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [] { std::this_thread::sleep_for(std::chrono::milliseconds(40)); });
    QTimer::singleShot(150, &loop, [&] { loop.quit(); }); // the loop blocks again in between
    loop.exec();
    auto text = readFile(*log->path());
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("[stall] main busy "), std::string::npos) << *text;
}

// A stall's line tells the main thread's own processor time from its time
// waiting for a processor: a turn that slept shows little running, a turn
// that shared its processor with a busy thread shows the wait.
TEST(PerfLogMonitor, AStallSaysHowMuchOfItTheMainThreadRanAndHowMuchItWaitedForAProcessor)
{
    static PerfLog *log = new PerfLog(true, testing::makeTemporaryFolder("stall-split") + "/perf.log", false);
    installMainThreadMonitor(*log);
    const auto spinFor = [](std::chrono::milliseconds span, const std::atomic<bool> *until = nullptr) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (until ? !until->load() : std::chrono::steady_clock::now() < end) {
        }
    };
    QEventLoop loop;
    double sleptAt = 0, sharedAt = 0; // when each turn's work ended
    QTimer::singleShot(0, &loop, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        sleptAt = PerfLog::now();
    });
    QTimer::singleShot(120, &loop, [&] {
        // The main thread and a spinning thread on one processor for 120 ms.
        cpu_set_t before;
        ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        std::atomic<bool> started = false, stop = false;
        std::thread other([&] {
            sched_setaffinity(0, sizeof one, &one);
            started = true;
            spinFor({}, &stop);
        });
        while (!started) std::this_thread::yield();
        spinFor(std::chrono::milliseconds(120));
        stop = true;
        other.join();
        sharedAt = PerfLog::now();
        sched_setaffinity(0, sizeof before, &before);
    });
    QTimer::singleShot(400, &loop, [&] { loop.quit(); });
    loop.exec();
    const std::string text = readFile(*log->path()).valueOr("");
    // Each turn's line: the first stall that ended after its work did.
    std::vector<std::array<double, 4>> stalls; // ended, busy, cpu, waiting
    for (size_t at = text.find("[stall] main busy "); at != std::string::npos; at = text.find("[stall] main busy ", at + 1)) {
        std::array<double, 4> figures{};
        ASSERT_EQ(std::sscanf(text.c_str() + at, "[stall] main busy %lf ms  (ended t=%lf) cpu %lf ms waiting for a processor %lf ms",
                              &figures[1], &figures[0], &figures[2], &figures[3]),
                  4)
            << text;
        stalls.push_back(figures);
    }
    const auto lineOf = [&](double workEnded) -> std::array<double, 3> {
        // The line gives the end to the millisecond.
        for (const auto &stall : stalls)
            if (stall[0] >= workEnded - 0.001) return {stall[1], stall[2], stall[3]};
        ADD_FAILURE() << "no stall line after t=" << workEnded << ": " << text;
        return {};
    };
    const auto [sleptBusy, sleptCpu, sleptWaiting] = lineOf(sleptAt);
    EXPECT_GE(sleptBusy, 55) << text;
    EXPECT_LT(sleptCpu, 20) << "a turn that slept ran most of it: " << text;
    EXPECT_LE(sleptCpu + sleptWaiting, sleptBusy + 5) << text;
    const auto [sharedBusy, sharedCpu, sharedWaiting] = lineOf(sharedAt);
    EXPECT_GE(sharedBusy, 115) << text;
    EXPECT_GE(sharedWaiting, 20) << "a turn that shared its processor did not wait for it: " << text;
    EXPECT_LE(sharedCpu + sharedWaiting, sharedBusy + 5) << text;
}

// A log of every turn (TAMB_PERF_TURNS=1) in a fresh folder, watched by
// the main thread's monitor. It lives for the process: the monitor's
// observers stay installed.
PerfLog &monitorLoggingEveryTurn(const std::string &folder)
{
    ::setenv("TAMB_PERF_TURNS", "1", 1);
    auto *log = new PerfLog(true, testing::makeTemporaryFolder(folder) + "/perf.log", false);
    installMainThreadMonitor(*log);
    ::unsetenv("TAMB_PERF_TURNS");
    return *log;
}

// How much `log` holds now, its turns so far written out: where a test's
// own turns begin (the log lives for the process, and a repeated test
// finds the turns of its earlier rounds in it).
size_t loggedSoFar(PerfLog &log)
{
    log.flushTurns();
    return readFile(*log.path()).valueOr("").size();
}

// How often `needle` stands in the turns `log` has written since `from`.
int turnsWith(PerfLog &log, const std::string &needle, size_t from)
{
    log.flushTurns();
    const std::string text = readFile(*log.path()).valueOr("");
    int found = 0;
    for (size_t at = text.find(needle, from); at != std::string::npos; at = text.find(needle, at + 1)) ++found;
    return found;
}

std::string loggedText(PerfLog &log) { return readFile(*log.path()).valueOr(""); }

// With TAMB_PERF_TURNS=1 every turn is logged, and the turn that stepped a
// glide's frame says so; the others do not.
TEST(PerfLogMonitor, TurnsSayWhetherTheySteppedAGlide)
{
    static PerfLog &log = monitorLoggingEveryTurn("turns");
    const size_t from = loggedSoFar(log);
    QEventLoop loop;
    QTimer::singleShot(20, &loop, [] { PerfLog::noteGlideStep(); });
    QTimer::singleShot(60, &loop, [] {});
    QTimer::singleShot(100, &loop, [&] { loop.quit(); });
    loop.exec();
    EXPECT_EQ(turnsWith(log, " glide 1 ", from), 1) << loggedText(log);
    EXPECT_GE(turnsWith(log, " glide 0 ", from), 1) << loggedText(log);
}

// A turn counts as painted when a widget was drawn in it: a window's update
// request alone (one held for the display's next frame draws nothing) does
// not.
TEST(PerfLogMonitor, ATurnIsPaintedOnlyWhenSomethingWasDrawn)
{
    static PerfLog &log = monitorLoggingEveryTurn("painted");
    const size_t from = loggedSoFar(log);
    QObject window;
    QEventLoop loop;
    QTimer::singleShot(20, &loop, [&] { QCoreApplication::postEvent(&window, new QEvent(QEvent::UpdateRequest)); });
    QTimer::singleShot(60, &loop, [&] { QCoreApplication::postEvent(&window, new QEvent(QEvent::Paint)); });
    QTimer::singleShot(100, &loop, [&] { loop.quit(); });
    loop.exec();
    EXPECT_EQ(turnsWith(log, " paint 1 ", from), 1) << loggedText(log);
}

} // namespace
} // namespace tamb
