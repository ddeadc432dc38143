// The real tamb under an X server (Xvfb), driven by real keys and clicks
// (xdotool), with a private HOME, on a repository made here whose src/core.c
// was changed by 1,000 commits: Ctrl+Alt+B shows the blame column of the
// open file at once and Ctrl+= grows its text at once (the window stays
// the active one throughout); a file both staged and unstaged shows, once
// its diff is switched to Staged, git's own staged counts and takes no
// typing; and a discard of a new file open with unsaved edits leaves them
// in its tab, which saves them back.

#include "shell/tests/TambOnDisplay.h"
#include "shell/tests/WindowTestGit.h"

#include "foundation/AtomicFile.h"

namespace tamb::shell {
namespace git_view_under_x {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace on_display;

constexpr int kCommits = 1000;
// Where the source-control list's first change row stands in a window of
// the default size, in the window's coordinates.
constexpr int kRowX = 60, kFirstRowY = 186;

// A history of `kCommits` commits, each changing another line of
// src/core.c (so its blame names every one of them), written with git
// fast-import, with story.txt beside it from the first.
void makeHistory(const std::string &project)
{
    std::vector<std::string> lines;
    for (int i = 0; i < kCommits; ++i) lines.push_back("int value_" + std::to_string(i) + " = " + std::to_string(i) + ";\n");
    std::string stream;
    const auto blob = [&](const std::string &text) { stream += "data " + std::to_string(text.size()) + "\n" + text + "\n"; };
    const auto joined = [&] {
        std::string text;
        for (const std::string &line : lines) text += line;
        return text;
    };
    for (int n = 0; n < kCommits; ++n) {
        if (n > 0) {
            const int k = int((int64_t(n) * 7919) % kCommits);
            lines[size_t(k)] = "int value_" + std::to_string(k) + " = " + std::to_string(k * n) + "; /* " + std::to_string(n) + " */\n";
        }
        stream += "commit refs/heads/main\nmark :" + std::to_string(n + 1) + "\n";
        stream += "committer Tester <t@example.org> " + std::to_string(1500000000 + n * 3600) + " +0000\n";
        blob("change " + std::to_string(n) + "\n");
        if (n > 0) stream += "from :" + std::to_string(n) + "\n";
        stream += "M 100644 inline src/core.c\n";
        blob(joined());
        if (n == 0) {
            stream += "M 100644 inline story.txt\n";
            blob("one\ntwo\nthree\nfour\nfive\n");
        }
    }
    runWindowTestGit(project, {"init", "-q"});
    SpawnRequest request;
    request.executable = "git";
    request.arguments = {"-C", project, "fast-import", "--quiet"};
    request.environment = currentEnvironment();
    CaptureOptions options;
    options.input = stream;
    options.timeout = 120s;
    const Result<CapturedRun> run = runAndCaptureBlocking(request, options);
    ASSERT_TRUE(run && run->status.exited && run->status.code == 0) << (run ? run->standardError : run.error().message);
    runWindowTestGit(project, {"checkout", "-q", "-f", "main"});
}

// The active editor's report: its text size and blame column.
std::optional<JSONValue> editorReport(const TambOnDisplay &session)
{
    const std::optional<JSONValue> window = frontWindow(session);
    const JSONValue *editor = window ? window->find("editor") : nullptr;
    return editor ? std::optional(*editor) : std::nullopt;
}

// A diff tab's side and counts, none unless its rows are in.
struct ShownDiff {
    std::string side;
    int64_t additions = -1, deletions = -1;
    bool editable = false;
    bool modified = false;
    friend bool operator==(const ShownDiff &, const ShownDiff &) = default;
};
std::optional<ShownDiff> shownDiff(const TambOnDisplay &session, const std::string &title)
{
    const std::optional<JSONValue> tab = tabTitled(session, title);
    if (!tab || fieldOf(*tab, "kind") != "diff") return std::nullopt;
    const JSONValue *diff = tab->find("diff");
    if (!diff) return std::nullopt;
    ShownDiff shown;
    shown.side = fieldOf(*diff, "side");
    shown.additions = diff->find("additions") ? diff->find("additions")->asInteger().value_or(-1) : -1;
    shown.deletions = diff->find("deletions") ? diff->find("deletions")->asInteger().value_or(-1) : -1;
    shown.editable = diff->find("editable") && diff->find("editable")->asBool().value_or(false);
    shown.modified = tab->find("modified") && tab->find("modified")->asBool().value_or(false);
    return shown;
}

TEST(TambUnderX, BlameFontSizeTheStagedSideAndADiscardActAtOnce)
{
    TambOnDisplay session("git-view-under-x");
    const std::string project = session.project;
    // The session's README.md is no change of this repository's.
    fs::remove(project + "/README.md");
    ASSERT_NO_FATAL_FAILURE(makeHistory(project));
    const auto git = [&](const std::vector<std::string> &arguments) { return runWindowTestGit(project, arguments); };
    // story.txt both staged and unstaged; draft.txt new.
    std::ofstream(project + "/story.txt") << "one\nTWO\nthree\nfour\nfive\n";
    git({"add", "story.txt"});
    std::ofstream(project + "/story.txt") << "one\nTWO\nthree\nFOUR\nfive\n";
    std::ofstream(project + "/draft.txt") << "draft\n";
    ASSERT_EQ(git({"status", "--porcelain", "--", "story.txt"}), "MM story.txt\n");

    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT", "TAMB_FORCE_BLAME"})) << "Xvfb and tamb came up";
    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty()) << "the window is on the display";
    const auto click = [&](int x, int y) { session.click(window, x, y); };
    const auto keys = [&](const std::vector<std::string> &pressed) { session.pressKeys(pressed); };
    const auto open = [&](const std::string &path) { return session.openInRunningTamb(path); };
    const auto active = [&] {
        const std::optional<JSONValue> window = frontWindow(session);
        return window && window->find("active") && window->find("active")->asBool().value_or(false);
    };

    // src/core.c, 1,000 commits deep: Ctrl+Alt+B shows its blame column
    // at once, naming every commit.
    ASSERT_TRUE(open(project + "/src/core.c"));
    ASSERT_TRUE(waitFor([&] { return tabTitled(session, "core.c").has_value() && editorReport(session).has_value(); }, 10s));
    click(700, 300);
    ASSERT_TRUE(active());
    const auto blameCommits = [&] {
        const std::optional<JSONValue> editor = editorReport(session);
        return editor && editor->find("blameColumn")->asBool().value_or(false)
                   ? editor->find("blameCommits")->asInteger().value_or(0)
                   : int64_t(0);
    };
    EXPECT_EQ(blameCommits(), 0);
    keys({"ctrl+alt+b"});
    EXPECT_TRUE(waitFor([&] { return blameCommits() == kCommits; }, 15s)) << "the blame column shows: " << blameCommits();

    // Ctrl+= grows the text at once.
    const double size = editorReport(session)->find("fontSize")->asNumber().value_or(0);
    ASSERT_GT(size, 0);
    keys({"ctrl+equal"});
    EXPECT_TRUE(waitFor([&] { return editorReport(session)->find("fontSize")->asNumber().value_or(0) > size; }, 5s))
        << "the text grew";
    EXPECT_TRUE(active()) << "the window stayed the active one";

    // story.txt's diff (View › Diff, as the menu offers it once git's status
    // is in), then its side toggle: Staged shows `git diff --cached`'s counts
    // and takes no typing.
    ASSERT_TRUE(open(project + "/story.txt"));
    ASSERT_TRUE(waitFor([&] { return tabTitled(session, "story.txt").has_value(); }, 10s));
    click(700, 300);
    for (int attempt = 0; attempt < 6 && !shownDiff(session, "story.txt"); ++attempt) {
        keys({"alt", "Right", "Right", "Right", "Down", "Up", "Up", "Up", "Up", "Up", "Return"});
        waitFor([&] { return shownDiff(session, "story.txt").has_value(); }, 3s);
        if (!shownDiff(session, "story.txt")) keys({"Escape", "Escape"});
    }
    ASSERT_TRUE(waitFor([&] { return shownDiff(session, "story.txt") && shownDiff(session, "story.txt")->side == "unstaged"; }, 10s));
    const std::string numstat = git({"diff", "--cached", "--numstat", "--", "story.txt"});
    const int64_t added = std::stoll(numstat.substr(0, numstat.find('\t')));
    const int64_t deleted = std::stoll(numstat.substr(numstat.find('\t') + 1));
    std::optional<JSONValue> toggle;
    ASSERT_TRUE(waitFor([&] {
        const std::optional<JSONValue> window = frontWindow(session);
        const JSONValue *at = window ? window->find("diffSideToggle") : nullptr;
        if (at) toggle = *at;
        return at != nullptr;
    }, 10s)) << "the pill shows its side toggle";
    click(int(toggle->asArray()->at(0).asInteger().value_or(0)), int(toggle->asArray()->at(1).asInteger().value_or(0)));
    const ShownDiff staged{"staged", added, deleted, false, false};
    ASSERT_TRUE(waitFor([&] { return shownDiff(session, "story.txt") == staged; }, 10s))
        << "Staged shows git's counts, +" << added << " -" << deleted;
    click(500, 200);
    session.xdotool({"type", "--delay", "20", "XY"});
    keys({"BackSpace", "Delete"});
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(shownDiff(session, "story.txt"), staged) << "the staged side took no typing";
    EXPECT_EQ(fileText(project + "/story.txt"), "one\nTWO\nthree\nFOUR\nfive\n");

    // draft.txt, new, with an unsaved edit: discarded from its row's menu in
    // the source-control list, the file goes to the Trash and its tab stays
    // with the edit, which a save writes back.
    ASSERT_TRUE(open(project + "/draft.txt"));
    ASSERT_TRUE(waitFor([&] { return tabTitled(session, "draft.txt").has_value() && editorReport(session).has_value(); }, 10s));
    click(700, 300);
    keys({"ctrl+Home"});
    session.xdotool({"type", "--delay", "20", "My "});
    const auto modified = [&] {
        const std::optional<JSONValue> tab = tabTitled(session, "draft.txt");
        return tab && tab->find("modified") && tab->find("modified")->asBool().value_or(false);
    };
    ASSERT_TRUE(waitFor(modified, 5s)) << "the edit is unsaved";
    keys({"ctrl+shift+c"});
    // The first change row (draft.txt, before story.txt) once the list is
    // in: its menu's "Discard Changes" (after Stage, Rename…, Move… and
    // Move to Trash) asks first.
    std::optional<std::string> mainTitle = session.keyboardWindow();
    ASSERT_TRUE(mainTitle);
    std::optional<std::string> question;
    for (int attempt = 0; attempt < 10 && !(question && question != mainTitle); ++attempt) {
        session.click(window, kRowX, kFirstRowY, "3");
        if (!session.popupsReach(1, 2s)) continue;
        keys({"Down", "Down", "Down", "Down", "Down", "Return"});
        waitFor([&] {
            question = session.keyboardWindow();
            return question && question != mainTitle;
        }, 2s);
    }
    ASSERT_TRUE(question && question != mainTitle) << "Discard Changes asks first";
    EXPECT_EQ(*question, "Discard changes to \u201cdraft.txt\u201d?");
    keys({"Tab", "space"});
    ASSERT_TRUE(waitFor([&] { return !fs::exists(project + "/draft.txt"); }, 10s)) << "draft.txt went to the Trash";
    std::this_thread::sleep_for(1000ms);
    ASSERT_TRUE(tabTitled(session, "draft.txt")) << "its tab stays";
    EXPECT_TRUE(modified()) << "with the unsaved edit";
    session.windowWithTheKeys();
    click(700, 300);
    keys({"ctrl+s"});
    EXPECT_TRUE(waitFor([&] { return fileText(project + "/draft.txt") == "My draft\n"; }, 10s)) << fileText(project + "/draft.txt");
}

// The front window's File / Diff / Preview toggle: where the segment of
// `mode` is drawn, while the active pane's title offers it.
std::optional<std::pair<int, int>> modeSegment(const TambOnDisplay &session, const char *mode)
{
    const std::optional<JSONValue> window = frontWindow(session);
    const JSONValue *toggle = window ? window->find("modeToggle") : nullptr;
    const JSONValue *modes = toggle && toggle->isObject() ? toggle->find("modes") : nullptr;
    const JSONValue *at = modes ? modes->find(mode) : nullptr;
    if (!at || !at->asArray() || at->asArray()->size() != 2) return std::nullopt;
    return std::pair(int(at->asArray()->at(0).asInteger().value_or(0)), int(at->asArray()->at(1).asInteger().value_or(0)));
}

// An edited file turned into its diff tab by a click on Diff in its title,
// and back by a click on File: the report gives the diff tab its file and
// the digest of the text it holds, the edited one, as it gave the document
// tab, and says its working side is editable; the document it turns back
// into holds the same text. (A driver of the real binary follows a file's
// text from one kind of tab to the other by them.)
TEST(TambUnderX, TheReportFollowsAnEditedFileIntoItsDiffTabAndBack)
{
    TambOnDisplay session("report-diff-tab");
    const std::string project = fs::canonical(session.project).string(), file = project + "/notes.txt";
    fs::remove(project + "/README.md");
    std::ofstream(file) << "one\n";
    runWindowTestGit(project, {"init", "-q"});
    runWindowTestGit(project, {"add", "notes.txt"});
    runWindowTestGit(project, {"-c", "user.name=T", "-c", "user.email=t@example.org", "commit", "-q", "-m", "one"});
    // Changed on disk since the commit: the title offers its diff.
    std::ofstream(file, std::ios::trunc) << "one\ntwo\n";
    const std::string title = on_display::startedOn(session, project, "notes.txt");
    ASSERT_FALSE(title.empty());
    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty());
    session.click(window, 700, 300);
    session.pressKeys({"ctrl+End"});
    session.xdotool({"type", "--delay", "20", "x"});
    const std::string digest = on_display::reportedDigest("one\ntwo\nx");
    const auto tabOf = [&](const char *kind) -> std::optional<JSONValue> {
        const std::optional<JSONValue> tab = tabTitled(session, "notes.txt");
        return tab && fieldOf(*tab, "kind") == kind ? tab : std::nullopt;
    };
    ASSERT_TRUE(waitFor([&] { return tabOf("document") && fieldOf(*tabOf("document"), "digest") == digest; }, 20s))
        << "the key made no edit";

    std::optional<std::pair<int, int>> diff;
    ASSERT_TRUE(waitFor([&] { return (diff = modeSegment(session, "diff")).has_value(); }, 20s))
        << "the title offers no Diff: " << (session.windows() ? session.windows()->serialize() : std::string());
    session.click(window, diff->first, diff->second);
    ASSERT_TRUE(waitFor([&] { return tabOf("diff") && tabOf("diff")->find("diff"); }, 20s))
        << "a click on Diff showed no diff: " << (session.windows() ? session.windows()->serialize() : std::string());
    std::optional<JSONValue> shown;
    EXPECT_TRUE(waitFor([&] {
        shown = tabOf("diff");
        return shown && fieldOf(*shown, "working") == "editable";
    }, 20s)) << (shown ? shown->serialize() : std::string());
    ASSERT_TRUE(shown);
    EXPECT_EQ(fieldOf(*shown, "path"), file);
    EXPECT_EQ(fieldOf(*shown, "digest"), digest) << "the diff tab holds the edited text";
    EXPECT_EQ(shown->integer("length"), 9);
    EXPECT_EQ(shown->boolean("modified"), true);
    EXPECT_EQ(fieldOf(*frontEntry(session, "modeToggle"), "current"), "diff");

    std::optional<std::pair<int, int>> back;
    ASSERT_TRUE(waitFor([&] { return (back = modeSegment(session, "file")).has_value(); }, 20s));
    session.click(window, back->first, back->second);
    std::optional<JSONValue> document;
    EXPECT_TRUE(waitFor([&] { return (document = tabOf("document")).has_value(); }, 20s)) << "a click on File showed no document";
    ASSERT_TRUE(document);
    EXPECT_EQ(fieldOf(*document, "path"), file);
    EXPECT_EQ(fieldOf(*document, "digest"), digest) << "the document holds the text its diff held";
    EXPECT_EQ(document->boolean("modified"), true);
    EXPECT_EQ(on_display::fileText(file), "one\ntwo\n") << "nothing was saved";
    EXPECT_TRUE(session.end());
}

} // namespace git_view_under_x
} // namespace tamb::shell
