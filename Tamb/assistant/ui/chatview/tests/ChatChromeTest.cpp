// The chat chrome's helpers, the status glyph's motion and the turn stats.

#include "assistant/ui/chatview/ChatChrome.h"
#include "assistant/ui/background/BackgroundWork.h"
#include "foundation/testing/PaintedArea.h"
#include "foundation/testing/ShownAsFresh.h"
#include "assistant/ui/chatview/ChatPillRow.h"
#include "assistant/ui/chatview/StatusGlyph.h"
#include "assistant/ui/transcript/view/StepMotion.h"
#include "assistant/ui/chatview/TurnStatusStrip.h"
#include "assistant/ui/composer/view/ComposerTextView.h"
#include "WordloomTextView/caret/CursorView.h"
#include "WordloomTextView/timing/EngineClock.h"

#include "assistant/chat/tests/ChatTestSupport.h"
#include "look/palette/EditorPalette.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/view/LiveInkClock.h"
#include "look/palette/SyntaxTheme.h"
#include "look/glass/TambGlass.h"

#include <QApplication>
#include <QBackingStore>
#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include "foundation/DefaultsStore.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <algorithm>
#include <functional>
#include <cmath>

namespace tamb {
namespace {

TEST(ChatChrome, CompactCount)
{
    const std::vector<std::pair<long long, std::string>> cases{
        {0, "0"}, {999, "999"}, {1000, "1k"}, {1499, "1k"}, {1500, "2k"}, {999499, "999k"}, {999500, "1M"}, {2500000, "3M"},
        {-5000, "-5000"}, {5000000000LL, "5000M"}};
    for (const auto &[count, text] : cases) EXPECT_EQ(compactCount(count), text) << count;
}

// A pill on its chrome: 28 high, on the tinted glass, taking clicks only
// inside its capsule (or its square-left shape).
TEST(PillChrome, HeightGlassAndHitShape)
{
    const QPainterPath capsule = AssistantPillChrome::hitShape(QRectF(0, 0, 100, 28), false);
    const QPainterPath squareLeft = AssistantPillChrome::hitShape(QRectF(0, 0, 100, 28), true);
    EXPECT_FALSE(capsule.contains(QPointF(1, 1))) << "a capsule's corner";
    EXPECT_TRUE(squareLeft.contains(QPointF(1, 1))) << "the square left corner";
    EXPECT_FALSE(squareLeft.contains(QPointF(99, 1))) << "the rounded right corner";
    EXPECT_TRUE(capsule.contains(QPointF(50, 14)));

    QWidget parent;
    parent.resize(200, 60);
    auto *pill = new QWidget(&parent);
    auto *chrome = new AssistantPillChrome(pill, QColor(255, 255, 255), false);
    pill->setGeometry(10, 10, 100, 28);
    parent.show();
    QApplication::processEvents();
    EXPECT_EQ(pill->height(), 28);
    EXPECT_EQ(chrome->glass().name(), "assistantPill");
    EXPECT_FALSE(chrome->glass().rebuilds());
    EXPECT_EQ(chrome->glass().shape().kind, GlassShape::Kind::Capsule);
    EXPECT_EQ(parent.childAt(QPoint(10, 10)), nullptr) << "the corner's click goes beneath";
    EXPECT_EQ(parent.childAt(QPoint(60, 24)), pill);
    // Its glass lies under it: the pill's middle is not the bare parent.
    const QImage image = parent.grab().toImage();
    EXPECT_NE(image.pixelColor(60, 24), image.pixelColor(150, 50));

    // A change of look lays the editor's background under the glass.
    EXPECT_FALSE(chrome->mask().masking());
    appDefaults().setString("effectiveAppearanceToken", "pillChrome#" + std::to_string(QDateTime::currentMSecsSinceEpoch()));
    EXPECT_TRUE(chrome->mask().masking());
}

// A pill's label is drawn in the chat controls' tint: the label colour at
// 82 % of its own strength, in both appearances.
TEST(PillChrome, PillLabelsAreInTheControlTint)
{
    for (const bool dark : {false, true}) {
        PillMenuButton pill(QString::fromUtf8("\u2588\u2588\u2588"), [](QWidget *) { return nullptr; });
        pill.setDark(dark);
        pill.resize(pill.sizeHint());
        const QColor ground = dark ? QColor(Qt::black) : QColor(Qt::white);
        QImage image(pill.size(), QImage::Format_ARGB32);
        image.fill(ground);
        pill.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        int strongest = dark ? 0 : 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const int red = qRed(image.pixel(x, y));
                strongest = dark ? std::max(strongest, red) : std::min(strongest, red);
            }
        const QColor tint = assistantControlTint(dark);
        const double expected = tint.redF() * tint.alphaF() * 255 + ground.red() * (1 - tint.alphaF());
        EXPECT_NEAR(strongest, expected, 3) << (dark ? "dark" : "light");
    }
}

// One live resize, a burst of the window's resizes, is reported once as it
// starts and once a quarter of a second after its last step; the anchor's
// own resizes inside a steady window are no live resize; a reporter whose
// anchor moves to another window follows it there.
TEST(LiveResizeReporter, OneBurstReportsItsStartAndItsEndOnce)
{
    ManualClock clock;
    QWidget window;
    window.resize(600, 400);
    auto *anchor = new QWidget(&window);
    anchor->resize(0, 0);
    std::vector<bool> reports;
    // Owned by its anchor.
    auto *reporter = new LiveResizeReporter(anchor, [&](bool resizing) { reports.push_back(resizing); }, clock);
    window.show();
    QApplication::processEvents();
    reports.clear();
    for (int width : {620, 640, 660, 680}) {
        window.resize(width, 400);
        QApplication::processEvents();
        clock.advance(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(reports, std::vector<bool>{true});
    EXPECT_TRUE(reporter->resizing());
    clock.advance(std::chrono::milliseconds(49));
    EXPECT_EQ(reports, std::vector<bool>{true});
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
    EXPECT_FALSE(reporter->resizing());

    reports.clear();
    anchor->resize(10, 10);
    QApplication::processEvents();
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(reports.empty()) << "the anchor's own size is not the window's";

    QWidget other;
    other.resize(300, 300);
    other.show();
    anchor->setParent(&other);
    anchor->show();
    QApplication::processEvents();
    window.resize(700, 400);
    QApplication::processEvents();
    EXPECT_TRUE(reports.empty()) << "the old window no longer counts";
    other.resize(320, 300);
    QApplication::processEvents();
    clock.advance(std::chrono::milliseconds(250));
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
}

TEST(ChatChrome, SnippetsAreColouredUpToTheCeiling)
{
    const SyntaxTheme &theme = SyntaxTheme::current(false);
    const auto colours = [&](qsizetype length, std::optional<std::filesystem::path> url) {
        QString text = QStringLiteral("def f(): return 1\n");
        while (text.size() < length) text += QLatin1Char('#');
        text.truncate(length);
        const AttrString coloured = highlightedCodeString(text, url, theme, 12);
        std::set<QRgb> seen;
        coloured.forEachRun([&](AttrString::Range, const TextAttributes &a) { seen.insert(a.foreground.resolve(false).rgba()); });
        return seen.size();
    };
    EXPECT_GT(colours(40000, "code.py"), 1u) << "40,000 units are coloured";
    EXPECT_EQ(colours(40001, "code.py"), 1u) << "one more stays plain";
    EXPECT_EQ(colours(100, std::nullopt), 1u) << "no language, plain";
    // The plain colour is the theme's.
    const AttrString plain = highlightedCodeString(QStringLiteral("x"), std::nullopt, theme, 12);
    EXPECT_EQ(plain.attributesAt(0).foreground.resolve(false).rgb() & 0xFFFFFF, theme.plain & 0xFFFFFF);
}

TEST(ChatChrome, HoverFillIsACapsuleInsideItsInsets)
{
    const QPainterPath shape = hoverFillShape(QRectF(0, 0, 100, 28), 3, 0, 3);
    EXPECT_EQ(shape.boundingRect(), QRectF(0, 3, 97, 22));
    EXPECT_TRUE(hoverFillShape(QRectF(0, 0, 4, 4), 3, 0, 0).isEmpty());
}

TEST(Shimmer, StopsOfAFloor)
{
    const auto stops = SparkShimmer::stops(0.72);
    ASSERT_EQ(stops.size(), 11u);
    const double d = 0.35 / 3;
    const std::vector<std::pair<double, double>> expected{{0, 0.72},           {1.0 / 6 - d, 0.72}, {1.0 / 6, 1},       {1.0 / 6 + d, 0.72},
                                                          {0.5 - d, 0.72},     {0.5, 1},            {0.5 + d, 0.72},    {5.0 / 6 - d, 0.72},
                                                          {5.0 / 6, 1},        {5.0 / 6 + d, 0.72}, {1, 0.72}};
    for (size_t i = 0; i < stops.size(); ++i) {
        EXPECT_NEAR(stops[i].first, expected[i].first, 1e-12) << i;
        EXPECT_NEAR(stops[i].second, expected[i].second, 1e-12) << i;
    }
}

TEST(Shimmer, TheBandBrightensTheTextItPasses)
{
    QImage image(300, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // At the start of a sweep bands are centred on both edges.
    SparkShimmer::applyMask(image, QRectF(0, 0, 300, 10), 0.66, 0);
    EXPECT_NEAR(qAlpha(image.pixel(0, 5)), 255, 6) << "band centre";
    EXPECT_NEAR(qAlpha(image.pixel(150, 5)), 0.66 * 255, 6) << "floor between bands";
    QImage later(300, 10, QImage::Format_ARGB32_Premultiplied);
    later.fill(Qt::white);
    SparkShimmer::applyMask(later, QRectF(0, 0, 300, 10), 0.66, SparkShimmer::period / 6);
    EXPECT_NEAR(qAlpha(later.pixel(50, 5)), 255, 6) << "a sixth of a period later the band has moved a sixth across";
}

TEST(SparkSpin, SamplesOfOnePeriod)
{
    const std::vector<double> samples = SparkSpin::samples();
    ASSERT_EQ(samples.size(), 121u);
    EXPECT_DOUBLE_EQ(samples.front(), 0);
    EXPECT_NEAR(samples.back(), -2 * M_PI, 1e-12) << "a full clockwise turn";
    // Key frames are met exactly.
    for (const auto &[angle, time] : SparkSpin::points) EXPECT_NEAR(SparkSpin::angleAt(time), angle, 1e-9) << time;
    // The wind-up's lowest point and the overshoot's highest.
    double lowest = 1e9, highest = -1e9, lowAt = 0, highAt = 0;
    for (int i = 0; i <= 3000; ++i) {
        const double t = i / 1000.0, a = SparkSpin::angleAt(t);
        if (a < lowest) lowest = a, lowAt = t;
        if (a > highest) highest = a, highAt = t;
    }
    EXPECT_NEAR(lowest, -48.5, 0.5);
    EXPECT_NEAR(lowAt, 0.325, 0.02);
    EXPECT_NEAR(highest, 389.3, 0.5);
    EXPECT_NEAR(highAt, 1.2, 0.02);
    EXPECT_DOUBLE_EQ(SparkSpin::angleAt(2.5), 360) << "at rest";
}

TEST(StepLabel, AStepWaitsItsTurnAndAReplacedOneNeverShows)
{
    const auto step = [](const char *title) { return StepLabelState::Step{title, true}; };
    StepLabelState label(step("A"), 0, "row");
    // B and C arrive 0.3 s apart after A has shown for 0.1 s.
    label.offer(step("B"), 0.1, "row");
    EXPECT_EQ(label.shown().title, "A");
    label.offer(step("C"), 0.4, "row");
    EXPECT_EQ(label.waiting()->title, "C");
    std::vector<std::string> seen;
    for (double t = 0.4; t < 3; t += 0.05) {
        label.advance(t);
        if (seen.empty() || seen.back() != label.shown().title) seen.push_back(label.shown().title);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "C"})) << "B never shows";
    // The cross-fade: the old step fades out first, then the new one in.
    StepLabelState fade(step("A"), 0, "row");
    fade.offer(step("B"), 1.2, "row");
    EXPECT_EQ(fade.shown().title, "B");
    EXPECT_DOUBLE_EQ(fade.leavingAlpha(1.2), 1);
    EXPECT_DOUBLE_EQ(fade.visible(1.2), 0);
    EXPECT_NEAR(fade.leavingAlpha(1.4), 0, 1e-9);
    EXPECT_DOUBLE_EQ(fade.visible(1.4), 0);
    EXPECT_DOUBLE_EQ(fade.visible(1.6), 1);
    fade.advance(1.6);
    EXPECT_FALSE(fade.leaving());
    // Back to the shown step before its time: nothing changes.
    StepLabelState back(step("A"), 0, "row");
    back.offer(step("B"), 0.2, "row");
    back.offer(step("A"), 0.5, "row");
    back.advance(2);
    EXPECT_EQ(back.shown().title, "A");
    EXPECT_FALSE(back.leaving());
    // Another row shows its own step at once.
    StepLabelState recycled(step("A"), 0, "row");
    recycled.offer(step("X"), 0.1, "other");
    EXPECT_EQ(recycled.shown().title, "X");
    EXPECT_FALSE(recycled.leaving());
}

TEST(RunningHeader, AnEasedFinishSettlesOnlyWhenIdleOnTheSameRow)
{
    RunningHeaderState header(true, true, "row");
    EXPECT_TRUE(header.lifted() && header.shimmering());
    header.setRunning(false, 10, "row");
    EXPECT_FALSE(header.shimmering());
    EXPECT_TRUE(header.lifted()) << "bright while it dims";
    EXPECT_NEAR(header.level(10.2), 0.8, 1e-9);
    EXPECT_NEAR(header.level(10.4), 0.6, 1e-9);
    header.advance(10.4, "row");
    EXPECT_FALSE(header.lifted());
    EXPECT_DOUBLE_EQ(header.level(10.4), 1);

    // Running again before the settle: the step stays lifted.
    RunningHeaderState again(true, true, "row");
    again.setRunning(false, 0, "row");
    again.setRunning(true, 0.1, "row");
    again.advance(0.5, "row");
    EXPECT_TRUE(again.lifted() && again.shimmering());

    // A finish seen on another row by then does not settle that row.
    RunningHeaderState moved(true, true, "row");
    moved.setRunning(false, 0, "row");
    moved.advance(0.5, "other");
    EXPECT_TRUE(moved.lifted());

    // Without easing the finish rests at once.
    RunningHeaderState plain(true, false, "row");
    plain.setRunning(false, 0, "row");
    EXPECT_FALSE(plain.lifted() || plain.shimmering());
}

TEST(StatusPage, OnlyASecureAddressOpens)
{
    EXPECT_FALSE(openStatusPage(QUrl(QStringLiteral("http://status.example.com"))));
    EXPECT_FALSE(openStatusPage(QUrl(QStringLiteral("file:///etc/passwd"))));
    EXPECT_FALSE(openStatusPage(QUrl(QStringLiteral("https://"))));
}

class StatusViews : public chat_testing::ChatFixture {
protected:
    void SetUp() override { MotionTicker::shared().setClock(&clock); }
    void TearDown() override { MotionTicker::shared().setClock(nullptr); }

    // The stats row of a reply under way, 400 by 20 and shown.
    std::unique_ptr<FadingStats> shownStatsOfAReply()
    {
        sendAndOpen("hello");
        auto stats = std::make_unique<FadingStats>(chat, chat->messages().back(), 12);
        stats->resize(400, 20);
        stats->show();
        return stats;
    }
    // The spin in its turning part, not its rest: a tenth of a second into
    // its next period.
    void advanceIntoTheSpin()
    {
        clock.advance(std::chrono::duration_cast<Clock::Duration>(
            std::chrono::duration<double>(SparkSpin::period - MotionTicker::shared().phase(SparkSpin::period) + 0.1)));
    }
    static void settle()
    {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
};

// The status glyph's ink, resting on the canvas or live: the accent moved
// 12 % of the way to the label colour as the eye sees colours, at 0.92.
TEST(StatusGlyphInk, TheAccentATouchTowardsTheLabelColourAsTheEyeSeesIt)
{
    for (const bool dark : {false, true}) {
        const QImage image = commandGlyphImage(16, dark, 1).toImage().convertToFormat(QImage::Format_ARGB32);
        QColor densest(0, 0, 0, 0);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QColor pixel = image.pixelColor(x, y); pixel.alpha() > densest.alpha()) densest = pixel;
        const QColor want = EditorPalette::mixPerceptually(EditorPalette::resolvedAccentColor(dark), EditorPalette::resolvedLabelColor(dark), 0.12);
        EXPECT_NEAR(densest.alpha(), 235, 1) << dark;
        EXPECT_NEAR(densest.red(), want.red(), 2) << dark;
        EXPECT_NEAR(densest.green(), want.green(), 2) << dark;
        EXPECT_NEAR(densest.blue(), want.blue(), 2) << dark;
    }
}

TEST_F(StatusViews, GlyphsStartedApartTurnInPhase)
{
    CommandGlyphView first(16, true);
    first.resize(20, 20);
    first.show();
    clock.advance(std::chrono::milliseconds(1000));
    CommandGlyphView second(16, true);
    second.resize(20, 20);
    second.show();
    clock.advance(std::chrono::milliseconds(300));
    first.grab();
    second.grab();
    EXPECT_NE(first.shownAngle(), 0);
    EXPECT_DOUBLE_EQ(first.shownAngle(), second.shownAngle());
    EXPECT_TRUE(first.spinning());
    EXPECT_EQ(MotionTicker::shared().listenerCount(), 2u) << "one listener per spinning glyph, however often it paints";
    // Going still stops the spin and its ticks: an idle chat paints nothing.
    first.configure(16, false);
    second.configure(16, false);
    EXPECT_FALSE(first.spinning());
    EXPECT_EQ(MotionTicker::shared().listenerCount(), 0u);
}

// Through the spin's rest the glyph stands at a full turn, so the ticker
// sleeps until the next turn begins instead of ticking for frames that
// draw nothing; another moving mark, or work carried into its frames,
// keeps it ticking. The glyph turns again from the rest's end, and the
// window shows what a fresh paint draws at each stage.
TEST_F(StatusViews, TheTickerSleepsThroughTheSpinsRest)
{
    const auto advance = [this](double seconds) {
        clock.advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)));
    };
    MotionTicker &ticker = MotionTicker::shared();
    // A second into a period: the glyph turns.
    advance(SparkSpin::period - ticker.phase(SparkSpin::period) + 1.0);
    QWidget window;
    window.resize(60, 40);
    auto *glyph = new CommandGlyphView(16, true, &window);
    glyph->setGeometry(10, 10, 20, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();
    ASSERT_TRUE(glyph->spinning());
    const auto shownAsFresh = [&window] { return testing::shownAsFresh(window); };
    const auto tick = [&] {
        advance(MotionTicker::frameMilliseconds / 1000.0);
        ticker.tickNow();
        settle();
    };
    // Tick through the turn into the rest.
    for (tick(); ticker.phase(SparkSpin::period) < SparkSpin::restStart(); tick())
        ASSERT_EQ(ticker.tickInterval(), MotionTicker::frameMilliseconds) << "the turning glyph is drawn every frame, at "
                                                                          << ticker.phase(SparkSpin::period);
    EXPECT_DOUBLE_EQ(glyph->shownAngle(), -2 * M_PI) << "the rest stands at a full turn";
    EXPECT_TRUE(shownAsFresh()) << "the glyph at rest as a fresh paint draws it";
    const double restLeft = SparkSpin::period - ticker.phase(SparkSpin::period);
    ASSERT_GT(restLeft, 1.0);
    EXPECT_NEAR(ticker.tickInterval(), restLeft * 1000, 1) << "the ticker sleeps to the rest's end";

    // Another mark that moves keeps the frames coming, and so does work
    // carried into them; each for as long as it lasts.
    {
        const MotionTicker::Token other = ticker.subscribe([] {});
        EXPECT_EQ(ticker.tickInterval(), MotionTicker::frameMilliseconds) << "another mark moves";
    }
    tick();
    EXPECT_NEAR(ticker.tickInterval(), (SparkSpin::period - ticker.phase(SparkSpin::period)) * 1000, 1) << "it went";
    bool carried = false;
    wordloom::ManualEngineClock engine;
    ticker.carryFramesOf(engine);
    const std::shared_ptr<void> restore(nullptr, [](void *) { MotionTicker::shared().carryFramesOf(wordloom::EngineClock::system()); });
    engine.scheduleInFrame(0.2, [&carried] { carried = true; });
    EXPECT_NEAR(ticker.tickInterval(), 200 - MotionTicker::frameMilliseconds / 2.0, 1) << "the ticker wakes for the carried work";
    advance(0.2);
    ticker.tickNow();
    EXPECT_TRUE(carried) << "carried work runs in the tick it woke for";
    // Work due within a frame wakes the sleeping ticker at once, not a frame on.
    carried = false;
    engine.scheduleInFrame(0.005, [&carried] { carried = true; });
    EXPECT_EQ(ticker.tickInterval(), 0) << "the ticker wakes now for work due within half a frame";
    ticker.tickNow();
    EXPECT_TRUE(carried);
    EXPECT_NEAR(ticker.tickInterval(), (SparkSpin::period - ticker.phase(SparkSpin::period)) * 1000, 1) << "and sleeps again";

    // At the rest's end the glyph turns again.
    advance(SparkSpin::period - ticker.phase(SparkSpin::period) + 0.1);
    ticker.tickNow();
    settle();
    // Drawn clockwise: the wind-up backwards turns it the other way.
    EXPECT_GT(glyph->shownAngle(), 0) << "winding up backwards";
    EXPECT_LT(glyph->shownAngle(), M_PI / 2);
    EXPECT_EQ(ticker.tickInterval(), MotionTicker::frameMilliseconds);
    EXPECT_TRUE(shownAsFresh()) << "the turning glyph as a fresh paint draws it";
}

// Each frame a window draws, in order: whether it painted the spinning
// glyph, and whether it painted the other widget a test watches.
struct Frame {
    bool spin = false;
    bool other = false;
};
struct FrameLog final : QObject {
    QWidget *spin = nullptr;
    std::function<bool(QObject *)> isOther;
    std::vector<Frame> frames;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest && watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
            frames.emplace_back();
        else if (event->type() == QEvent::Paint && !frames.empty()) {
            if (watched == spin) frames.back().spin = true;
            if (isOther && isOther(watched)) frames.back().other = true;
        }
        return false;
    }
};

// A working chat's spinning glyph and its label's live ink in one window:
// every second frame of the glyph's spin carries the ink's repaint, so the
// window draws one frame for both, and what that frame leaves on screen is
// what a whole fresh paint at that moment draws.
TEST_F(StatusViews, TheLiveInkRepaintsInTheSpinsFramesAsAFreshPaintDrawsIt)
{
    struct InkLabel final : QWidget {
        using QWidget::QWidget;
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            paintLiveInkText(painter, QRectF(2, 2, 110, 16), QStringLiteral("working chat"), 0, false, 1, false, LiveInkClock::shared().now());
        }
    };
    advanceIntoTheSpin();
    QWidget window;
    window.resize(200, 40);
    auto *glyph = new CommandGlyphView(16, true, &window);
    glyph->setGeometry(10, 10, 20, 20);
    auto *label = new InkLabel(&window);
    label->setGeometry(40, 10, 120, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();
    ASSERT_TRUE(glyph->spinning());
    ASSERT_TRUE(LiveInkClock::shared().moves(label));
    // The ink's frame from here, so its next falls due 34 ms on.
    LiveInkClock::shared().tickNow();
    settle();

    FrameLog log;
    log.spin = glyph;
    log.isOther = [label](QObject *watched) { return watched == label; };
    QApplication::instance()->installEventFilter(&log);
    constexpr int steps = 12;
    std::vector<std::vector<Frame>> byStep;
    for (int step = 1; step <= steps; ++step) {
        log.frames.clear();
        clock.advance(std::chrono::milliseconds(MotionTicker::frameMilliseconds));
        MotionTicker::shared().tickNow();
        settle();
        byStep.push_back(log.frames);
    }
    QApplication::instance()->removeEventFilter(&log);
    for (int step = 2; step <= steps; step += 2) {
        const std::vector<Frame> &frames = byStep[size_t(step - 1)];
        EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](const Frame &frame) { return frame.spin && frame.other; }))
            << "step " << step << " (" << step * MotionTicker::frameMilliseconds << " ms): the spin's frame carries the ink's";
    }
    for (int step = 1; step <= steps; step += 2) {
        const std::vector<Frame> &frames = byStep[size_t(step - 1)];
        EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](const Frame &frame) { return frame.spin; })) << "step " << step;
        EXPECT_FALSE(std::any_of(frames.begin(), frames.end(), [](const Frame &frame) { return frame.spin && frame.other; }))
            << "step " << step << ": 16 ms after the ink's last frame it waits for the next";
    }

    // The frames drawn leave what a fresh paint of the window draws now.
    const QImage shown = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage fresh = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), fresh.size());
    EXPECT_TRUE(shown == fresh) << "the spin and the ink as a whole paint draws them at this moment";
}

// A working chat's spinning glyph and the composer's blinking caret in one
// window: each step of the caret's fade is drawn in a frame of the spin
// instead of a frame of its own, and once the spin stops the caret still
// fades on its own clock. Either way the window shows what a fresh paint
// draws.
TEST_F(StatusViews, TheCaretsFadeStepsAreDrawnInTheSpinsFrames)
{
    wordloom::ManualEngineClock engine;
    wordloom::EngineClock::setShared(&engine);
    MotionTicker::shared().carryFramesOf(engine);
    // The real clock is the views' again however the test ends.
    const std::shared_ptr<void> restore(nullptr, [](void *) { wordloom::EngineClock::setShared(nullptr); });
    advanceIntoTheSpin();
    {
        QWidget window;
        window.resize(320, 60);
        auto *glyph = new CommandGlyphView(16, true, &window);
        glyph->setGeometry(10, 10, 20, 20);
        auto *field = new ComposerTextView(chat, &window);
        field->setGeometry(40, 4, 270, 40);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        field->setFocus();
        settle();
        ASSERT_TRUE(glyph->spinning());
        const auto shownAsFresh = [&window] { return testing::shownAsFresh(window); };

        FrameLog log;
        log.spin = glyph;
        log.isOther = [](QObject *watched) { return dynamic_cast<wordloom::CursorView *>(watched) != nullptr; };
        QApplication::instance()->installEventFilter(&log);
        // The caret's clock and the spin's each fire on their own, as their
        // timers do: first the caret's, then the spin's tick.
        const auto step = [&] {
            engine.advance(MotionTicker::frameMilliseconds / 1000.0);
            settle();
            clock.advance(std::chrono::milliseconds(MotionTicker::frameMilliseconds));
            MotionTicker::shared().tickNow();
            settle();
        };
        // Two fades, out and in, well inside the spin's turn.
        for (int i = 0; i < 75; ++i) step();
        QApplication::instance()->removeEventFilter(&log);
        const auto caretFrames = std::count_if(log.frames.begin(), log.frames.end(), [](const Frame &frame) { return frame.other; });
        const auto alone = std::count_if(log.frames.begin(), log.frames.end(), [](const Frame &frame) { return frame.other && !frame.spin; });
        EXPECT_GE(caretFrames, 2 * wordloom::CursorView::fadeSteps) << "the caret faded out and in";
        EXPECT_EQ(alone, 0) << alone << " of " << caretFrames << " frames drew the caret without the spin";
        EXPECT_TRUE(shownAsFresh()) << "the spin and the caret as a whole paint draws them";

        // The spin stops in the middle of a fade: that fade and the next run
        // on the caret's own clock, to their ends.
        wordloom::CursorView *caret = nullptr;
        for (QWidget *child : window.findChildren<QWidget *>())
            if (auto *found = dynamic_cast<wordloom::CursorView *>(child)) caret = found;
        ASSERT_TRUE(caret);
        for (int i = 0; i < 80 && caret->presentationOpacity() == caret->modelOpacity(); ++i) step();
        ASSERT_NE(caret->presentationOpacity(), caret->modelOpacity()) << "a fade under way";
        glyph->configure(16, false);
        ASSERT_EQ(MotionTicker::shared().listenerCount(), 0u);
        // Its steps were due in the spin's ticks: each comes at most a tick
        // late, and the fade ends before the blink turns again.
        for (double t = 0; t < wordloom::CursorView::fadeDuration + 0.02; t += 0.004) {
            engine.advance(0.004);
            settle();
        }
        EXPECT_EQ(caret->presentationOpacity(), caret->modelOpacity()) << "the fade the spin left ended";
        EXPECT_TRUE(shownAsFresh()) << "the caret as a whole paint draws it";
    }
}

TEST_F(StatusViews, StatsFadeAfterTheStreamUnlessANewOneStarts)
{
    sendAndOpen("hello");
    auto message = chat->messages().back();
    FadingStats stats(chat, message, 12);
    stats.setStreaming(true, false);
    EXPECT_EQ(stats.opacity(), 1);
    stats.setStreaming(false, false);
    clock.advance(std::chrono::milliseconds(2900));
    EXPECT_EQ(stats.opacity(), 1) << "stays 3 s";
    clock.advance(std::chrono::milliseconds(400));
    EXPECT_GT(stats.opacity(), 0);
    EXPECT_LT(stats.opacity(), 1) << "fading";
    clock.advance(std::chrono::milliseconds(600));
    EXPECT_EQ(stats.opacity(), 0);

    // A new stream within the 3 s: no fade.
    FadingStats again(chat, message, 12);
    again.setStreaming(true, false);
    again.setStreaming(false, false);
    clock.advance(std::chrono::milliseconds(1000));
    again.setStreaming(true, false);
    clock.advance(std::chrono::milliseconds(5000));
    EXPECT_EQ(again.opacity(), 1);

    // Stopped by the user: gone at once.
    FadingStats stopped(chat, message, 12);
    stopped.setStreaming(true, false);
    stopped.setStreaming(false, true);
    EXPECT_EQ(stopped.opacity(), 0);
}

TEST_F(StatusViews, StatsReadTheClockOnTheMessagesWholeSecondsOnlyWhileTheyShow)
{
    sendAndOpen("hello");
    auto message = chat->messages().back();
    ASSERT_TRUE(message->isStreaming());
    ASSERT_EQ(message->streamingSince(), message->created());
    clock.advance(std::chrono::milliseconds(400));
    FadingStats stats(chat, message, 12);
    stats.resize(300, 20);
    EXPECT_FALSE(stats.ticking()) << "off screen it wakes for nothing";
    stats.show();
    ASSERT_TRUE(stats.ticking());
    ASSERT_EQ(stats.shownStats().items.front(), "0s");
    // The reading turns over on the message's second, not a second after
    // the row began counting.
    clock.advance(std::chrono::milliseconds(590));
    EXPECT_EQ(stats.shownStats().items.front(), "0s");
    clock.advance(std::chrono::milliseconds(20));
    EXPECT_EQ(stats.shownStats().items.front(), "1s");
    clock.advance(std::chrono::milliseconds(2000));
    EXPECT_EQ(stats.shownStats().items.front(), "3s");

    // Hidden, it stops; shown again, it reads the clock at once.
    stats.hide();
    EXPECT_FALSE(stats.ticking());
    clock.advance(std::chrono::milliseconds(2000));
    stats.show();
    EXPECT_EQ(stats.shownStats().items.front(), "5s");
    EXPECT_TRUE(stats.ticking());

    // Once the row has faded it no longer wakes each second.
    stats.setStreaming(false, false);
    clock.advance(std::chrono::milliseconds(3000 + 700));
    EXPECT_EQ(stats.opacity(), 0);
    // The second that was already due finds the row faded and is the last.
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_FALSE(stats.ticking()) << "a faded row keeps an idle chat from painting";
    stats.setStreaming(true, false);
    EXPECT_TRUE(stats.ticking()) << "a new stream counts again";
    stats.setStreaming(false, true);
    EXPECT_FALSE(stats.ticking()) << "a stopped turn's stats are gone, and so is their clock";
}

TEST_F(StatusViews, OnlyTheCheckStatusLinkCarriesItsTooltip)
{
    const std::unique_ptr<FadingStats> shown = shownStatsOfAReply();
    FadingStats &stats = *shown;
    EXPECT_TRUE(stats.toolTip().isEmpty()) << "the row itself has no tooltip";
    EXPECT_FALSE(stats.toolTipAt(QPointF(200, 10))) << "no link, no tooltip";
    // Stuck waiting with no activity: the link shows from 45 s on.
    clock.advance(std::chrono::seconds(50));
    stats.refresh();
    ASSERT_TRUE(stats.shownStats().checkStatus);
    stats.grab();
    EXPECT_FALSE(stats.toolTipAt(QPointF(2, 10))) << "over the elapsed time";
    std::optional<QString> tip;
    for (int x = 0; x < 400 && !tip; x += 2) tip = stats.toolTipAt(QPointF(x, 10));
    ASSERT_TRUE(tip) << "over the link";
    EXPECT_TRUE(tip->startsWith(QStringLiteral("Open status."))) << tip->toStdString();
    EXPECT_TRUE(stats.toolTip().isEmpty());
}

// A delta asks the stats again; only a change of what they say draws them again.
TEST_F(StatusViews, TheStatsRowIsDrawnAgainOnlyWhenItsWordsChange)
{
    const std::unique_ptr<FadingStats> shown = shownStatsOfAReply();
    FadingStats &stats = *shown;
    QApplication::processEvents();
    tamb::testing::PaintedArea paints;
    stats.installEventFilter(&paints);
    stats.refresh();
    QApplication::processEvents();
    EXPECT_EQ(paints.paints, 0) << "the same words";
    clock.advance(std::chrono::seconds(2));
    stats.refresh();
    QApplication::processEvents();
    EXPECT_EQ(paints.paints, 1) << "another second elapsed";
}

TEST_F(StatusViews, TheStatsRowOfAStreamingTurn)
{
    sendAndOpen("hello");
    const ChatMessage &message = *chat->messages().back();
    const Date start = message.streamingSince();
    TurnStatsLine line = turnStats(message, false, start.addingSeconds(59.9));
    ASSERT_FALSE(line.items.empty());
    EXPECT_EQ(line.items.front(), "59s");
    EXPECT_EQ(turnStats(message, false, start.addingSeconds(60)).items.front(), "1m 0s");
    EXPECT_EQ(turnStats(message, false, start.addingSeconds(3600)).items.front(), "1h 0m 0s");
    EXPECT_EQ(turnStats(message, false, start.addingSeconds(-5)).items.front(), "0s");
}

TEST(StatusOverlay, OnlyAVisibleSlotTakesClicks)
{
    QWidget pane;
    pane.resize(300, 200);
    int paneClicks = 0;
    struct Counting : QWidget {
        int *clicks;
        explicit Counting(int *c, QWidget *parent) : QWidget(parent), clicks(c) {}
        void mousePressEvent(QMouseEvent *) override { ++*clicks; }
    };
    auto *under = new Counting(&paneClicks, &pane);
    under->setGeometry(0, 0, 300, 200);
    auto *layer = new StatusGlyphLayerView(&pane);
    layer->setGeometry(0, 0, 300, 200);
    pane.show();
    QWidget *strip = layer->host(StatusGlyphLayerView::Slot::Strip);
    EXPECT_FALSE(layer->isShowing(StatusGlyphLayerView::Slot::Strip)) << "made hidden";
    int slotClicks = 0;
    auto *content = new Counting(&slotClicks, strip);
    strip->setGeometry(10, 10, 100, 20);
    content->setGeometry(0, 0, 100, 20);
    strip->show();
    EXPECT_TRUE(layer->isShowing(StatusGlyphLayerView::Slot::Strip));
    const auto clickAt = [&](QPoint at) {
        QWidget *target = pane.childAt(at);
        ASSERT_TRUE(target);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&pane, at));
    };
    clickAt(QPoint(20, 15));
    EXPECT_EQ(slotClicks, 1);
    clickAt(QPoint(200, 150));
    EXPECT_EQ(paneClicks, 1) << "outside the slot the pane takes the click";
    layer->hideAll();
    clickAt(QPoint(20, 15));
    EXPECT_EQ(paneClicks, 2) << "a hidden slot takes nothing";
}

} // namespace
} // namespace tamb
