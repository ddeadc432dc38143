/*
 * Exercises the routing of windows and open requests, then the parsing of command lines and of the
 * request passed between instances. The router tests run on real temporary folders, but no window
 * exists: callbacks record what the router asks for, and a test plays the new window by calling
 * serveNewWindow with a fresh model. Router, store and models share one settings object, one
 * hand-stepped clock and one queue that runs work inline, so outcomes can be checked without an
 * event loop. The later tests need no fixture and feed argument lists, file URIs and JSON straight
 * to the parsing functions.
 */
#include "shell/LaunchOptions.h"
#include "shell/MenuRouter.h"
#include "shell/InstanceChannel.h"
#include "foundation/JSONValue.h"

#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/testing/TestEnvironment.h"
#include "workspace-tools/FileNode.h"
#include "workspace/AppModel.h"
#include "workspace/UnsavedBufferStore.h"
#include "workspace/WorkspaceStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>

namespace tamb::shell {
namespace {

using namespace std::chrono_literals;

// A router over its own settings file and workspace store, stepped by a
// manual clock, with windows that only record what was asked of them.
// Runs main-queue work at once on the submitting thread, and can be retired
// early: a file read finishing on its reader thread then delivers to it.
struct RetiringQueue final : DispatchQueue {
    // Retires here as well as in the fixture's destructor, so a queue used without the fixture
    // also stops deliveries while its own async and name still exist.
    ~RetiringQueue() override { retire(); }
    void async(std::function<void()> work) override
    {
        // An empty std::function would throw when called, so it is skipped.
        if (work) work();
    }
    // Returned by reference, which is why the name is a member and not a temporary built here.
    const std::string &label() const override { return name; }
    using DispatchQueue::retire;
    std::string name = "org.tamb.router-test";
};

// Members are built in this order and destroyed in reverse: the store and the router hold pointers
// to the settings, queue, clock and buffers declared above them, so those must stay above.
struct RouterFixture : ::testing::Test {
    std::string folder = testing::makeTemporaryFolder("router");
    DefaultsStore defaults{folder + "/defaults.json"};
    RetiringQueue queue;
    ManualClock clock;
    UnsavedBufferStore buffers{folder + "/buffers"};
    WorkspaceStore store{defaults, WorkspaceStore::Options{&clock, &queue, &buffers, false}};
    MenuRouter router{MenuRouter::Services{&defaults, &store, &clock, &queue}};
    std::vector<std::string> closed;
    // Counts requests only. Since no window follows, a queued request stays pending until the test
    // itself calls serveNewWindow.
    int newWindows = 0;

    RouterFixture()
    {
        // Records which window was told to close and answers true, without touching the model.
        router.windows.close = [this](AppModel &model) {
            closed.push_back(model.storeKey());
            return true;
        };
        router.openNewWindow = [this] { ++newWindows; };
    }

    // A delivery still running on a reader thread uses the clock and the
    // store: wait for it, and refuse later ones, before they go.
    ~RouterFixture() override { queue.retire(); }

    // Returns the canonical form because the tests compare it with workspaceRoot() and with saved
    // keys. A temporary folder reached through a link would otherwise differ in spelling.
    std::string makeFolder(const std::string &name)
    {
        const std::string path = folder + "/" + name;
        std::filesystem::create_directories(path);
        return AppModel::canonicalURL(path);
    }

    // Main and background work both go to the inline queue, so a submitted step has run by the
    // time the submitting call returns. The Git scan is turned off for these bare folders.
    std::shared_ptr<AppModel> makeModel()
    {
        AppModel::Services services;
        services.defaults = &defaults;
        services.store = &store;
        services.buffers = &buffers;
        services.clock = &clock;
        services.mainQueue = &queue;
        services.backgroundQueue = &queue;
        services.scanGitStatus = false;
        return AppModel::make(services);
    }

    // Uses EXPECT because an ASSERT can only return from a void function. If the folder fails to
    // open, the test is marked failed but still gets the model.
    std::shared_ptr<AppModel> modelOn(const std::string &path)
    {
        auto model = makeModel();
        EXPECT_TRUE(model->openFolder(path));
        return model;
    }

    // A list never written and a list written empty both read as empty here. Tests that care about
    // the difference also ask hasStoredValue.
    std::vector<std::string> savedList() { return defaults.stringArray("openWorkspaces").value_or(std::vector<std::string>{}); }
};

// The delay restarts with each change. The first add is at 0 ms and the last at 500 ms, so at 1400
// ms nothing is stored and at 1500 ms the list is. A delay counted from the first add would have
// written at 1000 ms and failed the first check.
TEST_F(RouterFixture, TheWindowListIsSavedOnceASecondAfterTheLastChange)
{
    const auto a = modelOn(makeFolder("a")), b = modelOn(makeFolder("b"));
    router.addModel(a);
    clock.advance(500ms);
    router.addModel(b);
    router.addModel(b); // already there: not repeated, still reschedules
    clock.advance(900ms);
    EXPECT_FALSE(defaults.hasStoredValue("openWorkspaces"));
    clock.advance(100ms);
    EXPECT_EQ(savedList(), (std::vector<std::string>{*a->workspaceRoot(), *b->workspaceRoot()}));

    // The last window closing writes at once; while terminating nothing is.
    router.removeModel(*a);
    // The clock does not move between this removal and the check, so the empty list can only come
    // from an immediate write.
    router.removeModel(*b);
    EXPECT_TRUE(savedList().empty());
    router.addModel(a);
    // Writes the list holding only a before termination begins. Removing a afterwards must not
    // replace it with an empty one, or the next launch would have nothing to restore; hence the
    // final size of 1.
    router.persistSession();
    router.setTerminating();
    router.removeModel(*a);
    router.scheduleSessionPersist();
    EXPECT_FALSE(router.hasScheduledPersist());
    EXPECT_EQ(savedList().size(), 1u);
}

// Four windows give three entries: each untitled window has a key of its own, while the two on the
// same folder collapse into the place of the first.
TEST_F(RouterFixture, UntitledWindowsSaveTheirOwnKeysAndOneFolderIsSavedOnce)
{
    const std::string a = makeFolder("a");
    const auto first = makeModel(), second = makeModel(), third = modelOn(a), fourth = modelOn(a);
    for (const auto &model : {first, second, third, fourth}) router.addModel(model);
    router.persistSession();
    EXPECT_EQ(savedList(), (std::vector<std::string>{first->untitledStoreKey(), second->untitledStoreKey(), a}));
}

// The link resolves to a folder already listed, so it is dropped and the first spelling stays.
// Untitled keys have no path to resolve and repeat only when equal as text. The surviving entries
// keep their order.
TEST_F(RouterFixture, KeysAreDedupedThroughLinks)
{
    const std::string a = makeFolder("a");
    std::filesystem::create_directory_symlink(a, folder + "/link");
    EXPECT_EQ(dedupedWorkspaceKeys({a, folder + "/link", "untitled:X", "untitled:X", "untitled:Y"}),
              (std::vector<std::string>{a, "untitled:X", "untitled:Y"}));
}

// Of five entries, the missing folder and the untitled key without saved state go, leaving a, b,
// c. The returned order moves the last root to the end, giving b, c, a, but the stored list keeps
// its own order.
TEST_F(RouterFixture, TheSavedListDropsGoneFoldersAndEmptyUntitledWindowsAndPutsTheLastRootLast)
{
    const std::string a = makeFolder("a"), b = makeFolder("b"), c = makeFolder("c");
    defaults.setStringArray("openWorkspaces", {a, folder + "/gone", "untitled:EMPTY", b, c});
    defaults.setString("lastRootPath", a);
    EXPECT_EQ(router.sessionRestoreOrder(), (std::vector<std::string>{b, c, a}));
    EXPECT_EQ(savedList(), (std::vector<std::string>{a, b, c})) << "the stale entries are written away";

    // With every entry stale the list is stored as empty, not removed: the key still has a value.
    defaults.setStringArray("openWorkspaces", {folder + "/gone"});
    EXPECT_TRUE(router.sessionRestoreOrder().empty());
    EXPECT_TRUE(defaults.hasStoredValue("openWorkspaces"));
    EXPECT_TRUE(savedList().empty());
}

// In the second row the origin goes down and the size up, 10.5 to 10 and 800.2 to 801. The third
// is refused for its width of 150 alone, although its height of 600 would do. Unreadable text and
// a missing frame give no frame either.
TEST_F(RouterFixture, SavedFramesSmallerThan200PointsAreIgnored)
{
    const std::string a = makeFolder("a");
    const std::pair<std::optional<std::string>, std::optional<WindowRect>> rows[] = {
        {"{{10, 20}, {800, 600}}", WindowRect{10, 20, 800, 600}},
        {"{{10.5, 20}, {800.2, 600}}", WindowRect{10, 20, 801, 600}},
        {"{{0, 0}, {150, 600}}", std::nullopt},
        {"nonsense", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    // Each round saves over the state of the same folder, so a row sees only its own frame.
    for (const auto &[frame, expected] : rows) {
        WorkspaceState state;
        state.windowFrame = frame;
        store.save(state, a, defaults);
        EXPECT_EQ(router.savedWindowFrame(a), expected) << frame.value_or("(none)");
    }
    EXPECT_FALSE(router.launchWindowFrame(true)) << "no frame with the restore off";
}

// Only a has a saved frame, and it is the first request, so that is the frame handed out. Taking
// it leaves the request queued: the first window served afterwards still receives a.
TEST_F(RouterFixture, RequestsAreServedInQueueOrderWithTheirFrames)
{
    const std::string a = makeFolder("a"), b = makeFolder("b");
    WorkspaceState state;
    state.windowFrame = "{{1, 2}, {400, 300}}";
    store.save(state, a, defaults);
    router.enqueueOpen({PendingOpen::Folder{a}});
    router.enqueueOpen({PendingOpen::Folder{b}});
    router.enqueueOpen({PendingOpen::EmptyBuffer{}});
    EXPECT_EQ(router.takePendingFrame(), (WindowRect{1, 2, 400, 300}));
    const auto first = makeModel(), second = makeModel(), third = makeModel();
    router.serveNewWindow(first, {});
    router.serveNewWindow(second, {});
    router.serveNewWindow(third, {});
    EXPECT_EQ(first->workspaceRoot(), a);
    EXPECT_EQ(second->workspaceRoot(), b);
    // The empty buffer request uses up the third window without giving it a folder.
    EXPECT_FALSE(third->workspaceRoot());
    EXPECT_TRUE(router.pendingOpens().empty());
}

// The counter tells the cases apart: a is already shown and leaves it at 0, the first request for
// b raises it to 1, and the second finds b still pending because no window has served it.
TEST_F(RouterFixture, OpeningAFolderAlreadyShownOrQueuedOpensNothingNew)
{
    const std::string a = makeFolder("a"), b = makeFolder("b");
    const auto shown = modelOn(a);
    router.addModel(shown);
    router.openURL(a);
    EXPECT_EQ(newWindows, 0);
    router.openURL(b);
    EXPECT_EQ(newWindows, 1);
    router.openURL(b);
    EXPECT_EQ(newWindows, 1) << "already queued";

    // An empty current window takes the folder itself.
    const auto empty = makeModel();
    // A window holding nothing but a blank untitled tab still counts as empty, so c is opened in
    // it and the counter stays at 1.
    empty->newUntitledTab();
    router.addModel(empty);
    router.setModel(empty);
    const std::string c = makeFolder("c");
    router.openURL(c);
    EXPECT_EQ(newWindows, 1);
    EXPECT_EQ(empty->workspaceRoot(), c);
}

// Both windows show the folder. The one behind is added first, so a search that took the first
// registered match would pick the wrong one; stackPosition, where 0 is the front, has to decide.
TEST_F(RouterFixture, AFileOpensInTheFrontMostWindowWhoseFolderHoldsIt)
{
    const std::string a = makeFolder("a");
    std::ofstream(a + "/f.txt") << "x";
    const auto back = modelOn(a), front = modelOn(a);
    router.addModel(back);
    router.addModel(front);
    router.windows.stackPosition = [&](const AppModel &model) -> std::optional<int> { return &model == front.get() ? 0 : 1; };
    std::vector<const AppModel *> fronted;
    router.windows.bringToFront = [&](AppModel &model) { fronted.push_back(&model); };
    router.openURL(a + "/f.txt");
    // Stops here when nothing was brought forward, since front() on an empty vector is undefined.
    ASSERT_FALSE(fronted.empty());
    EXPECT_EQ(fronted.front(), front.get());
    EXPECT_EQ(newWindows, 0);

    router.openURL(folder + "/outside.txt");
    EXPECT_EQ(newWindows, 1) << "a file outside every workspace gets a new window";
}

// Several paths at once: folders open as openURL opens them, files each as
// a tab of their own in the order given, those of a shown folder in its
// window, those of a folder still on its way in that window once it shows,
// and the rest together in one new window.
TEST_F(RouterFixture, SeveralPathsGoToTheWindowsThatHoldThemAndTheRestShareOneNewWindow)
{
    const std::string a = makeFolder("a"), b = makeFolder("b"), loose = makeFolder("loose");
    for (const std::string &file : {a + "/1.txt", a + "/2.txt", b + "/3.txt", loose + "/4.txt", loose + "/5.txt"}) std::ofstream(file) << "x";
    const auto shown = modelOn(a);
    router.addModel(shown);
    // The paths are deliberately interleaved: a loose file comes first, b precedes its own file,
    // and a's files arrive as 2 before 1. Grouping must not depend on neighbours in the list.
    router.openURLs({loose + "/4.txt", a + "/2.txt", b, b + "/3.txt", a + "/1.txt", loose + "/5.txt"});
    EXPECT_EQ(newWindows, 2) << "one for the folder, one for the loose files";
    // The folder request is queued ahead of the loose files although a loose file was named first.
    // The files of a appear in neither request, as their window is already there.
    ASSERT_EQ(router.pendingOpens().size(), 2u);
    // From here to the end of the test this name hides the fixture's folder path.
    const auto *folder = std::get_if<PendingOpen::Folder>(&router.pendingOpens()[0].request);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->path, b);
    EXPECT_EQ(folder->files, std::vector<std::string>{b + "/3.txt"});
    const auto *files = std::get_if<PendingOpen::File>(&router.pendingOpens()[1].request);
    ASSERT_TRUE(files);
    // The first loose file is the request's main path and the remaining ones follow in more, in
    // the order given.
    EXPECT_EQ(files->path, loose + "/4.txt");
    EXPECT_EQ(files->more, std::vector<std::string>{loose + "/5.txt"});
}

// The untitled windows of the saved list that hold unsaved text stay
// listed through a launch that does not show them, until they are open
// again; once open, closing one forgets it as any close does. One with
// nothing unsaved is not carried, so launches with a path do not pile
// them up.
TEST_F(RouterFixture, SavedUntitledWindowsAreCarriedUntilTheyAreOpenAgain)
{
    const std::string a = makeFolder("a");
    // Missing and empty unsaved text mean different things: nullopt is a tab with nothing unsaved,
    // while an empty string is a buffer whose text is empty.
    const auto tab = [](std::optional<std::string> path, std::optional<std::string> unsaved, std::optional<std::string> kind = {}) {
        PersistedTab made;
        made.path = std::move(path);
        made.unsaved = std::move(unsaved);
        made.kind = std::move(kind);
        return made;
    };
    // Has only the name of a backup, with no text inline and no such file written by this test.
    // The name alone is enough for the window to be carried.
    PersistedTab backedUp;
    backedUp.unsavedFile = "BACKUP1";
    struct Row {
        std::string key;
        std::vector<PersistedTab> tabs;
        bool carried;
    };
    // Empty unsaved text counts when the tab has a path, because a file emptied but not saved is a
    // change. Without a path it is just a blank buffer. Tabs on files without unsaved text,
    // terminal and assistant tabs, and a window without tabs hold nothing to lose.
    const Row rows[] = {
        {"untitled:kept", {tab(std::nullopt, "draft")}, true},
        {"untitled:other", {backedUp}, true},
        {"untitled:emptied", {tab(a + "/1.txt", ""), tab(a + "/2.txt", std::nullopt)}, true},
        {"untitled:empty", {tab(std::nullopt, "")}, false},
        {"untitled:files", {tab(a + "/1.txt", std::nullopt), tab(a + "/2.txt", std::nullopt)}, false},
        {"untitled:utilities", {tab(std::nullopt, std::nullopt, "terminal"), tab(std::nullopt, std::nullopt, "assistant")}, false},
        {"untitled:nothing", {}, false},
    };
    // Both lists start with the folder: saved is what the earlier session left, carried is what
    // should remain once only the folder's window is shown.
    std::vector<std::string> saved{a}, carried{a};
    for (const Row &row : rows) {
        WorkspaceState state;
        state.panes.push_back(PersistedPane{row.tabs, std::nullopt});
        store.save(state, row.key, defaults);
        saved.push_back(row.key);
        if (row.carried) carried.push_back(row.key);
    }
    router.carryUntitledWorkspaces(saved);
    const auto shown = modelOn(a);
    router.addModel(shown);
    router.persistSession();
    EXPECT_EQ(savedList(), carried);

    const auto back = makeModel();
    // Restoring makes the model take over the saved key, which is how the router can tell that
    // this carried window is open again.
    back->persistence().restoreLastWorkspace("untitled:kept");
    ASSERT_EQ(back->untitledStoreKey(), "untitled:kept");
    router.addModel(back);
    router.persistSession();
    // The open window and the carried entry share one key, so it is listed once and the list is
    // unchanged.
    EXPECT_EQ(savedList(), carried);
    // Were the entry still carried after its window opened, closing the window would bring it
    // back. It disappears while the two never reopened stay.
    router.removeModel(*back);
    router.persistSession();
    EXPECT_EQ(savedList(), (std::vector<std::string>{a, "untitled:other", "untitled:emptied"}));
}

// The last root a moves to the end, so the order is b, c, a. The first window takes b itself, and
// two more are requested for c and a, which leaves a at index 1 of the queue.
TEST_F(RouterFixture, TheLaunchRestoresTheListLastRootLast)
{
    const std::string a = makeFolder("a"), b = makeFolder("b"), c = makeFolder("c");
    defaults.setStringArray("openWorkspaces", {a, b, c});
    defaults.setString("lastRootPath", a);
    const auto first = makeModel();
    router.serveNewWindow(first, {});
    EXPECT_EQ(first->workspaceRoot(), b);
    EXPECT_EQ(newWindows, 2);
    EXPECT_EQ(router.focusRootOnRestore(), a);
    ASSERT_EQ(router.pendingOpens().size(), 2u);
    EXPECT_EQ(std::get<PendingOpen::RestoreWorkspace>(router.pendingOpens()[1].request).key, a);
    // A later window with nothing queued does not restore again.
    const auto second = makeModel(), third = makeModel(), fourth = makeModel();
    // The second window takes c and the third a. The fourth finds the queue empty and gets no
    // folder, though the settings still list all three.
    router.serveNewWindow(second, {});
    router.serveNewWindow(third, {});
    EXPECT_EQ(third->workspaceRoot(), a);
    router.serveNewWindow(fourth, {});
    EXPECT_FALSE(fourth->workspaceRoot());
}

TEST_F(RouterFixture, RestoreOffOrAStaleLastFolder)
{
    const std::string a = makeFolder("a");
    defaults.setStringArray("openWorkspaces", {a});
    const auto off = makeModel();
    // Turning the restore off leaves the listed folder unopened and does not mark the restore as
    // started.
    router.serveNewWindow(off, LaunchInputs{.restoreDisabled = true});
    EXPECT_FALSE(off->workspaceRoot());
    EXPECT_FALSE(router.didStartSessionRestore());

    // A second router over the same settings and store begins with no restore state of its own. It
    // borrows the close callback so that a close it asks for would land in closed.
    MenuRouter fresh{MenuRouter::Services{&defaults, &store, &clock, &queue}};
    fresh.windows.close = router.windows.close;
    // Without the list, only the last root is left to restore from, and it names a folder that
    // does not exist. The router clears it and falls back to an untitled tab.
    defaults.remove("openWorkspaces");
    defaults.setString("lastRootPath", folder + "/gone");
    const auto launch = makeModel();
    fresh.serveNewWindow(launch, {});
    EXPECT_EQ(defaults.string("lastRootPath"), "");
    EXPECT_TRUE(closed.empty()) << "the launch window stays open";
    EXPECT_FALSE(launch->workspaceRoot());
    ASSERT_EQ(launch->panes().size(), 1u);
    EXPECT_TRUE(launch->panes().front()->isUntitled()) << "it shows an empty buffer";
}

// An option that takes a value swallows the next argument: --folder and --file use up the path
// after them, and -platform, which belongs to Qt, uses up offscreen. --perf takes none, so its
// path stays positional. A path beneath a regular file is skipped, because its parent is no
// folder.
TEST(LaunchPath, ThePositionalArguments)
{
    const std::string folder = testing::makeTemporaryFolder("positional");
    const std::string first = folder + "/one", second = folder + "/two", file = folder + "/a.py";
    std::filesystem::create_directory(first);
    std::filesystem::create_directory(second);
    std::ofstream(file) << "x";
    struct Row {
        std::vector<std::string> arguments;
        std::vector<std::string> expected;
        std::vector<std::string> skipped;
    };
    const Row rows[] = {
        {{"--folder", first, second}, {second}, {}},
        {{"--perf", first}, {first}, {}},
        {{"-platform", "offscreen", first}, {first}, {}},
        {{folder + "/gone/missing", second}, {second}, {folder + "/gone/missing"}},
        // A file not made yet, in a folder that exists, opens (as a new
        // document); a folder not made yet does not.
        {{folder + "/new.md", folder + "/new-folder/"}, {folder + "/new.md"}, {folder + "/new-folder/"}},
        {{file + "/inside"}, {}, {file + "/inside"}},
        {{"tamb://wait?s=x"}, {}, {}},
        {{"--file", first}, {}, {}},
        {{}, {}, {}},
        // Every path, in the order given; one that names nothing is skipped.
        {{file, first, folder + "/gone/missing", second}, {file, first, second}, {folder + "/gone/missing"}},
        {{"file://" + file, "--no-restore", "file://" + second}, {file, second}, {}},
    };
    for (const Row &row : rows) {
        Result<LaunchOptions> options = parseLaunchOptions(row.arguments, nullptr);
        ASSERT_TRUE(options);
        // Checked row by row with the arguments printed on failure, since a vector cannot be
        // streamed directly.
        EXPECT_EQ(options->positionalPaths, row.expected) << ::testing::PrintToString(row.arguments);
        EXPECT_EQ(options->skippedPaths, row.skipped);
    }
}

// The unknown option is dropped alone and does not swallow the argument after it, so the missing
// path gets its own warning, in argument order. Qt's -style with its value and the known
// --no-restore raise none.
TEST(LaunchOptionsWarnings, UnknownOptionsAndMissingPathsAreNamed)
{
    const std::string folder = testing::makeTemporaryFolder("warnings");
    Result<LaunchOptions> options =
        parseLaunchOptions({"--fodler", folder + "/gone/x", folder + "/new.txt", "-style", "fusion", "--no-restore"}, nullptr);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->warnings, (std::vector<std::string>{"tamb: ignoring unknown option --fodler",
                                                           "tamb: ignoring " + folder + "/gone/x: no such file or folder"}));
    EXPECT_EQ(options->positionalPaths, std::vector<std::string>{folder + "/new.txt"}) << "a new file in a folder that exists";
    // An application URL is kept in urls and is neither a path nor an unknown option, so it brings
    // no warning.
    Result<LaunchOptions> url = parseLaunchOptions({"tamb://wait?s=abc"}, nullptr);
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->warnings.empty());
    EXPECT_EQ(url->urls, (std::vector<std::string>{"tamb://wait?s=abc"}));
}

// Escapes spaces only, which suits a path with no other character that needs it; a percent sign
// would pass through and be read as an escape. Both branches must be strings, because a char does
// not convert to one implicitly.
std::string replacedSpaces(const std::string &path)
{
    std::string uri;
    for (char c : path) uri += c == ' ' ? std::string("%20") : std::string(1, c);
    return uri;
}

// The scheme and localhost match in either case, escapes become raw bytes, and a query or fragment
// is cut off. Another host, a cut-short or non-hex escape, an encoded zero byte, a relative path
// and a foreign scheme all give nullopt.
TEST(LaunchOptionsPaths, FileURIsNameTheirLocalPaths)
{
    const std::pair<std::string, std::optional<std::string>> rows[] = {
        {"file:///home/me/my%20project", "/home/me/my project"},
        {"file://localhost/home/me/a%2Fb", "/home/me/a/b"},
        {"FILE://LocalHost/x", "/x"},
        {"file:/tmp/x%C3%A9", "/tmp/x\xC3\xA9"},
        {"file:///tmp/%FF", "/tmp/\xFF"}, // the bytes, UTF-8 or not
        {"file:///tmp/a?query#part", "/tmp/a"},
        {"file://elsewhere/tmp/x", std::nullopt},
        {"file:///tmp/%2", std::nullopt},
        {"file:///tmp/%zz", std::nullopt},
        {"file:///tmp/%00", std::nullopt},
        {"file:relative", std::nullopt},
        {"tamb://wait", std::nullopt},
    };
    for (const auto &[uri, path] : rows) EXPECT_EQ(localPathOfFileURI(uri), path) << uri;

    // The folder name contains a space, so the URI must be decoded before the folder can be found.
    const std::string folder = testing::makeTemporaryFolder("uri folder");
    EXPECT_EQ(parseLaunchOptions({"file://" + replacedSpaces(folder)}, nullptr)->positionalPaths, std::vector<std::string>{folder});
    // A URI naming another host is reported in both places: as a warning and, in its original
    // spelling, as a skipped path.
    Result<LaunchOptions> remote = parseLaunchOptions({"file://elsewhere/x"}, nullptr);
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->warnings, std::vector<std::string>{"tamb: ignoring file://elsewhere/x: not a file of this machine"});
    EXPECT_EQ(remote->skippedPaths, std::vector<std::string>{"file://elsewhere/x"});
}

// The last argument is the folder relative paths are looked up in. It serves only for the lookup:
// the results keep the relative spelling the caller typed.
TEST(LaunchOptionsPaths, AfterTwoDashesEveryArgumentIsAPathAndRelativePathsAreTheCallers)
{
    const std::string caller = testing::makeTemporaryFolder("caller");
    std::ofstream(caller + "/-notes.txt") << "x";
    std::filesystem::create_directories(caller + "/sub");
    Result<LaunchOptions> dashed = parseLaunchOptions({"--", "-notes.txt"}, nullptr, caller);
    ASSERT_TRUE(dashed);
    EXPECT_EQ(dashed->positionalPaths, std::vector<std::string>{"-notes.txt"});
    // The streamed front() is evaluated only when the expectation fails, that is when there is a
    // warning to show.
    EXPECT_TRUE(dashed->warnings.empty()) << dashed->warnings.front();
    // A file of that name opens, and asks nothing of the launch.
    std::ofstream(caller + "/--no-restore") << "x";
    Result<LaunchOptions> named = parseLaunchOptions({"--", "--no-restore"}, nullptr, caller);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->positionalPaths, std::vector<std::string>{"--no-restore"});
    EXPECT_FALSE(named->firstWindow.restoreDisabled);
    // "--open sub" names a folder in the caller's folder, which this
    // process's own folder knows nothing of.
    Result<LaunchOptions> open = parseLaunchOptions({"--open", "sub"}, nullptr, caller);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->firstWindow.folder, "sub");
    // The same arguments without a caller's folder are looked up where the test process runs. This
    // relies on no folder named sub being there.
    Result<LaunchOptions> here = parseLaunchOptions({"--open", "sub"}, nullptr);
    ASSERT_TRUE(here);
    EXPECT_FALSE(here->firstWindow.folder) << "not a folder where this process runs";
    Result<LaunchOptions> missing = parseLaunchOptions({"gone/nothing-here"}, nullptr, caller);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->skippedPaths, std::vector<std::string>{"gone/nothing-here"});
    // A new file, named relative to the caller's folder.
    Result<LaunchOptions> fresh = parseLaunchOptions({"sub/new.md"}, nullptr, caller);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->positionalPaths, std::vector<std::string>{"sub/new.md"});
    EXPECT_TRUE(fresh->warnings.empty());
}

// The bytes E9 and EF are not valid UTF-8 where they stand, yet the serialized line must pass the
// strict parser and give back the same bytes. In the second literal the v ends the hex escape; a
// letter from a to f there would become part of it.
TEST(InstanceRequestBytes, PathsThatAreNotUTF8ReachTheInstanceIntact)
{
    InstanceRequest request;
    request.workingDirectory = "/tmp/caf\xE9";
    request.arguments = {"--", "na\xEFve.txt", "plain"};
    const std::string line = request.toJSON().serialize();
    Result<JSONValue> parsed = JSONValue::parseStrict(line);
    ASSERT_TRUE(parsed) << line;
    std::optional<InstanceRequest> received = InstanceRequest::fromJSON(*parsed);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->workingDirectory, request.workingDirectory);
    EXPECT_EQ(received->arguments, request.arguments);
    // An older sender's plain strings are still read.
    std::optional<InstanceRequest> older =
        InstanceRequest::fromJSON(JSONValue::object({{"command", "open"}, {"cwd", "/a"}, {"arguments", JSONValue::array({"x"})}}));
    ASSERT_TRUE(older);
    EXPECT_EQ(older->arguments, std::vector<std::string>{"x"});
    EXPECT_EQ(older->workingDirectory, "/a");
}

} // namespace
} // namespace tamb::shell
