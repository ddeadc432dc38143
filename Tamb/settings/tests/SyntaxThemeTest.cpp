/*
 * Checks which syntax theme is picked for light and dark, and how a hex number is split into
 * colour parts; the chosen theme is static state, so the order of the calls matters.
 */
#include "settings/SyntaxTheme.h"

#include <gtest/gtest.h>

using namespace tamb;

TEST(SyntaxTheme, CurrentFollowsTheAppearanceAndTheChoice)
{
    EXPECT_EQ(SyntaxTheme::current(false).id, "default-light");
    EXPECT_EQ(SyntaxTheme::current(true).id, "default-dark");
    SyntaxTheme::setChosenTheme(false, "default-dark");
    EXPECT_EQ(SyntaxTheme::current(false).id, "default-dark");
    SyntaxTheme::setChosenTheme(false, "no-such-theme");
    EXPECT_EQ(SyntaxTheme::current(false).id, "default-light");
}

TEST(SyntaxTheme, HexBecomesOpaqueSRGB)
{
    // 0xFF8000 splits into FF, 80 and 00, that is 255, 128 and 0 out of 255.
    RGBColor color = rgbFromHex(0xFF8000);
    EXPECT_DOUBLE_EQ(color.red, 1.0);
    EXPECT_DOUBLE_EQ(color.green, 128 / 255.0);
    EXPECT_DOUBLE_EQ(color.blue, 0.0);
    EXPECT_DOUBLE_EQ(color.alpha, 1.0);
}
