// The diff body's one edit gate: edits on the file's own lines are shown
// and handed on with their buffer range; every edit path is refused on
// removed and hunk rows before anything shows (beep, flash, announcement);
// carets keep off locked rows; a selection across one deletes its islands;
// deletion takes whole grapheme clusters. Row washes and gutter numbers are
// checked in pixels, light and dark.

#include "git/diff/view/DiffBodyView.h"
#include "git/diff/view/DiffGutterView.h"
#include "git/diff/view/DiffInk.h"

#include "editor/palette/EditorPalette.h"

#include <QtCore/QMimeData>
#include <QtGui/QAccessible>
#include <QtGui/QClipboard>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QTextBlock>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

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
    DiffBodyView body;
    DiffGutterView *gutter = new DiffGutterView(&body);
    std::u16string buffer = u"alpha\nBETA\ngamma";
    std::vector<std::pair<TextRange, QString>> edits;
    std::vector<std::pair<std::vector<TextRange>, QString>> multiEdits;

    DiffBody()
    {
        body.resize(500, 300);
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

    caretAt(rowStart(3)); // start of the added "BETA"
    QTest::keyClick(&body, Qt::Key_Return);
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[1].first, (TextRange{6, 0})); // "alpha\n" in the buffer
    EXPECT_EQ(body.rows().size(), 6u);
    EXPECT_EQ(body.refusalCount(), 0);
}

// Each way text can change, tried on a caret or selection in the removed
// row: nothing changes, and the refusal is told.
TEST_F(DiffBody, EveryEditPathIsRefusedOnARemovedRowBeforeAnythingShows)
{
    const QString before = body.bodyText();
    // A selection inside the removed row (carets never rest there).
    const int removed = rowStart(2) + 1;
    const auto caretAt = [&](int at) { select(at, at + 2); };
    struct Path {
        const char *name;
        std::function<void()> run;
    };
    const std::vector<Path> paths = {
        {"key", [&] { caretAt(removed); QTest::keyClicks(&body, "x"); }},
        {"backspace", [&] { caretAt(removed); QTest::keyClick(&body, Qt::Key_Backspace); }},
        {"delete", [&] { caretAt(removed); QTest::keyClick(&body, Qt::Key_Delete); }},
        {"input method", [&] {
             caretAt(removed);
             QInputMethodEvent commit;
             commit.setCommitString(QStringLiteral("\u00E9"));
             QApplication::sendEvent(&body, &commit);
         }},
        {"paste", [&] {
             caretAt(removed);
             QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
             QTest::keyClick(&body, Qt::Key_V, Qt::ControlModifier);
         }},
        {"cut", [&] { select(rowStart(2), rowStart(2) + 3); QTest::keyClick(&body, Qt::Key_X, Qt::ControlModifier); }},
        {"drop", [&] {
             QMimeData data;
             data.setText(QStringLiteral("dropped"));
             const QPoint at = body.cursorRect(QTextCursor(body.document()->findBlockByNumber(2))).center() +
                               QPoint(4, 0);
             QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(body.viewport(), &enter);
             QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(body.viewport(), &drop);
             ASSERT_TRUE(drop.isAccepted());
         }},
        {"accessibility", [&] {
             caretAt(removed);
             QAccessibleInterface *access = QAccessible::queryAccessibleInterface(&body);
             ASSERT_TRUE(access);
             if (QAccessibleEditableTextInterface *editable = access->editableTextInterface())
                 editable->insertText(removed, QStringLiteral("spoken"));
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
        {
            EXPECT_EQ(body.refusalCount(), refusals + 1);
            EXPECT_EQ(body.refusedRow(), std::optional<size_t>(2));
            EXPECT_EQ(body.lastAnnouncement(), QStringLiteral("Removed lines can\u2019t be edited"));
        }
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
    QTest::qWait(DiffBodyView::kFlashMilliseconds / 2);
    EXPECT_TRUE(body.refusedRow());
    QTest::qWait(DiffBodyView::kFlashMilliseconds);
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
}

TEST_F(DiffBody, ASelectionAcrossARemovedRowDeletesItsTwoIslands)
{
    select(rowStart(1) + 2, rowStart(3) + 2); // "pha\nbeta\nBE"
    QTest::keyClick(&body, Qt::Key_Delete);
    ASSERT_EQ(multiEdits.size(), 1u);
    EXPECT_EQ(multiEdits[0].first, (std::vector<TextRange>{{2, 4}, {6, 2}}));
    EXPECT_EQ(multiEdits[0].second, QString());
    EXPECT_EQ(body.refusalCount(), 0);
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
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QPalette colours = body.palette();
        colours.setColor(QPalette::Base, EditorPalette::background(dark));
        body.setPalette(colours);
        body.viewport()->setPalette(colours);
        body.showRows(sampleRows(), true, dark);
        const QImage image = body.viewport()->grab().toImage();
        const QColor background = EditorPalette::background(dark);
        auto pixelOfRow = [&](size_t row) {
            const QRectF rect = *body.rowRect(row);
            return image.pixelColor(image.width() - 3, int(rect.center().y()));
        };
        EXPECT_LT(distance(pixelOfRow(1), background), 4);
        EXPECT_LT(distance(pixelOfRow(2), over(DiffInk::removedWash(dark), background)), 6);
        EXPECT_LT(distance(pixelOfRow(3), over(DiffInk::addedWash(dark), background)), 6);
        EXPECT_LT(distance(pixelOfRow(0), over(DiffInk::hunkWash(dark), background)), 6);
        // The edge line above the removal run.
        const QRectF removal = *body.rowRect(2);
        EXPECT_LT(distance(image.pixelColor(image.width() - 3, qRound(removal.top())),
                           over(DiffInk::removedFlash(dark), over(DiffInk::removedWash(dark), background))),
                  6);
        // A refused edit flashes its row.
        select(rowStart(2), rowStart(2) + 1);
        QTest::keyClicks(&body, "x");
        const QImage flashed = body.viewport()->grab().toImage();
        EXPECT_LT(distance(flashed.pixelColor(flashed.width() - 3, int(removal.center().y())),
                           over(DiffInk::removedFlash(dark), background)),
                  6);
        QTest::qWait(DiffBodyView::kFlashMilliseconds + 50);
    }
    const int narrow = gutter->width();
    std::vector<Row> many;
    for (int line = 990; line <= 1000; ++line) many.push_back({Kind::Context, line, line, "x", {}});
    body.showRows(many, true, false);
    EXPECT_GT(gutter->width(), narrow);
}

} // namespace
} // namespace tamb
