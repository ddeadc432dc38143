// What the live editor redraws for a key: typing measured from key down,
// only the lines a key changes, returns that settle or scroll, sideways
// scrolls, the caret's glide and the gutter's numbers.

#include "workspace/tests/editor/EditorHostTestSupport.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

using editor::testing::drawNextFrame;

// What the window shows on screen.
QImage windowShown(NativeEditorView &editor) { return editor.screen()->grabWindow(editor.winId()).toImage(); }

// A fresh render of the window, in `format`: a repaint would draw into the
// very pixels that are checked.
QImage freshRender(NativeEditorView &editor, QImage::Format format) { return editor.grab().toImage().convertToFormat(format); }

// Whether the screen shows what a whole redraw of the window draws.
bool showsAFreshRender(NativeEditorView &editor)
{
    const QImage shown = windowShown(editor);
    return shown == freshRender(editor, shown.format());
}

// The caret taken away, whether the screen then shows what a whole redraw
// draws (the caret blinks on a clock of its own).
bool showsAFreshRenderWithoutTheCaret(NativeEditorView &editor)
{
    editor.textView()->selectionManager()->removeCursors();
    drainMainQueue();
    return showsAFreshRender(editor);
}

// The editor's window active and its text view with the keyboard.
bool focusedInItsWindow(NativeEditorView &editor)
{
    editor.activateWindow();
    if (!QTest::qWaitForWindowActive(&editor)) return false;
    editor.textView()->setFocus();
    return true;
}

// The caret's and the scroll's glides stepped to their end, and what they
// posted run.
void glideToRest(EditorTextView &view, ScrollSmoother *smoother)
{
    drainMainQueue();
    for (bool gliding = true; gliding;) {
        const bool scrolling = smoother && smoother->linkRunning() && smoother->stepFrame();
        gliding = view.glideDriver().stepFrame() || scrolling;
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    drainMainQueue();
}

// An editor settled on `text` (settledEditorFor), its window active and the
// keyboard in it, the caret after `mark` unless that is empty
// (focusWithCaretAfter); null when it does not come so.
std::unique_ptr<NativeEditorView> focusedEditorFor(HostWorld &world, const std::string &name, const std::u16string &text, QSize size,
                                                   std::u16string_view mark = {}, ManualClock *clock = nullptr)
{
    auto editor = settledEditorFor(world, name, text, size, clock);
    if (!editor || !(mark.empty() ? focusedInItsWindow(*editor) : focusWithCaretAfter(*editor, mark).has_value())) return nullptr;
    return editor;
}

// A focused editor (focusedEditorFor) in a world of its own, which it
// outlives by nothing: the editor goes first.
struct OwnEditor {
    std::unique_ptr<HostWorld> world = std::make_unique<HostWorld>();
    std::unique_ptr<NativeEditorView> view;
    NativeEditorView *operator->() const { return view.get(); }
    NativeEditorView &operator*() const { return *view; }
    NativeEditorView *get() const { return view.get(); }
    explicit operator bool() const { return view != nullptr; }
};
OwnEditor focusedEditor(const std::string &name, const std::u16string &text, QSize size, std::u16string_view mark = {},
                        ManualClock *clock = nullptr)
{
    OwnEditor own;
    own.view = focusedEditorFor(*own.world, name, text, size, mark, clock);
    return own;
}

// The editor parsed, and faded in.
bool fadedIn(NativeEditorView &editor)
{
    return waitForParse(editor) && runMainQueueUntil([&] { return editor.textView()->graphicsEffect() == nullptr; });
}

// The editor's text view, given the keyboard.
EditorTextView &focusedText(NativeEditorView &editor)
{
    editor.textView()->setFocus();
    return *editor.textView();
}

// Three turns of the event loop, each running what it posted to the main
// queue.
void threeTurns()
{
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::processEvents();
        drainMainQueue();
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
    EditorTextView &view = focusedText(*editor);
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
    EditorTextView &view = focusedText(*editor);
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
using tamb::testing::PaintedRegion;

// The paints of `view`'s text once what is pending has run, and the area of
// its screen.
struct ScreenPaints : PaintedArea {
    explicit ScreenPaints(EditorTextView &view)
    {
        drainMainQueue();
        view.documentSurface()->installEventFilter(this);
        screen = int64_t(view.viewport()->width()) * view.viewport()->height();
    }
    int64_t screen = 0;
};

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
    ASSERT_TRUE(fadedIn(*editor));
    EditorTextView &view = *editor->textView();
    ASSERT_TRUE(focusedInItsWindow(*editor));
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
        return windowShown(*editor);
    };
    auto wholeRedraw = [&](const QImage &shown) { return freshRender(*editor, shown.format()); };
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
    auto editor = focusedEditorFor(world, "keys.py", text, QSize(900, 500));
    ASSERT_TRUE(editor) << "parsed and faded in, the window active";
    EditorTextView &view = *editor->textView();
    wordloom::TextLayoutManager &layout = *view.layoutManager();
    ScrollSmoother *smoother = editor->coordinator().smoother.get();
    syntax::TreeSitterHighlighter &highlighter = editor->coordinator().highlighting->highlighter();
    const auto resting = [&] {
        highlighter.waitForBackgroundParsesBlocking();
        return parsed(*editor) && !highlighter.editUnsettled() && glidesAtRest(view, smoother);
    };
    PaintedRegion painted;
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
        EXPECT_TRUE(showsAFreshRenderWithoutTheCaret(*editor)) << step.name << " left stale pixels on screen";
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
    auto editor = focusedEditorFor(world, "lines.py", text, QSize(640, 600));
    ASSERT_TRUE(editor) << "parsed and faded in, the window active";
    EditorTextView &view = *editor->textView();
    wordloom::TextLayoutManager &layout = *view.layoutManager();
    ScrollSmoother *smoother = editor->coordinator().smoother.get();
    const auto resting = [&] { return glidesAtRest(view, smoother); };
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
    EXPECT_TRUE(showsAFreshRenderWithoutTheCaret(*editor)) << "the rows below the new line are drawn where they were";
}

// Returns in a long file, from mid-screen down past the bottom edge (each
// then scrolls a line): the vertical scroll bar is drawn again only for a
// key that moves its slider.
TEST(EditorHost, ReturnsDrawTheScrollBarOnlyWhenItsSliderMoves)
{
    HostWorld world;
    auto editor = settledEditorFor(world, "long.py", longPython(8000), QSize(640, 400));
    ASSERT_TRUE(editor) << "parsed and faded in";
    EditorTextView &view = focusedText(*editor);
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
        threeTurns();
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
    EditorTextView &view = focusedText(*editor);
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
    threeTurns();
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
        glideToRest(view, smoother);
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

// Typing past the right edge scrolls the text sideways a little each key:
// Qt moves what was drawn, so a key paints the line it changed, the band
// the scroll brings in at the right and the gutter's shadow, not the
// screen. The shadow stays as it is while the text moves under it: it is
// copied over the text again, not drawn afresh. What the window shows is
// what a whole redraw shows.
TEST(EditorHost, KeysThatScrollSidewaysPaintOnlyTheExposedBandAndTheirLine)
{
    auto editor = focusedEditor("wide.py", longPython(200), QSize(640, 400), u"function_5(value):");
    ASSERT_TRUE(editor) << "parsed and faded in, the window active and the mark in the text";
    EditorTextView &view = *editor->textView();
    ScreenPaints painted(view);
    const editor::GutterView *gutter = editor->coordinator().gutter();
    ASSERT_TRUE(gutter);
    ScrollSmoother *smoother = editor->coordinator().smoother.get();
    const auto settle = [&] { glideToRest(view, smoother); };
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
        EXPECT_LT(painted.pixels, painted.screen / 4) << "key " << i + 1 << " painted " << painted.pixels << " of " << painted.screen << " pixels";
    }
    EXPECT_GT(scrolled, 20) << "the keys scrolled sideways";
    EXPECT_GT(steady, 10) << "keys scrolled with the shadow at full depth";
    view.selectionManager()->removeCursors();
    settle();
    const QImage shown = windowShown(*editor);
    // The whole redraw draws the shadow afresh too.
    const std::size_t renders = shadow->renderCount();
    shadow->setDark(!shadow->dark());
    shadow->setDark(!shadow->dark());
    EXPECT_TRUE(shown == freshRender(*editor, shown.format())) << "stale pixels on screen";
    EXPECT_GT(shadow->renderCount(), renders) << "the whole redraw drew the shadow afresh";
}

// The shadow the gutter casts over text scrolled sideways is as deep as
// the appearance the editor is shown in asks: deeper on the dark
// background, where the light one's would hardly show. Each appearance
// reaches an editor already shown, as a change of the system's does.
TEST(EditorHost, TheGuttersShadowOverTextScrolledSidewaysFollowsTheAppearance)
{
    HostWorld world;
    std::u16string text = u"wide = '" + std::u16string(400, u'x') + u"'\n";
    for (int i = 0; i < 40; ++i) text += u"\n";
    auto editor = settledEditorFor(world, "wide.py", text, QSize(640, 400));
    ASSERT_TRUE(editor) << "parsed and faded in";
    EditorTextView &view = *editor->textView();
    ASSERT_TRUE(focusWithCaretAfter(*editor, u"wide = ")) << "the window is active";
    QTest::keyClick(&view, Qt::Key_End);
    editor::GutterView *gutter = editor->coordinator().gutter();
    ASSERT_TRUE(gutter);
    editor::GutterShadowView *shadow = gutter->edgeShadow();
    ASSERT_TRUE(runMainQueueUntil([&] { return view.scrollOrigin().x() > 0 && shadow->isVisible() && shadow->depth() == 1; }))
        << "End on the wide line scrolls the text sideways under the gutter's shadow";
    // How much of the background the shadow's darkest column takes away,
    // on an empty row: 0 none, 1 all.
    const auto shadowStrength = [&] {
        drainMainQueue();
        QCoreApplication::processEvents();
        const QImage shown = editor->grab().toImage();
        const QPoint edge = shadow->mapTo(editor.get(), QPoint(0, shadow->height() / 2));
        const QColor under = shown.pixelColor(edge);
        const QColor background = shown.pixelColor(edge.x() + 200, edge.y());
        const auto brightest = [](const QColor &c) { return std::max({c.red(), c.green(), c.blue()}); };
        return brightest(background) > 0 ? 1.0 - double(brightest(under)) / brightest(background) : 0.0;
    };
    const struct {
        bool dark;
        double least, most;
    } rows[] = {{false, 0.03, 0.09}, {true, 0.12, 0.2}, {false, 0.03, 0.09}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.dark ? "dark" : "light");
        NativeEditorView::Record record = editor->record();
        record.dark = row.dark;
        editor->update(record);
        ASSERT_TRUE(runMainQueueUntil([&] { return gutter->dark() == row.dark; })) << "the gutter takes the appearance";
        const double strength = shadowStrength();
        EXPECT_GE(strength, row.least);
        EXPECT_LE(strength, row.most);
    }
}

// A Return's glide brings the rows below the caret down a line over a few
// frames. Each frame moves their drawn pixels, in the text and in the
// gutter, and paints only the band the move opens, the seam at the caret's
// line, and what stands at resting places (emphases, the caret line's band
// and number) where it is and where its pixels went; when the glide is over
// the window shows what a whole redraw shows. Also with another window
// active, where the text is drawn without focus. The test steps the
// display link's frames: a frame late by a loaded machine's whole turn
// rightly ends the glide in one step, and would show nothing of its frames.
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
        ManualClock clock;
        auto editor = focusedEditor("glide.py", longPython(300), QSize(640, 640), u"function_1(value):", &clock);
        ASSERT_TRUE(editor) << "parsed and faded in, the window active and the mark in the text";
        EditorTextView &view = *editor->textView();
        const std::u16string text = viewText(*editor);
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
        // What was asked before the key (the caret's move, the other
        // window's activation) is drawn before it: on a busy machine it may
        // still be pending, and it is no frame of the glide's.
        ASSERT_TRUE(drawnAtRest(*editor, &clock)) << "the editor came to rest before the key";
        QTest::keyClick(&view, Qt::Key_Return);
        drainMainQueue();
        QCoreApplication::processEvents();
        // The key's own marks are drawn with the display link's first frame.
        clock.advance(oneFrame);
        drawNextFrame(*editor);
        ASSERT_TRUE(layout.verticalGlide()) << "the rows below glide down";
        int moved = 0;
        while (layout.verticalGlide()) {
            const double before = layout.verticalGlide()->drawnOffset();
            const double threshold = layout.verticalGlide()->thresholdY;
            painted.pixels = 0;
            gutterPainted.top = std::numeric_limits<int>::max();
            gutterPainted.pixels = 0;
            clock.advance(oneFrame);
            QCoreApplication::processEvents();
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
        ASSERT_TRUE(drawnAtRest(*editor, &clock)) << "the glide came to rest";
        drainMainQueue();
        EXPECT_TRUE(showsAFreshRenderWithoutTheCaret(*editor)) << "stale pixels on screen";
    }
}

// Keys typed 40 ms apart into a parsed file while the caret glides: the
// text is drawn only by the frames of the display link, each key's own
// marks and the colours its reparse brings riding the next frame rather
// than a paint of their own, and the screen then shows what a whole
// redraw shows.
TEST(EditorHost, KeysWhileTheCaretGlidesAreDrawnByTheDisplaysFrames)
{
    auto editor = focusedEditor("typed.py", longPython(2000), QSize(640, 400), u"function_20(value):");
    ASSERT_TRUE(editor) << "parsed and faded in, the window active and the mark in the text";
    EditorTextView &view = *editor->textView();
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
    EXPECT_TRUE(showsAFreshRender(*editor)) << "stale pixels on screen";
}

// Typing between brackets moves the matched pair's highlight with each key:
// the key redraws the rows of the pair as it was and as it is, not the
// screen, and the screen still shows what a whole redraw shows.
TEST(EditorHost, KeysBetweenMatchedBracketsRedrawOnlyThePairsRows)
{
    auto editor = focusedEditor("brackets.py", longPython(200), QSize(640, 400), u"function_5(");
    ASSERT_TRUE(editor) << "parsed and faded in, the window active and the mark in the text";
    EditorTextView &view = *editor->textView();
    ScreenPaints painted(view);
    wordloom::EmphasisManager *emphases = view.emphasisManager();
    ASSERT_TRUE(emphases);
    // What the focus and the caret's move asked for is drawn before the
    // first key: on a busy machine it may wait for the link's next frame.
    ASSERT_TRUE(drawnAtRest(*editor)) << "the editor came to rest before the first key";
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
        EXPECT_LT(painted.pixels, painted.screen / 4) << "key " << i + 1 << " painted " << painted.pixels << " of " << painted.screen << " pixels";
    }
    EXPECT_GT(matched, 4) << "the brackets around the caret were matched";
    view.selectionManager()->removeCursors();
    drainMainQueue();
    QCoreApplication::processEvents();
    drawNextFrame(*editor);
    EXPECT_TRUE(showsAFreshRender(*editor)) << "stale pixels on screen";
}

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
    auto [tabA, tabB, pane] = world.twoTabs("a.py", longPython(300), "b.py", longPython(400));
    auto editor = world.editorFor(pane);
    editor->resize(640, 600);
    ASSERT_TRUE(fadedIn(*editor));
    EditorTextView &view = *editor->textView();
    ASSERT_TRUE(focusedInItsWindow(*editor));
    editor::GutterView *gutter = editor->coordinator().gutter();
    ASSERT_TRUE(gutter && gutter->isVisible());
    GutterPaints paints;
    gutter->installEventFilter(&paints);
    const double lineHeight = view.layoutManager()->estimateLineHeight();
    // A few turns, and the display link's frame that draws what they marked.
    auto turns = [&] {
        threeTurns();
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
        EXPECT_TRUE(showsAFreshRender(*editor)) << "stale pixels on screen";
    }
}

// A Backspace before a Return's rows have moved takes the new line back:
// the two glides cancel, the rows come to rest at once, and the gutter's numbers, drawn where the
// glide had them, are drawn again at their place. The test steps the
// display link's frames, so that none moves the rows between the keys.
TEST(EditorHostGutter, ABackspaceMidGlideLeavesNoNumberWhereTheGlideHadIt)
{
    ManualClock clock;
    auto editor = focusedEditor("glide.py", longPython(300), QSize(640, 600), u"function_2(value):", &clock);
    ASSERT_TRUE(editor) << "parsed and faded in, the window active and the mark in the text";
    EditorTextView &view = *editor->textView();
    const std::u16string text = viewText(*editor);
    ASSERT_TRUE(drawnAtRest(*editor, &clock)) << "the caret came to rest before the keys";
    wordloom::TextLayoutManager &layout = *view.layoutManager();
    QTest::keyClick(&view, Qt::Key_Return);
    drainMainQueue();
    QCoreApplication::processEvents();
    ASSERT_TRUE(layout.verticalGlide()) << "the rows below glide down";
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_FALSE(layout.verticalGlide()) << "the two glides cancel";
    ASSERT_TRUE(drawnAtRest(*editor, &clock)) << "the glides came to rest";
    EXPECT_EQ(viewText(*editor), text);
    view.selectionManager()->removeCursors();
    ASSERT_TRUE(drawnAtRest(*editor, &clock));
    EXPECT_TRUE(showsAFreshRender(*editor)) << "stale pixels on screen";
}

} // namespace
} // namespace tamb
