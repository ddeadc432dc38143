// The repository panel's backdrop: the rule under the title band and the
// hosted browser's frame for sizes and appearances, a click on the rule
// landing on the view below it, and the editor background painted behind.

#include "repository/view/RepositoryBackdropView.h"

#include "editor/palette/EditorPalette.h"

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

} // namespace
} // namespace tamb
