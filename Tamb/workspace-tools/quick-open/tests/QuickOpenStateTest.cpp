/*
 * Drives quick open through typing, ranking, repair, selection and dismissal with time and queues
 * under the test's control. Setting a query only arms the pause; advancing the manual clock by 60
 * ms lets it end, and running the held queues then carries out the ranking and delivers its rows.
 * Tests leave out one of these steps to look at the state in between. Files added to the listing
 * after construction exist only there, not on disk, and must be added before the scan that is to
 * see them.
 */
#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/JSONValue.h"
#include "foundation/testing/TestEnvironment.h"
#include "workspace-tools/file-index/WorkspaceFileIndexRanker.h"
#include "workspace-tools/file-index/tests/HeldQueue.h"
#include "workspace-tools/quick-open/QuickOpenState.h"

#include <filesystem>
#include <fstream>

using namespace tamb;
using tamb::testing::HeldQueue;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> quickOpenPaths(const std::vector<WorkspaceFileIndex::Item> &items)
{
    std::vector<std::string> out;
    for (const auto &item : items) out.push_back(item.relativePath);
    return out;
}

// A quick open over a real folder whose listing the test controls; every
// queue is held, so the test decides when scans, rankings, repairs and
// deliveries happen.
struct QuickOpenHarness {
    // Members are built from top to bottom and destroyed in reverse: the defaults path needs the
    // root, the index borrows the clock and queues, and the state must go before the index it
    // refers to.
    std::string root = tamb::testing::makeTemporaryFolder("quickopen");
    ManualClock clock;
    HeldQueue scans, rank, main, repair;
    std::vector<std::string> listing{"src/main.c", "src/util.c", "docs/readme.md", "Makefile"};
    DefaultsStore defaults{root + "/.defaults.json"};
    // The lister reads `listing` when a scan runs, so a test can extend it after the harness is
    // built.
    WorkspaceFileIndex index{clock, scans, main, [this](const std::string &) { return listing; }};
    QuickOpenState state{index, clock, rank, main, &repair};

    QuickOpenHarness()
    {
        std::filesystem::create_directories(root + "/src");
        std::filesystem::create_directories(root + "/docs");
        // Real files are needed because a typed path is pinned only when it names a regular file
        // on disk.
        for (const auto &path : listing) std::ofstream(root + "/" + path) << "x\n";
        index.setDefaultsStore(&defaults);
    }
    void settle()
    {
        // Work hops between queues: a scan or ranking delivers on main, and that delivery may
        // queue a ranking or a repair, which runs in the next round. Several rounds let such a
        // chain finish. The clock stands still here, so a pause that has not ended stays pending.
        for (int i = 0; i < 6; ++i) {
            scans.runAll();
            rank.runAll();
            repair.runAll();
            main.runAll();
        }
    }
    void type(const std::string &query)
    {
        // The order matters: the query arms the pause, 60 ms is exactly its length, and only then
        // is there ranking work for the queues to run.
        state.setQuery(query);
        clock.advance(60ms);
        settle();
    }
};

} // namespace

TEST(QuickOpenState, QueriesAndTheirLineTargets)
{
    using Target = QuickOpenState::GotoTarget;
    struct Row {
        const char *query;
        const char *fileText;
        std::optional<Target> target;
        std::optional<std::string> description;
    };
    // The typed column is 1-based and the target's is 0-based, so "main.c:12:5" gives column 4 but
    // is described as column 5. A typed column 0 stays at 0 in the target, while the description
    // repeats it as typed. In "a:b" no number follows the colon, so the whole text remains file
    // text.
    const Row rows[] = {
        {":12", "", Target{12, 0}, "line 12"},
        {"main.c:12:5", "main.c", Target{12, 4}, "line 12 column 5"},
        {"main.c:12:", "main.c", Target{12, 0}, "line 12"},
        {"main.c:", "main.c", std::nullopt, std::nullopt},
        {"a:b", "a:b", std::nullopt, std::nullopt},
        {"x:7:3", "x", Target{7, 2}, "line 7 column 3"},
        {"  x:7\t", "x", Target{7, 0}, "line 7"},
        {"x:7:0", "x", Target{7, 0}, "line 7 column 0"},
        {"plain", "plain", std::nullopt, std::nullopt},
    };
    QuickOpenHarness h;
    for (const Row &row : rows) {
        const auto parsed = QuickOpenState::parseQuery(row.query);
        EXPECT_EQ(parsed.fileText, row.fileText) << row.query;
        EXPECT_EQ(parsed.target, row.target) << row.query;
        h.state.present(h.root, std::nullopt, row.query);
        // Read without settling, since the description follows the query itself and not the ranked
        // rows.
        EXPECT_EQ(h.state.gotoDescription(), row.description) << row.query;
    }
}

TEST(QuickOpenState, FileModeRanksOncePerPauseAndLineModeShowsTheOpenFile)
{
    QuickOpenHarness h;
    // Seeds the recent files, stored per root as absolute paths in the order they are to be shown.
    JSONValue::Array recent{JSONValue(h.root + "/docs/readme.md"), JSONValue(h.root + "/src/util.c")};
    h.defaults.setValue("quickOpen.recentFiles." + h.root, JSONValue(recent));
    const std::string open = h.root + "/src/util.c";
    h.state.present(h.root, open, "");
    h.settle();
    EXPECT_TRUE(h.state.isPresented());
    EXPECT_EQ(h.state.focusRequest(), 1);
    EXPECT_EQ(quickOpenPaths(h.state.visibleResults()), (std::vector<std::string>{"docs/readme.md"}))
        << "recent files, the open one left out";

    // Three edits within one pause. Settling runs the queues but moves no time, so the ranker is
    // not called until the clock advances, and then once, for "mai" alone.
    h.state.setQuery("m");
    h.state.setQuery("ma");
    h.state.setQuery("mai");
    h.settle();
    EXPECT_EQ(h.state.ranker().stats().calls, 0) << "nothing ranks before the pause";
    h.clock.advance(60ms);
    h.settle();
    EXPECT_EQ(h.state.ranker().stats().calls, 1);
    ASSERT_FALSE(h.state.results().empty());
    EXPECT_EQ(h.state.results().front().relativePath, "src/main.c");

    h.type(":");
    EXPECT_EQ(quickOpenPaths(h.state.visibleResults()), (std::vector<std::string>{"src/util.c"})) << "the open file, to jump in";
    h.type(":12");
    EXPECT_EQ(h.state.gotoTarget(), (QuickOpenState::GotoTarget{12, 0}));
    EXPECT_EQ(h.state.selectedItem()->path, open);

    // The rows are there without settling; with no open file to leave out, both recent files
    // appear.
    h.state.present(h.root, std::nullopt, ":");
    EXPECT_EQ(quickOpenPaths(h.state.visibleResults()), (std::vector<std::string>{"docs/readme.md", "src/util.c"}))
        << "no open file: the recent files";
}

TEST(QuickOpenState, CommandModeFiltersAtOnceWithShortcuts)
{
    QuickOpenHarness h;
    std::vector<PaletteCommand> offered;
    for (auto [id, title, action] : {std::tuple{"right", "Split Editor Right", "toggleSplitEditor"},
                                     std::tuple{"wrap", "Toggle Wrap Lines", ""}}) {
        PaletteCommand command;
        command.id = id;
        command.title = title;
        command.menuAction = action;
        command.symbol = "rectangle.split.2x1";
        offered.push_back(command);
    }
    // Command mode asks these two callbacks for its rows, so they are set before it is entered.
    h.state.availableCommands = [&] { return offered; };
    h.state.shortcutForAction = [](const std::string &action) -> std::optional<std::string> {
        return action == "toggleSplitEditor" ? std::optional<std::string>("Ctrl+\\") : std::nullopt;
    };
    h.state.present(h.root, std::nullopt, "> ");
    EXPECT_TRUE(h.state.isCommandMode());
    EXPECT_EQ(h.state.gotoTarget(), std::nullopt);
    ASSERT_EQ(h.state.commandResults().size(), 2u);
    EXPECT_EQ(h.state.commandResults()[0].shortcut, "Ctrl+\\");
    EXPECT_EQ(h.state.commandResults()[1].shortcut, std::nullopt);

    // The clock does not move and no queue runs after this edit, so the filtered rows must come
    // from within the call.
    h.state.setQuery(">split r");
    ASSERT_EQ(h.state.commandResults().size(), 1u) << "filtered with no debounce";
    EXPECT_EQ(h.state.selectedCommand()->id, "right");
    EXPECT_FALSE(h.state.selectedCommand()->matchedIndices.empty());

    // Leaving command mode refreshes at once as well.
    h.state.setQuery("split r");
    EXPECT_TRUE(h.state.commandResults().empty());
    h.state.showCommands();
    EXPECT_EQ(h.state.query(), "> ");
    EXPECT_EQ(h.state.commandResults().size(), 2u);
    h.state.showFiles();
    EXPECT_EQ(h.state.query(), "");
    EXPECT_TRUE(h.state.commandResults().empty());
    // Presenting, showing commands and showing files ask for focus once each; the edits through
    // setQuery ask for none.
    EXPECT_EQ(h.state.focusRequest(), 3);
}

TEST(QuickOpenState, TypedPathOfAnExistingFileIsPinnedFirst)
{
    QuickOpenHarness h;
    // With "src/main.c" itself, 61 listed paths contain the typed characters in order, more than
    // the cap of 50, so pinning has to fit within the cap and not add a 51st row.
    for (int i = 0; i < 60; ++i) {
        const std::string path = "src/main" + std::to_string(i) + ".c";
        h.listing.push_back(path);
    }
    h.state.present(h.root, std::nullopt, "");
    h.settle();
    h.type("src/main.c");
    ASSERT_EQ(h.state.results().size(), 50u) << "the pinned file keeps the cap";
    EXPECT_EQ(h.state.results().front().relativePath, "src/main.c");
    h.type("Makefile");
    EXPECT_EQ(h.state.results().front().relativePath, "Makefile");
    // The ranking finds this file as well, so the pinned row must replace its ranked twin.
    EXPECT_EQ(std::count_if(h.state.results().begin(), h.state.results().end(),
                            [](const auto &item) { return item.relativePath == "Makefile"; }),
              1);
    EXPECT_EQ(QuickOpenState::resolveExistingFile("docs", h.root), std::nullopt) << "a folder is no file";
    EXPECT_EQ(QuickOpenState::resolveExistingFile("  ", h.root), std::nullopt);
    // An absolute path needs no root. The result is canonical, so this equality also relies on the
    // temporary folder's path containing no symbolic links.
    EXPECT_EQ(QuickOpenState::resolveExistingFile(h.root + "/Makefile", std::nullopt), h.root + "/Makefile");
}

TEST(QuickOpenState, SelectionStopsAtTheEndsAndWrapsAfterAPause)
{
    QuickOpenHarness h;
    h.state.present(h.root, std::nullopt, "");
    h.settle();
    // Only src/main.c and src/util.c match, so both rows are ends of the list and each move
    // arrives at one.
    h.type(".c");
    ASSERT_EQ(h.state.rowCount(), 2);
    EXPECT_EQ(h.state.moveSelection(-1), 2);
    EXPECT_EQ(h.state.selectedIndex(), 0) << "a fresh list waits before wrapping";
    h.clock.advance(350ms);
    h.state.moveSelection(-1);
    EXPECT_EQ(h.state.selectedIndex(), 1) << "wrapped to the last row";
    h.state.moveSelection(1);
    EXPECT_EQ(h.state.selectedIndex(), 1) << "just arrived: no wrap";
    // The wait counts from the arrival on the row, and moves blocked there do not restart it:
    // after blocked moves at 0 and 349 ms, the one at 350 ms wraps.
    h.clock.advance(349ms);
    h.state.moveSelection(1);
    EXPECT_EQ(h.state.selectedIndex(), 1);
    h.clock.advance(1ms);
    h.state.moveSelection(1);
    EXPECT_EQ(h.state.selectedIndex(), 0);
    // Five characters are too few for a repair, so there are no suggested rows either and the
    // count is 0.
    h.type("zzzzz");
    EXPECT_EQ(h.state.moveSelection(1), 0);
}

TEST(QuickOpenState, AQueryThatFindsNothingIsRepairedOnce)
{
    QuickOpenHarness h;
    h.listing.push_back("src/controller.ts");
    h.state.present(h.root, std::nullopt, "");
    h.settle();

    // Dropping the x leaves "contrller", whose letters occur in order in "controller". The ranked
    // results stay empty and the repaired rows reach the view through visibleResults.
    h.type("contrxller");
    EXPECT_TRUE(h.state.results().empty());
    ASSERT_TRUE(h.state.suggestion());
    EXPECT_EQ(h.state.suggestion()->forQuery, "contrxller");
    EXPECT_EQ(quickOpenPaths(h.state.visibleResults()).front(), "src/controller.ts");
    EXPECT_EQ(h.state.repairRuns(), 1);

    h.type("contrxllerq");
    EXPECT_FALSE(h.state.suggestion() && h.state.suggestion()->forQuery == "contrxller") << "one more character clears it";
    // Taken here because the eleven-character query above may have started a repair of its own.
    const int runs = h.state.repairRuns();
    h.type("zzzzzzz");
    EXPECT_EQ(h.state.repairRuns(), runs) << "seven characters are not repaired";
    // Eleven characters are long enough, so it is the two slashes that rule this query out.
    h.type("a/b/zzzzzzz");
    EXPECT_EQ(h.state.repairRuns(), runs) << "two slashes are not repaired";

    // A superseded repair never lands.
    h.state.setQuery("contrxllez");
    // Delivers the empty ranking but leaves the repair held in its queue. The query then changes,
    // and settling runs the repair when its text is already out of date.
    h.clock.advance(60ms);
    h.rank.runAll();
    h.main.runAll();
    h.state.setQuery("something");
    h.settle();
    EXPECT_FALSE(h.state.suggestion() && h.state.suggestion()->forQuery == "contrxllez");
}

TEST(QuickOpenState, DismissKeepsTheQueryAndDropsPendingWork)
{
    QuickOpenHarness h;
    h.state.present(h.root, std::nullopt, "");
    h.settle();
    h.type("main");
    const auto rows = h.state.results();
    // Arms a refresh whose pause has not ended when dismiss is called; the rows for "main" must
    // survive the 60 ms that follow.
    h.state.setQuery("util");
    h.state.dismiss();
    h.clock.advance(60ms);
    h.settle();
    EXPECT_FALSE(h.state.isPresented());
    EXPECT_EQ(h.state.query(), "util");
    EXPECT_EQ(h.state.results(), rows) << "the pending refresh was cancelled";
}

// A choice made before the typing pauses, or before the ranking of the
// last query came back, brings the rows up to the query first: over a
// listing of 50,000 files, at once, on the caller's thread, with the
// background ranking still held; and only when they are behind.
TEST(QuickOpenState, CatchingUpRanksTheQueryAsTypedOverFiftyThousandFiles)
{
    QuickOpenHarness h;
    for (int folder = 0; folder < 500; ++folder)
        for (int file = 0; file < 100; ++file)
            h.listing.push_back("pkg" + std::to_string(folder) + "/module" + std::to_string(file) + "/index.js");
    h.listing.push_back("pkg7/module3/zebra_target.js");
    h.state.present(h.root, std::nullopt, "");
    h.settle();
    h.type("main");
    ASSERT_FALSE(h.state.results().empty());
    ASSERT_EQ(h.state.results().front().relativePath, "src/main.c");
    const int rankings = h.state.ranker().stats().calls;

    h.state.setQuery("zebratarget");
    // Real time, not the harness clock, because the bound is on the work done inside the call. No
    // queue runs between the edit and the checks, so rows can only come from catchUp itself.
    const auto started = std::chrono::steady_clock::now();
    h.state.catchUp();
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(h.state.results().empty()) << "no rows without the background";
    EXPECT_EQ(h.state.selectedItem()->relativePath, "pkg7/module3/zebra_target.js");
    EXPECT_LT(took, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ(h.state.ranker().stats().calls, rankings + 1) << "ranked once";
    // The pause that follows ranks nothing again, and shows the same rows.
    const auto caughtUp = h.state.results();
    // Lets the pause armed by setQuery run out; a refresh left over from it would raise the call
    // count.
    h.clock.advance(60ms);
    h.settle();
    EXPECT_EQ(h.state.results(), caughtUp);
    EXPECT_EQ(h.state.ranker().stats().calls, rankings + 1) << "nothing left to rank";

    // Rows that are current are kept: a row chosen by arrows stays chosen.
    h.type("index");
    ASSERT_GT(h.state.rowCount(), 2);
    h.state.moveSelection(1);
    const auto chosen = h.state.selectedItem();
    h.state.catchUp();
    EXPECT_EQ(h.state.selectedItem(), chosen);
    // One ranking for catching up on "zebratarget" and one for "index"; the second catchUp adds
    // none and so does not reset the selection.
    EXPECT_EQ(h.state.ranker().stats().calls, rankings + 2);
}
