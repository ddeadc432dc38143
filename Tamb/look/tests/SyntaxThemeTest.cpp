/*
 * Pins the built-in syntax themes, the choice of a stored theme and the colour arithmetic that
 * derives accent themes. Fixed themes are flattened to text and compared with a table of rows, so
 * a changed colour shows up as one differing line. The selection tests write ids and an accent
 * token into a temporary DefaultsStore and read them back through SyntaxTheme::current. The accent
 * tests rebuild the expected colours from hue, saturation and lightness, then check the helpers
 * they rely on at their edges.
 */
#include "look/palette/SyntaxTheme.h"

#include "foundation/DefaultsStore.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace tamb {
namespace {

// Every field of a theme in one line: id|name|colours in table order|blend.
std::string dump(const SyntaxTheme &theme)
{
    std::string text = theme.id + "|" + theme.name;
    // Pads to six digits, so 0x0000FF is written as 0000FF. The buffer has room for six digits and
    // the terminator; snprintf would cut a value wider than 24 bits.
    const auto hex = [&](uint32_t value) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "%06X", value);
        text += "|" + std::string(buffer);
    };
    for (uint32_t value : {theme.comment, theme.keyword, theme.string, theme.number, theme.type, theme.function, theme.property,
                           theme.variable, theme.punctuation, theme.plain, theme.mdTitle, theme.mdLiteral, theme.mdLink, theme.mdEmphasis,
                           theme.interpolation})
        hex(value);
    // An absent colour still takes a column, so a missing background cannot be mistaken for a
    // missing foreground.
    if (theme.background) hex(*theme.background);
    else text += "|-";
    if (theme.foreground) hex(*theme.foreground);
    else text += "|-";
    char blend[16];
    // %g drops trailing zeros: a blend of 0.6 ends the row as |0.6 and a blend of 1 as |1.
    std::snprintf(blend, sizeof blend, "|%g", theme.backgroundBlend);
    return text + blend;
}

TEST(SyntaxTheme, TheTenFixedThemesInPickerOrderThenAccent)
{
    // The rows must list the five light themes first and then the five dark ones, because the loop
    // below collects them in that order.
    const std::vector<std::string> expected{
#include "look/tests/SyntaxThemeRows.inc"
    };
    std::vector<std::string> fixed;
    for (const auto *list : {&SyntaxTheme::lightThemes(), &SyntaxTheme::darkThemes()}) {
        // Stops the test here on a wrong size, since the indexing and back() below rely on it:
        // entries 0 to 4 are fixed, entry 5 is the accent theme.
        ASSERT_EQ(list->size(), 6u);
        for (size_t i = 0; i < 5; ++i) fixed.push_back(dump((*list)[i]));
        EXPECT_EQ(list->back().id, "system-accent");
        EXPECT_EQ(list->back().name, "Accent");
        EXPECT_FALSE(list->back().background);
        EXPECT_FALSE(list->back().foreground);
        EXPECT_EQ(list->back().backgroundBlend, 0.6);
    }
    ASSERT_EQ(fixed.size(), expected.size());
    for (size_t i = 0; i < fixed.size(); ++i) EXPECT_EQ(fixed[i], expected[i]) << i;
    EXPECT_EQ(SyntaxTheme::defaultLight().id, "catppuccin-latte");
    EXPECT_EQ(SyntaxTheme::defaultDark().id, "bluloco-dark");
}

TEST(SyntaxTheme, CurrentReadsTheStoredIdOfItsOwnAppearance)
{
    DefaultsStore defaults(testing::makeTemporaryFolder("themes") + "/defaults.json");
    struct Row {
        const char *key;
        // Empty means the key is absent from the store, which is a different case from a key
        // holding some text.
        std::optional<std::string> stored;
        bool dark;
        const char *id;
    };
    // An id counts only on an exact match within the requested appearance: Tokyo-Night differs in
    // case from tokyo-night and gives the dark default, and solarized-dark under the light key
    // gives the light default. The id system-accent is accepted under both keys.
    for (const Row &row : {
             Row{"lightSyntaxTheme", std::nullopt, false, "catppuccin-latte"},
             Row{"darkSyntaxTheme", std::nullopt, true, "bluloco-dark"},
             Row{"darkSyntaxTheme", "tokyo-night", true, "tokyo-night"},
             Row{"darkSyntaxTheme", "Tokyo-Night", true, "bluloco-dark"},
             Row{"lightSyntaxTheme", "solarized-dark", false, "catppuccin-latte"},
             Row{"lightSyntaxTheme", "night-owl-light", false, "night-owl-light"},
             Row{"lightSyntaxTheme", "", false, "catppuccin-latte"},
             Row{"darkSyntaxTheme", "an-older-theme", true, "bluloco-dark"},
             Row{"darkSyntaxTheme", "system-accent", true, "system-accent"},
             Row{"lightSyntaxTheme", "system-accent", false, "system-accent"},
         }) {
        // The store is shared by all rows, so both keys are cleared first; a row without a stored
        // id then sees an absent key wherever it stands in the table.
        defaults.remove("lightSyntaxTheme");
        defaults.remove("darkSyntaxTheme");
        if (row.stored) defaults.setString(row.key, *row.stored);
        EXPECT_EQ(SyntaxTheme::current(row.dark, defaults).id, row.id) << row.key << " = " << row.stored.value_or("(absent)");
    }
}

TEST(SyntaxTheme, AccentThemeFollowsTheAccentTokenOfTheMoment)
{
    DefaultsStore defaults(testing::makeTemporaryFolder("accent") + "/defaults.json");
    defaults.setString("darkSyntaxTheme", "system-accent");
    const SyntaxTheme blue = SyntaxTheme::current(true, defaults);
    EXPECT_EQ(blue, SyntaxTheme::accent(true, RGBColor{0, 0.478, 1, 1})) << "no token: the fixed blue";
    defaults.setString("accentColorToken", "FF8000");
    const SyntaxTheme orange = SyntaxTheme::current(true, defaults);
    EXPECT_NE(orange, blue);
    EXPECT_EQ(orange, SyntaxTheme::accent(true, rgbFromHex(0xFF8000)));
    // Only the blend differs in this copy, which shows that theme equality covers it as well as
    // the colours.
    SyntaxTheme changed = orange;
    changed.backgroundBlend = 0.5;
    EXPECT_NE(changed, orange);
    // A token of five digits, or one with characters that are not hexadecimal, yields no accent.
    EXPECT_EQ(SyntaxTheme::accentFromToken("12345"), std::nullopt);
    EXPECT_EQ(SyntaxTheme::accentFromToken("GG0000"), std::nullopt);
}

// The accent themes of the default blue (0, 0.478, 1), field by field.
TEST(SyntaxTheme, AccentThemesOfTheDefaultBlue)
{
    const RGBColor blue{0, 0.478, 1, 1};
    const HSLComponents hsl = hslComponents(blue);
    // Blue is the largest channel and red the smallest, with a spread of 1, so the hue is 60 * (4
    // + (0 - 0.478) / 1) = 211.32.
    EXPECT_NEAR(hsl.hue, 211.32, 0.01);
    EXPECT_DOUBLE_EQ(hsl.saturation, 1.0);
    EXPECT_DOUBLE_EQ(hsl.lightness, 0.5);
    for (bool dark : {false, true}) {
        const SyntaxTheme theme = SyntaxTheme::accent(dark, blue);
        const uint32_t reference = dark ? 0x1D1D1F : 0xFFFFFF;
        const double la = contrastingLightness(reference, hsl.hue, 1, dark ? 0.6 : 0.48, 2.2);
        const double neutral = dark ? 0.86 : 0.2;
        // Weight 0 gives the neutral tone at saturation 0.14 and weight 1 the accent at lightness
        // la. In dark with la at 0.6, weight 0.7 gives saturation 0.742 and lightness 0.86 - 0.26
        // * 0.7 = 0.678.
        const auto mix = [&](double w) { return rgbFromHSL(hsl.hue, 0.14 + (1 - 0.14) * w, neutral + (la - neutral) * w); };
        EXPECT_EQ(theme.keyword, mix(1));
        EXPECT_EQ(theme.function, mix(1));
        EXPECT_EQ(theme.interpolation, mix(1));
        EXPECT_EQ(theme.mdEmphasis, mix(0.9));
        EXPECT_EQ(theme.property, mix(0.7));
        EXPECT_EQ(theme.number, mix(0.68));
        EXPECT_EQ(theme.string, mix(0.52));
        EXPECT_EQ(theme.type, mix(0.38));
        EXPECT_EQ(theme.plain, mix(0));
        EXPECT_EQ(theme.comment, rgbFromHSL(hsl.hue, 0.04, dark ? 0.46 : 0.6));
        EXPECT_EQ(theme.punctuation, rgbFromHSL(hsl.hue, 0.14, dark ? 0.6 : 0.46));
        // Measured on the packed colour, so rounding to bytes must not push the ratio under the
        // minimum.
        EXPECT_GE(contrastRatio(relativeLuminance(theme.keyword), relativeLuminance(reference)), 2.2) << dark;
    }
    // Against white, 0.48 already reaches 2.2; against the dark reference
    // 0.6 does as well, so neither is searched.
    EXPECT_EQ(contrastingLightness(0xFFFFFF, hsl.hue, 1, 0.48, 2.2), 0.48);
    // A near-white accent against white darkens until it reaches the ratio.
    const double darker = contrastingLightness(0xFFFFFF, 0, 0, 0.95, 2.2);
    EXPECT_LT(darker, 0.95);
    // White has luminance 1, so the ratio holds once the grey's luminance is at most 1.05 / 2.2 -
    // 0.05, about 0.427.
    EXPECT_GE(contrastRatio(relativeLuminance(rgbFromHSL(0, 0, darker)), 1.0), 2.2);
}

TEST(SyntaxTheme, ColourArithmetic)
{
    // Hue wraps around the circle in both directions: -30 is 330, and 720 is two full turns.
    EXPECT_EQ(rgbFromHSL(-30, 1, 0.5), rgbFromHSL(330, 1, 0.5));
    EXPECT_EQ(rgbFromHSL(720, 1, 0.5), rgbFromHSL(0, 1, 0.5));
    EXPECT_EQ(rgbFromHSL(0, 1, 0.5), 0xFF0000u);
    EXPECT_EQ(rgbFromHSL(120, 1, 0.5), 0x00FF00u);
    EXPECT_EQ(rgbFromHSL(0, 0, 2), 0xFFFFFFu) << "components clamp";
    EXPECT_LE(rgbFromHSL(0, 2, 2), 0xFFFFFFu) << "never overflows a byte";
    EXPECT_EQ(rgbFromHSL(0, 0, 0.5), 0x808080u) << "127.5 rounds away from zero";
    // With equal channels the spread is zero and hue has no meaning; both hue and saturation are
    // expected to be exactly 0.
    const HSLComponents grey = hslComponents(RGBColor{0.5, 0.5, 0.5, 1});
    EXPECT_EQ(grey.hue, 0);
    EXPECT_EQ(grey.saturation, 0);
    EXPECT_NEAR(relativeLuminance(0xFFFFFF), 1.0, 1e-9);
    EXPECT_NEAR(relativeLuminance(0x000000), 0.0, 1e-9);
    // Black on white is (1 + 0.05) / (0 + 0.05) = 21, the largest ratio possible.
    EXPECT_NEAR(contrastRatio(1, 0), 21, 1e-9);
    // A grey accent: comment, punctuation and the full mix are pure greys,
    // lower weights keep a faint red tint.
    const SyntaxTheme theme = SyntaxTheme::accent(false, RGBColor{0.5, 0.5, 0.5, 1});
    const auto isGrey = [](uint32_t c) { return ((c >> 16) & 0xFF) == ((c >> 8) & 0xFF) && ((c >> 8) & 0xFF) == (c & 0xFF); };
    EXPECT_TRUE(isGrey(theme.comment));
    EXPECT_TRUE(isGrey(theme.punctuation));
    EXPECT_TRUE(isGrey(theme.keyword));
    EXPECT_FALSE(isGrey(theme.plain));
    // A grey's hue is reported as 0, which is red, so the saturation left in the plain colour
    // lifts its red byte above its blue one.
    EXPECT_GT((theme.plain >> 16) & 0xFF, theme.plain & 0xFF);
}

TEST(SyntaxTheme, HexBecomesOpaqueSRGB)
{
    RGBColor color = rgbFromHex(0xFF8000);
    EXPECT_DOUBLE_EQ(color.red, 1.0);
    // Bytes are divided by 255, not 256, so 0xFF becomes exactly 1 and 0x80 about 0.502.
    EXPECT_DOUBLE_EQ(color.green, 128 / 255.0);
    EXPECT_DOUBLE_EQ(color.blue, 0.0);
    EXPECT_DOUBLE_EQ(color.alpha, 1.0);
}

} // namespace
} // namespace tamb
