// What keys in the editor of a real window (offscreen, with the content
// views the application installs) draw: the text they change, not the
// layers the pane lays over it; what they read of the text; and that the
// pane's column around the editor is not built again for them.

#include "shell/tests/EditorWindowFixture.h"

#include "foundation/testing/PaintedArea.h"
#include "editor/host/EditorHighlightView.h"
#include "editor/host/EditorHighlighting.h"
#include "syntax/TreeSitterHighlighter.h"

#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"


#include <string>

namespace tamb::shell {
namespace {


struct EditorWindowPaint : EditorWindowFixture {
    EditorWindowPaint() : EditorWindowFixture("editor-paint") {}

    // A long Python file open in the editor and parsed whole; "[" typed
    // after its first "value * " leaves the rest of it to recover.
    syntax::TreeSitterHighlighter &openParsedLongPython(std::string &text)
    {
        for (int i = 0; i < 1500; ++i)
            text += "def function_" + std::to_string(i) + "(value):\n    return value * " + std::to_string(i) + "  # note\n\n";
        openEditorWindow("long.py", text);
        const int64_t units = editor->textView()->textStorage()->length();
        syntax::TreeSitterHighlighter &highlighter = editor->coordinator().highlighting->highlighter();
        EXPECT_TRUE(runUntil([&] { return highlighter.tree() && highlighter.parsedLength() == units && !highlighter.pendingPrepareGen(); },
                             std::chrono::seconds(30)));
        return highlighter;
    }
};

// A Return at the bottom edge of the view scrolls the text a line: what was
// drawn moves up and only the rows that change are drawn, with the pane's
// idle overlays (the corner pills' row, the find wrap indicator) over the
// text as the application lays them.
TEST_F(EditorWindowPaint, AReturnThatScrollsTheTextDrawsOnlyTheRowsItChanges)
{
    std::string text;
    for (int line = 0; line < 200; ++line) text += "value_" + std::to_string(line) + " = " + std::to_string(line) + "\n";
    openEditorWindow("scroll.py", text);
    wordloom::TextView *view = editor->textView();
    // Down to the bottom edge: Returns until one scrolls.
    const double top = view->scrollOrigin().y();
    for (int key = 0; key < 80 && view->scrollOrigin().y() == top; ++key) {
        QTest::keyClick(view, Qt::Key_Return);
        QApplication::processEvents();
    }
    ASSERT_NE(view->scrollOrigin().y(), top) << "no Return scrolled the text";
    // The Returns' colours have all landed (a reparse past a key's budget
    // lands later, from the background, and is no measured key's paint).
    syntax::TreeSitterHighlighter &highlighter = editor->coordinator().highlighting->highlighter();
    EXPECT_TRUE(runUntil([&] {
        highlighter.waitForBackgroundParsesBlocking();
        return !highlighter.pendingPrepareGen() && !highlighter.editUnsettled();
    })) << "the Returns' colours came";
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    tamb::testing::PaintedArea painted;
    view->documentSurface()->installEventFilter(&painted);
    const int64_t shown = int64_t(view->viewport()->width()) * view->viewport()->height();
    int scrolled = 0;
    for (int key = 0; key < 3; ++key) {
        const double before = view->scrollOrigin().y();
        QTest::keyClick(view, Qt::Key_Return);
        QApplication::processEvents();
        scrolled += view->scrollOrigin().y() != before;
    }
    EXPECT_EQ(scrolled, 3);
    // A line's scroll draws the rows below the caret, a fifth of the view
    // or so here, and three of them stay under one whole view. On a busy
    // machine later frames of the scroll land inside this loop and draw
    // those rows again (up to 1.15 views seen); three scrolls drawn whole
    // would draw three views.
    EXPECT_LT(painted.pixels, 2 * shown) << "the scrolled text was drawn whole";
}

// "[" near the top of a long Python file makes every reparse recover the
// rest of it, too slow for a key: the reparse goes to the background, and
// so do the keys after it until a tree lands. Each hands the parser the
// storage's snapshot, read on the parser's thread; the main thread copies
// none of the text for it.
TEST_F(EditorWindowPaint, AKeyWhoseReparseGoesToTheBackgroundCopiesNoTextForIt)
{
    std::string text;
    syntax::TreeSitterHighlighter &highlighter = openParsedLongPython(text);
    ASSERT_FALSE(HasFailure());
    wordloom::TextView *view = editor->textView();
    const int64_t units = view->textStorage()->length();
    const std::size_t onMain = editor::SnapshotTextSource::unitsReadOnMainThread();
    const std::size_t offMain = editor::SnapshotTextSource::unitsReadOffMainThread();
    const auto top = wordloom::TextOffset(text.find("value * ") + 8);
    view->selectionManager()->setSelectedRange({top, 0});
    for (const char *key : {"[", "a", "b"}) {
        QTest::keyClicks(view, key);
        QApplication::processEvents();
    }
    ASSERT_GE(highlighter.editReparsesHandedOff(), 3u) << "the keys' reparses were not handed to the background";
    ASSERT_TRUE(runUntil([&] { return !highlighter.editReparseHandedOff() && highlighter.parsedLength() == units + 3; },
                         std::chrono::seconds(60)));
    EXPECT_GE(editor::SnapshotTextSource::unitsReadOffMainThread() - offMain, std::size_t(units))
        << "the background parse did not read the storage's snapshot";
    EXPECT_LT(editor::SnapshotTextSource::unitsReadOnMainThread() - onMain, std::size_t(units / 4))
        << "the main thread read the text for the background parse";
}

// While keys' reparses go to the background, each key hands the parser one
// snapshot of the text: the edit pass that follows the key finds the parse
// of that very text on its way and starts no second one.
TEST_F(EditorWindowPaint, AKeyWhoseReparseGoesToTheBackgroundSnapshotsTheTextOnce)
{
    std::string text;
    syntax::TreeSitterHighlighter &highlighter = openParsedLongPython(text);
    ASSERT_FALSE(HasFailure());
    wordloom::TextView *view = editor->textView();
    const int64_t units = view->textStorage()->length();
    view->selectionManager()->setSelectedRange({wordloom::TextOffset(text.find("value * ") + 8), 0});
    const uint64_t handedOff = highlighter.editReparsesHandedOff();
    for (const char *key : {"[", "a", "b", "c"}) {
        const std::size_t before = editor::SnapshotTextSource::snapshotsTaken();
        QTest::keyClicks(view, key);
        // The key's own turn, then the edit pass's.
        for (int turn = 0; turn < 4; ++turn) QApplication::processEvents();
        EXPECT_EQ(editor::SnapshotTextSource::snapshotsTaken() - before, 1u) << "after \"" << key << "\"";
    }
    ASSERT_EQ(highlighter.editReparsesHandedOff() - handedOff, 4u) << "the keys' reparses were not handed to the background";
    // The parse of the text after the last key lands and colours it.
    ASSERT_TRUE(runUntil([&] { return !highlighter.editReparseHandedOff() && highlighter.parsedLength() == units + 4; },
                         std::chrono::seconds(60)));
}

// Characters, Return and Backspace change the document's text (and, with
// the first, its dirty state), which the editor follows on its own: the
// column's layers stay as they were built.
TEST_F(EditorWindowPaint, KeysLeaveThePanesColumnAsItWasBuilt)
{
    std::string text;
    for (int line = 0; line < 50; ++line) text += "value_" + std::to_string(line) + " = " + std::to_string(line) + "\n";
    openEditorWindow("keys.py", text);
    wordloom::TextView *view = editor->textView();
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    const uint64_t built = column->rebuilds();
    for (const Qt::Key key : {Qt::Key_A, Qt::Key_B, Qt::Key_Return, Qt::Key_Backspace, Qt::Key_C}) {
        QTest::keyClick(view, key);
        for (int turn = 0; turn < 4; ++turn) QApplication::processEvents();
    }
    ASSERT_TRUE(pane->isDirty()) << "the keys did not change the document";
    EXPECT_EQ(column->rebuilds() - built, 0u);
    EXPECT_EQ(column->contentView(), editor) << "the editor was replaced";
}

} // namespace
} // namespace tamb::shell
