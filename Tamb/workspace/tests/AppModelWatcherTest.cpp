#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include <QtCore/QCoreApplication>

#include "foundation/OpenFileWatcher.h"
#include "git/GitBlame.h"
#include "git/pane/GitPaneState.h"
#include "workspace-tools/FileNode.h"
#include "workspace-tools/FileSystemWatcher.h"
#include "workspace-tools/file-index/WorkspaceFileIndex.h"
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

std::string lastComponent(const std::string &path) { return path.substr(path.find_last_of('/') + 1); }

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

    explicit WatchedWorkspace(const std::string &name, const std::vector<std::string> &files, size_t watchBudget = 0)
        : world(name)
    {
        root = world.folder + "/w";
        fs::create_directories(root);
        for (const auto &file : files) {
            fs::create_directories((fs::path(root) / file).parent_path());
            if (!file.ends_with("/")) writeText(fs::path(root) / file, file);
        }
        model = world.makeModelWith([&](AppModel::Services &services) {
            services.watcherDelivery = &delivery;
            services.watchBudget = watchBudget;
        });
        model->features.workspaceSearch = search;
        reloadConnection = model->watcher().outlineReload.connect([this](const auto &changed) { reloads.push_back(changed); });
        EXPECT_TRUE(model->openFolder(root));
        world.settle();
        // The folders below the root get their watches on the watcher's thread.
        for (int i = 0; i < 500 && model->watcher().fileWatcher()->watchedFolderCount() < size_t(1); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~WatchedWorkspace() { model->watcher().stopWatchingWorkspace(); }
    std::string at(const std::string &relative) const { return root + "/" + relative; }
    void waitForWatches(size_t folders)
    {
        for (int i = 0; i < 500 && model->watcher().fileWatcher()->watchedFolderCount() < folders; ++i)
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

// A tree larger than the watches the system gives: the window says so once,
// and the folders it shows and the files it has open stay fresh all the
// same, read again every few seconds.
TEST(WorkspaceWatching, WhenWatchesRunOutTheWindowSaysSoOnceAndKeepsWhatItShowsFresh)
{
    WatchedWorkspace w("watch-budget", {"a/b/c/old.txt", "a/b/c/doc.txt", "top.txt"}, 2);
    ASSERT_TRUE(w.model->watcher().fileWatcher());
    ASSERT_TRUE(w.pumpUntil([&] { return w.model->watcher().checksUnwatchedFolders(); })) << "told that watches ran out";
    ASSERT_TRUE(w.model->warning());
    EXPECT_EQ(w.model->warning()->label, "Couldn\u2019t watch every folder of w");
    EXPECT_EQ(w.model->watcher().fileWatcher()->watchedFolderCount(), 2u) << "the root and the first level, within the budget";
    w.model->setWarning(std::nullopt);

    auto deep = w.model->sidebar().expandTreeTo(w.at("a/b/c"));
    ASSERT_TRUE(deep);
    w.model->openFile(w.at("a/b/c/doc.txt"), AppModel::OpenRequest{});
    w.world.settle();
    auto pane = w.model->activeDocumentPane();
    ASSERT_TRUE(pane && pane->openedURL() == w.at("a/b/c/doc.txt"));
    writeText(w.at("a/b/c/new.txt"), "theirs");
    writeText(w.at("a/b/c/doc.txt"), "changed elsewhere");
    struct timespec later[2];
    ::clock_gettime(CLOCK_REALTIME, &later[0]);
    later[0].tv_sec += 30;
    later[1] = later[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, w.at("a/b/c/doc.txt").c_str(), later, 0), 0);
    EXPECT_TRUE(w.pumpUntil([&] { return deep->child("new.txt") && pane->text() == "changed elsewhere"; }))
        << "the unwatched folder on screen and its open file were read again";
    EXPECT_FALSE(w.model->warning()) << "said once";
}

TEST(WorkspaceWatching, ChangesOnDiskReachTheTreeAndTheOpenDocuments)
{
    WatchedWorkspace w("watch-tree", {"sub/old.txt", "closed/inner.txt", "doc.txt"});
    ASSERT_TRUE(w.model->watcher().fileWatcher());
    w.waitForWatches(3);
    auto sub = w.model->sidebar().expandTreeTo(w.at("sub"));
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
    w.model->sidebar().expandTreeTo(w.at("sub/made"));
    writeText(w.at("sub/made/inside.txt"), "x");
    EXPECT_TRUE(w.pumpUntil([&] { return sub->child("made")->child("inside.txt") != nullptr; }));
}

// A file another program deletes leaves its tab holding the only copy of
// its text: the tab reaches the store as the file is found gone, not after
// the wait typing gets on top of the watcher's batch and its confirmation,
// so a crash a moment later loses nothing. For the tab shown and a tab
// behind another.
TEST(WorkspaceWatching, ATabWhoseFileAnotherProgramDeletedIsStoredAsTheFileIsFoundGone)
{
    for (const bool behind : {false, true}) {
        SCOPED_TRACE(behind ? "a tab behind another" : "the tab shown");
        WatchedWorkspace w(behind ? "gone-behind" : "gone-shown", {"only.txt", "front.txt"});
        ASSERT_TRUE(w.model->watcher().fileWatcher());
        w.waitForWatches(1);
        w.model->openFile(w.at("only.txt"), AppModel::OpenRequest{});
        w.world.settle();
        auto pane = w.model->activeDocumentPane();
        ASSERT_TRUE(pane && pane->openedURL() == w.at("only.txt") && pane->lastModDate());
        auto tab = pane->activeTab();
        if (behind) {
            w.model->openFile(w.at("front.txt"), AppModel::OpenRequest{true, false, false, nullptr});
            w.world.settle();
            ASSERT_EQ(pane->openedURL(), w.at("front.txt"));
        }
        fs::remove(w.at("only.txt"));
        ASSERT_TRUE(w.pumpUntil([&] { return behind ? tab->fileGone : pane->fileGone(); })) << "the file never went";
        // Less than the typing's wait has passed since the tab knew.
        const WorkspaceState state = w.world.store->state(w.root, *w.world.defaults);
        std::optional<std::string> stored;
        for (const PersistedPane &persisted : state.panes)
            for (const PersistedTab &kept : persisted.openTabs)
                if (kept.path == w.at("only.txt")) stored = kept.unsaved;
        EXPECT_EQ(stored, std::optional<std::string>("only.txt")) << "the only copy of the text is not in the store yet";
    }
}

TEST(WorkspaceWatching, OurOwnWritesAreNotReportedBack)
{
    WatchedWorkspace w("watch-own", {"a.txt", "other/x.txt"});
    w.waitForWatches(2);
    // With the window hidden every flush only notes that work is owed, so a
    // batch shows as that flag.
    bool visible = false;
    w.model->hooks.windowVisible = [&] { return visible; };
    w.model->fileRows().renameItem(w.at("a.txt"), "b.txt");
    w.model->fileRows().createFolder("made", w.root);
    w.model->openFile(w.at("b.txt"), AppModel::OpenRequest{});
    w.world.settle();
    auto pane = w.model->activeDocumentPane();
    ASSERT_TRUE(pane);
    pane->setText("saved by us");
    w.model->saveActiveDocument();
    w.world.settle();
    EXPECT_EQ(readText(w.at("b.txt")), "saved by us");
    w.pumpFor(20);
    EXPECT_FALSE(w.model->watcher().watcherWorkDeferred()) << "no batch came back for our own changes";

    writeText(w.at("other/y.txt"), "theirs");
    ASSERT_TRUE(w.pumpUntil([&] { return w.model->watcher().watcherWorkDeferred(); }));
    visible = true;
    w.model->watcher().flushDeferredWatcherWork();
    EXPECT_FALSE(w.model->watcher().watcherWorkDeferred());
}

TEST(WorkspaceWatching, BatchesMergeIntoOneFlushASecondAndHiddenWorkWaits)
{
    WatchedWorkspace w("watch-merge", {"a/x.txt", "b/y.txt"});
    w.model->watcher().stopWatchingWorkspace(); // batches are handed in by hand here
    auto a = w.model->sidebar().expandTreeTo(w.at("a"));
    auto b = w.model->sidebar().expandTreeTo(w.at("b"));
    ASSERT_TRUE(a && b);

    // A chat named a/new.txt before it existed: the batch that brings it
    // moves the chats' resolve epoch.
    const int64_t resolving = w.model->pathResolveEpoch();
    EXPECT_FALSE(w.model->resolveChatPath("a/new.txt"));
    int forgets = 0;
    w.model->hooks.forgetFoundChatImages = [&] { ++forgets; return false; };
    writeText(w.at("a/new.txt"), "1");
    w.model->watcher().receiveWatcherBatch({w.at("a")}, false, w.root);
    EXPECT_TRUE(a->child("new.txt")) << "the first batch after a quiet second flushes at once";
    EXPECT_EQ(w.model->pathResolveEpoch(), resolving + 1) << "the recorded path resolves now";
    EXPECT_EQ(forgets, 0) << "the first path that resolves ends the judgement";
    EXPECT_FALSE(w.model->watcher().watcherFlushPending());

    writeText(w.at("b/new.txt"), "2");
    w.model->watcher().receiveWatcherBatch({w.at("b")}, false, w.root);
    w.model->watcher().receiveWatcherBatch({w.root + "/.git/objects/ab"}, false, w.root);
    EXPECT_TRUE(w.model->watcher().watcherFlushPending());
    EXPECT_FALSE(b->child("new.txt"));
    w.model->watcher().receiveWatcherBatch({w.at("b")}, false, w.root + "-elsewhere"); // another root: dropped
    w.world.clock.advance(std::chrono::milliseconds(1000));
    w.world.settle();
    EXPECT_TRUE(b->child("new.txt")) << "merged into one flush at the end of the second";
    EXPECT_FALSE(w.model->watcher().watcherFlushPending());

    // A collapsed sidebar puts the tree work off until it shows again.
    const int staleBefore = w.search->stale;
    w.model->setSidebarCollapsed(true);
    writeText(w.at("a/late.txt"), "3");
    w.world.clock.advance(std::chrono::seconds(2));
    w.model->watcher().receiveWatcherBatch({w.at("a")}, false, w.root);
    EXPECT_TRUE(w.model->watcher().watcherWorkDeferred());
    EXPECT_FALSE(a->child("late.txt"));
    EXPECT_EQ(w.search->stale, staleBefore + 1) << "search results go stale even while hidden";
    w.model->setSidebarCollapsed(false);
    EXPECT_FALSE(w.model->watcher().watcherWorkDeferred());
    EXPECT_TRUE(a->child("late.txt"));

    // Git internals alone leave search results alone.
    w.world.clock.advance(std::chrono::seconds(2));
    const int stale = w.search->stale;
    const int64_t beforeGit = w.model->pathResolveEpoch();
    EXPECT_GT(forgets, 0) << "changes with no recorded path look for the chats' missing pictures";
    const int forgetsBeforeGit = forgets;
    w.model->watcher().receiveWatcherBatch({w.root + "/.git", w.root + "/.git/refs/heads"}, false, w.root);
    EXPECT_EQ(w.search->stale, stale);
    w.model->watcher().receiveWatcherBatch({w.root + "/.git/objects/cd"}, false, w.root);
    EXPECT_EQ(w.model->pathResolveEpoch(), beforeGit);
    EXPECT_EQ(forgets, forgetsBeforeGit) << "git internals name no file of the folder, nor any picture";
    w.model->hooks.forgetFoundChatImages = nullptr;

    // A full rescan reloads every loaded folder.
    writeText(w.at("b/rescanned.txt"), "4");
    w.world.clock.advance(std::chrono::seconds(2));
    w.reloads.clear();
    w.model->watcher().receiveWatcherBatch({}, true, w.root);
    EXPECT_TRUE(b->child("rescanned.txt"));
    ASSERT_FALSE(w.reloads.empty());
    EXPECT_EQ(w.reloads.back(), std::nullopt);
}

TEST(WorkspaceWatching, EveryFlushMakesTheFileIndexStaleAndABranchSwitchHoldsTheBatch)
{
    WatchedWorkspace w("watch-index", {"a/x.txt"});
    w.model->watcher().stopWatchingWorkspace(); // batches are handed in by hand here
    auto a = w.model->sidebar().expandTreeTo(w.at("a"));
    ASSERT_TRUE(a);
    WorkspaceFileIndex &index = w.model->fileIndex();
    index.setRoot(w.root);
    w.world.settle();
    ASSERT_FALSE(index.pendingScan());

    // The window's mention ranker follows the listing, so a flush starts
    // the rescan at once, whatever its batch holds.
    int scans = 0;
    const uint64_t observer = index.addScanObserver([&](bool) { ++scans; });
    w.model->watcher().receiveWatcherBatch({w.at("a")}, false, w.root);
    EXPECT_TRUE(index.pendingScan());
    w.world.settle();
    EXPECT_EQ(scans, 1);
    w.world.clock.advance(std::chrono::seconds(2));
    w.model->watcher().receiveWatcherBatch({w.root + "/.git/objects/ab"}, false, w.root);
    EXPECT_TRUE(index.pendingScan()) << "git's object store alone still makes the listing stale";
    w.world.settle();
    EXPECT_EQ(scans, 2);
    index.removeScanObserver(observer);

    // A branch switch holds the batch: nothing reloads, no timer is armed.
    w.model->gitPane().setCheckingOut(true);
    w.world.clock.advance(std::chrono::seconds(2));
    writeText(w.at("a/new.txt"), "switched");
    w.model->watcher().receiveWatcherBatch({w.at("a")}, false, w.root);
    EXPECT_FALSE(a->child("new.txt"));
    EXPECT_FALSE(w.model->watcher().watcherFlushPending());
    w.world.clock.advance(std::chrono::seconds(2));
    w.world.settle();
    EXPECT_FALSE(a->child("new.txt"));
    // The refresh after the switch flushes what was held.
    w.model->gitPane().setCheckingOut(false);
    w.model->watcher().flushWatcherBatch(w.root);
    EXPECT_TRUE(a->child("new.txt"));
}

TEST(WorkspaceWatching, SourceControlReadsChangesOnlyWhileTheSidebarShowsIt)
{
    WatchedWorkspace w("watch-reader", {"a.txt"});
    GitPaneState &gitPane = w.model->gitPane();
    EXPECT_EQ(gitPane.root(), w.root) << "the folder's opening points the pane at it";
    std::vector<std::string> calls;
    auto connection = gitPane.changed.connect([&](GitPaneState::Property property) {
        if (property == GitPaneState::Property::ChangeReaders)
            calls.push_back(gitPane.changeReaders().empty() ? "none" : "sidebar");
    });
    w.model->setSidebarMode(SidebarMode::Git);
    EXPECT_TRUE(gitPane.changeScanRunning()) << "a reader registered: the changes are scanned";
    w.model->setSidebarMode(SidebarMode::Git); // no change: no step
    w.model->setSidebarMode(SidebarMode::Search);
    w.model->setSidebarMode(SidebarMode::Files);
    EXPECT_EQ(calls, (std::vector<std::string>{"sidebar", "none"}));
    w.world.settle();
    EXPECT_TRUE(gitPane.hasLoaded());
    EXPECT_FALSE(gitPane.isRepo());
}

// A watched folder that is its own repository, with its diff reloads
// recorded and its tabs marked so that a baseline or blame refresh shows.
struct GitWatchedWorkspace : WatchedWorkspace {
    std::vector<std::string> calls;
    bool visible = true;
    std::shared_ptr<EditorTab> document, outside;

    explicit GitWatchedWorkspace(const std::string &name)
        : WatchedWorkspace(name, {"doc.txt", "sub/s.txt", "sub/t.txt"})
    {
        model->watcher().stopWatchingWorkspace(); // batches are handed in by hand here
        runGit(root, "init -q");
        runGit(root, "add doc.txt");
        runGit(root, "commit -q -m first");
        model->watcher().checkWorkspaceOwnsGitDir(root);
        world.settle();
        model->hooks.windowVisible = [this] { return visible; };
        model->hooks.loadDiff = [this](const std::shared_ptr<EditorTab> &tab) {
            calls.push_back("diff " + lastComponent(*tab->fileURL()));
        };
        world.defaults->setBool("showInlineBlame", true);

        // A document in front and two diff tabs: one with its own file, one
        // known only by what it compares. A second pane shows a file elsewhere.
        document = std::make_shared<EditorTab>(TabKind::Document);
        document->url = at("doc.txt");
        document->text = document->savedText = "doc.txt";
        auto withFile = std::make_shared<EditorTab>(TabKind::Diff);
        withFile->url = at("sub/s.txt");
        withFile->diffSpec = DiffSpec{at("sub/s.txt"), DiffBase::head()};
        auto bySpec = std::make_shared<EditorTab>(TabKind::Diff);
        bySpec->diffSpec = DiffSpec{at("sub/t.txt"), DiffBase::head()};
        auto pane = model->activePane();
        pane->setTabs({document, withFile, bySpec});
        pane->setActiveTabID(std::nullopt);
        model->selectTab(pane, document);
        auto other = model->panesAndTabs().splitPane(pane, SplitOrientation::Horizontal, false);
        outside = std::make_shared<EditorTab>(TabKind::Document);
        outside->url = world.folder + "/elsewhere.txt";
        other->setTabs({outside});
        model->selectTab(other, outside);
        world.settle();
        calls.clear();
        markStale();
    }
    // A baseline and a blame no git read gives.
    void markStale()
    {
        for (const auto &tab : {document, outside}) {
            tab->gitBaseline = GitBaseline::blob("stale");
            tab->setBlame(std::make_shared<DocumentBlame>(DocumentBlame{9, {}}));
        }
    }
    static bool baselineRead(const EditorTab &tab) { return tab.gitBaseline != GitBaseline::blob("stale"); }
    static bool blamed(const EditorTab &tab) { return !tab.blame() || tab.blame()->token != 9; }
    void batch(const std::set<std::string> &directories, bool fullRescan = false)
    {
        world.clock.advance(std::chrono::seconds(2));
        markStale();
        model->watcher().receiveWatcherBatch(directories, fullRescan, root);
    }
    // The diff reloads so far, then the front document's refreshes ("baseline"
    // at once, "blame" after the 0.7 s debounce), then forgotten.
    std::vector<std::string> take()
    {
        world.settle();
        std::vector<std::string> seen = std::exchange(calls, {});
        if (baselineRead(*document)) seen.push_back("baseline doc.txt");
        EXPECT_FALSE(blamed(*document)) << "blame waits 0.7 s";
        world.clock.advance(std::chrono::milliseconds(700));
        world.settle();
        if (blamed(*document)) seen.push_back("blame doc.txt");
        EXPECT_FALSE(baselineRead(*outside) || blamed(*outside)) << "a file outside the folder is left alone";
        return seen;
    }
};

TEST(WorkspaceWatching, GitStateChangesRefreshTheRootsDiffTabsBaselinesAndBlame)
{
    GitWatchedWorkspace w("watch-git");
    ASSERT_TRUE(w.model->git().watchedRootOwnsItsGitDir);

    w.batch({w.root + "/.git"});
    EXPECT_EQ(w.take(), (std::vector<std::string>{"diff s.txt", "baseline doc.txt", "blame doc.txt"}))
        << "the diff tab with a file under the root, then the front tab under the root";
    ASSERT_EQ(w.document->gitBaseline, GitBaseline::blob("doc.txt"));
    ASSERT_TRUE(w.document->blame());
    EXPECT_EQ(w.document->blame()->data.lines.size(), 1u);

    for (const char *quiet : {"/.git/objects/ab", "/.git/logs/refs", "/.git/lfs/objects"}) {
        w.batch({w.root + quiet});
        EXPECT_TRUE(w.take().empty()) << quiet;
    }

    w.batch({w.at("sub")});
    EXPECT_EQ(w.take(), (std::vector<std::string>{"diff s.txt", "diff t.txt"}))
        << "a change in a diff's folder reloads it, tabs known only by what they compare too";

    w.batch({}, true);
    EXPECT_EQ(w.take(), (std::vector<std::string>{"diff s.txt", "diff s.txt", "diff t.txt", "baseline doc.txt",
                                                  "blame doc.txt"}))
        << "a full rescan counts as a git state change and reloads every diff tab";

    // Blame follows its setting; a restore runs none.
    w.world.defaults->setBool("showInlineBlame", false);
    w.batch({w.root + "/.git/refs/heads"});
    EXPECT_EQ(w.take(), (std::vector<std::string>{"diff s.txt", "baseline doc.txt"}));
    w.world.defaults->setBool("showInlineBlame", true);

    // Hidden, the refresh waits for the window to show again.
    w.visible = false;
    w.batch({w.root + "/.git"});
    EXPECT_TRUE(w.take().empty());
    EXPECT_TRUE(w.model->watcher().baselineRefreshDeferred());
    w.visible = true;
    w.model->watcher().flushDeferredWatcherWork();
    EXPECT_FALSE(w.model->watcher().baselineRefreshDeferred());
    EXPECT_EQ(w.take(), (std::vector<std::string>{"diff s.txt", "baseline doc.txt", "blame doc.txt"}));

    // Two changes within the delay blame once.
    const auto front = w.model->panes().front()->activeTab();
    w.markStale();
    w.model->scheduleInlineBlame(front);
    w.world.clock.advance(std::chrono::milliseconds(500));
    w.model->scheduleInlineBlame(front);
    EXPECT_TRUE(w.model->inlineBlamePending(front->id));
    w.world.clock.advance(std::chrono::milliseconds(500));
    w.world.settle();
    EXPECT_FALSE(GitWatchedWorkspace::blamed(*front)) << "the second call put the first off";
    w.world.clock.advance(std::chrono::milliseconds(200));
    w.world.settle();
    EXPECT_TRUE(GitWatchedWorkspace::blamed(*front));
    EXPECT_FALSE(w.model->inlineBlamePending(front->id));
}

TEST(WorkspaceWatching, AFolderInsideALargerRepositoryLeavesGitRefreshesToTheirOwnPath)
{
    GitWatchedWorkspace w("watch-nested");
    const std::string inner = w.at("sub");
    w.model->watcher().checkWorkspaceOwnsGitDir(inner); // another root: the answer is dropped
    w.world.settle();
    EXPECT_TRUE(w.model->git().watchedRootOwnsItsGitDir);

    ASSERT_TRUE(w.model->openFolder(inner));
    w.model->watcher().stopWatchingWorkspace();
    w.model->watcher().checkWorkspaceOwnsGitDir(inner);
    w.world.settle();
    EXPECT_FALSE(w.model->git().watchedRootOwnsItsGitDir) << "a sub-folder of a repository does not own its .git";
}

TEST(WorkspaceWatching, OpenFilesOutsideTheRootGetTheirOwnWatch)
{
    WatchedWorkspace w("watch-open", {"inside.txt"});
    const std::string outside = w.world.folder + "/outside.txt";
    writeText(outside, "before");
    w.model->openFile(w.at("inside.txt"), AppModel::OpenRequest{});
    w.world.settle();
    auto first = w.model->activePane();
    auto second = w.model->panesAndTabs().splitPane(first, SplitOrientation::Horizontal, false);
    AppModel::OpenRequest inSecond;
    inSecond.pane = second;
    w.model->openFile(outside, inSecond);
    w.world.settle();
    ASSERT_EQ(second->openedURL(), outside);
    w.model->persistence().persistTabs();
    EXPECT_EQ(w.model->watcher().watchedOpenFiles(), std::set<std::string>{outside}) << "the folder watcher covers inside.txt";
    EXPECT_FALSE(w.model->watcher().isInsideWatchedRoot(outside));
    EXPECT_TRUE(w.model->watcher().isInsideWatchedRoot(w.at("inside.txt")));

    // The file changes on disk: its own watch brings the document along.
    ASSERT_TRUE(w.model->watcher().openFileWatcher());
    bool armed = false;
    for (int i = 0; i < 500 && !armed; ++i) {
        armed = w.model->watcher().openFileWatcher()->stateBlocking().watched.contains(outside);
        if (!armed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(armed);
    writeText(outside, "after");
    fs::last_write_time(outside, fs::file_time_type::clock::now() + std::chrono::seconds(5));
    // The change reaches the watcher's thread in real time: wait on the
    // wall clock, not on a count of turns that may find nothing yet.
    bool followed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!followed && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        w.world.clock.advance(OpenFileWatcher::kFlushDelay);
        w.world.settle();
        followed = second->text() == "after";
        if (!followed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(followed);

    // Without a folder watcher every pane's document is watched on its own.
    w.model->watcher().stopWatchingWorkspace();
    EXPECT_TRUE(w.model->watcher().watchedOpenFiles().empty());
    w.model->watcher().syncOpenFileWatches();
    EXPECT_EQ(w.model->watcher().watchedOpenFiles(), (std::set<std::string>{w.at("inside.txt"), outside}));
}

TEST(WorkspaceWatching, WebPreviewsReloadWhenAFileTheirPageLoadedChanged)
{
    WatchedWorkspace w("watch-preview", {"page.html", "notes.md", "sub/x.txt"});
    w.model->watcher().stopWatchingWorkspace(); // batches are handed in by hand here
    std::vector<std::string> asked;
    w.model->hooks.webPreviewFilesChanged = [&](const EditorTab &tab, const std::set<std::string> *directories) {
        asked.push_back(lastComponent(*tab.url) + (directories ? " " + std::to_string(directories->size()) : " all"));
        return !directories || directories->contains(w.root);
    };
    auto page = std::make_shared<EditorTab>(TabKind::Document);
    page->url = w.at("page.html");
    page->previewing = true;
    auto markdown = std::make_shared<EditorTab>(TabKind::Document); // a rendered preview, not a web page
    markdown->url = w.at("notes.md");
    markdown->previewing = true;
    auto source = std::make_shared<EditorTab>(TabKind::Document); // the page's source, not previewing
    source->url = w.at("page.html");
    auto front = std::make_shared<EditorTab>(TabKind::Document);
    front->url = w.at("sub/x.txt");
    auto pane = w.model->activePane();
    pane->setTabs({front, page, markdown, source});
    pane->setActiveTabID(front->id);

    w.model->watcher().receiveWatcherBatch({w.at("sub")}, false, w.root);
    EXPECT_EQ(asked, std::vector<std::string>{"page.html 1"});
    EXPECT_EQ(page->webPreviewReload(), 0) << "its page loaded nothing from that folder";

    w.world.clock.advance(std::chrono::seconds(2));
    w.model->watcher().receiveWatcherBatch({w.root}, false, w.root);
    EXPECT_EQ(page->webPreviewReload(), 1);
    EXPECT_FALSE(page->webPreviewReloadIsHard());

    w.world.clock.advance(std::chrono::seconds(2));
    asked.clear();
    w.model->watcher().receiveWatcherBatch({}, true, w.root);
    EXPECT_EQ(asked, std::vector<std::string>{"page.html all"}) << "a full rescan asks without a folder filter";
    EXPECT_EQ(page->webPreviewReload(), 2);
}

TEST(WorkspaceWatching, TheChatsResolveEpochMovesOnlyWhenARecordedPathMayResolve)
{
    WatchedWorkspace w("watch-epoch", {"src/a.c"});
    w.model->watcher().stopWatchingWorkspace(); // batches are handed in by hand here
    std::size_t missing = 0;
    bool found = false;
    int forgets = 0;
    w.model->hooks.missingChatImageCount = [&] { return missing; };
    w.model->hooks.forgetFoundChatImages = [&] { ++forgets; return std::exchange(found, false); };
    const auto batch = [&] {
        w.world.clock.advance(std::chrono::seconds(2));
        w.model->watcher().receiveWatcherBatch({w.at("src")}, false, w.root);
    };

    const int64_t start = w.model->pathResolveEpoch();
    EXPECT_EQ(forgets, 1) << "the first read judges";
    EXPECT_EQ(w.model->pathResolveEpoch(), start);
    EXPECT_EQ(forgets, 1) << "no change since the last judgement: nothing is judged";
    EXPECT_TRUE(w.model->resolveChatPath("src/a.c"));
    EXPECT_FALSE(w.model->resolveChatPath("src/b.c"));
    EXPECT_FALSE(w.model->resolveChatPath("src/with space.c"));
    EXPECT_EQ(w.model->assistantUnresolvedPaths(), std::set<std::string>{"src/b.c"}) << "a path with a space is never recorded";

    // A change in which nothing recorded resolves keeps the record.
    batch();
    EXPECT_EQ(w.model->pathResolveEpoch(), start);
    EXPECT_EQ(w.model->assistantUnresolvedPaths().size(), 1u);
    EXPECT_EQ(forgets, 2);

    // The file appears: the next change moves the epoch and empties the record.
    writeText(w.at("src/b.c"), "b");
    batch();
    EXPECT_EQ(w.model->pathResolveEpoch(), start + 1);
    EXPECT_TRUE(w.model->assistantUnresolvedPaths().empty());

    // A missing picture that appeared moves it too.
    found = true;
    batch();
    EXPECT_EQ(w.model->pathResolveEpoch(), start + 2);

    // A full record of missing pictures moves it without looking.
    missing = 128;
    const int forgetsBefore = forgets;
    batch();
    EXPECT_EQ(w.model->pathResolveEpoch(), start + 3);
    EXPECT_EQ(forgets, forgetsBefore);
    missing = 127;

    // The 401st path gives the record up; the next change then moves the
    // epoch without checking any path, and recording starts again.
    for (int i = 0; i < 400; ++i) w.model->noteUnresolvedPath("gone/" + std::to_string(i));
    EXPECT_EQ(w.model->assistantUnresolvedPaths().size(), 400u);
    EXPECT_FALSE(w.model->assistantUnresolvedOverflowed());
    w.model->noteUnresolvedPath("gone/400");
    EXPECT_TRUE(w.model->assistantUnresolvedOverflowed());
    EXPECT_TRUE(w.model->assistantUnresolvedPaths().empty());
    w.model->noteUnresolvedPath("gone/401");
    EXPECT_TRUE(w.model->assistantUnresolvedPaths().empty()) << "nothing is recorded while overflowed";
    batch();
    EXPECT_EQ(w.model->pathResolveEpoch(), start + 4);
    EXPECT_FALSE(w.model->assistantUnresolvedOverflowed());
    w.model->noteUnresolvedPath("gone/402");
    EXPECT_EQ(w.model->assistantUnresolvedPaths(), std::set<std::string>{"gone/402"});

    // Git internals are no change of the folder's files.
    w.world.clock.advance(std::chrono::seconds(2));
    fs::create_directories(w.at("gone"));
    writeText(w.at("gone/402"), "now");
    w.model->watcher().receiveWatcherBatch({w.root + "/.git/refs/heads"}, false, w.root);
    EXPECT_EQ(w.model->pathResolveEpoch(), start + 4);
    batch();
    EXPECT_EQ(w.model->pathResolveEpoch(), start + 5);
    w.model->hooks.missingChatImageCount = nullptr;
    w.model->hooks.forgetFoundChatImages = nullptr;
}

// A chat asks about the same paths again and again while a reply streams:
// an answer is read from the disk once and holds until the folder's files
// change, whether the file came or went, and git internals change none.
TEST(WorkspaceWatching, AChatPathsAnswerHoldsUntilTheFoldersFilesChange)
{
    WatchedWorkspace w("watch-answers", {"src/a.c"});
    w.model->watcher().stopWatchingWorkspace(); // batches are handed in by hand here
    const auto batch = [&](const std::string &folder) {
        w.world.clock.advance(std::chrono::seconds(2));
        w.model->watcher().receiveWatcherBatch({folder}, false, w.root);
    };
    EXPECT_TRUE(w.model->resolveChatPath("src/a.c"));
    EXPECT_FALSE(w.model->resolveChatPath("src/b.c"));

    // Changed on disk, not yet told: the answers stand.
    writeText(w.at("src/b.c"), "b");
    fs::remove(w.at("src/a.c"));
    EXPECT_TRUE(w.model->resolveChatPath("src/a.c"));
    EXPECT_FALSE(w.model->resolveChatPath("src/b.c"));
    batch(w.root + "/.git/refs/heads");
    EXPECT_TRUE(w.model->resolveChatPath("src/a.c")) << "git internals change no file of the folder";

    // Told: both are read again.
    batch(w.at("src"));
    EXPECT_FALSE(w.model->resolveChatPath("src/a.c")) << "the file went";
    EXPECT_TRUE(w.model->resolveChatPath("src/b.c")) << "the file came";
    EXPECT_EQ(w.model->assistantUnresolvedPaths(), (std::set<std::string>{"src/a.c", "src/b.c"})) << "every path that resolved to none is recorded";
}

} // namespace
} // namespace tamb
