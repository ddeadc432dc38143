// The live editor's colouring: a file too long to colour read on a worker,
// text shown only once coloured, and a long file's tree let go, brought
// back and kept to a window that follows the view and the keys.

#include "workspace/tests/editor/EditorHostTestSupport.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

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
    auto [tabA, tabB, pane] = world.twoTabs("a.py", small, "b.txt", large);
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

// A long file's first screen is coloured from the prefix parsed at once:
// switching to it shows its text, coloured, in the same turn, without
// waiting for the whole parse (or the swap's grace); the whole tree lands
// later under the same text and colours.
TEST(EditorHost, ALongFileShowsColouredFromItsPrefixBeforeItsWholeParse)
{
    HostWorld world;
    const std::u16string small = longPython(20);
    const std::u16string large = longPython(16000);
    ASSERT_GT(int64_t(large.size()), int64_t(400000)) << "long enough for a prefix parse";
    auto [tabA, tabB, pane] = world.twoTabs("a.py", small, "b.py", large);
    auto editor = world.editorFor(pane);
    ASSERT_TRUE(waitForParse(*editor));
    syntax::TreeSitterHighlighter &highlighter = editor->coordinator().highlighting->highlighter();
    // However loaded the machine, the prefix is parsed in the turn.
    highlighter.provisionalParseBudget = std::chrono::seconds(60);
    wordloom::TextStorage *storage = editor->textView()->textStorage();
    const wordloom::Rgba keyword = editor::testing::themeColor(&SyntaxTheme::keyword);

    world.model->selectTab(pane, tabB);
    editor->updateNow();
    EXPECT_FALSE(editor->coordinator().swapInFlight) << "swapped in the turn";
    EXPECT_TRUE(viewText(*editor) == large) << "the long text is shown at once";
    EXPECT_EQ(highlighter.tree(), nullptr) << "before the whole parse landed";
    storage = editor->textView()->textStorage();
    EXPECT_EQ(storage->attributes(0).foreground, keyword) << "its first line coloured";
    const int64_t second = int64_t(large.find(u"def function_1("));
    EXPECT_EQ(storage->attributes(second).foreground, keyword);

    ASSERT_TRUE(waitForParse(*editor));
    EXPECT_NE(highlighter.tree(), nullptr);
    EXPECT_TRUE(viewText(*editor) == large);
    EXPECT_EQ(editor->textView()->textStorage()->attributes(second).foreground, keyword);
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

} // namespace
} // namespace tamb
