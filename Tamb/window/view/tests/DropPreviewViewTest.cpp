/*
 * Renders the drop preview and the sidebar's bleed over white with a pure blue highlight, and
 * judges them by single pixels and reported geometry. Each grab paints the widgets without a
 * window being shown. Comparisons are made against a plain spot in the same image or against a
 * second preview set up differently, so few exact colours are fixed. Fades advance with the event
 * loop, so states at the start of a fade are read before any waiting.
 */
#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include "window/view/panes/NewPaneDropPreview.h"
#include "window/view/panes/SidebarDropBleed.h"

namespace tamb {
namespace {

// A preview over a white pane in a light appearance, accent pure blue.
struct PreviewOnPane {
    QWidget pane;
    // Owned by `pane` as its child widget, and destroyed with it.
    NewPaneDropPreview *preview;

    PreviewOnPane(DropZone zone, bool fade = false, bool slim = false, QSize size = {400, 300})
    {
        pane.resize(size);
        // Makes the pane paint its white Window colour; the pixel checks rely on that background
        // under the tint.
        pane.setAutoFillBackground(true);
        QPalette palette = pane.palette();
        palette.setColor(QPalette::Window, Qt::white);
        palette.setColor(QPalette::Highlight, QColor(0, 0, 255));
        pane.setPalette(palette);
        preview = new NewPaneDropPreview(zone, fade, slim, &pane);
        preview->setGeometry(0, 0, size.width(), size.height());
    }
    QImage grab() { return pane.grab().toImage(); }
};

// Blue above the mean of red and green: 0 for white or any grey, 255 for pure blue. An 8 % blue
// tint over white is about (235, 235, 255), which gives 20.
int blueness(const QColor &c) { return c.blue() - (c.red() + c.green()) / 2; }

TEST(NewPaneDropPreview, DrawsTheZoneWithItsGlyphAndSplitLine)
{
    PreviewOnPane view(DropZone{SplitEdge::Left});
    const QImage image = view.grab();
    const QColor fill = image.pixelColor(20, 20);
    EXPECT_EQ(image.pixelColor(300, 20), QColor(Qt::white)) << "the right half stays clear";
    EXPECT_GT(blueness(fill), 10) << "the left half is tinted";
    EXPECT_LT(blueness(fill), 40) << "only faintly (8 %)";
    // The split line along the zone's trailing edge: x 198.5 … 200.
    EXPECT_GT(blueness(image.pixelColor(199, 20)), 80);
    EXPECT_EQ(image.pixelColor(201, 20), QColor(Qt::white));
    // The glyph, 25 points, centred at (100, 150): its left half solid, its
    // right half a lighter tint; nothing of it beyond 12.5 points out.
    EXPECT_GT(blueness(image.pixelColor(95, 150)), 200);
    const int rightHalf = blueness(image.pixelColor(106, 150));
    EXPECT_GT(rightHalf, blueness(fill) + 40);
    EXPECT_LT(rightHalf, 200);
    // This point is 40 left of the glyph's centre, so it must show the bare tint.
    EXPECT_EQ(image.pixelColor(60, 150), fill);
}

TEST(NewPaneDropPreview, CentreZoneFillsEverythingWithoutBarOrGlyph)
{
    PreviewOnPane view(DropZone{});
    const QImage image = view.grab();
    const QColor fill = image.pixelColor(5, 5);
    EXPECT_GT(blueness(fill), 10);
    // The middle, where a glyph would sit, the far corner, and the column where a left zone's
    // split line would run.
    for (QPoint p : {QPoint(200, 150), QPoint(395, 295), QPoint(199, 5)}) EXPECT_EQ(image.pixelColor(p), fill);
}

TEST(NewPaneDropPreview, NoGlyphInAZoneUnder22Points)
{
    // Half of 42 is 21, just under the limit of 22.
    PreviewOnPane view(DropZone{SplitEdge::Top}, false, false, {400, 42}); // the zone is 21 high
    const QImage image = view.grab();
    // The first point is the zone's centre, where a glyph would show; the second is bare tint.
    EXPECT_EQ(image.pixelColor(200, 10), image.pixelColor(20, 10));
}

TEST(NewPaneDropPreview, AZoneChangeShowsTheNewZoneAtOnceAndTheOldNeverAddsToIt)
{
    PreviewOnPane view(DropZone{SplitEdge::Left});
    PreviewOnPane reference(DropZone{SplitEdge::Right});
    view.preview->setZone(DropZone{SplitEdge::Right});
    EXPECT_EQ(view.preview->displayedZone(), DropZone{SplitEdge::Right});
    EXPECT_EQ(view.preview->ghostZone(), DropZone{SplitEdge::Left});
    // Exactly 1 because no event loop has run since the change, so the fade has not advanced.
    EXPECT_EQ(view.preview->ghostOpacity(), 1);
    const QImage during = view.grab();
    const QImage settled = reference.grab();
    EXPECT_EQ(during.pixelColor(300, 20), settled.pixelColor(300, 20)) << "the ghost is cut out of the new zone";
    EXPECT_GT(blueness(during.pixelColor(20, 20)), 10) << "the old zone is still there, fading";
    // Waiting runs the event loop, which the fade needs to progress.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.preview->ghostOpacity() == 0; }, 5000));
    EXPECT_EQ(view.preview->ghostOpacity(), 0);
    EXPECT_EQ(view.grab().pixelColor(20, 20), QColor(Qt::white));
}

TEST(NewPaneDropPreview, ALeftZoneFadesInFromUnderTheSidebar)
{
    PreviewOnPane faded(DropZone{SplitEdge::Left}, true);
    PreviewOnPane plain(DropZone{SplitEdge::Left}, false);
    const QImage a = faded.grab(), b = plain.grab();
    // One point in from the edge the fade is still weak, so the tint there is fainter than in the
    // plain preview.
    EXPECT_LT(blueness(a.pixelColor(1, 20)), blueness(b.pixelColor(1, 20)));
    EXPECT_EQ(a.pixelColor(60, 20), b.pixelColor(60, 20)) << "full strength from 36 points in";
    PreviewOnPane right(DropZone{SplitEdge::Right}, true);
    PreviewOnPane rightPlain(DropZone{SplitEdge::Right}, false);
    // The right zone starts at x 200, so 205 lies well within 36 points of its own left edge;
    // equal colours show that no fade is applied there.
    EXPECT_EQ(right.grab().pixelColor(205, 20), rightPlain.grab().pixelColor(205, 20)) << "not at the leading edge";
}

TEST(SidebarDropBleed, ContinuesTheTargetsZoneAlongTheSidebarsTrailingEdge)
{
    const std::shared_ptr<AppModel> model = AppModel::make();
    const Uuid paneID = model->panes().front()->id;
    QWidget window;
    window.resize(800, 700);
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0, 0, 255));
    window.setPalette(palette);
    auto *bleed = new SidebarDropBleed(model, PaneDropTarget{paneID, DropZone{SplitEdge::Bottom}, std::nullopt}, &window);
    // The strip's top is at window y 50 and its right edge at x 240, where the pane's frame below
    // begins. Spans are reported from the strip's own top.
    bleed->setGeometry(0, 50, 240, 600);
    EXPECT_EQ(bleed->span(), std::nullopt) << "no recorded frame for the pane";

    model->panesAndTabs().setPaneWindowFrame(paneID, WindowRect{240, 100, 500, 300});
    // The pane covers window y 100 to 400, so its bottom half starts at 250, which is 250 - 50 =
    // 200 in the strip.
    EXPECT_EQ(bleed->span(), (BleedSpan{200, 150})); // 150 points down from the pane's top, 150 tall
    const QImage image = window.grab().toImage();
    EXPECT_GT(blueness(image.pixelColor(239, 50 + 300)), 5) << "the strip's trailing side";
    EXPECT_EQ(image.pixelColor(239, 50 + 190), QColor(Qt::white)) << "above the bottom zone";
    // x 200 is 40 points from the trailing edge at 240.
    EXPECT_EQ(image.pixelColor(200, 50 + 300), QColor(Qt::white)) << "beyond the strip's 12 points";

    bleed->setTarget(PaneDropTarget{paneID, DropZone{SplitEdge::Left}, std::nullopt});
    // A left zone takes the pane's whole height: it starts at 100 - 50 = 50 and is 300 tall.
    EXPECT_EQ(bleed->span(), (BleedSpan{50, 300}));
}

} // namespace
} // namespace tamb
