// The real tamb under an X server (Xvfb), driven by real keys and clicks
// (xdotool), with a private HOME, on a repository made here: View › Diff
// turns the open changed file into its diff, a changed file clicked in the
// source-control list opens its own; each diff shows its rows, takes typing
// on the file's lines, re-diffs (its counts follow the buffer) and saves
// with Ctrl+S, and git sees the saved file.

#include "shell/tests/TambOnDisplay.h"
#include "shell/tests/WindowTestGit.h"


namespace tamb::shell {
namespace diff_under_x {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using on_display::TambOnDisplay;
using on_display::fileText;
using on_display::fieldOf;
using on_display::tabTitled;
using on_display::waitFor;

// Where the source-control list's first change row stands in a window of
// the default size, in the window's coordinates (24 points a row).
constexpr int kRowX = 60, kFirstRowY = 186;

// The counts of the diff a tab shows: (additions, deletions), none unless
// it is a diff tab with its rows loaded.
std::optional<std::pair<int64_t, int64_t>> diffCounts(const TambOnDisplay &session, const std::string &title)
{
    const std::optional<JSONValue> tab = tabTitled(session, title);
    if (!tab || fieldOf(*tab, "kind") != "diff") return std::nullopt;
    const JSONValue *diff = tab->find("diff");
    if (!diff || !diff->find("additions") || !diff->find("deletions")) return std::nullopt;
    return std::pair{diff->find("additions")->asInteger().value_or(-1), diff->find("deletions")->asInteger().value_or(-1)};
}

TEST(TambUnderX, TheDiffMenuItemAndTheSourceControlListOpenDiffsThatTakeTypingReDiffAndSave)
{
    TambOnDisplay session("diff-under-x");
    const std::string project = session.project;
    const std::string story = project + "/story.txt";
    const std::string notes = project + "/notes.txt";
    std::ofstream(story) << "one\ntwo\nthree\n";
    std::ofstream(notes) << "notes\n";
    runWindowTestGit(project, {"init", "-q"});
    runWindowTestGit(project, {"add", "-A"});
    runWindowTestGit(project, {"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "first"});
    std::ofstream(story) << "one\nTWO\nthree\n";
    std::ofstream(notes, std::ios::app) << "more\n";
    const auto git = [&](const std::vector<std::string> &arguments) { return runWindowTestGit(project, arguments); };

    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"})) << "Xvfb and tamb came up";
    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty()) << "the window is on the display";
    const auto click = [&](int x, int y) { session.click(window, x, y); };
    const auto keys = [&](const std::vector<std::string> &pressed) { session.pressKeys(pressed); };

    // story.txt open in the window, as a second `tamb story.txt` opens it.
    ASSERT_TRUE(session.openInRunningTamb(story));
    ASSERT_TRUE(waitFor([&] { return tabTitled(session, "story.txt").has_value(); }, 10s)) << "story.txt opened";
    click(700, 300);

    // View › Diff, from the keyboard: Alt takes the menu bar at "Tamb",
    // View is the fourth menu; Up from its first item wraps to its last,
    // and "Diff" is the fifth from the end (before Show Ignored Files, Hide
    // Whitespace, Font Size and Enter Full Screen). git's status is in once
    // the item is offered, so the keys are tried again until the tab turns.
    for (int attempt = 0; attempt < 6 && !diffCounts(session, "story.txt"); ++attempt) {
        keys({"alt", "Right", "Right", "Right", "Down", "Up", "Up", "Up", "Up", "Up", "Return"});
        waitFor([&] { return diffCounts(session, "story.txt").has_value(); }, 3s);
        if (!diffCounts(session, "story.txt")) keys({"Escape", "Escape"});
    }
    ASSERT_EQ(diffCounts(session, "story.txt"), (std::pair<int64_t, int64_t>{1, 1})) << "the Diff item showed the diff";

    // A click below the rows puts the caret at the end of the last line, a
    // line of the file; the key goes into the buffer and the re-diff counts
    // the changed line.
    click(500, 500);
    session.xdotool({"type", "--delay", "20", "X"});
    ASSERT_TRUE(waitFor([&] { return diffCounts(session, "story.txt") == std::pair<int64_t, int64_t>{2, 2}; }, 10s))
        << "the re-diff counts the typed line";
    keys({"ctrl+s"});
    ASSERT_TRUE(waitFor([&] { return fileText(story) == "one\nTWO\nthreeX\n"; }, 10s)) << fileText(story);
    EXPECT_NE(git({"diff", "--", "story.txt"}).find("+threeX"), std::string::npos);

    // The source-control list: notes.txt, the first change, clicked, opens
    // its own diff tab.
    // The list fills once git's status is in: the row is clicked again
    // until it is there.
    keys({"ctrl+shift+c"});
    const auto notesDiffShown = [&] { return diffCounts(session, "notes.txt") == std::pair<int64_t, int64_t>{1, 0}; };
    for (int attempt = 0; attempt < 10 && !notesDiffShown(); ++attempt) {
        click(kRowX, kFirstRowY);
        waitFor(notesDiffShown, 2s);
    }
    ASSERT_TRUE(notesDiffShown()) << "the clicked change showed its diff";
    click(700, 500);
    keys({"Return"});
    session.xdotool({"type", "--delay", "20", "Z"});
    ASSERT_TRUE(waitFor([&] { return diffCounts(session, "notes.txt") == std::pair<int64_t, int64_t>{2, 0}; }, 10s))
        << "the re-diff counts the new line";
    keys({"ctrl+s"});
    ASSERT_TRUE(waitFor([&] { return fileText(notes) == "notes\nmore\nZ\n"; }, 10s))
        << fileText(notes) << (session.windows() ? session.windows()->serialize() : std::string());
    EXPECT_NE(git({"diff", "--", "notes.txt"}).find("+Z\n"), std::string::npos);
}

} // namespace diff_under_x
} // namespace tamb::shell
