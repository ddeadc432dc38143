// What keys in the editor of a real window (offscreen, with the content
// views the application installs) draw: the text they change, not the
// layers the pane lays over it.

#include "shell/tests/EditorWindowFixture.h"

#include "WordloomTextView/textview/TextView.h"

#include <QtGui/QPaintEvent>

#include <string>

namespace tamb::shell {
namespace {


struct EditorWindowPaint : EditorWindowFixture {
    EditorWindowPaint() : EditorWindowFixture("editor-paint") {}
};

struct Painted : QObject {
    int64_t pixels = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            for (const QRect &rect : static_cast<QPaintEvent *>(event)->region()) pixels += int64_t(rect.width()) * rect.height();
        return false;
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
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    Painted painted;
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
    // or so here; three of them stay under one whole view.
    EXPECT_LT(painted.pixels, shown) << "the scrolled text was drawn whole";
}

} // namespace
} // namespace tamb::shell
