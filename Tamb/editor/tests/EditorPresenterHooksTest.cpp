// The diagnostics presenter in a real editor: ignore directives (comments
// confirmed by the real parse, the HTML form where the markup's comments
// apply, one named undo step, the placeholder selected) and nginx variables
// followed to their definitions.

#include "EditorFixture.h"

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

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tamb {
namespace {

using editor::testing::runMainQueueUntil;

// A document on disk, opened in a shown editor with diagnostics already attached. The members are
// destroyed in reverse order, so the editor goes before the tab, pane and model it was built on,
// and the folder goes last.
struct IgnoreWorld {
    QTemporaryDir folder;
    std::shared_ptr<AppModel> model = AppModel::make();
    std::shared_ptr<EditorPane> pane;
    std::shared_ptr<EditorTab> tab;
    std::unique_ptr<NativeEditorView> editor;

    // The file, the tab's text, its saved text and the text the diagnostics were completed for are
    // all the same UTF-8 bytes, so the tab starts without unsaved changes and the problems match
    // what the editor shows. The tab has to be in the pane and selected before the editor is built
    // for that pane.
    IgnoreWorld(const std::string &name, const std::u16string &text, std::vector<Diagnostic> diagnostics)
    {
        const std::string path = folder.filePath(QString::fromStdString(name)).toStdString();
        // The name may hold folders of its own, as ".github/workflows/ci.yml" does, and the stream
        // below does not create them.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        const std::string utf8 = QString::fromStdU16String(text).toStdString();
        std::ofstream(path, std::ios::binary) << utf8;
        tab = std::make_shared<EditorTab>(TabKind::Document);
        tab->url = path;
        tab->text = utf8;
        tab->savedText = utf8;
        tab->setDiagnostics(DocumentDiagnostics::completed(std::move(diagnostics), utf8));
        pane = model->panes().front();
        pane->setTabs({tab});
        model->selectTab(pane, tab);
        editor = std::make_unique<NativeEditorView>(model, pane, NativeEditorView::Record{});
        editor->resize(640, 240);
        editor->show();
    }
    std::u16string text() const { return editor->textView()->textStorage()->string(); }
    DiagnosticsPresenter &presenter() { return editor->coordinator().diagnostics(); }
    // The tests assert this before they use the presenter. It holds once three things have
    // happened, in whatever order: the syntax tree matches the text, the diagnostics have been
    // placed as spans, and the initial restore is over. Since the span list must not be empty, a
    // world made without diagnostics would not become ready.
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
    const Diagnostic console = lintProblem("eslint", "no-console", 2, 3);
    // Both problems sit at the same place, so the second ignore finds the comment written by the
    // first and has to extend it.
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
    // One undo takes back just the second rule and leaves the first comment whole, so each ignore
    // is a step of its own.
    world.editor->textView()->undoManager()->undo();
    EXPECT_EQ(world.text(), u"function f() {\n  // eslint-disable-next-line no-console\n  console.log(1);\n}\n");

    Diagnostic ruleless = console;
    // A fresh id makes the copy a problem of its own, so the refusal comes from the missing rule
    // and not from a mix-up with the original.
    ruleless.id = Uuid::random();
    ruleless.ruleId.reset();
    EXPECT_FALSE(world.presenter().canIgnore(ruleless));
    // This one has a rule, so here it is the tool that makes the problem impossible to ignore.
    Diagnostic formatter = lintProblem("prettier", "x", 1, 1);
    EXPECT_FALSE(world.presenter().canIgnore(formatter));
}

TEST(EditorIgnore, MarkupTakesTheHtmlCommentAndPlaceholdersAreSelected)
{
    // The tool is the same as in the test above, but the problem is on a tag, so the form of the
    // comment has to follow the document and not the tool.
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
    ASSERT_EQ(selected.size(), 1u);
    // The selection covers the placeholder with its angle brackets, so typing a reason replaces
    // all of it.
    EXPECT_EQ(second.text().substr(size_t(selected.front().location), size_t(selected.front().length)), u"<explanation>");
}

// An nginx variable leads to its definition; the same text in another kind
// of document leads nowhere.
TEST(EditorPresenterHooks, NginxVariablesLeadToTheirDefinitions)
{
    const std::u16string text = u"server {\n    set $target /x;\n    return 302 $target;\n}\n";
    // The problem plays no part in the checks. It is there because ready() waits for at least one
    // diagnostic span.
    const Diagnostic none = lintProblem("nginx", "x", 1, 1);
    IgnoreWorld world("nginx.conf", text, {none});
    ASSERT_TRUE(world.ready());
    ASSERT_TRUE(static_cast<bool>(world.presenter().services.isInComment));
    auto *view = static_cast<EditorTextView *>(world.editor->textView());
    ASSERT_TRUE(view->localDefinitionRangeAt);
    // The last "$target" is the use in the return line. Adding 2 puts the offset on the "a",
    // inside the name and not at its edge.
    const auto use = int64_t(text.rfind(u"$target")) + 2;
    const auto definition = view->localDefinitionRangeAt(use);
    ASSERT_TRUE(definition);
    // The definition starts at 17, after the 9 characters of the first line and the 8 of "    set
    // ", and its 7 characters include the dollar sign.
    EXPECT_EQ(*definition, wordloom::TextRange(int64_t(text.find(u"$target")), 7));
    EXPECT_FALSE(view->localDefinitionRangeAt(int64_t(text.find(u"$target")) + 1)) << "the definition itself";
    ASSERT_TRUE(world.presenter().nginxDefinitions);
    EXPECT_EQ(world.presenter().nginxDefinitions->definitions.size(), 1u);

    // Text and offset are the same as above, so the different answer can come only from the kind
    // of document.
    IgnoreWorld markdown("notes.md", text, {none});
    ASSERT_TRUE(markdown.ready());
    auto *markdownView = static_cast<EditorTextView *>(markdown.editor->textView());
    EXPECT_FALSE(markdownView->localDefinitionRangeAt(use));
}

// A workflow file's hover reads the highlighter's own syntax tree.
TEST(EditorPresenterHooks, WorkflowFilesHoverFromTheEditorsSyntaxTree)
{
    const std::u16string text = u"name: CI\non: push\njobs:\n  build:\n    runs-on: ubuntu-latest\n";
    IgnoreWorld world(".github/workflows/ci.yml", text, {lintProblem("actionlint", "x", 1, 1)});
    ASSERT_TRUE(world.ready());
    ASSERT_TRUE(static_cast<bool>(world.presenter().services.syncedSyntaxRoot));
    ASSERT_TRUE(world.presenter().services.syncedSyntaxRoot());
    // Two characters into the key, so the hover has to find the whole "runs-on" from a position
    // within it.
    const int64_t key = int64_t(text.find(u"runs-on")) + 2;
    wordloom::TextLayoutManager *layout = world.editor->textView()->layoutManager();
    // The layout gives the rectangle of that one character, and its centre stands in for the
    // pointer.
    const QRectF rect = layout->rectsFor({key, 1}).front();
    const auto hover = world.presenter().workflowHover(key, rect.center());
    ASSERT_TRUE(hover);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // hover opens with the key in bold.
    EXPECT_EQ(hover->markdown.rfind("**runs-on**", 0), 0u) << hover->markdown;
}

} // namespace
} // namespace tamb
