/*
 * Runs whole window models against folders on disk and checks how their parts act together: git
 * refreshes, window activation, palette commands, block comments, the editor context of a chat
 * turn, and folder switches. The fixture's model starts with no folder open, so a test that needs
 * one calls openFolder first. Work the model hands off finishes in world.settle(): a check before
 * that call sees what happened at once, a check after it sees the answers. Hooks on the model and
 * its panes supply the palette, the diagnostics and the editor's caret, and have to be set before
 * the call that reads them.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "assistant/ui/side/SideChatState.h"
#include "git/GitBlame.h"
#include "editor/model/NavigationHistory.h"
#include "run/HeadlessRunner.h"
#include "workspace-tools/FileNode.h"
#include "workspace-tools/quick-open/QuickOpenState.h"
#include "workspace/tests/AppModelSupport.h"

namespace tamb {
namespace {

namespace fs = std::filesystem;
using workspace_test::documentTab;
using workspace_test::fill;
using workspace_test::ModelWorld;
using workspace_test::runGit;
using workspace_test::writeText;

// Builds a diff tab against HEAD. The path is set in diffSpec and not in url; the diff hook still
// reaches it through fileURL().
std::shared_ptr<EditorTab> diffTab(const std::string &path)
{
    auto tab = std::make_shared<EditorTab>(TabKind::Diff);
    tab->diffSpec = DiffSpec{path, DiffBase::head()};
    return tab;
}

// Gives a test three files under root and a model that has opened nothing yet. Members are
// destroyed in reverse order, so the model reference goes before the world that made it.
class AppModelWindow : public ::testing::Test {
protected:
    AppModelWindow() : world("window")
    {
        // One level below the world's folder, so a test can put a repository around root (git init
        // in world.folder) or in it (git init in root).
        root = fs::path(world.folder) / "app";
        writeText(root / "src" / "a.ts", "let a = 1;\nlet b = 2;\n");
        writeText(root / "docs" / "readme.md", "# r\n");
        writeText(root / "b.c", "int b;\n");
        model = world.makeModel();
    }
    std::string w() const { return root.string(); }

    ModelWorld world;
    fs::path root;
    std::shared_ptr<AppModel> model;
    std::vector<std::string> gitCalls;
    // Records the diff reloads the model asks for, in order, and turns
    // inline blame on.
    void hookGit()
    {
        world.defaults->setBool("showInlineBlame", true);
        model->hooks.loadDiff = [this](const std::shared_ptr<EditorTab> &tab) {
            // Keeps the last path component, so src/a.ts is logged as "diff a.ts" and the expected
            // lists do not depend on where the world's folder lies.
            gitCalls.push_back("diff " + lastPathComponent(*tab->fileURL()));
        };
    }
    // A baseline and a blame that no git read gives: a tab the refresh
    // reaches loses both once git has answered.
    static void markStale(EditorTab &tab)
    {
        tab.gitBaseline = GitBaseline::blob("stale");
        tab.setBlame(std::make_shared<DocumentBlame>(DocumentBlame{9, {}}));
    }
    static bool refreshed(const EditorTab &tab)
    {
        // Both halves must have changed. A tab that lost its blame but kept the stale baseline is
        // neither refreshed nor untouched, so a half-done refresh fails either check.
        return tab.gitBaseline != GitBaseline::blob("stale") && !tab.blame();
    }
    static bool untouched(const EditorTab &tab)
    {
        return tab.gitBaseline == GitBaseline::blob("stale") && tab.blame();
    }
};

TEST_F(AppModelWindow, GitStateRefreshesFrontTabsThenEveryDiffAndSkipsWhatTheWatcherOwns)
{
    ASSERT_TRUE(model->openFolder(w()));
    world.settle();
    model->git().watchedRootOwnsItsGitDir = false; // as while the watcher's check has not answered
    hookGit();
    auto left = model->activePane();
    auto inside = documentTab(w() + "/b.c", "int b;\n"), behind = documentTab(w() + "/docs/readme.md", "# r\n");
    // The first tab of the list ends up in front, which the checks below rely on: b.c is shown and
    // readme.md waits behind it.
    fill(*model, left, {inside, diffTab(w() + "/src/a.ts"), behind});
    auto right = model->panesAndTabs().splitPane(left, SplitOrientation::Horizontal, false);
    ASSERT_TRUE(right);
    // This path is not under root, so the folder's watcher does not cover it and the refresh has
    // to handle it in both of the next two rounds.
    auto outside = documentTab("/elsewhere/x.c", "x");
    fill(*model, right, {outside, diffTab("/elsewhere/y.c")});
    for (const auto &tab : {inside, behind, outside}) markStale(*tab);

    model->git().refreshGitState();
    // Checked before settle(), because the diff reloads are asked for during the call itself. Both
    // diff tabs stand second in their pane and are reloaded all the same.
    EXPECT_EQ(gitCalls, (std::vector<std::string>{"diff a.ts", "diff y.c"}));
    world.settle();
    EXPECT_TRUE(refreshed(*inside) && refreshed(*outside)) << "the front tabs' baselines and blame";
    EXPECT_TRUE(untouched(*behind)) << "a tab behind another waits until it is shown";

    gitCalls.clear();
    // The first round cleared the marks on b.c and x.c. Without setting them again,
    // untouched(*inside) could not hold below.
    for (const auto &tab : {inside, behind, outside}) markStale(*tab);
    model->git().watchedRootOwnsItsGitDir = true;
    model->git().refreshGitState();
    // a.ts lies in the watched folder and drops out; y.c lies elsewhere and stays.
    EXPECT_EQ(gitCalls, (std::vector<std::string>{"diff y.c"}));
    world.settle();
    EXPECT_TRUE(untouched(*inside)) << "the watcher refreshes files inside the folder";
    EXPECT_TRUE(refreshed(*outside));

    gitCalls.clear();
    markStale(*outside);
    // While the model is restoring, a refresh asks for no diff and leaves even the outside tab
    // alone, though both earlier rounds refreshed it.
    model->setRestoring(true);
    model->git().refreshGitState();
    world.settle();
    EXPECT_TRUE(gitCalls.empty());
    EXPECT_TRUE(untouched(*outside));
}

TEST_F(AppModelWindow, ActivationChecksTheDiskThenGitThenWatcherWorkThenRemembersTheFolder)
{
    // The folder lies inside a larger repository, so git changes reach its
    // tabs through this refresh rather than through the folder's watcher.
    runGit(world.folder, "init -q");
    ASSERT_TRUE(model->openFolder(w()));
    world.settle();
    hookGit();
    auto pane = model->activePane();
    const std::string path = w() + "/b.c";
    model->openFile(path, AppModel::OpenRequest{});
    world.settle();
    ASSERT_EQ(pane->openedURL(), path);
    // The file changes behind the editor's back, with a later date.
    writeText(path, "int changed;\n");
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
    // Opening the folder and the file may already have flushed, so the check below compares
    // against this count and not against zero.
    const int flushes = model->watcher().deferredWatcherFlushes();

    markStale(*pane->activeTab());
    model->windowBecameKey();
    // This check and the next come before settle(): the flush and the remembered folder are done
    // by the time windowBecameKey() returns, while the reread text and the git answer arrive
    // later.
    EXPECT_EQ(model->watcher().deferredWatcherFlushes(), flushes + 1);
    EXPECT_EQ(world.defaults->string("lastRootPath"), w());
    world.settle();
    EXPECT_EQ(pane->text(), "int changed;\n");
    EXPECT_TRUE(refreshed(*pane->activeTab())) << "the front document's baseline and blame";
    // The repository was initialised but nothing was added to it, so b.c is untracked.
    EXPECT_EQ(pane->activeTab()->gitBaseline, GitBaseline::untracked());
}

TEST_F(AppModelWindow, QuickActionCommandsAreTheEnabledOnesMostRecentFirst)
{
    // Counts how often the disabled command is asked, to show that building the list once asks it
    // once.
    int disabledAsked = 0;
    model->hooks.paletteCommands = [&] {
        std::vector<PaletteCommand> commands;
        for (const char *id : {"a", "b", "c", "d"}) {
            PaletteCommand command;
            command.id = id;
            command.title = std::string("Title ") + id;
            commands.push_back(command);
        }
        // Of the four commands, c is always disabled and d computes its title from the window; a
        // and b stay plain.
        commands[2].isEnabled = [&](AppModel &) { ++disabledAsked; return false; };
        commands[3].dynamicTitle = [](AppModel &window) { return window.windowTitle() + " now"; };
        return commands;
    };
    const auto ids = [&] {
        std::string text;
        for (const auto &command : model->quickOpen().commands()) text += command.id + "=" + command.title + ";";
        return text;
    };
    // c is filtered out, and d shows the computed title in place of "Title d". No folder is open,
    // so the window title is just "Tamb".
    EXPECT_EQ(ids(), "a=Title a;b=Title b;d=Tamb now;");
    EXPECT_EQ(disabledAsked, 1);
    // With c gone, index 2 is d. Its computed title has been written into title and the function
    // cleared, so a reader of the list needs no window to show it.
    EXPECT_FALSE(model->quickActionCommands()[2].dynamicTitle);

    world.defaults->setStringArray("quickAction.recentCommands", {"gone", "d", "b"});
    // "gone" matches no command and is skipped. d and b come first in the order of the recent
    // list, then a, which is not in it.
    EXPECT_EQ(ids(), "d=Tamb now;b=Title b;a=Title a;");

    // The provider holds the model weakly.
    const auto provider = model->quickOpen().availableCommands;
    // The provider was copied out first because quickOpen() is reached through the model. Once the
    // model is gone, the copy has to answer with an empty list and not touch it.
    model.reset();
    EXPECT_TRUE(provider().empty());
}

TEST(PaletteCommandOrder, RecentIdsFirstInTheirOrder)
{
    struct Row {
        std::vector<std::string> recent;
        std::string expected;
    };
    // The last row covers two cases at once: the unknown id x is ignored, and c, listed twice, is
    // still placed once, which gives "cab".
    const Row rows[] = {
        {{}, "abc"},
        {{"c"}, "cab"},
        {{"b", "a"}, "bac"},
        {{"x", "c", "c"}, "cab"},
    };
    for (const Row &row : rows) {
        std::vector<PaletteCommand> commands;
        for (const char *id : {"a", "b", "c"}) {
            PaletteCommand command;
            command.id = id;
            command.title = id;
            commands.push_back(std::move(command));
        }
        std::string order;
        for (const auto &command : orderCommandsByRecents(commands, row.recent)) order += command.id;
        EXPECT_EQ(order, row.expected) << row.recent.size();
    }
}

// Without a live editor the file's language decides (the editor's own
// answer, at its caret, is the window tests').
TEST_F(AppModelWindow, BlockCommentWithoutAnEditorFollowsTheFilesLanguage)
{
    EXPECT_FALSE(model->canToggleBlockComment()); // no pane document
    // The tab names a C file, and C has block comments. No editor is attached, so the caret plays
    // no part.
    fill(*model, model->activePane(), {documentTab(w() + "/b.c", "int b;\n")});
    EXPECT_TRUE(model->canToggleBlockComment());
    // The fixture writes no notes.txt or run.py; the tabs are built in memory, and the language
    // follows from the file name.
    fill(*model, model->activePane(), {documentTab(w() + "/notes.txt", "n")});
    EXPECT_FALSE(model->canToggleBlockComment());
    fill(*model, model->activePane(), {documentTab(w() + "/run.py", "x = 1\n")});
    EXPECT_FALSE(model->canToggleBlockComment()) << "Python has line comments only";
}

// The editor context of a chat's turn.
class AppModelEditorContext : public AppModelWindow {
protected:
    // Asks for the block and runs the world until it arrives. A callback that never ran is
    // reported as a failure here, so a test that expects nullopt cannot pass by missing the
    // answer.
    std::optional<std::string> block()
    {
        // The outer optional tells whether the callback ran, the inner one whether it brought a
        // block. A single optional would mix up "no answer" and "nothing to say".
        std::optional<std::optional<std::string>> result;
        model->chatTabs().editorContextBlock([&](std::optional<std::string> text) { result = std::move(text); });
        world.settle();
        EXPECT_TRUE(result.has_value()) << "the block never arrived";
        return result.value_or(std::nullopt);
    }
    // The block without its header line.
    std::optional<std::string> body()
    {
        auto text = block();
        if (!text) return std::nullopt;
        EXPECT_TRUE(text->starts_with("[Editor context, current at ")) << *text;
        const size_t newline = text->find('\n');
        // A header with no line after it gives an empty string, which stays distinct from the
        // nullopt of a missing block.
        return newline == std::string::npos ? std::string() : text->substr(newline + 1);
    }
    void snapshot(EditorTextSnapshot value)
    {
        // The value is captured by copy, since the pane calls this after snapshot() has returned.
        // It is set on the pane that is active now, so a test that changes panes has to set it
        // again.
        model->activePane()->editorTextSnapshot = [value] { return value; };
    }
};

TEST_F(AppModelEditorContext, HeaderNamesTheMinuteAndSaysItSupersedesEarlierOnes)
{
    const std::string header = AppModelChats::editorContextHeader(0);
    // Moment 0 falls in 1969 or 1970 depending on the time zone, so the year is checked as far as
    // "19". The size check below then pins the length of the whole date and time.
    EXPECT_TRUE(header.starts_with("[Editor context, current at 19")) << header;
    EXPECT_TRUE(header.ends_with(" \u2014 supersedes earlier ones; ambient, may be unrelated to the message below]"));
    EXPECT_EQ(header.size(), std::string("[Editor context, current at 1970-01-01 00:00 \u2014 supersedes earlier ones; "
                                         "ambient, may be unrelated to the message below]").size());
}

TEST_F(AppModelEditorContext, WithoutAFolder)
{
    EXPECT_EQ(block(), std::nullopt); // no folder, no document
    model->newUntitledTab();
    // The one selection starts and ends at 3:7 and so selects nothing: the caret position is
    // printed and no Selection part follows.
    snapshot({10, EditorPosition{3, 7}, {EditorSelectionSpan{{3, 7}, {3, 7}, 0}}, ""});
    EXPECT_EQ(body(), "(untitled):3:7");
    // A saved file needs a folder to name it.
    fill(*model, model->activePane(), {documentTab(w() + "/b.c", "int b;\n")});
    EXPECT_EQ(block(), std::nullopt);
}

TEST_F(AppModelEditorContext, FileLinePositionUnsavedMarkAndSelection)
{
    ASSERT_TRUE(model->openFolder(w()));
    world.settle();
    auto pane = model->activePane();
    fill(*model, pane, {documentTab(w() + "/src/a.ts", "let a = 1;\nlet b = 2;\n")});
    snapshot({3, EditorPosition{2, 5}, {EditorSelectionSpan{{2, 5}, {2, 5}, 0}}, ""});
    EXPECT_EQ(body(), "src/a.ts:2:5");

    // The first selection that selects something gives the range.
    snapshot({3, EditorPosition{5, 10},
              {EditorSelectionSpan{{1, 1}, {1, 1}, 0}, EditorSelectionSpan{{3, 1}, {5, 10}, 30}}, "x\ny"});
    // The tab was filled with the text of the file, so any other text makes it count as unsaved.
    pane->setText("changed");
    // The first span, 1:1 to 1:1, is empty and skipped; the second gives 3:1–5:10, which replaces
    // the caret position. The fence takes "ts" from the extension.
    EXPECT_EQ(body(), "src/a.ts:3:1\u20135:10 \u2022 unsaved\nSelection:\n```ts\nx\ny\n```");

    // A file without an extension gets a bare fence.
    writeText(root / "Makefile", "all:\n");
    fill(*model, pane, {documentTab(w() + "/Makefile", "all:\n")});
    snapshot({1, EditorPosition{1, 1}, {EditorSelectionSpan{{1, 1}, {1, 4}, 3}}, "all"});
    EXPECT_EQ(body(), "Makefile:1:1\u20131:4\nSelection:\n```\nall\n```");
}

TEST_F(AppModelEditorContext, ProblemsOfTheCurrentTextOnly)
{
    ASSERT_TRUE(model->openFolder(w()));
    world.settle();
    auto pane = model->activePane();
    const std::string text = "let a = 1;\nlet b = 2;\n";
    fill(*model, pane, {documentTab(w() + "/src/a.ts", text)});
    DocumentDiagnostics diagnostics;
    // Ties the diagnostics to the text they were computed for. The summary compares it with the
    // pane's text, which the end of this test relies on.
    diagnostics.setText(text);
    for (int i = 1; i <= 25; ++i) {
        Diagnostic problem;
        problem.line = i;
        problem.column = 2;
        problem.severity = i == 1 ? Diagnostic::Severity::Warning : Diagnostic::Severity::Error;
        // The blank line and the U+2028 line separator both have to become a single space, or one
        // problem would spread over several lines of the summary.
        problem.message = i == 1 ? "first\n\nsecond\u2028third" : "bad";
        // Problem 1 has a rule id, problem 2 an empty one and the rest none. An empty id still
        // prints its brackets, as "[]".
        if (i == 1) problem.ruleId = "no-x";
        if (i == 2) problem.ruleId = "";
        diagnostics.results.push_back(problem);
    }
    model->hooks.documentDiagnostics = [&](const EditorTab &) { return std::optional(diagnostics); };
    auto summary = model->chatTabs().problemsSummary();
    ASSERT_TRUE(summary);
    std::vector<std::string> lines;
    // Splits at newlines. The <= lets a trailing newline show up as one more empty line, so the
    // count below would catch it.
    for (size_t start = 0; start <= summary->size();) {
        size_t end = summary->find('\n', start);
        if (end == std::string::npos) end = summary->size();
        lines.push_back(summary->substr(start, end - start));
        start = end + 1;
    }
    // One heading, 20 problems and one closing line make 22; the closing line accounts for the
    // other 25 - 20 = 5.
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines[0], "Problems (25):");
    EXPECT_EQ(lines[1], "  1:2 warning first second third [no-x]");
    EXPECT_EQ(lines[2], "  2:2 error bad []");
    EXPECT_EQ(lines[21], "  \u2026 +5 more");
    // No editor snapshot is set here, so the path stands without a position.
    EXPECT_TRUE(body()->starts_with("src/a.ts\nProblems (25):"));

    pane->setText("typed since");
    // The diagnostics still hold the old text, so their line numbers may no longer fit and the
    // summary is left out.
    EXPECT_EQ(model->chatTabs().problemsSummary(), std::nullopt);
}

TEST_F(AppModelEditorContext, PreviewOrDiffInFront)
{
    ASSERT_TRUE(model->openFolder(w()));
    world.settle();
    auto left = model->activePane();
    auto readme = documentTab(w() + "/docs/readme.md", "# r\n");
    readme->previewing = true;
    // documentTab was given "# r\n", so this different text makes the preview count as unsaved.
    readme->text = "# r edited\n";
    fill(*model, left, {readme});
    EXPECT_EQ(body(), "docs/readme.md \u2022 rendered markdown preview \u2022 unsaved");

    // A terminal in front: of the other panes, the one focused last counts.
    auto middle = model->panesAndTabs().splitPane(left, SplitOrientation::Horizontal, false);
    auto right = model->panesAndTabs().splitPane(middle, SplitOrientation::Horizontal, false);
    auto diff = diffTab("/outside/z.c");
    fill(*model, middle, {diff});
    fill(*model, right, {std::make_shared<EditorTab>(TabKind::Terminal)});
    // The diff has the higher number and so counts as focused later than the readme. Its path lies
    // outside the folder and is printed in full.
    readme->focusSeq = 1;
    diff->focusSeq = 2;
    model->activatePane(right);
    EXPECT_EQ(model->chatTabs().previewContextSummary(), "/outside/z.c \u2022 diff");
    // A collapsed pane is never used.
    model->setCollapsedPanes({middle->id});
    // With the middle pane collapsed, the search falls back to the left pane, although its number
    // is lower.
    EXPECT_EQ(model->chatTabs().previewContextSummary(), "docs/readme.md \u2022 rendered markdown preview \u2022 unsaved");
    // A plain source document in front ends the search.
    fill(*model, right, {documentTab(w() + "/b.c", "int b;\n")});
    model->activatePane(right);
    EXPECT_EQ(model->chatTabs().previewContextSummary(), std::nullopt);
    EXPECT_EQ(body(), "b.c");
}

TEST_F(AppModelEditorContext, GitLineOfARealRepository)
{
    ASSERT_TRUE(model->openFolder(w()));
    world.settle();
    // Runs before git init, so the block has neither a git line nor a file line and is left out
    // altogether.
    EXPECT_EQ(block(), std::nullopt); // not a repository, no document
    // The branch is named here so that the check for "main" does not depend on the git settings of
    // the machine.
    runGit(w(), "init -q -b main");
    runGit(w(), "add b.c");
    runGit(w(), "commit -qm init");
    const std::optional<std::string> git = body();
    ASSERT_TRUE(git);
    EXPECT_TRUE(git->starts_with("Git: ")) << *git;
    EXPECT_NE(git->find("main"), std::string::npos) << *git;
    fill(*model, model->activePane(), {documentTab(w() + "/b.c", "int b;\n")});
    const std::optional<std::string> both = body();
    ASSERT_TRUE(both);
    // The file line comes before the git line; the block above shows that the git line can also
    // stand alone.
    EXPECT_TRUE(both->starts_with("b.c\nGit: ")) << *both;
}

TEST_F(AppModelEditorContext, AWindowGoneBeforeGitAnswersStillCompletesOnce)
{
    ASSERT_TRUE(model->openFolder(w()));
    world.settle();
    fill(*model, model->activePane(), {documentTab(w() + "/b.c", "int b;\n")});
    int calls = 0;
    std::optional<std::string> text;
    model->chatTabs().editorContextBlock([&](std::optional<std::string> block) {
        ++calls;
        text = std::move(block);
    });
    // The request is still open when the last reference in the test goes. The callback must run
    // once all the same, with the file line that was known when it was asked.
    model.reset();
    world.settle();
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\nb.c"), std::string::npos);
}

} // namespace
} // namespace tamb

namespace tamb {
namespace {

TEST(AppModelSubModels, EachWindowBuildsItsOwnFeatureModels)
{
    workspace_test::ModelWorld world("submodels");
    auto model = world.makeModel();
    auto other = world.makeModel();
    // Addresses are compared, not contents: quick open and the window share one index object,
    // while two windows of one world have separate ones.
    EXPECT_EQ(&model->quickOpen().index(), &model->fileIndex());
    EXPECT_NE(&model->fileIndex(), &other->fileIndex());
    // -1 means no current stop and goes with the empty list of entries.
    EXPECT_EQ(model->navigation().index(), -1);
    EXPECT_TRUE(model->navigation().entries().empty());
    EXPECT_FALSE(model->navigation().pendingTarget());
    EXPECT_TRUE(model->sideChat().exchanges().empty());
    EXPECT_EQ(model->sideChat().draft(), "");
    EXPECT_FALSE(model->sideChat().conversation().lock());
    EXPECT_DOUBLE_EQ(model->tools().headlessRunner().retireWindow(), 5.1);
    EXPECT_TRUE(model->tools().headlessRunner().failedIDs().empty());
}

TEST(AppModelSubModels, SwitchingFoldersForgetsBackForwardStopsAndClosedTabs)
{
    workspace_test::ModelWorld world("switchnav");
    const std::filesystem::path first = std::filesystem::path(world.folder) / "one";
    const std::filesystem::path second = std::filesystem::path(world.folder) / "two";
    workspace_test::writeText(first / "a.c", "a\n");
    workspace_test::writeText(second / "b.c", "b\n");
    auto model = world.makeModel();
    ASSERT_TRUE(model->openFolder(first.string()));
    world.settle();
    model->navigation().record({(first / "a.c").string(), 1, true});
    auto tab = std::make_shared<EditorTab>(TabKind::Document);
    tab->url = (first / "a.c").string();
    model->activePane()->setTabs({tab});
    model->documents().closeTab(tab);
    // Makes sure there is a closed tab to forget; otherwise the empty list after the switch would
    // prove nothing.
    ASSERT_FALSE(model->documents().closedTabs().empty());
    ASSERT_TRUE(model->switchWorkspace(second.string()));
    world.settle();
    EXPECT_TRUE(model->navigation().entries().empty());
    EXPECT_TRUE(model->documents().closedTabs().empty());
}

} // namespace
} // namespace tamb
