// The repository panel's backdrop: the rule under the title band and the
// hosted browser's frame for sizes and appearances (a band taller than the
// view leaves the browser no height), a click on the rule landing on the
// view below it, and the editor background painted behind, recoloured
// with the appearance.

#include "repository/view/RepositoryBackdropView.h"

#include "look/palette/EditorPalette.h"

#include <QtGui/QImage>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace tamb {
namespace {

TEST(RepositoryBackdropView, TheRuleTopsTheContentAreaAndTheHostedViewFillsIt)
{
    const struct {
        double width, height, inset;
        bool dark;
        QRectF rule, hosted;
    } cases[] = {
        {720, 480, 52, false, {0, 52, 720, 1}, {0, 52, 720, 428}},
        {720, 480, 52, true, {1, 52, 718, 1}, {0, 52, 720, 428}},
        {720, 40, 52, false, {0, 40, 720, 1}, {0, 40, 720, 0}}, // the band taller than the view
        {1, 100, 0, true, {1, 0, 0, 1}, {0, 0, 1, 100}},
    };
    for (const auto &each : cases) {
        const RepositoryBackdropView::Frames frames = RepositoryBackdropView::frames(each.width, each.height, each.inset, each.dark);
        EXPECT_EQ(frames.rule, each.rule) << each.width << "x" << each.height << " dark " << each.dark;
        EXPECT_EQ(frames.hosted, each.hosted) << each.width << "x" << each.height;
    }
}

TEST(RepositoryBackdropView, AClickOnTheRuleReachesTheViewBelowAndTheBackgroundIsTheEditors)
{
    RepositoryBackdropView backdrop;
    backdrop.resize(400, 300);
    auto *band = new QWidget;
    auto *button = new QPushButton(QStringLiteral("below"));
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    backdrop.setBand(band);
    backdrop.setHosted(button);
    backdrop.setTitlebarInset(40);
    backdrop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
    EXPECT_EQ(button->geometry(), QRect(0, 40, 400, 260));
    EXPECT_EQ(band->geometry(), QRect(0, 0, 400, 40));
    EXPECT_EQ(backdrop.bandRule()->geometry().top(), 40);
    EXPECT_EQ(backdrop.childAt(QPoint(200, 40)), button) << "the rule takes no mouse";
    // Through the window, as the platform delivers it.
    QTest::mouseClick(backdrop.windowHandle(), Qt::LeftButton, {}, QPoint(200, 40));
    EXPECT_EQ(clicks, 1);

    band->hide();
    const QImage pixels = backdrop.grab().toImage();
    const bool dark = backdrop.palette().color(QPalette::Window).lightnessF() < 0.5;
    EXPECT_EQ(pixels.pixelColor(200, 20).rgb(), EditorPalette::background(dark).rgb());
    EXPECT_EQ(pixels.pixelColor(200, 40).rgb(), backdrop.palette().color(QPalette::Mid).rgb()) << "the rule";
}

TEST(RepositoryBackdropView, ABandTallerThanTheViewLeavesTheHostedViewNoHeight)
{
    RepositoryBackdropView backdrop;
    backdrop.resize(400, 60);
    auto *hosted = new QWidget;
    backdrop.setHosted(hosted);
    backdrop.setTitlebarInset(80);
    backdrop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
    EXPECT_EQ(hosted->geometry(), QRect(0, 60, 400, 0));
    EXPECT_EQ(backdrop.bandRule()->geometry(), QRect(0, 60, 400, 1)) << "the rule just below the view";
    // Grown past the band, the content area opens below it.
    backdrop.resize(400, 200);
    EXPECT_EQ(hosted->geometry(), QRect(0, 80, 400, 120));
}

// The colours of each appearance, with a translucent separator so that the
// rule shows the editor background it is drawn over.
QPalette appearance(bool dark)
{
    QPalette palette;
    palette.setColor(QPalette::Window, dark ? QColor(30, 30, 30) : QColor(236, 236, 236));
    palette.setColor(QPalette::Mid, dark ? QColor(255, 255, 255, 128) : QColor(0, 0, 0, 128));
    return palette;
}

QColor over(const QColor &top, const QColor &bottom)
{
    const double alpha = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * alpha + bottom.redF() * (1 - alpha)), float(top.greenF() * alpha + bottom.greenF() * (1 - alpha)),
                            float(top.blueF() * alpha + bottom.blueF() * (1 - alpha)));
}

int distance(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

TEST(RepositoryBackdropView, SwitchingTheAppearanceRecoloursTheBackdropAndRedrawsTheRule)
{
    RepositoryBackdropView backdrop;
    backdrop.setPalette(appearance(false));
    backdrop.resize(400, 300);
    // A browser that paints its own content, up to the rule's row.
    auto *hosted = new QWidget;
    QPalette red;
    red.setColor(QPalette::Window, Qt::red);
    hosted->setPalette(red);
    hosted->setAutoFillBackground(true);
    backdrop.setHosted(hosted);
    backdrop.setTitlebarInset(40);
    backdrop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
    for (const bool dark : {false, true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        backdrop.setPalette(appearance(dark));
        const QImage pixels = backdrop.grab().toImage();
        const QColor background = EditorPalette::background(dark);
        EXPECT_LE(distance(pixels.pixelColor(200, 20), background), 3) << "the band's backdrop";
        EXPECT_EQ(pixels.pixelColor(200, 200), QColor(Qt::red)) << "the hosted view";
        EXPECT_LE(distance(pixels.pixelColor(200, 40), over(appearance(dark).color(QPalette::Mid), background)), 3)
            << "the separator over an opaque editor background, not over the view below";
        // Inset a point at each side in the dark appearance.
        EXPECT_EQ(backdrop.bandRule()->geometry(), dark ? QRect(1, 40, 398, 1) : QRect(0, 40, 400, 1));
        if (dark) EXPECT_EQ(pixels.pixelColor(0, 40), QColor(Qt::red)) << "the view shows beside the inset rule";
        else EXPECT_LE(distance(pixels.pixelColor(0, 40), over(appearance(dark).color(QPalette::Mid), background)), 3) << "full width";
    }
}

} // namespace
} // namespace tamb
