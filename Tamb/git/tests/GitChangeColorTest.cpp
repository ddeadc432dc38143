// The git change palette: each colour is its system colour with the
// brightness and saturation factors of its appearance, and each rim is
// brighter than its base in the dark and darker in the light.

#include "git/GitChangeColor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tamb {
namespace {

using GitChangeColor::detail::HSB;
using GitChangeColor::detail::toHSB;

// One palette colour beside the system colour it is derived from, both taking true for dark. There
// is no saturation factor for the dark because saturation is unchanged there.
struct PaletteRow {
    std::string name;
    std::function<RGBColor(bool)> colour;
    std::function<RGBColor(bool)> system;
    double darkBrightness;
    double lightBrightness;
    double lightSaturation;
};

TEST(GitChangeColor, EachColourScalesItsSystemColourByTheFactorsOfItsAppearance)
{
    using namespace GitChangeColor;
    // The first local is not shortened to green because the end of this test calls a function of
    // that name.
    const auto systemGreen = GitChangeColor::detail::systemGreen, blue = GitChangeColor::detail::systemBlue,
               red = GitChangeColor::detail::systemRed, orange = GitChangeColor::detail::systemOrange;
    const std::vector<PaletteRow> rows{
        {"added", added, systemGreen, 0.66, 0.86, 0.65},
        {"modified", modified, blue, 0.72, 0.94, 0.65},
        {"deleted", deleted, red, 0.70, 0.88, 0.65},
        {"conflicted", conflicted, orange, 0.80, 0.90, 0.65},
        {"hunkBand", hunkBand, blue, 0.62, 0.92, 0.65},
        {"addedEmphasis", addedEmphasis, systemGreen, 1.0, 0.55, 0.65},
        {"deletedEmphasis", deletedEmphasis, red, 1.0, 0.58, 0.65},
        {"addedTranscript", addedTranscript, systemGreen, 1.0, 0.72, 0.90},
        {"deletedTranscript", deletedTranscript, red, 1.0, 0.78, 0.90},
    };
    for (const PaletteRow &row : rows) {
        for (const bool dark : {true, false}) {
            SCOPED_TRACE(row.name + (dark ? " dark" : " light"));
            const HSB system = toHSB(row.system(dark));
            const HSB made = toHSB(row.colour(dark));
            // Comparison is done in hue, saturation and brightness since the factors apply to
            // those and not to red, green and blue. Hue and alpha must pass through untouched. For
            // example, a system brightness of 0.8 in the light makes "added" 0.8 * 0.86 = 0.688.
            EXPECT_NEAR(made.hue, system.hue, 1e-9);
            EXPECT_NEAR(made.alpha, system.alpha, 1e-9);
            EXPECT_NEAR(made.saturation, system.saturation * (dark ? 1.0 : row.lightSaturation), 1e-9);
            EXPECT_NEAR(made.brightness, std::min(1.0, system.brightness * (dark ? row.darkBrightness : row.lightBrightness)),
                        1e-9);
        }
    }
    // The transcript's green keeps the system green whole in the dark.
    const RGBColor darkGreen = addedTranscript(true), whole = green(true);
    // The tolerance allows for rounding in the colour conversion.
    EXPECT_NEAR(darkGreen.red, whole.red, 1e-9);
    EXPECT_NEAR(darkGreen.green, whole.green, 1e-9);
    EXPECT_NEAR(darkGreen.blue, whole.blue, 1e-9);
}

TEST(GitChangeColor, ARimIsBrighterThanItsBaseInTheDarkAndDarkerInTheLight)
{
    using namespace GitChangeColor;
    const std::vector<std::pair<std::function<RGBColor(bool)>, std::function<RGBColor(bool)>>> pairs{
        {added, addedRim}, {modified, modifiedRim}, {deleted, deletedRim}};
    for (const auto &[base, rim] : pairs) {
        for (const bool dark : {true, false}) {
            const HSB b = toHSB(base(dark));
            const HSB r = toHSB(rim(dark));
            EXPECT_NEAR(r.hue, b.hue, 1e-9);
            // The saturation factor is the same in both appearances and is capped at full
            // saturation.
            EXPECT_NEAR(r.saturation, std::min(1.0, b.saturation * 1.3), 1e-9);
            EXPECT_NEAR(r.brightness, std::min(1.0, b.brightness * (dark ? 1.35 : 0.62)), 1e-9);
            // The strict comparison needs a base with room to brighten. The dark factors of these
            // three bases reach at most 0.72, and 0.72 * 1.35 = 0.972 stays below the cap; a base
            // already at 1.0 would fail here.
            if (dark) EXPECT_GT(r.brightness, b.brightness);
            else EXPECT_LT(r.brightness, b.brightness);
        }
    }
}

} // namespace
} // namespace tamb
