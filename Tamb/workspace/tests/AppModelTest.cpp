/*
 * Checks the window model of the editor: its panes and tabs, the folder it has open, what it
 * stores and what it asks before closing. A ModelWorld supplies the temporary folder, settings,
 * record store, backup store, clock and queues, and the models made from one world share them, so
 * a record written by one can be read by the next. Time moves when a case advances the clock, and
 * queued work runs when it calls settle, so checks placed before and after those two calls tell
 * immediate effects from delayed ones. Cases that need real files on disk use the AppModelFolder
 * fixture and its small project tree.
 */
#include <gtest/gtest.h>

#include "git/pane/GitPaneState.h"
#include "foundation/SettingsDefaults.h"

#include <filesystem>

#include "workspace-tools/FileNode.h"
#include "workspace/LaunchInputs.h"
#include "workspace/tests/AppModelSupport.h"

#include "foundation/testing/LongestWait.h"

namespace tamb {
namespace {

namespace fs = std::filesystem;
using workspace_test::documentTab;
using workspace_test::fill;
using workspace_test::ModelWorld;
using workspace_test::writeText;

// Two models come from the same world, so the checks cover both the starting values of one window
// and the identities that must differ between two windows open at once.
TEST(AppModelConstruction, OneEmptyPaneAsTheWholeLayoutAndFreshIdentities)
{
    ModelWorld world("construct");
    auto a = world.makeModel();
    auto b = world.makeModel();
    ASSERT_EQ(a->panes().size(), 1u);
    EXPECT_TRUE(a->panes()[0]->tabs().empty());
    EXPECT_EQ(a->layout(), PaneLayout::leaf(a->panes()[0]->id));
    EXPECT_EQ(a->activePaneID(), a->panes()[0]->id);
    // The single pane is active but shows no document, so the active pane and the active document
    // pane are separate answers from the start.
    EXPECT_EQ(a->activeDocumentPaneID(), std::nullopt);
    // Records are stored under this key, so two untitled windows with an equal key would overwrite
    // each other's text.
    EXPECT_NE(a->untitledStoreKey(), b->untitledStoreKey());
    EXPECT_TRUE(a->untitledStoreKey().starts_with("untitled:"));
    EXPECT_NE(a->tools().mcpToken(), b->tools().mcpToken());
    EXPECT_EQ(a->tools().mcpToken().size(), 64u);
    // The search for a character outside the set finds nothing when the token is all lowercase hex
    // digits. An empty string would pass as well, which is why the length of 64 is checked first.
    EXPECT_EQ(a->tools().mcpToken().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(a->sidebarMode(), SidebarMode::Files);
    EXPECT_TRUE(a->showIgnoredFiles());
    EXPECT_TRUE(a->compactFolders());
    EXPECT_FALSE(a->sidebarCollapsed());
    EXPECT_FALSE(a->isShowingPrompt());
    EXPECT_TRUE(boolDefault(*world.defaults, "formatOnSave", false)); // the settings table is registered
    EXPECT_EQ(a->windowTitle(), "Tamb");
}

// The signal and the mirror hook follow different rules: the signal reports a change of value,
// while the hook runs on each store, even one that changes nothing.
TEST(AppModelObservation, NotifiesOnlyRealChangesAndRunsHandlersAfterEveryStore)
{
    ModelWorld world("observe");
    auto model = world.makeModel();
    std::vector<AppModel::Property> seen;
    auto connection = model->changed.connect([&](AppModel::Property p) { seen.push_back(p); });
    int mirrored = 0;
    model->hooks.panesResizingMirror = [&](bool) { ++mirrored; };

    // Each of these three setters gets the value the model already holds, so no listener hears of
    // it and no held-back watcher work is flushed.
    model->setSelectedURL(std::nullopt);
    model->setSidebarCollapsed(false);
    model->setSidebarMode(SidebarMode::Files);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(model->watcher().deferredWatcherFlushes(), 0);

    model->setPanesResizing(true);
    model->setPanesResizing(true);
    // Two stores of true give two hook calls but a single notification, because the second store
    // finds the value already set.
    EXPECT_EQ(mirrored, 2);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), AppModel::Property::PanesResizing), 1);

    model->setSidebarCollapsed(true);
    // Hiding the sidebar flushes nothing. Showing it again is what brings the count from 0 to 1.
    EXPECT_EQ(model->watcher().deferredWatcherFlushes(), 0);
    model->setSidebarCollapsed(false);
    EXPECT_EQ(model->watcher().deferredWatcherFlushes(), 1);

    const Uuid pane = Uuid::random();
    PaneDropTarget plain{pane, DropZone{SplitEdge::Left}, std::nullopt};
    // This target differs from the plain one in its last field alone. It must still count as a
    // different value, or the second store would go unreported.
    PaneDropTarget outer{pane, DropZone{SplitEdge::Left}, Uuid::random()};
    seen.clear();
    model->panesAndTabs().setPaneDropTarget(plain);
    model->panesAndTabs().setPaneDropTarget(outer);
    // Storing an equal layout adds no entry, so the list below holds the two drop target changes
    // and nothing else.
    model->setLayout(model->layout());
    EXPECT_EQ(seen, (std::vector<AppModel::Property>{AppModel::Property::PaneDropTarget, AppModel::Property::PaneDropTarget}));

    model->updatePrompts([](AppModel::Prompts &p) { p.trash = "/w/x"; });
    EXPECT_TRUE(model->isShowingPrompt());
}

// Delayed work sits on the world's clock, which outlives the model. Callbacks still queued when
// the model is destroyed have to notice that it is gone instead of reaching into it.
TEST(AppModelObservation, HooksAndDeferredWorkDoNothingOnceTheModelIsGone)
{
    ModelWorld world("gone");
    auto model = world.makeModel();
    model->focusEditor(8);
    model->noteTextEdited();
    // Proves that work really is waiting; without it the rest of the case would pass even if
    // nothing had been scheduled.
    EXPECT_GT(world.clock.pendingCount(), 0u);
    model.reset();
    // Ten seconds brings the waiting callbacks due after the model has been destroyed.
    world.clock.advance(std::chrono::seconds(10));
    world.settle(); // nothing to touch: no crash, nothing saved
    EXPECT_TRUE(world.store->load(*world.defaults).empty());
}

TEST(AppModelPanes, FocusLookupsAndNeighbours)
{
    ModelWorld world("panes");
    auto model = world.makeModel();
    auto first = model->panes()[0];
    auto second = std::make_shared<EditorPane>();
    auto third = std::make_shared<EditorPane>();
    model->setPanes({first, second, third});
    // The outer vertical split stacks its children and the inner horizontal one sets them side by
    // side. First and second therefore share the top edge, with third below both.
    model->setLayout(PaneLayout::makeSplit(Uuid::random(), SplitOrientation::Vertical, {0.5, 0.5},
                                           {PaneLayout::makeSplit(Uuid::random(), SplitOrientation::Horizontal,
                                                                  {0.5, 0.5},
                                                                  {PaneLayout::leaf(first->id), PaneLayout::leaf(second->id)}),
                                            PaneLayout::leaf(third->id)}));
    EXPECT_EQ(model->panesAndTabs().topEdgePanes(), (std::vector<std::shared_ptr<EditorPane>>{first, second}));

    // Filling a pane also makes it the active one, so the order of these three calls matters:
    // second is the last pane to show a document before the terminal takes over in third.
    fill(*model, first, {documentTab("/w/a.c", "a")});
    fill(*model, second, {documentTab("/w/a.c", "a")});
    auto terminal = std::make_shared<EditorTab>(TabKind::Terminal);
    fill(*model, third, {terminal});
    EXPECT_EQ(model->activePaneID(), third->id);
    EXPECT_TRUE(model->panesAndTabs().activeTabIsNonDocument());
    EXPECT_EQ(model->activeDocumentPane(), second); // the pane recorded last while showing a document
    EXPECT_EQ(model->findOpenTab("/w/a.c")->first, first); // none preferred: the earliest pane
    EXPECT_EQ(model->findOpenTab("/w/a.c", second)->first, second);
    EXPECT_EQ(model->findOpenTab("/w/b.c"), std::nullopt);

    // A step back from the first pane wraps round to the last one. With third collapsed it is
    // passed over, so the same step lands on second.
    EXPECT_EQ(model->panesAndTabs().adjacentPane(first, -1), third);
    model->setCollapsedPanes({third->id});
    EXPECT_EQ(model->panesAndTabs().adjacentPane(first, -1), second);
    model->setPanes({first, third});
    // Third is still in the collapsed set and second has left the window, so no other pane can be
    // reached and the answer is null, not the starting pane.
    EXPECT_EQ(model->panesAndTabs().adjacentPane(first, 1), nullptr);
    model->setActivePaneID(Uuid::random()); // stale: the first pane stands in
    EXPECT_EQ(model->activePane(), first);
}

// Links in the folder part of a path are resolved, but a link in the last part keeps its own name.
// Opening src/link through a linked folder must not turn it into src/a.c.
TEST(AppModelQueries, CanonicalURLsKeepALinkNameInsideItsCanonicalFolder)
{
    ModelWorld world("canon");
    const fs::path real = fs::path(world.folder) / "real";
    fs::create_directories(real / "src");
    writeText(real / "src" / "a.c", "a");
    fs::create_directory_symlink(real, fs::path(world.folder) / "via");
    fs::create_symlink(real / "src" / "a.c", real / "src" / "link");
    // The expected paths are built from the world's folder as it stands, so that folder has to be
    // in canonical form already.
    const std::string base = world.folder;
    EXPECT_EQ(AppModel::canonicalURL(base + "/via/src/a.c"), base + "/real/src/a.c");
    EXPECT_EQ(AppModel::canonicalURL(base + "/via/src/link"), base + "/real/src/link");
    // Neither the file nor its folder exists. The part that does exist is resolved and the rest is
    // appended unchanged, so a path can be compared before anything is written there.
    EXPECT_EQ(AppModel::canonicalURL(base + "/via/src/missing/x.c"), base + "/real/src/missing/x.c");
    EXPECT_EQ(AppModel::canonicalURL(base + "/via/"), base + "/real"); // a folder URL: resolved
    EXPECT_EQ(AppModel::canonicalURL(base + "/via"), base + "/via");   // the link itself: kept
}

TEST(AppModelQueries, WorkspaceMembershipDisplayNamesAndTitles)
{
    ModelWorld world("names");
    const fs::path root = fs::path(world.folder) / "w";
    fs::create_directories(root / "src");
    // This sibling's name begins with the workspace folder's name. A plain prefix test would take
    // it for part of the workspace, so membership has to end at a path separator.
    fs::create_directories(fs::path(world.folder) / "wapple");
    auto model = world.makeModel();
    // With no folder open, nothing belongs to the workspace.
    EXPECT_FALSE(model->isInWorkspace(root.string() + "/src/a.c"));
    // An index file is shown with its parent folder to tell it from others of the same name.
    // Directly under the root directory there is no folder name to add.
    EXPECT_EQ(model->fileDisplayName("/index.js"), "index.js");
    EXPECT_EQ(model->fileDisplayName("/w/index.html"), "w/index.html");
    ASSERT_TRUE(model->openFolder(root.string()));
    const std::string w = root.string();
    EXPECT_TRUE(model->isInWorkspace(w));
    EXPECT_TRUE(model->isInWorkspace(w + "/src/a.c"));
    EXPECT_FALSE(model->isInWorkspace(world.folder + "/wapple/a.c"));
    // The rows hold the three outcomes inside a workspace: the parent is added whatever the case
    // of the first letter, left out when it is the workspace folder itself, and not added to a
    // name that merely begins with index.
    struct Row {
        std::string url, expected;
    };
    for (const Row &row : {Row{w + "/src/components/Index.tsx", "components/Index.tsx"}, Row{w + "/index.html", "index.html"},
                           Row{w + "/src/index.test.ts", "index.test.ts"}})
        EXPECT_EQ(model->fileDisplayName(row.url), row.expected) << row.url;

    EXPECT_EQ(model->windowTitle(), "w");
    auto pane = model->activePane();
    fill(*model, pane, {documentTab(w + "/main.c", "int x;")});
    // The title joins the folder name and the active document with an en dash. A diff tab shows
    // the file it compares, marked as a diff.
    EXPECT_EQ(model->windowTitle(), "w \u2013 main.c");
    auto diff = std::make_shared<EditorTab>(TabKind::Diff);
    diff->diffSpec = DiffSpec{w + "/main.c", DiffBase::head()};
    // The diff must be among the pane's tabs before it can be selected.
    pane->setTabs({pane->tabs()[0], diff});
    model->selectTab(pane, diff);
    EXPECT_EQ(model->windowTitle(), "w \u2013 main.c (diff)");
    EXPECT_TRUE(model->isShowingDiff());
    EXPECT_FALSE(model->isEmptyWindow());
}

// A window counts as empty by its content, not by its tab count: an untitled tab without text
// leaves it empty, and a single character ends that.
TEST(AppModelQueries, EmptyWindowAndDirtyTabs)
{
    ModelWorld world("empty");
    auto model = world.makeModel();
    EXPECT_TRUE(model->isEmptyWindow());
    model->newUntitledTab();
    EXPECT_TRUE(model->isEmptyWindow());
    auto pane = model->activePane();
    pane->setText("x");
    EXPECT_FALSE(model->isEmptyWindow());
    EXPECT_TRUE(model->tabIsDirty(*pane->activeTab()));
    auto background = documentTab("/w/b.c", "same");
    auto tabs = pane->tabs();
    tabs.push_back(background);
    pane->setTabs(tabs);
    EXPECT_FALSE(model->tabIsDirty(*background)); // judged by its own state, not the pane's live buffer
}

// The first attempt happens in the call itself and finds no editor. Later ones wait on the clock,
// and the first that succeeds ends the series although more of the eight are left.
TEST(AppModelFocus, RetriesUntilTheEditorIsReadyThenStops)
{
    ModelWorld world("focus");
    auto model = world.makeModel();
    model->focusEditor(0);
    // A count of zero schedules nothing at all.
    EXPECT_EQ(world.clock.pendingCount(), 0u);
    int focused = 0;
    model->focusEditor(8);
    for (int attempt = 2; attempt <= 4; ++attempt) {
        // The callback is set when 100 ms have passed, so the attempt due by 150 ms is the first
        // that can succeed. A count of exactly 1 shows that no earlier or extra attempt gets
        // through.
        if (attempt == 4) model->activePane()->focusEditor = [&] { ++focused; }; // ready after 0.12 s
        world.clock.advance(std::chrono::milliseconds(50));
        world.settle();
    }
    EXPECT_EQ(focused, 1);
    // An empty clock shows that the unused attempts were dropped and not left to take the focus
    // away later.
    EXPECT_EQ(world.clock.pendingCount(), 0u);
}

// Each case gets its own project with nested sources, an ignored build folder, a link inside the
// project, and a second link beside it that leads to the project itself.
class AppModelFolder : public ::testing::Test {
protected:
    AppModelFolder() : world("folder")
    {
        root = fs::path(world.folder) / "project";
        writeText(root / "README.md", "# p\n");
        writeText(root / "src" / "main.c", "int main(void) { return 0; }\n");
        writeText(root / "src" / "deep" / "x.c", "x\n");
        writeText(root / ".gitignore", "build/\n");
        writeText(root / "build" / "out.o", "o");
        fs::create_directory_symlink(root / "src", root / "src-link");
        fs::create_directory_symlink(root, fs::path(world.folder) / "project-link");
    }
    // Declared before the path because the constructor derives the path from it. It is also
    // destroyed last, as members go in reverse order.
    ModelWorld world;
    fs::path root;
};

TEST_F(AppModelFolder, OpensThroughALinkInTheFixedStepOrder)
{
    // The hooks stand in for the window and must be set before the folder opens, because opening
    // calls them.
    auto model = world.makeModel();
    int presence = 0;
    model->hooks.syncSidebarPresence = [&] { ++presence; };
    std::optional<WindowRect> frame;
    model->hooks.setWindowFrame = [&](const WindowRect &r) { frame = r; };
    model->hooks.screenVisibleFrame = [] { return WindowRect{0, 25, 1440, 876}; };

    ASSERT_TRUE(model->openFolder(world.folder + "/project-link"));
    // The folder is opened by its link but recorded by its real path. The recent list, the store
    // and later comparisons then agree on one name for it.
    EXPECT_EQ(model->workspaceRoot(), root.string());
    EXPECT_EQ(model->root()->url, root.string());
    EXPECT_EQ(world.defaults->stringArray("recentFolders"), std::vector<std::string>{root.string()});
    EXPECT_EQ(presence, 1);
    EXPECT_TRUE(model->root()->child("src-link")->isSymlink);
    // The launch counts as settled as soon as openFolder returns, since no stored tabs are waiting
    // to be restored.
    EXPECT_TRUE(model->launchOpenSettled());
    EXPECT_EQ(model->panes().size(), 1u);
    EXPECT_TRUE(model->panes()[0]->tabs().empty());

    // The whole list is compared, so a step that moves, disappears or is added fails the check.
    // The folder's children are loaded before the node is installed, which lets the sidebar start
    // with its rows.
    const std::vector<std::string> expected = {
        "[launch]   \u00b7 loadChildren(root dir)",
        "[launch]   \u00b7 root = node (installs sidebar)",
        "[launch]   \u00b7 refreshGitFileStatus",
        "[launch]   \u00b7 startWatchingWorkspace",
        "[launch]   \u00b7 workspaceSearch.setRoot",
        "[launch]   \u00b7 gitPane.setRoot (pre-fetches refs)",
        "[launch]   \u00b7 repository.setRoot",
        "[launch]   \u00b7 format/diagnostics/lsp.setRoot",
        "[launch]   \u00b7 WorkspaceStore.load",
        "[launch]   \u00b7 assistant history restore",
        "[launch]   \u00b7 restoreExpandedFolders",
        "[launch]   \u00b7 restoreSidebarLayout",
    };
    EXPECT_EQ(world.launchLabels(), expected);

    EXPECT_FALSE(frame); // applied on the next main-queue turn
    world.settle();
    // Across: (1440 - 1040) / 2 = 200. Down: 25 + (876 - 640) / 2 = 143, less 24 gives 119.
    EXPECT_EQ(frame, (WindowRect{200, 119, 1040, 640})) << "centred, 24 points above the middle";

    // The same folder through its real path: a switch does nothing.
    EXPECT_TRUE(model->switchWorkspace(root.string()));
    // A real switch would leave the model restoring until the queues run, so false here shows that
    // none was begun.
    EXPECT_FALSE(model->restoring());
    // A missing folder and a path that names a file are both refused, and the folder already open
    // stays in place.
    EXPECT_FALSE(model->openFolder(world.folder + "/missing"));
    EXPECT_FALSE(model->openFolder((root / "README.md").string()));
    EXPECT_EQ(model->workspaceRoot(), root.string());
}

TEST_F(AppModelFolder, StoredSidebarModeAndExpandedFoldersComeBack)
{
    WorkspaceState record;
    record.sidebarMode = "run";
    // The deeper folder comes before its parent and the last path lies outside the project.
    // Neither the stored order nor a foreign entry may upset the restore.
    record.expanded = {root.string() + "/src/deep", root.string() + "/src", "/elsewhere/x"};
    world.store->save(record, root.string(), *world.defaults);
    auto model = world.makeModel();
    ASSERT_TRUE(model->openFolder(root.string()));
    EXPECT_EQ(model->sidebarMode(), SidebarMode::Run);
    auto src = model->root()->child("src");
    ASSERT_TRUE(src && src->isExpanded());
    EXPECT_TRUE(src->child("deep")->isExpanded());
    EXPECT_EQ(AppModelPersistence::expandedFolderPaths(*model->root()),
              (std::vector<std::string>{root.string() + "/src", root.string() + "/src/deep"}));
    src->setExpanded(false);
    // Collapsing a parent keeps its child's own expanded state. The walk therefore goes on below
    // collapsed folders, and deep comes back open when src is opened again.
    EXPECT_EQ(AppModelPersistence::expandedFolderPaths(*model->root()), std::vector<std::string>{root.string() + "/src/deep"});

    WorkspaceState unknown;
    // Mode names are matched with their case: the stored form is lowercase, so this value names no
    // mode.
    unknown.sidebarMode = "Files";
    world.store->save(unknown, root.string(), *world.defaults);
    ASSERT_TRUE(model->openFolder(root.string()));
    EXPECT_EQ(model->sidebarMode(), SidebarMode::Run); // not a mode name: left as it was
}

TEST_F(AppModelFolder, OpeningWithoutARestoreStillMovesALegacyBottomPaneBelow)
{
    WorkspaceState record;
    // The record has no panes, just the older flag for a visible terminal. Opening the folder
    // turns that flag into a second pane holding a terminal tab.
    record.terminalVisible = true;
    world.store->save(record, root.string(), *world.defaults);
    auto model = world.makeModel();
    const Uuid before = model->activePaneID();
    ASSERT_TRUE(model->openFolder(root.string()));
    ASSERT_EQ(model->panes().size(), 2u);
    EXPECT_EQ(model->panes()[0]->id, before); // the pane that was active stays, empty
    EXPECT_TRUE(model->panes()[0]->tabs().empty());
    ASSERT_EQ(model->panes()[1]->tabs().size(), 1u);
    EXPECT_EQ(model->panes()[1]->tabs()[0]->kind, TabKind::Terminal);

    // Opening starts again from one pane, so the count falls from two to one. With restoring set,
    // the terminal pane is not added here, or the rebuild would meet it a second time.
    model->setRestoring(true); // a restore leaves it to the rebuild
    ASSERT_TRUE(model->openFolder(root.string()));
    EXPECT_EQ(model->panes().size(), 1u);
}

// Each block makes its own model, so a folder or sidebar state from one launch cannot carry over
// into the next.
TEST_F(AppModelFolder, LaunchInputsOpenTheFolderOrTheFileAlone)
{
    {
        auto model = world.makeModel();
        EXPECT_TRUE(model->handleLaunch(LaunchInputs{root.string(), std::nullopt}));
        world.settle();
        EXPECT_EQ(model->workspaceRoot(), root.string());
        EXPECT_FALSE(model->persistence().collapseSidebarOnLoad());
    }
    {
        auto model = world.makeModel();
        EXPECT_TRUE(model->handleLaunch(LaunchInputs{std::nullopt, (root / "src" / "main.c").string()}));
        world.settle();
        // A file given alone opens no workspace, not even its parent folder, and the sidebar is
        // collapsed because it has nothing to show.
        EXPECT_EQ(model->workspaceRoot(), std::nullopt);
        EXPECT_TRUE(model->sidebarCollapsed()) << "without a split view the model holds the collapse";
        EXPECT_EQ(model->panesAndTabs().activeDocumentURL(), (root / "src" / "main.c").string());
        EXPECT_EQ(model->activePane()->text(), "int main(void) { return 0; }\n");
    }
    {
        auto model = world.makeModel();
        // A missing folder and inputs that name nothing both report false, which tells the caller
        // that the launch opened nothing.
        EXPECT_FALSE(model->handleLaunch(LaunchInputs{world.folder + "/missing", std::nullopt}));
        EXPECT_FALSE(model->handleLaunch(LaunchInputs{}));
    }
}

TEST_F(AppModelFolder, FileOverTheSizeLimitIsRefusedWithAWarning)
{
    // The source file is 29 bytes long, so a limit of 10 makes a small file stand for an oversized
    // one.
    world.openSizeLimit = 10;
    auto model = world.makeModel();
    model->openFile((root / "src" / "main.c").string());
    world.settle();
    ASSERT_TRUE(model->warning());
    EXPECT_EQ(model->warning()->label, "Couldn't open main.c");
    // The refusal must not leave an empty tab behind.
    EXPECT_TRUE(model->activePane()->tabs().empty());
}

// Unsaved text reaches the store once typing pauses, and while it does not
// pause at most the longest wait after the first edit not yet stored: a
// key every 0.4 s, one a second, or a fast burst, each edit is stored
// within that wait of being made.
TEST_F(AppModelFolder, TextEditsReachTheStoreWithinTheLongestWaitHoweverTheTypingGoesOn)
{
    using namespace std::chrono_literals;
    // The gaps between keys cover typing slower and faster than the save delay. The trace names
    // the gap, so a failure tells which speed broke the rule.
    for (const std::chrono::milliseconds every : {400ms, 1000ms, 50ms}) {
        SCOPED_TRACE(every.count());
        auto model = world.makeModel();
        ASSERT_TRUE(model->openFolder(root.string()));
        model->openFile((root / "src" / "main.c").string());
        world.settle();
        auto pane = model->activePane();
        tamb::testing::LandedTally edits;
        ASSERT_NO_FATAL_FAILURE(tamb::testing::checkEachLandsWithin(
            AppModelPersistence::unsavedTextLongestWait, every, 6s, 8s,
            [&](size_t n) {
                // The number in the text identifies the edit. The model learns of the change
                // through the second call, so both are needed for each key.
                pane->setText("edit " + std::to_string(n));
                model->noteTextEdited();
            },
            [&] {
                // Time moves in steps of 10 ms with the queues drained after each, so a save is
                // noticed within 10 ms of the moment it lands.
                world.clock.advance(10ms);
                world.settle();
            },
            [&]() -> std::optional<size_t> {
                const auto state = world.store->state(root.string(), *world.defaults);
                // Before the first save the record may have no pane, no tab or no unsaved text,
                // and each of these means that nothing has landed. Otherwise the five characters
                // of the prefix are skipped, so "edit 12" gives 12.
                if (!state.panes.empty() && !state.panes[0].openTabs.empty() && state.panes[0].openTabs[0].unsaved)
                    return std::stoul(state.panes[0].openTabs[0].unsaved->substr(5));
                return std::nullopt;
            },
            "edit", "not stored yet", edits));
        EXPECT_EQ(edits.landed, edits.made);
        // Puts the file's own text back and stores at once. The next round opens the same folder
        // from the same store and would otherwise start with an edit number left by this one.
        pane->setText("int main(void) { return 0; }\n");
        model->persistence().flushSession();
    }
}

// Selecting a tab already refreshes the record. Later parts change panes and layout directly, so
// they call persistTabs before they read it again.
TEST(AppModelPersistence, SnapshotOfPanesTabsAndLayout)
{
    ModelWorld world("snapshot");
    auto model = world.makeModel();
    auto pane = model->activePane();
    auto a = documentTab("/w/a.c", "a");
    auto b = documentTab("/w/b.c", "b");
    // A transient tab is left out of the record. Of a, b and c only a and c are stored, and the
    // active index 1, which was b's place, now points at c.
    b->transient = true;
    auto c = documentTab("/w/c.c", "c");
    pane->setTabs({a, b, c});
    model->selectTab(pane, b);
    auto stored = model->workspace();
    ASSERT_EQ(stored.panes.size(), 1u);
    ASSERT_EQ(stored.panes[0].openTabs.size(), 2u);
    EXPECT_EQ(stored.panes[0].activeTabIndex, 1);
    // A document is the default kind and is stored without a name, while other kinds are written
    // out.
    EXPECT_EQ(stored.panes[0].openTabs[0].kind, std::nullopt);

    auto terminal = std::make_shared<EditorTab>(TabKind::Terminal);
    // This pane's one tab is transient. The pane is still stored, empty and without an active
    // index, so that the stored panes keep matching the parts of the layout.
    auto transientOnly = std::make_shared<EditorPane>();
    transientOnly->setTabs({terminal});
    terminal->transient = true;
    transientOnly->setActiveTabID(terminal->id);
    model->setPanes({pane, transientOnly});
    model->setLayout(PaneLayout::makeSplit(Uuid::random(), SplitOrientation::Vertical, {0.7, 0.3},
                                           {PaneLayout::leaf(pane->id), PaneLayout::leaf(transientOnly->id)}));
    // The active pane is stored as an index, and an identifier that matches no pane falls back to
    // 0.
    model->setActivePaneID(Uuid::random());
    model->persistence().persistTabs();
    stored = model->workspace();
    ASSERT_EQ(stored.panes.size(), 2u);
    EXPECT_TRUE(stored.panes[1].openTabs.empty());
    EXPECT_EQ(stored.panes[1].activeTabIndex, std::nullopt);
    EXPECT_EQ(stored.activePaneIndex, 0);
    EXPECT_EQ(stored.splitOrientation, "vertical");
    // For a split in two, the stored fraction is the share of the first part, here 0.7 of 0.7 and
    // 0.3.
    EXPECT_DOUBLE_EQ(*stored.editorSplitFraction, 0.7);

    model->setPanes({pane});
    model->setLayout(PaneLayout::leaf(pane->id));
    model->persistence().persistTabs();
    EXPECT_EQ(model->workspace().splitOrientation, "vertical"); // a single pane keeps the last split's
    EXPECT_EQ(world.store->state(model->untitledStoreKey(), *world.defaults).panes.size(), 1u);

    model->setRestoring(true);
    pane->setText("not while restoring");
    model->persistence().persistTabs();
    EXPECT_NE(model->workspace().panes[0].openTabs[1].unsaved, "not while restoring");
}

// The result is a pair of inline text and backup reference. Unsaved text fills exactly one of the
// two, and a tab without unsaved changes fills neither.
TEST(AppModelPersistence, UnsavedTextInlineUpToTheLimitThenInABackupWrittenOnce)
{
    ModelWorld world("unsaved");
    auto model = world.makeModel();
    EditorTab tab(TabKind::Document);
    tab.isUntitled = true;
    EXPECT_EQ(model->persistence().persistUnsavedBuffer(tab).first, ""); // empty untitled text is stored, not absent

    // 65536 bytes is the largest text kept inline. One byte more, as in the next step, goes to a
    // backup file.
    tab.text = std::string(65536, 'a');
    auto [inlineText, file] = model->persistence().persistUnsavedBuffer(tab);
    EXPECT_EQ(inlineText->size(), 65536u);
    EXPECT_EQ(file, std::nullopt);

    tab.text = std::string(65537, 'b');
    auto first = model->persistence().persistUnsavedBuffer(tab);
    ASSERT_TRUE(first.second);
    EXPECT_EQ(first.first, std::nullopt);
    const std::string ref = *first.second;
    const auto path = *world.buffers->filePath(ref);
    EXPECT_EQ(workspace_test::readText(path), tab.text);
    // Deleting the file makes a repeated write visible, because it would bring the file back.
    // Flushing the pending writes below rules out one that is merely late.
    fs::remove(path); // a second snapshot of the same text must not write again
    EXPECT_EQ(model->persistence().persistUnsavedBuffer(tab).second, ref);
    world.buffers->flushPending();
    EXPECT_FALSE(fs::exists(path));

    tab.text = "small again";
    EXPECT_EQ(model->persistence().persistUnsavedBuffer(tab).first, "small again");
    // The tab remembers its backup reference, which is how an unchanged text avoids a second
    // write. Once the text is inline again the reference must go, or it would point at outdated
    // text.
    EXPECT_EQ(tab.unsavedRef, std::nullopt);

    EditorTab clean(TabKind::Document);
    clean.url = "/w/a.c";
    clean.text = clean.savedText = "same";
    EXPECT_EQ(model->persistence().persistUnsavedBuffer(clean), (std::pair<std::optional<std::string>, std::optional<std::string>>{}));
}

TEST(AppModelPersistence, FailedBackupKeepsTheTextInlineAndWarns)
{
    ModelWorld world("nobackup");
    // A store without a folder cannot write backups. It is replaced before the model is made,
    // because a model receives a plain pointer to the store and would keep the old one.
    world.buffers = std::make_unique<UnsavedBufferStore>(std::nullopt);
    auto model = world.makeModel();
    EditorTab tab(TabKind::Document);
    tab.url = world.folder + "/w/notes.txt";
    tab.savedText = "old";
    // At 100000 bytes this is above the inline limit and would normally go to a file. When that
    // fails, the limit gives way, as losing the text would be worse than a large record.
    tab.text = std::string(100000, 'x');
    auto [inlineText, file] = model->persistence().persistUnsavedBuffer(tab);
    EXPECT_EQ(inlineText, tab.text);
    EXPECT_EQ(file, std::nullopt);
    ASSERT_TRUE(model->warning());
    EXPECT_EQ(model->warning()->label, "Couldn't store unsaved changes to notes.txt");
    EXPECT_EQ(model->warning()->detail, "they're being kept in app preferences instead, which slows every save until "
                                        "the file is written to disk.");
}

TEST(AppModelPersistence, ViewStateSavedOnlyWhenItChanged)
{
    ModelWorld world("viewstate");
    auto model = world.makeModel();
    auto pane = model->activePane();
    fill(*model, pane, {documentTab("/w/a.c", "a")});
    FileViewState state{1, 2, {{1, 0}}, std::nullopt, std::nullopt};
    // The callback returns the same state both times, so the second save has nothing new to store.
    pane->currentViewState = [&] { return state; };
    model->saveFileViewState();
    const auto saved = world.store->state(model->untitledStoreKey(), *world.defaults).lastSaved;
    // The wall clock is moved so that another write would carry a different time. An unchanged
    // lastSaved then proves that nothing was written.
    world.clock.setWallTime(1000);
    model->saveFileViewState();
    EXPECT_EQ(world.store->state(model->untitledStoreKey(), *world.defaults).lastSaved, saved);
    EXPECT_EQ(model->workspace().files.at("/w/a.c"), state);
}

TEST(AppModelClosing, UntitledTextAsksFirstAndIsDiscardedOnlyWhenTheUserSaysSo)
{
    ModelWorld world("close");
    auto model = world.makeModel();
    model->newUntitledTab();
    // 70000 bytes exceeds the inline limit of 65536, so the record holds a reference and
    // discarding has two things to remove: the record and the file.
    model->activePane()->setText(std::string(70000, 'u')); // large: a backup file
    // False means that the window must not close yet. The prompt is raised and the text is already
    // in the store by the time the call returns, so waiting for an answer risks nothing.
    EXPECT_FALSE(model->persistence().requestClose());
    EXPECT_TRUE(model->prompts().untitledClose);
    auto record = world.store->state(model->untitledStoreKey(), *world.defaults);
    ASSERT_TRUE(record.holdsUnsavedText());
    const std::string ref = *record.panes[0].openTabs[0].unsavedFile;
    // Declining returns false as well: the prompt goes away and both window and text stay.
    EXPECT_FALSE(model->persistence().answerUntitledClose(false));
    EXPECT_FALSE(model->prompts().untitledClose);
    EXPECT_TRUE(world.store->state(model->untitledStoreKey(), *world.defaults).holdsUnsavedText());

    model->persistence().flushSession(); // quitting keeps it as well
    EXPECT_TRUE(world.store->load(*world.defaults).contains(model->untitledStoreKey()));

    EXPECT_FALSE(model->persistence().requestClose());
    EXPECT_TRUE(model->persistence().answerUntitledClose(true));
    EXPECT_FALSE(world.store->load(*world.defaults).contains(model->untitledStoreKey()));
    // The backup file is removed on the store's own queue, so the check has to wait for that queue
    // before it looks at the disk.
    world.buffers->queue().waitUntilIdleBlocking();
    EXPECT_FALSE(fs::exists(*world.buffers->filePath(ref)));

    // A window with no unsaved text may close at once, without a prompt.
    auto clean = world.makeModel();
    EXPECT_TRUE(clean->persistence().requestClose());
}

TEST(AppModelClosing, OpeningAFolderIntoAnUntitledWindowKeepsItsUnsavedText)
{
    ModelWorld world("untitled-open");
    fs::create_directories(world.folder + "/proj");
    auto model = world.makeModel();
    model->newUntitledTab();
    model->activePane()->setText("draft");
    // The key is read before the folder opens, so the lookup below names the record this window
    // had while it was untitled.
    const std::string key = model->untitledStoreKey();
    ASSERT_TRUE(model->openFolder(world.folder + "/proj"));
    auto record = world.store->state(key, *world.defaults);
    ASSERT_EQ(record.panes.size(), 1u);
    EXPECT_EQ(record.panes[0].openTabs[0].unsaved, "draft");

    auto empty = world.makeModel();
    // Stores a record even for an empty window, so that its removal on opening the folder can be
    // observed.
    empty->persistence().persistTabs();
    const std::string emptyKey = empty->untitledStoreKey();
    ASSERT_TRUE(world.store->load(*world.defaults).contains(emptyKey));
    ASSERT_TRUE(empty->openFolder(world.folder + "/proj"));
    EXPECT_FALSE(world.store->load(*world.defaults).contains(emptyKey)); // nothing to keep: forgotten
}


// Writes its name and each folder it is given to a list shared with the other features, which
// records their order relative to one another. A dash stands for no folder. The list is held by
// reference and must outlive any call.
struct RecordedFeature : WorkspaceRootFeature {
    RecordedFeature(std::string featureName, std::vector<std::string> &sharedLog) : name(std::move(featureName)), log(sharedLog) {}
    void setRoot(const std::optional<std::string> &root) override { log.push_back(name + ":" + root.value_or("-")); }
    std::string name;
    std::vector<std::string> &log;
};

TEST_F(AppModelFolder, FeaturesGetTheFolderInOrderAndSidebarPagesFollowTheMode)
{
    auto model = world.makeModel();
    std::vector<std::string> log;
    for (auto [slot, name] : {std::pair{&model->features.workspaceSearch, "search"},
                              {&model->features.repository, "repository"}, {&model->features.format, "format"},
                              {&model->features.diagnostics, "diagnostics"}, {&model->features.lsp, "lsp"}})
        *slot = std::make_shared<RecordedFeature>(name, log);
    // The source-control state is the model's own; it takes the folder
    // between the search and the repository browser.
    auto gitPaneRoot = model->gitPane().changed.connect([&](GitPaneState::Property property) {
        // Taking a folder starts the loading of branches, so the moment that flag turns on marks
        // the git step's place among the recorded features.
        if (property == GitPaneState::Property::IsLoadingBranches && model->gitPane().isLoadingBranches())
            log.push_back("git:" + model->gitPane().root().value_or("-"));
        if (property == GitPaneState::Property::ChangeReaders) log.push_back("git reader");
    });
    ASSERT_TRUE(model->openFolder(root.string()));
    const std::string r = root.string();
    EXPECT_EQ(log, (std::vector<std::string>{"search:" + r, "git:" + r, "repository:" + r, "format:" + r,
                                             "diagnostics:" + r, "lsp:" + r}));
    log.clear();
    // Entering the search page hands the folder to the search again, and entering the git page
    // registers a reader of changes. A page's work is thus tied to a change of mode.
    model->setSidebarMode(SidebarMode::Search);
    model->setSidebarMode(SidebarMode::Search); // same mode: no step runs
    model->setSidebarMode(SidebarMode::Git);
    EXPECT_EQ(log, (std::vector<std::string>{"search:" + r, "git reader"}));
    EXPECT_EQ(model->gitPane().root(), r);
    // One flush for files to search and one for search to git. The repeated search mode adds none.
    EXPECT_EQ(model->watcher().deferredWatcherFlushes(), 2);
    // The mode is stored one second after the change: at 999 ms the record still says files, and
    // the last millisecond brings git.
    world.clock.advance(std::chrono::milliseconds(999));
    world.settle();
    EXPECT_EQ(world.store->state(r, *world.defaults).sidebarMode, "files");
    world.clock.advance(std::chrono::milliseconds(1));
    world.settle();
    EXPECT_EQ(world.store->state(r, *world.defaults).sidebarMode, "git");
}

TEST_F(AppModelFolder, SwitchingFoldersEndsChatsAndTerminalsThenRestoresTheOther)
{
    const fs::path other = fs::path(world.folder) / "other";
    writeText(other / "o.c", "o\n");
    WorkspaceState record;
    PersistedTab tab;
    tab.path = (other / "o.c").string();
    // One pane with one tab and active index 0, which the switch below should bring back as the
    // active document.
    record.panes = {PersistedPane{{tab}, 0}};
    world.store->save(record, other.string(), *world.defaults);

    // A terminal that runs no process and counts how often it is ended. It reports no current
    // directory, so the record has to fall back on the start directory.
    struct RecordedTerminal : TerminalTabSession {
        Uuid id() const override { return sessionID; }
        std::optional<std::string> currentDirectory() const override { return std::nullopt; }
        std::optional<std::string> startDirectory() const override { return "/start"; }
        std::string title() const override { return "zsh"; }
        int columns() const override { return 120; }
        int rows() const override { return 40; }
        void terminate() override { ++terminated; }
        Uuid sessionID = Uuid::random();
        int terminated = 0;
    };
    auto chats = std::make_shared<workspace_test::RecordedChats>();
    auto model = world.makeModel();
    model->chats = chats;
    ASSERT_TRUE(model->openFolder(root.string()));
    auto terminal = std::make_shared<EditorTab>(TabKind::Terminal);
    auto session = std::make_shared<RecordedTerminal>();
    terminal->terminalSession = session;
    auto chatTab = std::make_shared<EditorTab>(TabKind::Assistant);
    chatTab->assistantState = chats->own; // the window's own chat, ended once
    fill(*model, model->activePane(), {terminal, chatTab});

    auto stored = model->workspace().panes[0].openTabs[0];
    EXPECT_EQ(stored.kind, "terminal");
    EXPECT_EQ(stored.terminalCWD, "/start");
    EXPECT_EQ(stored.terminalCols, 120);
    EXPECT_EQ(stored.terminalID, session->sessionID.toString());

    // The target is checked before anything is torn down, so a failed switch leaves the running
    // terminal alone.
    EXPECT_FALSE(model->switchWorkspace(world.folder + "/missing"));
    EXPECT_EQ(session->terminated, 0);
    EXPECT_TRUE(model->switchWorkspace(other.string()));
    EXPECT_EQ(session->terminated, 1);
    EXPECT_EQ(chats->own->ended, 1);
    // The switch returns before the stored tabs are back. Restoring stays set until the queued
    // work has run, and only then is the other folder's document active.
    EXPECT_TRUE(model->restoring());
    world.settle();
    EXPECT_FALSE(model->restoring());
    EXPECT_EQ(model->panesAndTabs().activeDocumentURL(), (other / "o.c").string());
    // The old folder's record was flushed before the switch.
    EXPECT_EQ(world.store->state(root.string(), *world.defaults).panes[0].openTabs.size(), 2u);
}

TEST_F(AppModelFolder, ActivationRemembersTheFolderToReopen)
{
    auto model = world.makeModel();
    // Activating a window without a folder writes nothing, so it cannot erase the folder
    // remembered from another window.
    model->windowBecameKey();
    EXPECT_EQ(world.defaults->string("lastRootPath"), std::nullopt);
    ASSERT_TRUE(model->openFolder(root.string()));
    model->windowBecameKey();
    EXPECT_EQ(world.defaults->string("lastRootPath"), root.string());
}

TEST_F(AppModelFolder, StoredWindowFrameIsAppliedOnceAndOwnChangesAreNotRecordedBack)
{
    auto model = world.makeModel();
    std::optional<WindowRect> current = WindowRect{0, 0, 500, 500};
    int applied = 0;
    // These two hooks act as the window. The new frame is kept before it is reported back, the way
    // a real window announces a change the model itself asked for.
    model->hooks.windowFrame = [&] { return current; };
    model->hooks.setWindowFrame = [&](const WindowRect &r) {
        ++applied;
        current = r;
        model->persistence().noteWindowFrameChanged(r); // the window reports the change back
    };
    WorkspaceState record;
    // A stored width of 150 is below what the model accepts, so the window keeps its frame.
    record.windowFrame = "{{0, 0}, {150, 900}}";
    world.store->save(record, root.string(), *world.defaults);
    ASSERT_TRUE(model->openFolder(root.string()));
    world.settle();
    EXPECT_EQ(applied, 0); // too small

    record.windowFrame = "{{10.4, 20.6}, {800.2, 600.7}}";
    world.store->save(record, root.string(), *world.defaults);
    ASSERT_TRUE(model->openFolder(root.string()));
    world.settle();
    EXPECT_EQ(applied, 1);
    // The frame is rounded outwards to whole points. Left 10.4 becomes 10 and right 810.6 becomes
    // 811, a width of 801. Top 20.6 becomes 20 and bottom 621.3 becomes 622, a height of 602.
    EXPECT_EQ(current, (WindowRect{10, 20, 801, 602}));
    EXPECT_EQ(model->workspace().windowFrame, "{{10.4, 20.6}, {800.2, 600.7}}"); // not written back
    // The suppression must end once the frame is applied, or later resizing by the user would go
    // unrecorded.
    EXPECT_FALSE(model->persistence().suppressWindowFrameSave());

    // Applying an equal frame might bring no report from the window. Raising the suppression here
    // could leave it set, so this path does nothing.
    model->persistence().applyStoredWindowFrame(); // equal to the current frame: nothing
    EXPECT_FALSE(model->persistence().suppressWindowFrameSave());
    EXPECT_EQ(applied, 1);

    model->persistence().noteWindowFrameChanged({5, 5, 900.5, 700}); // the user resizes
    // The right edge at 905.5 rounds up to 906, less 5 gives 901. The model's own record changes
    // at once, while the store follows after the delay of a second.
    EXPECT_EQ(model->workspace().windowFrame, "{{5, 5}, {901, 700}}");
    world.clock.advance(std::chrono::seconds(1));
    world.settle();
    EXPECT_EQ(world.store->state(root.string(), *world.defaults).windowFrame, "{{5, 5}, {901, 700}}");
}

TEST_F(AppModelFolder, GitStatusOfARealRepositoryArrivesOnTheMainQueue)
{
    const std::string r = root.string();
    const std::string quiet = " >/dev/null 2>&1";
    // The path is quoted for the shell because a temporary folder may contain spaces.
    ASSERT_EQ(std::system(("git -C '" + r + "' init -q" + quiet).c_str()), 0);
    ASSERT_EQ(std::system(("git -C '" + r + "' -c user.email=t@t -c user.name=t add README.md" + quiet).c_str()), 0);
    // The identity is passed on the command line, so the commit does not depend on the git
    // settings of the machine.
    ASSERT_EQ(std::system(("git -C '" + r + "' -c user.email=t@t -c user.name=t commit -qm init" + quiet).c_str()), 0);
    // Changed after the commit and not staged, so git reports the file as modified.
    writeText(root / "README.md", "changed\n");
    AppModel::Services services;
    auto model = world.makeModel();
    // The world's model skips the scan; this one runs it.
    services.defaults = world.defaults.get();
    // The services are plain pointers to objects that the world owns, and the world has to outlive
    // the model.
    services.store = world.store.get();
    services.buffers = world.buffers.get();
    services.clock = &world.clock;
    services.mainQueue = &world.mainQueue;
    services.backgroundQueue = &world.backgroundQueue;
    // Subprocess work shares the background queue, so settling the world covers the git scan too.
    services.subprocessQueue = &world.backgroundQueue;
    services.perfLog = world.perfLog.get();
    model = AppModel::make(services);
    ASSERT_TRUE(model->openFolder(r));
    // The scan has not delivered anything when openFolder returns. Its result arrives with the
    // queues, which raises the generation from 0 to 1.
    EXPECT_EQ(model->git().gitStatusGeneration(), 0);
    world.settle();
    EXPECT_EQ(model->git().gitStatusGeneration(), 1);
    // The status is keyed by the path relative to the repository, not by the full path.
    ASSERT_TRUE(model->git().gitFileStatus().contains("README.md"));
    EXPECT_EQ(model->git().gitFileStatus().at("README.md"), GitStatusKind::Modified);
}

TEST(AppModelChats, ChatListSnapshotAndLanguageOverride)
{
    ModelWorld world("chats");
    auto chats = std::make_shared<workspace_test::RecordedChats>();
    // Given out of order on purpose: the record holds them sorted, so an unchanged set always
    // gives the same stored list.
    chats->hubBookmarks = {"b", "a"};
    chats->hubTaskWorktree = true;
    auto model = world.makeModel();
    model->chats = chats;
    auto chatTab = std::make_shared<EditorTab>(TabKind::Assistant);
    chatTab->assistantState = std::make_shared<workspace_test::RecordedChat>("conv-1");
    fill(*model, model->activePane(), {documentTab("/w/a.c", "a"), chatTab});
    model->persistence().persistAssistantSessions();
    const auto &stored = model->workspace();
    EXPECT_EQ(stored.assistantBookmarks, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(stored.assistantTaskWorktree, true);
    EXPECT_EQ(stored.panes[0].openTabs[1].assistantSessionID, "conv-1");

    model->persistence().setActiveLanguageOverride(std::string("rust"));
    // Filling the pane selected its first tab, so the override belongs to the document and not to
    // the chat beside it.
    EXPECT_EQ(model->workspace().panes[0].openTabs[0].languageOverride, "rust");
    const auto saved = world.store->state(model->untitledStoreKey(), *world.defaults).lastSaved;
    // Moving the wall clock again exposes an unwanted write, which would change lastSaved.
    world.clock.setWallTime(5000);
    model->persistence().setActiveLanguageOverride(std::string("rust")); // the same value: nothing persisted
    EXPECT_EQ(world.store->state(model->untitledStoreKey(), *world.defaults).lastSaved, saved);
}

TEST(AppModelChats, TheActiveChatIsTheActiveTabsElseTheWindowsOwn)
{
    ModelWorld world("chat-lookups");
    auto chats = std::make_shared<workspace_test::RecordedChats>();
    auto model = world.makeModel();
    model->chats = chats;
    auto shared = std::make_shared<workspace_test::RecordedChat>("shared");
    auto left = model->activePane();
    auto right = std::make_shared<EditorPane>();
    model->setPanes({left, right});
    auto leftChat = std::make_shared<EditorTab>(TabKind::Assistant);
    leftChat->assistantState = shared;
    fill(*model, left, {documentTab("/w/a.c", "a"), leftChat}); // the chat in the background
    auto rightChat = std::make_shared<EditorTab>(TabKind::Assistant);
    rightChat->assistantState = shared;
    fill(*model, right, {rightChat});
    // The window's own chat comes first. The shared chat is open in two tabs but is listed once.
    EXPECT_EQ(model->chatTabs().allAssistantStates(), (std::vector<std::shared_ptr<AssistantTabChat>>{chats->own, shared}));
    // The right pane was filled last and is active with the shared chat in front. After the left
    // pane is activated its front tab is a document, so the window's own chat answers.
    EXPECT_EQ(model->chatTabs().activeAssistantState(), shared);
    model->activatePane(left);
    EXPECT_EQ(model->chatTabs().activeAssistantState(), chats->own);
}

TEST(AppModelQueries, FindMirroredPathsAndOpenDocuments)
{
    ModelWorld world("find");
    auto model = world.makeModel();
    EXPECT_FALSE(model->canFind());
    std::set<std::string> watched;
    // The set is copied because the hook receives it by reference. Each call replaces the former
    // set, so the last one is what the check sees.
    model->hooks.watchOpenFiles = [&](const std::set<std::string> &paths) { watched = paths; };
    auto markdown = documentTab("/w/readme.md", "# r");
    markdown->previewing = true;
    fill(*model, model->activePane(), {markdown, documentTab("/w/a.c", "a"), documentTab("/w/a.c", "a")});
    // A previewed Markdown file can still be searched, while the previewed HTML page below cannot.
    EXPECT_TRUE(model->canFind());
    auto page = documentTab("/w/page.html", "<p>");
    page->previewing = true;
    auto tabs = model->activePane()->tabs();
    tabs.push_back(page);
    model->activePane()->setTabs(tabs);
    model->selectTab(model->activePane(), page);
    EXPECT_FALSE(model->canFind());
    // Both previewed files are left out, and the two tabs on a.c share one entry.
    EXPECT_EQ(model->mirroredPaths(), std::set<std::string>{"/w/a.c"});
    // The watched set also includes the previewed files, since a preview has to follow changes on
    // disk as well.
    EXPECT_EQ(watched, (std::set<std::string>{"/w/a.c", "/w/page.html", "/w/readme.md"}));
    // Documents are counted by tab, so a.c counts twice: two previews and two copies make four.
    EXPECT_EQ(model->openDocuments().size(), 4u);
}

} // namespace
} // namespace tamb
