#include "syntax/PatchColors.h"

#include "DiffLineRules.h"
#include "MemoryHighlightView.h"

#include "look/palette/SyntaxTheme.h"

#include <gtest/gtest.h>

using namespace tamb;
using namespace tamb::syntax;
using tamb::syntax::testing::LineRules;
using tamb::syntax::testing::kTestPatchPalette;

namespace {

} // namespace

TEST(PatchColors, TintKeepsHueAtTheTextBrightness)
{
    RGBColor green{0.2, 0.8, 0.2, 1};
    RGBColor t = tinted(green, RGBColor{0.5, 0.5, 0.5, 1});
    // The brightest channel lands at 0.45, nine tenths of the grey's 0.5. With the saturation
    // checked below, the tint is about (0.281, 0.45, 0.281).
    EXPECT_NEAR(std::max({t.red, t.green, t.blue}), 0.45, 1e-9);
    EXPECT_GT(t.green, t.red);
    EXPECT_DOUBLE_EQ(t.alpha, 1.0);
    // Saturation halves: (max - min) / max goes from 0.75 to 0.375.
    EXPECT_NEAR((t.green - t.red) / t.green, 0.375, 1e-9);
    EXPECT_EQ(resolvedColor(kTestPatchPalette.addedLine, true), kTestPatchPalette.addedLine.dark);
}

TEST(PatchColors, LinesThenWords)
{
    LineRules rules;
    std::u16string context = u" a\n b\n";
    U16TextSource contextSource(context);
    const RGBColor plain = rgbFromHex(SyntaxTheme::current(false).plain);
    EXPECT_EQ(patchColorSpans(contextSource, false, kTestPatchPalette, rules),
              (std::vector<ColorSpan>{{{0, 3}, plain}, {{3, 3}, plain}}))
        << "other lines are plain, so an earlier colour does not stay";
    U16TextSource empty(u"");
    EXPECT_TRUE(patchColorSpans(empty, false, kTestPatchPalette, rules).empty());

    std::u16string patch = u"@@ -1 +1 @@\n-old word\n+new word\n ctx\n";
    U16TextSource source(patch);
    // The flag marks a removed word: {13, 3} is "old", just after the minus sign at 12, and {23,
    // 3} is "new", just after the plus sign at 22.
    rules.words = {{{13, 3}, true}, {{23, 3}, false}};
    auto spans = patchColorSpans(source, false, kTestPatchPalette, rules);
    // Four line spans come first, then two word spans. The order matters because a word's range
    // lies inside its line's, so its colour has to be written later to show.
    ASSERT_EQ(spans.size(), 6u);
    EXPECT_EQ(spans[0].range, (TextRange{0, 12}));
    EXPECT_EQ(spans[0].color, rgbFromHex(SyntaxTheme::current(false).comment));
    EXPECT_EQ(spans[1].range, (TextRange{12, 10})) << "the whole line with its line feed";
    EXPECT_EQ(spans[1].color, tinted(kTestPatchPalette.removedLine.light, rgbFromHex(SyntaxTheme::current(false).plain)));
    EXPECT_EQ(spans[2].color, tinted(kTestPatchPalette.addedLine.light, rgbFromHex(SyntaxTheme::current(false).plain)));
    EXPECT_EQ(spans[3], (ColorSpan{{32, 5}, plain}));
    EXPECT_EQ(spans[4].color, kTestPatchPalette.removedWord.light);
    EXPECT_EQ(spans[5].color, kTestPatchPalette.addedWord.light);
    // Dark and light differ; a darker plain colour gives darker tints.
    auto darkSpans = patchColorSpans(source, true, kTestPatchPalette, rules);
    EXPECT_NE(darkSpans[1].color, spans[1].color);
}

TEST(PatchColors, WordsComeFromTheWholeChangeBlock)
{
    LineRules rules;
    //                         0            12         22         32    37
    std::u16string patch = u"@@ -1 +1 @@\n-old word\n+new word\n ctx\n";
    U16TextSource source(patch);
    // The third word is empty and sits inside the added line, so its position alone would not rule
    // it out.
    rules.words = {{{13, 3}, true}, {{23, 3}, false}, {{24, 0}, false}};
    // From 12 to 32: the removed line and the added line together, without the header before them
    // or the context after.
    const TextRange block{12, 20};
    EXPECT_EQ(changeBlock(source, {22, 10}, rules).lines, block);
    EXPECT_TRUE(changeBlock(source, {22, 10}, rules).hasRemoval);

    // Only the added line in view: the words are asked of the block, and
    // those reaching into the line are kept (an empty one is not).
    auto spans = patchColorSpans(source, {25, 2}, false, kTestPatchPalette, rules);
    ASSERT_EQ(rules.asked, (std::vector<TextRange>{block}));
    // The view {25, 2} lies inside the added line and is widened to all of it. "old" at 13 belongs
    // to the block but ends before 22, so it gives no span.
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].range, (TextRange{22, 10})) << "the whole line";
    EXPECT_EQ(spans[1].range, (TextRange{23, 3}));
    EXPECT_EQ(spans[1].color, kTestPatchPalette.addedWord.light);

    // Lines beside a block take it in; context and headers end it.
    EXPECT_EQ(changeBlock(source, {32, 5}, rules).lines, (TextRange{12, 25}));
    // The header touches the block below it, so the result runs from 0 to 32 and stops before the
    // context line.
    EXPECT_EQ(changeBlock(source, {0, 12}, rules).lines, (TextRange{0, 32}));
    // Each line is three units long. The first has another context line between it and the
    // addition at 6, so it stays alone and reports no removal.
    std::u16string apart = u" x\n y\n+z\n";
    U16TextSource apartSource(apart);
    EXPECT_EQ(changeBlock(apartSource, {0, 3}, rules).lines, (TextRange{0, 3}));
    EXPECT_FALSE(changeBlock(apartSource, {0, 3}, rules).hasRemoval);

    // Additions alone pair nothing: the words are not asked for.
    std::u16string added = u" a\n+b\n+c\n d\n";
    U16TextSource addedSource(added);
    // The earlier calls left their ranges in the record, which must be empty for the next check to
    // mean anything.
    rules.asked.clear();
    auto addedSpans = patchColorSpans(addedSource, false, kTestPatchPalette, rules);
    EXPECT_TRUE(rules.asked.empty());
    EXPECT_EQ(addedSpans.size(), 4u) << "two tinted lines and two plain ones";

    // An empty removal line between two additions still counts.
    std::u16string withEmptyRemoval = u"+a\n-\n+b\n";
    // The middle line is just a minus sign and a line feed, at 3 to 5. Asked from the last line at
    // 5, the block must run back through it to reach 0.
    U16TextSource emptyRemovalSource(withEmptyRemoval);
    EXPECT_TRUE(changeBlock(emptyRemovalSource, {5, 3}, rules).hasRemoval);
    EXPECT_EQ(changeBlock(emptyRemovalSource, {5, 3}, rules).lines, (TextRange{0, 8}));
}
