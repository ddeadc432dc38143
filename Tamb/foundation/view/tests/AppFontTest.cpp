#include "foundation/view/AppFont.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>

#include <gtest/gtest.h>

#include <cmath>

namespace tamb {
namespace {

// The application's font at a size: the family stays the application's, a
// pixel size is rounded and never below 1, and the weight changes only
// when one is asked for (the application's own weight may be any).
TEST(AppFont, TheApplicationsFamilyAtTheSizeAndWeightAsked)
{
    const QFont application = QGuiApplication::font();
    struct Case {
        double pixels;
        int expected;
    };
    for (const Case &c : {Case{11, 11}, Case{12.4, 12}, Case{12.5, 13}, Case{0.2, 1}, Case{-3, 1}}) {
        SCOPED_TRACE(c.pixels);
        const QFont font = appFontInPixels(c.pixels, QFont::DemiBold);
        EXPECT_EQ(font.family(), application.family());
        EXPECT_EQ(font.pixelSize(), c.expected);
        EXPECT_EQ(font.weight(), QFont::DemiBold);
    }
    QFont heavy = application;
    heavy.setWeight(QFont::Black);
    QGuiApplication::setFont(heavy);
    EXPECT_EQ(appFontInPixels(14).weight(), QFont::Black) << "no weight asked: the application's";
    EXPECT_EQ(appFontInPoints(9).weight(), QFont::Black);
    EXPECT_EQ(appFontInPoints(9, QFont::Medium).weight(), QFont::Medium);
    EXPECT_DOUBLE_EQ(appFontInPoints(9, QFont::Medium).pointSizeF(), 9);
    QGuiApplication::setFont(application);
}

// The corner pills are a line of the 12-point semibold font tall, and 5
// more above and below.
TEST(AppFont, TheCornerPillsAreALineOfTheirFontAndTenTall)
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(12);
    font.setWeight(QFont::DemiBold);
    const QFontMetricsF metrics(font);
    EXPECT_EQ(cornerPillHeight(), int(std::ceil(metrics.ascent() + metrics.descent() + metrics.leading())) + 10);
    EXPECT_GT(cornerPillHeight(), 20);
}

} // namespace
} // namespace tamb
