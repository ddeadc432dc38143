/*
 * Tests a watcher that reports changes to a wanted set of files as batches on the main thread. The
 * first group runs in real time; the second steps a manual clock, so that the delays for retries
 * and batches can be met to the millisecond. The usual path is to change a file, turn the event
 * loop until a state snapshot or a batch shows the effect, and then check it. Changes are made
 * only after the watch is known to be in place, or their events could be missed.
 */
#include "foundation/OpenFileWatcher.h"
#include "foundation/testing/EventLoop.h"

#include "foundation/Clock.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

namespace tamb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Batch = std::set<std::string>;

// The stream is a temporary, so the file is written and closed before the function returns. Both
// modes keep the inode of an existing file; the tests change that only by renaming or removing.
void writeText(const std::string &path, const std::string &text, std::ios::openmode mode = std::ios::trunc)
{
    std::ofstream(path, std::ios::binary | std::ios::out | mode) << text;
}

// Turns the main event loop until `condition` holds or `timeout` passes.
bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout = 3s)
{
    return testing::runUntil(condition, timeout);
}

// Turns the event loop for `duration` (to see that nothing more arrives).
void turnEventLoop(std::chrono::milliseconds duration)
{
    (void)waitUntil([] { return false; }, duration);
}

struct WatcherFixture : ::testing::Test {
    std::string folder = testing::makeTemporaryFolder("watch");
    // Built from folder, so it has to stay declared after it: members are initialised in the order
    // of declaration.
    std::string file = folder + "/file.txt";
    std::vector<Batch> batches;
    // The handler captures this, so a watcher that uses it must not outlive the fixture; the tests
    // ensure that by making watchers as locals. It appends to batches without a lock, which holds
    // only because batches arrive on the thread that runs the test.
    OpenFileWatcher::ChangeHandler recorder()
    {
        return [this](const Batch &batch) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread()) << "batches arrive on the main thread";
            batches.push_back(batch);
        };
    }
    static bool watched(const OpenFileWatcher &watcher, const std::string &path) { return watcher.stateBlocking().watched.count(path) != 0; }
};

// MARK: - Real events, real time

TEST_F(WatcherFixture, SavingInPlaceIsReportedOnceForABurstOfWrites)
{
    writeText(file, "one");
    OpenFileWatcher watcher(recorder());
    watcher.watch({file});
    ASSERT_TRUE(waitUntil([&] { return watched(watcher, file); }));

    for (int i = 0; i < 5; ++i) writeText(file, "more", std::ios::app);
    ASSERT_TRUE(waitUntil([&] { return !batches.empty(); }));
    EXPECT_EQ(batches[0], Batch{file});
    // Twice the 200 ms that a batch waits, so a second batch for the same burst would have come by
    // now.
    turnEventLoop(400ms);
    EXPECT_EQ(batches.size(), 1u) << "one batch for the burst";
    EXPECT_TRUE(watched(watcher, file));
}

TEST_F(WatcherFixture, ReplacingByRenameIsReportedAndTheNewFileIsWatched)
{
    writeText(file, "old");
    OpenFileWatcher watcher(recorder());
    watcher.watch({file});
    ASSERT_TRUE(waitUntil([&] { return watched(watcher, file); }));

    // The new text goes to a sibling that is then renamed over the file. The path now names
    // another inode, and a watch left on the old one would miss all later writes.
    writeText(folder + "/.file.txt.tmp", "new");
    ASSERT_EQ(std::rename((folder + "/.file.txt.tmp").c_str(), file.c_str()), 0);
    ASSERT_TRUE(waitUntil([&] { return !batches.empty(); }));
    EXPECT_EQ(batches[0], Batch{file});

    // About 150 ms later the path is watched again, on the new file.
    ASSERT_TRUE(waitUntil([&] {
        // Being watched is not enough here: a batch still scheduled from the rename could arrive
        // after batches is cleared and pass for the report of the append below.
        const auto state = watcher.stateBlocking();
        return state.watched.count(file) && state.arming.empty() && !state.flushScheduled;
    }));
    batches.clear();
    writeText(file, "changed", std::ios::app);
    ASSERT_TRUE(waitUntil([&] { return !batches.empty(); }));
    EXPECT_EQ(batches[0], Batch{file});
}

TEST_F(WatcherFixture, DeletingThenRecreatingIsReported)
{
    writeText(file, "x");
    OpenFileWatcher watcher(recorder());
    watcher.watch({file});
    ASSERT_TRUE(waitUntil([&] { return watched(watcher, file); }));

    fs::remove(file);
    ASSERT_TRUE(waitUntil([&] { return !batches.empty(); }));
    EXPECT_EQ(batches[0], Batch{file});
    // Four tries 150 ms apart take about 600 ms of real time, well within the 3 s that waitUntil
    // allows.
    ASSERT_TRUE(waitUntil([&] { return watcher.stateBlocking().folderWatched.count(file) != 0; }))
        << "after the retries the folder is watched";

    batches.clear();
    writeText(file, "back");
    ASSERT_TRUE(waitUntil([&] { return !batches.empty(); }));
    EXPECT_EQ(batches[0], Batch{file});
    ASSERT_TRUE(waitUntil([&] {
        const auto state = watcher.stateBlocking();
        return state.watched.count(file) && state.folderWatched.empty();
    })) << "the file watch is back and the folder watch is gone";
}

TEST_F(WatcherFixture, DeletingWhileTheFileIsStillOpenIsARemoval)
{
    writeText(file, "x");
    OpenFileWatcher watcher(recorder());
    watcher.watch({file});
    ASSERT_TRUE(waitUntil([&] { return watched(watcher, file); }));
    std::ifstream holder(file); // keeps the inode alive: no delete-self event yet
    fs::remove(file);
    ASSERT_TRUE(waitUntil([&] { return !batches.empty(); }));
    // Reaching the folder watch proves that the event was taken for a removal and the path was
    // tried again, not just that some change was reported.
    ASSERT_TRUE(waitUntil([&] { return watcher.stateBlocking().folderWatched.count(file) != 0; }));
}

TEST_F(WatcherFixture, ASymbolicLinkIsReportedUnderItsOwnPath)
{
    writeText(file, "x");
    const std::string link = folder + "/link.txt";
    fs::create_symlink(file, link);
    OpenFileWatcher watcher(recorder());
    watcher.watch({link, file});
    ASSERT_TRUE(waitUntil([&] { return watched(watcher, link) && watched(watcher, file); }));
    writeText(file, "y", std::ios::app);
    ASSERT_TRUE(waitUntil([&] { return !batches.empty(); }));
    EXPECT_EQ(batches[0], (Batch{file, link})) << "one inode, two wanted paths";

    // Dropping one path keeps the other's watch on the shared inode.
    batches.clear();
    watcher.watch({link});
    // The smaller set has to be in effect before the next write, or that write could still be
    // reported under both paths.
    ASSERT_TRUE(waitUntil([&] { return !watched(watcher, file); }));
    writeText(file, "z", std::ios::app);
    ASSERT_TRUE(waitUntil([&] { return !batches.empty(); }));
    EXPECT_EQ(batches[0], Batch{link});
}

TEST_F(WatcherFixture, SeveralFilesInOneBatch)
{
    const std::string other = folder + "/other.txt";
    writeText(file, "a");
    writeText(other, "b");
    OpenFileWatcher watcher(recorder());
    watcher.watch({file, other});
    ASSERT_TRUE(waitUntil([&] { return watched(watcher, file) && watched(watcher, other); }));
    writeText(file, "1", std::ios::app);
    writeText(other, "2", std::ios::app);
    ASSERT_TRUE(waitUntil([&] { return !batches.empty(); }));
    // The two writes may fall on either side of a flush, so the test allows one or two batches and
    // compares their union, not the first batch alone.
    turnEventLoop(300ms);
    Batch all;
    for (const Batch &batch : batches) all.insert(batch.begin(), batch.end());
    EXPECT_EQ(all, (Batch{file, other}));
    EXPECT_LE(batches.size(), 2u);
}

TEST_F(WatcherFixture, NoBatchAfterTheWatcherIsGone)
{
    writeText(file, "x");
    {
        OpenFileWatcher watcher(recorder());
        watcher.watch({file});
        ASSERT_TRUE(waitUntil([&] { return watched(watcher, file); }));
        // The watcher is destroyed well within the 200 ms that a batch waits, so this change is
        // still unreported at that moment. Turning the loop afterwards would show a batch that
        // slipped through.
        writeText(file, "y", std::ios::app);
        (void)watcher.stateBlocking();
    }
    turnEventLoop(400ms);
    EXPECT_TRUE(batches.empty());
}

// MARK: - The state machine, stepped with a manual clock

struct SteppedWatcher : WatcherFixture {
    // Watchers get a pointer to this clock, so it lives in the fixture and outlasts them. It moves
    // only when a test advances it, while file events still arrive in real time; that is why
    // stepped tests need waitUntil as well.
    ManualClock clock;

    // Waits until the watcher's thread has handled the events of a change
    // and scheduled what follows.
    bool waitForState(OpenFileWatcher &watcher, const std::function<bool(const OpenFileWatcher::State &)> &condition)
    {
        return waitUntil([&] { return condition(watcher.stateBlocking()); });
    }

    // Watches the file, then appends to it: whether it was watched and the
    // batch of that change got scheduled.
    bool watchThenAppend(OpenFileWatcher &watcher)
    {
        watcher.watch({file});
        // Read once, without waiting: the first try to open the file needs no advance of the clock
        // and is done by the time the state is returned.
        if (!watched(watcher, file)) {
            ADD_FAILURE() << "the file is not watched";
            return false;
        }
        writeText(file, "y", std::ios::app);
        // The clock may be advanced only once this holds. A batch scheduled after the advance
        // would count its 200 ms from the later time, and the exact steps of the callers would
        // miss it.
        return waitForState(watcher, [&](const auto &state) { return state.flushScheduled; });
    }

    // Writes the file and watches it: whether it is watched.
    bool writtenAndWatched(OpenFileWatcher &watcher)
    {
        writeText(file, "x");
        watcher.watch({file});
        return watched(watcher, file);
    }
};

TEST_F(SteppedWatcher, ADeletedFileIsTriedFourTimesThenItsFolderIsWatched)
{
    OpenFileWatcher watcher(recorder(), &clock);
    ASSERT_TRUE(writtenAndWatched(watcher));
    // The count already includes the successful first open, so the checks below use the difference
    // from this value.
    const int attemptsBefore = watcher.stateBlocking().openAttempts;

    fs::remove(file);
    ASSERT_TRUE(waitForState(watcher, [&](const auto &state) { return state.arming.count(file) && state.flushScheduled; }));
    EXPECT_FALSE(watcher.stateBlocking().watched.count(file));

    clock.advance(149ms);
    EXPECT_EQ(watcher.stateBlocking().openAttempts, attemptsBefore) << "no try before 150 ms";
    for (int attempt = 1; attempt <= 4; ++attempt) {
        // The clock already stands at 149 ms, so the first step adds 1 ms and the others 150 ms:
        // the tries fall at 150, 300, 450 and 600 ms after the deletion. Reading the state after
        // each step lets the due try finish before the clock moves on.
        clock.advance(attempt == 1 ? 1ms : 150ms);
        const auto state = watcher.stateBlocking();
        EXPECT_EQ(state.openAttempts, attemptsBefore + attempt) << "attempt " << attempt;
        if (attempt < 4) {
            EXPECT_TRUE(state.arming.count(file)) << "attempt " << attempt;
            EXPECT_FALSE(state.folderWatched.count(file));
        } else {
            EXPECT_FALSE(state.arming.count(file));
            EXPECT_TRUE(state.folderWatched.count(file)) << "after the fourth failure the folder is watched";
        }
    }
    // The batch fell due at 200 ms, during the second step, but its delivery on the main thread
    // may still be outstanding.
    ASSERT_TRUE(waitUntil([&] { return !batches.empty(); })) << "the deletion was reported";
    EXPECT_EQ(batches, std::vector<Batch>{{file}});
    clock.advance(10s);
    EXPECT_EQ(watcher.stateBlocking().openAttempts, attemptsBefore + 4) << "no more tries";

    // A sibling appearing in the folder sends the file back to arming.
    writeText(folder + "/sibling", "s");
    ASSERT_TRUE(waitForState(watcher, [&](const auto &state) { return state.arming.count(file) != 0; }));
    // Written while the path is arming, so the try due 150 ms later finds the file, and its
    // success also ends the folder watch.
    writeText(file, "again");
    clock.advance(150ms);
    ASSERT_TRUE(waitForState(watcher, [&](const auto &state) { return state.watched.count(file) && state.folderWatched.empty(); }));
}

// A file deleted after its window opened it but before the watcher's queue
// armed its watch: the tries fail, and the window hears of it as of a
// deletion, once; the folder is watched for its return.
TEST_F(SteppedWatcher, AFileGoneBeforeItsWatchWasArmedIsReportedAsADeletion)
{
    OpenFileWatcher watcher(recorder(), &clock);
    watcher.watch({file}); // never written: gone before the watch came
    EXPECT_TRUE(watcher.stateBlocking().arming.count(file));
    // Unlike after a deletion, the first try is made at once, without the 150 ms pause. It fails,
    // and three steps add the other three tries, which makes four.
    for (int i = 0; i < 3; ++i) {
        clock.advance(150ms);
        (void)watcher.stateBlocking();
    }
    ASSERT_TRUE(waitForState(watcher, [&](const auto &state) { return state.folderWatched.count(file) != 0; }));
    ASSERT_TRUE(waitUntil([&] {
        // The watcher's thread schedules the report at a moment the test can't know, so the clock
        // moves inside the condition: a batch scheduled between two passes is due by the next one.
        clock.advance(200ms);
        return !batches.empty();
    })) << "the window never heard that its file is missing";
    EXPECT_EQ(batches, std::vector<Batch>{{file}});
    clock.advance(10s);
    turnEventLoop(100ms);
    EXPECT_EQ(batches.size(), 1u) << "reported once";

    writeText(file, "back");
    ASSERT_TRUE(waitUntil([&] {
        // Advanced on each pass for the same reason: the event from the folder has to send the
        // path back to arming before the 150 ms start to count.
        clock.advance(150ms);
        return watcher.stateBlocking().watched.count(file) != 0;
    })) << "the file made again is watched";
}

TEST_F(SteppedWatcher, AFileWhoseFolderIsMissingStaysUnwatchedUntilTheNextWatch)
{
    const std::string missing = folder + "/absent/file.txt";
    OpenFileWatcher watcher(recorder(), &clock);
    watcher.watch({missing});
    EXPECT_TRUE(watcher.stateBlocking().arming.count(missing));
    for (int i = 0; i < 3; ++i) {
        clock.advance(150ms);
        (void)watcher.stateBlocking();
    }
    auto state = watcher.stateBlocking();
    // One try from watch itself plus three steps of 150 ms.
    EXPECT_EQ(state.openAttempts, 4);
    EXPECT_TRUE(state.watched.empty());
    // With the folder missing too there is nothing to fall back on. The path leaves all three
    // sets, and no later event can bring it back.
    EXPECT_TRUE(state.folderWatched.empty());
    EXPECT_TRUE(state.arming.empty());

    ASSERT_TRUE(waitUntil([&] {
        clock.advance(200ms);
        return !batches.empty();
    })) << "a file missing when its watch was asked for is reported once";
    EXPECT_EQ(batches, std::vector<Batch>{{missing}});

    fs::create_directories(folder + "/absent");
    writeText(missing, "now");
    clock.advance(1s);
    turnEventLoop(100ms);
    EXPECT_EQ(batches.size(), 1u) << "changes at an unwatched path go unreported";
    EXPECT_TRUE(watcher.stateBlocking().watched.empty());

    // The same set as before, yet it has an effect: a repeated watch tries again the paths that
    // have no watch, while it leaves existing watches alone.
    watcher.watch({missing});
    EXPECT_TRUE(watched(watcher, missing));
}

TEST_F(SteppedWatcher, WatchingTheSameSetAgainKeepsTheWatches)
{
    OpenFileWatcher watcher(recorder(), &clock);
    ASSERT_TRUE(writtenAndWatched(watcher));
    // The attempt count tells what the watched set can't: closing and reopening the file would
    // leave the same set but raise the count.
    const int attempts = watcher.stateBlocking().openAttempts;
    watcher.watch({file});
    EXPECT_EQ(watcher.stateBlocking().openAttempts, attempts) << "nothing reopened";
    watcher.watch({});
    auto state = watcher.stateBlocking();
    EXPECT_TRUE(state.watched.empty());
    EXPECT_TRUE(state.wanted.empty());
}

TEST_F(SteppedWatcher, BatchesWaitTwoHundredMilliseconds)
{
    writeText(file, "x");
    OpenFileWatcher watcher(recorder(), &clock);
    ASSERT_TRUE(watchThenAppend(watcher));
    clock.advance(199ms);
    // Real time for a batch sent too early to arrive; without it the list could be empty merely
    // because the loop had not turned.
    turnEventLoop(50ms);
    EXPECT_TRUE(batches.empty());
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return !batches.empty(); }));
    EXPECT_EQ(batches, std::vector<Batch>{{file}});
}

TEST_F(SteppedWatcher, StopAllDropsAScheduledBatch)
{
    writeText(file, "x");
    OpenFileWatcher watcher(recorder(), &clock);
    ASSERT_TRUE(watchThenAppend(watcher));
    // Called while a batch is scheduled. The clock then moves 1 s, far past the 200 ms, so a flush
    // that survived would fire and show up in batches.
    watcher.stopAll();
    auto state = watcher.stateBlocking();
    EXPECT_TRUE(state.watched.empty());
    EXPECT_TRUE(state.pending.empty());
    clock.advance(1s);
    (void)watcher.stateBlocking();
    turnEventLoop(100ms);
    EXPECT_TRUE(batches.empty());

    writeText(file, "z", std::ios::app);
    clock.advance(1s);
    turnEventLoop(100ms);
    EXPECT_TRUE(batches.empty()) << "nothing is watched any more";
}

} // namespace
} // namespace tamb
