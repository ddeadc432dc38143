/*
 * Checks the colour arithmetic behind a page's backdrop. backdrop keeps a tint on which text is
 * legible, and otherwise pulls it towards the editor's colour just far enough, or all the way if
 * nothing less helps. It returns the adjusted tint and a fill, which is that tint blended by a
 * quarter with the second argument.
 */
#include "foundation/PageTint.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tamb {

namespace {

using namespace PageTint;

const RGBColor white{1, 1, 1, 1};
const RGBColor black{0, 0, 0, 1};
const RGBColor darkEditor{29 / 255.0, 29 / 255.0, 31 / 255.0, 1};

TEST(PageTint, ColourHelpers)
{
    EXPECT_EQ(blend(white, black, 0), white);
    EXPECT_EQ(blend(white, black, 1), black);
    // The alphas 0.2 and 0.4 are not mixed to 0.3: a blend of two colours is opaque.
    EXPECT_EQ(blend(RGBColor{0, 0.5, 1, 0.2}, RGBColor{1, 0.5, 0, 0.4}, 0.5), (RGBColor{0.5, 0.5, 0.5, 1}));
    EXPECT_DOUBLE_EQ(relativeLuminance(white), 1);
    EXPECT_DOUBLE_EQ(relativeLuminance(black), 0);
    // Channels are made linear first: ((0.5 + 0.055) / 1.055)^2.4 is about 0.21404.
    EXPECT_NEAR(relativeLuminance(RGBColor{0.5, 0.5, 0.5, 1}), 0.21404, 1e-5);
    EXPECT_TRUE(meetsContrast(1, 0));
    EXPECT_TRUE(meetsContrast(0, 1));
    EXPECT_FALSE(meetsContrast(0.5, 0.4));
}

TEST(PageTint, LightTintInDarkModeIsPulledJustEnough)
{
    const auto result = backdrop(white, white, darkEditor, true);
    ASSERT_TRUE(result);
    // adjusted = blend(white, editor, t): recover t.
    const double t = (1 - result->adjustedTint.red) / (1 - darkEditor.red);
    // The pull is a whole number of steps of 1/1024.
    EXPECT_NEAR(t * 1024, std::round(t * 1024), 1e-6);
    const auto candidate = [&](double amount) { return blend(blend(white, darkEditor, amount), white, 0.25); };
    EXPECT_EQ(result->fill, candidate(t));
    EXPECT_TRUE(meetsContrast(1, relativeLuminance(result->fill)));
    // One step less has to fail, which proves that the pull found is the smallest.
    EXPECT_FALSE(meetsContrast(1, relativeLuminance(candidate(t - 1.0 / 1024))));
    EXPECT_GT(t, 0);
    EXPECT_LT(t, 1);
}

TEST(PageTint, FullPullFailingGivesEditorBackground)
{
    // Too pale for white text even at full pull, so the fill becomes 0.9 + 0.1 * 0.25 = 0.925.
    const RGBColor lightEditor{0.9, 0.9, 0.9, 1};
    const auto result = backdrop(white, white, lightEditor, true);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->fill, blend(lightEditor, white, 0.25));
    EXPECT_EQ(result->adjustedTint, lightEditor);
}

TEST(PageTint, LegibleTintKept)
{
    const RGBColor navy{0.1, 0.1, 0.3, 0.5};
    const auto result = backdrop(navy, black, darkEditor, true);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->adjustedTint, navy);
    EXPECT_EQ(result->fill, blend(navy, black, 0.25));
    EXPECT_EQ(result->fill.alpha, 1);
}

TEST(PageTint, LightModeNeedsDarkText)
{
    const RGBColor paleYellow{1, 1, 0.8, 1};
    const auto result = backdrop(paleYellow, white, white, false);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->adjustedTint, paleYellow);
}

TEST(PageTint, ColourWithoutSRGBFormGivesNothing)
{
    EXPECT_FALSE(backdrop(std::nullopt, white, darkEditor, true));
    EXPECT_FALSE(backdrop(white, std::nullopt, darkEditor, true));
    EXPECT_FALSE(backdrop(white, white, std::nullopt, true));
}

TEST(PageTint, PageBackdropFill)
{
    const RGBColor canvas{0.2, 0.2, 0.2, 1};
    const RGBColor red{1, 0, 0, 1};
    // Without the first colour the canvas wins, even though the second is set; a gradient needs
    // two different colours.
    EXPECT_EQ((PageBackdrop{std::nullopt, red, canvas}.fill()), BackdropFill(Solid{canvas}));
    EXPECT_EQ((PageBackdrop{red, std::nullopt, canvas}.fill()), BackdropFill(Solid{red}));
    EXPECT_EQ((PageBackdrop{red, red, canvas}.fill()), BackdropFill(Solid{red}));
    EXPECT_EQ((PageBackdrop{red, white, canvas}.fill()), BackdropFill(Gradient{red, white}));
}

} // namespace

} // namespace tamb
