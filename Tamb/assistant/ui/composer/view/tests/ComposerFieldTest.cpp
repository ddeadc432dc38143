// The composer's field on its own: keys, tab, padding, clicks and drags,
// the wheel, growing by its lines, the caret and focus requests, the
// placeholder under the caret's blink, and the scroller.

#include "assistant/ui/composer/view/tests/ComposerViewTestSupport.h"
#include "WordloomTextView/timing/EngineClock.h"
#include "foundation/testing/PaintedArea.h"
#include "foundation/testing/ShownAsFresh.h"

#include <QtGui/QBackingStore>

#include <gtest/gtest.h>

namespace tamb {
namespace {

// A bare field with bands of its own, as the band lays it out.
struct ComposerFieldFixture : ChatFixture {
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    ComposerTextView *field = nullptr;

    void make(const std::string &draft, double topBand = 30, double bottomBand = 20)
    {
        chat->setDraft(draft);
        field = new ComposerTextView(chat, host.get());
        field->setBands(topBand, bottomBand);
        field->setMaxHeight(1e9);
        host->resize(400, 300);
        field->setGeometry(0, 0, 400, int(std::ceil(field->fieldHeight(400))));
        // A field made after its host showed is shown on its own.
        field->show();
        host->show();
        QApplication::processEvents();
    }
    // Thirty lines in a field capped at 140 points: it scrolls.
    void makeOverflowing()
    {
        std::string lines;
        for (int i = 0; i < 30; ++i) lines += "line " + std::to_string(i) + "\n";
        make(lines);
        field->setMaxHeight(140);
        field->setGeometry(0, 0, 400, int(std::ceil(field->fieldHeight(400))));
        QApplication::processEvents();
    }
    // A press and release at a point of the field (its viewport spans it,
    // bands and all); answers whether the field took the press.
    bool clickAt(QPointF point, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *viewport = field->viewport();
        QMouseEvent press(QEvent::MouseButtonPress, point, viewport->mapToGlobal(point), Qt::LeftButton, Qt::LeftButton, modifiers);
        press.setAccepted(false);
        const bool taken = QApplication::sendEvent(viewport, &press) && press.isAccepted();
        QMouseEvent release(QEvent::MouseButtonRelease, point, viewport->mapToGlobal(point), Qt::LeftButton, Qt::NoButton, modifiers);
        QApplication::sendEvent(viewport, &release);
        return taken;
    }
    // Where the text begins and ends on the field, between its bands.
    double textTop() const { return field->contentInsets().top; }
    double textBottom() const { return field->viewport()->height() - field->contentInsets().bottom; }
    QRectF lineOnScreen(size_t offset) const
    {
        const QRectF rect = *field->layoutManager()->rectForOffset(wordloom::TextOffset(offset));
        return QRectF(field->viewportPoint(rect.topLeft()), rect.size());
    }
    int caretLine() const
    {
        const auto caret = size_t(field->selectedRange().location);
        return int(std::count(field->text16().begin(), field->text16().begin() + long(caret), u'\n'));
    }
};

// Each key of the field goes to its callback, or to the field itself, by
// its modifiers and where the caret is.
TEST_F(ComposerFieldFixture, EachKeyReachesItsCallbackOrTheField)
{
    struct Case {
        const char *name;
        std::string draft;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::string heard;    // the callbacks reached, in order
        std::string after;    // the draft afterwards
        bool menuOpen = false;
    };
    const std::vector<Case> cases{
        {"Return submits", "hi", Qt::Key_Return, Qt::NoModifier, "submit", "hi"},
        {"keypad Enter submits", "hi", Qt::Key_Enter, Qt::KeypadModifier, "submit", "hi"},
        {"Alt+Return submits", "hi", Qt::Key_Return, Qt::AltModifier, "submit", "hi"},
        {"Shift+Return breaks the line", "hi", Qt::Key_Return, Qt::ShiftModifier, "", "hi\n"},
        {"Return with the menu open takes its row", "/c", Qt::Key_Return, Qt::NoModifier, "menu:accept", "/c", true},
        {"Tab with the menu open takes its row", "/c", Qt::Key_Tab, Qt::NoModifier, "menu:accept", "/c", true},
        {"Tab asks for the suggestion", "", Qt::Key_Tab, Qt::NoModifier, "suggestion", ""},
        {"Shift+Tab does not", "", Qt::Key_Backtab, Qt::ShiftModifier, "", ""},
        {"Right at the end asks for it", "", Qt::Key_Right, Qt::NoModifier, "suggestion", ""},
        {"after text too", "hi", Qt::Key_Right, Qt::NoModifier, "suggestion", "hi"},
        {"Shift+Right selects instead", "", Qt::Key_Right, Qt::ShiftModifier, "", ""},
        {"Ctrl+Right moves by word instead", "", Qt::Key_Right, Qt::ControlModifier, "", ""},
        {"Escape", "hi", Qt::Key_Escape, Qt::NoModifier, "escape", "hi"},
        {"Escape with the menu open closes it", "/c", Qt::Key_Escape, Qt::NoModifier, "menu:escape", "/c", true},
        {"Up on the first line walks the history", "one", Qt::Key_Up, Qt::NoModifier, "history:up", "one"},
        {"Shift+Up selects instead", "one", Qt::Key_Up, Qt::ShiftModifier, "", "one"},
        {"Up on a lower line moves the caret", "one\ntwo", Qt::Key_Up, Qt::NoModifier, "", "one\ntwo"},
        {"Down on the last line walks the history", "one", Qt::Key_Down, Qt::NoModifier, "history:down", "one"},
        {"Up with the menu open moves its selection", "/c", Qt::Key_Up, Qt::NoModifier, "menu:up", "/c", true},
        {"Backspace on an empty field", "", Qt::Key_Backspace, Qt::NoModifier, "backspace", ""},
        {"Ctrl+Backspace on an empty field is the field's", "", Qt::Key_Backspace, Qt::ControlModifier, "", ""},
        {"Backspace with text deletes", "ab", Qt::Key_Backspace, Qt::NoModifier, "", "a"},
        {"Meta+B sends work to the background", "", Qt::Key_B, Qt::MetaModifier, "background", ""},
        {"Meta+Shift+B too", "", Qt::Key_B, Qt::MetaModifier | Qt::ShiftModifier, "background", ""},
        {"Meta+Alt+B does not", "", Qt::Key_B, Qt::MetaModifier | Qt::AltModifier, "", ""},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        make(row.draft);
        std::string heard;
        const auto hear = [&](const std::string &what) { heard += (heard.empty() ? "" : ",") + what; };
        field->onSubmit = [&] { hear("submit"); };
        field->onAcceptSuggestion = [&] { hear("suggestion"); return true; };
        field->onEscape = [&] { hear("escape"); return true; };
        field->onHistoryKey = [&](bool up) { hear(up ? "history:up" : "history:down"); return true; };
        field->onBackspaceEmpty = [&] { hear("backspace"); return true; };
        field->onBackgroundTasks = [&] { hear("background"); return true; };
        const bool menuOpen = row.menuOpen;
        field->onMenuKey = [&, menuOpen](ComposerMenuKey key) {
            if (!menuOpen) return false;
            const char *names[] = {"menu:up", "menu:down", "menu:accept", "menu:escape"};
            hear(names[int(key)]);
            return true;
        };
        field->setFocus();
        field->takeFocus(true);
        QTest::keyClick(field, row.key, row.modifiers);
        EXPECT_EQ(heard, row.heard);
        EXPECT_EQ(chat->draft(), row.after);
        delete field;
        field = nullptr;
    }
}

// Tab that nothing takes moves the keyboard to the next view and Shift+Tab
// to the one before, leaving the text alone.
TEST_F(ComposerFieldFixture, TabThatNothingTakesMovesTheKeyboardOnAndShiftTabBack)
{
    auto *previous = new QLineEdit(host.get());
    make("text");
    previous->setGeometry(0, 220, 100, 20);
    previous->show();
    auto *next = new QLineEdit(host.get());
    next->setGeometry(0, 250, 100, 20);
    next->show();
    field->onAcceptSuggestion = [] { return false; };
    for (const auto &[key, target] : {std::pair(Qt::Key_Tab, next), std::pair(Qt::Key_Backtab, previous)}) {
        field->setFocus();
        ASSERT_TRUE(testing::runUntil([&] { return field->hasFocus(); }));
        QTest::keyClick(field, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_TRUE(target->hasFocus()) << (key == Qt::Key_Tab ? "Tab went to the next view" : "Shift+Tab went to the view before");
        EXPECT_EQ(chat->draft(), "text") << "no tab was typed";
    }
}

// The text keeps 6 points above it and 8 below inside its bands, also
// when the bands are empty, in whole pixels that never take a pixel from
// the text: a line that fits has nothing to scroll, whatever halves the
// bands measure.
TEST_F(ComposerFieldFixture, TheTextKeepsItsPaddingInsideEvenEmptyBands)
{
    for (const auto &[top, bottom] : {std::pair(0.0, 0.0), std::pair(3.5, 0.0), std::pair(3.5, 3.5), std::pair(30.0, 20.0)}) {
        SCOPED_TRACE(std::to_string(top) + " " + std::to_string(bottom));
        make("one line", top, bottom);
        EXPECT_EQ(field->viewport()->geometry(), field->rect()) << "the text's viewport spans the bands";
        EXPECT_EQ(textTop(), std::floor(top + 6));
        EXPECT_EQ(field->height() - textBottom(), std::floor(bottom + 8));
        EXPECT_EQ(field->verticalScrollBar()->maximum(), 0) << "one line fits";
        EXPECT_TRUE(field->isFieldSettled());
        EXPECT_EQ(lineOnScreen(0).top(), textTop()) << "the line lies under the top band";
        EXPECT_EQ(field->height(), int(std::ceil(top + bottom + std::ceil(ComposerTextView::composerLineHeight()) + 14)))
            << "one line, its padding and the bands";
        delete field;
        field = nullptr;
    }
}

TEST_F(ComposerFieldFixture, ClicksNearTheTextLandInItAndFartherOnesPassThrough)
{
    make("first line\nsecond line\nthird line");
    field->selectionManager()->setSelectedRange(wordloom::TextRange(wordloom::TextOffset(field->text16().size()), 0));
    const double top = textTop();
    ASSERT_NEAR(top, 36, 1) << "the band and 6 points of padding";
    EXPECT_TRUE(clickAt(QPointF(20, top - 10))) << "10 points above the first line lands in it";
    EXPECT_EQ(caretLine(), 0);
    field->selectionManager()->setSelectedRange(wordloom::TextRange(wordloom::TextOffset(field->text16().size()), 0));
    EXPECT_FALSE(clickAt(QPointF(20, top - 12))) << "farther up passes through";
    EXPECT_EQ(caretLine(), 2) << "and leaves the caret";
    field->selectionManager()->setSelectedRange(wordloom::TextRange(0, 0));
    EXPECT_TRUE(clickAt(QPointF(20, textBottom() + 9)));
    EXPECT_EQ(caretLine(), 2) << "below the text: its last line";
    EXPECT_FALSE(clickAt(QPointF(20, textBottom() + 12))) << "farther down passes through";

    // The trailing reserve, in the band or over the text, is never the text's.
    field->setTrailingReserve(80);
    field->selectionManager()->setSelectedRange(wordloom::TextRange(0, 0));
    EXPECT_FALSE(clickAt(QPointF(field->width() - 40, top - 4)));
    EXPECT_FALSE(clickAt(QPointF(field->width() - 40, top + 5)));
    EXPECT_EQ(field->selectedRange().location, 0) << "a click in the reserve moves no caret";
    ASSERT_EQ(field->cursorRegions().size(), 1u);
    EXPECT_EQ(field->cursorRegions()[0].rect.width(), field->viewport()->width() - 80);
    EXPECT_EQ(field->cursorRegions()[0].rect.top(), top) << "the I-beam over the text, the arrow over the bands beside it";
    EXPECT_EQ(field->cursorRegions()[0].shape, Qt::IBeamCursor);
}

TEST_F(ComposerFieldFixture, ADragFromTheBottomBandToTheTopBandSelectsBetweenTheClampedPlaces)
{
    make("first line\nsecond line\nthird line");
    QWidget *viewport = field->viewport();
    const QPointF start(2, textBottom() + 6);
    const QPointF end(field->width() - 100, textTop() - 5);
    QMouseEvent press(QEvent::MouseButtonPress, start, viewport->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    QMouseEvent move(QEvent::MouseMove, end, viewport->mapToGlobal(end), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, end, viewport->mapToGlobal(end), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
    const wordloom::TextRange selected = field->selectedRange();
    const std::u16string text16 = field->text16();
    const auto lastLine = text16.rfind(u'\n') + 1;
    EXPECT_LE(selected.location, 10) << "from the first line";
    EXPECT_EQ(size_t(selected.location + selected.length), lastLine) << "to the start of the last";
}

TEST_F(ComposerFieldFixture, TheWheelPassesOnUntilTheTextOverflowsAndTheEndStaysInViewAsTheFieldGrows)
{
    make("short");
    QWheelEvent wheel(QPointF(20, 40), field->mapToGlobal(QPointF(20, 40)), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(field->viewport(), &wheel);
    EXPECT_FALSE(wheel.isAccepted()) << "nothing to scroll: the wheel goes on";
    EXPECT_FALSE(field->scroller()->isVisible()) << "and no scroller shows";

    std::string lines;
    for (int i = 0; i < 30; ++i) lines += "line " + std::to_string(i) + "\n";
    lines += "end";
    chat->setDraft(lines);
    field->syncText(lines);
    field->setMaxHeight(140);
    field->setGeometry(0, 0, 400, int(std::ceil(field->fieldHeight(400))));
    QApplication::processEvents();
    QScrollBar *bar = field->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    const int endBefore = bar->maximum();
    // The field grows; the end stays in view.
    field->setGeometry(0, 0, 400, field->height() + 30);
    QApplication::processEvents();
    const int end = bar->maximum();
    EXPECT_EQ(end, endBefore - 30) << "30 points more of the text show";
    EXPECT_EQ(bar->value(), end);
    EXPECT_TRUE(field->caretLineVisible());
    bar->setValue(0);
    EXPECT_FALSE(field->caretLineVisible()) << "scrolled to the top, the last line is out of view";
    bar->setValue(bar->maximum());
    // Scrolled elsewhere, the distance from the top holds.
    bar->setValue(10);
    field->setGeometry(0, 0, 400, field->height() + 10);
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), 10);
    QWheelEvent again(QPointF(20, 40), field->mapToGlobal(QPointF(20, 40)), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(field->viewport(), &again);
    EXPECT_TRUE(again.isAccepted()) << "an overflowing field scrolls itself";
    EXPECT_LT(bar->value(), 10);
    // Its scroller shows over the trailing edge while it scrolls, and stops
    // 24 points above the foot, clear of the controls.
    QScrollBar *scroller = field->scroller();
    EXPECT_TRUE(scroller->isVisible());
    EXPECT_EQ(scroller->value(), bar->value());
    EXPECT_EQ(scroller->geometry().right(), field->width() - 2);
    EXPECT_EQ(scroller->geometry().bottom(), field->height() - 24 - 1);
    EXPECT_FALSE(field->verticalScrollBar()->isVisible()) << "no scroll bar of the frame's own";
    scroller->setValue(0);
    EXPECT_EQ(bar->value(), 0) << "dragging the scroller scrolls the text";
}

TEST_F(ComposerFieldFixture, ALongDraftPlacesItsCaretOnceTheFieldHasGrownAndACarriedSelectionWins)
{
    std::string draft;
    for (int i = 0; i < 4; ++i) draft += "line " + std::to_string(i) + "\n";
    chat->setDraft(draft);
    chat->presentation().composerSelection() = ChatRange{2, 3};
    chat->carryComposerSelection();
    field = new ComposerTextView(chat, host.get());
    field->setBands(0, 0);
    host->resize(400, 300);
    field->setGeometry(0, 0, 400, 30);
    host->show();
    QApplication::processEvents();
    EXPECT_TRUE(field->needsInitialCaretPlacement()) << "a field still growing waits";
    field->setGeometry(0, 0, 400, int(std::ceil(field->fieldHeight(400))));
    QApplication::processEvents();
    EXPECT_FALSE(field->needsInitialCaretPlacement());
    EXPECT_EQ(field->selectedRange().location, 2);
    EXPECT_EQ(field->selectedRange().length, 3) << "the carried selection, not the end";
    EXPECT_FALSE(chat->carriedSelection()) << "taken once";
}

TEST_F(ComposerFieldFixture, AFocusRequestRightAfterASelectingClickInTheTranscriptKeepsTheFocusThere)
{
    make("draft");
    QWidget elsewhere(host.get());
    elsewhere.setFocusPolicy(Qt::StrongFocus);
    elsewhere.show();
    elsewhere.setFocus();
    QApplication::processEvents();
    ProsePressRecords::selectionClaimedAt() = ProsePressRecords::uptime();
    field->takeFocus(true);
    EXPECT_FALSE(field->hasFocus()) << "the reader's click keeps the focus";
    EXPECT_FALSE(ProsePressRecords::selectionClaimedAt()) << "the stamp is taken";
    field->takeFocus(true);
    EXPECT_TRUE(field->hasFocus()) << "the next request is served";
}

// The field's growth is measured by the engine's own layout of its text:
// a text under the line cap shows whole, nothing to scroll, at every width
// and however it wraps; one over it shows the cap in whole lines.
TEST_F(ComposerFieldFixture, TheFieldGrowsByTheLinesItDraws)
{
    std::mt19937_64 random(testing::randomSeed("TheFieldGrowsByTheLinesItDraws", 7));
    const std::vector<std::string> words{"a", "word", "longer", "composer", "x", "wrapping", "supercalifragilistic", "—", "élan"};
    make("");
    field->setMaxHeight(1e9);
    const double lineHeight = ComposerTextView::composerLineHeight();
    for (int round = 0; round < 60; ++round) {
        std::string draft;
        const int count = int(random() % 40);
        for (int i = 0; i < count; ++i) {
            draft += words[random() % words.size()];
            draft += random() % 7 == 0 ? "\n" : " ";
        }
        const int width = 120 + int(random() % 480);
        SCOPED_TRACE(std::to_string(width) + ": " + draft);
        chat->setDraft(draft);
        field->syncText(draft);
        const double height = field->fieldHeight(width);
        field->setGeometry(0, 0, width, int(std::ceil(height)));
        field->layoutManager()->layoutLines(QRectF(0, 0, width, 1e6));
        const double drawn = std::max(field->layoutManager()->lineStorage().height(), lineHeight);
        const double cap = ComposerLayout::lineCap(1e9, lineHeight);
        EXPECT_DOUBLE_EQ(height - field->topBand() - field->bottomBand() - ComposerLayout::textPadding, std::ceil(std::min(drawn, cap)));
        if (drawn <= cap) {
            EXPECT_EQ(field->verticalScrollBar()->maximum(), 0) << "all of it in view";
        } else {
            EXPECT_GT(field->verticalScrollBar()->maximum(), 0) << "past the cap it scrolls";
        }
    }
    EXPECT_DOUBLE_EQ(lineHeight, field->layoutManager()->estimateLineHeight()) << "one line is the engine's line";
}

// Made at its default size and only then given its width, the field wraps
// at that width.
TEST_F(ComposerFieldFixture, AFieldResizedAfterItWasMadeWrapsAtItsNewWidth)
{
    chat->setDraft("one two three four five six seven eight nine ten eleven twelve thirteen fourteen");
    field = new ComposerTextView(chat, host.get());
    host->resize(600, 300);
    host->show();
    QApplication::processEvents();
    field->setGeometry(0, 0, 500, 60);
    QApplication::processEvents();
    field->layoutManager()->layoutLines(QRectF(0, 0, 500, 1e6));
    const double wrapped = field->layoutManager()->lineStorage().height();
    EXPECT_DOUBLE_EQ(wrapped, ComposerTextView::measureTextHeight(QString::fromStdU16String(field->text16()),
                                                                  ComposerLayout::containerWidth(500, 0)));
    EXPECT_LE(wrapped, 2 * ComposerTextView::composerLineHeight()) << "no narrower than the field";
}

// A caret reveal right after a change shows the caret once the field has
// its height, however many turns later; typing or the reader's scrolling
// in between ends it.
TEST_F(ComposerFieldFixture, TheCaretIsShownOnceTheFieldHasItsHeightUnlessTypingOrScrollingComesFirst)
{
    std::string lines;
    for (int i = 0; i < 12; ++i) lines += "line " + std::to_string(i) + "\n";
    make("short");
    // A new long draft, its caret at the end, while the field is still one
    // line high: not settled, nothing to reveal yet.
    chat->setDraft(lines);
    field->syncText(lines);
    EXPECT_FALSE(field->isFieldSettled());
    EXPECT_TRUE(field->caretRevealPending());
    for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();
    EXPECT_TRUE(field->caretRevealPending()) << "it waits for the field's height";
    // The band grows the field (to its line cap); the caret's line shows.
    field->setGeometry(0, 0, 400, int(std::ceil(field->fieldHeight(400))));
    EXPECT_FALSE(field->caretRevealPending());
    EXPECT_TRUE(field->isFieldSettled());
    EXPECT_TRUE(field->caretLineVisible());
    ASSERT_GT(field->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(field->verticalScrollBar()->value(), field->verticalScrollBar()->maximum());

    // Typing ends a reveal still to come.
    field->setGeometry(0, 0, 400, 60);
    field->verticalScrollBar()->setValue(0);
    field->revealCaret(true);
    ASSERT_TRUE(field->caretRevealPending());
    field->selectionManager()->setSelectedRange(wordloom::TextRange(0, 0));
    QTest::keyClicks(field, "x");
    EXPECT_FALSE(field->caretRevealPending());

    // So does the reader's wheel: the resize after leaves the text where
    // they took it.
    field->selectionManager()->setSelectedRange(wordloom::TextRange(wordloom::TextOffset(field->text16().size()), 0));
    field->verticalScrollBar()->setValue(0);
    field->revealCaret(true);
    ASSERT_TRUE(field->caretRevealPending());
    QWheelEvent wheel(QPointF(20, 30), field->mapToGlobal(QPointF(20, 30)), QPoint(), QPoint(0, -30), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(field->viewport(), &wheel);
    EXPECT_FALSE(field->caretRevealPending());
    const int read = field->verticalScrollBar()->value();
    field->setGeometry(0, 0, 400, int(std::ceil(field->fieldHeight(400))));
    EXPECT_EQ(field->verticalScrollBar()->value(), read);
}

// An empty field's caret blinks over its placeholder: each step of the
// caret's fade repaints the field there and shows the placeholder's
// picture as drawn, drawn again only for a new text or width. The window
// shows what a fresh paint draws all along.
TEST_F(ComposerFieldFixture, TheCaretsBlinkShowsThePlaceholderAsItWasDrawn)
{
    wordloom::ManualEngineClock engine;
    wordloom::EngineClock::setShared(&engine);
    // The real clock is the views' again however the test ends.
    const std::shared_ptr<void> restore(nullptr, [](void *) { wordloom::EngineClock::setShared(nullptr); });
    make("");
    field->setPlaceholder(QStringLiteral("Ask about the project, or type / for commands"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    field->setFocus();
    const auto settle = [] {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    };
    const auto shownAsFresh = [this] { return testing::shownAsFresh(*host); };
    settle();
    const int drawn = field->placeholderPicturesDrawn();
    ASSERT_GE(drawn, 1) << "the empty field shows its placeholder";
    // Two blinks, in the 16 ms steps a screen's frames take.
    testing::PaintedArea painted;
    field->viewport()->installEventFilter(&painted);
    for (const QObject *child : field->viewport()->children())
        if (child->isWidgetType()) const_cast<QObject *>(child)->installEventFilter(&painted);
    for (int step = 0; step < 150; ++step) {
        engine.advance(0.016);
        settle();
    }
    ASSERT_GE(painted.paints, 8) << "the caret's fade steps repainted the field";
    EXPECT_EQ(field->placeholderPicturesDrawn(), drawn) << "the blink shows the picture it has";
    EXPECT_TRUE(shownAsFresh());
    field->setPlaceholder(QStringLiteral("Reply…"));
    settle();
    EXPECT_EQ(field->placeholderPicturesDrawn(), drawn + 1) << "a new text is drawn anew";
    EXPECT_TRUE(shownAsFresh());
    field->setGeometry(0, 0, 120, field->height());
    settle();
    EXPECT_EQ(field->placeholderPicturesDrawn(), drawn + 2) << "so is a new width";
    EXPECT_TRUE(shownAsFresh());
}

// A focus request made while the field is not on screen yet is served
// once it shows; a window that will not give it the keyboard leaves the
// selection as it was.
TEST_F(ComposerFieldFixture, AFocusRequestBeforeTheFieldShowsIsServedWhenItShows)
{
    chat->setDraft("some draft");
    field = new ComposerTextView(chat, host.get());
    host->resize(400, 300);
    field->setGeometry(0, 0, 400, 60);
    field->selectionManager()->setSelectedRange(wordloom::TextRange(0, 0));
    field->takeFocus(true);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(field->selectedRange().location, 0) << "nothing happens while it is away";
    host->show();
    host->activateWindow();
    ASSERT_TRUE(testing::runUntil([&] { return field->hasFocus(); })) << "served as it shows";
    EXPECT_EQ(field->selectedRange().location, wordloom::TextOffset(field->text16().size())) << "with the caret at the end";

    // Refused: a disabled field takes neither the keyboard nor the carried
    // selection.
    auto *other = new QLineEdit(host.get());
    other->show();
    other->setFocus();
    ASSERT_TRUE(testing::runUntil([&] { return other->hasFocus(); }));
    chat->presentation().composerSelection() = ChatRange{1, 2};
    chat->carryComposerSelection();
    field->setEnabled(false);
    field->takeFocus(false);
    EXPECT_TRUE(other->hasFocus());
    EXPECT_TRUE(chat->carriedSelection()) << "the carried selection waits for a field that takes the keyboard";
    field->setEnabled(true);
    field->takeFocus(false);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->selectedRange(), wordloom::TextRange(1, 2));
}

// The scroller shows while the field scrolls and goes a second later (on
// the chat's clock), not while it is held.
TEST_F(ComposerFieldFixture, TheScrollerGoesASecondAfterTheFieldScrolls)
{
    makeOverflowing();
    QScrollBar *bar = field->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(5);
    QScrollBar *scroller = field->scroller();
    EXPECT_TRUE(scroller->isVisible());
    advance(ComposerTextView::scrollerLinger - 0.1);
    EXPECT_TRUE(scroller->isVisible()) << "still there just before the second is up";
    bar->setValue(10);
    advance(0.5);
    EXPECT_TRUE(scroller->isVisible()) << "a new scroll starts the second again";
    advance(0.6);
    EXPECT_FALSE(scroller->isVisible()) << "gone a second after the last scroll";
    bar->setValue(15);
    scroller->setSliderDown(true);
    advance(3);
    EXPECT_TRUE(scroller->isVisible()) << "held, it stays";
    scroller->setSliderDown(false);
    advance(ComposerTextView::scrollerLinger + 0.1);
    EXPECT_FALSE(scroller->isVisible());
}

// At the end of a burst of resizes, what the text view still had to do
// (a reveal that waited for a size) does not move the text being read.
TEST_F(ComposerFieldFixture, TheEndOfALiveResizeKeepsTheScrollPosition)
{
    makeOverflowing();
    field->verticalScrollBar()->setValue(40);
    field->placementAwaitingViewport = wordloom::TextView::RevealPlacement{wordloom::TextRange(field->documentRange().length, 0)};
    field->setNeedsLayout();
    field->liveResizeEnded();
    EXPECT_EQ(field->verticalScrollBar()->value(), 40);
    EXPECT_FALSE(field->placementAwaitingViewport);
}

} // namespace
} // namespace tamb
