/*
 * Checks the colours and fonts a patch document gets from the kinds of its lines and from its
 * changed words. A fixture ties a view held in memory, line rules with preset words and a
 * highlighter together; a test runs a pass, then reads the view back or looks at the writes
 * recorded by a separate target. The expected offsets are positions in the sample patch, so a
 * change to that text moves them all.
 */
#include "syntax/TreeSitterHighlighter.h"

#include "DiffLineRules.h"
#include "MemoryHighlightView.h"

#include "look/palette/SyntaxTheme.h"

#include <gtest/gtest.h>

using namespace tamb;
using namespace tamb::syntax;
using namespace tamb::syntax::testing;

namespace {

// All eight colours are distinct, so a line or word painted from the wrong entry fails its
// comparison.
const PatchPalette kPalette{
    {{0.2, 0.7, 0.3, 1}, {0.3, 0.8, 0.4, 1}},
    {{0.8, 0.2, 0.2, 1}, {0.9, 0.3, 0.3, 1}},
    {{0.1, 0.6, 0.2, 0.5}, {0.2, 0.7, 0.3, 0.5}},
    {{0.7, 0.1, 0.1, 0.5}, {0.8, 0.2, 0.2, 0.5}},
};

//                              0                   19       27       35          47         57         67    72
const char16_t *const kPatch = u"diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-old word\n+new word\n ctx\n";

// A patch document shown in a view with fonts, coloured by its lines.
struct Patch {
    std::shared_ptr<MemoryHighlightView> view;
    // Shared with the highlighter, so a test can change `words` between two passes and read
    // `asked` after one.
    std::shared_ptr<LineRules> rules = std::make_shared<LineRules>();
    std::unique_ptr<TreeSitterHighlighter> highlighter;
    explicit Patch(std::u16string text, std::vector<DiffWordEmphasis> words = {})
        : view(std::make_shared<MemoryHighlightView>(std::move(text)))
    {
        // The fonts are laid down before the highlighter exists, so its passes find a base font to
        // keep or to restore.
        giveFonts(*view);
        rules->words = std::move(words);
        highlighter = std::make_unique<TreeSitterHighlighter>(view, std::filesystem::path("/p/change.diff"), false, std::nullopt);
        highlighter->diffLineServices = TreeSitterHighlighter::DiffLineServices{rules, kPalette};
    }
    // The first occurrence counts, so a needle must be long enough to be unique; one that is
    // absent gives -1.
    int64_t at(std::u16string_view needle) const { return static_cast<int64_t>(view->string().find(needle)); }
};

SyntaxTheme diffTheme()
{
    // The tests pair this theme's colours with the `light` half of each palette entry.
    return SyntaxTheme::current(false);
}

const preview::TextFont kBase{kFullFamily, 12, 400, false};
// The emphasis expected while no editor family is chosen; with one chosen, the same words are
// expected in that family at weight 700.
const preview::TextFont kMedium{"monospace", 12, 500, false};

} // namespace

TEST(DiffColoring, LinesByKindAndChangedWordsInMediumWeight)
{
    // The flag is true for a word of a removed line and false for one of an added line: 48 to 50
    // is "old", 58 to 60 is "new".
    Patch patch(kPatch, {{{48, 3}, true}, {{58, 3}, false}});
    TreeSitterHighlighter &h = *patch.highlighter;
    ASSERT_TRUE(h.diffMode());
    bool revealed = false;
    h.onInitialHighlight = [&] { revealed = true; };
    h.beginInitialHighlight(std::filesystem::path("/p/change.diff"), false);
    EXPECT_TRUE(revealed) << "an initial diff pass reveals the editor";

    const RGBColor plain = rgbFromHex(diffTheme().plain);
    const RGBColor header = rgbFromHex(diffTheme().comment);
    struct Row {
        const char16_t *needle;
        RGBColor color;
    };
    // "word" stands in both changed lines, so the last needle runs on into the context line to
    // reach the added one, at 62. None of the needles starts on an emphasised word, whose colour
    // would replace the line's.
    for (const Row &row : {Row{u"diff --git", header}, Row{u"--- a", header}, Row{u"@@", header},
                           Row{u"-old", tinted(kPalette.removedLine.light, plain)}, Row{u"+new", tinted(kPalette.addedLine.light, plain)},
                           Row{u" ctx", plain}, Row{u"word\n ctx", tinted(kPalette.addedLine.light, plain)}}) {
        EXPECT_EQ(patch.view->colorAt(patch.at(row.needle)), row.color) << std::u16string(row.needle).size();
    }
    // Offset 56, the break that ends the removed line: it takes that line's colour, not the colour
    // of the addition after it.
    EXPECT_EQ(patch.view->colorAt(patch.at(u"\n+new")), tinted(kPalette.removedLine.light, plain)) << "the line break too";
    EXPECT_EQ(patch.view->colorAt(48), kPalette.removedWord.light);
    EXPECT_EQ(patch.view->colorAt(58), kPalette.addedWord.light);
    EXPECT_EQ(patch.view->fontAt(48), kMedium);
    EXPECT_EQ(patch.view->fontAt(58), kMedium);
    EXPECT_EQ(patch.view->fontAt(52), kBase) << "the rest of the line keeps the text's font";
    EXPECT_EQ(patch.view->fontAt(0), kBase);

    // Coloured again, nothing matches anything less: nothing is written.
    const int writes = patch.view->writes;
    const int fontWrites = patch.view->fontWrites;
    h.highlightDiffText(false);
    h.highlight(false, false, false);
    EXPECT_EQ(patch.view->writes, writes);
    EXPECT_EQ(patch.view->fontWrites, fontWrites);
}

TEST(DiffColoring, AdditionsAloneKeepTheBaseFontAndPairNothing)
{
    Patch patch(u"@@ -1 +1,2 @@\n ctx\n+one\n+two\n", {{{20, 3}, false}});
    patch.highlighter->highlightDiffText(true);
    EXPECT_TRUE(patch.rules->asked.empty()) << "no removal: words are not asked for";
    for (int64_t i = 0; i < static_cast<int64_t>(patch.view->string().size()); ++i) EXPECT_EQ(patch.view->fontAt(i), kBase) << i;

    // An empty removal line between two additions does pair them.
    Patch withRemoval(u"+a\n-\n+b\n", {{{0, 2}, false}});
    withRemoval.highlighter->highlightDiffText(true);
    EXPECT_FALSE(withRemoval.rules->asked.empty());
    EXPECT_EQ(withRemoval.view->fontAt(0), kMedium);
}

TEST(DiffColoring, EmphasisEarlierLeftIsUndoneAndTheChosenFamilyIsUsed)
{
    Patch patch(kPatch, {{{48, 3}, true}});
    TreeSitterHighlighter &h = *patch.highlighter;
    // Set before the pass, since the face used for emphasis depends on it.
    h.editorFontFamily = kFullFamily;
    h.highlightDiffText(true);
    EXPECT_EQ(patch.view->fontAt(48), (preview::TextFont{kFullFamily, 12, 700, false})) << "the chosen family's bold face";
    // Plants emphasis inside the `--- a/x` header, where the rules report no word. Its family and
    // weight differ from the face now used for emphasis, so the undoing can't depend on matching
    // that face.
    patch.view->setFont({20, 3}, kMedium);
    patch.rules->words.clear();
    h.highlightDiffText(true);
    EXPECT_EQ(patch.view->fontAt(20), kBase);
    EXPECT_EQ(patch.view->fontAt(48), kBase);
}

TEST(DiffColoring, ARangeColoursItsWholeLinesOntoAnyTarget)
{
    Patch patch(kPatch, {{{48, 3}, true}, {{58, 3}, false}});
    RecordingTextAttributes target;
    // From the middle of the added line: the whole line, and the block's
    // words that reach into it.
    patch.highlighter->colorDiffLines({60, 2}, target);
    // The added line is 57 to 66, its break included, and splits around the word into 1 + 3 + 6 =
    // 10 units. The removed word at 48 lies outside it and must not be written.
    const RGBColor added = tinted(kPalette.addedLine.light, rgbFromHex(diffTheme().plain));
    std::vector<RecordingTextAttributes::Write> colored;
    std::vector<TextRange> fonts;
    for (const auto &write : target.writes) {
        if (write.color) colored.push_back(write);
        else fonts.push_back(write.range);
    }
    const std::vector<RecordingTextAttributes::Write> expected{
        {{57, 1}, added, std::nullopt}, {{58, 3}, kPalette.addedWord.light, std::nullopt}, {{61, 6}, added, std::nullopt}};
    EXPECT_EQ(colored, expected) << "each unit written once, the word over its line";
    EXPECT_EQ(fonts, (std::vector<TextRange>{{57, 1}, {58, 3}, {61, 6}}));
    RecordingTextAttributes nothing;
    // An empty range colours nothing, even though its location lies inside a line.
    patch.highlighter->colorDiffLines({60, 0}, nothing);
    EXPECT_TRUE(nothing.writes.empty());
}

// A scroll's glide colours the lines it brings into view straight into the
// storage, whose edits draw the lines that changed: the view is not drawn
// again whole.
TEST(DiffColoring, AGlideColoursTheExposedLinesWithoutDrawingEverythingAgain)
{
    std::u16string text = u"diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1,30 +1,30 @@\n";
    for (int i = 0; i < 30; ++i) text += i % 2 ? u"+new line\n" : u" context line\n";
    // The fixture gets a copy, so `text` stays usable for finding line starts below.
    Patch patch(text);
    TreeSitterHighlighter &h = *patch.highlighter;
    h.beginInitialHighlight(std::filesystem::path("/p/change.diff"), false);
    auto lineStartOf = [&](int line) {
        size_t at = 0;
        for (int i = 0; i < line; ++i) at = text.find(u'\n', at) + 1;
        return static_cast<std::ptrdiff_t>(at);
    };
    const std::optional<RGBColor> added = patch.view->colorAt(lineStartOf(13));
    ASSERT_TRUE(added);
    // Line 13 as if never coloured.
    patch.view->setForegroundColor({lineStartOf(13), lineStartOf(14) - lineStartOf(13)}, RGBColor{});
    patch.view->visible = TextRange{lineStartOf(0), lineStartOf(10)};
    h.isLiveColoring = true;
    h.clearGlideColoredRange();
    h.collectGlideColors();
    // Counted after the first collection, so only redraws caused by the second one can fail the
    // test.
    const int redraws = patch.view->wholeRedraws;
    patch.view->visible = TextRange{lineStartOf(5), lineStartOf(15) - lineStartOf(5)};
    h.collectGlideColors();
    EXPECT_EQ(patch.view->colorAt(lineStartOf(13)), added) << "the exposed line is coloured";
    EXPECT_EQ(patch.view->wholeRedraws, redraws) << "the view is not drawn again whole";
}

TEST(DiffColoring, DifferingRunsJoinWhenTheyMeet)
{
    const RGBColor v{1, 0, 0, 1};
    const RGBColor w{0, 1, 0, 1};
    const std::vector<std::optional<RGBColor>> present{v, std::nullopt, w, v, w, w};
    // The range starts at 10, so the entries stand for units 10 to 15. An uncoloured unit differs
    // from `v` as much as `w` does: 11 and 12 join into one run, 13 already matches and splits,
    // and 14 and 15 form the second.
    EXPECT_EQ(TreeSitterHighlighter::collectDifferingRuns(present, {10, 6}, v), (std::vector<TextRange>{{11, 2}, {14, 2}}));
    EXPECT_TRUE(TreeSitterHighlighter::collectDifferingRuns(std::vector<std::optional<RGBColor>>(3, v), {0, 3}, v).empty());
}
