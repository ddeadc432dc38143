// The chat screen's turn status offscreen: the overlay over the screen, the
// strip standing over its row or at the foot, its glyph and its live ink.

#include "assistant/ui/chatview/tests/AssistantChatViewTestSupport.h"
#include "assistant/ui/chatview/tests/GlyphAtTheFoot.h"
#include "assistant/chat/PersistedChat.h"
#include "foundation/testing/RecordingPaintDevice.h"
#include "foundation/testing/ShownAsFresh.h"

#include <QBackingStore>

#include <gtest/gtest.h>

namespace tamb {
namespace {

TEST_F(ChatScreenTest, TheStatusOverlayLiesOverTheScreenAndLetsClicksThroughToTheComposer)
{
    open();
    ASSERT_TRUE(screen->statusLayer());
    EXPECT_EQ(StatusGlyphLayerView::attachedTo(chat.get()), screen->statusLayer());
    EXPECT_EQ(screen->statusLayer()->geometry(), screen->rect());
    QWidget *composer = screen->composer();
    const QPoint inComposer = composer->mapTo(screen, composer->rect().center());
    QWidget *hit = screen->childAt(inComposer);
    ASSERT_TRUE(hit);
    EXPECT_TRUE(hit == composer || composer->isAncestorOf(hit)) << "the composer takes the click, not the overlay";
    const QPoint onPill = screen->pills()->accountPill()->mapTo(screen, QPoint(4, 4));
    EXPECT_EQ(screen->childAt(onPill), screen->pills()->accountPill());
}

// The turn's glyph is drawn in the accent with a little of the label
// colour, as the screen shows it; when the desktop's accent changes, the
// glyph shown changes with it.
TEST_F(ChatScreenTest, TheStatusGlyphIsInkedInTheAccentAndFollowsItsChange)
{
    const QPalette before = QApplication::palette();
    struct Restore {
        QPalette palette;
        ~Restore() { QApplication::setPalette(palette); }
    } restore{before};
    openAStreamingTurn();
    ASSERT_TRUE(tamb::testing::runUntil([&] { return screen->statusStrip() != nullptr; }));
    // At the turn's end the glyph stands still, upright.
    finish();
    ASSERT_TRUE(tamb::testing::runUntil([&] { return screen->statusStrip() && !screen->statusStrip()->glyph()->spinning(); }));
    CommandGlyphView *glyph = screen->statusStrip()->glyph();
    const QRect box(glyph->mapTo(window.get(), QPoint(0, 0)), glyph->size());
    // The pixel of the glyph's box furthest from its ground, and that ground.
    const auto densest = [&] {
        const QImage image = window->grab(box).toImage().convertToFormat(QImage::Format_RGB32);
        const QColor ground = image.pixelColor(0, 0);
        QColor found = ground;
        int furthest = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                const int distance = std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) + std::abs(c.blue() - ground.blue());
                if (distance > furthest) furthest = distance, found = c;
            }
        return std::pair{found, ground};
    };
    // The accent moved 12 % towards the label colour, at 0.92 over the ground.
    const auto expected = [](QColor accent, QColor ground) {
        const QColor tint = EditorPalette::mixPerceptually(accent, EditorPalette::resolvedLabelColor(false), 0.12);
        const auto over = [](double ink, double under) { return int(std::lround(ink * 0.92 + under * 0.08)); };
        return QColor(over(tint.red(), ground.red()), over(tint.green(), ground.green()), over(tint.blue(), ground.blue()));
    };
    // An edge pixel holds the ink only in part: drawn lies on the way from
    // the ground to the full ink, by the part the channel that differs most
    // gives, in every channel.
    const auto inkedWith = [](QColor drawn, QColor ground, QColor full) {
        const std::array<int, 3> d{drawn.red(), drawn.green(), drawn.blue()}, g{ground.red(), ground.green(), ground.blue()},
            f{full.red(), full.green(), full.blue()};
        size_t widest = 0;
        for (size_t c = 1; c < 3; ++c)
            if (std::abs(f[c] - g[c]) > std::abs(f[widest] - g[widest])) widest = c;
        if (f[widest] == g[widest]) return false;
        const double part = double(d[widest] - g[widest]) / double(f[widest] - g[widest]);
        if (part < 0.5) return false;
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(d[c] - (g[c] + part * (f[c] - g[c]))) > 6) return false;
        return true;
    };
    const auto [blueInk, blueGround] = densest();
    const QColor blueWant = expected(EditorPalette::resolvedAccentColor(false), blueGround);
    EXPECT_TRUE(inkedWith(blueInk, blueGround, blueWant))
        << "drawn " << blueInk.name().toStdString() << " on " << blueGround.name().toStdString() << ", the accent's tint " << blueWant.name().toStdString();

    // The desktop's accent turns orange.
    const QColor orange(255, 149, 0);
    QPalette changed = before;
    changed.setColor(QPalette::Highlight, orange);
    QApplication::setPalette(changed);
    QColor orangeWant;
    ASSERT_TRUE(tamb::testing::runUntil([&] {
        const auto [ink, ground] = densest();
        orangeWant = expected(orange, ground);
        return inkedWith(ink, ground, orangeWant);
    })) << "the glyph shows the new accent's tint " << orangeWant.name().toStdString() << "; drawn " << densest().first.name().toStdString();
}

// The lifted strip's glyph and the status row's resting glyph are one
// picture in one place: when the strip goes the glyph under it does not
// move or change its size.
TEST_F(ChatScreenTest, TheStripsGlyphAndTheRowsRestingGlyphCoincide)
{
    openAStreamingTurn();
    ASSERT_TRUE(tamb::testing::runUntil([&] { return screen->statusStrip() != nullptr; }));
    // The turn ends: the strip stays over its row, its glyph still, and the
    // row keeps a resting glyph under it.
    finish();
    QApplication::processEvents();
    ASSERT_TRUE(tamb::testing::runUntil([&] {
        const auto &feed = screen->transcript()->canvas()->feed();
        return !feed.empty() && std::holds_alternative<CanvasRow::Status>(feed.back().kind) && screen->statusStrip() != nullptr;
    }));
    ASSERT_FALSE(screen->statusStrip()->glyph()->spinning());
    StatusGlyphLayerView *layer = screen->statusLayer();
    QWidget *host = layer->host(StatusGlyphLayerView::Slot::Strip);
    ASSERT_TRUE(host->isVisible());
    TranscriptCanvasView *canvas = screen->transcript()->canvas();
    ASSERT_TRUE(canvas->statusGlyphHidden());
    // The glyph's corner of the row, short of the stats.
    const QPoint rowEdge = host->mapTo(screen, QPoint(0, 0));
    const QRect corner(rowEdge.x(), rowEdge.y(), int(statusGlyphLeading + statusGlyphBox) + 1, host->height());
    const auto inkBounds = [&](const QImage &image) {
        const QColor ground = image.pixelColor(1, 1);
        QRect bounds;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) + std::abs(c.blue() - ground.blue()) > 60)
                    bounds |= QRect(x, y, 1, 1);
            }
        return bounds;
    };
    const QRect lifted = inkBounds(screen->grab(corner).toImage());
    ASSERT_FALSE(lifted.isEmpty()) << "the lifted glyph";
    layer->hideAll();
    canvas->setStatusGlyphHidden(false);
    const QRect resting = inkBounds(screen->grab(corner).toImage());
    ASSERT_FALSE(resting.isEmpty()) << "the resting glyph";
    EXPECT_LE(std::abs(lifted.left() - resting.left()), 1) << lifted.left() << " " << resting.left();
    EXPECT_LE(std::abs(lifted.top() - resting.top()), 1) << lifted.top() << " " << resting.top();
    EXPECT_LE(std::abs(lifted.width() - resting.width()), 1) << lifted.width() << " " << resting.width();
    EXPECT_LE(std::abs(lifted.height() - resting.height()), 1) << lifted.height() << " " << resting.height();
    EXPECT_GE(lifted.left(), int(statusGlyphLeading)) << "the glyph's box 15 in from the row's edge";
    EXPECT_LE(lifted.right(), int(statusGlyphLeading + statusGlyphBox));
}

// A working turn's status row holds no text of its own (the lifted strip
// shows the turn's words). Each frame of the spin repaints the canvas
// under the glyph: those paints set no text for the row, and the screen
// shows what a fresh paint draws.
TEST_F(ChatScreenTest, TheSpinsFramesSetNoTextForTheStatusRowUnderTheGlyph)
{
    openAStreamingTurn();
    ASSERT_TRUE(tamb::testing::runUntil([&] { return screen->statusStrip() != nullptr; }));
    CommandGlyphView *glyph = screen->statusStrip()->glyph();
    TranscriptCanvasView *canvas = screen->transcript()->canvas();
    const CanvasRow &row = canvas->feed().back();
    const auto *hosted = std::get_if<CanvasRow::Hosted>(&row.kind);
    ASSERT_TRUE(hosted) << "the live turn's status row";
    ASSERT_TRUE(hosted->text.isEmpty());
    const std::string key = row.key;
    const auto span = canvas->rowPosition(key);
    ASSERT_TRUE(span);
    const QRect glyphOnCanvas(canvas->mapFrom(window.get(), glyph->mapTo(window.get(), QPoint(0, 0))), glyph->size());
    ASSERT_TRUE(glyphOnCanvas.intersects(QRect(0, int(span->first), canvas->width(), int(span->second)))) << "the glyph stands over its row";
    // The spin in its turn, not its rest.
    clock.advance(std::chrono::duration_cast<Clock::Duration>(
        std::chrono::duration<double>(SparkSpin::period - MotionTicker::shared().phase(SparkSpin::period) + 0.3)));
    QApplication::processEvents();
    ASSERT_TRUE(glyph->spinning());

    struct Paints final : QObject {
        QObject *canvas = nullptr;
        int count = 0;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (watched == canvas && event->type() == QEvent::Paint) ++count;
            return false;
        }
    } paints;
    paints.canvas = canvas;
    canvas->installEventFilter(&paints);
    canvas->releaseTypeset(key);
    const size_t typesets = canvas->typesetCount();
    for (int frame = 0; frame < 6; ++frame) {
        clock.advance(std::chrono::milliseconds(MotionTicker::frameMilliseconds));
        MotionTicker::shared().tickNow();
        QCoreApplication::sendPostedEvents(window.get(), QEvent::UpdateRequest);
    }
    canvas->removeEventFilter(&paints);
    EXPECT_GE(paints.count, 6) << "each frame of the spin repaints the canvas under the glyph";
    EXPECT_EQ(canvas->typesetCount(), typesets) << "the frames set text for a row that has none";

    EXPECT_TRUE(testing::shownAsFresh(*window)) << "the spin's frames as a fresh paint draws them";
}

// A frame of the spin repaints the canvas under the glyph, its ground and
// its rows in one paint: when the canvas's paint begins, what the last
// frame drew there is still in the window's store (no fill of the ground
// came first), and after the frames the screen shows what a fresh paint
// draws.
TEST_F(ChatScreenTest, TheSpinsFramesPaintTheCanvasGroundUnderTheGlyphOnceEach)
{
    openAStreamingTurn();
    ASSERT_TRUE(tamb::testing::runUntil([&] { return screen->statusStrip() != nullptr; }));
    CommandGlyphView *glyph = screen->statusStrip()->glyph();
    TranscriptCanvasView *canvas = screen->transcript()->canvas();
    clock.advance(std::chrono::duration_cast<Clock::Duration>(
        std::chrono::duration<double>(SparkSpin::period - MotionTicker::shared().phase(SparkSpin::period) + 0.3)));
    QApplication::processEvents();
    ASSERT_TRUE(glyph->spinning());
    QBackingStore *store = window->backingStore();
    ASSERT_TRUE(store && store->paintDevice() && store->paintDevice()->devType() == QInternal::Image);
    const auto *shown = static_cast<const QImage *>(store->paintDevice());
    const QRect glyphInWindow(glyph->mapTo(window.get(), QPoint(0, 0)), glyph->size());
    const double ratio = shown->devicePixelRatio();
    const QRect glyphInStore((QPointF(glyphInWindow.topLeft()) * ratio).toPoint(), (QSizeF(glyphInWindow.size()) * ratio).toSize());

    // At the canvas's paint: the store's pixels under the glyph.
    struct AtPaint final : QObject {
        QObject *canvas = nullptr;
        const QImage *store = nullptr;
        QRect area;
        std::vector<QImage> seen;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (watched == canvas && event->type() == QEvent::Paint) seen.push_back(store->copy(area));
            return false;
        }
    } atPaint;
    atPaint.canvas = canvas;
    atPaint.store = shown;
    atPaint.area = glyphInStore;
    canvas->installEventFilter(&atPaint);
    const QColor ground = canvas->palette().color(canvas->backgroundRole());
    int compared = 0;
    for (int frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        const QImage before = shown->copy(glyphInStore);
        int inked = 0;
        for (int y = 0; y < before.height(); ++y)
            for (int x = 0; x < before.width(); ++x) inked += before.pixelColor(x, y).rgb() != ground.rgb();
        atPaint.seen.clear();
        clock.advance(std::chrono::milliseconds(MotionTicker::frameMilliseconds));
        MotionTicker::shared().tickNow();
        QCoreApplication::sendPostedEvents(window.get(), QEvent::UpdateRequest);
        if (atPaint.seen.empty()) continue;
        ASSERT_GT(inked, 0) << "the last frame's glyph lies there";
        EXPECT_EQ(atPaint.seen.front(), before) << "the ground was filled before the canvas's own paint";
        ++compared;
    }
    canvas->removeEventFilter(&atPaint);
    EXPECT_GE(compared, 4) << "the spin's frames repaint the canvas under the glyph";
    EXPECT_TRUE(testing::shownAsFresh(*window)) << "the spin's frames as a fresh paint draws them";
    // The canvas's ground stays its palette's where nothing else is drawn.
    const QImage whole = window->grab().toImage();
    const QPoint bare = canvas->mapTo(window.get(), QPoint(canvas->width() - 3, 3));
    EXPECT_EQ(whole.pixelColor(bare).rgb(), ground.rgb());
}

TEST_F(ChatScreenTest, TheTurnStatusStripStandsOverItsRowOrKeepsItsGlyphAtTheFootWhileTheReaderIsAway)
{
    MotionTicker::shared().setClock(&clock);
    open();
    EXPECT_FALSE(screen->statusStrip()) << "no strip without a turn";
    sendAndOpen("go");
    feed({chat_testing::text("A short start.")});
    QApplication::processEvents();
    ASSERT_TRUE(tamb::testing::runUntil([&] { return screen->statusStrip() != nullptr; })) << "the strip shows while the turn runs";
    TranscriptView *transcript = screen->transcript();
    TurnStatusContent *strip = screen->statusStrip();
    EXPECT_TRUE(strip->glyphShown());
    EXPECT_TRUE(strip->glyph()->isVisible());
    {
        // The glyph lets the mouse through, so a tooltip asked over it is
        // the strip's to give: "Scroll to bottom".
        const QPoint onGlyph = strip->glyph()->geometry().center();
        EXPECT_NE(strip->childAt(onGlyph), strip->glyph()) << "the glyph takes no mouse events";
        QHelpEvent help(QEvent::ToolTip, onGlyph, strip->mapToGlobal(onGlyph));
        QApplication::sendEvent(strip, &help);
        EXPECT_EQ(QToolTip::text(), "Scroll to bottom");
        QToolTip::hideText();
        EXPECT_FALSE(strip->toolTipAt(QPoint(strip->width() - 2, strip->height() / 2))) << "beside the glyph, none";
    }
    StatusGlyphLayerView *layer = screen->statusLayer();
    QWidget *host = layer->host(StatusGlyphLayerView::Slot::Strip);
    QWidget *glyphHost = layer->host(StatusGlyphLayerView::Slot::Glyph);
    // In place: exactly over the status row, at the text column's edge; the
    // canvas leaves the row's glyph to it.
    const auto [rowTop, rowBottom] = statusRowSpan(*screen);
    EXPECT_NEAR(host->y(), rowTop, 1);
    EXPECT_NEAR(host->height(), rowBottom - rowTop, 1);
    EXPECT_EQ(rowBottom - rowTop, 48) << "20 of padding and the strip's 28";
    const int column = int(transcript->canvas()->columnLeft());
    EXPECT_EQ(host->x(), transcript->canvas()->mapTo(screen, QPoint(column, 0)).x());
    EXPECT_FALSE(transcript->statusHeld());
    // The strip and its row belong to the status message: the chat's last.
    ASSERT_TRUE(transcript->statusMessageID());
    EXPECT_EQ(*transcript->statusMessageID(), chat->messages().back()->id());
    EXPECT_EQ(transcript->canvas()->feed().back().key, "s" + chat->messages().back()->id());
    // Chrome over the transcript's top that covers the row's top: the strip
    // does not stand under it, and the canvas draws its own glyph again.
    const double chromeOver = transcript->topInset();
    transcript->setTopInset(transcript->viewport()->mapFrom(screen, QPoint(0, int(rowTop))).y() + 10);
    EXPECT_TRUE(tamb::testing::runUntil([&] { return !host->isVisible(); })) << "no strip under the chrome";
    EXPECT_FALSE(transcript->canvas()->statusGlyphHidden());
    transcript->setTopInset(chromeOver);
    EXPECT_TRUE(host->isVisible());
    EXPECT_NEAR(host->y(), rowTop, 1);
    // The views made before the lower go now, so only the new ones are found.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(transcript->canvas()->statusGlyphHidden());
    EXPECT_TRUE(chat->statusGlyphLifted());
    EXPECT_TRUE(chat->statusStatsLifted());
    EXPECT_FALSE(glyphHost->isVisible());

    // The reply grows past the screen; a reader at the end keeps the strip over its row, clear of the pills.
    feed({chat_testing::text(longReply())});
    ASSERT_TRUE(tamb::testing::runUntil([&] { return transcript->verticalScrollBar()->maximum() > 0; }));
    QApplication::processEvents();
    ASSERT_TRUE(screen->statusStrip());
    EXPECT_NEAR(host->y(), statusRowSpan(*screen).first, 1);
    EXPECT_GT(host->geometry().bottom(), screen->pills()->y()) << "the pills float over the status row's room";

    // The reader scrolls up: only the glyph stays, at the visible foot, on
    // its wash; the stats are no longer lifted.
    transcript->verticalScrollBar()->setValue(transcript->verticalScrollBar()->maximum() - 300);
    ASSERT_TRUE(tamb::testing::runUntil([&] { return glyphHost->isVisible(); }));
    EXPECT_FALSE(screen->statusStrip());
    tamb::testing::expectTheGlyphAloneAtTheFoot(*transcript, *chat, *host, *glyphHost, *screen);
    auto *sticky = findChildOfType<StickyStatusView>(glyphHost);
    ASSERT_TRUE(sticky);
    EXPECT_EQ(sticky->toolTip(), "Scroll to bottom");
    // The wash is 1.4 times the glyph, in the editor's background, soft to its rim.
    StatusWashView *wash = sticky->wash();
    EXPECT_NEAR(wash->width(), sticky->glyphSide() * 1.4, 1);
    const QImage &washPixels = wash->washImage();
    ASSERT_FALSE(washPixels.isNull());
    const QColor centre = washPixels.pixelColor(washPixels.width() / 2, washPixels.height() / 2);
    EXPECT_NEAR(centre.alphaF(), 0.92, 0.03);
    EXPECT_NEAR(centre.redF(), EditorPalette::background(false).redF(), 0.03);
    EXPECT_NEAR(washPixels.pixelColor(washPixels.width() / 2, washPixels.height() / 4).alphaF(), 0.75, 0.05) << "halfway out";
    EXPECT_EQ(washPixels.pixelColor(0, 0).alpha(), 0) << "nothing beyond the rim";
    // The layer's wash gives way by the share of the glyph's circle that
    // the rows beneath ink.
    const double side = sticky->glyphSide();
    const QPointF glyphCentre = transcript->canvas()->mapFromGlobal(sticky->glyph()->mapToGlobal(QPointF(side / 2, side / 2)));
    const double r = 1.4 * side / 2;
    const double expected = 1 - transcript->canvas()->inkFraction(QRectF(glyphCentre.x() - r, glyphCentre.y() - r, 2 * r, 2 * r));
    EXPECT_NEAR(layer->washOpacity(), expected, 0.1);
    const int draws = wash->drawCount();
    transcript->verticalScrollBar()->setValue(transcript->verticalScrollBar()->value() - 40);
    QApplication::processEvents();
    EXPECT_EQ(wash->drawCount(), draws) << "a scroll only moves the glyph";

    // A tap on the glyph takes the reader back to the end, gliding.
    double now = 0;
    transcript->setClock([&] { return now; });
    QTest::mouseClick(sticky, Qt::LeftButton, {}, QPoint(int(sticky->glyph()->geometry().center().x()), int(sticky->glyph()->geometry().center().y())));
    EXPECT_TRUE(transcript->following());
    EXPECT_TRUE(transcript->gliding()) << "a glide, not a jump";
    EXPECT_LT(transcript->verticalScrollBar()->value(), transcript->verticalScrollBar()->maximum());
    now = 0.31;
    transcript->glideTick();
    EXPECT_EQ(transcript->verticalScrollBar()->value(), transcript->verticalScrollBar()->maximum());
    QApplication::processEvents();
    EXPECT_TRUE(host->isVisible());
    EXPECT_FALSE(glyphHost->isVisible());

    // After the turn the row rests in place under its strip, whose stats fade.
    // (The reader looks at the chat, so the reply does not become an unread one.)
    chat->isViewing = true;
    chat->isWindowKey = true;
    finish();
    QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_TRUE(screen->statusStrip()) << "the stats stay a while after the turn";
    EXPECT_TRUE(screen->statusStrip()->stats()->isVisible());
    EXPECT_EQ(screen->statusStrip()->stats()->opacity(), 1);
    EXPECT_TRUE(std::holds_alternative<CanvasRow::Status>(transcript->canvas()->feed().back().kind));
    clock.advance(std::chrono::milliseconds(5000));
    EXPECT_TRUE(tamb::testing::runUntil([&] { return !screen->statusStrip() || screen->statusStrip()->stats()->opacity() == 0; },
                                        std::chrono::seconds(3)))
        << "the stats fade";
    // Scrolled away from a finished turn, nothing is lifted: the canvas draws its resting glyph.
    transcript->verticalScrollBar()->setValue(0);
    ASSERT_TRUE(tamb::testing::runUntil([&] { return !host->isVisible() && !glyphHost->isVisible(); }));
    EXPECT_FALSE(transcript->canvas()->statusGlyphHidden());
    EXPECT_FALSE(chat->statusGlyphLifted());
    EXPECT_FALSE(chat->statusStatsLifted());
}

// The pane of a chat whose turn streams is closed: its screen goes with the
// overlay that lifted the status glyph, and the glyph is back in the chat's
// row for whatever shows the chat next; the chat has no overlay. The
// overlay lets go of the chat in its own destructor, while it is whole (a
// sanitizer build stops at a look at it once it is only a QWidget).
TEST_F(ChatScreenTest, AScreenClosedWhileItsTurnStreamsPutsTheLiftedGlyphBackInTheRow)
{
    openAStreamingTurn();
    ASSERT_TRUE(tamb::testing::runUntil([&] { return screen->statusStrip() != nullptr; })) << "the strip shows while the turn runs";
    ASSERT_TRUE(chat->statusGlyphLifted());
    ASSERT_TRUE(chat->statusStatsLifted());
    ASSERT_EQ(StatusGlyphLayerView::attachedTo(chat.get()), screen->statusLayer());

    screen = nullptr;
    window.reset();
    EXPECT_FALSE(chat->statusGlyphLifted()) << "the row shows its glyph again";
    EXPECT_FALSE(chat->statusStatsLifted());
    EXPECT_EQ(StatusGlyphLayerView::attachedTo(chat.get()), nullptr);

    // The turn goes on, and the chat shown again lifts its strip anew.
    feed({chat_testing::text(" More of it.")});
    open();
    EXPECT_EQ(StatusGlyphLayerView::attachedTo(chat.get()), screen->statusLayer());
    EXPECT_TRUE(tamb::testing::runUntil([&] { return screen->statusStrip() != nullptr && chat->statusGlyphLifted(); }));
}

// A turn taken back after the application was quit or killed goes on with
// the clock and the count of its reply as the chat file kept them: its
// stats read on from those, and the new stream's own count, which starts
// from what it has seen, does not lower them.
TEST_F(ChatScreenTest, ATurnTakenBackAfterARestartGoesOnWithItsClockAndCount)
{
    openAStreamingTurn();
    feed({assistant_event::Usage{555}});
    advance(6);
    ASSERT_TRUE(tamb::testing::runUntil([&] { return screen->statusStrip() != nullptr; }));
    ASSERT_TRUE(tamb::testing::runUntil([&] {
        const std::vector<std::string> &items = screen->statusStrip()->stats()->shownStats().items;
        return items.size() >= 2 && items[0] == "6s" && items[1] == "555 tokens";
    })) << ::testing::PrintToString(screen->statusStrip()->stats()->shownStats().items);
    chat->persistNow();
    const std::optional<PersistedAssistantSession> saved = loadStoredChat(*transcripts, chat->conversationID);
    ASSERT_TRUE(saved && saved->inFlightTurn && saved->inFlightTurn->lastMessageStreaming);

    // The relaunch: the old screen and chat are gone, the agent still holds
    // the turn and hands its stream to the chat restored from the file.
    screen = nullptr;
    window.reset();
    chat.reset();
    advance(2);
    auto stream = AssistantEventStream::make();
    provider->survivingTurn = DeliveredTurn{AssistantTurnKind::Resumed, stream, std::nullopt};
    chat = AssistantState::make(hub);
    chat->restore(saved);
    drain();
    ASSERT_TRUE(chat->isResponding());
    stream->yield(assistant_event::Usage{325});
    stream->yield(chat_testing::text("Going on."));
    drain();
    open();
    ASSERT_TRUE(tamb::testing::runUntil([&] { return screen->statusStrip() != nullptr; }));
    EXPECT_TRUE(tamb::testing::runUntil([&] {
        const std::vector<std::string> &items = screen->statusStrip()->stats()->shownStats().items;
        return items.size() >= 2 && items[0] == "8s" && items[1] == "555 tokens";
    })) << ::testing::PrintToString(screen->statusStrip()->stats()->shownStats().items);
    stream->yield(assistant_event::Usage{700});
    drain();
    advance(1);
    EXPECT_TRUE(tamb::testing::runUntil([&] {
        const std::vector<std::string> &items = screen->statusStrip()->stats()->shownStats().items;
        return items.size() >= 2 && items[0] == "9s" && items[1] == "700 tokens";
    })) << "the count goes on past it: " << ::testing::PrintToString(screen->statusStrip()->stats()->shownStats().items);
    stream->finish();
    drain();
}

// The turn's status line takes the room its words need, up to where its
// row gives way to the pills: a retry's reason reads whole when it fits,
// and one too long for the row ends in an ellipsis before the pills, never
// with its letters cut at a fixed width or drawn on under the pills.
TEST_F(ChatScreenTest, TheTurnsStatusLineTakesItsRoomAndEndsInAnEllipsis)
{
    openAStreamingTurn();
    struct Row {
        const char *name;
        std::string reason;
        bool whole;
    };
    const std::vector<Row> rows{
        {"a reason that fits", "stream disconnected before completion", true},
        {"a reason too long for the row",
         "stream disconnected before completion, the connection was reset by its peer while the reply streamed in", false},
    };
    int attempt = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ++attempt;
        feed({assistant_event::Retrying{attempt, 5, row.reason}});
        const std::string caption = "Retrying (" + std::to_string(attempt) + "/5)";
        ASSERT_TRUE(tamb::testing::runUntil([&] {
            const TurnStatusContent *strip = screen->statusStrip();
            return strip && strip->stats()->isVisible() && !strip->stats()->shownStats().items.empty()
                && strip->stats()->shownStats().items.back().find(caption) != std::string::npos;
        }));
        // Once the strip has taken the room its new line asks for.
        QWidget *room = nullptr;
        FadingStats *stats = nullptr;
        ASSERT_TRUE(tamb::testing::runUntil([&] {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            TurnStatusContent *strip = screen->statusStrip();
            if (!strip || !strip->parentWidget() || !strip->parentWidget()->parentWidget()) return false;
            stats = strip->stats();
            room = strip->parentWidget()->parentWidget();
            return stats->isVisible() && stats->width() > 0;
        }));
        QApplication::processEvents();
        testing::RecordingPaintDevice device(stats->size());
        stats->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
        QString drawn;
        double right = 0;
        for (const auto &drawing : device.drawn())
            if (!drawing.text.isEmpty()) {
                drawn += drawing.text;
                right = std::max(right, drawing.place.right());
            }
        const double shownRight = room->mapFromGlobal(stats->mapToGlobal(QPointF(right, 0))).x();
        EXPECT_LE(shownRight, room->width() + 1) << "every letter drawn lies in the strip's room: " << drawn.toStdString();
        EXPECT_GT(stats->width(), 240) << "wider than a fixed cut";
        if (row.whole) {
            EXPECT_TRUE(drawn.contains(QString::fromStdString(row.reason))) << "the whole reason: " << drawn.toStdString();
        } else {
            EXPECT_FALSE(drawn.contains(QStringLiteral("streamed in"))) << drawn.toStdString();
            EXPECT_TRUE(drawn.endsWith(QChar(0x2026))) << "the cut line ends in an ellipsis: " << drawn.toStdString();
        }
    }
}

// The turn's strip at the foot lies on the line of the floating pills: it
// fades out where they begin, and a screen narrow enough that they begin
// over it cuts it there.
TEST_F(ChatScreenTest, TheStripAtTheFootFadesOutWhereThePillsBegin)
{
    open();
    sendAndOpen("go");
    feed({chat_testing::text(longReply())});
    QApplication::processEvents();
    ASSERT_TRUE(tamb::testing::runUntil([&] { return screen->statusStrip() != nullptr; }));
    QScrollBar *bar = screen->transcript()->verticalScrollBar();
    ASSERT_TRUE(tamb::testing::runUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
    QWidget *host = screen->statusLayer()->host(StatusGlyphLayerView::Slot::Strip);
    const auto stripView = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return findChildOfType<LiftedStatusStripView>(host, Qt::FindDirectChildrenOnly);
    };
    // Where the pills begin, from the strip's left edge.
    const auto pillsStart = [&] {
        ChatPillRow *pills = screen->pills();
        return double(pills->pillsRect().translated(pills->mapTo(window.get(), QPoint())).x() - host->mapTo(window.get(), QPoint()).x());
    };
    LiftedStatusStripView *strip = stripView();
    ASSERT_TRUE(strip);
    EXPECT_FALSE(strip->fadeAt()) << "in a wide screen the pills begin beyond the strip";
    EXPECT_GT(host->geometry().bottom(), screen->pills()->y()) << "on the pills' line";
    const int whole = host->width();
    EXPECT_LT(whole, pillsStart());

    // Narrower and narrower, until the pills begin over the strip.
    bool cut = false;
    for (int width = 1160; width >= 300 && !cut; width -= 40) {
        window->resize(width, 700);
        screen->resize(width, 700);
        QApplication::processEvents();
        ASSERT_TRUE(tamb::testing::runUntil([&] { return bar->value() == bar->maximum(); }));
        strip = stripView();
        if (!strip || !strip->fadeAt() || host->isHidden() || host->width() >= whole || *strip->fadeAt() <= 1) continue;
        cut = true;
        EXPECT_NEAR(*strip->fadeAt(), pillsStart(), 1) << width;
        EXPECT_NEAR(host->width(), *strip->fadeAt(), 1) << "cut where the pills begin, at " << width;
    }
    EXPECT_TRUE(cut) << "some width cuts the strip at the pills";
}

// The lifted strip's stats and the sticky glyph are drawn at the screen's
// text size, which its own store gives, not at the application's.
TEST_F(ChatScreenTest, TheStripAndItsGlyphAreDrawnAtTheScreensTextSize)
{
    openOnTheClockAndSend();
    feed({chat_testing::text("A short start.")});
    ASSERT_TRUE(tamb::testing::runUntil([&] { return screen->statusStrip() != nullptr; }));
    EXPECT_EQ(screen->statusStrip()->stats()->bodySize(), 12);
    QWidget *glyphHost = screen->statusLayer()->host(StatusGlyphLayerView::Slot::Glyph);
    const auto glyphSides = [&] {
        std::set<double> sides;
        for (StickyStatusView *sticky : findChildrenOfType<StickyStatusView>(glyphHost)) sides.insert(sticky->glyphSide());
        return sides;
    };
    EXPECT_TRUE(glyphSides().count(20)) << "the body size and 8";
    defaults.setDouble("editorFontSize", 16);
    EXPECT_TRUE(tamb::testing::runUntil([&] { return glyphSides().count(24) == 1; }));
    // The views made before go now, so only the new ones are found.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(screen->statusStrip());
    EXPECT_EQ(screen->statusStrip()->stats()->bodySize(), 16);
    EXPECT_EQ(glyphSides(), std::set<double>{24});
    defaults.remove("editorFontSize");
    finish();
}

// A glyph painted in its chat's tint, as the tab and the status glyph
// paint it: while it works, the live ink on the shared clock.
class TintedGlyph final : public QWidget {
public:
    TintedGlyph(std::optional<AssistantStateTint> tint, double seed) : m_tint(tint), m_seed(seed) { setFixedSize(24, 24); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintAssistantLiveStyle(
            painter, QRectF(4, 4, 16, 16), [](QPainter &glyph, const QRectF &box) { glyph.fillRect(box, Qt::white); }, m_tint, true, m_seed,
            false, false);
    }

private:
    std::optional<AssistantStateTint> m_tint;
    double m_seed;
};

// A label in live ink: each letter pixel in the sweep's colour at its
// column (as a gradient of the frame's stops across the text would give),
// nothing outside the letters; the shared clock is told only the box the
// letters fill, not the label's whole height.
class InkedLabel final : public QWidget {
public:
    InkedLabel()
    {
        setFixedSize(200, 30);
        // Large and bold: letters with solid cores.
        QFont big = font();
        big.setPixelSize(22);
        big.setBold(true);
        setFont(big);
    }
    static constexpr double phase = 0.3;
    static constexpr double time = 12.5;
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintLiveInkText(painter, QRectF(4, 0, 192, 30), QStringLiteral("Working chat"), phase, false, 1, false, time);
    }
};

TEST(LiveInkTextTest, LettersTakeTheSweepsColourAndOnlyTheirBoxRepaints)
{
    QWidget window;
    auto *label = new InkedLabel;
    label->setParent(&window);
    window.resize(220, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    const std::vector<QRect> rects = LiveInkClock::shared().pendingRects(label);
    ASSERT_EQ(rects.size(), 1u);
    const QFontMetrics metrics(label->font());
    EXPECT_LT(rects[0].height(), 30) << "not the label's whole height";
    EXPECT_LE(rects[0].height(), metrics.height() + 2);
    EXPECT_LE(rects[0].width(), metrics.horizontalAdvance(QStringLiteral("Working chat")) + 4);

    // The reference: the letters in white, coloured through a gradient of
    // the frame's stops from the text's first column to its last.
    QImage drawn(label->size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    {
        QPainter painter(&drawn);
        painter.setFont(label->font());
        paintLiveInkText(painter, QRectF(4, 0, 192, 30), QStringLiteral("Working chat"), InkedLabel::phase, false, 1, false, InkedLabel::time);
    }
    const double width = std::ceil(QFontMetricsF(label->font()).horizontalAdvance(QStringLiteral("Working chat")));
    QImage expected(label->size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    {
        QPainter painter(&expected);
        painter.setFont(label->font());
        painter.setPen(Qt::white);
        painter.drawText(QRectF(4, 0, width, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Working chat"));
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        const LiveInk::Frame frame = LiveInk::sweepAt(false, false, InkedLabel::phase, InkedLabel::time);
        QLinearGradient sweep(QPointF(4.5, 0), QPointF(4 + width - 0.5, 0));
        for (int stop = 0; stop < LiveInk::stopCount; ++stop)
            sweep.setColorAt(LiveInk::location(stop), QColor::fromRgbF(float(frame[size_t(stop)].red), float(frame[size_t(stop)].green),
                                                                       float(frame[size_t(stop)].blue)));
        painter.fillRect(QRectF(0, 0, 200, 30), sweep);
    }
    int letters = 0, matching = 0, stray = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const QColor want = expected.pixelColor(x, y), got = drawn.pixelColor(x, y);
            if (want.alpha() == 0 && got.alpha() > 0) ++stray;
            if (want.alpha() < 255) continue;
            ++letters;
            if (std::abs(got.red() - want.red()) <= 4 && std::abs(got.green() - want.green()) <= 4 && std::abs(got.blue() - want.blue()) <= 4 &&
                got.alpha() >= 254)
                ++matching;
        }
    ASSERT_GT(letters, 200);
    EXPECT_GE(matching, letters * 95 / 100) << matching << " of " << letters << " letter pixels in the sweep's colours";
    EXPECT_EQ(stray, 0) << "no ink outside the letters";
}

// Two items of equal phase sweep in step however far apart they started;
// a chat that waits for the user is amber; the sweep moves on the shared
// clock, which repaints just the glyph.
TEST(LiveInkGlyphTest, EqualPhasesMatchWheneverTheyStartedAndAWaitingChatIsAmber)
{
    ManualClock clock;
    MotionTicker::shared().setClock(&clock);
    QWidget window;
    window.resize(100, 40);
    auto *early = new TintedGlyph(AssistantStateTint::Activity, 0.02);
    early->setParent(&window);
    early->move(0, 0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    EXPECT_TRUE(LiveInkClock::shared().moves(early)) << "the sweep is on the shared clock";
    EXPECT_EQ(LiveInkClock::shared().pendingRects(early), std::vector<QRect>{QRect(3, 3, 18, 18)}) << "only the glyph repaints";
    clock.advance(std::chrono::seconds(7));
    auto *late = new TintedGlyph(AssistantStateTint::Activity, 0.02);
    late->setParent(&window);
    late->move(40, 0);
    late->show();
    QApplication::processEvents();
    const QImage a = early->grab().toImage();
    const QImage b = late->grab().toImage();
    EXPECT_EQ(a, b) << "the same colours at the same instant";
    clock.advance(std::chrono::seconds(3));
    EXPECT_NE(early->grab().toImage(), a) << "and they move on";

    TintedGlyph waiting(AssistantStateTint::Attention, 0.02);
    const QImage amber = waiting.grab().toImage();
    const QColor middle = amber.pixelColor(amber.width() / 2, amber.height() / 2);
    EXPECT_GT(middle.hsvSaturation(), 120);
    EXPECT_GT(middle.hueF(), 0.08);
    EXPECT_LT(middle.hueF(), 0.16) << "amber";
    MotionTicker::shared().setClock(nullptr);
}

} // namespace
} // namespace tamb
