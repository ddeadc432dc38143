/*
 * Checks the palette's default colours, its mixing arithmetic and when its remembered values are
 * dropped. The fixture replaces the palette's global settings store and theme source before each
 * test and restores them afterwards, so tests change a setting or a theme field and then ask the
 * palette again. Counting the calls to a compute function, and comparing returned objects, tells a
 * remembered value from a new one.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "editor/palette/EditorPalette.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Uuid.h"
#include "settings/SyntaxTheme.h"

namespace tamb {
namespace {

// An isolated settings file and a theme the test controls.
struct Palette : ::testing::Test {
    // The random part keeps runs from sharing a settings file. Declared before `store`, which is
    // initialised from it.
    std::string file = (std::filesystem::temp_directory_path() / ("tamb-palette-" + Uuid::random().toString() + ".json")).string();
    DefaultsStore store{file};
    SyntaxTheme themes[2];
    int inForce = 0;

    void SetUp() override
    {
        themes[0].plain = themes[1].plain = 0x808080;
        EditorPalette::setDefaults(&store);
        // The source captures the fixture and reads `inForce` at each call, so a test can switch
        // themes without installing it again.
        EditorPalette::setThemeSource([this](bool) -> const SyntaxTheme & { return themes[inForce]; });
    }
    void TearDown() override
    {
        // Both must be withdrawn before the fixture is destroyed, since the palette would
        // otherwise keep a function and a pointer into it.
        EditorPalette::setThemeSource(nullptr);
        EditorPalette::setDefaults(nullptr);
        store.discardAndRemoveFile();
    }
};

TEST_F(Palette, BackgroundIsThePlainCanvasWithoutAThemeBackground)
{
    EXPECT_EQ(EditorPalette::background(true), QColor(29, 29, 31));
    EXPECT_EQ(EditorPalette::background(false), QColor(255, 255, 255));
    EXPECT_EQ(EditorPalette::foreground(true), QColor(171, 178, 191));
    EXPECT_EQ(EditorPalette::foreground(false), QColor(0, 0, 0));
}

TEST_F(Palette, ThemeBackgroundIsWeightedByItsBlend)
{
    inForce = 1;
    themes[1].background = 0xC86432; // (200, 100, 50)
    themes[1].backgroundBlend = 0.5;
    const QColor dark = EditorPalette::background(true);
    // The blend of 0.5 leaves the theme a share of 0.44, so the palette's dilution is 0.88. The
    // other 0.56 is black here and adds nothing.
    EXPECT_NEAR(dark.redF(), 0.44 * 200 / 255, 1e-4);
    EXPECT_NEAR(dark.greenF(), 0.44 * 100 / 255, 1e-4);
    const QColor light = EditorPalette::background(false);
    // On the light side the remaining 0.56 is white, which adds 0.56 to each channel.
    EXPECT_NEAR(light.blueF(), 0.44 * 50 / 255 + 0.56, 1e-4);

    // Memoised until the theme settings change.
    themes[1].background = 0x000000;
    // The theme was edited in place, so its address and the settings still match the memo's key
    // and the earlier colour is returned.
    EXPECT_EQ(EditorPalette::background(true), dark);
    store.setString("darkSyntaxTheme", "another");
    EXPECT_EQ(EditorPalette::background(true), QColor(0, 0, 0));
}

TEST_F(Palette, ThemeKeyAndNamedColoursFollowTheThemeSettings)
{
    EXPECT_EQ(EditorPalette::themeKey(), "catppuccin-latte|bluloco-dark|");
    int calls = 0;
    const auto compute = [&calls](bool dark) {
        ++calls;
        return dark ? QColor(1, 2, 3) : QColor(4, 5, 6);
    };
    auto first = EditorPalette::dynamicColor("test.ink", compute);
    EXPECT_EQ(EditorPalette::dynamicColor("test.ink", compute), first);
    EXPECT_EQ(first->name(), "test.ink\u00b7catppuccin-latte|bluloco-dark|");
    EXPECT_EQ(first->resolve(false), QColor(4, 5, 6));
    EXPECT_EQ(first->resolve(true), QColor(1, 2, 3));
    first->resolve(false);
    first->resolve(true);
    // Four resolves, two for each side, but two computations.
    EXPECT_EQ(calls, 2) << "once per side";
    EditorPalette::appearanceChanged();
    first->resolve(true);
    EXPECT_EQ(calls, 3) << "an appearance change empties the resolved values";

    for (const char *key : {"lightSyntaxTheme", "darkSyntaxTheme", "accentColorToken"}) {
        auto before = EditorPalette::dynamicColor("test.ink", compute);
        store.setString(key, std::string("changed-") + key);
        auto after = EditorPalette::dynamicColor("test.ink", compute);
        EXPECT_NE(after, before) << key;
        // The key is fixed when the colour is made, so the object fetched before the change must
        // not mention the new value.
        EXPECT_EQ(before->themeKey().find(std::string("changed-") + key), std::string::npos)
            << "an older colour keeps its own key";
    }
}

TEST_F(Palette, ArithmeticAndFixedColours)
{
    const QColor mixed = EditorPalette::mix(QColor(255, 0, 0), QColor(0, 0, 255), 0.25);
    EXPECT_NEAR(mixed.redF(), 0.25, 1e-4);
    EXPECT_NEAR(mixed.blueF(), 0.75, 1e-4);
    EXPECT_EQ(mixed.alphaF(), 1.0f);
    QColor translucent(0, 0, 0);
    translucent.setAlphaF(0.5f);
    const QColor tinted = EditorPalette::tintTowardsPlain(translucent, true, 0.4);
    // The plain colour 0x808080 has 128 in each channel and the tinted colour is black, so 0.4 of
    // 128 is what remains.
    EXPECT_NEAR(tinted.redF(), 0.4 * 128 / 255, 1e-3);
    EXPECT_NEAR(tinted.alphaF(), 0.5, 1e-3);
    for (bool dark : {false, true}) EXPECT_NEAR(EditorPalette::accentWash(dark).alphaF(), 0.08, 1e-3);
    EXPECT_NEAR(EditorPalette::findChipInactiveColor().alphaF(), 0.22, 1e-3);
    EXPECT_EQ(EditorPalette::findChipTextColor(), QColor(0, 0, 0));
}

} // namespace
} // namespace tamb
