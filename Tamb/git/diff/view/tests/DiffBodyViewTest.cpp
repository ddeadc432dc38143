// The diff body's one edit gate: edits on the file's own lines are shown
// and handed on with their buffer range; every edit path is refused on
// removed and hunk rows before anything shows (beep, flash, announcement);
// carets keep off locked rows; a selection across one deletes its islands;
// deletion takes whole grapheme clusters. Row washes and gutter numbers are
// checked in pixels, light and dark.

#include "git/diff/view/DiffBodyView.h"
#include "git/diff/view/DiffGutterView.h"
#include "git/diff/view/DiffInk.h"
#include "git/diff/view/DiffPaneView.h"
#include "look/scroll/ChromeInsetScrollView.h"
#include "git/GitChangeColor.h"
#include "look/glyphs/FileGlyphs.h"

#include "editor/model/UndoManager.h"
#include "look/palette/EditorPalette.h"
#include "foundation/Clock.h"

#include <QtCore/QMimeData>
#include <QtGui/QAccessible>
#include <QtGui/QClipboard>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QTextBlock>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace tamb {
namespace {

using Kind = DiffDocument::Row::Kind;
using Row = DiffDocument::Row;

// hunk, context 1, removal, addition 2, context 3: the buffer is
// "alpha\nBETA\ngamma".
std::vector<Row> sampleRows()
{
    return {
        {Kind::Hunk, std::nullopt, std::nullopt, "@@ -1,3 +1,3 @@", {}},
        {Kind::Context, 1, 1, "alpha", {}},
        {Kind::Removal, 2, std::nullopt, "beta", {}},
        {Kind::Addition, std::nullopt, 2, "BETA", {}},
        {Kind::Context, 3, 3, "gamma", {}},
    };
}

struct DiffBody : ::testing::Test {
    ManualClock clock;
    DiffBodyView body;
    DiffGutterView *gutter = new DiffGutterView(&body);
    std::u16string buffer = u"alpha\nBETA\ngamma";
    std::vector<std::pair<TextRange, QString>> edits;
    std::vector<std::pair<std::vector<TextRange>, QString>> multiEdits;

    DiffBody()
    {
        body.resize(500, 300);
        body.setClock(&clock);
        body.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        gutter->setFont(body.font());
        body.showRows(sampleRows(), true, false);
        // The buffer position of a text range: its row's new line start
        // plus the column, as the pane's host maps it.
        body.bufferRangeOf = [this](TextRange range) -> std::optional<TextRange> {
            const auto row = body.rowAt(range.location);
            if (!row || !body.rows()[*row].newLine) return std::nullopt;
            std::ptrdiff_t start = 0;
            for (int line = 1; line < *body.rows()[*row].newLine; ++line) start = buffer.find(u'\n', start) + 1;
            return TextRange{start + range.location - body.lineRanges()[*row].location, range.length};
        };
        body.onEdit = [this](TextRange range, const QString &text, DiffBodyView::Origin) {
            edits.push_back({range, text});
        };
        body.onMultiEdit = [this](const std::vector<TextRange> &ranges, const QString &text) {
            multiEdits.push_back({ranges, text});
            return true;
        };
        body.show();
        body.setFocus();
    }

    int rowStart(size_t row) const { return int(body.lineRanges().at(row).location); }
    void caretAt(int position)
    {
        QTextCursor cursor = body.textCursor();
        cursor.setPosition(position);
        body.setTextCursor(cursor);
    }
    void select(int from, int to)
    {
        QTextCursor cursor = body.textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        body.setTextCursor(cursor);
    }
};

TEST_F(DiffBody, TypingOnContextAndAddedRowsShowsTheEditAndHandsOnItsBufferRange)
{
    caretAt(rowStart(1) + 5); // end of "alpha"
    QTest::keyClicks(&body, "!");
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].first, (TextRange{5, 0}));
    EXPECT_EQ(edits[0].second, QStringLiteral("!"));
    EXPECT_EQ(body.document()->findBlockByNumber(1).text(), QStringLiteral("alpha!"));
    EXPECT_EQ(body.rows()[1].text, "alpha!");

    // A composed character commits through the same gate; composing text
    // shows in the row (a preedit of its line) but neither the text nor
    // the buffer holds it before it commits.
    const QString shown = body.bodyText();
    const QImage beforeComposing = body.viewport()->grab().toImage();
    QInputMethodEvent composing(QStringLiteral("e"), {});
    QApplication::sendEvent(&body, &composing);
    EXPECT_EQ(body.bodyText(), shown);
    EXPECT_EQ(body.toPlainText(), shown);
    EXPECT_EQ(body.preeditText(), QStringLiteral("e"));
    EXPECT_EQ(body.document()->findBlockByNumber(1).layout()->preeditAreaText(), QStringLiteral("e"));
    EXPECT_NE(body.viewport()->grab().toImage(), beforeComposing) << "the composition is drawn";
    EXPECT_EQ(edits.size(), 1u);
    QTest::keyClick(&body, Qt::Key_Tab);
    EXPECT_EQ(edits.size(), 1u) << "a Tab while composing indents nothing";
    EXPECT_EQ(body.bodyText(), shown);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u00E9"));
    QApplication::sendEvent(&body, &commit);
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[1].first, (TextRange{6, 0}));
    EXPECT_EQ(body.rows()[1].text, "alpha!\u00E9");
    EXPECT_FALSE(body.hasPreedit());
    EXPECT_EQ(body.document()->findBlockByNumber(1).layout()->preeditAreaText(), QString());
    // A click ends a composition: nothing of it stays drawn in the row.
    QInputMethodEvent again(QStringLiteral("x"), {});
    QApplication::sendEvent(&body, &again);
    ASSERT_TRUE(body.hasPreedit());
    QTest::mouseClick(body.viewport(), Qt::LeftButton, {}, body.cursorRect().center());
    EXPECT_FALSE(body.hasPreedit());
    EXPECT_EQ(body.document()->findBlockByNumber(1).layout()->preeditAreaText(), QString());
    edits.pop_back();
    // Rows that change under a composition drop it and tell the input
    // method; rows shown while nothing is composed tell it nothing.
    int resets = 0;
    body.resetInputMethod = [&] { ++resets; };
    QInputMethodEvent underway(QStringLiteral("y"), {});
    QApplication::sendEvent(&body, &underway);
    ASSERT_TRUE(body.hasPreedit());
    body.showRows(body.rows(), true, false);
    EXPECT_FALSE(body.hasPreedit());
    EXPECT_EQ(resets, 1);
    body.showRows(body.rows(), true, false);
    EXPECT_EQ(resets, 1);
    body.resetInputMethod = nullptr;


    caretAt(rowStart(3)); // start of the added "BETA"
    QTest::keyClick(&body, Qt::Key_Return);
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[1].first, (TextRange{6, 0})); // "alpha\n" in the buffer
    EXPECT_EQ(body.rows().size(), 6u);
    EXPECT_EQ(body.refusalCount(), 0);

    // Composing on a locked row is refused when it starts, before it shows.
    ASSERT_EQ(body.rows()[2].kind, Kind::Removal);
    select(rowStart(2) + 1, rowStart(2) + 2);
    QInputMethodEvent locked(QStringLiteral("e"), {});
    QApplication::sendEvent(&body, &locked);
    EXPECT_FALSE(body.hasPreedit());
    EXPECT_EQ(body.refusalCount(), 1);
    EXPECT_EQ(body.refusedRow(), std::optional<size_t>(2));
}

// A range of the body lands in the file's UTF-8 buffer at its row's line
// start counted in UTF-16 units (an emoji is two, an accented letter one),
// and only while it ends inside the buffer.
TEST(DiffBufferRanges, RowsMapToTheirLinesInUtf16UnitsAndNeverPastTheBuffer)
{
    DiffBodyView body;
    body.showRows({{Kind::Context, 1, 1, "a\U0001F600", {}},
                   {Kind::Addition, std::nullopt, 2, "b\u00E9", {}},
                   {Kind::Removal, 2, std::nullopt, "x", {}},
                   {Kind::Context, 3, 3, "c", {}}},
                  true, false);
    // Body line ranges: 0 + 4, 4 + 3, 7 + 2, 9 + 1.
    struct Case {
        const char *name;
        std::string buffer;
        TextRange range;
        std::optional<TextRange> expected;
    };
    const std::string full = "a\U0001F600\nb\u00E9\nc\n";
    const std::vector<Case> cases{
        {"after the emoji", full, {3, 0}, TextRange{3, 0}},
        {"inside the second line", full, {5, 1}, TextRange{5, 1}},
        {"the third line", full, {9, 1}, TextRange{7, 1}},
        {"up to the final line feed", full, {10, 1}, TextRange{8, 1}},
        {"past a buffer without one", "a\U0001F600\nb\u00E9\nc", {10, 1}, std::nullopt},
        {"a line the buffer lacks", "a\U0001F600\n", {9, 0}, std::nullopt},
        {"a removed row", full, {7, 0}, std::nullopt},
    };
    for (const Case &each : cases)
        EXPECT_EQ(DiffPaneView::bufferRangeFor(body, each.buffer, each.range), each.expected) << each.name;
}

// Each way text can change, tried on a selection in the removed row and in
// the hunk row: nothing changes, and the refusal is told (the beep, the row
// flashed for 0.35 s, the announcement).
TEST_F(DiffBody, EveryEditPathIsRefusedOnRemovedAndHunkRowsBeforeAnythingShows)
{
    const QString before = body.bodyText();
    struct Locked {
        size_t row;
        QString announcement;
    };
    for (const Locked &locked : {Locked{2, QStringLiteral("Removed lines can\u2019t be edited")},
                                 Locked{0, QStringLiteral("This line can\u2019t be edited")}}) {
        SCOPED_TRACE(locked.row);
        // A selection inside the locked row (carets never rest there).
        const int inside = rowStart(locked.row) + 1;
        const auto selectInside = [&] { select(inside, inside + 2); };
        struct Path {
            const char *name;
            std::function<void()> run;
        };
        const std::vector<Path> paths = {
            {"key", [&] { selectInside(); QTest::keyClicks(&body, "x"); }},
            {"backspace", [&] { selectInside(); QTest::keyClick(&body, Qt::Key_Backspace); }},
            {"delete", [&] { selectInside(); QTest::keyClick(&body, Qt::Key_Delete); }},
            {"input method", [&] {
                 selectInside();
                 QInputMethodEvent commit;
                 commit.setCommitString(QStringLiteral("\u00E9"));
                 QApplication::sendEvent(&body, &commit);
             }},
            {"paste", [&] {
                 selectInside();
                 QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
                 QTest::keyClick(&body, Qt::Key_V, Qt::ControlModifier);
             }},
            {"cut", [&] { select(rowStart(locked.row), rowStart(locked.row) + 3); QTest::keyClick(&body, Qt::Key_X, Qt::ControlModifier); }},
            {"context menu", [&] {
                 selectInside();
                 QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
                 std::unique_ptr<QMenu> menu(body.makeContextMenu());
                 for (QAction *item : menu->actions())
                     if (item->text() == QStringLiteral("Paste")) item->trigger();
             }},
            {"accessibility", [&] {
                 selectInside();
                 QAccessibleInterface *access = QAccessible::queryAccessibleInterface(&body);
                 ASSERT_TRUE(access);
                 if (QAccessibleEditableTextInterface *editable = access->editableTextInterface())
                     editable->insertText(inside, QStringLiteral("spoken"));
             }},
        };
        for (const Path &path : paths) {
            SCOPED_TRACE(path.name);
            const int refusals = body.refusalCount();
            path.run();
            EXPECT_EQ(body.bodyText(), before);
            EXPECT_EQ(body.toPlainText(), before);
            EXPECT_TRUE(edits.empty());
            EXPECT_TRUE(multiEdits.empty());
            EXPECT_EQ(body.refusalCount(), refusals + 1);
            EXPECT_EQ(body.refusedRow(), std::optional<size_t>(locked.row));
            EXPECT_EQ(body.lastAnnouncement(), locked.announcement);
            clock.advance(std::chrono::milliseconds(DiffBodyView::kFlashMilliseconds - 1));
            EXPECT_TRUE(body.refusedRow()) << "flashed for 0.35 s";
            clock.advance(std::chrono::milliseconds(1));
            EXPECT_FALSE(body.refusedRow());
        }
    }
}

// The body takes no drops at all: dragged text is refused on any row, and
// nothing of it reaches the view or the buffer.
TEST_F(DiffBody, DraggedTextIsRefusedOnEveryRow)
{
    EXPECT_FALSE(body.acceptDrops());
    EXPECT_FALSE(body.viewport()->acceptDrops());
    const QString before = body.bodyText();
    for (int row : {0, 1, 2}) {
        SCOPED_TRACE(row);
        QMimeData data;
        data.setText(QStringLiteral("dropped"));
        const QPoint at = body.cursorRect(QTextCursor(body.document()->findBlockByNumber(row))).center() + QPoint(4, 0);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(body.viewport(), &enter);
        EXPECT_FALSE(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(body.viewport(), &drop);
        EXPECT_FALSE(drop.isAccepted());
        EXPECT_EQ(body.bodyText(), before);
        EXPECT_TRUE(edits.empty());
    }
}

TEST_F(DiffBody, ARefusalBesideAHunkRowFlashesItForAThirdOfASecond)
{
    caretAt(rowStart(1));
    QTest::keyClick(&body, Qt::Key_Backspace); // would join "alpha" to the hunk row
    EXPECT_EQ(body.refusedRow(), std::optional<size_t>(0));
    EXPECT_EQ(body.lastAnnouncement(), QStringLiteral("This line can\u2019t be edited"));
    // The forward delete of a context line's feed into a removed row.
    caretAt(rowStart(1) + 5);
    QTest::keyClick(&body, Qt::Key_Delete);
    EXPECT_EQ(body.refusedRow(), std::optional<size_t>(1));
    EXPECT_EQ(body.lastAnnouncement(), QStringLiteral("This line can\u2019t be edited"));
    clock.advance(std::chrono::milliseconds(DiffBodyView::kFlashMilliseconds - 1));
    EXPECT_TRUE(body.refusedRow());
    // A refusal during the flash moves it and starts its 0.35 s again.
    QTest::keyClick(&body, Qt::Key_Delete);
    clock.advance(std::chrono::milliseconds(DiffBodyView::kFlashMilliseconds - 1));
    EXPECT_EQ(body.refusedRow(), std::optional<size_t>(1));
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(body.refusedRow());
    EXPECT_TRUE(edits.empty());
}

TEST_F(DiffBody, ArrowsStepOverRemovedAndHunkRows)
{
    caretAt(rowStart(1) + 2);
    QTest::keyClick(&body, Qt::Key_Down);
    EXPECT_EQ(body.rowAt(body.textCursor().position()), std::optional<size_t>(3));
    EXPECT_EQ(body.textCursor().position(), rowStart(3) + 2);
    QTest::keyClick(&body, Qt::Key_Up);
    EXPECT_EQ(body.rowAt(body.textCursor().position()), std::optional<size_t>(1));
    QTest::keyClick(&body, Qt::Key_Up); // the hunk row above: stays on an editable row
    EXPECT_TRUE(body.rowIsEditable(*body.rowAt(body.textCursor().position())));

    // Sideways off a line onto the removed row: the near edge of the next
    // editable row, start going right, end going left.
    caretAt(rowStart(1) + 5); // end of "alpha"
    QTest::keyClick(&body, Qt::Key_Right);
    EXPECT_EQ(body.textCursor().position(), rowStart(3));
    QTest::keyClick(&body, Qt::Key_Left);
    EXPECT_EQ(body.textCursor().position(), rowStart(1) + 5);
}

// A click on a removed or hunk row puts the caret on the nearer editable
// row, a tie going down, at the clicked column (clamped to that row's
// text), wherever the caret was before; typing lands there.
TEST_F(DiffBody, AClickOnALockedRowPutsTheCaretOnTheNearerEditableRow)
{
    const std::vector<Row> rows = {
        {Kind::Hunk, std::nullopt, std::nullopt, "@@ -1,6 +1,4 @@", {}}, // 0
        {Kind::Context, 1, 1, "one", {}},                                 // 1
        {Kind::Context, 2, 2, "two", {}},                                 // 2
        {Kind::Removal, 3, std::nullopt, "three", {}},                    // 3
        {Kind::Removal, 4, std::nullopt, "four", {}},                     // 4
        {Kind::Removal, 5, std::nullopt, "fives", {}},                    // 5
        {Kind::Addition, std::nullopt, 3, "FIVE", {}},                    // 6
        {Kind::Context, 6, 4, "six", {}},                                 // 7
        {Kind::Hunk, std::nullopt, std::nullopt, "@@ -9,2 +7,1 @@", {}}, // 8
        {Kind::Context, 9, 7, "nine", {}},                                // 9
        {Kind::Removal, 10, std::nullopt, "ten and more", {}},            // 10
    };
    buffer = u"one\ntwo\nFIVE\nsix\nseven\neight\nnine";
    struct Case {
        const char *name;
        size_t caretRow; // where the caret was before the click
        size_t clickedRow;
        int clickedColumn;
        size_t row; // where it lands
        int column;
    };
    const Case cases[] = {
        {"the row just above an addition, caret below", 7, 5, 2, 6, 2},
        {"the row just below a context row, caret above", 1, 3, 1, 2, 1},
        {"the row just below a context row, caret below", 9, 3, 1, 2, 1},
        {"the middle of three removals, caret below: a tie goes down", 7, 4, 3, 6, 3},
        {"the middle of three removals, caret above: a tie goes down", 1, 4, 3, 6, 3},
        {"a hunk row between two editable rows, caret above", 1, 8, 4, 9, 4},
        {"a hunk row between two editable rows, caret below", 9, 8, 4, 9, 4},
        {"the last rows, nothing editable below: the row above, clamped", 9, 10, 8, 9, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        body.showRows(rows, true, false);
        edits.clear();
        caretAt(rowStart(c.caretRow));
        QTextCursor clicked = body.textCursor();
        clicked.setPosition(rowStart(c.clickedRow) + c.clickedColumn);
        const QPoint point = body.cursorRect(clicked).center();
        QTest::mouseClick(body.viewport(), Qt::LeftButton, {}, point);
        EXPECT_EQ(body.rowAt(body.textCursor().position()), std::optional<size_t>(c.row));
        EXPECT_EQ(body.textCursor().position(), rowStart(c.row) + c.column);
        const std::optional<TextRange> expected = body.bufferRangeOf({rowStart(c.row) + c.column, 0});
        ASSERT_TRUE(expected);
        QTest::keyClicks(&body, "X");
        ASSERT_EQ(edits.size(), 1u);
        EXPECT_EQ(edits[0].first, *expected) << "the X goes where the caret shows";
    }
}

// A widget of the body's own lying over its rows (chrome the rows scroll
// under) passes a click to the text beneath: the caret lands there. The
// gutter keeps its own clicks.
TEST_F(DiffBody, AClickOnChromeOverTheRowsReachesTheTextBeneath)
{
    body.showRows(sampleRows(), true, false);
    QWidget chrome(&body);
    chrome.setGeometry(0, 0, body.width(), body.height() / 2);
    chrome.show();
    caretAt(rowStart(1));
    QTextCursor target = body.textCursor();
    target.setPosition(rowStart(3) + 2);
    const QPoint inViewport = body.cursorRect(target).center();
    const QPoint onChrome = chrome.mapFrom(&body, body.viewport()->mapTo(&body, inViewport));
    ASSERT_TRUE(chrome.rect().contains(onChrome)) << "the row lies under the chrome";
    ASSERT_EQ(body.childAt(chrome.mapTo(&body, onChrome)), &chrome);
    QTest::mouseClick(&chrome, Qt::LeftButton, {}, onChrome);
    EXPECT_EQ(body.textCursor().position(), rowStart(3) + 2);

    const QPoint onGutter = gutter->mapTo(&body, QPoint(gutter->width() / 2, gutter->height() - 4));
    chrome.hide();
    EXPECT_EQ(ChromeInsetScrollView::hitTest(body, onGutter), gutter);
}

// Ctrl+Backspace and Ctrl+Delete (and Alt, as in the editor) delete a word
// on editable rows through the same gate as every edit: handed on with its
// buffer range, refused where it would reach a locked row.
TEST_F(DiffBody, WordDeletionWorksOnEditableRowsThroughTheGate)
{
    const std::vector<Row> rows = {
        {Kind::Context, 1, 1, "alpha beta", {}},
        {Kind::Removal, 2, std::nullopt, "old", {}},
        {Kind::Addition, std::nullopt, 2, "gamma delta", {}},
    };
    buffer = u"alpha beta\ngamma delta";
    struct Case {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int position;
        std::optional<TextRange> deleted; // in the body; none: refused
    };
    const int addition = 15; // "alpha beta\nold\n"
    const Case cases[] = {
        {"Ctrl+Backspace at the end of a line", Qt::Key_Backspace, Qt::ControlModifier, 10, TextRange{6, 4}},
        {"Alt+Backspace inside a word", Qt::Key_Backspace, Qt::AltModifier, 8, TextRange{6, 2}},
        {"Ctrl+Delete at the start of an added line", Qt::Key_Delete, Qt::ControlModifier, addition, TextRange{addition, 5}},
        {"Alt+Delete before a blank", Qt::Key_Delete, Qt::AltModifier, addition + 5, TextRange{addition + 5, 6}},
        {"Ctrl+Backspace at the start of the line after a removal", Qt::Key_Backspace, Qt::ControlModifier, addition,
         std::nullopt},
        {"Ctrl+Delete at the end of the line before a removal", Qt::Key_Delete, Qt::ControlModifier, 10, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        body.showRows(rows, true, false);
        edits.clear();
        caretAt(c.position);
        const int refusals = body.refusalCount();
        QKeyEvent override(QEvent::ShortcutOverride, c.key, c.modifiers);
        QApplication::sendEvent(&body, &override);
        EXPECT_TRUE(override.isAccepted()) << "the key is the text's, not a menu's";
        QTest::keyClick(&body, c.key, c.modifiers);
        if (!c.deleted) {
            EXPECT_TRUE(edits.empty());
            EXPECT_EQ(body.refusalCount(), refusals + 1);
            continue;
        }
        ASSERT_EQ(edits.size(), 1u);
        EXPECT_EQ(edits[0].first, *body.bufferRangeOf(*c.deleted));
        EXPECT_EQ(edits[0].second, QString());
        EXPECT_EQ(body.refusalCount(), refusals);
    }
    // A chord the text does not take stays the menu's (Ctrl+Shift+Backspace
    // is Discard Changes).
    QKeyEvent discard(QEvent::ShortcutOverride, Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier);
    discard.ignore();
    QApplication::sendEvent(&body, &discard);
    EXPECT_FALSE(discard.isAccepted());
}

// Option-click jumps to the file's line of the row, or of the next row
// that has one (a removed row); the pointer is the arrow over locked rows.
TEST_F(DiffBody, OptionClickJumpsToTheFilesLineAndLockedRowsShowTheArrow)
{
    std::vector<int> jumps;
    body.onJumpToSource = [&](int line) { jumps.push_back(line); };
    const auto centre = [&](size_t row) { return body.rowRect(row)->center().toPoint() + QPoint(0, 0); };
    QTest::mouseClick(body.viewport(), Qt::LeftButton, Qt::AltModifier, centre(4));
    QTest::mouseClick(body.viewport(), Qt::LeftButton, Qt::AltModifier, centre(2));
    EXPECT_EQ(jumps, (std::vector<int>{3, 2})) << "the removed row jumps to the added line after it";

    QTest::mouseMove(body.viewport(), QPoint(40, centre(2).y()));
    EXPECT_EQ(body.viewport()->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseMove(body.viewport(), QPoint(40, centre(1).y()));
    EXPECT_EQ(body.viewport()->cursor().shape(), Qt::IBeamCursor);
    QTest::mouseMove(body.viewport(), QPoint(40, centre(0).y()));
    EXPECT_EQ(body.viewport()->cursor().shape(), Qt::ArrowCursor) << "the hunk row";

    // A view lying over the body takes the pointer there: a move that comes
    // to the body at such a point is not the body's.
    QWidget cover(&body);
    cover.setGeometry(body.viewport()->geometry().left(), int(body.rowRect(2)->top()) - 2, 200, 60);
    cover.show();
    QTest::mouseMove(body.viewport(), QPoint(40, centre(1).y()));
    ASSERT_EQ(body.viewport()->cursor().shape(), Qt::IBeamCursor);
    const QPoint covered(40, centre(2).y());
    QMouseEvent over(QEvent::MouseMove, covered, body.viewport()->mapToGlobal(covered), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(body.viewport(), &over);
    EXPECT_EQ(body.viewport()->cursor().shape(), Qt::IBeamCursor) << "the removed row under the cover sets nothing";
    cover.hide();
    QMouseEvent bare(QEvent::MouseMove, covered, body.viewport()->mapToGlobal(covered), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(body.viewport(), &bare);
    EXPECT_EQ(body.viewport()->cursor().shape(), Qt::ArrowCursor);
}

// The Edit menu's Undo and Redo follow the tab's own history, and are off
// without one.
TEST_F(DiffBody, EditItemsFollowTheTabsOwnHistory)
{
    EXPECT_EQ(body.editItemEnabled("undo"), std::optional<bool>(false));
    EXPECT_EQ(body.editItemEnabled("redo"), std::optional<bool>(false));
    EXPECT_EQ(body.editItemEnabled("copy"), std::nullopt) << "other items are Qt's";
    UndoManager history;
    body.tabUndo = &history;
    EXPECT_EQ(body.editItemEnabled("undo"), std::optional<bool>(false));
    int undone = 0;
    history.registerUndo([&] { ++undone; });
    EXPECT_EQ(body.editItemEnabled("undo"), std::optional<bool>(true));
    EXPECT_EQ(body.editItemEnabled("redo"), std::optional<bool>(false));
    history.undo();
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(body.editItemEnabled("undo"), std::optional<bool>(false));
    body.tabUndo = nullptr;
}

// A drag from the context row across the removed row into the added one
// ends as two islands, drawn and copied as such; Delete removes both from
// the buffer in one edit and the removed row stays. Shift+Down from the
// keyboard goes over the removed row and splits the same way.
TEST_F(DiffBody, ASelectionAcrossARemovedRowIsTwoIslandsAndDeleteRemovesBoth)
{
    const auto at = [&](int position) {
        QTextCursor cursor(body.document());
        cursor.setPosition(position);
        return body.cursorRect(cursor).center();
    };
    const auto drag = [&](int position) {
        QMouseEvent move(QEvent::MouseMove, at(position), body.viewport()->mapToGlobal(at(position)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(body.viewport(), &move);
    };
    QTest::mousePress(body.viewport(), Qt::LeftButton, {}, at(rowStart(1) + 2));
    // The islands show while the drag is under way, and the drag keeps its
    // own start: back over the first row it is one range from there again.
    drag(rowStart(3) + 2);
    EXPECT_EQ(body.caretRanges(), (std::vector<TextRange>{{rowStart(1) + 2, 4}, {rowStart(3), 2}}));
    drag(rowStart(1) + 4);
    EXPECT_EQ(body.caretRanges(), (std::vector<TextRange>{{rowStart(1) + 2, 2}}));
    drag(rowStart(3) + 2);
    EXPECT_EQ(body.caretRanges(), (std::vector<TextRange>{{rowStart(1) + 2, 4}, {rowStart(3), 2}}));
    QTest::mouseRelease(body.viewport(), Qt::LeftButton, {}, at(rowStart(3) + 2));
    EXPECT_EQ(body.caretRanges(), (std::vector<TextRange>{{rowStart(1) + 2, 4}, {rowStart(3), 2}}));
    EXPECT_EQ(body.selectedText(), QStringLiteral("pha\nBE")) << "the removed row is not part of it";
    QTest::keyClick(&body, Qt::Key_Delete);
    ASSERT_EQ(multiEdits.size(), 1u);
    EXPECT_EQ(multiEdits[0].first, (std::vector<TextRange>{{2, 4}, {6, 2}}));
    EXPECT_EQ(multiEdits[0].second, QString());
    EXPECT_EQ(body.refusalCount(), 0);

    multiEdits.clear();
    body.showRows(sampleRows(), true, false);
    caretAt(rowStart(1) + 2);
    QTest::keyClick(&body, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(body.caretRanges(), (std::vector<TextRange>{{rowStart(1) + 2, 4}, {rowStart(3), 2}}));
    QTest::keyClick(&body, Qt::Key_Backspace);
    ASSERT_EQ(multiEdits.size(), 1u);
    EXPECT_EQ(multiEdits[0].first, (std::vector<TextRange>{{2, 4}, {6, 2}}));

    // Select All on the rows: every editable stretch, the locked rows left
    // out; a selection of locked rows only becomes a caret.
    body.showRows(sampleRows(), true, false);
    QTest::keyClick(&body, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(body.caretRanges(), (std::vector<TextRange>{{rowStart(1), 6}, {rowStart(3), 10}}));
    select(rowStart(0), rowStart(0) + 4);
    body.splitSelectionIntoIslands();
    EXPECT_EQ(body.caretRanges(), (std::vector<TextRange>{{rowStart(1), 0}})) << "the caret rule moves it off the hunk row";
}

TEST_F(DiffBody, DeletingTakesWholeGraphemeClustersAtEveryCaret)
{
    std::vector<Row> rows = {{Kind::Context, 1, 1, "a\U0001F600b", {}}, {Kind::Context, 2, 2, "cd\r", {}},
                             {Kind::Context, 3, 3, "e", {}}};
    buffer = u"a\U0001F600b\ncd\r\ne";
    body.showRows(rows, true, false);
    caretAt(3); // after the emoji
    QTest::keyClick(&body, Qt::Key_Backspace);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].first, (TextRange{1, 2}));
    // Two carets: one after the emoji, one before the row's CR: the CR LF
    // pair goes as one.
    body.showRows(rows, true, false);
    caretAt(3);
    body.setExtraCarets({rowStart(1) + 2});
    QTest::keyClick(&body, Qt::Key_Delete);
    ASSERT_EQ(multiEdits.size(), 1u);
    EXPECT_EQ(multiEdits[0].first, (std::vector<TextRange>{{3, 1}, {7, 2}}));
}

// How far a pixel is from a colour, summed over the channels.
int distance(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

QColor over(QColor top, QColor under)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + under.redF() * (1 - a), top.greenF() * a + under.greenF() * (1 - a),
                            top.blueF() * a + under.blueF() * (1 - a));
}

TEST_F(DiffBody, RowsAreWashedByKindInLightAndDarkAndTheGutterWidensAtAThousand)
{
    body.resize(500, 300);
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QPalette colours = body.palette();
        colours.setColor(QPalette::Base, EditorPalette::background(dark));
        body.setPalette(colours);
        body.viewport()->setPalette(colours);
        body.showRows(sampleRows(), true, dark);
        const QImage image = body.viewport()->grab().toImage();
        const QImage margin = gutter->grab().toImage();
        const QColor background = EditorPalette::background(dark);
        auto pixelOfRow = [&](const QImage &shot, size_t row) {
            const QRectF rect = *body.rowRect(row);
            return shot.pixelColor(shot.width() - 3, int(rect.center().y()));
        };
        // Each kind's wash, in the text and through the gutter.
        for (const QImage *shot : {&image, &margin}) {
            SCOPED_TRACE(shot == &image ? "text" : "gutter");
            EXPECT_LT(distance(pixelOfRow(*shot, 1), background), 4);
            EXPECT_LT(distance(pixelOfRow(*shot, 2), over(DiffInk::removedWash(dark), background)), 6);
            EXPECT_LT(distance(pixelOfRow(*shot, 3), over(DiffInk::addedWash(dark), background)), 6);
            EXPECT_LT(distance(pixelOfRow(*shot, 0), over(DiffInk::hunkWash(dark), background)), 6);
        }
        // The edge line above the removal run, and the one below the
        // addition run; none between the removal and the addition (the
        // addition's top edge alone parts them).
        const QRectF removal = *body.rowRect(2);
        const QRectF addition = *body.rowRect(3);
        const auto at = [&](qreal y) { return image.pixelColor(image.width() - 3, int(y)); };
        EXPECT_LT(distance(at(qRound(removal.top())), over(DiffInk::removedFlash(dark), over(DiffInk::removedWash(dark), background))), 6);
        EXPECT_LT(distance(at(qRound(removal.bottom()) - 2), over(DiffInk::removedWash(dark), background)), 6);
        EXPECT_LT(distance(at(qRound(addition.top())), over(DiffInk::addedFlash(dark), over(DiffInk::addedWash(dark), background))), 6);
        EXPECT_LT(distance(at(qRound(addition.bottom()) - 1), over(DiffInk::addedFlash(dark), over(DiffInk::addedWash(dark), background))), 6);
        // A refused edit flashes its row for 0.35 s: a removal in its own
        // red, a context row in the modified blue.
        select(rowStart(2), rowStart(2) + 1);
        QTest::keyClicks(&body, "x");
        QImage flashed = body.viewport()->grab().toImage();
        EXPECT_LT(distance(flashed.pixelColor(flashed.width() - 3, int(removal.center().y())), over(DiffInk::removedFlash(dark), background)), 6);
        caretAt(rowStart(1));
        QTest::keyClick(&body, Qt::Key_Backspace); // joins "alpha" to the hunk row: the hunk row flashes
        caretAt(rowStart(1) + 5);
        QTest::keyClick(&body, Qt::Key_Delete); // "alpha"'s line feed into the removal: "alpha" flashes
        flashed = body.viewport()->grab().toImage();
        const QColor contextFlash = over(DiffInk::contextFlash(dark), background);
        EXPECT_LT(distance(flashed.pixelColor(flashed.width() - 3, int(body.rowRect(1)->center().y())), contextFlash), 6);
        EXPECT_LT(distance(gutter->grab().toImage().pixelColor(2, int(body.rowRect(1)->center().y())), contextFlash), 6);
        EXPECT_LT(distance(flashed.pixelColor(flashed.width() - 3, int(removal.center().y())), over(DiffInk::removedWash(dark), background)), 6)
            << "the earlier flash moved";
        clock.advance(std::chrono::milliseconds(DiffBodyView::kFlashMilliseconds));
        flashed = body.viewport()->grab().toImage();
        EXPECT_LT(distance(flashed.pixelColor(flashed.width() - 3, int(body.rowRect(1)->center().y())), background), 4);
    }
    // Up to 999 the numbers take three digits; 1000 takes a fourth, two
    // digit widths wider (one per column).
    std::vector<Row> many;
    for (int line = 990; line <= 999; ++line) many.push_back({Kind::Context, line, line, "x", {}});
    body.showRows(many, true, false);
    EXPECT_EQ(gutter->digits(), 3);
    const int narrow = gutter->width();
    many.push_back({Kind::Context, 1000, 1000, "x", {}});
    body.showRows(many, true, false);
    EXPECT_EQ(gutter->digits(), 4);
    EXPECT_NEAR(gutter->width(), narrow + 2 * gutter->digitWidth(), 1.0);
    EXPECT_EQ(body.viewport()->geometry().left(), gutter->width()) << "the text moved over with it";
}

// Hunk rows stand 1.45 lines tall, a separator and its header 1.05 each
// with the header's label lifted across the two; other rows 1.2. The
// wash of a hunk row covers its whole height in pixels.
TEST_F(DiffBody, HunkRowsAreTallerAndASeparatorPairsWithItsHeader)
{
    const qreal line = body.lineHeight();
    ASSERT_GT(line, 5);
    EXPECT_NEAR(body.rowRect(0)->height(), line * 1.45, 0.01);
    EXPECT_NEAR(body.rowRect(1)->height(), line * 1.2, 0.01);
    // Text sits in the middle of its row.
    const QTextLine hunkLine = body.document()->findBlockByNumber(0).layout()->lineAt(0);
    // Qt places a line in 1/64 px steps: its top is half a step off at
    // most, twice that here.
    EXPECT_NEAR(hunkLine.y() * 2 + hunkLine.height(), line * 1.45, 1.0 / 64);

    const QImage image = body.viewport()->grab().toImage();
    // Over the canvas the body stands on (its palette's base here).
    const QColor hunkWash = over(DiffInk::hunkWash(false), body.viewport()->palette().color(QPalette::Base));
    int washed = 0;
    for (int y = 0; y < image.height(); ++y)
        washed += distance(image.pixelColor(image.width() - 3, y), hunkWash) < 6;
    EXPECT_NEAR(washed, line * 1.45, 1.5) << "the hunk wash fills the taller row";

    std::vector<Row> rows = sampleRows();
    rows.insert(rows.begin(), Row{Kind::Hunk, std::nullopt, std::nullopt, "   ", {}});
    rows.insert(rows.begin(), Row{Kind::Context, 1, 1, "zero", {}});
    body.showRows(rows, true, false);
    const qreal compact = line * 1.05;
    EXPECT_NEAR(body.rowRect(1)->height(), compact, 0.01) << "the separator";
    EXPECT_NEAR(body.rowRect(2)->height(), compact, 0.01) << "the header after it";
    const QTextLine header = body.document()->findBlockByNumber(2).layout()->lineAt(0);
    // Line positions are kept in 64ths of a pixel.
    EXPECT_NEAR(header.y(), (compact - header.height()) / 2 - std::round(compact * 0.5), 0.02) << "lifted half a row";
    EXPECT_NEAR(body.rowRect(3)->height(), line * 1.2, 0.01);
    // A row that stops being a hunk row drops its extra height.
    body.showRows(sampleRows(), true, false);
    EXPECT_NEAR(body.rowRect(2)->height(), line * 1.2, 0.01);
}

// A long diff replaces only its changed rows; up to 399 rows, or when the
// last row changes, it is shown anew; equal rows change nothing.
TEST_F(DiffBody, OnlyDiffsOfFourHundredRowsOrMoreAreSplicedWhereTheyChanged)
{
    const auto numbered = [](size_t count) {
        std::vector<Row> rows;
        for (size_t i = 0; i < count; ++i)
            rows.push_back({Kind::Context, int(i + 1), int(i + 1), "line " + std::to_string(i + 1), {}});
        return rows;
    };
    struct Case {
        size_t count;
        size_t changed;
        DiffBodyView::ApplyKind kind;
    };
    for (const Case &each : {Case{399, 200, DiffBodyView::ApplyKind::Full}, Case{400, 200, DiffBodyView::ApplyKind::Spliced},
                             Case{400, 399, DiffBodyView::ApplyKind::Full}, Case{400, 400, DiffBodyView::ApplyKind::Unchanged}}) {
        SCOPED_TRACE(std::to_string(each.count) + " rows, row " + std::to_string(each.changed));
        body.showRows(numbered(each.count), true, false);
        std::vector<Row> next = numbered(each.count);
        if (each.changed < each.count) {
            next[each.changed].kind = Kind::Addition;
            next[each.changed].oldLine.reset();
            next[each.changed].text = "changed";
        }
        const std::vector<Row> wanted = next;
        const auto kind = body.spliceRows(next);
        EXPECT_EQ(kind, each.kind);
        if (kind == DiffBodyView::ApplyKind::Full) continue;
        EXPECT_EQ(body.rows(), wanted);
        QString joined;
        for (size_t i = 0; i < wanted.size(); ++i) joined += (i ? QStringLiteral("\n") : QString()) + QString::fromStdString(wanted[i].text);
        EXPECT_EQ(body.bodyText(), joined);
        EXPECT_EQ(body.toPlainText(), joined);
        EXPECT_EQ(body.lineRanges().back().end(), joined.size());
    }
    EXPECT_EQ(DiffBodyView::rowSplice(numbered(5), numbered(5)), std::nullopt);
    EXPECT_EQ(DiffBodyView::rowSplice(numbered(5), numbered(6)), (DiffBodyView::RowSplice{5, 5, 5, 6}));

    // At the row limit a row added mid-way pushes the last row past the cut,
    // and a row taken away brings the next one in: the change is replaced,
    // the end trimmed or extended, and the text is what a full showing makes.
    const size_t limit = DiffDocument::kRowLimit;
    const auto cutAt = [&](std::vector<Row> rows) {
        rows.resize(limit);
        return rows;
    };
    std::vector<Row> added = numbered(limit + 1);
    added.insert(added.begin() + 10000, Row{Kind::Removal, 10001, std::nullopt, "line 10001", {}});
    added[10001].kind = Kind::Addition;
    added[10001].oldLine.reset();
    added[10001].text = "line 10001 typed";
    std::vector<Row> removed = numbered(limit + 1);
    removed.erase(removed.begin() + 10000);
    for (const auto &[name, next] : {std::pair{"a row added", cutAt(added)}, std::pair{"a row taken away", cutAt(removed)}}) {
        SCOPED_TRACE(name);
        body.showRows(numbered(limit), true, false);
        std::vector<Row> rows = next;
        EXPECT_EQ(body.spliceRows(rows), DiffBodyView::ApplyKind::Spliced);
        EXPECT_EQ(body.rows(), next);
        QString joined;
        for (size_t i = 0; i < next.size(); ++i) joined += (i ? QStringLiteral("\n") : QString()) + QString::fromStdString(next[i].text);
        EXPECT_TRUE(body.bodyText() == joined);
        EXPECT_TRUE(body.toPlainText() == joined);
        EXPECT_EQ(body.lineRanges().back().end(), joined.size());
    }
}

// Tab inserts the file's indent unit at the caret; Shift-Tab asks for the
// lines to shift left and inserts nothing.
TEST_F(DiffBody, TabInsertsTheFilesIndentUnitAndShiftTabShiftsLeft)
{
    std::vector<DiffLineCommand> commands;
    body.onLineCommand = [&](DiffLineCommand command) {
        commands.push_back(command);
        return true;
    };
    for (const auto &[indentation, unit] : {std::pair{IndentUnit{false, 4}, QStringLiteral("    ")},
                                           std::pair{IndentUnit{true, 4}, QStringLiteral("\t")}}) {
        body.indentSpec = indentation;
        edits.clear();
        caretAt(rowStart(1));
        QTest::keyClick(&body, Qt::Key_Tab);
        ASSERT_EQ(edits.size(), 1u);
        EXPECT_EQ(edits[0].second, unit);
        EXPECT_EQ(edits[0].first, (TextRange{0, 0}));
    }
    edits.clear();
    QTest::keyClick(&body, Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(&body, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_TRUE(edits.empty());
    EXPECT_EQ(commands, (std::vector<DiffLineCommand>{DiffLineCommand::ShiftLeft, DiffLineCommand::ShiftLeft}));
}

// Syntax colours of each side land on the rows that show its lines, hunk
// headers in their own faint ink; a span past its line's end is dropped.
TEST_F(DiffBody, SyntaxColoursOfBothSidesLandOnTheirRows)
{
    const RGBColor red{1, 0, 0, 1};
    const RGBColor blue{0, 0, 1, 1};
    DiffSyntaxColoring::SideSpans spans;
    spans.newSide[1] = {{{0, 5}, red}};
    spans.newSide[3] = {{{0, 50}, red}};
    spans.oldSide[2] = {{{0, 4}, blue}};
    body.setSpans(std::make_shared<const DiffSyntaxColoring::SideSpans>(spans));
    const auto colourAt = [&](int position) -> std::optional<QColor> {
        for (const auto &selection : body.extraSelections())
            if (selection.cursor.selectionStart() <= position && position < selection.cursor.selectionEnd())
                return selection.format.foreground().color();
        return std::nullopt;
    };
    EXPECT_EQ(colourAt(rowStart(1) + 2), QColor(Qt::red)) << "context row: new side line 1";
    EXPECT_EQ(colourAt(rowStart(2) + 1), QColor(Qt::blue)) << "removal row: old side line 2";
    EXPECT_EQ(colourAt(rowStart(0) + 1), DiffInk::hunkText(false));
    EXPECT_FALSE(colourAt(rowStart(4) + 1)) << "a span past the line's end";
    EXPECT_FALSE(colourAt(rowStart(3) + 1)) << "no span for new line 2";

    // Drawn: the context row's word in red.
    const QImage image = body.viewport()->grab().toImage();
    const QRectF row = *body.rowRect(1);
    int reddish = 0;
    for (int x = 0; x < image.width() / 2; ++x)
        for (int y = int(row.top()); y < int(row.bottom()); ++y) {
            const QColor pixel = image.pixelColor(x, y);
            reddish += pixel.red() > 150 && pixel.green() < 100 && pixel.blue() < 100;
        }
    EXPECT_GT(reddish, 5);
}

// Several selections placed together: typing and deleting replace each of
// them as one edit of the buffer; a selection on a removed row is not
// kept; Escape leaves one caret at the end of the last.
TEST_F(DiffBody, SeveralSelectionsAreReplacedTogether)
{
    body.placeCarets({{rowStart(1), 2}, {rowStart(2), 2}, {rowStart(4), 2}});
    ASSERT_EQ(body.extraSelectedRanges(), (std::vector<TextRange>{{rowStart(1), 2}})) << "the removed row's is dropped";
    EXPECT_EQ(body.caretRanges(), (std::vector<TextRange>{{rowStart(1), 2}, {rowStart(4), 2}}));
    QTest::keyClicks(&body, "x");
    ASSERT_EQ(multiEdits.size(), 1u);
    EXPECT_EQ(multiEdits[0].second, QStringLiteral("x"));
    EXPECT_EQ(multiEdits[0].first.size(), 2u);
    // Until the rows of the edited buffer land, the shown text trails it
    // and takes nothing more: its places would miss.
    EXPECT_TRUE(body.awaitingRows());
    const QString shown = body.bodyText();
    QTest::keyClicks(&body, "y");
    EXPECT_EQ(multiEdits.size(), 1u);
    EXPECT_TRUE(edits.empty());
    EXPECT_EQ(body.bodyText(), shown);
    body.showRows(sampleRows(), true, false);
    EXPECT_FALSE(body.awaitingRows());

    body.placeCarets({{rowStart(1), 2}, {rowStart(4), 2}});
    QTest::keyClick(&body, Qt::Key_Backspace);
    ASSERT_EQ(multiEdits.size(), 2u);
    EXPECT_EQ(multiEdits[1].second, QString());
    body.showRows(sampleRows(), true, false);

    body.placeCarets({{rowStart(1), 2}, {rowStart(4), 2}});
    QTest::keyClick(&body, Qt::Key_Escape);
    EXPECT_TRUE(body.extraSelectedRanges().empty());
    EXPECT_EQ(body.caretRanges(), (std::vector<TextRange>{{rowStart(4) + 2, 0}}));
}

// Emphasised characters of changed rows take colours that read on their
// strong background: the span's colour or, where none is set, the body's
// own, moved towards black in light appearance and white in dark; what
// lies outside the emphasis keeps its colour.
TEST_F(DiffBody, EmphasisedCharactersTakeTheirLegibleColours)
{
    std::vector<Row> rows = sampleRows();
    rows[2].emphasis = {{0, 2}}; // "be" of the removed "beta"
    rows[3].emphasis = {{0, 4}}; // all of "BETA"
    const RGBColor yellow{1, 0.9, 0.2, 1};
    const RGBColor navy{0.05, 0.05, 0.3, 1};
    DiffSyntaxColoring::SideSpans spans;
    spans.newSide[2] = {{{0, 2}, yellow}};
    spans.oldSide[2] = {{{0, 4}, navy}};
    const auto colourAt = [&](int position) -> std::optional<QColor> {
        std::optional<QColor> found; // the last overlay wins
        for (const auto &selection : body.extraSelections())
            if (selection.cursor.selectionStart() <= position && position < selection.cursor.selectionEnd() &&
                selection.format.hasProperty(QTextFormat::ForegroundBrush))
                found = selection.format.foreground().color();
        return found;
    };
    const auto qcolour = [](const RGBColor &c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)); };
    const auto rgb = [](const QColor &c) { return RGBColor{c.redF(), c.greenF(), c.blueF(), c.alphaF()}; };
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QPalette colours = body.palette();
        const QColor base = dark ? QColor(40, 40, 60) : QColor(200, 200, 200);
        colours.setColor(QPalette::Text, base);
        body.setPalette(colours);
        body.showRows(rows, true, dark);
        body.setSpans(nullptr);
        body.setSpans(std::make_shared<const DiffSyntaxColoring::SideSpans>(spans));
        const int added = rowStart(3);
        const int removed = rowStart(2);
        EXPECT_EQ(colourAt(added), qcolour(DiffSyntaxColoring::legibleOnEmphasis(yellow, dark)));
        EXPECT_EQ(colourAt(added + 3), qcolour(DiffSyntaxColoring::legibleOnEmphasis(rgb(base), dark)))
            << "no span there: the body's own colour";
        EXPECT_EQ(colourAt(removed + 1), qcolour(DiffSyntaxColoring::legibleOnEmphasis(navy, dark)));
        EXPECT_EQ(colourAt(removed + 3), qcolour(navy)) << "outside the emphasis";
        if (dark) EXPECT_NE(colourAt(removed + 1), qcolour(navy)) << "navy does not read on red in the dark";
        else EXPECT_NE(colourAt(added), qcolour(yellow)) << "yellow does not read on green in the light";
    }
}

// A mouse wheel moves the diff by three lines of 1.2 times the font's
// line height, rounded, however tall the rows it passes; a pixel scroll
// lands to the pixel, not on the nearest row.
TEST_F(DiffBody, TheWheelStepsThreeLinesAndPixelScrollsLandWithinHalfAPoint)
{
    std::vector<Row> rows;
    for (int i = 1; i <= 300; ++i) {
        if (i % 25 == 1) rows.push_back({Kind::Hunk, std::nullopt, std::nullopt, "@@ -" + std::to_string(i) + " @@", {}});
        rows.push_back({Kind::Context, i, i, "line " + std::to_string(i), {}});
    }
    body.showRows(rows, true, false);
    QApplication::processEvents();
    const int step = body.wheelStep();
    EXPECT_EQ(step, 3 * int(std::lround(body.lineHeight() * 1.2)));
    // Row 25 stays within reach of the top row throughout (rows further
    // than two screens away are not measured exactly).
    const auto topOf = [&](size_t row) { return body.rowRect(row)->top(); };
    const qreal start = topOf(25);
    for (int turn = 1; turn <= 7; ++turn) {
        QWheelEvent wheel(QPointF(50, 50), body.viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(body.viewport(), &wheel);
        EXPECT_NEAR(topOf(25), start - turn * step, 0.5) << "turn " << turn;
    }
    const size_t near = size_t(body.firstShownBlock().blockNumber()) + 6;
    const qreal before = topOf(near);
    body.scrollByPixels(-37.3);
    EXPECT_NEAR(topOf(near), before + 37.3, 0.5);
    body.scrollByPixels(123.4);
    EXPECT_NEAR(topOf(near), before + 37.3 - 123.4, 0.5);
    // Revealing a row scrolls as little as leaves 8 points around it.
    body.revealRow(250, 8);
    EXPECT_NEAR(body.rowRect(250)->bottom(), body.viewport()->height() - body.subRowOffset() - 8, 0.5);
    body.revealRow(200, 8);
    EXPECT_NEAR(body.rowRect(200)->top(), 8, 0.5);
    const qreal settled = body.rowRect(200)->top();
    body.revealRow(201, 8);
    EXPECT_EQ(body.rowRect(200)->top(), settled) << "a row in view does not move";
    // A scroll by the scroll bar shows whole rows again.
    body.verticalScrollBar()->setValue(body.verticalScrollBar()->value() + 1);
    EXPECT_EQ(body.subRowOffset(), 0);
}

// One caret indicator per caret on an editable row, 2 wide, at most a line
// tall and centred on it; none for a selection, for a body without focus
// or one that cannot be edited.
TEST_F(DiffBody, CaretsAreIndicatorsOnEditableRowsOnlyWhileTheBodyCanTakeTyping)
{
    body.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&body));
    body.setFocus();
    const auto shown = [&] {
        std::vector<QRect> frames;
        for (size_t i = 0; i < body.caretsInUse(); ++i) frames.push_back(body.caretIndicators().at(i)->geometry());
        return frames;
    };
    caretAt(rowStart(1) + 2);
    ASSERT_EQ(body.caretsInUse(), 1u);
    EXPECT_EQ(shown(), body.caretFrames());
    const QRect frame = shown().front();
    const QRectF row = *body.rowRect(1);
    EXPECT_EQ(frame.width(), 2);
    EXPECT_LE(frame.height(), std::lround(body.lineHeight()));
    // The frame's top and height are each rounded to whole pixels (half a
    // pixel off at most, a quarter for the height's half), the line inside
    // its row to Qt's 1/64 px. QRect::center() rounds down on top of that.
    EXPECT_NEAR(frame.top() + frame.height() / 2.0, row.center().y(), 0.5 + 0.25 + 1.0 / 64);
    QTextCursor probe(body.document());
    probe.setPosition(rowStart(1) + 2);
    EXPECT_NEAR(frame.left(), body.cursorRect(probe).left() - 1, 1);

    body.placeCarets({{rowStart(1), 0}, {rowStart(3) + 1, 0}, {rowStart(4) + 2, 0}});
    EXPECT_EQ(body.caretsInUse(), 3u);
    EXPECT_EQ(shown(), body.caretFrames());
    const size_t pool = body.caretIndicators().size();

    select(rowStart(1), rowStart(1) + 3);
    EXPECT_EQ(body.caretsInUse(), 0u) << "a selection draws no caret";
    caretAt(rowStart(4));
    EXPECT_EQ(body.caretsInUse(), 1u);
    EXPECT_EQ(body.caretIndicators().size(), pool) << "the pool never shrinks";
    for (size_t i = 1; i < pool; ++i) EXPECT_TRUE(body.caretIndicators()[i]->isHidden());

    // Hidden while another window is active, back when this one is.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(body.caretsInUse(), 0u);
    body.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&body));
    EXPECT_EQ(body.caretsInUse(), 1u);

    body.clearFocus();
    EXPECT_EQ(body.caretsInUse(), 0u);
    EXPECT_TRUE(body.caretIndicators().front()->isHidden());
    body.setFocus();
    EXPECT_EQ(body.caretsInUse(), 1u);
    body.showRows(sampleRows(), false, false);
    caretAt(rowStart(1));
    EXPECT_EQ(body.caretsInUse(), 0u) << "a diff that takes no edits shows no caret";
}

// The I-beam belongs to the visible editable rows only; without rows the
// whole visible area is one region.
TEST_F(DiffBody, CursorRegionsCoverTheVisibleEditableRows)
{
    std::vector<std::ptrdiff_t> regionRows;
    for (const auto &region : body.cursorRegions()) {
        regionRows.push_back(region.row);
        EXPECT_EQ(region.rect, QRectF(0, body.rowRect(size_t(region.row))->top(), body.viewport()->width(),
                                      body.rowRect(size_t(region.row))->height()));
    }
    EXPECT_EQ(regionRows, (std::vector<std::ptrdiff_t>{1, 3, 4}));
    EXPECT_EQ(body.cursorAt(body.rowRect(2)->center().toPoint()), Qt::ArrowCursor);
    EXPECT_EQ(body.cursorAt(body.rowRect(3)->center().toPoint()), Qt::IBeamCursor);
    EXPECT_EQ(body.cursorAt(QPoint(10, body.viewport()->height() - 2)), Qt::IBeamCursor) << "below every row";

    body.showRows({}, true, false);
    const auto whole = body.cursorRegions();
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole.front().row, -1);
    EXPECT_EQ(whole.front().rect, QRectF(body.viewport()->rect()));
}

// The window's ask items open the context menu, then a separator, then
// the edit items.
TEST_F(DiffBody, TheContextMenuOpensWithTheAskItems)
{
    std::unique_ptr<QMenu> plain(body.makeContextMenu());
    ASSERT_FALSE(plain->actions().isEmpty());
    EXPECT_EQ(plain->actions().front()->text(), "Undo");

    body.selectionAskItems = [] {
        return QList<QAction *>{new QAction(QStringLiteral("Ask Assistant")), new QAction(QStringLiteral("Ask Assistant in New Tab"))};
    };
    std::unique_ptr<QMenu> menu(body.makeContextMenu());
    const QList<QAction *> items = menu->actions();
    ASSERT_GE(items.size(), 4);
    EXPECT_EQ(items[0]->text(), "Ask Assistant");
    EXPECT_EQ(items[1]->text(), "Ask Assistant in New Tab");
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[3]->text(), "Undo");
    EXPECT_EQ(items[0]->parent(), menu.get()) << "the menu owns what it was given";
}

// The gutter: two columns of at least three digits, 8 points around and
// between them; numbers tinted by row kind; a hunk row with an expander
// shows an arrow and takes clicks (pointing hand, a button for assistive
// technology with its label), one without shows "⋯".
TEST_F(DiffBody, TheGutterNumbersRowsAndOffersItsExpanders)
{
    const qreal digit = QFontMetricsF(gutter->font()).horizontalAdvance(QLatin1Char('8'));
    EXPECT_EQ(gutter->digits(), 3);
    EXPECT_EQ(gutter->width(), int(std::ceil(6 * digit + 24)));
    EXPECT_DOUBLE_EQ(gutter->oldRight(), 8 + 3 * digit);
    EXPECT_DOUBLE_EQ(gutter->newRight(), 16 + 6 * digit);

    // The expanders are the application's own symbols; the double arrow
    // is drawn so that its ink stands 1.21 times as tall as a single one's.
    for (const char *name : {"arrow.up", "arrow.down", "arrow.up.and.down"}) EXPECT_TRUE(FileGlyphs::hasSymbol(name)) << name;
    EXPECT_EQ(DiffGutterView::symbolInkSize(DiffExpansion::Direction::Up, 64),
              DiffGutterView::symbolInkSize(DiffExpansion::Direction::Down, 64));
    const qreal single = DiffGutterView::symbolInkSize(DiffExpansion::Direction::Up, 64).height();
    ASSERT_GT(single, 0);
    EXPECT_NEAR(DiffGutterView::symbolInkSize(DiffExpansion::Direction::All, 64 * DiffGutterView::arrowScale()).height(),
                single * 1.21, 2.0);

    const QColor context = DiffGutterView::numberColour(Kind::Context, true);
    EXPECT_EQ(context, QColor::fromRgbF(86 / 255.f, 95 / 255.f, 137 / 255.f, 0.55f));
    EXPECT_EQ(DiffGutterView::numberColour(Kind::Context, false), QColor::fromRgbF(200 / 255.f, 204 / 255.f, 212 / 255.f, 0.9f));
    const QColor added = DiffGutterView::numberColour(Kind::Addition, true);
    EXPECT_NEAR(added.redF(), context.redF() + (DiffInk::added(true).redF() - context.redF()) * 0.35, 0.01);
    EXPECT_NEAR(added.alphaF(), 0.7, 0.01) << "alpha raised by 0.15";
    EXPECT_NE(DiffGutterView::numberColour(Kind::Removal, false), DiffGutterView::numberColour(Kind::Addition, false));

    struct Label {
        DiffExpansion::Direction direction;
        int lower, upper;
        const char *text;
    };
    for (const Label &label : {Label{DiffExpansion::Direction::Up, 1, 45, "Expand 20 lines up"},
                               Label{DiffExpansion::Direction::Down, 10, 14, "Expand 5 lines down"},
                               Label{DiffExpansion::Direction::All, 7, 7, "Expand 1 hidden line"},
                               Label{DiffExpansion::Direction::All, 7, 9, "Expand 3 hidden lines"}})
        EXPECT_EQ(DiffGutterView::expanderLabel(label.direction, label.lower, label.upper), label.text);

    // Row 0 is a hunk row: first without an expander, then with one.
    const QRectF hunk = *body.rowRect(0);
    const auto inkAt = [&](const QImage &image) {
        int ink = 0;
        for (int x = 0; x < image.width(); ++x)
            for (int y = int(hunk.top()) + 2; y < int(hunk.bottom()) - 2; ++y)
                ink += distance(image.pixelColor(x, y), image.pixelColor(1, int(hunk.center().y()))) > 40;
        return ink;
    };
    const int dots = inkAt(gutter->grab().toImage());
    EXPECT_GT(dots, 0) << "the ellipsis";
    EXPECT_TRUE(gutter->expanderHits().empty());

    std::vector<DiffExpansion::Expander> expanded;
    const DiffExpansion::Expander up{0, DiffExpansion::Direction::Up, {1, 45}};
    gutter->expanders = [&] { return std::vector<DiffExpansion::Expander>{up}; };
    gutter->onExpand = [&](const DiffExpansion::Expander &expander) { expanded.push_back(expander); };
    const QImage withArrow = gutter->grab().toImage();
    ASSERT_EQ(gutter->expanderHits().size(), 1u);
    EXPECT_GT(inkAt(withArrow), dots) << "an arrow is taller than three dots";
    QTest::mouseMove(gutter, QPoint(gutter->width() / 2, int(hunk.center().y())));
    EXPECT_EQ(gutter->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(gutter, Qt::LeftButton, {}, QPoint(gutter->width() / 2, int(hunk.center().y())));
    ASSERT_EQ(expanded.size(), 1u);
    EXPECT_EQ(expanded.front(), up);

    QAccessibleInterface *column = QAccessible::queryAccessibleInterface(gutter);
    ASSERT_TRUE(column);
    ASSERT_EQ(column->childCount(), 1);
    QAccessibleInterface *button = column->child(0);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->text(QAccessible::Name), "Expand 20 lines up");
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(expanded.size(), 2u);
}

// With wrapping on, a long row wraps at the view's width and each of its
// lines is as tall as a row, its text in the middle; off, it is one line
// again.
TEST_F(DiffBody, WrappedRowsGiveEachLineARowsHeight)
{
    std::string longText;
    for (int i = 0; i < 60; ++i) longText += "word" + std::to_string(i) + " ";
    std::vector<Row> rows{{Kind::Context, 1, 1, "short", {}}, {Kind::Addition, std::nullopt, 2, longText, {}},
                          {Kind::Context, 2, 3, "end", {}}};
    body.showRows(rows, true, false);
    EXPECT_FALSE(body.wraps());
    body.setWraps(true);
    QApplication::processEvents();
    const QTextBlock block = body.document()->findBlockByNumber(1);
    const QRectF rect = *body.rowRect(1); // lays the row out
    ASSERT_TRUE(block.layout());
    const int lines = block.layout()->lineCount();
    ASSERT_GT(lines, 1);
    const qreal each = body.rowLine(1).height;
    EXPECT_NEAR(rect.height(), lines * each, 0.01);
    for (int i = 0; i < lines; ++i) {
        const QTextLine line = block.layout()->lineAt(i);
        EXPECT_NEAR(line.y(), i * each + (each - line.height()) / 2, 0.02) << "line " << i; // 1/64 pt steps
    }
    EXPECT_NEAR(body.rowRect(2)->top(), rect.bottom(), 0.01);

    // The first width after wrapping was turned on applies at once; a live
    // resize after it re-wraps once it pauses for 0.12 s.
    const auto linesNow = [&] {
        body.rowRect(1);
        return body.document()->findBlockByNumber(1).layout()->lineCount();
    };
    body.resize(460, 300);
    QApplication::processEvents();
    EXPECT_FALSE(body.wrapWidthPending());
    EXPECT_EQ(body.wrappedAtWidth(), body.viewport()->width());
    const int wrapped = linesNow();
    EXPECT_GT(wrapped, lines) << "narrower at once";
    for (const int width : {420, 360, 300}) {
        body.resize(width, 300);
        QApplication::processEvents();
        clock.advance(std::chrono::milliseconds(DiffBodyView::kWrapWidthDelayMilliseconds - 1));
        EXPECT_EQ(linesNow(), wrapped) << width << ": still as it was wrapped";
        EXPECT_TRUE(body.wrapWidthPending());
        EXPECT_FALSE(body.horizontalScrollBar()->isVisible()) << width << ": a held width never scrolls sideways";
    }
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(body.wrappedAtWidth(), body.viewport()->width());
    EXPECT_GT(linesNow(), wrapped) << "re-wrapped at the narrower width";
    // The longer text may bring the vertical scroll bar, which narrows the
    // viewport once more: a second pause wraps at that width, and no more.
    QApplication::processEvents();
    for (int pause = 0; pause < 2 && body.wrapWidthPending(); ++pause) {
        clock.advance(std::chrono::milliseconds(DiffBodyView::kWrapWidthDelayMilliseconds));
        QApplication::processEvents();
    }
    EXPECT_FALSE(body.wrapWidthPending());
    EXPECT_EQ(body.wrappedAtWidth(), body.viewport()->width());
    // Back to the width it is wrapped at before the pause: nothing is due.
    const int narrow = body.width();
    body.resize(narrow + 40, 300);
    QApplication::processEvents();
    EXPECT_TRUE(body.wrapWidthPending());
    body.resize(narrow, 300);
    QApplication::processEvents();
    EXPECT_FALSE(body.wrapWidthPending());

    body.setWraps(false);
    QApplication::processEvents();
    body.rowRect(1);
    EXPECT_EQ(body.document()->findBlockByNumber(1).layout()->lineCount(), 1);
    body.resize(500, 300);
    QApplication::processEvents();
    EXPECT_FALSE(body.wrapWidthPending()) << "a diff that does not wrap never waits for a width";
}


TEST(DiffInk, TheHunkWashIsTheGitPalettesHunkBand)
{
    for (const bool dark : {false, true}) {
        const RGBColor band = GitChangeColor::hunkBand(dark);
        const QColor wash = DiffInk::hunkWash(dark);
        EXPECT_NEAR(wash.redF(), band.red, 0.01) << dark;
        EXPECT_NEAR(wash.greenF(), band.green, 0.01) << dark;
        EXPECT_NEAR(wash.blueF(), band.blue, 0.01) << dark;
        EXPECT_NEAR(wash.alphaF(), dark ? 0.16 : 0.25, 0.01);
    }
}

} // namespace
} // namespace tamb
