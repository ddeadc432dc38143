/*
 * Drives the sidebar of a real AppModel through a fake split view and a fake search feature, both
 * of which log the calls they get. SidebarWorld ties them to a small folder on disk, a clock moved
 * by hand and queues that run on request. A test changes the fake's width or collapse, tells the
 * model about it, then advances time to see what is kept in the workspace state at once and what
 * reaches the store a second later. The fakes announce nothing themselves, so each simulated
 * layout needs its own sidebarLayoutChanged call. The split is handed over as a raw pointer and
 * has to be detached before it goes.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "workspace-tools/FileNode.h"
#include "workspace/SidebarSplitController.h"
#include "workspace/tests/AppModelSupport.h"

namespace tamb {
namespace {

using namespace workspace_test;
namespace fs = std::filesystem;

// A split view without widgets: columns that take the sizes they are
// given, and a log of what the model asked.
struct RecordedSplit final : SidebarSplitController {
    bool collapsed = false;
    double width = 230;    // the column as laid out
    double remembered = 230; // where the divider sits underneath a collapse
    bool focus = false;
    std::vector<std::string> log;

    bool hasSidebarItem() const override { return true; }
    bool isSidebarCollapsed() const override { return collapsed; }
    // Collapsing sets the width to 0 but keeps the remembered one. With the divider placed at 310,
    // a collapse gives 0 and the next expand gives 310 again.
    void setSidebarCollapsed(bool value) override
    {
        log.push_back(value ? "collapse" : "expand");
        collapsed = value;
        width = value ? 0 : remembered;
    }
    double sidebarWidth() const override { return width; }
    bool hasArrangedColumns() const override { return true; }
    // Under a collapse only the remembered width moves, so the column stays at 0 until it expands.
    // The log drops any fraction: 230.0 is written as "divider 230".
    void placeDivider(double value) override
    {
        log.push_back("divider " + std::to_string(int(value)));
        remembered = value;
        if (!collapsed) width = value;
    }
    void layoutNow() override { log.push_back("layout"); }
    // Flips the flag and leaves the width alone, unlike setSidebarCollapsed. Tests set the widths
    // in between by hand, as an animation would pass through them.
    void toggleSidebar() override
    {
        log.push_back("toggle");
        collapsed = !collapsed;
    }
    bool sidebarHasFocus() const override { return focus; }
};

// Keeps the calls in one list, so tests can compare their order as well as their arguments. An
// absent root or URL is written as "-".
struct SearchRecorder final : WorkspaceSearchFeature {
    std::vector<std::string> log;
    void setRoot(const std::optional<std::string> &root) override { log.push_back("root " + root.value_or("-")); }
    void present() override { log.push_back("present"); }
    void dismiss() override { log.push_back("dismiss"); }
    void setQuery(const std::string &query) override { log.push_back("query " + query); }
    void requestFocus() override { log.push_back("focus"); }
    void markResultsStale() override { log.push_back("stale"); }
    bool noting = false; // a query is set
    void noteBufferEdited(const std::optional<std::string> &url) override { log.push_back("edited " + url.value_or("-")); }
    bool notesBufferEdits() const override { return noting; }
};

// The split is declared before the model and so outlives it during destruction; the model holds a
// plain pointer to it.
struct SidebarWorld {
    ModelWorld world;
    RecordedSplit split;
    std::shared_ptr<AppModel> model;
    std::string root;

    explicit SidebarWorld(const std::string &name) : world(name)
    {
        root = world.folder + "/w";
        // One file three folders deep, one two deep and one at the top, which gives the reveal
        // test a chain of folders to expand.
        for (const char *file : {"a/b/c/deep.txt", "a/b/other.txt", "top.txt"}) {
            fs::create_directories((fs::path(root) / file).parent_path());
            writeText(fs::path(root) / file, "x");
        }
        model = world.makeModel();
        model->sidebar().setSplitController(&split);
    }
    // Runs before any member is destroyed, so both the model and the split are still there. It
    // dereferences the model, so a test that gives its model away must put another in its place.
    ~SidebarWorld() { model->sidebar().setSplitController(nullptr); }
    // Reads what was saved for the folder, in contrast to the model's workspace(), which holds
    // changes not yet saved.
    WorkspaceState stored() { return world.store->state(root, *world.defaults); }
    // Moves the clock first and then runs the queues, so work that came due within the step is
    // done on return. The cast turns fractions such as 0.45 seconds into the clock's own unit.
    void advance(double secondsToPass)
    {
        world.clock.advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(secondsToPass)));
        world.settle();
    }
};

TEST(SidebarLayout, AFolderOpensAtTheStoredWidthAndAStoredCollapseOpensCollapsed)
{
    {
        SidebarWorld w("restore-default");
        ASSERT_TRUE(w.model->openFolder(w.root));
        // Nothing was stored for this folder, so the divider goes to 230 and the sidebar is
        // expanded explicitly, although the fake was never collapsed.
        EXPECT_EQ(w.split.log, (std::vector<std::string>{"divider 230", "layout", "expand"}));
        EXPECT_FALSE(w.model->sidebar().pendingSidebarRestore());
    }
    {
        SidebarWorld w("restore-collapsed");
        WorkspaceState state;
        state.sidebarWidth = 310;
        state.sidebarCollapsed = true;
        state.sidebarMode = "git";
        // Saved under the same root before the folder opens, since opening is what reads it.
        w.world.store->save(state, w.root, *w.world.defaults);
        ASSERT_TRUE(w.model->openFolder(w.root));
        EXPECT_EQ(w.split.log, (std::vector<std::string>{"divider 310", "collapse"}))
            << "the divider is placed first, so the sidebar expands at its width";
        EXPECT_EQ(w.model->sidebarMode(), SidebarMode::Git);
        w.model->activateSidebarMode(SidebarMode::Files);
        // Activating a mode expanded the sidebar: the fake's width went from 0 back to the 310
        // placed before the collapse.
        EXPECT_EQ(w.split.width, 310);
        w.world.settle();
        w.advance(1.0);
        EXPECT_EQ(w.stored().sidebarMode, "files") << "a later mode change is saved a second later";
    }
}

TEST(SidebarLayout, DraggingTheDividerStoresTheWidthAndSavesASecondLater)
{
    SidebarWorld w("drag");
    ASSERT_TRUE(w.model->openFolder(w.root));
    // A drag in two steps: the column takes its new width, then the model is told that the layout
    // changed.
    w.split.width = 300;
    w.model->sidebar().sidebarLayoutChanged();
    EXPECT_EQ(w.model->workspace().sidebarWidth, 300) << "in the state at once";
    // Half a second is short of the delay; the next 0.6 bring the total to 1.1 seconds and pass
    // it.
    w.advance(0.5);
    EXPECT_NE(w.stored().sidebarWidth, 300);
    w.advance(0.6);
    EXPECT_EQ(w.stored().sidebarWidth, 300) << "saved one second after the last change";

    // Exactly 1 is the edge of the refused range, so the earlier 300 must survive.
    w.split.width = 1;
    w.model->sidebar().sidebarLayoutChanged();
    EXPECT_EQ(w.model->workspace().sidebarWidth, 300) << "a width of 1 point or less is never stored";
}

TEST(SidebarLayout, QuickRepeatedTogglesSettleAtTheStoredWidthAndStoreNoAnimationWidths)
{
    SidebarWorld w("toggle");
    ASSERT_TRUE(w.model->openFolder(w.root));
    // Stores 260 as the width to return to. The log is cleared afterwards, so its last entry can
    // only come from the toggles.
    w.split.width = 260;
    w.model->sidebar().sidebarLayoutChanged();
    w.split.log.clear();
    std::vector<bool> slides;
    w.model->sidebar().slideDetailPane = [&](bool sliding) { slides.push_back(sliding); };

    w.model->sidebar().toggleSidebar(); // collapsing
    EXPECT_TRUE(w.model->panesResizing());
    EXPECT_TRUE(w.model->sidebar().sidebarToggling());
    // The widths 120 and 180 stand for frames of the slide. Were either stored, the sidebar would
    // settle at it instead of 260.
    w.split.width = 120; // mid-animation
    w.model->sidebar().sidebarLayoutChanged();
    w.model->sidebar().toggleSidebar(); // back out before the first ended
    w.split.width = 180;
    w.model->sidebar().sidebarLayoutChanged();
    EXPECT_EQ(w.model->workspace().sidebarWidth, 260) << "widths seen during a toggle are not stored";

    // No time passes between the two toggles, so the delay is counted from the same moment for
    // both.
    w.advance(0.45); // the settle after the last toggle
    EXPECT_EQ(w.split.log.back(), "divider 260");
    // Two toggles leave the fake expanded, so placing the divider also changes the column, here
    // from 180 to 260.
    EXPECT_EQ(w.split.width, 260);
    w.advance(0.2);
    EXPECT_FALSE(w.model->sidebar().sidebarToggling());
    EXPECT_FALSE(w.model->panesResizing());
    // Each toggle reports the start of a slide, but the end is reported once: the second toggle
    // took over from the first. The generation of 2 counts both toggles.
    EXPECT_EQ(slides, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(w.model->sidebar().sidebarToggleGen(), 2);
}

TEST(SidebarLayout, AResizeEndsAtOnceWhenTheSidebarReachesItsStoredWidth)
{
    SidebarWorld w("resize-end");
    ASSERT_TRUE(w.model->openFolder(w.root));
    w.model->sidebar().toggleSidebar();
    // The fake's toggle does not change the width, so the test brings the column to its end
    // position itself.
    w.split.width = 0; // collapsed: at its target
    w.model->sidebar().sidebarLayoutChanged();
    EXPECT_TRUE(w.model->sidebar().sidebarDividerMoved());
    EXPECT_TRUE(w.model->panesResizing());
    // Settling runs the queues without moving the clock, so the resize ends because the target was
    // reached and not because a delay ran out.
    w.world.settle(); // the next turn of the main queue
    EXPECT_FALSE(w.model->panesResizing());
    EXPECT_TRUE(w.model->workspace().sidebarCollapsed);
}

// The text engine's resize flag is process-wide: a window that goes while
// its sidebar's slide still settles clears it, as the slide's end would,
// whether it lets go of its hooks first (as a window does) or its model
// goes with them.
TEST(SidebarLayout, AWindowThatGoesMidToggleGivesTheTextEngineItsResizeFlagBack)
{
    for (const bool releasedFirst : {true, false}) {
        SCOPED_TRACE(releasedFirst ? "hooks released, then the model goes" : "the model goes with its hooks");
        SidebarWorld w("gone-mid-toggle");
        ASSERT_TRUE(w.model->openFolder(w.root));
        std::vector<bool> mirrored;
        // Records each value passed on to the text engine, so a missing or repeated false shows up
        // in the list.
        w.model->hooks.panesResizingMirror = [&](bool resizing) { mirrored.push_back(resizing); };
        w.model->sidebar().toggleSidebar();
        ASSERT_EQ(mirrored, std::vector<bool>{true});
        // The old model lets go of the split before the new one takes it, so the two never share
        // it. A fresh model goes into w.model because the destructor of SidebarWorld uses it.
        w.model->sidebar().setSplitController(nullptr);
        std::shared_ptr<AppModel> gone = std::exchange(w.model, w.world.makeModel());
        w.model->sidebar().setSplitController(&w.split);
        if (releasedFirst) {
            // Releasing the hooks reports the false by itself. The reset below must then add no
            // second one, while in the other pass the reset is what reports it.
            gone->releaseHooks();
            EXPECT_EQ(mirrored, (std::vector<bool>{true, false}));
        }
        gone.reset();
        EXPECT_EQ(mirrored, (std::vector<bool>{true, false}));
        // Long enough for the slide's delayed end to come due, which must find nothing left to
        // report to.
        w.advance(1.0);
        EXPECT_EQ(mirrored, (std::vector<bool>{true, false})) << "nothing more once the window is gone";
    }
}

TEST(SidebarModes, ActivationRevealsAndFocusesWhatEachModeShows)
{
    SidebarWorld w("modes");
    auto search = std::make_shared<SearchRecorder>();
    w.model->features.workspaceSearch = search;

    w.model->activateSidebarMode(SidebarMode::Run);
    EXPECT_EQ(w.model->sidebarMode(), SidebarMode::Files) << "Run needs an open folder";
    w.model->activateSidebarMode(SidebarMode::Search);
    EXPECT_EQ(w.model->sidebarMode(), SidebarMode::Files);
    // The mode was Files from the start, so it is moved to Git first; otherwise activating Files
    // would prove nothing.
    w.model->setSidebarMode(SidebarMode::Git);
    w.model->activateSidebarMode(SidebarMode::Files);
    EXPECT_EQ(w.model->sidebarMode(), SidebarMode::Files) << "Files switches also without a folder";

    ASSERT_TRUE(w.model->openFolder(w.root));
    // Drops whatever opening the folder logged, so the next list holds the activation's calls
    // alone.
    search->log.clear();
    w.split.collapsed = true;
    w.model->activateSidebarMode(SidebarMode::Search);
    EXPECT_FALSE(w.split.collapsed);
    // The first activation passes the root twice and presents the search before focusing it.
    // Activating the mode again passes the root once and presents nothing.
    EXPECT_EQ(search->log, (std::vector<std::string>{"root " + w.root, "root " + w.root, "present", "focus"}));
    search->log.clear();
    w.model->activateSidebarMode(SidebarMode::Search);
    EXPECT_EQ(search->log, (std::vector<std::string>{"root " + w.root, "focus"})) << "shown already: refocus only";

    w.model->activateSidebarMode(SidebarMode::Run);
    EXPECT_EQ(w.model->sidebarMode(), SidebarMode::Run);
    EXPECT_EQ(search->log.back(), "dismiss");
    // The request is a counter, so the test compares it with its earlier value and not with a
    // fixed number.
    const int before = w.model->sidebar().assistantRevealRequest();
    w.model->activateSidebarMode(SidebarMode::Assistant);
    EXPECT_EQ(w.model->sidebarMode(), SidebarMode::Assistant);
    EXPECT_EQ(w.model->sidebar().assistantRevealRequest(), before + 1);

    // Find with a word selected in the editor takes it as the query.
    auto pane = w.model->activePane();
    // Supplies the selection an editor view would report, as no view exists here.
    pane->editorTextSnapshot = [] {
        EditorTextSnapshot snapshot;
        snapshot.selectedText = "needle";
        return std::optional(snapshot);
    };
    auto tab = std::make_shared<EditorTab>(TabKind::Document);
    tab->url = w.root + "/top.txt";
    tab->text = tab->savedText = "x";
    pane->setTabs({tab});
    // The pane must have this document as its selected tab before the search asks for the
    // selection.
    w.model->selectTab(pane, tab);
    search->log.clear();
    w.model->sidebar().showWorkspaceSearch();
    // Looks for the query anywhere in the log, since other calls may come before or after it.
    EXPECT_NE(std::find(search->log.begin(), search->log.end(), "query needle"), search->log.end());

    w.split.focus = true;
    EXPECT_TRUE(w.model->sidebar().sidebarHasFocus());
}

TEST(SidebarModes, ModeChangesWhileAFolderOpensAreNotSaved)
{
    SidebarWorld w("pending");
    WorkspaceState state;
    // A mode other than the initial Files, so the test can tell a restored mode from an untouched
    // one.
    state.sidebarMode = "run";
    w.world.store->save(state, w.root, *w.world.defaults);
    ASSERT_TRUE(w.model->openFolder(w.root));
    EXPECT_EQ(w.model->sidebarMode(), SidebarMode::Run);
    // Passes the one-second delay, so a save wrongly caused by the restore would have happened by
    // now.
    w.advance(1.5);
    EXPECT_EQ(w.stored().sidebarMode, "run");
    w.model->setSidebarMode(SidebarMode::Git);
    // At 0.9 seconds the store still has the old mode; 0.2 more make 1.1 and the change is saved.
    w.advance(0.9);
    EXPECT_EQ(w.stored().sidebarMode, "run");
    w.advance(0.2);
    EXPECT_EQ(w.stored().sidebarMode, "git");
}

TEST(SidebarReveal, RevealingExpandsTheWaySelectsAndScrolls)
{
    SidebarWorld w("reveal");
    ASSERT_TRUE(w.model->openFolder(w.root));
    // Starts in another mode and collapsed, so the reveal has to switch to Files and expand the
    // sidebar as well.
    w.model->setSidebarMode(SidebarMode::Git);
    w.split.collapsed = true;
    w.model->revealInSidebar(w.root + "/a/b/c/deep.txt");
    auto a = w.model->root()->child("a");
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->isExpanded());
    EXPECT_TRUE(a->child("b")->isExpanded());
    EXPECT_TRUE(a->child("b")->child("c")->isExpanded());
    EXPECT_EQ(w.model->selectedURL(), w.root + "/a/b/c/deep.txt");
    EXPECT_EQ(w.model->sidebar().sidebarRevealTarget(), w.root + "/a/b/c/deep.txt");
    EXPECT_EQ(w.model->sidebarMode(), SidebarMode::Files);
    EXPECT_FALSE(w.split.collapsed);

    // Closed again first, since the earlier reveal had expanded it on the way to the file.
    a->setExpanded(false);
    w.model->revealInSidebar(w.root + "/a");
    EXPECT_TRUE(a->isExpanded()) << "a revealed folder is expanded itself";

    // The state folder lies next to the workspace folder "w", so the tree has no node for it.
    w.model->revealInSidebar(w.world.folder + "/state");
    EXPECT_EQ(w.model->selectedURL(), w.world.folder + "/state") << "outside the workspace: the URL itself";

    // Without a current file, focusing the tree asks the outline for focus.
    const int before = w.model->sidebar().sidebarFocusRequest();
    w.model->sidebar().focusFileTree();
    EXPECT_EQ(w.model->sidebar().sidebarFocusRequest(), before + 1);
}

// An edit is noted on every key; its file's path is resolved (through its
// links) only while the search would record it, never for a search that
// keeps nothing, and never while the model restores its tabs.
TEST(SidebarModes, AnEditedBufferIsNamedToTheSearchOnlyWhenItRecordsEdits)
{
    SidebarWorld w("edits");
    auto search = std::make_shared<SearchRecorder>();
    w.model->features.workspaceSearch = search;
    // Gives one file two paths: alias/b/other.txt leads through the link to a/b/other.txt.
    fs::create_directory_symlink(w.root + "/a", w.root + "/alias");
    const std::string linked = w.root + "/alias/b/other.txt";
    for (int key = 0; key < 3; ++key) {
        w.model->noteBufferEdited(linked);
        w.model->noteBufferEdited(std::nullopt);
    }
    EXPECT_TRUE(search->log.empty()) << "no query: no path resolved, nothing noted";

    search->noting = true;
    w.model->noteBufferEdited(linked);
    w.model->noteBufferEdited(std::nullopt);
    // The expected path is the resolved one, without "alias", so it also shows that the link was
    // followed before the search was told.
    const std::string other = fs::canonical(w.root + "/a/b/other.txt").string();
    EXPECT_EQ(search->log, (std::vector<std::string>{"edited " + other, "edited -"}));
    w.model->setRestoring(true);
    w.model->noteBufferEdited(linked);
    w.model->setRestoring(false);
    // The two entries from before remain: the edit made while restoring added none, although the
    // search was still recording.
    EXPECT_EQ(search->log.size(), 2u) << "restoring tabs";
}

} // namespace
} // namespace tamb
