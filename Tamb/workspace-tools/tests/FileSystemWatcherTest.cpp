/*
 * Checks that a folder watcher names the right directories in its batches and that the file tree
 * is refreshed correctly from them. The file system events are real, but the watcher's time window
 * runs on a manual clock, so a test decides when held changes go out. Batches arrive on the
 * watcher's thread or inside the clock's advance, and WatchedFolder collects them under one mutex.
 * Tests wait for the watches first, then change files, then step the clock until the expected
 * directories have been seen.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <algorithm>
#include <thread>

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/testing/HeldQueue.h"
#include "foundation/testing/TestEnvironment.h"
#include "workspace-tools/FileNode.h"
#include "workspace-tools/FileSystemWatcher.h"
#include "foundation/AtomicFile.h"
#include "workspace-tools/FileTreeRefresh.h"

namespace tamb {
namespace {

namespace fs = std::filesystem;
using Batch = FileSystemWatcher::Batch;

void writeMark(const fs::path &path) { std::ofstream(path) << "x"; }

// Watches a temp folder on a manual clock; batches are delivered inline
// (the first of a burst on the watcher's thread, the rest inside advance()).
struct WatchedFolder {
    fs::path root;
    ManualClock clock;
    ImmediateQueue delivery;
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Batch> batches;
    // Declared last so that it is destroyed first: its callback uses the mutex, the condition
    // variable and the batches above.
    std::unique_ptr<FileSystemWatcher> watcher;

    // prepare runs before the watcher exists, so the folders it makes are part of the starting
    // state and not changes to report.
    explicit WatchedFolder(const std::function<void(const fs::path &)> &prepare = {}, size_t watchBudget = 0)
    {
        root = fs::canonical(testing::makeTemporaryFolder("watch"));
        if (prepare) prepare(root);
        watcher = FileSystemWatcher::create(
            root.string(),
            [this](const Batch &batch) {
                // The callback can run on the watcher's thread or on the test's own thread inside
                // advance(), so the list needs the lock either way.
                std::lock_guard lock(mutex);
                batches.push_back(batch);
                arrived.notify_all();
            },
            {&clock, &delivery, watchBudget});
        EXPECT_TRUE(watcher);
        waitForWatches();
    }
    // The tree below the root is watched on the watcher's thread.
    void waitForWatches(size_t atLeast = 1)
    {
        // Polls for up to about five seconds (500 times 10 ms) and then returns without complaint;
        // a watch that is still lacking shows up in the checks that follow.
        for (int i = 0; i < 500 && watcher->watchedFolderCount() < atLeast; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    size_t count()
    {
        std::lock_guard lock(mutex);
        return batches.size();
    }
    // Unites all batches so far. A test can then ask what was reported without depending on how
    // the events were split into batches.
    Batch merged()
    {
        std::lock_guard lock(mutex);
        Batch all;
        for (const auto &batch : batches) {
            all.directories.insert(batch.directories.begin(), batch.directories.end());
            all.needsFullRescan = all.needsFullRescan || batch.needsFullRescan;
            all.watchesExhausted = all.watchesExhausted || batch.watchesExhausted;
        }
        return all;
    }
    // Steps the clock until the batches seen so far satisfy `done`.
    bool waitUntil(const std::function<bool(const Batch &)> &done)
    {
        for (int i = 0; i < 250; ++i) {
            // done is called without the lock held, because merged() has released it by then. That
            // lets a condition call count(), which takes the same mutex.
            if (done(merged())) return true;
            std::unique_lock lock(mutex);
            arrived.wait_for(lock, std::chrono::milliseconds(20));
            // Must be released before the clock moves: advance() can deliver a batch on this
            // thread, and the callback takes this mutex, which isn't recursive.
            lock.unlock();
            clock.advance(FileSystemWatcher::kLatency);
        }
        // One last look, since the final advance may have brought the batch that was awaited.
        return done(merged());
    }
    // Further directories are allowed; only the wanted ones have to be there. std::includes needs
    // sorted ranges, which std::set gives.
    bool waitForDirectories(const std::set<std::string> &wanted)
    {
        return waitUntil([&](const Batch &all) {
            return std::includes(all.directories.begin(), all.directories.end(), wanted.begin(), wanted.end());
        });
    }
};

TEST(FileSystemWatcher, BurstInOneFolderNamesItOnceAndLaterChangesWaitForTheWindow)
{
    WatchedFolder folder([](const fs::path &root) { fs::create_directories(root / "a"); fs::create_directories(root / "b"); });
    // Three watches: the root, a and b. Without the wait, writes could come before their folder is
    // watched.
    folder.waitForWatches(3);
    for (int i = 0; i < 500; ++i) writeMark(folder.root / "a" / ("f" + std::to_string(i)));
    ASSERT_TRUE(folder.waitForDirectories({(folder.root / "a").string()}));
    EXPECT_FALSE(folder.merged().needsFullRescan);

    // Let the window close (nothing pending), then one change goes out at
    // once and the next waits for the clock.
    for (size_t seen = 0; seen != folder.count();) {
        // The loop ends after a pass that brought no new batch. It runs at least once, because the
        // wait above has already seen one.
        seen = folder.count();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The first step can hand over what was held, and the second then lets the window that
        // follows it run out.
        folder.clock.advance(FileSystemWatcher::kLatency);
        folder.clock.advance(FileSystemWatcher::kLatency);
    }
    const size_t before = folder.count();
    writeMark(folder.root / "b" / "one");
    {
        std::unique_lock lock(folder.mutex);
        // The clock isn't moved here, so a batch can only arrive if the first change after a quiet
        // time is delivered at once.
        ASSERT_TRUE(folder.arrived.wait_for(lock, std::chrono::seconds(10), [&] { return folder.batches.size() > before; }));
        EXPECT_EQ(folder.batches.back().directories, (std::set<std::string>{(folder.root / "b").string()}));
    }
    writeMark(folder.root / "a" / "late");
    // Real time for the watcher's thread to notice the write. The manual clock stands still
    // meanwhile, so the window can't end.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(folder.count(), before + 1) << "inside the window the change is held";
    ASSERT_TRUE(folder.waitUntil([&](const Batch &) { return folder.count() > before + 1; }));
    // (It may also name b again: the rest of b's events can come after the
    // first was handed over.)
    EXPECT_EQ(folder.batches.back().directories.count((folder.root / "a").string()), 1u);
}

TEST(FileSystemWatcher, NewFoldersAreWatchedAndMovedFoldersFollowed)
{
    WatchedFolder folder([](const fs::path &root) { fs::create_directories(root / "old" / "in"); });
    folder.waitForWatches(3);
    // Three nested folders and a file appear at once, so some may exist before their parent is
    // watched. The folder c must be reported all the same.
    fs::create_directories(folder.root / "new" / "b" / "c");
    writeMark(folder.root / "new" / "b" / "c" / "f");
    ASSERT_TRUE(folder.waitForDirectories({folder.root.string(), (folder.root / "new").string(),
                                           (folder.root / "new" / "b" / "c").string()}));
    writeMark(folder.root / "new" / "b" / "c" / "g");
    fs::rename(folder.root / "old", folder.root / "renamed");
    ASSERT_TRUE(folder.waitForDirectories({(folder.root / "renamed").string()}));
    // in was watched under old; after the rename its changes must come under the new path, without
    // a full rescan.
    writeMark(folder.root / "renamed" / "in" / "h");
    ASSERT_TRUE(folder.waitForDirectories({(folder.root / "renamed" / "in").string()}));
    EXPECT_FALSE(folder.merged().needsFullRescan);
}

TEST(FileSystemWatcher, RenamingTheRootAsksForAFullRescan)
{
    WatchedFolder folder;
    fs::rename(folder.root, folder.root.string() + "-moved");
    ASSERT_TRUE(folder.waitUntil([](const Batch &all) { return all.needsFullRescan; }));
    // The watcher goes before the folder is deleted, so it isn't running while its root
    // disappears.
    folder.watcher.reset();
    fs::remove_all(folder.root.string() + "-moved");
}

TEST(FileSystemWatcher, OwnChangesAreNotReported)
{
    WatchedFolder folder([](const fs::path &root) { fs::create_directories(root / "other"); });
    folder.waitForWatches(2);
    // The note comes before the change and is given the watcher's own clock, because the time an
    // own change is left out is measured on it.
    FileSystemWatcher::noteOwnChange((folder.root / "mine.txt").string(), &folder.clock);
    FileSystemWatcher::noteOwnChange((folder.root / "made").string(), &folder.clock);
    writeMark(folder.root / "mine.txt");
    fs::create_directories(folder.root / "made" / "deeper");
    // Someone else's write comes last on purpose: once it has been reported, the earlier changes
    // have had their chance to appear, and their absence means something.
    writeMark(folder.root / "other" / "theirs.txt");
    ASSERT_TRUE(folder.waitForDirectories({(folder.root / "other").string()}));
    const Batch all = folder.merged();
    EXPECT_FALSE(all.directories.count(folder.root.string()));
    EXPECT_FALSE(all.directories.count((folder.root / "made").string()));

    // Our own new folder is still watched: a later change inside it by
    // someone else is reported.
    folder.clock.advance(FileSystemWatcher::kOwnChangeWindow + std::chrono::seconds(1));
    writeMark(folder.root / "made" / "deeper" / "theirs");
    ASSERT_TRUE(folder.waitForDirectories({(folder.root / "made" / "deeper").string()}));
}

// FSEvents leaves out our own writes, never another process's: once our
// write is done, a write by someone else a moment later is reported.
TEST(FileSystemWatcher, AnotherWriteRightAfterOurFinishedOneIsReported)
{
    WatchedFolder folder([](const fs::path &root) { fs::create_directories(root / "other"); });
    folder.waitForWatches(2);
    const fs::path mine = folder.root / "mine.txt";
    // Kept to show at the end that the report came inside the window of the noted write.
    const auto noted = folder.clock.now();
    FileSystemWatcher::noteOwnChange(mine.string(), &folder.clock);
    writeMark(mine);
    // Ends the exemption for this path early. Without it the next write to the same file would
    // count as ours until the window ran out.
    FileSystemWatcher::noteOwnWriteDone(mine.string(), &folder.clock);
    writeMark(folder.root / "other" / "theirs.txt");
    ASSERT_TRUE(folder.waitForDirectories({(folder.root / "other").string()}));
    EXPECT_FALSE(folder.merged().directories.count(folder.root.string())) << "our own write is left out";

    std::ofstream(mine) << "written by another program";
    ASSERT_TRUE(folder.waitForDirectories({folder.root.string()}));
    // Waiting steps the manual clock, so this rules out that the second write was reported just
    // because the window had expired.
    EXPECT_LT(folder.clock.now() - noted, FileSystemWatcher::kOwnChangeWindow) << "still inside the window of our write";
}

// A write of ours where nothing stood (a save that makes the file, written
// atomically through a temporary beside it) is a name more in its folder,
// which only the watcher tells the tree: the folder is reported. A folder
// or a file made by an operation of ours is not (the operation shows it).
TEST(FileSystemWatcher, AWriteOfOursThatMakesItsFileReportsTheFolder)
{
    WatchedFolder folder([](const fs::path &root) { fs::create_directories(root / "docs"); });
    folder.waitForWatches(2);
    const fs::path made = folder.root / "docs" / "newdoc.md";
    // Two kinds of note are compared: noteOwnChange for things an operation of ours makes, which
    // stay out of the batches, and noteOwnWrite for a save, which reports the folder when the file
    // is new.
    FileSystemWatcher::noteOwnChange((folder.root / "shelf").string(), &folder.clock);
    FileSystemWatcher::noteOwnChange((folder.root / "made.txt").string(), &folder.clock);
    fs::create_directories(folder.root / "shelf");
    writeMark(folder.root / "made.txt");
    FileSystemWatcher::noteOwnWrite(made.string(), &folder.clock);
    ASSERT_TRUE(writeFileAtomically(made.string(), "# new\n"));
    FileSystemWatcher::noteOwnWriteDone(made.string(), &folder.clock);
    ASSERT_TRUE(folder.waitForDirectories({(folder.root / "docs").string()})) << "the new file's folder is reported";
    EXPECT_FALSE(folder.merged().directories.count(folder.root.string())) << "our own new folder and file are left out";
}

TEST(FileSystemWatcher, WatcherBatchesKeepTheTreeInStep)
{
    WatchedFolder folder([](const fs::path &root) {
        fs::create_directories(root / "open");
        fs::create_directories(root / "closed");
    });
    folder.waitForWatches(3);
    auto tree = FileNode::makeRoot(folder.root.string(), true);
    tree->loadChildren();
    auto open = tree->child("open");
    open->loadChildren();
    open->setExpanded(true);
    auto closed = tree->child("closed");
    closed->loadChildren();
    writeMark(folder.root / "open" / "x");
    writeMark(folder.root / "closed" / "y");
    ASSERT_TRUE(folder.waitForDirectories({(folder.root / "open").string(), (folder.root / "closed").string()}));
    const Batch all = folder.merged();
    ImmediateQueue queue;
    std::vector<bool> done;
    // The queue runs its work at once, so the whole reload is over when this call returns and done
    // can be read straight away.
    reloadInSlices(tree, foldersToReload(*tree, all.directories), queue, {}, [&](bool changed) { done.push_back(changed); });
    EXPECT_EQ(done, std::vector<bool>{true});
    EXPECT_TRUE(open->child("x"));
    // closed is loaded but collapsed, so it is only marked for a later reload and y isn't in the
    // tree yet.
    EXPECT_TRUE(closed->needsReload);
    EXPECT_FALSE(closed->child("y"));
}

TEST(FileSystemWatcher, BatchesAreRefreshedInSlicesThatGiveTheMainThreadBack)
{
    auto root = fs::canonical(testing::makeTemporaryFolder("slices"));
    for (const char *name : {"a", "b", "c", "a/inner"}) fs::create_directories(root / name);
    auto tree = FileNode::makeRoot(root.string(), true);
    tree->loadChildren();
    for (const char *name : {"a", "b", "c"}) {
        auto node = tree->child(name);
        node->loadChildren();
        node->setExpanded(true);
    }
    // inner is loaded but not expanded, so it should be marked and not reloaded in a slice of its
    // own.
    tree->child("a")->child("inner")->loadChildren();
    for (const char *name : {"a/x", "b/y", "c/z", "a/inner/w", "top"}) writeMark(root / name);

    // A queue the test turns by hand.
    tamb::testing::HeldQueue queue{"step"};
    std::vector<bool> done;
    std::vector<std::vector<std::string>> changedPerSlice;
    const auto noteChanged = [&](const std::vector<std::string> &changed) { changedPerSlice.push_back(changed); };
    // With no time allowed, a slice ends after a single folder, which makes the number of slices
    // predictable.
    reloadInSlices(tree, loadedFoldersToReload(*tree), queue, noteChanged, [&](bool changed) { done.push_back(changed); },
                   std::chrono::milliseconds(0));
    // Counting starts at 1 because the first slice runs inside reloadInSlices itself; only the
    // later ones go through the queue.
    int slices = 1;
    while (queue.runOne()) ++slices;
    EXPECT_EQ(slices, 4) << "one folder per slice with no time to spare: the root, a, b, c";
    EXPECT_EQ(done, (std::vector<bool>{true}));
    // Each of the four folders had gained a file, so each slice reported a change.
    EXPECT_EQ(changedPerSlice.size(), 4u);
    EXPECT_TRUE(tree->child("top"));
    EXPECT_TRUE(tree->child("a")->child("x"));
    EXPECT_TRUE(tree->child("a")->child("inner")->needsReload) << "collapsed, so only marked";

    // A batch naming a folder the tree never loaded reloads its nearest
    // loaded folder; one outside the tree is passed over.
    writeMark(root / "b" / "again");
    fs::create_directories(root / "c" / "made" / "deeper");
    // made and deeper were never loaded, so their change belongs to c, the nearest folder the tree
    // knows. /elsewhere isn't in the tree and is dropped.
    const auto named = foldersToReload(*tree, {(root / "b").string(), (root / "c" / "made" / "deeper").string(), "/elsewhere"});
    ASSERT_EQ(named.size(), 2u);
    // The result holds weak references, so a list waiting for its turn doesn't keep the nodes
    // alive.
    EXPECT_EQ(named[0].lock(), tree->child("b"));
    EXPECT_EQ(named[1].lock(), tree->child("c"));
    // Real paths are asked for only of names outside the root as it is (the
    // root reached through a link), not of every folder a batch names.
    std::vector<std::string> resolved;
    // Stands in for looking up real paths and records each request, so the test can see which
    // names were looked up.
    const auto resolve = [&](const std::string &path) {
        resolved.push_back(path);
        return path == "/through/link/b" ? (root / "b").string() : path;
    };
    const auto throughLink = foldersToReload(*tree, {(root / "c" / "made" / "deeper").string(), "/through/link/b"}, resolve);
    EXPECT_EQ(resolved, (std::vector<std::string>{"/through/link/b"}));
    ASSERT_EQ(throughLink.size(), 2u);
    EXPECT_EQ(throughLink[0].lock(), tree->child("b"));
    EXPECT_EQ(throughLink[1].lock(), tree->child("c"));
    reloadInSlices(tree, named, queue, noteChanged, [&](bool changed) { done.push_back(changed); },
                   std::chrono::milliseconds(0));
    // The first slice has already run and the one for c is still queued. When it is turned, the
    // tree is gone, so the callback isn't called and done keeps its single entry from the first
    // reload.
    tree.reset();
    while (queue.runOne()) {}
    EXPECT_EQ(done.size(), 1u) << "nothing runs once the tree is gone";
}

TEST(FileTree, ExpandingDownToAFile)
{
    auto root = fs::canonical(testing::makeTemporaryFolder("reveal"));
    fs::create_directories(root / "a" / "b");
    writeMark(root / "a" / "b" / "f.txt");
    auto tree = FileNode::makeRoot(root.string(), true);
    // Only the root node exists at this point; the call loads and expands a and then b on its way
    // to the file.
    auto found = expandTreeTo(tree, (root / "a" / "b" / "f.txt").string());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "f.txt");
    EXPECT_TRUE(tree->child("a")->isExpanded());
    EXPECT_TRUE(tree->child("a")->child("b")->isExpanded());
    EXPECT_FALSE(expandTreeTo(tree, root.string())) << "the root itself gives none";
    EXPECT_FALSE(expandTreeTo(tree, (root / "a" / "missing" / "x").string()));
    // The path shares the root's text as a prefix but names a sibling folder, so it is outside the
    // tree.
    EXPECT_FALSE(expandTreeTo(tree, root.string() + "-other/a"));
    writeMark(root / "a" / "late.txt");
    // Set by hand because no watcher runs in this test. Without the mark, the children loaded
    // earlier would lack late.txt.
    tree->child("a")->needsReload = true;
    EXPECT_TRUE(expandTreeTo(tree, (root / "a" / "late.txt").string())) << "a stale folder reloads on the way";
}

TEST(FileSystemWatcher, StopIsHarmlessTwiceAndRefusedRootsGiveNoWatcher)
{
    WatchedFolder folder;
    folder.watcher->stop();
    folder.watcher->stop();
    // A second watcher of the same folder sees the change, so by the time
    // it has, a stopped watcher would have had it too.
    std::mutex mutex;
    std::condition_variable seen;
    bool reported = false;
    ImmediateQueue delivery;
    auto control = FileSystemWatcher::create(
        folder.root.string(),
        [&](const Batch &) {
            std::lock_guard lock(mutex);
            reported = true;
            seen.notify_all();
        },
        {&folder.clock, &delivery});
    ASSERT_TRUE(control);
    writeMark(folder.root / "after-stop");
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(seen.wait_for(lock, std::chrono::seconds(10), [&] { return reported; }));
    }
    // Would release a batch still held for the window; the sleep after it leaves time for one on
    // the watcher's thread.
    folder.clock.advance(std::chrono::seconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(folder.count(), 0u);
    // A root that doesn't exist gives no watcher at all, so callers have to check the result.
    EXPECT_FALSE(FileSystemWatcher::create(folder.root.string() + "/missing", [](const Batch &) {}));
}

// A watcher takes at most its budget of watches, the shallow folders
// first, and says once that it ran out; changes in the folders it watches
// are still reported.
TEST(FileSystemWatcher, ABudgetOfWatchesGoesToTheShallowFoldersAndRunningOutIsSaidOnce)
{
    // The tree has six folders with its root but the budget is three. Going by depth it is spent
    // on the root, a and b; going down one branch first would have used it up on a/deep and left b
    // without a watch.
    WatchedFolder folder(
        [](const fs::path &root) {
            fs::create_directories(root / "a" / "deep" / "deeper");
            fs::create_directories(root / "b" / "deep");
        },
        3);
    ASSERT_TRUE(folder.waitUntil([](const Batch &all) { return all.watchesExhausted; }));
    EXPECT_EQ(folder.watcher->watchedFolderCount(), 3u) << "the root, a and b";
    EXPECT_TRUE(folder.watcher->watchesExhausted());
    EXPECT_FALSE(folder.merged().needsFullRescan) << "nothing changed: nothing to rescan";
    writeMark(folder.root / "b" / "x");
    // c appears when no watch is left for it. Its parent is watched, so both the root and c itself
    // are still named.
    fs::create_directories(folder.root / "c");
    ASSERT_TRUE(folder.waitForDirectories({(folder.root / "b").string(), folder.root.string(), (folder.root / "c").string()}));
    size_t said = 0;
    {
        // Counted batch by batch because merged() only says whether the flag was ever set, not how
        // often.
        std::lock_guard lock(folder.mutex);
        for (const auto &batch : folder.batches) said += batch.watchesExhausted ? 1 : 0;
    }
    EXPECT_EQ(said, 1u);
}

TEST(FileSystemWatcher, LongPathsAreShortenedInTheLog)
{
    // Exactly 80 characters is still shown whole.
    const std::string eighty = "/" + std::string(79, 'a');
    EXPECT_EQ(FileSystemWatcher::shownPath(eighty), eighty);
    // One more, 1 + 20 + 60 = 81, and only the last 60 are kept behind an ellipsis, with the full
    // length in brackets.
    const std::string longer = "/" + std::string(20, 'b') + std::string(60, 'c');
    EXPECT_EQ(FileSystemWatcher::shownPath(longer), "\u2026" + std::string(60, 'c') + " (81 characters)");
    // The accented letter takes two bytes, so the path has 82 bytes but 81 characters. Both the
    // length shown and the 60 that are kept count characters, and the cut must not split the
    // letter.
    const std::string accented = "/" + std::string(20, 'b') + "\u00e9" + std::string(59, 'c');
    EXPECT_EQ(FileSystemWatcher::shownPath(accented), "\u2026\u00e9" + std::string(59, 'c') + " (81 characters)");
}

} // namespace
} // namespace tamb
