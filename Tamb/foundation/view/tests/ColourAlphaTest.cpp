#include "foundation/view/ColourAlpha.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// withAlpha gives a colour an opacity of its own; fadedBy makes it fainter
// than it was. Out-of-range amounts are held to 0…1 (a list's fade that
// overshoots draws solid, never a warning and the old colour).
TEST(ColourAlpha, SetsOrScalesTheOpacityAndKeepsTheHue)
{
    const QColor halfRed = QColor::fromRgbF(1, 0, 0, 0.5f);
    struct Case {
        double amount;
        float set;
        float faded;
    };
    for (const Case &c : {Case{0.5, 0.5f, 0.25f}, Case{1, 1, 0.5f}, Case{0, 0, 0}, Case{1.7, 1, 0.5f}, Case{-0.2, 0, 0}}) {
        SCOPED_TRACE(c.amount);
        EXPECT_NEAR(withAlpha(halfRed, c.amount).alphaF(), c.set, 0.01);
        EXPECT_NEAR(fadedBy(halfRed, c.amount).alphaF(), c.faded, 0.01);
        EXPECT_EQ(withAlpha(halfRed, c.amount).rgb(), halfRed.rgb());
        EXPECT_EQ(fadedBy(halfRed, c.amount).rgb(), halfRed.rgb());
    }
}

} // namespace
} // namespace tamb
