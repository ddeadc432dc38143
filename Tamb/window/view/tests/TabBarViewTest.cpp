// The tab bar and the title fade as pictures: the trailing scrim fades the
// row into the canvas, a hovered tab shows its close glyph, a repaint of an
// icon draws no more than the icon's part of the bar, and a title that
// grows fades in only its new tail.

#include "window/view/tabs/TabBarView.h"
#include "foundation/testing/RecordingPaintDevice.h"

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "look/palette/EditorPalette.h"
#include "look/fades/TitleFade.h"
#include "workspace/AppModel.h"

#include <gtest/gtest.h>

#include <QtGui/QBackingStore>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

namespace tamb {
namespace {

// Sum of the channel differences, from 0 for equal colours to 3 for black against white. Alpha is
// not counted.
double distance(QColor a, QColor b)
{
    return std::abs(a.redF() - b.redF()) + std::abs(a.greenF() - b.greenF()) + std::abs(a.blueF() - b.blueF());
}

// A bar of `count` document tabs over the light editor canvas.
struct BarOnCanvas {
    std::shared_ptr<AppModel> model = AppModel::make();
    std::shared_ptr<EditorPane> pane = model->panes().front();
    std::unique_ptr<QWidget> canvas = std::make_unique<QWidget>();
    // Owned by the canvas, its Qt parent, so it is not deleted here. The canvas is declared after
    // the model and pane and is destroyed before them.
    TabBarView *bar = nullptr;
    // The bar's media time. It is left at one value, so two pictures taken in a row show the same
    // moment of any animation driven by it.
    double now = 50;

    BarOnCanvas(int count, int width)
    {
        std::vector<std::shared_ptr<EditorTab>> tabs;
        for (int i = 0; i < count; ++i) {
            auto tab = std::make_shared<EditorTab>(TabKind::Document);
            tab->url = "/tmp/tambbar/file_" + std::to_string(i) + ".txt";
            tabs.push_back(tab);
        }
        pane->setTabs(tabs);
        // Takes the first tab, so a rig needs a count of at least 1.
        pane->setActiveTabID(tabs.front()->id);
        canvas->setAutoFillBackground(true);
        QPalette colours = canvas->palette();
        // The canvas fills itself with this colour, which makes it the exact reference the
        // pictures are compared with. The bar's dark override is set to match.
        colours.setColor(QPalette::Window, EditorPalette::background(false));
        canvas->setPalette(colours);
        TabBarView::Services services;
        services.mediaTime = [this] { return now; };
        // A constant answer keeps the pictures independent of whether the test's window really has
        // the focus.
        services.keyWindow = [] { return true; };
        bar = new TabBarView(model, pane, services, canvas.get());
        bar->setDarkOverride(false);
        canvas->resize(width, 40);
        bar->setGeometry(0, 0, width, 40);
        canvas->show();
        // Delivers the pending show and resize events first; the relayout then works with the
        // final size, and capsule rectangles can be read as soon as the constructor returns.
        QCoreApplication::processEvents();
        bar->relayout();
    }
    // Grabbing paints the canvas and its children anew, so this is what a full paint draws, not
    // what is currently on screen.
    QImage picture() const { return canvas->grab().toImage(); }
};

TEST(TabBarPicture, TheTrailingScrimFadesTheRowIntoTheCanvas)
{
    BarOnCanvas rig(12, 400);
    ASSERT_TRUE(rig.bar->isOverflow());
    const QColor canvas = EditorPalette::background(false);
    const QImage image = rig.picture();
    const double ramp = rig.bar->geometry()->scrimRamp();
    EXPECT_EQ(ramp, 28) << "the last tab reaches far past the strip";
    // Along the capsules' middle, where the last visible tab lies under the
    // scrim: the last 6 points are at the peak, the ramp's start at none.
    const int y = 20;
    // At a width of 400 this is column 397, inside the last 6 points. The start column is 400 - 34
    // - 2 = 364, two short of where the 28-point ramp begins at 366.
    const int peak = image.width() - 3;
    const int start = image.width() - int(ramp + 6) - 2;
    const double atPeak = distance(image.pixelColor(peak, y), canvas);
    const double atStart = distance(image.pixelColor(start, y), canvas);
    EXPECT_LT(atPeak, atStart) << "nearer the canvas where the scrim is strongest";
    {
        // The counterpart: two tabs leave room at the right, so the last column must equal the
        // canvas colour exactly, with no tolerance.
        BarOnCanvas fitting(2, 400);
        ASSERT_FALSE(fitting.bar->isOverflow());
        EXPECT_EQ(fitting.picture().pixelColor(399, y), canvas) << "a bar that fits has no scrim";
    }
}

TEST(TabBarPicture, AHoveredTabShowsItsCloseGlyphAndTheSlotItsCircle)
{
    BarOnCanvas rig(3, 600);
    const Uuid second = rig.pane->tabs()[1]->id;
    const QRectF capsule = *rig.bar->capsuleRect(second);
    // The 16-point square at the capsule's left that holds the icon and, on hover, the close
    // glyph. The pictures are cropped to it so that other hover changes in the capsule do not
    // count.
    const QRect slot = QRectF(capsule.x() + 8, capsule.y() + 6, 16, 16).toRect();
    const QImage resting = rig.picture().copy(slot);
    // Offsets 60 and 62 are inside the capsule but right of the slot, which spans 8 to 24. The tab
    // is hovered while its close button is not.
    QTest::mouseMove(rig.canvas->windowHandle(), (capsule.topLeft() + QPointF(60, 14)).toPoint());
    QTest::mouseMove(rig.canvas->windowHandle(), (capsule.topLeft() + QPointF(62, 14)).toPoint());
    ASSERT_EQ(rig.bar->hoveredTab(), second);
    EXPECT_FALSE(rig.bar->closeHovered());
    const QImage cross = rig.picture().copy(slot);
    EXPECT_NE(cross, resting) << "the icon gives way to the close glyph";
    // The centre of the slot: 8 + 8 across and 6 + 8 down.
    QTest::mouseMove(rig.canvas->windowHandle(), (capsule.topLeft() + QPointF(16, 14)).toPoint());
    ASSERT_TRUE(rig.bar->closeHovered());
    const QImage circled = rig.picture().copy(slot);
    // The circle behind the cross darkens the slot's corner-free ring.
    const QPoint ring(3, 8);
    EXPECT_LT(circled.pixelColor(ring).lightnessF(), cross.pixelColor(ring).lightnessF());
}

// A working chat's icon is repainted in every frame of its ink, just its
// square: the bar draws only what meets it (no capsule traced in full, no
// scrim at the far end), and the window shows what a fresh paint of the
// whole bar draws. An overflowing bar, the active tab and another, and a
// square over a capsule's rounded end, which draws the outline as ever.
TEST(TabBarPicture, ARepaintOfAnIconDrawsOnlyWhatItsSquareReaches)
{
    BarOnCanvas rig(12, 400);
    ASSERT_TRUE(rig.bar->isOverflow());
    // The comparison below reads the window's backing store, which needs a window that is really
    // exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.canvas.get()));
    const auto shownAsFresh = [&rig] {
        // An update is merely posted. Sending the request now makes the pending repaint happen
        // before the store is read.
        QCoreApplication::sendPostedEvents(rig.canvas.get(), QEvent::UpdateRequest);
        QBackingStore *store = rig.canvas->backingStore();
        // The cast below is valid for a QImage alone, so a store of another kind counts as a
        // failure rather than being read wrongly.
        if (!store || !store->paintDevice() || store->paintDevice()->devType() != QInternal::Image) return false;
        const auto *shown = static_cast<const QImage *>(store->paintDevice());
        // The store may be larger than the widget, hence the crop. Both sides are converted to one
        // format so that the comparison is about colours and not about how the pixels are stored.
        const QImage drawn = shown->copy(QRect(QPoint(0, 0), rig.canvas->size())).convertToFormat(QImage::Format_RGB32);
        return drawn == rig.picture().convertToFormat(QImage::Format_RGB32);
    };
    ASSERT_TRUE(shownAsFresh()) << "the bar is on screen as a fresh paint draws it";
    struct Case {
        int tab;
        double dx;
        bool inside;
    };
    // An offset of 8 is the icon's place, tried on the active tab and on an inactive one. At -3
    // the square straddles the capsule's left end, where the outline reaches beyond it, so the
    // bounds check is skipped and just the pixels are compared.
    for (const Case &test : {Case{0, 8, true}, Case{1, 8, true}, Case{1, -3, false}}) {
        SCOPED_TRACE("tab " + std::to_string(test.tab) + " at " + std::to_string(test.dx));
        const QRectF capsule = *rig.bar->capsuleRect(rig.pane->tabs()[size_t(test.tab)]->id);
        const QRect square = QRectF(capsule.x() + test.dx, capsule.y() + 6, 16, 16).toRect();
        testing::RecordingPaintDevice device(rig.bar->size());
        // Passing the square's own corner as target offset keeps the recorded drawings in the
        // bar's coordinates. The empty flags leave out the window background and child widgets, so
        // what is recorded is the bar's own painting.
        rig.bar->render(&device, square.topLeft(), QRegion(square), QWidget::RenderFlags());
        // Without this, a bar that drew nothing would pass the bounds loop below.
        ASSERT_FALSE(device.drawn().empty());
        if (test.inside) {
            // One point of slack on each side of the square.
            const QRectF reach = QRectF(square).adjusted(-1, -1, 1, 1);
            for (const testing::RecordingPaintDevice::Drawing &drawing : device.drawn()) {
                const QRectF &drawn = drawing.place;
                EXPECT_TRUE(drawn.left() >= reach.left() && drawn.right() <= reach.right() && drawn.top() >= reach.top() &&
                            drawn.bottom() <= reach.bottom())
                    << "drawn at " << drawn.x() << "," << drawn.y() << " " << drawn.width() << "x" << drawn.height() << " for a square at "
                    << square.x() << "," << square.y();
            }
        }
        // Repaints the square alone over what the store already holds, so stale or doubly blended
        // pixels would show up as a difference from the fresh picture.
        rig.bar->update(square);
        EXPECT_TRUE(shownAsFresh()) << "the repainted square shows what a fresh paint draws";
    }
}

TEST(TitleFadeRules, SharedPrefixesCountCharacters)
{
    // No tail in two cases: equal titles have nothing left over, and titles with no common start
    // share no prefix.
    EXPECT_FALSE(TitleFade::sharedPrefixTail("ab", "ab"));
    EXPECT_FALSE(TitleFade::sharedPrefixTail("ab", "xy"));
    EXPECT_EQ(TitleFade::sharedPrefixTail("ab", "abc"), std::pair(QString("c"), false));
    // The flag tells the direction: true when the tail is being lost, false when it is gained. The
    // tail text is the same either way.
    EXPECT_EQ(TitleFade::sharedPrefixTail("abc", "ab"), std::pair(QString("c"), true));
    EXPECT_EQ(TitleFade::sharedPrefixTail("report", "report.md"), std::pair(QString(".md"), false));
}

TEST(TitleFadeRules, InkStartsAtAnAlphaOfThirteen)
{
    QImage image(4, 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setPixelColor(1, 0, QColor(0, 0, 0, 12));
    EXPECT_FALSE(TitleFade::inkedColumn(image, true)) << "alpha 12 is no ink";
    image.setPixelColor(2, 1, QColor(0, 0, 0, 13));
    EXPECT_EQ(TitleFade::inkedColumn(image, true), 2);
    // Column 2 is the one inked column, so both values of the flag must find it. The alpha of 12
    // in column 1 stays below the limit.
    EXPECT_EQ(TitleFade::inkedColumn(image, false), 2);
    // The cut is given in points and multiplied by the scale: 0.2 at scale 1 rounds to pixel 0,
    // and 4 leaves nothing to its right. A cut of 1.5 at scale 2 is pixel 3 of 4, and the offset
    // is reported back in points.
    EXPECT_FALSE(TitleFade::splitTitleImage(image, 0.2, 1)) << "a cut that rounds to no pixel";
    EXPECT_FALSE(TitleFade::splitTitleImage(image, 4, 1)) << "a cut at the full width";
    EXPECT_EQ(TitleFade::splitTitleImage(image, 1.5, 2)->offset, 1.5);
}

struct FadeRig {
    double now = 10;
    // Reads the rig's own time at each call, so adding to now is what moves a fade forward.
    FadingTitle title{[this] { return now; }};
    TitleFade::Ink ink{[] {
                           QFont font;
                           // A size in pixels keeps the glyph widths independent of the screen's
                           // resolution.
                           font.setPixelSize(20);
                           return font;
                       }(),
                       Qt::black};
    QImage paint()
    {
        QImage image(120, 30, QImage::Format_ARGB32_Premultiplied);
        // Black ink on white lets lightness stand for the amount of ink: the fainter the text, the
        // lighter its darkest pixel.
        image.fill(Qt::white);
        QPainter painter(&image);
        title.paint(painter, QRectF(0, 0, 120, 30), ink, 1);
        return image;
    }
    // The darkest pixel in a band of columns.
    static double inkIn(const QImage &image, int from, int to)
    {
        // Starts at white, so an empty band gives 0 and solid black gives 1. The column "to" is
        // not included.
        double darkest = 1;
        for (int x = from; x < to; ++x)
            for (int y = 0; y < image.height(); ++y) darkest = std::min(darkest, double(image.pixelColor(x, y).lightnessF()));
        return 1 - darkest;
    }
};

TEST(TitleFadePicture, ATitleThatGrowsFadesInOnlyItsTail)
{
    FadeRig rig;
    rig.title.setValue("ab", true);
    EXPECT_FALSE(rig.title.playing()) << "the first showing gives no run";
    const QImage before = rig.paint();
    const double headWidth = QFontMetricsF(rig.ink.font).horizontalAdvance("ab");
    const double tailWidth = QFontMetricsF(rig.ink.font).horizontalAdvance("abc");
    rig.title.setValue("abc", true);
    ASSERT_TRUE(rig.title.playing());
    rig.now += TitleFade::cutDuration / 2;
    const QImage middle = rig.paint();
    // Rounded up, and a column is left out on either side in the bands below, since smoothed glyph
    // edges can spill over the boundary. A head of 22.4 gives 23: the head is measured over
    // columns 0 to 21 and the tail from 24.
    const int split = int(std::ceil(headWidth));
    EXPECT_NEAR(FadeRig::inkIn(middle, 0, split - 1), FadeRig::inkIn(before, 0, split - 1), 0.02) << "the head stays whole";
    const double tailHalf = FadeRig::inkIn(middle, split + 1, int(tailWidth));
    rig.now += TitleFade::holdDuration;
    EXPECT_FALSE(rig.title.playing());
    const double tailFull = FadeRig::inkIn(rig.paint(), split + 1, int(tailWidth));
    // A wide band around one half: it shows that the tail is partly drawn without tying the test
    // to the exact curve of the fade or to glyph smoothing.
    EXPECT_GT(tailHalf, 0.2 * tailFull);
    EXPECT_LT(tailHalf, 0.8 * tailFull) << "mid-fade the tail is half drawn";
}

TEST(TitleFadePicture, ShrinkingOrUnrelatedTitlesAndStillTitles)
{
    FadeRig rig;
    rig.title.setValue("report.md", true);
    rig.title.setValue("report", true);
    EXPECT_FALSE(rig.title.playing()) << "losing a tail changes at once";
    rig.title.setValue("notes", true);
    ASSERT_TRUE(rig.title.playing()) << "an unrelated title cross-fades";
    // The run starts from "report", not "report.md": a change made at once still becomes the title
    // the next fade leaves from.
    EXPECT_EQ(rig.title.activeRun(), (TitleFadeRun{"report", "notes"}));
    // Together with the next step this brackets the end of the run, 0.01 s before it and 0.01 s
    // after it.
    rig.now += TitleFade::holdDuration - 0.01;
    EXPECT_TRUE(rig.title.playing());
    rig.now += 0.02;
    EXPECT_FALSE(rig.title.playing());
    rig.title.setValue("notes2", false);
    EXPECT_FALSE(rig.title.playing()) << "titles that do not animate change at once";
    rig.title.setValue("other", true);
    // Set after "other" was given with animation on, so it has to silence a change already made
    // and not just later ones.
    rig.title.setSnapshot(true);
    EXPECT_FALSE(rig.title.playing()) << "a snapshot never fades";
}

} // namespace
} // namespace tamb
