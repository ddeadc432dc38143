// The live editor of a document pane: documents kept across switches and
// shared between panes, settings, the gutter and overview ruler, undo steps,
// the text snapshot, view state and mirrored edits.

#include "workspace/tests/editor/EditorHostTestSupport.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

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
        auto [tabA, tabB, pane] = world.twoTabs("a.py", original, "b.py", longPython(3000));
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

// A key typed while a switch to another document is under way (the pass
// that reads it still to run, or its swap waiting for the incoming parse,
// the view still showing the outgoing text) is the incoming document's: its
// text goes in at once, uncoloured if it must, and takes the key at its
// kept caret; the outgoing document keeps its text as it was.
TEST(EditorHost, AKeyTypedWhileASwitchIsUnderWayLandsInTheIncomingDocument)
{
    struct Row {
        const char *name;
        bool passRun;
    };
    for (const Row &row : {Row{"the pass still to run", false}, Row{"the swap waiting for the parse", true}}) {
        SCOPED_TRACE(row.name);
        HostWorld world;
        const std::u16string first = longPython(40);
        const std::u16string second = longPython(3000);
        auto [tabA, tabB, pane] = world.twoTabs("a.py", first, "b.py", second);
        auto editor = world.editorFor(pane);
        ASSERT_TRUE(waitForParse(*editor));

        world.model->selectTab(pane, tabB);
        if (row.passRun) {
            editor->updateNow();
            ASSERT_TRUE(editor->coordinator().swapInFlight) << "b.py's parse was at hand: the switch did not wait";
        }
        ASSERT_TRUE(viewText(*editor) == first) << "the view no longer shows a.py";
        QTest::keyClicks(editor->textView(), "k");
        EXPECT_TRUE(viewText(*editor) == u"k" + second) << "the view shows " << utf8(viewText(*editor)).substr(0, 40);
        drainMainQueue();
        EXPECT_TRUE(pane->text() == utf8(u"k" + second)) << "b.py's text is " << pane->text().substr(0, 40);
        EXPECT_TRUE(tabA->text.str() == utf8(first)) << "a.py's text is " << tabA->text.str().substr(0, 40);
    }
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
        auto [tabA, tabB, pane] = world.twoTabs("a.py", readFixture("greeter.py"), "b.txt", u"plain\n");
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

    const std::shared_ptr<EditorTab> mirror = world.model->documents().mirrorDocument(pane1->activeTab());
    ASSERT_TRUE(mirror);
    std::shared_ptr<EditorPane> pane2 = world.model->panesAndTabs().paneContaining(*mirror);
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
    pane->applyFormattedInPlace("xa = 1\nb = 2\n", {}, "Format");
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

} // namespace
} // namespace tamb
