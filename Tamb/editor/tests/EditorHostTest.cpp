#include "EditorFixture.h"
#include "foundation/testing/PaintedArea.h"

#include "editor/gutter/GutterView.h"
#include "editor/host/EditorCoordinator.h"
#include "editor/host/EditorHighlighting.h"
#include "editor/host/EditorUndoSnapshot.h"
#include "editor/host/NativeEditorView.h"

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "editor/view/EditorContainer.h"
#include "editor/view/EditorTextView.h"
#include "editor/view/OverviewMarksView.h"
#include "foundation/PerfLog.h"
#include "foundation/ScrollSmoother.h"
#include "syntax/TreeSitterHighlighter.h"
#include "editor/view/TypingLatency.h"
#include "workspace/AppModel.h"

#include "WordloomTextView/base/DocumentWindow.h"
#include "WordloomTextView/emphasis/EmphasisManager.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/timing/GlideFrameDriver.h"
#include "WordloomTextView/undo/WLUndoManager.h"

#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QPaintEvent>
#include <optional>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <QtCore/QElapsedTimer>

#include <gtest/gtest.h>

#include <tree_sitter/api.h>

#include <fstream>
#include <limits>
#include <map>
#include <iostream>

namespace tamb {
namespace {

using editor::testing::drainMainQueue;
using editor::testing::drawNextFrame;
using editor::testing::readFixture;
using editor::testing::runMainQueueUntil;
using editor::testing::u16;

std::string utf8(const std::u16string &text)
{
    return QString::fromStdU16String(text).toStdString();
}

// Real files in a temporary folder, opened as document tabs of a window
// model's panes, each shown by a live editor.
struct HostWorld {
    QTemporaryDir folder;
    std::shared_ptr<AppModel> model = AppModel::make();

    std::string writeFile(const std::string &name, const std::u16string &text)
    {
        const std::string path = folder.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary) << utf8(text);
        return path;
    }

    static std::shared_ptr<EditorTab> tabFor(const std::string &path)
    {
        QFile file(QString::fromStdString(path));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
        auto tab = std::make_shared<EditorTab>(TabKind::Document);
        tab->url = path;
        tab->text = file.readAll().toStdString();
        tab->savedText = tab->text;
        return tab;
    }

    // A pane holding these tabs, the first one shown.
    std::shared_ptr<EditorPane> paneWith(std::vector<std::shared_ptr<EditorTab>> tabs, bool first = false)
    {
        std::shared_ptr<EditorPane> pane = first ? model->panes().front() : std::make_shared<EditorPane>(model);
        pane->setTabs(tabs);
        if (!first) {
            auto panes = model->panes();
            panes.push_back(pane);
            model->setPanes(panes);
        }
        model->selectTab(pane, tabs.front());
        model->refreshMirroredPaths();
        return pane;
    }

    // An editor that can take the focus adopts the history the other panes
    // of its file share as soon as its window shows it.
    std::unique_ptr<NativeEditorView> editorFor(const std::shared_ptr<EditorPane> &pane, bool focusable = true, PerfLog *log = nullptr)
    {
        NativeEditorView::Services services;
        services.perfLog = log;
        auto editor = std::make_unique<NativeEditorView>(model, pane, NativeEditorView::Record{}, services);
        if (!focusable) editor->textView()->setFocusPolicy(Qt::NoFocus);
        editor->resize(640, 240);
        editor->show();
        return editor;
    }
};

std::u16string viewText(const NativeEditorView &editor)
{
    return editor.textView()->textStorage()->string();
}

bool parsed(const NativeEditorView &editor)
{
    const syntax::TreeSitterHighlighter &highlighter = editor.coordinator().highlighting->highlighter();
    return highlighter.parsedLength() == editor.textView()->textStorage()->length() && !highlighter.pendingPrepareGen();
}

bool waitForParse(const NativeEditorView &editor)
{
    editor.coordinator().highlighting->highlighter().waitForBackgroundParsesBlocking();
    return runMainQueueUntil([&] { return parsed(editor); });
}

std::u16string longPython(int functions)
{
    std::u16string text;
    for (int i = 0; i < functions; ++i)
        text += u16("def function_" + std::to_string(i) + "(value):\n    return value * " + std::to_string(i) + "  # note\n\n");
    return text;
}

// An editor on a file of `text`, in a window of `size`, parsed, coloured and
// faded in: the state a user's keys meet.
std::unique_ptr<NativeEditorView> settledEditorFor(HostWorld &world, const std::string &name, const std::u16string &text, QSize size)
{
    auto tab = HostWorld::tabFor(world.writeFile(name, text));
    auto editor = world.editorFor(world.paneWith({tab}, true));
    editor->resize(size);
    if (!waitForParse(*editor) || !runMainQueueUntil([&] { return editor->textView()->graphicsEffect() == nullptr; }))
        return nullptr;
    // A long text's whole tree gives way to one of a window around what is
    // shown.
    syntax::TreeSitterHighlighter &highlighter = editor->coordinator().highlighting->highlighter();
    const bool windowed = int64_t(text.size()) > syntax::TreeSitterHighlighter::minReleasedLength;
    if (!runMainQueueUntil([&] {
            highlighter.waitForBackgroundParsesBlocking();
            return parsed(*editor) && highlighter.tree() && !highlighter.restoringReleasedTree() && (!windowed || highlighter.treeSpan());
        }))
        return nullptr;
    return editor;
}

// The editor's window active, its text view focused and one caret right
// after `mark`: the text it holds, or nothing when the window never became
// active or the mark is not in the text.
std::optional<std::u16string> focusWithCaretAfter(NativeEditorView &editor, std::u16string_view mark)
{
    editor.activateWindow();
    if (!QTest::qWaitForWindowActive(&editor)) return std::nullopt;
    editor.textView()->setFocus();
    std::u16string text = viewText(editor);
    const size_t at = text.find(mark);
    if (at == std::u16string::npos) return std::nullopt;
    editor.textView()->selectionManager()->setSelectedRanges({{int64_t(at + mark.size()), 0}});
    return text;
}

// Switching away from a document and back, quickly (the incoming parse not
// done, the first swap still waiting) or after the other document was
// shown, brings back the same document: its text, its undo history, its
// carets and its scroll position, without parsing it again.
TEST(EditorHost, SwitchingAwayAndBackKeepsTheDocument)
{
    struct Row {
        const char *name;
        bool waitForOther;
    };
    for (const Row &row : {Row{"back within the grace period", false}, Row{"back after the other was shown", true}}) {
        SCOPED_TRACE(row.name);
        HostWorld world;
        const std::u16string original = longPython(400);
        auto tabA = HostWorld::tabFor(world.writeFile("a.py", original));
        auto tabB = HostWorld::tabFor(world.writeFile("b.py", longPython(3000)));
        auto pane = world.paneWith({tabA, tabB}, true);
        const std::string logPath = world.folder.filePath("perf.log").toStdString();
        PerfLog log(true, logPath, false);
        auto editor = world.editorFor(pane, true, &log);
        int shown = 0;
        std::vector<std::u16string> shownTexts;
        editor->coordinator().onDocumentShown = [&] { shownTexts.push_back(viewText(*editor)); };
        ASSERT_TRUE(waitForParse(*editor));

        wordloom::TextView *view = editor->textView();
        view->selectionManager()->setSelectedRanges({{4, 0}});
        QTest::keyClicks(view, "xyz");
        drainMainQueue();
        ASSERT_TRUE(waitForParse(*editor));
        const std::u16string edited = viewText(*editor);
        ASSERT_EQ(edited, u"def xyzfunction_0" + original.substr(std::u16string(u"def function_0").size()));
        ASSERT_EQ(pane->text(), utf8(edited)) << "the pane follows the view";
        const wordloom::TextRange caretAndWord{900, 6};
        view->selectionManager()->setSelectedRanges({caretAndWord});
        view->scrollToPoint(view->constrainedOrigin(QPointF(0, 300)));
        ASSERT_GT(view->scrollOrigin().y(), 0);
        // What the user sees: the line at the top and how far it is scrolled.
        const auto top = view->viewportAnchor();
        ASSERT_TRUE(top.has_value());
        const size_t undoSteps = editor->coordinator().undoManager->undoCount();
        ASSERT_GT(undoSteps, 0u);

        world.model->selectTab(pane, tabB);
        editor->updateNow();
        EXPECT_EQ(viewText(*editor), edited) << "the old text stays until the new one is ready";
        EXPECT_TRUE(editor->coordinator().swapInFlight);
        if (row.waitForOther) {
            ASSERT_TRUE(runMainQueueUntil([&] { return !shownTexts.empty(); }));
            EXPECT_EQ(utf8(viewText(*editor)), tabB->text);
            shown = int(shownTexts.size());
        }

        world.model->selectTab(pane, tabA);
        editor->updateNow();
        // A's parse was kept on its tab: the swap back finishes at once,
        // without a parse.
        ASSERT_EQ(int(shownTexts.size()), shown + 1) << "finished inside the update pass";
        EXPECT_EQ(viewText(*editor), edited);
        EXPECT_TRUE(parsed(*editor)) << "nothing to reparse";

        // The late steps of the earlier swap, and B's parse, change nothing.
        QTest::qWait(300);
        drainMainQueue();
        EXPECT_EQ(int(shownTexts.size()), shown + 1);
        if (!row.waitForOther) {
            for (const std::u16string &text : shownTexts) EXPECT_NE(utf8(text), tabB->text) << "B was never shown";
        }
        EXPECT_EQ(viewText(*editor), edited);
        EXPECT_EQ(view->selectionManager()->selectedRanges(), std::vector<wordloom::TextRange>{caretAndWord});
        const auto restoredTop = view->viewportAnchor();
        ASSERT_TRUE(restoredTop.has_value());
        EXPECT_EQ(restoredTop->offset, top->offset);
        EXPECT_NEAR(restoredTop->delta, top->delta, 0.5);
        EXPECT_EQ(editor->coordinator().undoManager->undoCount(), undoSteps);
        view->undo();
        EXPECT_EQ(viewText(*editor), original) << "the typing is undone where it was made";

        // Both halves of every swap are timed; a swap overtaken by the next
        // one never reaches its second half.
        std::ifstream lines(logPath);
        std::map<std::string, int> counts;
        for (std::string line; std::getline(lines, line);)
            for (const char *prefix : {"[tabswitch] swapDocument entry @", "[tabswitch]   swap call\u2192doSwap latency ",
                                       "[tabswitch]   doSwap main-thread work "})
                if (line.starts_with(prefix)) ++counts[prefix];
        EXPECT_EQ(counts["[tabswitch] swapDocument entry @"], 2);
        EXPECT_EQ(counts["[tabswitch]   swap call\u2192doSwap latency "], row.waitForOther ? 2 : 1);
        EXPECT_EQ(counts["[tabswitch]   doSwap main-thread work "], row.waitForOther ? 2 : 1);
    }
}

// A file too long to colour is read as a storage, and its lines found, on
// a worker: the old text stays shown until they are done (past the swap's
// grace), then the file shows with each line in its place, and a key in it
// reaches the pane.
TEST(EditorHost, AFileTooLongToColourIsReadOnAWorker)
{
    HostWorld world;
    std::u16string large;
    int lines = 0;
    for (; large.size() <= std::size_t(syntax::TreeSitterHighlighter::maxColouredLength); ++lines)
        large += u"caf\u00E9 " + u16(std::to_string(lines)) + (lines % 2 ? u"\r\n" : u"\n");
    const std::u16string small = longPython(20);
    auto tabA = HostWorld::tabFor(world.writeFile("a.py", small));
    auto tabB = HostWorld::tabFor(world.writeFile("b.txt", large));
    auto pane = world.paneWith({tabA, tabB}, true);
    auto editor = world.editorFor(pane);
    ASSERT_TRUE(waitForParse(*editor));
    wordloom::TextView *view = editor->textView();

    world.model->selectTab(pane, tabB);
    editor->updateNow();
    EXPECT_EQ(viewText(*editor), small) << "the old text stays until the new one is read";
    EXPECT_TRUE(editor->coordinator().swapInFlight);
    ASSERT_TRUE(runMainQueueUntil([&] { return !editor->coordinator().swapInFlight; }));
    EXPECT_TRUE(viewText(*editor) == large);
    // The last line is the empty one after the last line break.
    ASSERT_EQ(view->layoutManager()->lineCount(), lines + 1);
    const auto third = view->layoutManager()->lineStorage().getLineAtIndex(3);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->range.location, wordloom::TextOffset(std::u16string_view(u"caf\u00E9 0\ncaf\u00E9 1\r\ncaf\u00E9 2\n").size()));
    EXPECT_EQ(third->range.length, wordloom::TextOffset(std::u16string_view(u"caf\u00E9 3\r\n").size()));

    view->selectionManager()->setSelectedRanges({{third->range.location, 0}});
    QTest::keyClicks(view, "x");
    drainMainQueue();
    EXPECT_TRUE(pane->text().starts_with("caf\xC3\xA9 0\ncaf\xC3\xA9 1\r\ncaf\xC3\xA9 2\nxcaf\xC3\xA9 3\r\n"));
}

// Undo history kept on a tab goes back only onto the text it was taken
// with: a tab whose text changed meanwhile starts with an empty history.
TEST(EditorHost, SavedUndoReturnsOnlyOntoItsOwnText)
{
    // The same length matters: a history is known to belong to its text by
    // the text's version, not by comparing the text.
    enum class Meanwhile { unchanged, longer, sameLength };
    for (const Meanwhile meanwhile : {Meanwhile::unchanged, Meanwhile::longer, Meanwhile::sameLength}) {
        const bool changedMeanwhile = meanwhile != Meanwhile::unchanged;
        SCOPED_TRACE(meanwhile == Meanwhile::unchanged ? "text unchanged"
                     : meanwhile == Meanwhile::longer  ? "text changed in the background"
                                                       : "text changed in the background, same length");
        HostWorld world;
        auto tabA = HostWorld::tabFor(world.writeFile("a.py", readFixture("greeter.py")));
        auto tabB = HostWorld::tabFor(world.writeFile("b.txt", u"plain\n"));
        auto pane = world.paneWith({tabA, tabB}, true);
        auto editor = world.editorFor(pane);
        ASSERT_TRUE(waitForParse(*editor));
        QTest::keyClicks(editor->textView(), "# top");
        QTest::keyClick(editor->textView(), Qt::Key_Return);
        drainMainQueue();

        world.model->selectTab(pane, tabB);
        editor->updateNow();
        ASSERT_TRUE(runMainQueueUntil([&] { return !editor->coordinator().swapInFlight; }));
        ASSERT_TRUE(tabA->undoState);
        EXPECT_FALSE(tabA->undoState->isEmpty());
        if (meanwhile == Meanwhile::longer) tabA->text = "# rewritten elsewhere\n" + tabA->text.str();
        if (meanwhile == Meanwhile::sameLength) {
            std::string text = tabA->text;
            text[0] = text[0] == 'X' ? 'Y' : 'X';
            tabA->setText(std::move(text));
        }

        world.model->selectTab(pane, tabA);
        editor->updateNow();
        ASSERT_TRUE(runMainQueueUntil([&] { return !editor->coordinator().swapInFlight; }));
        // The active tab's live text is the pane's.
        EXPECT_EQ(utf8(viewText(*editor)), pane->textForTab(*tabA));
        EXPECT_EQ(editor->coordinator().undoManager->canUndo(), !changedMeanwhile);
        EXPECT_FALSE(tabA->undoState) << "taken off the tab either way";
        const std::u16string before = viewText(*editor);
        while (editor->coordinator().undoManager->canUndo()) editor->textView()->undo();
        if (changedMeanwhile) {
            EXPECT_EQ(viewText(*editor), before);
        } else {
            EXPECT_EQ(viewText(*editor), readFixture("greeter.py"));
        }
    }
}

// One file in two panes: what is typed in one shows in the other, and
// either pane undoes it (the focused pane takes the shared history), in
// both panes at once; with histories of their own, each pane's history
// moves past the other's edits and undoes only its own.
TEST(EditorHost, OneFileInTwoPanesSharesTheEdits)
{
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared history" : "separate histories");
        HostWorld world;
        const std::u16string original = readFixture("greeter.py");
        const std::string path = world.writeFile("g.py", original);
        auto pane1 = world.paneWith({HostWorld::tabFor(path)}, true);
        auto pane2 = world.paneWith({HostWorld::tabFor(path)});
        ASSERT_TRUE(world.model->mirroredPaths().contains(path));
        auto editor1 = world.editorFor(pane1, shared);
        auto editor2 = world.editorFor(pane2, shared);
        ASSERT_TRUE(waitForParse(*editor1));
        ASSERT_TRUE(waitForParse(*editor2));
        wordloom::TextView *view1 = editor1->textView();
        wordloom::TextView *view2 = editor2->textView();

        view1->selectionManager()->setSelectedRanges({{0, 0}});
        QTest::keyClicks(view1, "AB");
        drainMainQueue();
        EXPECT_EQ(viewText(*editor2), u"AB" + original);
        EXPECT_EQ(pane2->text(), pane1->text());

        if (shared) {
            editor2->coordinator().focusChanged(true);
            ASSERT_EQ(editor2->coordinator().undoManager, editor1->coordinator().undoManager);
            view2->undo();
            drainMainQueue();
            EXPECT_EQ(viewText(*editor2), original);
            EXPECT_EQ(viewText(*editor1), original);
            // The history was not touched by the mirrored undo: the other
            // pane redoes it in turn.
            editor1->coordinator().focusChanged(true);
            view1->redo();
            drainMainQueue();
            EXPECT_EQ(viewText(*editor1), u"AB" + original);
            EXPECT_EQ(viewText(*editor2), u"AB" + original);
        } else {
            // Pane 2 types further down; each undo takes back its own pane's
            // typing, at the place it is now.
            const auto at = wordloom::TextOffset(viewText(*editor2).find(u"import"));
            view2->selectionManager()->setSelectedRanges({{at, 0}});
            QTest::keyClicks(view2, "Q");
            drainMainQueue();
            const std::u16string both = viewText(*editor1);
            EXPECT_EQ(both, viewText(*editor2));
            view1->undo();
            drainMainQueue();
            std::u16string expected = both;
            expected.erase(0, 2);
            EXPECT_EQ(viewText(*editor1), expected);
            EXPECT_EQ(viewText(*editor2), expected);
            view2->undo();
            drainMainQueue();
            EXPECT_EQ(viewText(*editor1), original);
            EXPECT_EQ(viewText(*editor2), original);
        }
    }
}

// A file with unsaved edits opened in a second pane: the second editor
// starts from the first one's tree of that text, not from a whole parse of
// its own (a whole parse of text with an error in it leaves a tree whose
// every reparse costs ten times a key's), and both panes colour each later
// key as a fresh editor of the same text does.
TEST(EditorHost, ASecondPaneOnAnEditedFileStartsFromTheFirstPanesParse)
{
    HostWorld world;
    auto editor1 = settledEditorFor(world, "long.py", longPython(1500), QSize(640, 400));
    ASSERT_TRUE(editor1);
    std::shared_ptr<EditorPane> pane1 = world.model->panes().front();
    // Typed into a number, which makes the line an error.
    const auto at = wordloom::TextOffset(viewText(*editor1).find(u"value * 750") + 9);
    editor1->textView()->selectionManager()->setSelectedRanges({{at, 0}});
    QTest::keyClicks(editor1->textView(), "aaaaaaaaaa");
    drainMainQueue();
    ASSERT_TRUE(waitForParse(*editor1));

    const std::shared_ptr<EditorTab> mirror = world.model->mirrorDocument(pane1->activeTab());
    ASSERT_TRUE(mirror);
    std::shared_ptr<EditorPane> pane2 = world.model->paneContaining(*mirror);
    ASSERT_TRUE(pane2);
    auto editor2 = world.editorFor(pane2);
    editor2->resize(640, 400);
    const TSTree *tree1 = editor1->coordinator().highlighting->highlighter().tree();
    const TSTree *tree2 = editor2->coordinator().highlighting->highlighter().tree();
    ASSERT_TRUE(tree1 && tree2) << "the second pane has its tree as it opens";
    // A copy of a tree holds the same nodes under its own root.
    EXPECT_EQ(ts_node_child(ts_tree_root_node(tree1), 0).id, ts_node_child(ts_tree_root_node(tree2), 0).id)
        << "one tree shared, not a parse of its own";
    ASSERT_TRUE(waitForParse(*editor2));

    world.model->activatePane(pane1);
    editor1->textView()->setFocus();
    QTest::keyClicks(editor1->textView(), "bb");
    drainMainQueue();
    ASSERT_TRUE(waitForParse(*editor1));
    ASSERT_TRUE(waitForParse(*editor2));
    ASSERT_EQ(viewText(*editor1), viewText(*editor2));

    // The lines around the edit, the error among them, coloured alike in
    // both panes.
    const int64_t keyword = at - 16;
    ASSERT_EQ(viewText(*editor1).substr(std::size_t(keyword), 6), u"return");
    for (NativeEditorView *shown : {editor1.get(), editor2.get()}) {
        shown->textView()->selectionManager()->setSelectedRanges({{wordloom::TextOffset(keyword), 0}});
        shown->textView()->centerSelectionInVisibleArea();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] {
        drainMainQueue();
        return editor1->textView()->textStorage()->attributes(keyword).foreground.has_value() &&
               editor2->textView()->textStorage()->attributes(keyword).foreground.has_value();
    }));
    int coloured = 0;
    for (int64_t offset = at - 400; offset < at + 400; ++offset) {
        const auto first = editor1->textView()->textStorage()->attributes(offset).foreground;
        const auto second = editor2->textView()->textStorage()->attributes(offset).foreground;
        if (!first || !second) continue;
        ASSERT_EQ(first, second) << "at " << offset;
        ++coloured;
    }
    EXPECT_GT(coloured, 100) << "the lines compared were coloured";
}

// A pane that shows the file but has no live editor takes the whole text;
// a background tab of the file takes it too.
TEST(EditorHost, PanesWithoutAnEditorTakeTheWholeText)
{
    HostWorld world;
    const std::u16string original = readFixture("greeter.py");
    const std::string path = world.writeFile("g.py", original);
    auto pane1 = world.paneWith({HostWorld::tabFor(path)}, true);
    auto pane2 = world.paneWith({HostWorld::tabFor(path)});
    auto background = HostWorld::tabFor(path);
    auto other = HostWorld::tabFor(world.writeFile("o.txt", u"other\n"));
    auto pane3 = world.paneWith({other, background});
    world.model->refreshMirroredPaths();
    auto editor1 = world.editorFor(pane1);
    {
        // Pane 2's editor comes and goes: its hooks stay, answering that
        // nothing took the edits.
        auto editor2 = world.editorFor(pane2);
    }
    EXPECT_FALSE(pane2->currentViewState());
    EXPECT_FALSE(pane2->liveUndoManager());
    EXPECT_FALSE(pane2->captureUndoState());
    EXPECT_EQ(world.model->sharedUndoManager(path, *pane1), nullptr) << "nothing to share with a pane whose editor is gone";
    ASSERT_TRUE(waitForParse(*editor1));
    QTest::keyClicks(editor1->textView(), "Z");
    drainMainQueue();
    EXPECT_EQ(pane2->text(), utf8(u"Z" + original));
    EXPECT_EQ(background->text, utf8(u"Z" + original));
    EXPECT_EQ(pane3->text(), "other\n");
}

// The pane's UTF-8 copy of the text, also across the storage's chunk
// boundaries; a broken surrogate becomes U+FFFD, so the pane always holds
// valid UTF-8.
TEST(EditorHost, PaneTextIsTheStoragesUtf8)
{
    struct Row {
        std::u16string text;
        std::string expected;
    };
    const std::u16string emoji = u"\U0001F468\u200D\U0001F469";
    const std::string emojiUtf8 = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9";
    const std::string replacement = "\xEF\xBF\xBD";
    std::vector<Row> rows = {
        {u"", ""},
        {u"plain ascii\n", "plain ascii\n"},
        {u"caf\u00E9 \u20AC \u4E2D", "caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD"},
        {emoji, emojiUtf8},
        {std::u16string{char16_t(0xD83D), u'x'}, replacement + "x"},
        {std::u16string{u'x', char16_t(0xDE00)}, "x" + replacement},
        {std::u16string{char16_t(0xD83D)}, replacement},
    };
    Row across;
    for (int i = 0; i < 3000; ++i) {
        across.text.append(emoji);
        across.text.append(u"\u00E9");
        across.expected.append(emojiUtf8);
        across.expected.append("\xC3\xA9");
    }
    rows.push_back(across);
    for (const Row &row : rows) {
        wordloom::TextStorage storage(row.text);
        EXPECT_EQ(utf8Text(storage), row.expected) << row.text.size();
    }
}

// What the editor sets up for a document from its file name, its
// editorconfig and the language chosen for it.
TEST(EditorHost, DocumentSettingsFollowTheFile)
{
    QTemporaryDir folder;
    std::ofstream(folder.filePath(".editorconfig").toStdString()) << "root = true\n[*.mk]\nindent_style = tab\nend_of_line = crlf\n";
    const auto in = [&](const char *name) { return std::optional<std::string>(folder.filePath(name).toStdString()); };
    struct Row {
        const char *name;
        std::optional<std::string> url;
        std::optional<wordloom::TreeSitterLanguage> languageOverride;
        bool markdownLinks, diffLinks, hyphen, tabs;
        std::optional<wordloom::LineEnding> ending;
    };
    const std::vector<Row> rows = {
        {"a patch in capitals", in("notes.PATCH"), std::nullopt, false, true, false, false, std::nullopt},
        {"a patch read as another language", in("notes.PATCH"), wordloom::TreeSitterLanguage::python, false, false, false, false, std::nullopt},
        {"a stylesheet", in("site.scss"), std::nullopt, false, false, true, false, std::nullopt},
        {"markdown by name", in("README.md"), std::nullopt, true, false, false, false, std::nullopt},
        {"markdown by choice", in("notes.txt"), wordloom::TreeSitterLanguage::markdown, true, false, false, false, std::nullopt},
        {"editorconfig indentation and line ending", in("rules.mk"), std::nullopt, false, false, false, true,
         wordloom::LineEnding::carriageReturnLineFeed},
        {"untitled", std::nullopt, std::nullopt, false, false, false, false, std::nullopt},
    };
    HostWorld world;
    auto pane = world.model->panes().front();
    world.model->newUntitledTab(pane);
    auto editor = world.editorFor(pane);
    EditorTextView &view = *editor->textView();
    for (const Row &row : rows) {
        NativeEditorView::applyDocumentSettings(view, row.url, row.languageOverride);
        EXPECT_EQ(view.markdownLinksEnabled(), row.markdownLinks) << row.name;
        EXPECT_EQ(view.diffLinksEnabled(), row.diffLinks) << row.name;
        EXPECT_EQ(view.identifierIncludesHyphen, row.hyphen) << row.name;
        EXPECT_EQ(view.jumpableCaptureRoots,
                  row.hyphen ? EditorTextView::cssJumpableCaptureRoots() : EditorTextView::defaultJumpableCaptureRoots())
            << row.name;
        EXPECT_EQ(view.indentUnit.usesTabs, row.tabs) << row.name;
        EXPECT_EQ(view.configuredLineEnding, row.ending) << row.name;
    }
}

// New settings on the same document never swap it: they recolour, relayout
// or move the view, keeping what the user reads in place.
TEST(EditorHost, SettingsChangesKeepTheDocumentInPlace)
{
    HostWorld world;
    auto tab = HostWorld::tabFor(world.writeFile("long.py", longPython(300)));
    auto pane = world.paneWith({tab}, true);
    auto editor = world.editorFor(pane);
    ASSERT_TRUE(waitForParse(*editor));
    int swaps = 0;
    editor->coordinator().onDocumentShown = [&] { ++swaps; };
    EditorTextView &view = *editor->textView();
    view.scrollToPoint(view.constrainedOrigin(QPointF(0, 500)));
    const auto top = view.viewportAnchor();
    ASSERT_TRUE(top.has_value());

    struct Row {
        const char *name;
        std::function<void(NativeEditorView::Record &)> change;
        std::function<void()> check;
    };
    const syntax::TreeSitterHighlighter &highlighter = editor->coordinator().highlighting->highlighter();
    const std::vector<Row> rows = {
        {"a larger font", [](auto &r) { r.fontSize = 17; }, [&] { EXPECT_EQ(view.font().pointSizeF(), 17); }},
        {"wrapped lines", [](auto &r) { r.wrapLines = true; }, [&] { EXPECT_TRUE(view.wrapLines()); }},
        {"the dark appearance", [](auto &r) { r.dark = true; }, [&] { EXPECT_TRUE(highlighter.dark()); }},
        {"a language chosen", [](auto &r) { r.languageOverride = wordloom::TreeSitterLanguage::ruby; },
         [&] { EXPECT_EQ(highlighter.languageID(), wordloom::TreeSitterLanguage::ruby); }},
        {"a fast caret", [](auto &r) { r.caretSpeed = CaretSpeed::fast; }, [&] { EXPECT_EQ(view.caretSpeed(), CaretSpeed::fast); }},
    };
    NativeEditorView::Record record = editor->record();
    for (const Row &row : rows) {
        // The line read in the middle of the view stays at its height.
        const ViewportAnchor reading = editor->coordinator().captureViewportAnchor();
        ASSERT_TRUE(std::holds_alternative<ViewportAnchor::At>(reading.value)) << row.name;
        row.change(record);
        editor->update(record);
        row.check();
        drainMainQueue();
        view.layoutIfNeeded();
        const auto settled = editor->coordinator().resolveViewportAnchor(reading);
        ASSERT_TRUE(settled.has_value()) << row.name;
        EXPECT_NEAR(view.scrollOrigin().y(), settled->y(), 1.0) << row.name << ": the line read stays in place";
        EXPECT_EQ(swaps, 0) << row.name;
    }

    // A taller inset above the text moves the view by as much, so the text
    // stays where it is on the screen.
    const double before = view.scrollOrigin().y();
    record.topInset = 40;
    editor->update(record);
    EXPECT_NEAR(view.scrollOrigin().y(), before - 40, 0.5);
    EXPECT_EQ(editor->coordinator().topContentInset, 40);
}

// The editor carries its gutter, with the text kept clear of it as line
// numbers come and go, and its views repeat held keys themselves.
TEST(EditorHost, GutterAndHeldKeyRepeatComeWithTheEditor)
{
    HostWorld world;
    auto tab = HostWorld::tabFor(world.writeFile("numbers.py", longPython(1200)));
    auto pane = world.paneWith({tab}, true);
    auto editor = world.editorFor(pane);
    ASSERT_TRUE(waitForParse(*editor));
    EditorTextView &view = *editor->textView();
    editor::GutterView *gutter = nullptr;
    for (QObject *child : view.children())
        if (auto *found = dynamic_cast<editor::GutterView *>(child)) gutter = found;
    ASSERT_TRUE(gutter);
    EXPECT_TRUE(view.heldRepeat()) << "held arrow keys are repeated by the editor";

    NativeEditorView::Record record = editor->record();
    double numberedWidth = 0;
    for (const bool numbers : {true, false, true}) {
        SCOPED_TRACE(numbers ? "line numbers shown" : "line numbers hidden");
        record.showLineNumbers = numbers;
        editor->update(record);
        EXPECT_EQ(gutter->showLineNumbers(), numbers);
        EXPECT_NEAR(view.viewport()->geometry().left() + view.textInsets().left, gutter->geometry().right() + 1 + 4, 1)
            << "the text starts 4 points right of the gutter";
        EXPECT_NEAR(gutter->width(), std::ceil(gutter->requiredWidth()), 0.5);
        if (numbers) {
            EXPECT_GT(gutter->requiredWidth(), 0);
            numberedWidth = gutter->requiredWidth();
        } else {
            EXPECT_LT(gutter->requiredWidth(), numberedWidth);
        }
    }
}

// The overview ruler lies over the scroll area's right edge, follows the
// appearance and the divider, and marks the carets.
TEST(EditorHost, OverviewRulerIsInstalledBesideTheScroller)
{
    HostWorld world;
    auto tab = HostWorld::tabFor(world.writeFile("ruler.py", longPython(200)));
    auto pane = world.paneWith({tab}, true);
    auto editor = world.editorFor(pane);
    ASSERT_TRUE(waitForParse(*editor));
    EditorContainer *container = editor->container();
    OverviewMarksView *ruler = editor->overviewMarks();
    ASSERT_TRUE(container);
    ASSERT_TRUE(ruler);
    EXPECT_EQ(container->scrollView(), editor->textView());
    EXPECT_EQ(container->overviewMarks(), ruler);
    EXPECT_EQ(ruler->scrollView.data(), editor->textView());
    EXPECT_EQ(ruler->parentWidget(), container);
    EXPECT_FALSE(ruler->dark()) << "the record's light appearance";
    container->layoutNow();
    EXPECT_EQ(ruler->geometry(), container->rulerFrame());
    EXPECT_EQ(ruler->geometry().right(), container->rect().right());

    NativeEditorView::Record record = editor->record();
    record.dark = true;
    record.dividerBelow = true;
    GitHunk hunk;
    hunk.kind = GitHunk::Kind::Added;
    hunk.startLine = 300;
    hunk.endLine = 301;
    ASSERT_TRUE(pane->activeTab());
    pane->activeTab()->setGitDiff(DocumentGitDiff{1, {hunk}});
    editor->update(record);
    EXPECT_TRUE(ruler->dark());
    EXPECT_TRUE(container->dividerBelow());
    const double lines = double(editor->textView()->layoutManager()->lineCount());
    // The tab's change runs an update pass of its own, on a later turn.
    ASSERT_TRUE(runMainQueueUntil([&] { return ruler->gitMarks().size() == 1; }, 10000)) << "the tab's hunks";
    EXPECT_EQ(ruler->gitMarks().front(), (OverviewMarksView::GitMark{300 / lines, 302 / lines, GitHunk::Kind::Added}));

    // A caret on the last line marks the bottom of the ruler.
    EditorTextView &view = *editor->textView();
    const int64_t end = view.textStorage()->length();
    view.selectionManager()->setSelectedRanges({{end, 0}});
    drainMainQueue();
    ASSERT_EQ(ruler->caretMarks().size(), 1u);
    EXPECT_GT(ruler->caretMarks().front(), 0.9);
    view.selectionManager()->setSelectedRanges({{0, 0}});
    drainMainQueue();
    ASSERT_EQ(ruler->caretMarks().size(), 1u);
    EXPECT_EQ(ruler->caretMarks().front(), 0.0);
}

// The overview ruler lies over the vertical scroll bar; in a file too short
// to scroll, where the bar is hidden, the text stops short of the ruler's
// column instead of running under it, and it takes the column back when the
// file grows long enough to scroll.
TEST(EditorHost, TheOverviewRulerNeverLiesOverTheText)
{
    HostWorld world;
    auto tab = HostWorld::tabFor(world.writeFile("short.py", longPython(2)));
    auto pane = world.paneWith({tab}, true);
    auto editor = world.editorFor(pane);
    editor->resize(640, 400);
    ASSERT_TRUE(waitForParse(*editor));
    EditorContainer *container = editor->container();
    OverviewMarksView *ruler = editor->overviewMarks();
    ASSERT_TRUE(container && ruler);
    EditorTextView &view = *editor->textView();
    const auto check = [&](bool scrolls) {
        drainMainQueue();
        QCoreApplication::processEvents();
        EXPECT_EQ(view.verticalScrollBar()->isVisibleTo(&view), scrolls);
        const QRect text(view.viewport()->mapTo(container, QPoint()), view.viewport()->size());
        EXPECT_GT(text.width(), 0);
        EXPECT_FALSE(ruler->geometry().intersects(text))
            << "the ruler " << ruler->geometry().x() << "+" << ruler->geometry().width() << " over the text ending at " << text.right();
        EXPECT_EQ(ruler->geometry().right(), container->rect().right());
    };
    {
        SCOPED_TRACE("a file too short to scroll");
        check(false);
    }
    {
        SCOPED_TRACE("grown long enough to scroll");
        view.selectionManager()->setSelectedRanges({{0, 0}});
        view.insertText(longPython(200), wordloom::TextRange::none());
        check(true);
    }
}

// The Editor menu's keys run the line, comment and multi-cursor commands
// in the editor itself, each as one undo step; the pane reaches the same
// commands for the menus.
TEST(EditorHost, CommandKeysRunTheLineCommandsAsOneUndoStep)
{
    struct Row {
        const char *what;
        int key;
        Qt::KeyboardModifiers modifiers;
        const char16_t *before; // `|` is the caret
        const char16_t *after;
        size_t selections;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Row rows[] = {
        {"toggle comment", Qt::Key_Slash, ctrl, u"a = 1|\nb = 2\n", u"# a = 1\nb = 2\n", 1},
        {"move line down", Qt::Key_Down, alt, u"a|\nb\nc\n", u"b\na\nc\n", 1},
        {"move line up", Qt::Key_Up, alt, u"a\nb|\nc\n", u"b\na\nc\n", 1},
        {"delete line", Qt::Key_K, ctrl, u"a\nb|\nc\n", u"a\nc\n", 1},
        {"duplicate line", Qt::Key_D, ctrl | shift, u"a|\nb\n", u"a\na\nb\n", 1},
        {"insert line below", Qt::Key_Return, ctrl, u"a|b\nc\n", u"ab\n\nc\n", 1},
        {"insert line above", Qt::Key_Return, ctrl | shift, u"ab\nc|\n", u"ab\n\nc\n", 1},
        {"select all occurrences", Qt::Key_G, ctrl | Qt::MetaModifier, u"fo|o = foo\n", u"foo = foo\n", 2},
        {"add cursor below", Qt::Key_Down, alt | ctrl, u"a|b\ncd\n", u"ab\ncd\n", 2},
    };
    HostWorld world;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::u16string before = row.before;
        const size_t caret = before.find(u'|');
        before.erase(caret, 1);
        auto tab = HostWorld::tabFor(world.writeFile("keys.py", before));
        auto pane = world.paneWith({tab}, true);
        auto editor = world.editorFor(pane);
        ASSERT_TRUE(waitForParse(*editor));
        EXPECT_FALSE(pane->multiCursor.expired()) << "the menus reach the commands";
        EditorTextView &view = *editor->textView();
        view.setFocus();
        view.selectionManager()->setSelectedRanges({{static_cast<wordloom::TextOffset>(caret), 0}});
        QTest::keyClick(&view, Qt::Key(row.key), row.modifiers);
        drainMainQueue();
        EXPECT_EQ(viewText(*editor), std::u16string(row.after));
        EXPECT_EQ(view.selectionManager()->selectedRanges().size(), row.selections);
        if (viewText(*editor) != before) {
            ASSERT_TRUE(view.undoManager());
            view.undoManager()->undo();
            EXPECT_EQ(viewText(*editor), before) << "one undo step";
        }
    }
}

// While the typing-latency measurement is on, each typing key-down in the
// editor is marked and paired with the insertion of its character; keys
// that type nothing leave nothing waiting, and text that no key typed
// counts as unmatched.
TEST(EditorHost, TypingIsMeasuredFromKeyDownToInsertion)
{
    HostWorld world;
    auto tab = HostWorld::tabFor(world.writeFile("typing.txt", u"text\n"));
    auto pane = world.paneWith({tab}, true);
    auto editor = world.editorFor(pane);
    EditorTextView &view = *editor->textView();
    view.setFocus();
    TypingLatency &latency = TypingLatency::shared();
    latency.setEnabled(true);
    view.selectionManager()->setSelectedRanges({{0, 0}});
    QTest::keyClicks(&view, "ab");
    EXPECT_EQ(viewText(*editor).substr(0, 2), u"ab");
    ASSERT_EQ(latency.samples().size(), 2u);
    for (const TypingLatency::Sample &sample : latency.samples()) {
        EXPECT_EQ(sample.characters, 1);
        EXPECT_GE(sample.latency().count(), 0);
    }
    EXPECT_EQ(latency.pendingCount(), 0u);
    EXPECT_EQ(latency.unmatchedInsertions(), 0);

    QTest::keyClick(&view, Qt::Key_Right);
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(latency.pendingCount(), 0u) << "caret moves and shortcuts type nothing";
    view.insertText(u"pasted", wordloom::TextRange::none());
    EXPECT_EQ(latency.unmatchedInsertions(), 1) << "no key typed it";
    EXPECT_EQ(latency.samples().size(), 2u);

    latency.setEnabled(false);
    QTest::keyClick(&view, Qt::Key_C);
    EXPECT_TRUE(latency.samples().empty()) << "off: nothing marked";
    EXPECT_EQ(latency.pendingCount(), 0u);
}

// A key costs its own line, not the screen: the editor's passes after a
// key restate its insets without laying the text out again, and a Return's
// forced layout places the moved lines without shaping them again.
TEST(EditorHost, AKeyTypesetsItsOwnLinesNotTheScreen)
{
    HostWorld world;
    auto editor = settledEditorFor(world, "keys.py", longPython(200), QSize(640, 600));
    ASSERT_TRUE(editor) << "parsed and faded in";
    // The layout's work a key, whatever the machine's speed: a reparse that
    // a loaded machine runs past the key's budget would colour the key's
    // lines a turn later, in another key's count.
    editor->coordinator().highlighting->highlighter().editReparseBudget = std::chrono::seconds(5);
    EditorTextView &view = *editor->textView();
    view.setFocus();
    wordloom::TextLayoutManager &layout = *view.layoutManager();
    // At the end of "def function_3(value):", well inside the screen.
    const int64_t caret = int64_t(viewText(*editor).find(u"function_3(value):") + 18);
    view.selectionManager()->setSelectedRanges({{caret, 0}});
    drainMainQueue();
    ASSERT_GT(layout.visibleLineIds().size(), 20u);
    struct Key {
        Qt::Key key;
        const char *name;
        std::size_t most;
    };
    for (const Key key : {Key{Qt::Key_X, "a character", 2}, Key{Qt::Key_Backspace, "Backspace", 2}, Key{Qt::Key_Return, "Return", 6}}) {
        const std::size_t before = layout.typesetCount();
        QTest::keyClick(&view, key.key);
        drainMainQueue();
        EXPECT_LE(layout.typesetCount() - before, key.most) << key.name;
    }
    // Return after Return: the indented blank lines it leaves behind are
    // coloured once, not laid out again by each later Return.
    for (int i = 0; i < 12; ++i) {
        const std::size_t before = layout.typesetCount();
        QTest::keyClick(&view, Qt::Key_Return);
        drainMainQueue();
        EXPECT_LE(layout.typesetCount() - before, 6u) << "Return " << i + 2;
    }
    EXPECT_NE(viewText(*editor).find(u"function_3(value):\n"), std::u16string::npos);
    // Every line on screen stands where a full layout puts it.
    auto frames = [&] {
        std::map<int64_t, double> tops;
        auto lines = layout.visibleLines();
        while (const auto visible = lines.nextVisible()) {
            const auto first = visible->position.data->lineFragments().first();
            if (!first) continue;
            if (const wordloom::LineFragmentView *placed = layout.viewReuseQueue().getView(first->data->id))
                tops[int64_t(visible->position.index)] = placed->frame().y();
        }
        return tops;
    };
    // Events the keys left behind (a resize of the text's frame, a paint)
    // are handled first: they may move the visible rect the next pass
    // fills.
    QCoreApplication::processEvents();
    drainMainQueue();
    const std::map<int64_t, double> placed = frames();
    EXPECT_GT(placed.size(), 20u);
    layout.setNeedsLayout();
    layout.layoutLines();
    EXPECT_EQ(frames(), placed);
}

using tamb::testing::PaintedArea;

// What the window shows after keys that change a line, recolour the lines
// below it, move those lines, move the caret, select, widen the document,
// scroll it sideways and down is what a whole redraw of the window shows: each key
// redraws what it changed and nothing on screen goes stale. A key that stays
// on its line redraws a strip around that line, not the screen.
TEST(EditorHost, KeysRedrawWhatTheyChangeAndTheScreenMatchesAWholeRedraw)
{
    HostWorld world;
    // Quotes typed after "x = 0" open a string that the line "y = ..."
    // closes: the lines between turn into a string, keeping their widths.
    auto tab = HostWorld::tabFor(world.writeFile("keys.py", u"x = 0\n" + longPython(4) + u"y = \"\"\"z\"\"\"\n" + longPython(200)));
    auto pane = world.paneWith({tab}, true);
    auto editor = world.editorFor(pane);
    editor->resize(640, 400);
    ASSERT_TRUE(waitForParse(*editor));
    ASSERT_TRUE(runMainQueueUntil([&] { return editor->textView()->graphicsEffect() == nullptr; }));
    EditorTextView &view = *editor->textView();
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    view.setFocus();
    ASSERT_TRUE(view.isFirstResponder()) << "carets and the line highlight show only in the focused editor";
    view.selectionManager()->setSelectedRanges({{5, 0}});
    drainMainQueue();
    const int64_t caret = int64_t(viewText(*editor).find(u"function_3(value):") + 18);
    PaintedArea painted;
    view.documentSurface()->installEventFilter(&painted);
    const int64_t screen = int64_t(view.viewport()->width()) * view.viewport()->height();

    // The window as it stands, carets left out (they blink on a clock of
    // their own), the colours of every edit so far on screen (a reparse
    // that ran past a key's budget lands later, from the background, and
    // is not the next key's paint) and every glide and scroll at its end.
    ScrollSmoother *smoother = editor->coordinator().smoother.get();
    syntax::TreeSitterHighlighter &highlighter = editor->coordinator().highlighting->highlighter();
    auto settled = [&] {
        EXPECT_TRUE(runMainQueueUntil([&] {
            highlighter.waitForBackgroundParsesBlocking();
            drainMainQueue();
            return parsed(*editor) && !highlighter.editUnsettled();
        })) << "the edits' colours came";
        for (bool gliding = true; gliding;) {
            const bool scrolling = smoother && smoother->linkRunning() && smoother->stepFrame();
            gliding = view.glideDriver().stepFrame() || scrolling;
        }
        view.selectionManager()->removeCursors();
        drainMainQueue();
        return editor->screen()->grabWindow(editor->winId()).toImage();
    };
    // A fresh render of the window: a repaint would draw into the very
    // pixels that are checked.
    auto wholeRedraw = [&](const QImage &shown) { return editor->grab().toImage().convertToFormat(shown.format()); };
    auto press = [&](Qt::Key key, int times = 1, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        return [&view, key, times, modifiers] {
            for (int i = 0; i < times; ++i) {
                QTest::keyClick(&view, key, modifiers);
                drainMainQueue();
            }
        };
    };
    struct Step {
        const char *name;
        std::function<void()> act;
        bool staysOnItsLine = false;
        // The rows it draws anew reach this many lines down from the first.
        int linesRecoloured = 0;
        // The window shows again what it showed before the step before.
        bool undoesTheStepBefore = false;
    };
    const Step steps[] = {
        // Typed as the keys type it, past the pairing of quotes.
        {"a string opened over the lines below", [&] { view.insertText(u"\"\"\""); }, false, 4},
        {"the string taken back", press(Qt::Key_Backspace, 3), false, 4, true},
        {"the caret moved further down", [&] { view.selectionManager()->setSelectedRanges({{caret, 0}}); }},
        {"a character", press(Qt::Key_X), true},
        {"Backspace", press(Qt::Key_Backspace), true},
        {"Return", press(Qt::Key_Return)},
        {"the caret up a line", press(Qt::Key_Up)},
        {"the caret to the line's start", press(Qt::Key_Home)},
        {"the line joined to the one above", press(Qt::Key_Backspace)},
        {"a selection over two lines", press(Qt::Key_Down, 2, Qt::ShiftModifier)},
        {"typing over the selection", press(Qt::Key_Y)},
        {"a word wider than the window", press(Qt::Key_W, 90)},
        {"the word taken back", press(Qt::Key_Backspace, 90)},
        {"Returns past the bottom edge", press(Qt::Key_Return, 12)},
        {"a page down", press(Qt::Key_PageDown)},
        {"the caret back up a line", press(Qt::Key_Up)},
    };
    const double lineHeight = view.layoutManager()->estimateLineHeight();
    // The height of the band of rows two pictures of the window differ in.
    auto changedBand = [](const QImage &a, const QImage &b) {
        int top = a.height(), bottom = -1;
        for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
            const auto *one = reinterpret_cast<const QRgb *>(a.constScanLine(y));
            const auto *other = reinterpret_cast<const QRgb *>(b.constScanLine(y));
            if (!std::equal(one, one + std::min(a.width(), b.width()), other)) {
                top = std::min(top, y);
                bottom = y;
            }
        }
        return bottom < top ? 0 : bottom - top + 1;
    };
    QImage beforeTheStepBefore;
    QImage before = settled();
    for (const Step &step : steps) {
        painted.pixels = 0;
        step.act();
        const QImage shown = settled();
        if (step.staysOnItsLine) {
            EXPECT_LT(painted.pixels, screen / 4) << step.name << ": " << painted.pixels << " of " << screen << " pixels painted";
        }
        if (step.linesRecoloured) {
            EXPECT_GT(changedBand(before.convertToFormat(QImage::Format_RGB32), shown.convertToFormat(QImage::Format_RGB32)),
                      step.linesRecoloured * lineHeight)
                << step.name << ": the lines it recolours are drawn so";
        }
        if (step.undoesTheStepBefore) EXPECT_TRUE(shown == beforeTheStepBefore) << step.name << ": the window is back as it was";
        EXPECT_TRUE(shown == wholeRedraw(shown)) << step.name << " left stale pixels on screen";
        beforeTheStepBefore = before;
        before = shown;
    }
}

// Typing into a long line, at its end and inside it, left to the
// application's own frames:
// what a key draws anew, its own paint and each frame of its glides, lies
// right of where it changed the line (give or take a glyph's reach); the
// text left of it keeps its pixels. The screen then shows what a fresh
// render shows.
TEST(EditorHost, AKeyInsideALineRedrawsOnlyFromWhereItChangedTheLine)
{
    HostWorld world;
    const std::u16string line = u"    total_amount = compute_the_total(first_value, second_value)";
    std::u16string text;
    for (int i = 0; i < 60; ++i)
        text += line + u"\n";
    auto editor = settledEditorFor(world, "keys.py", text, QSize(900, 500));
    ASSERT_TRUE(editor) << "parsed and faded in";
    EditorTextView &view = *editor->textView();
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    view.setFocus();
    wordloom::TextLayoutManager &layout = *view.layoutManager();
    ScrollSmoother *smoother = editor->coordinator().smoother.get();
    syntax::TreeSitterHighlighter &highlighter = editor->coordinator().highlighting->highlighter();
    const auto resting = [&] {
        highlighter.waitForBackgroundParsesBlocking();
        return parsed(*editor) && !highlighter.editUnsettled() && !layout.verticalGlide() && !view.glideDriver().isRunning() &&
               !(smoother && smoother->linkRunning());
    };
    struct PaintedRegion : QObject {
        QRegion region;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                region += static_cast<QPaintEvent *>(event)->region();
            return false;
        }
    } painted;
    QWidget &surface = *view.documentSurface();
    surface.installEventFilter(&painted);
    const double lineHeight = layout.estimateLineHeight();
    struct Step {
        const char *name;
        int lineIndex;
        // Where the key is typed in the line (after a first key there).
        std::size_t column;
        Qt::Key key;
    };
    const Step steps[] = {
        {"a character at the line's end", 10, line.size(), Qt::Key_X},
        {"a space there", 12, line.size(), Qt::Key_Space},
        {"a character inside a word", 14, line.find(u"the_total"), Qt::Key_Z},
        {"Backspace there", 16, line.find(u"the_total"), Qt::Key_Backspace},
    };
    // The units each line gained so far.
    std::map<int, int64_t> grown;
    const auto lineStart = [&](int index) {
        int64_t offset = int64_t(line.size() + 1) * index;
        for (const auto &[above, units] : grown)
            if (above < index)
                offset += units;
        return offset;
    };
    for (const Step &step : steps) {
        // A first key on the line, not watched: the caret put there starts
        // typing on it.
        view.selectionManager()->setSelectedRanges({{lineStart(step.lineIndex) + int64_t(step.column), 0}});
        QTest::keyClick(&view, Qt::Key_A);
        ++grown[step.lineIndex];
        ASSERT_TRUE(runMainQueueUntil(resting)) << step.name;
        const int64_t caret = lineStart(step.lineIndex) + int64_t(step.column) + 1;
        // In the document's coordinates, as the surface paints them.
        // Backspace takes the first key's character back.
        const int64_t edit = step.key == Qt::Key_Backspace ? caret - 1 : caret;
        const std::optional<QRectF> at = layout.rectForOffset(edit);
        const std::optional<QRectF> start = layout.rectForOffset(lineStart(step.lineIndex));
        ASSERT_TRUE(at && start) << step.name;
        ASSERT_GT(at->left() - start->left(), 10 * lineHeight) << step.name << ": the edit lies far into the line";
        painted.region = QRegion();
        QTest::keyClick(&view, step.key);
        grown[step.lineIndex] += step.key == Qt::Key_Backspace ? -1 : 1;
        ASSERT_TRUE(runMainQueueUntil(resting)) << step.name << ": the glides came to rest on their own frames";
        ASSERT_FALSE(painted.region.isEmpty()) << step.name << ": the key was drawn";
        const double drawnFrom = painted.region.boundingRect().left() + wordloom::documentOriginOf(&surface).x();
        EXPECT_GT(drawnFrom, at->left() - 2 * lineHeight)
            << step.name << ": drawn from " << drawnFrom << ", the edit at " << at->left() << ", the line from " << start->left();
        view.selectionManager()->removeCursors();
        drainMainQueue();
        const QImage shown = editor->screen()->grabWindow(editor->winId()).toImage();
        EXPECT_TRUE(shown == editor->grab().toImage().convertToFormat(shown.format())) << step.name << " left stale pixels on screen";
    }
}

// A Return mid-screen, left to the application's own frames: the rows below
// the split glide down a line and come to rest on their own, the screen then
// shows what a fresh render shows (the new empty line, the gutter's numbers
// and the caret on it), and the view does not scroll, since the caret stays
// well clear of the edges.
TEST(EditorHost, AReturnMidScreenSettlesOnItsOwnFramesWithoutScrolling)
{
    HostWorld world;
    std::u16string text;
    for (int i = 1; i <= 400; ++i) {
        const std::string line = "line_" + std::to_string(i) + " = " + std::to_string(i) + "\n";
        text += std::u16string(line.begin(), line.end());
    }
    auto editor = settledEditorFor(world, "lines.py", text, QSize(640, 600));
    ASSERT_TRUE(editor) << "parsed and faded in";
    EditorTextView &view = *editor->textView();
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    view.setFocus();
    wordloom::TextLayoutManager &layout = *view.layoutManager();
    ScrollSmoother *smoother = editor->coordinator().smoother.get();
    const auto resting = [&] {
        return !layout.verticalGlide() && !view.glideDriver().isRunning() && !(smoother && smoother->linkRunning());
    };
    // At the end of "line_12 = 12", well inside the screen.
    const std::u16string mark = u"line_12 = 12";
    view.selectionManager()->setSelectedRanges({{int64_t(text.find(mark) + mark.size()), 0}});
    ASSERT_TRUE(runMainQueueUntil(resting));
    ASSERT_GT(view.visibleRect().height(), 20 * layout.estimateLineHeight()) << "line 13 stands mid-screen";
    const QPointF origin = view.scrollOrigin();

    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_TRUE(layout.verticalGlide()) << "the rows below glide down";
    EXPECT_TRUE(view.glideDriver().isRunning()) << "the glide has its next frame scheduled";
    ASSERT_TRUE(smoother);
    EXPECT_TRUE(view.glideDriver().hasFrameSource());
    EXPECT_TRUE(smoother->linkRunning()) << "the editor's one link drives the engine's glide";
    EXPECT_FALSE(smoother->viewportGliding) << "with no viewport glide of its own";
    ASSERT_TRUE(runMainQueueUntil(resting)) << "the glide came to rest on its own frames";
    EXPECT_EQ(view.scrollOrigin().y(), origin.y()) << "a Return mid-screen scrolled the view";

    drainMainQueue();
    // The caret blinks on a clock of its own.
    view.selectionManager()->removeCursors();
    drainMainQueue();
    const QImage shown = editor->screen()->grabWindow(editor->winId()).toImage();
    // A fresh render of the window: a repaint would draw into the very
    // pixels that are checked.
    const QImage drawn = editor->grab().toImage().convertToFormat(shown.format());
    EXPECT_TRUE(shown == drawn) << "the rows below the new line are drawn where they were";
}

// Returns in a long file, from mid-screen down past the bottom edge (each
// then scrolls a line): the vertical scroll bar is drawn again only for a
// key that moves its slider.
TEST(EditorHost, ReturnsDrawTheScrollBarOnlyWhenItsSliderMoves)
{
    HostWorld world;
    auto editor = settledEditorFor(world, "long.py", longPython(8000), QSize(640, 400));
    ASSERT_TRUE(editor) << "parsed and faded in";
    EditorTextView &view = *editor->textView();
    view.setFocus();
    QScrollBar &bar = *view.verticalScrollBar();
    ASSERT_TRUE(bar.isVisible());
    PaintedArea counter;
    bar.installEventFilter(&counter);
    auto slider = [&bar] {
        QStyleOptionSlider option;
        option.initFrom(&bar);
        option.orientation = bar.orientation();
        option.minimum = bar.minimum();
        option.maximum = bar.maximum();
        option.sliderPosition = bar.sliderPosition();
        option.sliderValue = bar.value();
        option.pageStep = bar.pageStep();
        option.singleStep = bar.singleStep();
        return std::tuple(bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar),
                          bar.value() == bar.minimum(), bar.value() == bar.maximum());
    };
    // In the middle of the file, and near its end with the view at the
    // bottom (the range grows by each line, and the scroll that keeps the
    // caret in view comes a few events later).
    for (const char16_t *where : {u"function_4000(value):", u"function_7997(value):"}) {
        const std::u16string text = viewText(*editor);
        const std::u16string mark = where;
        const int64_t caret = int64_t(text.find(mark) + mark.size());
        editor->coordinator().revealRange(int(std::count(text.begin(), text.begin() + caret, u'\n')) + 1, 20, 0, true, std::nullopt);
        view.selectionManager()->setSelectedRanges({{caret, 0}});
        // The jump's own paints (the bar's look is compared a turn later), and
        // one Return: the scroll area's first layout after the gutter came in
        // puts its bars back on top once, which draws them.
        QTest::keyClick(&view, Qt::Key_Return);
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::processEvents();
            drainMainQueue();
        }
        drawNextFrame(*editor);
        const int top = bar.value();
        int unmoved = 0;
        for (int i = 0; i < 24; ++i) {
            const auto before = slider();
            counter.paints = 0;
            QTest::keyClick(&view, Qt::Key_Return);
            drainMainQueue();
            QCoreApplication::processEvents();
            drainMainQueue();
            // The key is drawn with the display link's next frame.
            drawNextFrame(*editor);
            if (slider() != before) continue;
            ++unmoved;
            EXPECT_EQ(counter.paints, 0) << "Return " << i + 1 << " after " << std::string(mark.begin(), mark.end() - 7)
                                         << " drew the scroll bar again";
        }
        EXPECT_GT(unmoved, 12);
        EXPECT_GT(bar.value(), top) << "the last Returns scrolled";
    }
}

// A file's text is hidden until it is coloured, then faded in, its view
// state restored once; an untitled buffer is shown at once (above).
TEST(EditorHost, FileTextShowsOnlyOnceColoured)
{
    HostWorld world;
    auto tab = HostWorld::tabFor(world.writeFile("g.py", readFixture("greeter.py")));
    auto pane = world.paneWith({tab}, true);
    FileViewState state;
    state.cursor = 50;
    pane->setPendingViewState(state);
    auto editor = world.editorFor(pane);
    auto *fading = qobject_cast<QGraphicsOpacityEffect *>(editor->textView()->graphicsEffect());
    ASSERT_NE(fading, nullptr);
    EXPECT_EQ(fading->opacity(), 0);
    EXPECT_TRUE(editor->coordinator().initialRestorePending);
    EXPECT_TRUE(pane->pendingViewState()) << "restored only when shown";
    ASSERT_TRUE(runMainQueueUntil([&] { return editor->textView()->graphicsEffect() == nullptr; }));
    EXPECT_FALSE(editor->coordinator().initialRestorePending);
    EXPECT_EQ(editor->textView()->selectionManager()->selectedRanges(), (std::vector<wordloom::TextRange>{{50, 0}}));
    EXPECT_TRUE(parsed(*editor)) << "coloured before it was shown";
}

// A long Python file open in a settled editor, the caret in one of its
// first functions and the focus in the text, as the long-file tests
// below start. `open` says whether it got that far.
class EditorHostLongFile : public ::testing::Test {
protected:
    HostWorld world;
    std::unique_ptr<NativeEditorView> editor;
    syntax::TreeSitterHighlighter *highlighter = nullptr;
    EditorTextView *view = nullptr;
    wordloom::TextStorage *storage = nullptr;

    bool open(const std::string &name, const std::u16string &text)
    {
        editor = settledEditorFor(world, name, text, QSize(640, 600));
        if (!editor) return false;
        highlighter = &editor->coordinator().highlighting->highlighter();
        view = editor->textView();
        storage = view->textStorage();
        return bool(focusWithCaretAfter(*editor, u"def function_3(value):"));
    }
};

// The colours of `range` as the storage holds them.
std::vector<std::optional<wordloom::Rgba>> storedColours(const wordloom::TextStorage &storage, TextRange range)
{
    std::vector<std::optional<wordloom::Rgba>> out;
    for (int64_t i = range.location; i < range.end(); ++i) out.push_back(storage.attributes(i).foreground);
    return out;
}

// A long file's tree is let go once the editor has sat idle, keeping the
// colours on screen. The keys typed next do not wait for it: the text is
// parsed again on a worker, the keys typed while that runs are told to
// its tree when it lands, and the lines settle in the colours a fresh
// colouring of the edited text gives them.
TEST_F(EditorHostLongFile, AnIdleLongFilesTreeIsLetGoAndComesBackWithTheKeysTypedMeanwhile)
{
    // Long enough to be let go, and for its whole parse to outlast a turn.
    const std::u16string text = longPython(25000);
    ASSERT_GT(int64_t(text.size()), 3 * syntax::TreeSitterHighlighter::minReleasedLength);
    ASSERT_TRUE(open("long.py", text)) << "parsed, faded in and focused";
    const TextRange shown{0, 600}; // the first lines, on screen
    highlighter->idleTreeRelease = std::chrono::milliseconds(200);
    // A key's tree waits the shorter idle time.
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(runMainQueueUntil([&] { return highlighter->treeReleased(); }, 20000)) << "let go when idle";
    EXPECT_EQ(highlighter->tree(), nullptr);
    EXPECT_EQ(highlighter->idleTreeReleases(), 1u);
    const auto shownAtRelease = storedColours(*storage, shown);
    drainMainQueue();
    EXPECT_EQ(storedColours(*storage, shown), shownAtRelease) << "the colours stay when the tree goes";
    EXPECT_NE(shownAtRelease[size_t(viewText(*editor).find(u"def function_2"))], std::nullopt);

    // A comment opened at the start of a line below the caret: the key
    // starts the parse and returns.
    const int64_t line = int64_t(viewText(*editor).find(u"def function_5"));
    view->selectionManager()->setSelectedRanges({{line, 0}});
    QTest::keyClick(view, Qt::Key_NumberSign);
    drainMainQueue();
    ASSERT_TRUE(highlighter->restoringReleasedTree()) << "parsed on a worker";
    EXPECT_FALSE(highlighter->treeReleased());
    // Keys while it runs: the comment grows, and a keyword is typed into
    // the line above.
    QTest::keyClicks(view, " note");
    const int64_t above = int64_t(viewText(*editor).find(u"def function_4"));
    view->selectionManager()->setSelectedRanges({{above, 0}});
    QTest::keyClicks(view, "del x; ");
    EXPECT_TRUE(highlighter->restoringReleasedTree() || highlighter->tree()) << "no key parsed the whole text";
    ASSERT_TRUE(runMainQueueUntil(
        [&] {
            highlighter->waitForBackgroundParsesBlocking();
            return !highlighter->restoringReleasedTree() && highlighter->tree() && parsed(*editor) && !highlighter->editReparseHandedOff();
        },
        30000))
        << "the tree came back";
    drainMainQueue();
    const std::u16string edited = viewText(*editor);
    ASSERT_NE(edited.find(u"# notedef function_5"), std::u16string::npos);
    ASSERT_NE(edited.find(u"del x; def function_4"), std::u16string::npos);

    editor::testing::EditorFixture fresh(edited, "/work/long.py");
    ASSERT_TRUE(fresh.waitForParse());
    EXPECT_EQ(storedColours(*storage, shown), storedColours(fresh.storage, shown)) << "the colours of a fresh colouring";
    EXPECT_EQ(storage->attributes(line + 3).foreground, editor::testing::themeColor(&SyntaxTheme::comment));
    EXPECT_EQ(storage->attributes(above).foreground, editor::testing::themeColor(&SyntaxTheme::keyword));
}

// A caret moved while a released tree is away is matched without it; once
// the tree is back it is matched again, skipping the bracket in a string.
TEST_F(EditorHostLongFile, BracketsAreMatchedAgainOnceAReleasedTreeIsBack)
{
    const std::u16string text = u"print(\")\")\n" + longPython(25000);
    ASSERT_TRUE(open("brackets.py", text)) << "parsed, faded in and focused";
    const auto match = [&] {
        std::vector<std::pair<int64_t, int64_t>> ranges;
        for (const auto &emphasis : view->emphasisManager()->getEmphases("match"))
            ranges.push_back({emphasis.range.location, emphasis.range.length});
        std::sort(ranges.begin(), ranges.end());
        return ranges;
    };
    const std::vector<std::pair<int64_t, int64_t>> pair{{5, 1}, {9, 1}};
    // With the tree kept, the caret after the call's ")" is matched across
    // the string's.
    view->selectionManager()->setSelectedRanges({{0, 0}});
    QTest::keyClick(view, Qt::Key_End);
    drainMainQueue();
    ASSERT_EQ(match(), pair) << "matched with the tree";
    highlighter->idleTreeRelease = std::chrono::milliseconds(200);
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return); // a new tree, which waits the shorter time
    ASSERT_TRUE(runMainQueueUntil([&] { return highlighter->treeReleased(); }, 20000)) << "let go when idle";
    view->selectionManager()->setSelectedRanges({{0, 0}});
    QTest::keyClick(view, Qt::Key_End);
    ASSERT_TRUE(runMainQueueUntil(
        [&] {
            highlighter->waitForBackgroundParsesBlocking();
            return !highlighter->restoringReleasedTree() && highlighter->tree() && parsed(*editor);
        },
        30000))
        << "the caret's question brought the tree back";
    drainMainQueue();
    EXPECT_EQ(match(), pair) << "matched again with the tree";
}

// Runs the editor's scroll and glides to their ends, frame by frame.
void stepGlidesToTheirEnds(NativeEditorView &editor)
{
    ScrollSmoother *smoother = editor.coordinator().smoother.get();
    drainMainQueue();
    for (bool gliding = true; gliding;) {
        const bool scrolling = smoother && smoother->linkRunning() && smoother->stepFrame();
        gliding = editor.textView()->glideDriver().stepFrame() || scrolling;
        QCoreApplication::processEvents();
    }
    drainMainQueue();
}

// The colours a whole parse of `text` gives `range`, from an editor that
// keeps the whole tree of a long text.
std::vector<std::optional<wordloom::Rgba>> wholeParseColours(const std::u16string &text, TextRange range)
{
    editor::testing::EditorFixture fresh(text, "/work/long.py");
    fresh.highlighter().minWindowedLength = std::numeric_limits<int64_t>::max();
    if (!fresh.waitForParse() || !fresh.highlighter().tree() || fresh.highlighter().treeSpan()) return {};
    fresh.highlighter().colorRange(range, false);
    return storedColours(fresh.storage, range);
}

// While a long file is in use its tree covers a window of the text around
// what is shown, not all of it. Scrolled to the far end, the next window is
// parsed around what is shown there, and the lines typed into there take
// the colours a whole parse of the edited text gives them.
TEST_F(EditorHostLongFile, ALongFilesTreeCoversAWindowThatFollowsTheViewAndTheKeys)
{
    const std::u16string text = longPython(25000);
    const int64_t length = int64_t(text.size());
    ASSERT_TRUE(open("long.py", text)) << "parsed, faded in and focused";
    const std::optional<TextRange> top = highlighter->treeSpan();
    ASSERT_TRUE(top) << "a window, not the whole text";
    EXPECT_EQ(top->location, 0);
    EXPECT_LT(int64_t(top->length), length / 2);
    // Saved for a tab switch, a window's parse says what it covers.
    const std::optional<syntax::CachedParse> saved = highlighter->cachedParse();
    ASSERT_TRUE(saved && saved->tree && saved->window) << "a window's tree is saved with its span";
    EXPECT_EQ(int64_t(saved->window->end_byte / 2), int64_t(top->end()));
    EXPECT_TRUE(saved->topLevelStarts && !saved->topLevelStarts->empty());
    // No idle moment comes to parse the whole text.
    highlighter->idleTreeRelease = std::chrono::hours(1);

    // To the far end (a jump, which colours nothing by itself), then a
    // statement typed above the last lines: the keys' passes bring a window
    // around what is shown there.
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    stepGlidesToTheirEnds(*editor);
    for (int i = 0; i < 6; ++i) QTest::keyClick(view, Qt::Key_Up);
    QTest::keyClick(view, Qt::Key_Home);
    QTest::keyClicks(view, "x = 'ab'");
    QTest::keyClick(view, Qt::Key_Return);
    stepGlidesToTheirEnds(*editor);
    ASSERT_TRUE(runMainQueueUntil(
        [&] {
            highlighter->waitForBackgroundParsesBlocking();
            const std::optional<TextRange> span = highlighter->treeSpan();
            return highlighter->tree() && parsed(*editor) && !highlighter->restoringReleasedTree() && !highlighter->editReparseHandedOff() &&
                   !highlighter->editUnsettled() && span && span->location > 0;
        },
        20000))
        << "a window around the end, the keys reparsed";
    drainMainQueue();
    const std::u16string edited = viewText(*editor);
    const int64_t typed = int64_t(edited.find(u"x = 'ab'\n"));
    ASSERT_NE(typed, int64_t(std::u16string::npos));
    const std::optional<TextRange> held = highlighter->treeSpan();
    ASSERT_TRUE(held) << "still a window after the keys";
    EXPECT_LE(held->location, typed);
    EXPECT_EQ(int64_t(held->end()), int64_t(edited.size()));
    EXPECT_LT(int64_t(held->length), int64_t(edited.size()) / 2);

    const TextRange shown{static_cast<std::ptrdiff_t>(typed - 200), 400};
    const auto expected = wholeParseColours(edited, shown);
    ASSERT_EQ(expected.size(), size_t(shown.length)) << "the whole parse coloured";
    EXPECT_EQ(storedColours(*storage, shown), expected) << "the colours of a whole parse";
    EXPECT_EQ(storage->attributes(typed + 5).foreground, editor::testing::themeColor(&SyntaxTheme::string));
}

// A string opened in a window runs on past it. Once the edits settle, the
// whole text is parsed once more: the lines shown far below, which their
// window took for code, are coloured as the string they now are.
TEST_F(EditorHostLongFile, AStringOpenedInAWindowColoursTheLinesPastItOnceTheEditsSettle)
{
    // The file ends on a string, which the one opened at the top will close.
    const std::u16string text = longPython(25000) + u"tail = \"\"\"\nend\n\"\"\"\n";
    ASSERT_TRUE(open("long.py", text)) << "parsed, faded in and focused";
    ASSERT_TRUE(highlighter->treeSpan()) << "a window";
    highlighter->idleTreeRelease = std::chrono::milliseconds(300);
    QTest::keyClick(view, Qt::Key_Home);
    QTest::keyClicks(view, "\"\"\"");
    // A key at the far end brings a window around it.
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    stepGlidesToTheirEnds(*editor);
    QTest::keyClicks(view, "x");
    const std::u16string edited = viewText(*editor);
    ASSERT_NE(edited.find(u"\"\"\"def function_3"), std::u16string::npos);
    const int64_t last = int64_t(edited.rfind(u"def function_"));
    const wordloom::Rgba string = editor::testing::themeColor(&SyntaxTheme::string);
    ASSERT_TRUE(runMainQueueUntil(
        [&] {
            highlighter->waitForBackgroundParsesBlocking();
            return storage->attributes(last).foreground == string && highlighter->tree() && !highlighter->restoringReleasedTree();
        },
        30000))
        << "the last lines are in the string";
    drainMainQueue();
    const TextRange shown{static_cast<std::ptrdiff_t>(last - 300), 400};
    const auto expected = wholeParseColours(edited, shown);
    ASSERT_EQ(expected.size(), size_t(shown.length)) << "the whole parse coloured";
    EXPECT_EQ(storedColours(*storage, shown), expected) << "the colours of a whole parse";
}

// A formatter's rewrite is one undo step of its own, named, and the carets
// come back where the formatter put them.
TEST(EditorHost, FormattedTextIsOneUndoStep)
{
    HostWorld world;
    auto pane = world.model->panes().front();
    world.model->newUntitledTab(pane);
    pane->setText("a=1\nb=2\n");
    auto editor = world.editorFor(pane);
    QTest::keyClicks(editor->textView(), "x");
    drainMainQueue();
    FileViewState state;
    state.cursor = 6;
    pane->setPendingViewState(state);
    pane->applyFormattedInPlace("xa = 1\nb = 2\n", {});
    EXPECT_EQ(viewText(*editor), u"xa = 1\nb = 2\n");
    EXPECT_EQ(editor->coordinator().undoManager->undoActionName(), u"Format");
    EXPECT_EQ(editor->textView()->selectionManager()->selectedRanges(), (std::vector<wordloom::TextRange>{{6, 0}}));
    editor->textView()->undo();
    EXPECT_EQ(viewText(*editor), u"xa=1\nb=2\n");
    editor->textView()->undo();
    EXPECT_EQ(viewText(*editor), u"a=1\nb=2\n");
}

// Tools see lines and columns as a reader counts them: a family emoji of
// several code points is one column.
TEST(EditorHost, TextSnapshotCountsWhatTheReaderSees)
{
    HostWorld world;
    auto pane = world.model->panes().front();
    world.model->newUntitledTab(pane);
    // "ab\n" then the family emoji (8 UTF-16 units) and "cd".
    const std::u16string family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467";
    pane->setText(utf8(u"ab\n" + family + u"cd\n"));
    auto editor = world.editorFor(pane);
    const auto familyEnd = wordloom::TextOffset(3 + family.size());
    editor->textView()->selectionManager()->setSelectedRanges({{familyEnd, 1}, {1, 0}});
    const std::optional<EditorTextSnapshot> snapshot = pane->editorTextSnapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->lineCount, 3);
    EXPECT_EQ(snapshot->cursor, (EditorPosition{1, 2}));
    ASSERT_EQ(snapshot->selections.size(), 2u);
    EXPECT_EQ(snapshot->selections[0], (EditorSelectionSpan{{1, 2}, {1, 2}, 0}));
    EXPECT_EQ(snapshot->selections[1], (EditorSelectionSpan{{2, 2}, {2, 3}, 1}));
    EXPECT_EQ(snapshot->selectedText, "c");
}

TEST(EditorHost, SafeAreaTopLeavesOutThePaneChrome)
{
    struct Row {
        bool chromeAtTop;
        double topInset;
        double expected;
    };
    for (const Row &row : {Row{true, 40, 0}, Row{true, 80, 28}, Row{false, 40, 40}, Row{false, -5, 0}}) {
        NativeEditorView::Record record;
        record.chromeAtTop = row.chromeAtTop;
        record.topInset = row.topInset;
        EXPECT_EQ(NativeEditorView::safeAreaTop(record), row.expected) << row.chromeAtTop << " " << row.topInset;
    }
}

// An untitled buffer is shown at once, its pending view state restored and
// clamped to the text.
TEST(EditorHost, PendingViewStateIsClampedToTheText)
{
    struct Row {
        int64_t cursor;
        std::vector<SelectionRange> selections;
        std::vector<wordloom::TextRange> expected;
    };
    const std::vector<Row> rows = {
        {0, {{90, 50}}, {{90, 10}}},
        {-5, {}, {{0, 0}}},
        {500, {}, {{100, 0}}},
        {0, {{-3, 5}, {20, 0}}, {{0, 5}, {20, 0}}},
    };
    for (const Row &row : rows) {
        FileViewState state;
        state.cursor = row.cursor;
        state.selections = row.selections;
        HostWorld world;
        auto pane = world.model->panes().front();
        world.model->newUntitledTab(pane);
        pane->setText(std::string(100, 'a'));
        pane->setPendingViewState(state);
        auto editor = world.editorFor(pane);
        EXPECT_EQ(editor->textView()->selectionManager()->selectedRanges(), row.expected);
        EXPECT_FALSE(pane->pendingViewState()) << "taken by the editor";
        EXPECT_EQ(editor->textView()->graphicsEffect(), nullptr) << "never hidden";
    }
}

TEST(EditorHost, RevealRangeFindsLinesAndAnchors)
{
    struct Row {
        const char *name;
        int line, column, length;
        std::optional<std::u16string> anchor;
        wordloom::TextRange expected;
    };
    // Lines start at 0, 5, 10, 15 and 24.
    const std::u16string text = u"aaaa\nbbbb\ncccc\ndddddddd\nlast";
    const std::vector<Row> rows = {
        {"columns are clamped to the text, not the line", 3, 5, 10, std::nullopt, {15, 10}},
        {"past the last line: the end", 40, 0, 3, std::nullopt, {28, 0}},
        {"the anchor line moved down", 2, 1, 2, u"dddddddd", {16, 2}},
        {"the anchor is gone: the line's start", 2, 1, 2, u"zzzz", {5, 0}},
        {"negative columns count as 0", 2, -4, 1, std::nullopt, {5, 1}},
    };
    HostWorld world;
    auto pane = world.model->panes().front();
    world.model->newUntitledTab(pane);
    pane->setText(utf8(text));
    auto editor = world.editorFor(pane);
    for (const Row &row : rows) {
        editor->coordinator().revealRange(row.line, row.column, row.length, false, row.anchor);
        EXPECT_EQ(editor->textView()->selectionManager()->selectedRanges(), std::vector<wordloom::TextRange>{row.expected}) << row.name;
    }
}

// Mirrored edits that arrive in one turn are applied in one batch, after
// the turn; while a swap is under way the pane takes the whole text and the
// swap shows it.
TEST(EditorHost, MirroredEditsBatchAndWaitForTheSwap)
{
    HostWorld world;
    auto pane = world.model->panes().front();
    world.model->newUntitledTab(pane);
    pane->setText("0123456789");
    auto editor = world.editorFor(pane);
    int batches = 0;
    auto connection = editor->textView()->textDidChange.connect([&](wordloom::TextView &) { ++batches; });
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(pane->applyMirroredEdits({{0, 1, u"x"}}, {}));
    EXPECT_EQ(viewText(*editor), u"0123456789") << "nothing before the next turn";
    drainMainQueue();
    EXPECT_EQ(viewText(*editor), u"x123456789") << "each edit replaced the first unit in turn";
    EXPECT_EQ(batches, 1);
    EXPECT_FALSE(editor->coordinator().undoManager->canUndo()) << "another pane's edit is not this pane's to undo";

    editor->coordinator().swapInFlight = true;
    EXPECT_FALSE(pane->applyMirroredEdits({{0, 0, u"y"}}, {}));
    editor->coordinator().swapInFlight = false;
}

// The pane editor's view drives its coordinator: typing runs one edit
// pass per turn (bookkeeping and the pane's text), and a caret moved out of
// sight by the keyboard is followed.
TEST(EditorHost, TypingRunsTheEditPassAndCaretMovesAreFollowed)
{
    HostWorld world;
    auto pane = world.model->panes().front();
    world.model->newUntitledTab(pane);
    std::string text;
    for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i + 1) + "\n";
    pane->setText(text);
    auto editor = world.editorFor(pane);
    EditorCoordinator &coordinator = editor->coordinator();
    int edited = 0;
    coordinator.services.noteBufferEdited = [&] { ++edited; };
    QTest::keyClicks(editor->textView(), "ab");
    EXPECT_TRUE(coordinator.isEditPending());
    drainMainQueue();
    EXPECT_FALSE(coordinator.isEditPending());
    EXPECT_EQ(edited, 1) << "one edit pass for the turn";
    EXPECT_EQ(pane->text(), "ab" + text);

    wordloom::TextView &view = *editor->textView();
    const double top = view.scrollOrigin().y();
    view.selectionManager()->setSelectedRanges({{wordloom::TextOffset(view.textStorage()->length() - 3), 0}});
    drainMainQueue();
    EXPECT_GT(view.scrollOrigin().y(), top) << "the caret was brought into view";
}


// Returns at the bottom edge scroll the text a line each: Qt moves what was
// drawn, so nothing above the caret's line is painted again, only the rows
// from the line the Return split down (they glide a line down) and the band
// the scroll brings into view below them. The gutter stands beside the
// text, not over it, for this: a widget over the text makes Qt paint it all.
// The gutter too paints only the numbers that changed: those from the
// caret's line down (the caret line's number floats from the line above),
// and after the Returns a typed character only its own row's.
TEST(EditorHost, AReturnThatScrollsPaintsOnlyTheRowsBelowTheCaret)
{
    HostWorld world;
    auto editor = settledEditorFor(world, "long.py", longPython(2000), QSize(640, 400));
    ASSERT_TRUE(editor) << "parsed and faded in";
    EditorTextView &view = *editor->textView();
    view.setFocus();
    struct PaintedRows : QObject {
        double highest = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                for (const QRect &rect : static_cast<QPaintEvent *>(event)->region()) highest = std::min(highest, double(rect.top()));
            return false;
        }
    } painted;
    QWidget *surface = view.documentSurface();
    surface->installEventFilter(&painted);
    editor::GutterView *gutter = editor->coordinator().gutter();
    ASSERT_TRUE(gutter && gutter->isVisible());
    // The gutter's painted rows, in the document's coordinates.
    struct GutterRows : QObject {
        editor::GutterView *gutter = nullptr;
        double highest = 0;
        double lowest = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint) {
                const QRect rect = static_cast<QPaintEvent *>(event)->rect();
                highest = std::min(highest, gutter->documentY(rect.top()));
                lowest = std::max(lowest, gutter->documentY(rect.bottom() + 1));
            }
            return false;
        }
    } gutterPainted;
    gutterPainted.gutter = gutter;
    gutter->installEventFilter(&gutterPainted);
    const double lineHeight = view.layoutManager()->estimateLineHeight();
    EXPECT_LE(gutter->geometry().right(), view.viewport()->geometry().left()) << "the gutter stands beside the viewport";
    EXPECT_FALSE(gutter->edgeShadow()->isVisible()) << "no shadow over the text before it scrolls sideways";

    const std::u16string text = viewText(*editor);
    const std::u16string mark = u"function_500(value):";
    const int64_t caret = int64_t(text.find(mark) + mark.size());
    editor->coordinator().revealRange(int(std::count(text.begin(), text.begin() + caret, u'\n')) + 1, 20, 0, true, std::nullopt);
    view.selectionManager()->setSelectedRanges({{caret, 0}});
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::processEvents();
        drainMainQueue();
    }
    ScrollSmoother *smoother = editor->coordinator().smoother.get();
    int scrolled = 0;
    // The first Return that scrolls is left out: the scroll area's first
    // layout after the jump draws its bars and what they border once.
    bool first = true;
    for (int i = 0; i < 30; ++i) {
        const double top = view.scrollOrigin().y();
        const wordloom::TextRange at = view.selectionManager()->selectedRanges().front();
        const std::optional<QRectF> line = view.layoutManager()->rectForOffset(at.location);
        ASSERT_TRUE(line);
        painted.highest = std::numeric_limits<double>::max();
        gutterPainted.highest = std::numeric_limits<double>::max();
        QTest::keyClick(&view, Qt::Key_Return);
        drainMainQueue();
        for (bool gliding = true; gliding;) {
            const bool scrolling = smoother && smoother->linkRunning() && smoother->stepFrame();
            gliding = view.glideDriver().stepFrame() || scrolling;
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        drainMainQueue();
        if (view.scrollOrigin().y() == top) continue;
        if (std::exchange(first, false)) continue;
        ++scrolled;
        // Surface coordinates are the document's here (a short document).
        EXPECT_GE(painted.highest, line->top() - 2) << "Return " << i + 1 << " painted text above its line again";
        EXPECT_GE(gutterPainted.highest, line->top() - 2 * lineHeight - 4)
            << "Return " << i + 1 << " painted the gutter from " << gutterPainted.highest << ", its line at " << line->top();
    }
    EXPECT_GT(scrolled, 10) << "the Returns scrolled";

    const std::optional<QRectF> line = view.layoutManager()->rectForOffset(view.selectionManager()->selectedRanges().front().location);
    ASSERT_TRUE(line);
    gutterPainted.highest = std::numeric_limits<double>::max();
    gutterPainted.lowest = std::numeric_limits<double>::lowest();
    QTest::keyClick(&view, Qt::Key_X);
    drainMainQueue();
    QCoreApplication::processEvents();
    EXPECT_GE(gutterPainted.highest, line->top() - lineHeight) << "a character after the Returns painted the gutter from above its row";
    EXPECT_LE(gutterPainted.lowest, line->bottom() + lineHeight) << "a character after the Returns painted the gutter below its row";
}

} // namespace
} // namespace tamb

namespace tamb {
namespace {

// Typing past the right edge scrolls the text sideways a little each key:
// Qt moves what was drawn, so a key paints the line it changed, the band
// the scroll brings in at the right and the gutter's shadow, not the
// screen. The shadow stays as it is while the text moves under it: it is
// copied over the text again, not drawn afresh. What the window shows is
// what a whole redraw shows.
TEST(EditorHost, KeysThatScrollSidewaysPaintOnlyTheExposedBandAndTheirLine)
{
    HostWorld world;
    auto editor = settledEditorFor(world, "wide.py", longPython(200), QSize(640, 400));
    ASSERT_TRUE(editor) << "parsed and faded in";
    EditorTextView &view = *editor->textView();
    const std::optional<std::u16string> focused = focusWithCaretAfter(*editor, u"function_5(value):");
    ASSERT_TRUE(focused) << "the window is active and the mark in the text";
    drainMainQueue();
    PaintedArea painted;
    view.documentSurface()->installEventFilter(&painted);
    const int64_t screen = int64_t(view.viewport()->width()) * view.viewport()->height();
    const editor::GutterView *gutter = editor->coordinator().gutter();
    ASSERT_TRUE(gutter);
    ScrollSmoother *smoother = editor->coordinator().smoother.get();
    auto settle = [&] {
        drainMainQueue();
        for (bool gliding = true; gliding;) {
            const bool scrolling = smoother && smoother->linkRunning() && smoother->stepFrame();
            gliding = view.glideDriver().stepFrame() || scrolling;
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        drainMainQueue();
    };
    editor::GutterShadowView *shadow = gutter->edgeShadow();
    int scrolled = 0;
    int steady = 0;
    // The first keys that scroll are left out: the horizontal scroll bar
    // comes in and the viewport is laid out again once.
    int skipped = 0;
    for (int i = 0; i < 160; ++i) {
        const double left = view.scrollOrigin().x();
        settle();
        painted.pixels = 0;
        const double depth = shadow->depth();
        const std::size_t renders = shadow->renderCount();
        QTest::keyClick(&view, Qt::Key_W);
        settle();
        if (view.scrollOrigin().x() == left) continue;
        if (skipped++ < 2) continue;
        ++scrolled;
        if (depth == 1 && shadow->depth() == 1) {
            ++steady;
            EXPECT_EQ(shadow->renderCount(), renders) << "key " << i + 1 << " drew the unchanged shadow afresh";
        }
        EXPECT_TRUE(gutter->edgeShadow()->isVisible()) << "the shadow shows while the text is scrolled sideways";
        EXPECT_EQ(gutter->edgeShadow()->mapTo(&view, QPoint()), QPoint(gutter->geometry().right() + 1, gutter->geometry().top()))
            << "the shadow stays beside the gutter as the text moves";
        EXPECT_LT(painted.pixels, screen / 4) << "key " << i + 1 << " painted " << painted.pixels << " of " << screen << " pixels";
    }
    EXPECT_GT(scrolled, 20) << "the keys scrolled sideways";
    EXPECT_GT(steady, 10) << "keys scrolled with the shadow at full depth";
    view.selectionManager()->removeCursors();
    settle();
    const QImage shown = editor->screen()->grabWindow(editor->winId()).toImage();
    // The whole redraw draws the shadow afresh too.
    const std::size_t renders = shadow->renderCount();
    shadow->setDark(!shadow->dark());
    shadow->setDark(!shadow->dark());
    EXPECT_TRUE(shown == editor->grab().toImage().convertToFormat(shown.format())) << "stale pixels on screen";
    EXPECT_GT(shadow->renderCount(), renders) << "the whole redraw drew the shadow afresh";
}

// A Return's glide brings the rows below the caret down a line over a few
// frames. Each frame moves their drawn pixels, in the text and in the
// gutter, and paints only the band the move opens, the seam at the caret's
// line, and what stands at resting places (emphases, the caret line's band
// and number) where it is and where its pixels went; when the glide is over
// the window shows what a whole redraw shows. Also with another window
// active, where the text is drawn without focus.
TEST(EditorHost, AReturnsGlideMovesItsRowsPixelsAndEndsAsAWholeRedraw)
{
    struct Row {
        const char *name;
        bool emphases;
        bool anotherWindow;
    };
    for (const Row &row : {Row{"plain", false, false}, Row{"emphases below the caret", true, false},
                           Row{"another window active", false, true}}) {
        SCOPED_TRACE(row.name);
        HostWorld world;
        auto editor = settledEditorFor(world, "glide.py", longPython(300), QSize(640, 640));
        ASSERT_TRUE(editor) << "parsed and faded in";
        EditorTextView &view = *editor->textView();
        const std::optional<std::u16string> focused = focusWithCaretAfter(*editor, u"function_1(value):");
        ASSERT_TRUE(focused) << "the window is active and the mark in the text";
        const std::u16string &text = *focused;
        std::unique_ptr<QWidget> other;
        if (row.anotherWindow) {
            other = std::make_unique<QWidget>();
            other->resize(200, 200);
            other->show();
            other->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(other.get()));
        }
        if (row.emphases) {
            std::vector<wordloom::Emphasis> marks;
            for (int i = 5; i < 9; ++i) {
                const std::u16string word = u"value * " + u16(std::to_string(i));
                marks.push_back({{int64_t(text.find(word)), int64_t(word.size())}, wordloom::EmphasisStyle::standard()});
            }
            view.emphasisManager()->addEmphases(marks, "find");
            // Their pop is over before the Return.
            ASSERT_TRUE(runMainQueueUntil([&] { return !view.emphasisManager()->isAnimating(); }));
        }
        wordloom::TextLayoutManager &layout = *view.layoutManager();
        ScrollSmoother *smoother = editor->coordinator().smoother.get();
        const auto resting = [&] {
            return !layout.verticalGlide() && !view.glideDriver().isRunning() && !(smoother && smoother->linkRunning());
        };
        const auto settle = [&] {
            for (int turn = 0; turn < 3; ++turn) {
                drainMainQueue();
                while (view.glideDriver().stepFrame()) QCoreApplication::processEvents();
                QCoreApplication::processEvents();
            }
        };
        settle();
        const double lineHeight = layout.estimateLineHeight();
        const int64_t width = view.viewport()->width();
        PaintedArea painted;
        view.documentSurface()->installEventFilter(&painted);
        // The gutter's highest painted row, in its own coordinates, and the
        // area it paints.
        struct HighestPaint : QObject {
            int top = std::numeric_limits<int>::max();
            int64_t pixels = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint) {
                    top = std::min(top, static_cast<QPaintEvent *>(event)->rect().top());
                    for (const QRect &rect : static_cast<QPaintEvent *>(event)->region()) pixels += int64_t(rect.width()) * rect.height();
                }
                return false;
            }
        } gutterPainted;
        editor::GutterView *gutter = editor->coordinator().gutter();
        ASSERT_TRUE(gutter);
        gutter->installEventFilter(&gutterPainted);
        // What was asked before the key (the other window's activation, a
        // fade it starts) is drawn before it: on a busy machine it may still
        // be pending, and it is no frame of the glide's.
        const QElapsedTimer waited = [] { QElapsedTimer timer; timer.start(); return timer; }();
        do {
            painted.pixels = 0;
            gutterPainted.pixels = 0;
            QTest::qWait(50);
        } while ((painted.pixels || gutterPainted.pixels) && waited.elapsed() < 3000);
        QTest::keyClick(&view, Qt::Key_Return);
        drainMainQueue();
        QCoreApplication::processEvents();
        // The key's own marks are drawn with the display link's next frame.
        drawNextFrame(*editor);
        ASSERT_TRUE(layout.verticalGlide()) << "the rows below glide down";
        int moved = 0;
        while (layout.verticalGlide()) {
            const double before = layout.verticalGlide()->drawnOffset();
            const double threshold = layout.verticalGlide()->thresholdY;
            painted.pixels = 0;
            gutterPainted.top = std::numeric_limits<int>::max();
            gutterPainted.pixels = 0;
            view.glideDriver().stepFrame();
            QCoreApplication::processEvents();
            // The engine's own frames may run in that turn too.
            const double after = layout.verticalGlide() ? layout.verticalGlide()->drawnOffset() : 0;
            if (after == before)
                continue;
            ++moved;
            // The opened band, the seam at the caret's line (the caret's own
            // line and its band, as they were and are), and what the
            // emphases paint, where it is and where its pixels went.
            double emphasized = 0;
            for (const QRectF &part : view.emphasisManager()->drawnRows(view.visibleRect()))
                emphasized += 2 * (part.width() + 2) * (part.height() + 2);
            const double allowed = double(width) * (std::abs(after - before) + 3 * lineHeight + 8) + emphasized;
            EXPECT_LE(double(painted.pixels), allowed)
                << "frame " << moved << " moved " << after - before << " points and painted " << painted.pixels << " pixels";
            // The gutter's rows above the gliding ones (and the caret line's
            // number floating from the line above) stay as drawn.
            EXPECT_GE(gutterPainted.top, int(threshold + std::min(before, 0.0) - view.scrollOrigin().y() - 2 * lineHeight - 4))
                << "frame " << moved << " repainted the gutter from " << gutterPainted.top;
            // Its numbers glide as the text does: their pixels move, and only
            // the caret line's band and number, as they were and are, and the
            // seam are drawn again.
            EXPECT_LE(gutterPainted.pixels, int64_t(gutter->width() * (std::abs(after - before) + 8 * lineHeight)))
                << "frame " << moved << " painted " << gutterPainted.pixels << " pixels of the gutter";
        }
        EXPECT_GE(moved, 3) << "the glide moved the rows over several frames";
        // The editor's link comes to rest on its own last frame: then the
        // line the Return split is coloured from the tree again, and laid
        // out and drawn on the turns after. What that asks for is drawn
        // before the window is read; the caret, blinking on a clock of its
        // own, is left out.
        ASSERT_TRUE(runMainQueueUntil(resting)) << "the glide came to rest";
        drainMainQueue();
        view.selectionManager()->removeCursors();
        drainMainQueue();
        // What the window shows against a fresh render of it: a repaint
        // would draw into the very pixels that are checked.
        const QImage shown = editor->screen()->grabWindow(editor->winId()).toImage();
        const QImage drawn = editor->grab().toImage().convertToFormat(shown.format());
        EXPECT_TRUE(shown == drawn) << "stale pixels on screen";
    }
}

// Keys typed 40 ms apart into a parsed file while the caret glides: the
// text is drawn only by the frames of the display link, each key's own
// marks and the colours its reparse brings riding the next frame rather
// than a paint of their own, and the screen then shows what a whole
// redraw shows.
TEST(EditorHost, KeysWhileTheCaretGlidesAreDrawnByTheDisplaysFrames)
{
    HostWorld world;
    auto editor = settledEditorFor(world, "typed.py", longPython(2000), QSize(640, 400));
    ASSERT_TRUE(editor) << "parsed and faded in";
    EditorTextView &view = *editor->textView();
    const std::optional<std::u16string> focused = focusWithCaretAfter(*editor, u"function_20(value):");
    ASSERT_TRUE(focused) << "the window is active and the mark in the text";
    ScrollSmoother *link = editor->coordinator().smoother.get();
    ASSERT_TRUE(link);
    drawNextFrame(*editor);
    // Each paint of the text while the link runs, and whether a frame of
    // the link stepped since the paint before it.
    struct TextPaints : QObject {
        ScrollSmoother *link = nullptr;
        int withFrame = 0;
        int ofTheirOwn = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() != QEvent::Paint) return false;
            const bool stepped = PerfLog::takeGlideStep();
            if (link->linkRunning()) ++(stepped ? withFrame : ofTheirOwn);
            return false;
        }
    } paints;
    paints.link = link;
    (void)PerfLog::takeGlideStep();
    view.documentSurface()->installEventFilter(&paints);
    syntax::TreeSitterHighlighter &highlighter = editor->coordinator().highlighting->highlighter();
    constexpr int keys = 20;
    int gliding = 0;
    for (int key = 0; key < keys; ++key) {
        QTest::keyClick(&view, Qt::Key_X);
        gliding += link->linkRunning();
        // The reparse lands within the key's 40 ms on any machine that
        // keeps up; its colours are marked as it lands.
        QTest::qWait(40);
    }
    highlighter.waitForBackgroundParsesBlocking();
    drawNextFrame(*editor);
    view.documentSurface()->removeEventFilter(&paints);
    EXPECT_GT(gliding, keys / 2) << "the caret glided as the keys came";
    EXPECT_GT(paints.withFrame, keys) << "the frames drew the text";
    // A frame late by more than the longest wait (a loaded machine) lets
    // what waited be drawn without it, now and then.
    EXPECT_LE(paints.ofTheirOwn, keys / 10) << paints.ofTheirOwn << " paints of the text came between frames, " << paints.withFrame
                                            << " with them";
    EXPECT_NE(viewText(*editor).find(u"function_20(value):" + std::u16string(keys, u'x')), std::u16string::npos);
    view.selectionManager()->removeCursors();
    drainMainQueue();
    drawNextFrame(*editor);
    const QImage shown = editor->screen()->grabWindow(editor->winId()).toImage();
    EXPECT_TRUE(shown == editor->grab().toImage().convertToFormat(shown.format())) << "stale pixels on screen";
}

// Typing between brackets moves the matched pair's highlight with each key:
// the key redraws the rows of the pair as it was and as it is, not the
// screen, and the screen still shows what a whole redraw shows.
TEST(EditorHost, KeysBetweenMatchedBracketsRedrawOnlyThePairsRows)
{
    HostWorld world;
    auto editor = settledEditorFor(world, "brackets.py", longPython(200), QSize(640, 400));
    ASSERT_TRUE(editor) << "parsed and faded in";
    EditorTextView &view = *editor->textView();
    const std::optional<std::u16string> focused = focusWithCaretAfter(*editor, u"function_5(");
    ASSERT_TRUE(focused) << "the window is active and the mark in the text";
    drainMainQueue();
    PaintedArea painted;
    view.documentSurface()->installEventFilter(&painted);
    const int64_t screen = int64_t(view.viewport()->width()) * view.viewport()->height();
    wordloom::EmphasisManager *emphases = view.emphasisManager();
    ASSERT_TRUE(emphases);
    int matched = 0;
    for (int i = 0; i < 8; ++i) {
        drainMainQueue();
        QCoreApplication::processEvents();
        painted.pixels = 0;
        QTest::keyClick(&view, Qt::Key_Z);
        for (int turn = 0; turn < 3; ++turn) {
            drainMainQueue();
            QCoreApplication::processEvents();
        }
        drawNextFrame(*editor);
        matched += emphases->liveLayerCount() > 0;
        EXPECT_LT(painted.pixels, screen / 4) << "key " << i + 1 << " painted " << painted.pixels << " of " << screen << " pixels";
    }
    EXPECT_GT(matched, 4) << "the brackets around the caret were matched";
    view.selectionManager()->removeCursors();
    drainMainQueue();
    QCoreApplication::processEvents();
    drawNextFrame(*editor);
    const QImage shown = editor->screen()->grabWindow(editor->winId()).toImage();
    EXPECT_TRUE(shown == editor->grab().toImage().convertToFormat(shown.format())) << "stale pixels on screen";
}

} // namespace
} // namespace tamb

namespace tamb {
namespace {

// The gutter's painted rows for a key, in its own pixels.
struct GutterPaints : QObject {
    int64_t pixels = 0;
    int top = std::numeric_limits<int>::max();
    int bottom = std::numeric_limits<int>::min();
    void reset()
    {
        pixels = 0;
        top = std::numeric_limits<int>::max();
        bottom = std::numeric_limits<int>::min();
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            for (const QRect &rect : static_cast<QPaintEvent *>(event)->region()) {
                pixels += int64_t(rect.width()) * rect.height();
                top = std::min(top, rect.top());
                bottom = std::max(bottom, rect.bottom() + 1);
            }
        return false;
    }
};

// The first key in a document just shown (the window's first, and one
// shown by a tab switch) paints the gutter only around the caret's row, as
// every later key does: the gutter follows the viewport's frame as the
// window lays it out, so no key finds it at an old size and draws it whole.
TEST(EditorHostGutter, TheFirstKeyInADocumentJustShownPaintsOnlyItsRow)
{
    HostWorld world;
    auto tabA = HostWorld::tabFor(world.writeFile("a.py", longPython(300)));
    auto tabB = HostWorld::tabFor(world.writeFile("b.py", longPython(400)));
    auto pane = world.paneWith({tabA, tabB}, true);
    auto editor = world.editorFor(pane);
    editor->resize(640, 600);
    ASSERT_TRUE(waitForParse(*editor));
    ASSERT_TRUE(runMainQueueUntil([&] { return editor->textView()->graphicsEffect() == nullptr; }));
    EditorTextView &view = *editor->textView();
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    view.setFocus();
    editor::GutterView *gutter = editor->coordinator().gutter();
    ASSERT_TRUE(gutter && gutter->isVisible());
    GutterPaints paints;
    gutter->installEventFilter(&paints);
    const double lineHeight = view.layoutManager()->estimateLineHeight();
    // A few turns, and the display link's frame that draws what they marked.
    auto turns = [&] {
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::processEvents();
            drainMainQueue();
        }
        drawNextFrame(*editor);
    };
    for (const char *shown : {"the first document", "a document shown by a tab switch"}) {
        SCOPED_TRACE(shown);
        if (shown != std::string("the first document")) {
            int swapped = 0;
            editor->coordinator().onDocumentShown = [&] { ++swapped; };
            world.model->selectTab(pane, tabB);
            editor->updateNow();
            ASSERT_TRUE(runMainQueueUntil([&] { return swapped > 0; }));
            ASSERT_TRUE(waitForParse(*editor));
        }
        EXPECT_EQ(gutter->height(), view.viewport()->height()) << "the gutter is as tall as the text";
        const std::u16string text = viewText(*editor);
        const std::u16string mark = u"function_5(value):";
        const int64_t caret = int64_t(text.find(mark) + mark.size());
        view.selectionManager()->setSelectedRanges({{caret, 0}});
        turns();
        const std::optional<QRectF> row = view.layoutManager()->rectForOffset(caret);
        ASSERT_TRUE(row);
        paints.reset();
        QTest::keyClick(&view, Qt::Key_X);
        turns();
        // The caret's row keeps its number and its look: the key need draw
        // nothing of the gutter, and what it draws lies around that row.
        EXPECT_LT(paints.pixels, int64_t(gutter->width()) * int64_t(std::ceil(3 * lineHeight)))
            << "the key drew more than its row's strip";
        if (paints.pixels > 0) {
            EXPECT_GE(gutter->documentY(paints.top), row->top() - lineHeight) << "the first key painted the gutter from above its row";
            EXPECT_LE(gutter->documentY(paints.bottom), row->bottom() + lineHeight) << "the first key painted the gutter below its row";
        }
        view.selectionManager()->removeCursors();
        turns();
        const QImage screen = editor->screen()->grabWindow(editor->winId()).toImage();
        EXPECT_TRUE(screen == editor->grab().toImage().convertToFormat(screen.format())) << "stale pixels on screen";
    }
}

// A Backspace before a Return's rows have moved takes the new line back:
// the two glides cancel, the rows come to rest at once, and the gutter's numbers, drawn where the
// glide had them, are drawn again at their place.
TEST(EditorHostGutter, ABackspaceMidGlideLeavesNoNumberWhereTheGlideHadIt)
{
    HostWorld world;
    auto editor = settledEditorFor(world, "glide.py", longPython(300), QSize(640, 600));
    ASSERT_TRUE(editor) << "parsed and faded in";
    EditorTextView &view = *editor->textView();
    const std::optional<std::u16string> focused = focusWithCaretAfter(*editor, u"function_2(value):");
    ASSERT_TRUE(focused) << "the window is active and the mark in the text";
    const std::u16string &text = *focused;
    for (int turn = 0; turn < 3; ++turn) {
        drainMainQueue();
        while (view.glideDriver().stepFrame()) QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    wordloom::TextLayoutManager &layout = *view.layoutManager();
    QTest::keyClick(&view, Qt::Key_Return);
    drainMainQueue();
    QCoreApplication::processEvents();
    ASSERT_TRUE(layout.verticalGlide()) << "the rows below glide down";
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_FALSE(layout.verticalGlide()) << "the two glides cancel";
    for (int turn = 0; turn < 3; ++turn) {
        drainMainQueue();
        while (view.glideDriver().stepFrame()) QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(viewText(*editor), text);
    view.selectionManager()->removeCursors();
    drainMainQueue();
    QCoreApplication::processEvents();
    drawNextFrame(*editor);
    const QImage screen = editor->screen()->grabWindow(editor->winId()).toImage();
    EXPECT_TRUE(screen == editor->grab().toImage().convertToFormat(screen.format())) << "stale pixels on screen";
}

} // namespace
} // namespace tamb
