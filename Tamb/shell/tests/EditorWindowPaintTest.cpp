// What keys in the editor of a real window (offscreen, with the content
// views the application installs) draw: the text they change, not the
// layers the pane lays over it; what they read of the text; and that the
// pane's column around the editor is not built again for them.

#include "shell/tests/EditorWindowFixture.h"

#include "foundation/testing/PaintedArea.h"
#include "foundation/testing/ShownAsFresh.h"
#include "look/palette/EditorPalette.h"
#include "shell/MenuBarView.h"
#include "window/view/titles/TopBarScrim.h"
#include "editor/host/EditorHighlightView.h"
#include "editor/host/EditorHighlighting.h"
#include "syntax/TreeSitterHighlighter.h"
#include "foundation/ScrollSmoother.h"

#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/timing/GlideFrameDriver.h"


#include <QtGui/QBackingStore>

#include <algorithm>
#include <cstdlib>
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

// A Return at the bottom edge of the view scrolls the text a line, in a
// file with colours (Python) and one without (plain text): what was drawn
// moves up, under the pane's top band too, and only the rows that change
// are drawn, with the band over the text and the pane's idle overlays (the
// corner pills' row, the find wrap indicator) as the application lays
// them. Each Return's scroll and glides run to their end; the window then
// shows what a whole new paint of it draws.
struct EditorScrollPaint : EditorWindowPaint, ::testing::WithParamInterface<const char *> {};

TEST_P(EditorScrollPaint, AReturnThatScrollsTheTextDrawsOnlyTheRowsItChanges)
{
    std::string text;
    for (int line = 0; line < 200; ++line) text += "value_" + std::to_string(line) + " = " + std::to_string(line) + "\n";
    openEditorWindow(GetParam(), text);
    wordloom::TextView *view = editor->textView();
    ScrollSmoother *smoother = editor->coordinator().smoother.get();
    // The frames a Return starts (the view's scroll, the rows and the caret
    // gliding into place) have all run.
    const auto framesEnded = [&] { return !(smoother && smoother->linkRunning()) && !view->glideDriver().isRunning(); };
    // Down to the bottom edge: Returns until one scrolls.
    const double top = view->scrollOrigin().y();
    for (int key = 0; key < 80 && view->scrollOrigin().y() == top; ++key) {
        QTest::keyClick(view, Qt::Key_Return);
        QApplication::processEvents();
    }
    ASSERT_NE(view->scrollOrigin().y(), top) << "no Return scrolled the text";
    // The Returns' colours have all landed (a reparse past a key's budget
    // lands later, from the background, and is no measured key's paint),
    // and so have the language's queries, compiled on a worker the first
    // time a process shows Python: the text is drawn plain until then.
    syntax::TreeSitterHighlighter &highlighter = editor->coordinator().highlighting->highlighter();
    EXPECT_TRUE(runUntil([&] {
        highlighter.waitForBackgroundParsesBlocking();
        return !highlighter.queriesPending() && !highlighter.pendingPrepareGen() && !highlighter.editUnsettled() && framesEnded();
    })) << "the Returns' colours came";
    ASSERT_TRUE(runUntil([&] { return tamb::testing::shownAsFresh(*window); })) << "the text never settled to a whole new paint of it";
    TopBarScrim *band = column->topScrim();
    ASSERT_TRUE(band && band->isVisible()) << "the pane shows no top band";
    tamb::testing::PaintedArea painted;
    const int64_t shown = int64_t(view->viewport()->width()) * view->viewport()->height();
    for (int key = 0; key < 3; ++key) {
        const double before = view->scrollOrigin().y();
        const int64_t drawn = painted.pixels;
        view->documentSurface()->installEventFilter(&painted);
        QTest::keyClick(view, Qt::Key_Return);
        ASSERT_TRUE(runUntil([&] { return view->scrollOrigin().y() != before && framesEnded(); }))
            << "Return " << key << " did not scroll the text, or its frames never ended";
        QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
        view->documentSurface()->removeEventFilter(&painted);
        // A whole view is drawn when the scroll draws the text again.
        EXPECT_LT(painted.pixels - drawn, shown) << "Return " << key << " drew the scrolled text whole";
        EXPECT_TRUE(runUntil([&] { return tamb::testing::shownAsFresh(*window); }))
            << "after Return " << key << " the window shows what a whole new paint would not";
    }
    EXPECT_LT(view->documentSurface()->mapTo(window, QPoint()).y(), band->mapTo(window, QPoint()).y() + band->height())
        << "the text did not scroll under the band";
    // A line's scroll draws the rows below the caret (drawn again as they
    // glide down), the line it brings in and the text under the band, about
    // half a view; three scrolls drawn whole would draw well over three.
    EXPECT_LT(painted.pixels, 2 * shown) << "the scrolled text was drawn whole";
}

INSTANTIATE_TEST_SUITE_P(Files, EditorScrollPaint, ::testing::Values("scroll.py", "scroll.txt"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param).substr(7) == "py" ? "Python" : "PlainText"; });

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

// A long file scrolled to its middle, in the Light or the Dark appearance.
struct EditorBandPaint : EditorWindowPaint, ::testing::WithParamInterface<bool> {
    // How far a pixel lies from the editor's background, the largest of
    // its three channels.
    static int inkOf(QRgb pixel, QColor ground)
    {
        return std::max({std::abs(qRed(pixel) - ground.red()), std::abs(qGreen(pixel) - ground.green()),
                         std::abs(qBlue(pixel) - ground.blue())});
    }
    // Of the window's rows from `top` to `bottom` (exclusive), between
    // `left` and `right`: the strongest ink, and the steepest step of ink
    // between two neighbouring pixels of a row.
    struct Ink {
        int strongest = 0;
        int steepest = 0;
        double sharpness() const { return strongest > 0 ? double(steepest) / strongest : 0; }
    };
    static Ink inkIn(const QImage &shown, QColor ground, int top, int bottom, int left, int right)
    {
        Ink ink;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                const int here = inkOf(shown.pixel(x, y), ground);
                ink.strongest = std::max(ink.strongest, here);
                if (x + 1 < right) ink.steepest = std::max(ink.steepest, std::abs(here - inkOf(shown.pixel(x + 1, y), ground)));
            }
        return ink;
    }
};

// Text scrolled up under the pane's top band (its title) shows through it,
// fading into the editor's background towards the top and softening there,
// as sharp as ever below the band; a key typed below the band draws only
// its rows and none of the band, and leaves the window as a whole new
// paint of it would draw it, as do a save, which paints the band again
// over the same text, and Page Down, which draws the text beneath it.
TEST_P(EditorBandPaint, TextScrolledUnderThePanesTopBandFadesAndSoftensIntoIt)
{
    const bool dark = GetParam();
    ApplicationPaletteScope palette;
    if (dark) palette.setDark();
    std::string text;
    for (int line = 1; line <= 300; ++line)
        text += "line " + std::to_string(line) + " the quick brown fox jumps over the lazy dog HHHH MMMM\n";
    openEditorWindow("long.txt", text);
    wordloom::TextView *view = editor->textView();
    ASSERT_TRUE(tamb::testing::runUntil([&] { return QApplication::focusWidget() == view; })) << "the editor never took the keyboard";
    const auto key = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        if (modifiers != Qt::NoModifier) window->menuBarView()->validateAll();
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    };
    // Page Down (which moves the text, not the caret) into the file's
    // middle, and a click in the text there puts the caret in it.
    for (int page = 0; page < 5; ++page) {
        const double before = view->scrollOrigin().y();
        key(Qt::Key_PageDown);
        ASSERT_TRUE(tamb::testing::runUntil([&] { return view->scrollOrigin().y() != before; })) << "Page Down scrolled nothing";
    }
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(view->viewport()->width() / 2, view->viewport()->height() / 2));
    key(Qt::Key_X);
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    ASSERT_GT(view->scrollOrigin().y(), 1000) << "the keys did not scroll to the file's middle";
    ASSERT_TRUE(pane->isDirty()) << "the key did not reach the text";
    TopBarScrim *band = column->topScrim();
    ASSERT_TRUE(band && band->isVisible()) << "the pane shows no top band";
    const QColor ground = EditorPalette::background(dark);

    // The scroll's repaints land (the window's pixels are then those of a
    // whole new paint of it).
    ASSERT_TRUE(tamb::testing::runUntil([&] { return tamb::testing::shownAsFresh(*window); }))
        << "the window's pixels never settled to those of a whole new paint";
    const auto shown = [&] {
        QBackingStore *store = window->backingStore();
        EXPECT_TRUE(store && store->paintDevice() && store->paintDevice()->devType() == QInternal::Image);
        if (!store || !store->paintDevice() || store->paintDevice()->devType() != QInternal::Image) return QImage();
        return static_cast<const QImage *>(store->paintDevice())->convertToFormat(QImage::Format_RGB32);
    };
    const QImage pixels = shown();
    ASSERT_FALSE(pixels.isNull());
    // Clear of the band's title at its left and its buttons at its right,
    // where the text runs under it alone.
    const QPoint bandAt = band->mapTo(window, QPoint(0, 0));
    const int left = bandAt.x() + band->width() / 4, right = bandAt.x() + band->width() * 3 / 4;
    const int half = band->height() / 2;
    const Ink upper = inkIn(pixels, ground, bandAt.y(), bandAt.y() + half, left, right);
    const Ink lower = inkIn(pixels, ground, bandAt.y() + half, bandAt.y() + band->height(), left, right);
    const QPoint textAt = view->viewport()->mapTo(window, QPoint(0, 0));
    const int contentTop = bandAt.y() + band->height() + 40;
    ASSERT_GT(textAt.y() + view->viewport()->height(), contentTop + 100);
    const Ink content = inkIn(pixels, ground, contentTop, contentTop + 100, left, right);

    ASSERT_GT(content.strongest, 100) << "no text is drawn below the band";
    EXPECT_GT(upper.strongest, 8) << "no text shows through the band's upper half";
    EXPECT_GT(lower.strongest, 8) << "no text shows through the band's lower half";
    EXPECT_LT(upper.strongest, lower.strongest) << "the text does not fade towards the band's top";
    EXPECT_LT(lower.strongest, content.strongest) << "the text under the band is not faded";
    EXPECT_LT(upper.sharpness(), 0.8 * content.sharpness())
        << "the text under the band's upper half is as sharp as below it (steps " << upper.steepest << " of " << upper.strongest
        << " there, " << content.steepest << " of " << content.strongest << " below)";

    // A letter typed in the text below the band.
    tamb::testing::PaintedArea painted;
    band->installEventFilter(&painted);
    view->documentSurface()->installEventFilter(&painted);
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    painted.reset();
    key(Qt::Key_Y);
    ASSERT_TRUE(tamb::testing::runUntil([&] {
        QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
        return painted.of(view->documentSurface()) > 0;
    })) << "the key drew nothing";
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    EXPECT_EQ(painted.of(band), 0) << "a key below the band drew the band";
    EXPECT_LT(painted.of(view->documentSurface()), int64_t(view->viewport()->width()) * view->viewport()->height() / 4)
        << "the key drew the text whole";
    EXPECT_TRUE(tamb::testing::runUntil([&] { return tamb::testing::shownAsFresh(*window); }))
        << "the window shows what a whole new paint would not";

    // Ctrl+S takes the edited mark off the title over the band: the band is
    // painted again over the same text, as a whole new paint draws it.
    painted.reset();
    key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(savesLanded());
    ASSERT_TRUE(tamb::testing::runUntil([&] {
        QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
        return !pane->isDirty() && painted.of(band) > 0;
    })) << "the save did not paint the band again";
    EXPECT_TRUE(tamb::testing::runUntil([&] { return tamb::testing::shownAsFresh(*window); }))
        << "the band painted again over the same text shows what a whole new paint would not";


    // Page Down draws the text beneath the band again, and not the scroll
    // bar beside it: the band's blur over the scroll bar's edge reads that
    // text, and is drawn from the text now shown, as a whole new paint
    // draws it.
    const double before = view->scrollOrigin().y();
    key(Qt::Key_PageDown);
    ASSERT_TRUE(tamb::testing::runUntil([&] { return view->scrollOrigin().y() != before; })) << "Page Down scrolled nothing";
    EXPECT_TRUE(tamb::testing::runUntil([&] { return tamb::testing::shownAsFresh(*window); }))
        << "after Page Down the band shows what a whole new paint would not";
}

INSTANTIATE_TEST_SUITE_P(Appearances, EditorBandPaint, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Dark" : "Light"; });

} // namespace
} // namespace tamb::shell
