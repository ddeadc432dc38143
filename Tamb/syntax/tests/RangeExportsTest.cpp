/*
 * Checks what a highlighter gives out for a range of its text: an attributed copy with text,
 * colours and emphasis, and the tints of changed diff lines. A test builds a shown highlighter
 * from a text and a path, asks for a range and compares the answer with the light theme or the
 * test patch palette. Offsets inside a copy count from the start of the copied range, so document
 * offsets found with at() have the range's start subtracted first.
 */
#include "syntax/TreeSitterHighlighter.h"

#include "MemoryHighlightView.h"

#include "look/palette/SyntaxTheme.h"

#include <gtest/gtest.h>

using namespace tamb;
using namespace tamb::syntax;
using namespace tamb::syntax::testing;

namespace {

using Shown = ShownHighlighter;

// The colour painted last at an offset relative to the copied range.
std::optional<RGBColor> colorAt(const TreeSitterHighlighter::AttributedText &copied, int64_t offset)
{
    // Stays empty when no span covers the offset, so a missing colour fails a comparison instead
    // of passing as some default.
    std::optional<RGBColor> color;
    for (const SpanCollector::Span &span : copied.colors) {
        // Ranges are half-open, and the loop runs on after a hit because a later span paints over
        // an earlier one.
        if (span.range.location <= offset && offset < span.range.end()) color = span.color;
    }
    return color;
}

// The unified-diff line rules as the diff documents give them.
class PrefixRules final : public DiffLineClassifier {
public:
    // The file headers are tested before the single signs: "+++ b/x.js" also starts with "+" and
    // would otherwise count as an addition. An empty line matches no prefix and is other.
    DiffLineKind lineKind(const TextSource &text, TextRange line) const override
    {
        const std::u16string s = text.substring(line);
        auto starts = [&](std::u16string_view p) { return s.compare(0, p.size(), p) == 0; };
        if (starts(u"+++") || starts(u"---") || starts(u"diff ") || starts(u"index ")) return DiffLineKind::fileHeader;
        if (starts(u"+")) return DiffLineKind::addition;
        if (starts(u"-")) return DiffLineKind::removal;
        if (starts(u"@@")) return DiffLineKind::hunkHeader;
        return DiffLineKind::other;
    }
    std::vector<DiffWordEmphasis> changedWords(const TextSource &, TextRange) const override { return {}; }
};

// Both changed lines are 12 units long with their sign and line break, the length the diff test
// below gives their ranges.
const char *const kScriptPatch = "diff --git a/x.js b/x.js\n"
                           "--- a/x.js\n"
                           "+++ b/x.js\n"
                           "@@ -1,2 +1,2 @@\n"
                           "-let a = 1;\n"
                           "+let a = 2;\n"
                           " same();\n";

} // namespace

TEST(RangeExports, ACopyCarriesTheColoursOfItsRange)
{
    Shown shown(u16("const a = 'text';\n// note\nlet b = a;\n"), "/p/copy.js");
    TreeSitterHighlighter &h = *shown.highlighter;
    const int64_t start = shown.at("'text'");
    // The range starts at offset 10 and asks for far more than the text holds; the copy ends with
    // the text.
    auto copied = h.attributedStringFor({static_cast<std::ptrdiff_t>(start), 1000});
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->text, u16("'text';\n// note\nlet b = a;\n")) << "clipped to the text";
    EXPECT_EQ(colorAt(*copied, 0), rgbFromHex(lightTheme().string));
    EXPECT_EQ(colorAt(*copied, shown.at("// note") - start), rgbFromHex(lightTheme().comment));
    EXPECT_EQ(colorAt(*copied, shown.at("let") - start), rgbFromHex(lightTheme().keyword));
    EXPECT_TRUE(copied->emphasis.empty());

    EXPECT_FALSE(h.attributedStringFor({5000, 3})) << "nothing left after clipping";
    // An empty range gives no copy at all, not a copy with empty text.
    EXPECT_FALSE(h.attributedStringFor({3, 0}));
    // An edit not yet parsed: the tree no longer matches the text.
    shown.view->replace({0, 0}, u"x");
    EXPECT_FALSE(h.attributedStringFor({0, 5}));
}

TEST(RangeExports, ACopyColoursEmbeddedLanguagesAndMarkdownEmphasis)
{
    Shown html(u16("<p>hi</p>\n<script>\nlet big = 1;\n</script>\n"), "/p/page.html");
    const int64_t start = html.at("<script>");
    auto script = html.highlighter->attributedStringFor({static_cast<std::ptrdiff_t>(start), 40});
    ASSERT_TRUE(script);
    EXPECT_EQ(colorAt(*script, html.at("let") - start), rgbFromHex(lightTheme().keyword)) << "through the injected tree";

    Shown markdown(u16("# Title\n\nsome *it* and **bold** here\n\n```js\nlet x = 1;\n```\n"), "/p/notes.md");
    const int64_t from = markdown.at("some");
    auto copied = markdown.highlighter->attributedStringFor({static_cast<std::ptrdiff_t>(from), 1000});
    ASSERT_TRUE(copied);
    // The two emphases come in text order: bits 1 for the single-star "it", bits 2 for the
    // double-star "bold".
    ASSERT_EQ(copied->emphasis.size(), 2u);
    EXPECT_EQ(copied->emphasis[0].bits, 1);
    EXPECT_EQ(copied->emphasis[1].bits, 2);
    const int64_t italic = markdown.at("*it*") - from;
    // The word "it" lies one unit after the opening star, so the emphasis must cover italic + 1 to
    // italic + 3. The inequalities leave open whether the stars belong to it.
    EXPECT_LE(copied->emphasis[0].range.location, italic + 1);
    EXPECT_GE(copied->emphasis[0].range.end(), italic + 3);
    EXPECT_EQ(colorAt(*copied, markdown.at("let x") - from), rgbFromHex(lightTheme().keyword)) << "fenced code";

    // A range that starts inside the emphasis keeps only its own part.
    auto part = markdown.highlighter->attributedStringFor({static_cast<std::ptrdiff_t>(markdown.at("bold")), 2});
    ASSERT_TRUE(part);
    ASSERT_EQ(part->emphasis.size(), 1u);
    EXPECT_EQ(part->emphasis[0].range, (TextRange{0, 2}));
}

TEST(RangeExports, DiffTintsMarkOnlyAddedAndRemovedLines)
{
    Shown shown(u16(kScriptPatch), "/p/change.diff");
    TreeSitterHighlighter &h = *shown.highlighter;
    ASSERT_TRUE(h.diffMode());
    const std::ptrdiff_t length = static_cast<std::ptrdiff_t>(shown.view->string().size());
    // Diff mode alone gives no tints; the line classifier and the palette have to be set first.
    EXPECT_TRUE(h.diffColorSpans({0, length}).empty()) << "without the diff line services";
    h.diffLineServices = TreeSitterHighlighter::DiffLineServices{std::make_shared<PrefixRules>(), kTestPatchPalette};

    RGBColor added = kTestPatchPalette.addedLine.light, removed = kTestPatchPalette.removedLine.light;
    // Line tints are the palette's light colours at an alpha of 0.05.
    added.alpha = removed.alpha = 0.05;
    const TextRange removedLine{static_cast<std::ptrdiff_t>(shown.at("-let")), 12};
    const TextRange addedLine{static_cast<std::ptrdiff_t>(shown.at("+let")), 12};
    struct Case {
        const char *what;
        TextRange range;
        std::vector<ColorSpan> expected;
    };
    // A tint spans its whole line, line break included, even when the range asked for holds one
    // unit of it.
    const std::vector<Case> cases = {
        {"the whole patch; headers get nothing", {0, length}, {{removedLine, removed}, {addedLine, added}}},
        {"inside the added line", {addedLine.location + 3, 1}, {{addedLine, added}}},
        {"headers only", {0, static_cast<std::ptrdiff_t>(shown.at("@@"))}, {}},
        {"past the end", {length + 5, 4}, {}},
        {"empty", {addedLine.location, 0}, {}},
    };
    for (const Case &c : cases) EXPECT_EQ(h.diffColorSpans(c.range), c.expected) << c.what;

    // A copy of a diff carries its patch colours.
    auto copied = h.attributedStringFor({addedLine.location, addedLine.length});
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->text, u"+let a = 2;\n");
    // Offset 4 is the space after "+let", where the added line's colour shows mixed with the plain
    // text colour.
    EXPECT_EQ(colorAt(*copied, 4), tinted(kTestPatchPalette.addedLine.light, rgbFromHex(lightTheme().plain)));

    Shown script(u16("let a = 1;\n"), "/p/a.js");
    script.highlighter->diffLineServices = h.diffLineServices;
    EXPECT_TRUE(script.highlighter->diffColorSpans({0, 5}).empty()) << "outside diff mode";
}
