#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "workspace-tools/FileNode.h"
#include "workspace-tools/FileSystemWatcher.h"
#include "workspace/tests/AppModelSupport.h"

namespace tamb {
namespace {

using namespace workspace_test;
namespace fs = std::filesystem;

struct SearchStaleness final : WorkspaceSearchFeature {
    int stale = 0;
    void setRoot(const std::optional<std::string> &) override {}
    void present() override {}
    void dismiss() override {}
    void setQuery(const std::string &) override {}
    void requestFocus() override {}
    void markResultsStale() override { ++stale; }
};

// A folder opened in a model whose watcher hands its batches to a queue
// the test runs; the model and the watcher share the manual clock.
struct WatchedWorkspace {
    ModelWorld world;
    WaitingQueue delivery;
    std::shared_ptr<AppModel> model;
    std::string root;
    std::vector<std::optional<std::vector<std::string>>> reloads;
    Connection reloadConnection;
    std::shared_ptr<SearchStaleness> search = std::make_shared<SearchStaleness>();

    explicit WatchedWorkspace(const std::string &name, const std::vector<std::string> &files) : world(name)
    {
        root = world.folder + "/w";
        fs::create_directories(root);
        for (const auto &file : files) {
            fs::create_directories((fs::path(root) / file).parent_path());
            if (!file.ends_with("/")) writeText(fs::path(root) / file, file);
        }
        model = world.makeModelWith([&](AppModel::Services &services) { services.watcherDelivery = &delivery; });
        model->features.workspaceSearch = search;
        reloadConnection = model->outlineReload.connect([this](const auto &changed) { reloads.push_back(changed); });
        EXPECT_TRUE(model->openFolder(root));
        world.settle();
        // The folders below the root get their watches on the watcher's thread.
        for (int i = 0; i < 500 && model->fileWatcher()->watchedFolderCount() < size_t(1); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~WatchedWorkspace() { model->stopWatchingWorkspace(); }
    std::string at(const std::string &relative) const { return root + "/" + relative; }
    void waitForWatches(size_t folders)
    {
        for (int i = 0; i < 500 && model->fileWatcher()->watchedFolderCount() < folders; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Runs delivered batches, the model's queues and its timers until
    // `done` holds (about ten seconds at most).
    bool pumpUntil(const std::function<bool()> &done)
    {
        for (int i = 0; i < 400; ++i) {
            if (done()) return true;
            delivery.runOne(std::chrono::milliseconds(25));
            world.settle();
            world.clock.advance(FileSystemWatcher::kLatency);
            world.settle();
        }
        return done();
    }
    // Gives the watcher time to report anything still on its way.
    void pumpFor(int rounds)
    {
        for (int i = 0; i < rounds; ++i) {
            delivery.runOne(std::chrono::milliseconds(20));
            world.clock.advance(FileSystemWatcher::kLatency);
            world.settle();
        }
    }
};

TEST(WorkspaceWatching, ChangesOnDiskReachTheTreeAndTheOpenDocuments)
{
    WatchedWorkspace w("watch-tree", {"sub/old.txt", "closed/inner.txt", "doc.txt"});
    ASSERT_TRUE(w.model->fileWatcher());
    w.waitForWatches(3);
    auto sub = w.model->expandTreeTo(w.at("sub"));
    ASSERT_TRUE(sub);
    auto closed = w.model->root()->child("closed");
    closed->loadChildren(); // loaded, but its row is collapsed
    w.model->openFile(w.at("doc.txt"), AppModel::OpenRequest{});
    w.world.settle();
    auto pane = w.model->activeDocumentPane();
    ASSERT_TRUE(pane && pane->openedURL() == w.at("doc.txt"));
    ASSERT_TRUE(pane->lastModDate());

    writeText(w.at("sub/new.txt"), "theirs");
    writeText(w.at("closed/more.txt"), "theirs");
    writeText(w.at("doc.txt"), "changed elsewhere");
    fs::last_write_time(w.at("doc.txt"), fs::file_time_type::clock::now() + std::chrono::seconds(5));
    ASSERT_TRUE(w.pumpUntil([&] { return sub->child("new.txt") && pane->text() == "changed elsewhere"; }))
        << "the visible folder reloads and the clean document follows the disk";
    EXPECT_TRUE(w.pumpUntil([&] { return closed->needsReload; })) << "a hidden loaded folder reloads when shown";
    EXPECT_FALSE(closed->child("more.txt"));
    bool named = false;
    for (const auto &changed : w.reloads)
        if (changed && std::find(changed->begin(), changed->end(), w.at("sub")) != changed->end()) named = true;
    EXPECT_TRUE(named) << "the outline is told which folder changed";
    EXPECT_GE(w.search->stale, 1);

    // A new folder made by someone else is watched in turn.
    fs::create_directories(w.at("sub/made"));
    ASSERT_TRUE(w.pumpUntil([&] { return sub->child("made") != nullptr; }));
    w.model->expandTreeTo(w.at("sub/made"));
    writeText(w.at("sub/made/inside.txt"), "x");
    EXPECT_TRUE(w.pumpUntil([&] { return sub->child("made")->child("inside.txt") != nullptr; }));
}

TEST(WorkspaceWatching, OurOwnWritesAreNotReportedBack)
{
    WatchedWorkspace w("watch-own", {"a.txt", "other/x.txt"});
    w.waitForWatches(2);
    // With the window hidden every flush only notes that work is owed, so a
    // batch shows as that flag.
    bool visible = false;
    w.model->hooks.windowVisible = [&] { return visible; };
    w.model->renameItem(w.at("a.txt"), "b.txt");
    w.model->createFolder("made", w.root);
    w.model->openFile(w.at("b.txt"), AppModel::OpenRequest{});
    w.world.settle();
    auto pane = w.model->activeDocumentPane();
    ASSERT_TRUE(pane);
    pane->setText("saved by us");
    w.model->saveActiveDocument();
    w.world.settle();
    EXPECT_EQ(readText(w.at("b.txt")), "saved by us");
    w.pumpFor(20);
    EXPECT_FALSE(w.model->watcherWorkDeferred()) << "no batch came back for our own changes";

    writeText(w.at("other/y.txt"), "theirs");
    ASSERT_TRUE(w.pumpUntil([&] { return w.model->watcherWorkDeferred(); }));
    visible = true;
    w.model->flushDeferredWatcherWork();
    EXPECT_FALSE(w.model->watcherWorkDeferred());
}

TEST(WorkspaceWatching, BatchesMergeIntoOneFlushASecondAndHiddenWorkWaits)
{
    WatchedWorkspace w("watch-merge", {"a/x.txt", "b/y.txt"});
    w.model->stopWatchingWorkspace(); // batches are handed in by hand here
    auto a = w.model->expandTreeTo(w.at("a"));
    auto b = w.model->expandTreeTo(w.at("b"));
    ASSERT_TRUE(a && b);

    writeText(w.at("a/new.txt"), "1");
    w.model->receiveWatcherBatch({w.at("a")}, false, w.root);
    EXPECT_TRUE(a->child("new.txt")) << "the first batch after a quiet second flushes at once";
    EXPECT_FALSE(w.model->watcherFlushPending());

    writeText(w.at("b/new.txt"), "2");
    w.model->receiveWatcherBatch({w.at("b")}, false, w.root);
    w.model->receiveWatcherBatch({w.root + "/.git/objects/ab"}, false, w.root);
    EXPECT_TRUE(w.model->watcherFlushPending());
    EXPECT_FALSE(b->child("new.txt"));
    w.model->receiveWatcherBatch({w.at("b")}, false, w.root + "-elsewhere"); // another root: dropped
    w.world.clock.advance(std::chrono::milliseconds(1000));
    w.world.settle();
    EXPECT_TRUE(b->child("new.txt")) << "merged into one flush at the end of the second";
    EXPECT_FALSE(w.model->watcherFlushPending());

    // A collapsed sidebar puts the tree work off until it shows again.
    const int staleBefore = w.search->stale;
    w.model->setSidebarCollapsed(true);
    writeText(w.at("a/late.txt"), "3");
    w.world.clock.advance(std::chrono::seconds(2));
    w.model->receiveWatcherBatch({w.at("a")}, false, w.root);
    EXPECT_TRUE(w.model->watcherWorkDeferred());
    EXPECT_FALSE(a->child("late.txt"));
    EXPECT_EQ(w.search->stale, staleBefore + 1) << "search results go stale even while hidden";
    w.model->setSidebarCollapsed(false);
    EXPECT_FALSE(w.model->watcherWorkDeferred());
    EXPECT_TRUE(a->child("late.txt"));

    // Git internals alone leave search results alone.
    w.world.clock.advance(std::chrono::seconds(2));
    const int stale = w.search->stale;
    w.model->receiveWatcherBatch({w.root + "/.git", w.root + "/.git/refs/heads"}, false, w.root);
    EXPECT_EQ(w.search->stale, stale);

    // A full rescan reloads every loaded folder.
    writeText(w.at("b/rescanned.txt"), "4");
    w.world.clock.advance(std::chrono::seconds(2));
    w.reloads.clear();
    w.model->receiveWatcherBatch({}, true, w.root);
    EXPECT_TRUE(b->child("rescanned.txt"));
    ASSERT_FALSE(w.reloads.empty());
    EXPECT_EQ(w.reloads.back(), std::nullopt);
}

} // namespace
} // namespace tamb
