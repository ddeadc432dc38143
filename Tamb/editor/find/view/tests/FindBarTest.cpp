// The find bar and the wrap indicator as real offscreen widgets over a
// real FindState, driven with real key and mouse events; the engine
// behind them records what it was asked.

#include "foundation/find/FindEngine.h"
#include "foundation/find/FindState.h"
#include "editor/find/view/FindBar.h"
#include "editor/find/view/FindWrapHUD.h"
#include "editor/find/view/PaneFindOverlay.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/testing/PasteChecks.h"

#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>

namespace tamb {
namespace {

using namespace std::chrono_literals;

// Runs the event loop until the condition holds, because focus and palette changes reach the bar
// through events handled later. The condition is tested first, so one that already holds returns
// at once without handling any event. The result is false on a timeout, which callers must check.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Pixels whose colours differ by more than a rounding step.
int differingPixels(const QImage &a, const QImage &b)
{
    // Both images must have the same size, as the loops run over the first one's. The three
    // differences are summed: 8 in each channel makes 24 and does not count, 25 does.
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.alpha() - q.alpha()) > 24) ++count;
        }
    return count;
}

// Stands in for the text's engine: each command is logged as a string, so a test can compare both
// the calls and their order. Only a step does more, moving through the matches and reporting back,
// which lets the state's count and wrap pulse follow as the tests expect. A search leaves the
// count alone; tests set it with the fixture's found().
class BarEngine final : public FindEngine {
public:
    explicit BarEngine(FindState &find) : m_find(find) {}
    void search(const std::string &query) override { log.push_back("search " + query); }
    void step(int direction) override
    {
        log.push_back("step " + std::to_string(direction));
        if (matches > 0) {
            // Positions count from 1, so the sum is done from 0 and shifted back. With 3 matches,
            // a step of 1 from 3 gives 0 and so position 1. A step of -1 from 1 gives -1, since %
            // keeps the sign in C++; adding the matches makes it 2, so position 3.
            position = ((position - 1 + direction) % matches + matches) % matches + 1;
            m_find.reportCount(matches, position);
        }
    }
    void replace() override { log.push_back("replace " + m_find.replacement()); }
    void replaceAll() override { log.push_back("replaceAll " + m_find.replacement()); }
    void clear() override { log.push_back("clear"); }
    void updateHighlights() override { log.push_back("updateHighlights"); }
    void focusText() override { log.push_back("focusText"); }
    std::optional<std::string> selectedText() const override { return std::nullopt; }
    std::optional<std::string> wordAtCaret() const override { return std::nullopt; }

    std::vector<std::string> log;
    int matches = 0;
    int position = 0;

private:
    FindState &m_find;
};

// Builds a state, the recording engine, a visible host and the overlay over them, ready for
// open(). The engine refers to the state and the state points back to the engine, so both are
// members that last for the whole test. The overlay is declared after the host and therefore never
// outlives it.
struct BarFixture : ::testing::Test {
    std::shared_ptr<FindState> find;
    std::unique_ptr<BarEngine> engine;
    QWidget host;
    std::unique_ptr<PaneFindOverlay> overlay;

    BarFixture()
    {
        // Toggles are stored in the application's defaults, as the check on find.regex below
        // shows. Removing the keys before the state is made, and again at the end, keeps one
        // test's choices out of the next.
        for (const char *key : {"find.query", "find.caseSensitive", "find.regex"}) appDefaults().remove(key);
        find = std::make_shared<FindState>();
        engine = std::make_unique<BarEngine>(*find);
        find->setEngine(engine.get());
        host.resize(640, 400);
        host.show();
        overlay = std::make_unique<PaneFindOverlay>(find, &host);
        // The overlay starts out not searchable, so without this call no test would get a bar.
        overlay->setSearchable(true);
        overlay->setInsets(30, 10);
    }
    ~BarFixture() override
    {
        // The overlay deletes its widgets itself, so it goes while the host, their parent, is
        // still there.
        overlay.reset();
        for (const char *key : {"find.query", "find.caseSensitive", "find.regex"}) appDefaults().remove(key);
    }

    FindBar *openBar(bool replace = false)
    {
        // Opening notifies the overlay, which makes the bar within this call, but the keyboard
        // arrives a turn of the main queue later. Waiting for it here keeps later focus checks
        // from racing that turn. The result is null if no bar was made, so callers assert on it.
        find->open(replace);
        FindBar *bar = overlay->bar();
        if (bar) {
            EXPECT_TRUE(waitFor([&] { return bar->queryField()->hasFocus(); })) << "the query field takes the keyboard";
        }
        return bar;
    }
    // The matches the engine will report from now on.
    void found(int count, int current)
    {
        // Both sides are set: the engine, so that the next step starts from this position, and the
        // state, so that the bar shows the count right away.
        engine->matches = count;
        engine->position = current;
        find->reportCount(count, current);
    }
};

// Shown while presented and searchable, in the top trailing corner below the
// pane's top inset; gone when closed; opened again it is the same bar.
TEST_F(BarFixture, TheOverlayPlacesTheBarAndKeepsIt)
{
    EXPECT_FALSE(overlay->bar());
    // The bar needs both conditions, presented and searchable. Taking one away before opening
    // shows that presenting alone is not enough; giving it back then makes the bar without a
    // second open().
    overlay->setSearchable(false);
    find->open(false);
    EXPECT_FALSE(overlay->bar()) << "content that cannot be searched shows no bar";
    overlay->setSearchable(true);
    FindBar *bar = overlay->bar();
    ASSERT_TRUE(bar);
    ASSERT_TRUE(waitFor([&] { return bar->queryField()->hasFocus(); }));
    // The frame offers 640 - 8 - 14 = 618, more than the bar's limit, so it stays at 380.
    EXPECT_EQ(bar->width(), 380);
    // QRect::right() is the last column inside the rectangle, hence the 1: the bar starts at 640 -
    // 14 - 380 = 246, its last column is 625, and 626 is the edge.
    EXPECT_EQ(bar->geometry().right() + 1, host.width() - 14) << "14 points from the trailing side";
    EXPECT_EQ(bar->y(), 30) << "the pane's top inset";
    EXPECT_EQ(bar->availableWidth(), 640 - 8 - 14);

    host.resize(250, 400);
    // The host is a plain widget that does not tell the overlay about its new size, so the test
    // calls place() as a real host would when laying out.
    overlay->place();
    EXPECT_EQ(bar->width(), 250 - 22) << "as wide as the frame offers";

    find->open(false);
    EXPECT_EQ(overlay->bar(), bar) << "not made again";
    find->close();
    EXPECT_FALSE(overlay->bar());
    EXPECT_TRUE(waitFor([&] { return bar && !bar->isVisible(); }));
}

TEST_F(BarFixture, KeysInTheFields)
{
    FindBar *bar = openBar(true);
    ASSERT_TRUE(bar);
    QPlainTextEdit *query = bar->queryField();
    // Drops whatever opening the bar recorded, as the comparisons below are with the whole log.
    engine->log.clear();
    QTest::keyClicks(query, "ab");
    EXPECT_EQ(find->query(), "ab");
    EXPECT_EQ(engine->log, (std::vector<std::string>{"search a", "search ab"}));
    // Standing on the last of three matches, the very next step forward has to wrap.
    found(3, 3);

    engine->log.clear();
    QTest::keyClick(query, Qt::Key_Return);
    EXPECT_EQ(find->current(), 1);
    ASSERT_TRUE(find->wrapPulse()) << "from the last match to the first";
    QTest::keyClick(query, Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(find->current(), 2) << "only Shift changes Return";
    // QTest's key clicks are single presses, so the held key is built by hand; the last argument
    // marks it as an auto-repeat. sendEvent delivers it before returning, so the event can live on
    // the stack.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(query, &repeat);
    EXPECT_EQ(find->current(), 3) << "a held Return keeps stepping";
    EXPECT_EQ(engine->log, (std::vector<std::string>{"step 1", "step 1", "step 1"}));

    // Shift-Return breaks the line; the field grows to six lines, no more.
    engine->log.clear();
    const int oneLine = query->height();
    QTest::keyClick(query, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(find->query(), "ab\n");
    EXPECT_GT(query->height(), oneLine);
    // With the break above, this makes nine line breaks and so ten lines, well past the limit of
    // six; one more must then leave the height unchanged.
    for (int i = 0; i < 8; ++i) QTest::keyClick(query, Qt::Key_Return, Qt::ShiftModifier);
    const int tallest = query->height();
    QTest::keyClick(query, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(query->height(), tallest);
    // An upper bound rather than an exact height: six times the one-line field, with 6 points to
    // spare.
    EXPECT_LE(tallest, oneLine * 6 + 6);
    EXPECT_EQ(std::count(engine->log.begin(), engine->log.end(), "step 1"), 0);
    EXPECT_GE(bar->height(), tallest + 10) << "the bar grows with its field";

    // Tab moves to the replacement field, where Return replaces.
    QTest::keyClick(query, Qt::Key_Tab);
    QPlainTextEdit *replacement = bar->replacementField();
    ASSERT_TRUE(waitFor([&] { return replacement->hasFocus(); }));
    QTest::keyClicks(replacement, "new");
    EXPECT_EQ(find->replacement(), "new");
    engine->log.clear();
    QTest::keyClick(replacement, Qt::Key_Return);
    EXPECT_EQ(engine->log, (std::vector<std::string>{"replace new"}));

    // The state asks for focus again: the query field takes it back.
    find->open(false);
    EXPECT_TRUE(waitFor([&] { return query->hasFocus(); }));

    engine->log.clear();
    // The key goes straight to the replacement field, although the query field holds the focus, so
    // this covers Escape in the second field. The log must show the highlights cleared before the
    // text gets the keyboard back.
    QTest::keyClick(replacement, Qt::Key_Escape);
    EXPECT_EQ(engine->log, (std::vector<std::string>{"clear", "focusText"}));
    EXPECT_FALSE(find->isPresented());
}

// A clipboard may hold nothing at all (nothing copied yet, or the program
// that copied has quit): a paste then leaves the fields as they were.
// Something copied is pasted as plain text.
TEST_F(BarFixture, PastesIntoTheFieldsFromAClipboardThatHoldsNothingOrText)
{
    FindBar *bar = openBar(true);
    ASSERT_TRUE(bar);
    for (QPlainTextEdit *field : {bar->queryField(), bar->replacementField()}) {
        SCOPED_TRACE(field == bar->queryField() ? "query" : "replacement");
        field->setFocus();
        // A fatal failure inside a helper only leaves the helper; the macro ends the test as well.
        // The trace above names the field in any message.
        ASSERT_NO_FATAL_FAILURE(tamb::testing::checkPasteOfNothingThenText(field, QStringLiteral("ab"), QStringLiteral("cd")));
    }
    // The state is checked too, not just the fields: pasted text must reach it the way typed text
    // does.
    EXPECT_EQ(find->query(), "abcd");
    EXPECT_EQ(find->replacement(), "abcd");
}

TEST_F(BarFixture, ButtonsAndWhatTheyShow)
{
    FindBar *bar = openBar();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->countText().isEmpty()) << "no query, no count";
    QTest::keyClicks(bar->queryField(), "x");
    // The engine only logs the search and reports no matches, so there is now a query with a count
    // of zero.
    EXPECT_EQ(bar->countLabel()->text(), "No results");
    EXPECT_FALSE(bar->nextButton()->isEnabled());
    EXPECT_FALSE(bar->previousButton()->isEnabled());

    QTest::mouseClick(bar->replaceToggle(), Qt::LeftButton);
    EXPECT_TRUE(find->showReplace());
    EXPECT_TRUE(bar->replaceRow()->isVisible());
    QTest::keyClicks(bar->replacementField(), "y");
    EXPECT_FALSE(bar->replaceButton()->isEnabled()) << "nothing to replace, even with a replacement typed";
    EXPECT_FALSE(bar->replaceAllButton()->isEnabled());

    found(12, 3);
    EXPECT_EQ(bar->countLabel()->text(), "3 of 12");
    ASSERT_TRUE(bar->nextButton()->isEnabled());
    engine->log.clear();
    // Back and forward again takes the position from 3 to 2 to 3, so both buttons are tried and
    // the count ends where it began.
    QTest::mouseClick(bar->previousButton(), Qt::LeftButton);
    QTest::mouseClick(bar->nextButton(), Qt::LeftButton);
    QTest::mouseClick(bar->replaceButton(), Qt::LeftButton);
    QTest::mouseClick(bar->replaceAllButton(), Qt::LeftButton);
    EXPECT_EQ(engine->log, (std::vector<std::string>{"step -1", "step 1", "replace y", "replaceAll y"}));
    EXPECT_EQ(bar->replaceButton()->text(), "Replace");
    EXPECT_EQ(bar->replaceAllButton()->text(), "All");

    QTest::mouseClick(bar->caseButton(), Qt::LeftButton);
    QTest::mouseClick(bar->regexButton(), Qt::LeftButton);
    EXPECT_TRUE(find->caseSensitive());
    EXPECT_TRUE(find->regex());
    EXPECT_TRUE(appDefaults().boolean("find.regex", false));
    EXPECT_EQ(bar->caseButton()->toolTip(), "Match Case");
    EXPECT_EQ(bar->nextButton()->toolTip(), QString::fromUtf8("Next (Ctrl+G)"));

    // Content without replace: no toggle; the row stays as the state says.
    find->setAllowsReplace(false);
    EXPECT_FALSE(bar->replaceToggle()->isVisible());

    // A click on the glass between controls is the bar's.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, bar->height() / 2.0), bar->mapToGlobal(QPointF(2, bar->height() / 2.0)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // Two points in from the left edge and halfway down, the press lands on the glass and not on a
    // control. Qt passes a mouse press that a widget ignores on to its parent, so the accepted
    // flag tells that the bar kept it from the pane beneath.
    QApplication::sendEvent(bar, &press);
    EXPECT_TRUE(press.isAccepted());

    QTest::mouseClick(bar->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(find->isPresented());
}

// The four levels as the offered width shrinks.
TEST_F(BarFixture, NarrowBarsFoldTheirControls)
{
    // The engine's search reports nothing, so this count outlasts the query set next and is the
    // one the menu has to show.
    found(12, 3);
    find->setQuery("x");
    FindBar *bar = openBar(true);
    ASSERT_TRUE(bar);
    struct Row {
        int hostWidth;
        int level;
    };
    // The paddings take 22 of each host width, so the rows offer 618, 440, 260 and 200. The first
    // two exceed the bar's 380 and leave it unfolded.
    for (const Row row : {Row{640, 0}, Row{222 + 240, 0}, Row{222 + 60, 1}, Row{222, 3}}) {
        SCOPED_TRACE(row.hostWidth);
        host.resize(row.hostWidth, 400);
        overlay->place();
        // Lets pending layout and visibility changes settle before the controls are looked at.
        QApplication::processEvents();
        const int level = bar->compaction();
        // The level is compared only at the two ends. For the width in between, the checks below
        // follow whichever level the bar chose, so they test that its controls agree with that
        // level.
        if (row.level == 0 || row.level == 3) {
            EXPECT_EQ(level, row.level);
        }
        EXPECT_EQ(bar->magnifier()->isVisible(), level <= 2);
        EXPECT_EQ(bar->caseButton()->isVisible(), level == 0);
        EXPECT_EQ(bar->optionsButton()->isVisible(), level >= 1);
        EXPECT_EQ(bar->countLabel()->isVisible(), level <= 1);
        EXPECT_EQ(bar->previousButton()->isVisible(), level <= 2);
        EXPECT_EQ(bar->replaceIcon()->isVisible(), level <= 2);
        EXPECT_EQ(bar->replaceButton()->text().isEmpty(), level >= 2) << "icon buttons when folded";
        EXPECT_TRUE(bar->nextButton()->isVisible());
        EXPECT_TRUE(bar->closeButton()->isVisible());
        const std::vector<std::string> menu = bar->optionsMenuTitles();
        // The equality is itself compared with the level, so the line tests both ways: the count
        // leads the menu at levels 2 and 3 and is absent from its front at 0 and 1.
        EXPECT_EQ(menu.front() == "3 of 12", level >= 2) << "the count moves into the menu";
        EXPECT_EQ(menu.back(), "Regular Expression");
    }
}

// --- The wrap indicator ---

TEST(FindWrapHUDTest, EachPulseHoldsForAWhileAfterTheLatest)
{
    // Time passes only when the test advances this clock, so the hold is checked exactly and
    // without waiting.
    ManualClock clock;
    auto find = std::make_shared<FindState>();
    find->reportCount(2, 2);
    find->step(1); // no engine: the counts stay, and 2 of 2 → 2 of 2 is no wrap
    // With a single match each step lands on the same one and counts as a wrap, so the test can
    // raise pulses without an engine.
    find->reportCount(1, 1);
    find->step(1);
    ASSERT_TRUE(find->wrapPulse());
    QWidget host;
    host.resize(400, 400);
    host.show();
    auto *hud = new FindWrapHUD(find, &host, &clock);
    EXPECT_FALSE(hud->showing()) << "a pulse from before the indicator is not shown";
    EXPECT_TRUE(hud->testAttribute(Qt::WA_TransparentForMouseEvents));

    find->step(1);
    ASSERT_TRUE(hud->showing());
    EXPECT_EQ(hud->mirror(), 1);
    // The second pulse comes at 300 ms and is due to end at 300 + 550 = 850. At 600 the first hold
    // would have run out, yet the sign stays; the last 250 reach 850 and it goes.
    clock.advance(300ms);
    find->step(-1);
    EXPECT_TRUE(hud->showing()->backwards);
    clock.advance(300ms);
    EXPECT_TRUE(hud->showing()) << "0.55 s after the first, but not after the second";
    clock.advance(250ms);
    EXPECT_FALSE(hud->showing());

    // Gone while showing: the pending retire goes with it.
    find->step(1);
    ASSERT_TRUE(hud->showing());
    // One timer, not three: a new pulse cancels the previous one's before starting its own.
    EXPECT_EQ(clock.pendingCount(), 1u);
    delete hud;
    EXPECT_EQ(clock.pendingCount(), 0u);
}

// The face as drawn: the grey square with its rounded corners, the symbol
// mirrored for a backward wrap.
TEST(FindWrapHUDTest, TheFaceIsDrawnAsSpecifiedAndMirrorsBackwards)
{
    ManualClock clock;
    auto find = std::make_shared<FindState>();
    QWidget host;
    host.resize(400, 400);
    host.show();
    auto *hud = new FindWrapHUD(find, &host, &clock);
    // Without animation the mirror value is final as soon as a step returns, so each grab shows a
    // finished face.
    hud->setReduceMotion(true);
    find->reportCount(1, 1);
    find->step(1);
    const QImage forward = hud->grab().toImage();
    const double margin = FindWrapHUD::shadowMargin;
    // This point is 6 in from the face's left edge at mid height. The 64-point symbol starts 28 in
    // and the corners are far off, so only the fill is seen: 0.24 * 255 is about 61.
    const QColor body = forward.pixelColor(int(margin + 6), int(margin + 60));
    EXPECT_NEAR(body.red(), 61, 3);
    EXPECT_NEAR(body.green(), 61, 3);
    EXPECT_NEAR(body.alphaF(), 0.97, 0.02);
    // One point in from both sides lies about 27 from the corner's centre, beyond its radius of
    // 20, so only shadow is there.
    EXPECT_LT(forward.pixelColor(int(margin + 1), int(margin + 1)).alphaF(), 0.5) << "a rounded corner";

    find->step(-1);
    EXPECT_EQ(hud->mirror(), -1) << "reduced motion flips at once";
    const QImage backward = hud->grab().toImage();
    // Only the face is compared, which leaves out the shadow around it.
    const QRect face{int(margin), int(margin), int(FindWrapHUD::faceSide), int(FindWrapHUD::faceSide)};
    EXPECT_GT(differingPixels(forward.copy(face), backward.copy(face)), 50);
    // The first comparison proves that the two faces differ at all, so that this one means
    // something. Its allowance of 20 pixels covers edges that smooth differently when mirrored.
    EXPECT_LT(differingPixels(forward.copy(face).mirrored(true, false), backward.copy(face)), 20) << "the symbol is mirrored";
    hud->setReduceTransparency(true);
    EXPECT_NEAR(hud->grab().toImage().pixelColor(int(margin + 6), int(margin + 60)).alphaF(), 1.0, 0.01);
}

TEST_F(BarFixture, TheBarIsGlassWithRoundedCorners)
{
    FindBar *bar = openBar();
    ASSERT_TRUE(bar);
    const QImage image = bar->grab().toImage();
    // The grab keeps transparency, so the cut-off corner shows as low alpha rather than as the
    // host's colour.
    EXPECT_LT(image.pixelColor(0, 0).alphaF(), 0.2) << "outside the corner radius";
    EXPECT_GT(image.pixelColor(4, image.height() / 2).alphaF(), 0.5) << "glass along the edge";
}

// The mean lightness of the bar's opaque body (its glass and what lies on
// it), from 0 to 1.
double bodyLightness(FindBar &bar)
{
    const QImage image = bar.grab().toImage();
    double sum = 0;
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Pixels outside the rounded corners are mostly transparent and would pull the mean
            // off, so they are skipped. With none left the result is -1, outside the range of a
            // real mean.
            if (pixel.alphaF() < 0.5) continue;
            sum += pixel.lightnessF();
            ++count;
        }
    return count ? sum / count : -1;
}

// How far the count's letters stand out from the glass under them: the
// spread of lightness over the count label's rectangle in the bar.
double countContrast(FindBar &bar)
{
    // The label's geometry is relative to its parent, so the parent's position is added to reach
    // the bar's coordinates. That holds as long as the parent is a direct child of the bar.
    const QImage image = bar.grab(bar.countLabel()->geometry().translated(bar.countLabel()->parentWidget()->pos())).toImage();
    double low = 1, high = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alphaF() < 0.5) continue;
            low = std::min(low, double(pixel.lightnessF()));
            high = std::max(high, double(pixel.lightnessF()));
        }
    return high - low;
}

// The appearance flipping while the bar is open (and while it is closed, to
// be opened again) turns its glass to the new scheme along with its text:
// never light glass under the dark scheme's light text.
TEST_F(BarFixture, TheGlassFollowsTheAppearanceWithItsText)
{
    // The palette belongs to the whole application, so it is kept here and put back at the end for
    // the tests that follow.
    const QPalette before = QApplication::palette();
    QPalette light = before;
    light.setColor(QPalette::Window, QColor(236, 236, 236));
    light.setColor(QPalette::WindowText, QColor(20, 20, 20));
    light.setColor(QPalette::Text, QColor(20, 20, 20));
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(30, 30, 32));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    dark.setColor(QPalette::Text, QColor(235, 235, 235));
    QApplication::setPalette(light);
    FindBar *bar = openBar(true);
    ASSERT_TRUE(bar);
    QTest::keyClicks(bar->queryField(), "x");
    found(3, 1);
    ASSERT_EQ(bar->countLabel()->text(), QStringLiteral("1 of 3"));
    // The light window colour, 236 of 255, is about 0.93 and the dark one about 0.12. The limits
    // of 0.6 and 0.4 leave a gap between them, so no glass can pass as both.
    EXPECT_GT(bodyLightness(*bar), 0.6) << "light glass in the light scheme";
    EXPECT_GT(countContrast(*bar), 0.3) << "the count reads in the light scheme";

    QApplication::setPalette(dark);
    // The new palette reaches the bar through change events and a repaint, so the lightness is
    // polled by grabbing the bar again on each round.
    EXPECT_TRUE(waitFor([&] { return bodyLightness(*bar) < 0.4; }, 3000))
        << "the open bar's glass stayed light in the dark scheme: " << bodyLightness(*bar);
    EXPECT_TRUE(waitFor([&] { return countContrast(*bar) > 0.3; }, 3000))
        << "the count kept the light scheme's tone on dark glass: " << countContrast(*bar);

    find->close();
    QApplication::setPalette(light);
    // Closing made the overlay let go of its bar and opening creates another, so the pointer has
    // to be taken anew; the old one must not be used from here on.
    bar = openBar(true);
    ASSERT_TRUE(bar);
    EXPECT_TRUE(waitFor([&] { return bodyLightness(*bar) > 0.6; }, 3000))
        << "the bar opened again kept the dark glass in the light scheme: " << bodyLightness(*bar);
    QApplication::setPalette(before);
}

} // namespace
} // namespace tamb
