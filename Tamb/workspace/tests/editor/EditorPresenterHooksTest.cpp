// The diagnostics presenter in a real editor: ignore directives (comments
// confirmed by the real parse, the HTML form where the markup's comments
// apply, one named undo step, the placeholder selected) and nginx variables
// followed to their definitions.

#include "editor/tests/EditorFixture.h"

#include "foundation/Utf8.h"
#include "editor/host/EditorCoordinator.h"
#include "editor/host/EditorHighlighting.h"
#include "editor/host/NativeEditorView.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "editor/view/EditorTextView.h"
#include "language/presenter/DiagnosticsPresenter.h"
#include "syntax/TreeSitterHighlighter.h"
#include "workspace/AppModel.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/undo/WLUndoManager.h"
#include "workspace/tests/editor/LiveEditorWorld.h"
#include "workspace/tests/editor/SavedDocument.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tamb {
namespace {

using editor::testing::runMainQueueUntil;

// Each test puts a saved document with chosen lint problems into a live editor, then calls the
// editor's diagnostics presenter or text view hooks directly and checks what comes out.
// IgnoreWorld sets the problems on the tab, then builds an editor on the model's first pane. The
// presenter's answers depend on the syntax tree and on where the problems sit in the text, so a
// test first turns the main queue until both are there, mostly through ready(). After an edit the
// tree has to catch up again before the next directive is asked for.
struct IgnoreWorld : editor::testing::LiveEditorWorld {
    IgnoreWorld(const std::string &name, const std::u16string &text, std::vector<Diagnostic> diagnostics)
    {
        const std::string path = folder.filePath(QString::fromStdString(name)).toStdString();
        const std::string utf8 = QString::fromStdU16String(text).toStdString();
        tab = editor::testing::showSavedDocument(*model, path, utf8, [&](EditorTab &shown) {
            // The problems are paired with the same UTF-8 text that is saved, so their lines and
            // columns refer to what the editor will show. They are moved out of the constructor's
            // argument, so this callback can fill only one tab.
            shown.setDiagnostics(DocumentDiagnostics::completed(std::move(diagnostics), utf8));
        });
        pane = model->panes().front();
        editor = std::make_unique<NativeEditorView>(model, pane, NativeEditorView::Record{});
        editor->resize(640, 240);
        editor->show();
    }
    std::u16string text() const { return editor->textView()->textStorage()->string(); }
    DiagnosticsPresenter &presenter() { return editor->coordinator().diagnostics(); }
    // Turns the main queue until the tree matches the text, the problems have spans and the
    // initial restore is over. A world made without problems never gets there, because the spans
    // must not be empty; tests that need no particular problem still pass one.
    bool ready()
    {
        syntax::TreeSitterHighlighter &highlighter = editor->coordinator().highlighting->highlighter();
        return runMainQueueUntil([&] {
            highlighter.waitForBackgroundParsesBlocking();
            return highlighter.syncedRootNode().has_value() && !presenter().diagnosticSpans.empty() &&
                   !editor->coordinator().initialRestorePending;
        });
    }
};

Diagnostic lintProblem(const char *tool, const char *rule, int64_t line, int64_t column)
{
    Diagnostic diagnostic;
    diagnostic.source = tool;
    diagnostic.ruleId = rule;
    diagnostic.line = line;
    diagnostic.column = column;
    diagnostic.endLine = line;
    diagnostic.endColumn = column + 1;
    diagnostic.message = "problem";
    return diagnostic;
}

TEST(EditorIgnore, RulesJoinACommentTheParseConfirms)
{
    // Both problems sit at the same place, so the second directive has an existing comment to
    // join.
    const Diagnostic console = lintProblem("eslint", "no-console", 2, 3);
    const Diagnostic debuggerRule = lintProblem("eslint", "no-debugger", 2, 3);
    IgnoreWorld world("main.js", u"function f() {\n  console.log(1);\n}\n", {console, debuggerRule});
    ASSERT_TRUE(world.ready());
    ASSERT_TRUE(world.presenter().canIgnore(console));
    ASSERT_TRUE(world.presenter().applyIgnore(console));
    EXPECT_EQ(world.text(), u"function f() {\n  // eslint-disable-next-line no-console\n  console.log(1);\n}\n");
    EXPECT_EQ(world.editor->textView()->undoManager()->undoActionName(), u"Ignore no-console");

    // The spans moved with the edit; the parse now sees the comment.
    ASSERT_TRUE(runMainQueueUntil([&] {
        world.editor->coordinator().highlighting->highlighter().waitForBackgroundParsesBlocking();
        return world.editor->coordinator().highlighting->highlighter().syncedRootNode().has_value();
    }));
    ASSERT_TRUE(world.presenter().applyIgnore(debuggerRule));
    EXPECT_EQ(world.text(), u"function f() {\n  // eslint-disable-next-line no-console, no-debugger\n  console.log(1);\n}\n");
    // One undo takes back only the joined rule, so each ignore is a step of its own.
    world.editor->textView()->undoManager()->undo();
    EXPECT_EQ(world.text(), u"function f() {\n  // eslint-disable-next-line no-console\n  console.log(1);\n}\n");

    Diagnostic ruleless = console;
    // The copy gets its own id so that it is not taken for the original problem, which can be
    // ignored.
    ruleless.id = Uuid::random();
    ruleless.ruleId.reset();
    EXPECT_FALSE(world.presenter().canIgnore(ruleless));
    // Naming a rule is not enough: this problem has one, but its tool is refused.
    Diagnostic formatter = lintProblem("prettier", "x", 1, 1);
    EXPECT_FALSE(world.presenter().canIgnore(formatter));
}

TEST(EditorIgnore, MarkupTakesTheHtmlCommentAndPlaceholdersAreSelected)
{
    const Diagnostic markup = lintProblem("eslint", "no-alert", 2, 1);
    IgnoreWorld world("page.html", u"<div>\n<p onclick=\"alert(1)\">x</p>\n</div>\n", {markup});
    ASSERT_TRUE(world.ready());
    ASSERT_TRUE(world.presenter().applyIgnore(markup));
    EXPECT_EQ(world.text(), u"<div>\n<!-- eslint-disable-next-line no-alert -->\n<p onclick=\"alert(1)\">x</p>\n</div>\n");

    const Diagnostic biome = lintProblem("biome", "lint/style/useConst", 1, 1);
    IgnoreWorld second("main.ts", u"let a = 1;\n", {biome});
    ASSERT_TRUE(second.ready());
    ASSERT_TRUE(second.presenter().applyIgnore(biome));
    EXPECT_EQ(second.text(), u"// biome-ignore lint/style/useConst: <explanation>\nlet a = 1;\n");
    const auto selected = second.editor->textView()->selectionManager()->selectedRanges();
    // Checked with an assert because front() below needs a selection. The expected one starts at
    // 37, right after the colon and space, and is 13 long, so typing replaces the placeholder.
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(second.text().substr(size_t(selected.front().location), size_t(selected.front().length)), u"<explanation>");
}

// An nginx variable leads to its definition; the same text in another kind
// of document leads nowhere.
TEST(EditorPresenterHooks, NginxVariablesLeadToTheirDefinitions)
{
    const std::u16string text = u"server {\n    set $target /x;\n    return 302 $target;\n}\n";
    const Diagnostic none = lintProblem("nginx", "x", 1, 1);
    IgnoreWorld world("nginx.conf", text, {none});
    ASSERT_TRUE(world.ready());
    ASSERT_TRUE(static_cast<bool>(world.presenter().services.isInComment));
    auto *view = static_cast<EditorTextView *>(world.editor->textView());
    ASSERT_TRUE(view->localDefinitionRangeAt);
    // Two characters into the last "$target", so the lookup has to find the whole name around the
    // offset. The use starts at 44, giving 46, and the definition expected is the 7 characters
    // from 17.
    const auto use = int64_t(text.rfind(u"$target")) + 2;
    const auto definition = view->localDefinitionRangeAt(use);
    ASSERT_TRUE(definition);
    EXPECT_EQ(*definition, wordloom::TextRange(int64_t(text.find(u"$target")), 7));
    EXPECT_FALSE(view->localDefinitionRangeAt(int64_t(text.find(u"$target")) + 1)) << "the definition itself";
    ASSERT_TRUE(world.presenter().nginxDefinitions);
    // The name occurs twice in the text, but only the "set" line counts as a definition.
    EXPECT_EQ(world.presenter().nginxDefinitions->definitions.size(), 1u);

    IgnoreWorld markdown("notes.md", text, {none});
    ASSERT_TRUE(markdown.ready());
    auto *markdownView = static_cast<EditorTextView *>(markdown.editor->textView());
    // The offset is still good because both worlds hold the same text; only the file name differs.
    EXPECT_FALSE(markdownView->localDefinitionRangeAt(use));
}

// A workflow file's hover reads the highlighter's own syntax tree: a short
// file's whole tree, and a long file's tree of the window around what is
// shown when that holds the text up to the hovered key.
TEST(EditorPresenterHooks, WorkflowFilesHoverFromTheEditorsSyntaxTree)
{
    const std::u16string workflow = u"name: CI\non: push\njobs:\n  build:\n    runs-on: ubuntu-latest\n";
    // A long file of two documents: the workflow with many steps, then
    // another document far past the window around the top.
    std::u16string longWorkflow = workflow + u"    steps:\n";
    // The loops stop on length, not on a count, so the first document alone passes 200,000
    // characters and the whole text 450,000, while "runs-on" stays near the top.
    for (int i = 0; longWorkflow.size() < 200000; ++i) longWorkflow += u"      - name: step " + utf16FromUtf8(std::to_string(i)) + u"\n";
    longWorkflow += u"---\nother:\n";
    for (int i = 0; longWorkflow.size() < 450000; ++i) longWorkflow += u"  key_" + utf16FromUtf8(std::to_string(i)) + u": value\n";
    for (const std::u16string &text : {workflow, longWorkflow}) {
        const bool windowed = text.size() > workflow.size();
        SCOPED_TRACE(windowed ? "a long file's window" : "a short file");
        IgnoreWorld world(".github/workflows/ci.yml", text, {lintProblem("actionlint", "x", 1, 1)});
        syntax::TreeSitterHighlighter &highlighter = world.editor->coordinator().highlighting->highlighter();
        if (windowed) {
            // ready() does not look at the tree's span, so it could not tell that the whole tree
            // has given way to a window. This wait asks for the span itself and is given a longer
            // limit.
            ASSERT_TRUE(runMainQueueUntil([&] {
                return highlighter.treeSpan() && !highlighter.restoringReleasedTree() && !world.presenter().diagnosticSpans.empty() &&
                       !world.editor->coordinator().initialRestorePending;
            }, 60000)) << "the tree covers a window";
            EXPECT_EQ(highlighter.treeSpan()->location, 0);
            EXPECT_LT(int64_t(highlighter.treeSpan()->end()), int64_t(text.size()));
            // Puts the idle release far beyond the length of the test, so the windowed tree is
            // still there for the checks below.
            highlighter.idleTreeRelease = std::chrono::hours(1);
        } else {
            ASSERT_TRUE(world.ready());
        }
        const auto &root = world.presenter().services.syncedSyntaxRoot;
        ASSERT_TRUE(static_cast<bool>(root));
        // Two characters into "runs-on", which starts at 37, so the key is 39 and the tree is
        // asked to cover the 40 characters up to and including it.
        const int64_t key = int64_t(text.find(u"runs-on")) + 2;
        ASSERT_TRUE(root(wordloom::TextRange(0, key + 1)));
        if (windowed) EXPECT_FALSE(root(wordloom::TextRange(0, int64_t(text.size())))) << "the window does not answer for all";
        wordloom::TextLayoutManager *layout = world.editor->textView()->layoutManager();
        const QRectF rect = layout->rectsFor({key, 1}).front();
        const auto hover = world.presenter().workflowHover(key, rect.center());
        ASSERT_TRUE(hover);
        // Searching backwards from position 0 can match only at the very start, so this checks
        // that the hover opens with the key's name.
        EXPECT_EQ(hover->markdown.rfind("**runs-on**", 0), 0u) << hover->markdown;
    }
}

} // namespace
} // namespace tamb
