// The caret view and its blink on the manual clock, and the glides of
// carets, the line band and selection edges, stepped frame by frame.

#include "WordloomTextView/caret/CursorTimer.h"
#include "WordloomTextView/caret/CursorView.h"
#include "WordloomTextView/settings/EngineDefaults.h"
#include "WordloomTextView/tests/TextViewFixture.h"
#include "WordloomTextView/textview/KillRing.h"
#include "WordloomTextView/timing/GlideFrameDriver.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <map>

namespace wordloom::testing {
namespace {

// --- CursorView ---

// A black caret two points wide on a clock the test steps, placed at the
// origin `height` tall without a glide.
struct RestingCaret {
    // The clock is declared before the caret because members are built in declaration order and
    // the caret's initializer uses it.
    ManualEngineClock clock;
    CursorView caret{Qt::black, 2, clock};
    explicit RestingCaret(double height) { caret.setOrigin(QPointF(0, 0), height, false); }
};

// Each advance(0.5) covers half of what is left: 10 becomes 5, 2.5, 1.25, then 0.625. The next
// step would leave 0.3125, less than half a point, so the caret lands on 10 exactly and advance()
// returns false, as it does for a caret already at rest.
TEST(CursorView, AGlideApproachesByTheFractionAndSnapsWithinHalfAPoint)
{
    RestingCaret resting(16);
    CursorView &caret = resting.caret;
    caret.setOrigin(QPointF(10, 0), 16, true);
    EXPECT_TRUE(caret.gliding());
    EXPECT_EQ(caret.frame().x(), 0);
    const std::vector<double> remaining = {5, 2.5, 1.25, 0.625};
    for (const double left : remaining) {
        EXPECT_TRUE(caret.advance(0.5));
        EXPECT_DOUBLE_EQ(10 - caret.frame().x(), left);
    }
    EXPECT_FALSE(caret.advance(0.5));
    EXPECT_EQ(caret.frame().x(), 10);
    EXPECT_FALSE(caret.advance(0.5));
}

TEST(CursorView, ShortMovesDoNotGlideAndPlacementsAtTheTargetKeepTheGlide)
{
    RestingCaret resting(16);
    CursorView &caret = resting.caret;
    caret.setOrigin(QPointF(0.4, 0), 16, true);
    EXPECT_FALSE(caret.gliding());
    // This target is only 0.2 past the last one, yet a glide starts: the distance counts from 0,
    // where the caret is still shown, and not from the previous short placement.
    caret.setOrigin(QPointF(0.6, 0), 16, true);
    EXPECT_TRUE(caret.gliding());
    // A placement without a glide, 0.1 from the running glide's target, must not cut that glide
    // short. The one at 20 is far from it, ends the glide and jumps.
    caret.setOrigin(QPointF(0.7, 0), 16, false);
    EXPECT_TRUE(caret.gliding());
    caret.setOrigin(QPointF(20, 0), 16, false);
    EXPECT_FALSE(caret.gliding());
    EXPECT_EQ(caret.frame().x(), 20);
    caret.setOrigin(QPointF(40, 0), 16, true);
    EXPECT_TRUE(caret.advance(1) == false);
    EXPECT_EQ(caret.frame().x(), 40);
}

TEST(CursorView, TheBarFadesInFourStepsFromWhatIsOnScreen)
{
    RestingCaret resting(2);
    CursorView &caret = resting.caret;
    ManualEngineClock &clock = resting.clock;
    EXPECT_EQ(caret.barRect().height(), 0);
    caret.setBlink(false, true);
    // The model opacity takes its final value at once, while the presentation opacity follows in
    // steps.
    EXPECT_EQ(caret.presentationOpacity(), 1);
    EXPECT_EQ(caret.modelOpacity(), 0);
    // The extra 0.001 puts the clock just past the step's boundary, so that rounding can't leave
    // it in the step before.
    clock.advance(CursorView::fadeDuration / 4 + 0.001);
    EXPECT_DOUBLE_EQ(caret.presentationOpacity(), 0.75);
    // A new fade starts where the bar is shown now.
    caret.setBlink(true, true);
    clock.advance(CursorView::fadeDuration / 4 + 0.001);
    // The fade back starts from 0.75 and one of its four steps covers a quarter of the remaining
    // 0.25: 0.75 + 0.0625 = 0.8125.
    EXPECT_DOUBLE_EQ(caret.presentationOpacity(), 0.8125);
    clock.advance(CursorView::fadeDuration);
    EXPECT_DOUBLE_EQ(caret.presentationOpacity(), 1);
}

// --- CursorTimer ---

class CadenceTest : public ::testing::Test {
protected:
    // The provider is shared by the whole process; left in place, it would feed these settings to
    // later tests.
    void TearDown() override { EngineDefaults::setProvider({}); }
    void set(std::map<std::string, EngineDefaultValue> values)
    {
        // The map is captured by value because the provider is called after set() has returned. A
        // key that isn't in it counts as not set.
        EngineDefaults::setProvider([values](std::string_view key) -> std::optional<EngineDefaultValue> {
            const auto found = values.find(std::string(key));
            if (found == values.end())
                return std::nullopt;
            return found->second;
        });
    }
};

TEST_F(CadenceTest, TheCadenceFollowsTheSettings)
{
    set({});
    EXPECT_EQ(CursorTimer::resolvedCadence(), (CursorTimer::Cadence{0.65, 0.325}));
    set({{"NSTextInsertionPointBlinkPeriodOn", 800.0}});
    // The settings are in milliseconds, the cadence in seconds. When only one period is set, the
    // other becomes 0.5, not its value from the default pair of 0.65 and 0.325.
    EXPECT_EQ(CursorTimer::resolvedCadence(), (CursorTimer::Cadence{0.8, 0.5}));
    set({{"NSTextInsertionPointBlinkPeriodOff", 300.0}});
    EXPECT_EQ(CursorTimer::resolvedCadence(), (CursorTimer::Cadence{0.5, 0.3}));
    set({{"NSTextInsertionPointBlinkPeriodOn", 400.0}, {"NSTextInsertionPointBlinkPeriodOff", 200.0}});
    EXPECT_EQ(CursorTimer::resolvedCadence(), (CursorTimer::Cadence{0.4, 0.2}));
    set({{"NSTextInsertionPointBlinkPeriodOn", 0.0}});
    // A period of zero or less means no blinking at all, whereas a value that isn't a number, as
    // in the last case, is treated as not set.
    EXPECT_FALSE(CursorTimer::resolvedCadence());
    set({{"NSTextInsertionPointBlinkPeriodOff", -5.0}});
    EXPECT_FALSE(CursorTimer::resolvedCadence());
    set({{"NSTextInsertionPointBlinkPeriodOn", std::string("fast")}});
    EXPECT_EQ(CursorTimer::resolvedCadence(), (CursorTimer::Cadence{0.65, 0.325}));
}

TEST_F(CadenceTest, CaretsBlinkTogetherAndStopForGood)
{
    set({});
    ManualEngineClock clock;
    CursorTimer timer(clock);
    CursorView first(Qt::black, 2, clock);
    timer.registerCursor(&first);
    timer.resetTimer();
    EXPECT_TRUE(timer.visible());
    // The shown phase lasts 0.65, so 0.66 is just inside the hidden one. The 0.33 added below
    // makes 0.99, past the end of the full period at 0.975.
    clock.advance(0.66);
    EXPECT_FALSE(timer.visible());
    // Registered in the hidden phase, it starts hidden.
    CursorView second(Qt::black, 2, clock);
    timer.registerCursor(&second);
    EXPECT_EQ(second.modelOpacity(), 0);
    clock.advance(0.33);
    EXPECT_TRUE(timer.visible());
    EXPECT_EQ(second.modelOpacity(), 1);
    // Stopping hides the carets without a fade and forgets them, so time passing afterwards
    // changes nothing.
    timer.stopTimer();
    EXPECT_EQ(first.presentationOpacity(), 0);
    EXPECT_EQ(timer.registeredCount(), 0u);
    clock.advance(5);
    EXPECT_EQ(first.modelOpacity(), 0);
    EXPECT_FALSE(timer.isBlinking());
}

TEST_F(CadenceTest, WithoutACadenceTheCaretStaysShown)
{
    set({{"NSTextInsertionPointBlinkPeriodOn", 0.0}});
    ManualEngineClock clock;
    CursorTimer timer(clock);
    CursorView caret(Qt::black, 2, clock);
    timer.registerCursor(&caret);
    timer.resetTimer();
    // Ten seconds would span many default periods, so a timer falling back to the default cadence
    // would be caught here.
    clock.advance(10);
    EXPECT_EQ(caret.modelOpacity(), 1);
    EXPECT_FALSE(timer.isBlinking());
}

TEST_F(CadenceTest, ReleasingTheTimerDropsItsPendingFiring)
{
    set({});
    ManualEngineClock clock;
    {
        CursorTimer timer(clock);
        timer.resetTimer();
        EXPECT_EQ(clock.pendingCount(), 1u);
    }
    EXPECT_EQ(clock.pendingCount(), 0u);
    // A firing still queued would run here against a timer that no longer exists.
    clock.advance(2);
}

// --- Glides in the view ---

CursorView *caretOf(TextViewHarness &harness)
{
    // The cast gives null when the first selection's view is not a caret. The tests ask again
    // after a key press and don't rely on the same view surviving it.
    return dynamic_cast<CursorView *>(harness.view->selectionManager()->textSelections().front()->view.data());
}

// The bar in the text marks the caret, here offset 2. Down leads to the same column of the next
// line, 4 + 2 = 6, and glides; Ctrl+End crosses the remaining lines and jumps. The driver runs
// only while something glides.
TEST(Glides, AOneLineMoveGlidesAndALongJumpDoesNot)
{
    TextViewHarness harness(u"ab|c\nabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc");
    harness.press("Down");
    CursorView *caret = caretOf(harness);
    ASSERT_NE(caret, nullptr);
    EXPECT_TRUE(caret->gliding());
    EXPECT_TRUE(harness.view->glideDriver().isRunning());
    harness.clock.advance(1);
    EXPECT_FALSE(caret->gliding());
    EXPECT_FALSE(harness.view->glideDriver().isRunning());
    const QRectF rect = *harness.view->layoutManager()->rectForOffset(6);
    EXPECT_EQ(caret->frame().topLeft(), rect.topLeft());

    harness.press("Ctrl+End");
    EXPECT_FALSE(caretOf(harness)->gliding());
}

TEST(Glides, ASingleRightPressJumpsAndARepeatedOneGlides)
{
    TextViewHarness harness(u"|abcdefgh");
    harness.press("Right");
    EXPECT_FALSE(caretOf(harness)->gliding());
    // A second press within 0.05 seconds counts as a repeat and glides; after a pause of a second
    // the next press is a single one again.
    harness.clock.advance(0.05);
    harness.press("Right");
    EXPECT_TRUE(caretOf(harness)->gliding());
    EXPECT_TRUE(harness.view->selectionManager()->horizontalMoveIsRapid);
    harness.clock.advance(1);
    harness.press("Right");
    EXPECT_FALSE(harness.view->selectionManager()->horizontalMoveIsRapid);
}

TEST(Glides, TheBandGlidesToTheNextLine)
{
    TextViewHarness harness(u"a|\nb\nc");
    TextSelectionManager &manager = *harness.view->selectionManager();
    EXPECT_TRUE(manager.lineHighlightActive);
    harness.press("Down");
    EXPECT_TRUE(manager.lineHighlightGliding);
    EXPECT_EQ(manager.lineHighlightDisplayedY, 0);
    // A fraction of 1 covers the whole distance at once, so the band arrives and the call reports
    // that nothing is left to do.
    EXPECT_FALSE(manager.advanceLineHighlight(1));
    EXPECT_EQ(manager.lineHighlightDisplayedY, harness.lineHeight());
}

TEST(Glides, TheCaretFloatsDuringAVerticalRunAndSettlesOnRelease)
{
    TextViewHarness harness(u"abcde|\nx\nabcdef\nab");
    TextSelectionManager &manager = *harness.view->selectionManager();
    int reconciled = 0;
    manager.onCaretFloatReconciled = [&]() { ++reconciled; };
    // Keys are pressed without a release here, because the release is what ends the vertical run
    // and settles the caret.
    QTest::keyPress(harness.view.get(), Qt::Key_Down);
    EXPECT_EQ(manager.consecutiveVerticalMoves, 1);
    // One move is not yet a run; the caret floats from the second on.
    EXPECT_FALSE(manager.caretFloating);
    QTest::keyPress(harness.view.get(), Qt::Key_Down);
    harness.clock.advance(1);
    EXPECT_EQ(manager.consecutiveVerticalMoves, 2);
    EXPECT_TRUE(manager.caretFloating);
    QTest::keyPress(harness.view.get(), Qt::Key_Down);
    harness.clock.advance(1);
    // On the short last line the caret floats at the remembered column.
    const double column = *manager.textSelections().front()->suggestedXPos;
    EXPECT_EQ(caretOf(harness)->frame().x(), column);
    QTest::keyRelease(harness.view.get(), Qt::Key_Down);
    EXPECT_FALSE(manager.caretFloating);
    EXPECT_EQ(reconciled, 1);
    harness.clock.advance(1);
    // The release lets the caret glide from the remembered column back to its real place, the end
    // of the short last line.
    const QRectF rect = *harness.view->layoutManager()->rectForOffset(harness.view->selectedRange().location);
    EXPECT_EQ(caretOf(harness)->frame().x(), rect.left());
    harness.press("Left");
    EXPECT_EQ(manager.consecutiveVerticalMoves, 0);
}

// The second press arrives in mid-glide and must keep the eased value; a restart from 0 would make
// the edge jump back. After both steps of one unit it rests at 2.
TEST(Glides, ExtendingAlongARowKeepsOneEdgeGlide)
{
    TextViewHarness harness(u"|abcdefgh");
    harness.press("Shift+Right");
    TextSelection &selection = *harness.view->selectionManager()->textSelections().front();
    EXPECT_TRUE(selection.edgeGliding);
    EXPECT_EQ(selection.edgeGlideEased, 0);
    harness.view->selectionManager()->advanceSelectionGlides(0.5);
    const double eased = selection.edgeGlideEased;
    harness.press("Shift+Right");
    EXPECT_EQ(harness.view->selectionManager()->textSelections().front()->edgeGlideEased, eased);
    harness.clock.advance(2);
    EXPECT_FALSE(harness.view->selectionManager()->anySelectionGlideActive());
    EXPECT_EQ(harness.view->selectionManager()->textSelections().front()->edgeGlideEased, 2);
}

// The caret goes from 2 to 6 to 10. Going on in the same direction keeps the glide's origin at 2;
// turning back starts a new glide from 10, where the caret was.
TEST(Glides, ExtendingAcrossRowsRestartsWhenTheMoveTurns)
{
    TextViewHarness harness(u"ab|c\nabc\nabc");
    harness.press("Shift+Down");
    TextSelectionManager &manager = *harness.view->selectionManager();
    EXPECT_EQ(manager.primarySelectionRowGlideFrom(), 2);
    harness.press("Shift+Down");
    EXPECT_EQ(manager.primarySelectionRowGlideFrom(), 2);
    harness.press("Shift+Up");
    EXPECT_EQ(manager.primarySelectionRowGlideFrom(), 10);
}

TEST(Glides, TypingSlidesTheRestOfTheLine)
{
    TextViewHarness harness(u"ab|cdef");
    // Lets glides from setting up the view finish, so that those seen below come from the typed
    // character.
    harness.clock.advance(1);
    harness.press("text:x");
    EXPECT_FALSE(harness.view->layoutManager()->fragmentGlides().empty());
    EXPECT_TRUE(caretOf(harness)->gliding());
    harness.clock.advance(2);
    EXPECT_TRUE(harness.view->layoutManager()->fragmentGlides().empty());
    EXPECT_FALSE(harness.view->glideDriver().isRunning());
}

TEST(Glides, ANewLineSlidesTheLinesBelow)
{
    TextViewHarness harness(u"ab|\ncd\nef");
    harness.press("Return");
    EXPECT_TRUE(harness.view->layoutManager()->verticalGlide().has_value());
    // While the lines below slide, the caret is tied to their glide. The tie must be gone when the
    // glide ends, with the caret exactly on the new line, at offset 3.
    EXPECT_TRUE(harness.view->selectionManager()->slavingCaretToVGlide);
    harness.clock.advance(2);
    EXPECT_FALSE(harness.view->layoutManager()->verticalGlide().has_value());
    EXPECT_FALSE(harness.view->selectionManager()->slavingCaretToVGlide);
    const QRectF rect = *harness.view->layoutManager()->rectForOffset(3);
    EXPECT_EQ(caretOf(harness)->frame().topLeft(), rect.topLeft());
}

// --- The kill ring ---

TEST(KillRing, YankAndSelectStepsFromTheNewestEntry)
{
    KillRing ring(3);
    ring.kill({u"A"});
    ring.kill({u"B"});
    ring.kill({u"C"});
    EXPECT_EQ(ring.yankAndSelect(), std::vector<std::u16string>{u"C"});
    EXPECT_EQ(ring.yankAndSelect(), std::vector<std::u16string>{u"A"});
    EXPECT_EQ(ring.yank(), std::vector<std::u16string>{u"B"});
}

TEST(KillRing, ARingOfOneKeepsTheLastKill)
{
    // A size of 0 is raised to 1. A ring without kills yields one empty string, not an empty list,
    // and a second kill overwrites the only entry.
    KillRing ring(0);
    EXPECT_EQ(ring.size(), 1u);
    EXPECT_EQ(ring.yank(), std::vector<std::u16string>{u""});
    ring.kill({u"first"});
    ring.kill({u"second"});
    EXPECT_EQ(ring.yank(), std::vector<std::u16string>{u"second"});
}

TEST(KillRing, TheSharedRingsSizeComesFromTheSetting)
{
    EngineDefaults::setProvider([](std::string_view key) -> std::optional<EngineDefaultValue> {
        if (key == "NSTextKillRingSize")
            return EngineDefaultValue(4.0);
        return std::nullopt;
    });
    KillRing ring;
    // The provider is removed before the size is checked: the ring reads the setting when it is
    // built and keeps that size.
    EngineDefaults::setProvider({});
    EXPECT_EQ(ring.size(), 4u);
}

TEST(KillRing, ABackspaceAtTheStartStillMakesAnEntry)
{
    TextViewHarness harness(u"ab|c");
    // A kill comes first because a ring without any kills also yields an empty string, and the
    // check below could then pass without the backspace making an entry.
    harness.press("Meta+K");
    harness.press("Ctrl+Home");
    harness.press("Backspace");
    EXPECT_EQ(KillRing::shared().yank(), std::vector<std::u16string>{u""});
}

} // namespace
} // namespace wordloom::testing
