// The editor host's update pass and tab swap against real files: the
// settings each pass applies, the passive highlights, the ruler's marks,
// and the commands that depend on the language at the caret.

#include "editor/tests/EditorFixture.h"
#include "git/tests/GitTestSupport.h"

#include "editor/completion/CompletionController.h"
#include "editor/completion/CompletionDriver.h"
#include "foundation/find/FindEngine.h"
#include "foundation/find/FindState.h"
#include "editor/gutter/GutterView.h"
#include "editor/host/EditorCoordinator.h"
#include "editor/host/EditorHighlighting.h"
#include "editor/host/NativeEditorView.h"

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "editor/view/EditorTextView.h"
#include "editor/view/OverviewMarksView.h"
#include "language/presenter/DiagnosticsPresenter.h"
#include "syntax/TreeSitterHighlighter.h"
#include "workspace/AppModel.h"

#include "WordloomTextView/emphasis/Emphasis.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/emphasis/EmphasisManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "foundation/testing/RecordingFindEngine.h"

#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace tamb {
namespace {

using editor::testing::drainMainQueue;
using editor::testing::runMainQueueUntil;

// Files written into a temporary folder and shown, one pane each, by live
// editors of one window model.
struct PassWorld {
    QTemporaryDir folder;
    std::shared_ptr<AppModel> model = AppModel::make();

    std::shared_ptr<EditorTab> fileTab(const std::string &name, const std::u16string &text)
    {
        const std::string path = folder.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary) << QString::fromStdU16String(text).toStdString();
        auto tab = std::make_shared<EditorTab>(TabKind::Document);
        tab->url = path;
        tab->text = QString::fromStdU16String(text).toStdString();
        tab->savedText = tab->text;
        return tab;
    }

    std::shared_ptr<EditorPane> paneShowing(std::vector<std::shared_ptr<EditorTab>> tabs)
    {
        std::shared_ptr<EditorPane> pane = model->panes().front();
        pane->setTabs(tabs);
        model->selectTab(pane, tabs.front());
        model->refreshMirroredPaths();
        return pane;
    }

    std::unique_ptr<NativeEditorView> editorFor(const std::shared_ptr<EditorPane> &pane, NativeEditorView::Record record = {})
    {
        auto editor = std::make_unique<NativeEditorView>(model, pane, std::move(record));
        editor->resize(640, 240);
        editor->show();
        return editor;
    }
};

std::u16string textOf(const NativeEditorView &editor)
{
    return editor.textView()->textStorage()->string();
}

bool waitForColouring(const NativeEditorView &editor)
{
    syntax::TreeSitterHighlighter &highlighter = editor.coordinator().highlighting->highlighter();
    highlighter.waitForBackgroundParsesBlocking();
    return runMainQueueUntil([&] {
        return highlighter.parsedLength() == editor.textView()->textStorage()->length() && !highlighter.pendingPrepareGen();
    });
}

void putCaret(NativeEditorView &editor, int64_t offset)
{
    editor.textView()->selectionManager()->setSelectedRanges({{offset, 0}});
    drainMainQueue();
}

// Toggle Comment takes the markers of the language embedded at the caret:
// a page's script and style blocks are commented as JavaScript and CSS,
// its markup as HTML.
TEST(EditorUpdatePass, CommentsTakeTheLanguageEmbeddedAtTheCaret)
{
    struct Row {
        const char *what;
        const char16_t *line;
        const char16_t *commented;
    };
    const Row rows[] = {
        {"markup", u"<p>x</p>", u"<!-- <p>x</p> -->"},
        {"script", u"let a = 1;", u"// let a = 1;"},
        {"style", u"p { color: red; }", u"/* p { color: red; } */"},
    };
    const std::u16string page = u"<p>x</p>\n<script>\nlet a = 1;\n</script>\n<style>\np { color: red; }\n</style>\n";
    PassWorld world;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // A file of the row's own: the window watches the files it showed,
        // and a file written again here would be read again there, perhaps
        // halfway through the write, into this row's clean tab.
        auto pane = world.paneShowing({world.fileTab(std::string("page-") + row.what + ".html", page)});
        auto editor = world.editorFor(pane);
        ASSERT_TRUE(waitForColouring(*editor));
        const auto at = textOf(*editor).find(row.line);
        ASSERT_NE(at, std::u16string::npos) << "the editor shows: " << QString::fromStdU16String(textOf(*editor)).toStdString();
        editor->textView()->setFocus();
        putCaret(*editor, int64_t(at) + 2);
        QTest::keyClick(editor->textView(), Qt::Key_Slash, Qt::ControlModifier);
        EXPECT_NE(textOf(*editor).find(std::u16string(row.commented) + u"\n"), std::u16string::npos) << QString::fromStdU16String(textOf(*editor)).toStdString();
    }
}

std::vector<std::pair<int64_t, int64_t>> emphasisRanges(const NativeEditorView &editor, const char *group)
{
    std::vector<std::pair<int64_t, int64_t>> ranges;
    for (const auto &emphasis : editor.textView()->emphasisManager()->getEmphases(group))
        ranges.emplace_back(emphasis.range.location, emphasis.range.length);
    return ranges;
}

QColor emphasisColor(const NativeEditorView &editor, const char *group)
{
    const auto emphases = editor.textView()->emphasisManager()->getEmphases(group);
    return emphases.empty() ? QColor() : emphases.front().style.color;
}

// The bracket pair at the caret is shaded in the live editor; a bracket in
// a string of the parsed document does not pair; the setting turns the
// shading off and on again through the update pass.
TEST(EditorUpdatePass, TheBracketPairAtTheCaretFollowsTheSetting)
{
    PassWorld world;
    const std::u16string text = u"print(\")\", (1 + 2))\n";
    auto pane = world.paneShowing({world.fileTab("pairs.py", text)});
    NativeEditorView::Record record;
    auto editor = world.editorFor(pane, record);
    ASSERT_TRUE(waitForColouring(*editor));
    putCaret(*editor, int64_t(text.size()) - 1); // after the last ")"
    const std::vector<std::pair<int64_t, int64_t>> outer = {{5, 1}, {int64_t(text.size()) - 2, 1}};
    EXPECT_EQ(emphasisRanges(*editor, "match"), outer) << "the \")\" in the string is not the partner";

    record.bracketMatching = false;
    editor->update(record);
    EXPECT_FALSE(editor->coordinator().bracketMatchingEnabled);
    EXPECT_TRUE(emphasisRanges(*editor, "match").empty());
    putCaret(*editor, 7);
    EXPECT_TRUE(emphasisRanges(*editor, "match").empty()) << "off: no selection change shades a pair";

    putCaret(*editor, int64_t(text.size()) - 1);
    record.bracketMatching = true;
    editor->update(record);
    EXPECT_EQ(emphasisRanges(*editor, "match"), outer) << "recomputed at once when turned back on";
}

// The occurrences of the selected word are outlined with a ruler tick each,
// recoloured (not searched again) when the appearance changes, and gone
// once another tab's document is swapped in.
TEST(EditorUpdatePass, OccurrencesTakeTheAppearanceAndLeaveWithTheirDocument)
{
    PassWorld world;
    std::u16string text;
    for (int line = 0; line < 40; ++line) text += line % 10 == 0 ? u"total = total + 1\n" : u"pass\n";
    auto first = world.fileTab("sum.py", text);
    auto second = world.fileTab("other.py", u"x = 1\n");
    auto pane = world.paneShowing({first, second});
    NativeEditorView::Record record; // light
    auto editor = world.editorFor(pane, record);
    ASSERT_TRUE(waitForColouring(*editor));
    editor->textView()->selectionManager()->setSelectedRanges({{0, 5}});
    drainMainQueue();
    const auto outlined = emphasisRanges(*editor, "occurrences");
    EXPECT_EQ(outlined.size(), 7u) << "four lines of two, less the selection itself";
    OverviewMarksView *ruler = editor->overviewMarks();
    ASSERT_NE(ruler, nullptr);
    EXPECT_EQ(ruler->occurrenceMarks().size(), 7u);
    EXPECT_EQ(ruler->occurrenceMarks().back(), 30.0 / 41.0);
    const QColor light = emphasisColor(*editor, "occurrences");

    record.dark = true;
    editor->update(record);
    EXPECT_EQ(emphasisRanges(*editor, "occurrences"), outlined);
    EXPECT_NE(emphasisColor(*editor, "occurrences"), light);
    EXPECT_TRUE(editor->coordinator().lastMatchDark);
    const QColor lightSelection = QColor(179, 215, 255);
    EXPECT_NE(editor->textView()->selectionManager()->selectionBackgroundColor, lightSelection) << "the selection takes the appearance too";

    world.model->selectTab(pane, second);
    editor->updateNow();
    ASSERT_TRUE(runMainQueueUntil([&] { return textOf(*editor) == u"x = 1\n"; }));
    EXPECT_TRUE(emphasisRanges(*editor, "occurrences").empty());
    EXPECT_TRUE(ruler->occurrenceMarks().empty());
}

using testing::RecordingFindEngine;

// Once a swap has put the incoming document in: its git hunks, asked of git
// again as it is shown, reach the ruler; the window title is refreshed, and
// a shown find bar searches it again (a hidden one does not search at all).
TEST(EditorUpdatePass, ASwapRefreshesTheRulerTheTitleAndTheFind)
{
    PassWorld world;
    // The window asks git again for a tab it shows, so the incoming file
    // lives in a repository whose committed text lacks two of its lines.
    const std::string folder = world.folder.path().toStdString();
    gittest::git(folder, {"init", "-q"});
    gittest::writeFile(folder + "/b.py", "1\n2\n5\n6\n7\n");
    gittest::git(folder, {"add", "b.py"});
    gittest::git(folder, {"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "base"});
    world.model->hooks.lineChangeRuns = [](std::string_view base, std::string_view text) {
        return base == text ? std::vector<GitHunk>{} : std::vector<GitHunk>{GitHunk{GitHunk::Kind::Added, 2, 3}};
    };
    auto first = world.fileTab("a.py", u"one\n");
    auto second = world.fileTab("b.py", u"1\n2\n3\n4\n5\n6\n7\n");
    auto pane = world.paneShowing({first, second});
    int titles = 0;
    world.model->hooks.refreshTitle = [&] { ++titles; };
    RecordingFindEngine engine;
    auto editor = world.editorFor(pane);
    ASSERT_TRUE(waitForColouring(*editor));
    OverviewMarksView *ruler = editor->overviewMarks();
    EXPECT_TRUE(ruler->gitMarks().empty());

    titles = 0;
    world.model->selectTab(pane, second);
    // The bar is shown for the incoming tab before its text is swapped in.
    pane->find->setEngine(&engine);
    pane->find->setQuery("needle");
    pane->find->setPresented(true);
    pane->find->setHighlightsVisible(false);
    editor->updateNow();
    ASSERT_TRUE(runMainQueueUntil([&] { return textOf(*editor) == u"1\n2\n3\n4\n5\n6\n7\n"; }));
    const double lines = double(editor->textView()->layoutManager()->lineCount());
    ASSERT_TRUE(runMainQueueUntil([&] { return ruler->gitMarks().size() == 1; }));
    EXPECT_EQ(ruler->gitMarks().front(), (OverviewMarksView::GitMark{2 / lines, 4 / lines, GitHunk::Kind::Added}));
    EXPECT_GE(titles, 1);
    EXPECT_EQ(engine.searches, std::vector<std::string>{"needle"});
    EXPECT_TRUE(pane->find->highlightsVisible());

    world.model->selectTab(pane, first);
    pane->find->setEngine(&engine);
    pane->find->setPresented(false);
    editor->updateNow();
    ASSERT_TRUE(runMainQueueUntil([&] { return textOf(*editor) == u"one\n"; }));
    EXPECT_EQ(engine.searches.size(), 1u) << "a hidden bar does not search";
    EXPECT_TRUE(ruler->gitMarks().empty());
    pane->find->setEngine(nullptr);
}

Diagnostic diagnosticAt(int64_t line, Diagnostic::Severity severity)
{
    Diagnostic diagnostic;
    diagnostic.line = line;
    diagnostic.column = 1;
    diagnostic.severity = severity;
    diagnostic.message = "problem";
    return diagnostic;
}

// Each document shows its own diagnostics: while the swap waits, the
// outgoing ones are not refreshed onto the incoming text; once it is in,
// the incoming tab's results are drawn and marked on the ruler.
TEST(EditorUpdatePass, DiagnosticsFollowTheDocumentShown)
{
    PassWorld world;
    const std::u16string firstText = u"a = 1\nb = 2\n";
    const std::u16string secondText = u"x = 1\ny = 2\nz = 3\n";
    auto first = world.fileTab("first.py", firstText);
    auto second = world.fileTab("second.py", secondText);
    const Diagnostic error = diagnosticAt(2, Diagnostic::Severity::Error);
    const Diagnostic warning = diagnosticAt(3, Diagnostic::Severity::Warning);
    first->setDiagnostics(DocumentDiagnostics::completed({error}, first->text));
    second->setDiagnostics(DocumentDiagnostics::completed({warning}, second->text));
    auto pane = world.paneShowing({first, second});
    auto editor = world.editorFor(pane);
    ASSERT_TRUE(waitForColouring(*editor));
    DiagnosticsPresenter &presenter = editor->coordinator().diagnostics();
    ASSERT_EQ(presenter.diagnosticSpans.size(), 1u);
    EXPECT_EQ(presenter.diagnosticSpans.front().diagnostic.id, error.id);

    world.model->selectTab(pane, second);
    editor->updateNow();
    if (textOf(*editor) != secondText) {
        EXPECT_TRUE(presenter.swapPending);
        editor->update(editor->record()); // a pass while the swap waits
        for (const auto &span : presenter.diagnosticSpans)
            EXPECT_NE(span.diagnostic.id, warning.id) << "not drawn onto the outgoing text";
    }
    ASSERT_TRUE(runMainQueueUntil([&] { return textOf(*editor) == secondText && !presenter.swapPending; }));
    ASSERT_EQ(presenter.diagnosticSpans.size(), 1u);
    EXPECT_EQ(presenter.diagnosticSpans.front().diagnostic.id, warning.id);
    EXPECT_EQ(presenter.diagnosticSpans.front().range.location, 12);
    const auto &marks = editor->overviewMarks()->marks();
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks.front().severity, OverviewMarksView::Severity::warning);
}

// A swap shows the text its pane holds when it finishes: one the pane took
// while the incoming parse was under way replaces the text the swap began
// with; otherwise the swap's own text goes in.
TEST(EditorUpdatePass, ASwapShowsThePaneTextItFinishesWith)
{
    PassWorld world;
    std::u16string big;
    for (int i = 0; i < 3000; ++i) big += u"def f" + QString::number(i).toStdU16String() + u"(x):\n    return x\n";
    auto first = world.fileTab("first.py", u"a = 1\n");
    auto second = world.fileTab("second.py", big);
    auto third = world.fileTab("third.py", big + u"# third\n");
    auto pane = world.paneShowing({first, second, third});
    auto editor = world.editorFor(pane);
    ASSERT_TRUE(waitForColouring(*editor));

    // Untouched while waiting: the swap's own text.
    world.model->selectTab(pane, third);
    editor->updateNow();
    ASSERT_TRUE(runMainQueueUntil([&] { return !editor->coordinator().swapInFlight; }));
    EXPECT_EQ(textOf(*editor), big + u"# third\n");

    // Changed while waiting: the pane's text.
    world.model->selectTab(pane, second);
    editor->updateNow();
    // A text this large is parsed off the main thread: the swap waits.
    ASSERT_TRUE(editor->coordinator().swapInFlight) << "the swap finished inside the pass";
    pane->setText("changed = True\n");
    ASSERT_TRUE(runMainQueueUntil([&] { return !editor->coordinator().swapInFlight; }));
    EXPECT_EQ(textOf(*editor), u"changed = True\n");
}

// A document swapped in brings its own settings in the same pass: the
// indentation its text uses, definition jumps where a language server
// serves the file, diff links for patches (in any case), and identifiers
// with hyphens in stylesheets.
TEST(EditorUpdatePass, ASwappedInDocumentBringsItsSettings)
{
    struct Row {
        const char *file;
        const char16_t *text;
        bool usesTabs;
        int width;
        bool definitionJump;
        bool diffLinks;
        bool hyphen;
    };
    const Row rows[] = {
        {"tabs.go", u"package main\n\nfunc main() {\n\tx := 1\n\t_ = x\n}\n", true, 4, false, false, false},
        {"two.py", u"def f():\n  if x:\n    return 1\n  return 2\n", false, 2, false, false, false},
        {"CHANGES.PATCH", u"--- a\n+++ b\n", false, 2, false, true, false},
        {"site.scss", u"a {\n  color: red;\n}\n", false, 2, true, false, true},
    };
    PassWorld world;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        auto start = world.fileTab("start.txt", u"start\n");
        auto incoming = world.fileTab(row.file, row.text);
        auto pane = world.paneShowing({start, incoming});
        auto editor = world.editorFor(pane);
        world.model->selectTab(pane, incoming);
        editor->updateNow();
        const EditorTextView &view = *editor->textView();
        EXPECT_EQ(view.indentUnit.usesTabs, row.usesTabs);
        EXPECT_EQ(view.indentUnit.width, row.width);
        EXPECT_EQ(view.definitionJumpEnabled, row.definitionJump);
        EXPECT_EQ(view.diffLinksEnabled(), row.diffLinks);
        EXPECT_EQ(view.identifierIncludesHyphen, row.hyphen);
        ASSERT_TRUE(runMainQueueUntil([&] { return textOf(*editor) == row.text; }));

        // Another language for the same document changes its links, not
        // its indentation.
        NativeEditorView::Record record = editor->record();
        record.languageOverride = wordloom::TreeSitterLanguage::markdown;
        editor->update(record);
        EXPECT_TRUE(view.markdownLinksEnabled());
        EXPECT_FALSE(view.diffLinksEnabled());
        EXPECT_EQ(view.indentUnit.usesTabs, row.usesTabs);
        EXPECT_EQ(view.indentUnit.width, row.width);
    }
}

// A completion list shown for a word of the outgoing document goes with it.
TEST(EditorUpdatePass, ASwapDismissesTheCompletionList)
{
    PassWorld world;
    auto first = world.fileTab("words.py", u"alpha = 1\nal\n");
    auto second = world.fileTab("other.py", u"x = 1\nyy = 2\n"); // the anchor stays in sight
    auto pane = world.paneShowing({first, second});
    auto editor = world.editorFor(pane);
    ASSERT_TRUE(waitForColouring(*editor));
    editor->textView()->layoutIfNeeded();
    CompletionController &popup = editor->coordinator().completion().completionPopup;
    LSPCompletionItem item;
    item.label = "alpha";
    popup.items = {item};
    popup.context = CompletionController::Context{first->url.value_or(""), 10, 1, 2, false};
    popup.textView = editor->textView();
    popup.filter("");
    ASSERT_TRUE(popup.isPanelVisible()) << popup.rows().size() << " rows, panel " << (popup.panel() != nullptr) << " visible rect " << editor->textView()->visibleRect().height();
    world.model->selectTab(pane, second);
    editor->updateNow();
    ASSERT_TRUE(runMainQueueUntil([&] { return textOf(*editor) == u"x = 1\nyy = 2\n"; }));
    EXPECT_FALSE(popup.isPanelVisible());
}

// A new font keeps a view at the very top at the top and one at the very
// end at the end, and the line numbers follow the text's size.
TEST(EditorUpdatePass, AFontChangeKeepsTheEdgesAndResizesTheLineNumbers)
{
    std::u16string text;
    for (int line = 0; line < 400; ++line) text += u"value = " + QString::number(line).toStdU16String() + u"\n";
    for (const bool atEnd : {false, true}) {
        SCOPED_TRACE(atEnd ? "at the end" : "at the top");
        PassWorld world;
        auto pane = world.paneShowing({world.fileTab("edges.py", text)});
        auto editor = world.editorFor(pane);
        ASSERT_TRUE(waitForColouring(*editor));
        EditorTextView &view = *editor->textView();
        view.layoutIfNeeded();
        view.updateFrameIfNeeded();
        if (atEnd) view.scrollToPoint(QPointF(0, 1e9));
        const double endBefore = view.verticalScrollBar()->maximum();
        ASSERT_GT(endBefore, 0);
        NativeEditorView::Record record = editor->record();
        record.fontSize = 20;
        editor->update(record);
        drainMainQueue();
        const double y = view.scrollOrigin().y();
        if (atEnd) {
            EXPECT_GT(view.verticalScrollBar()->maximum(), endBefore) << "taller lines";
            EXPECT_NEAR(y, view.verticalScrollBar()->maximum(), 1.0);
        } else {
            EXPECT_EQ(y, 0);
        }
        editor::GutterView *gutter = editor->coordinator().gutter();
        ASSERT_NE(gutter, nullptr);
        EXPECT_NEAR(gutter->numberFont().pointSizeF(), 20 * 0.92, 0.01);
    }
}

// The document an editor is built with is indented as its text is, like
// one swapped in later.
TEST(EditorUpdatePass, TheFirstDocumentTakesTheIndentationOfItsText)
{
    PassWorld world;
    auto pane = world.paneShowing({world.fileTab("tabs.go", u"package main\n\nfunc main() {\n\tx := 1\n\t_ = x\n}\n")});
    auto editor = world.editorFor(pane);
    EXPECT_TRUE(editor->textView()->indentUnit.usesTabs);
    EXPECT_EQ(editor->textView()->indentUnit.width, 4);
    EXPECT_FALSE(editor->textView()->definitionJumpEnabled);
    auto styles = world.paneShowing({world.fileTab("site.css", u"a {\n    color: red;\n}\n")});
    auto stylesheet = world.editorFor(styles);
    EXPECT_FALSE(stylesheet->textView()->indentUnit.usesTabs);
    EXPECT_EQ(stylesheet->textView()->indentUnit.width, 4);
    EXPECT_TRUE(stylesheet->textView()->definitionJumpEnabled) << "a CSS server serves it";
}

} // namespace
} // namespace tamb
