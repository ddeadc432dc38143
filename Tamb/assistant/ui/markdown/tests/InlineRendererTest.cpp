/*
 * Checks how inline Markdown becomes attributed text: fonts, colour, links, and the extra kerning
 * that gives code spans room. Most tests compare the dump of a rendered string, which has one line
 * per stretch of equal attributes, with a golden text; a kern on a single character therefore
 * splits off a line of its own. With the system font at 14, code is set in mono at 13. Others look
 * at attributes at chosen positions, for emoji fallback and for input the parser rejects. The
 * label given to images is tested on its own at the end.
 */
#include "assistant/ui/markdown/AssistantText.h"
#include "assistant/ui/markdown/InlineRenderer.h"
#include "richtext/RichTextFonts.h"

#include <gtest/gtest.h>

#include "assistant/ui/markdown/tests/TextCase.h"

using namespace tamb;

namespace {

// The colour carries a name so that dumps can print color=ink instead of channel values.
const RichColor &ink()
{
    static const RichColor color(makeAppearanceColor("ink", Qt::black, Qt::white));
    return color;
}

// The golden cases leave resolvePath empty, so no file names in prose turn into links. The
// relative image still links to its source, because that target comes from the Markdown itself.
std::string rendered(const std::string &text, const PathPredicate &resolvePath = {})
{
    return renderInlineMarkdown(text, systemFont(14), ink(), resolvePath).dump();
}

using GoldenCase = markdown_testing::TextCase;

class InlineRendering : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(InlineRendering, MatchesItsGoldenDump) { EXPECT_EQ(rendered(GetParam().text), GetParam().expected) << GetParam().text; }

// Kerning adds space after a character, so the room before a span sits on the character in front
// of it and the room after it on the span's own last character. Each side gets 3 beside a letter
// and 1.5 beside a space. At the start or end of the text there is no neighbour, so a lone `x` has
// no kern at all.
INSTANTIATE_TEST_SUITE_P(
    Goldens, InlineRendering,
    ::testing::Values(
        GoldenCase{"loneCodeCharacter", "`x`", "\"x\" font=mono 13 color=ink inlineCode=mono 13\n"},
        GoldenCase{"kernsBesideSpaces", "a `b` c",
                   "\"a\" font=system 14 color=ink\n"
                   "\" \" font=system 14 color=ink kern=1.5\n"
                   "\"b\" font=mono 13 color=ink kern=1.5 inlineCode=mono 13\n"
                   "\" c\" font=system 14 color=ink\n"},
        GoldenCase{"kernsBesideLetters", "a`b`c",
                   "\"a\" font=system 14 color=ink kern=3\n"
                   "\"b\" font=mono 13 color=ink kern=3 inlineCode=mono 13\n"
                   "\"c\" font=system 14 color=ink\n"},
        GoldenCase{"boldItalic", "***both*** **bold** *it*",
                   "\"both\" font=system 14 bold italic color=ink\n"
                   "\" \" font=system 14 color=ink\n"
                   "\"bold\" font=system 14 bold color=ink\n"
                   "\" \" font=system 14 color=ink\n"
                   "\"it\" font=system 14 italic color=ink\n"},
        GoldenCase{"strikeTakesTheTextColour", "~~gone~~", "\"gone\" font=system 14 color=ink strike=1 strikeColor=ink\n"},
        GoldenCase{"breakTagInCodeStays", "`a<br>b`", "\"a<br>b\" font=mono 13 color=ink inlineCode=mono 13\n"},
        GoldenCase{"breakTagsInProse", "a<br>b<BR />c", "\"a\\nb\\nc\" font=system 14 color=ink\n"},
        GoldenCase{"loneBacktick", "a ` b `c", "\"a ` b `c\" font=system 14 color=ink\n"},
        GoldenCase{"dataImageWithoutAlt", "![](data:image/png;base64,AAAA)", "\"image\" font=system 14 color=ink\n"},
        GoldenCase{"relativeImageShowsItsName", "![](shots/a.png)", "\"a.png\" font=system 14 color=ink link=shots/a.png\n"},
        GoldenCase{"markdownLinkKeepsItsTarget", "[docs](https://d.org/x) and https://e.org",
                   "\"docs\" font=system 14 color=ink link=https://d.org/x\n"
                   "\" and \" font=system 14 color=ink\n"
                   "\"https://e.org\" font=system 14 color=ink link=https://e.org\n"}),
    markdown_testing::CaseName());

// The outcome depends on the installed fonts: the family checked below has to be the one the
// system falls back to for this character.
TEST(InlineRendering, EmojiInCodeTakesTheColourFontAtNineTenths)
{
    // The rocket falls back to the colour emoji font here.
    const AttrString text = renderInlineMarkdown("`\xF0\x9F\x9A\x80`", systemFont(14), ink());
    // One emoji, but two UTF-16 units, which is what the text's length and positions count.
    ASSERT_EQ(text.length(), 2);
    const TextAttributes &attributes = text.attributesAt(0);
    ASSERT_TRUE(attributes.font && attributes.inlineCode);
    EXPECT_EQ(attributes.font->family(), "Noto Color Emoji");
    // The glyph font shrinks to 0.9 * 13 = 11.7, while inlineCode keeps the code font at 13.
    // assistantFont answers with that code font, not with the emoji face.
    EXPECT_NEAR(textSize(*attributes.font), 0.9 * 13, 1e-6);
    EXPECT_EQ(textSize(*attributes.inlineCode), 13);
    EXPECT_EQ(*assistantFont(text, 0), *attributes.inlineCode);
    // A face that draws the emoji without colour (DejaVu Sans has a
    // grinning face) is left as the layout chose it.
    const AttrString plainGlyph = renderInlineMarkdown("`\xF0\x9F\x98\x80`", systemFont(14), ink());
    EXPECT_EQ(plainGlyph.attributesAt(0).font, plainGlyph.attributesAt(0).inlineCode);
    // ASCII code never reaches the fallback.
    const AttrString ascii = renderInlineMarkdown("`ab`", systemFont(14), ink());
    EXPECT_EQ(ascii.attributesAt(0).font, ascii.attributesAt(0).inlineCode);
}

// The room around code pills: spans that touch, a combining mark after a
// span, emoji between spans; and a paragraph of thousands of spans pads
// each as it stands alone.
TEST(InlineRendering, CodeSpansArePaddedAsEachAlone)
{
    struct Case {
        const char *name;
        std::string text;
        std::string expected;
    };
    // A gap is padded once. Where two spans touch, the first carries 3 and the second nothing,
    // rather than 3 from each. With a comma between them there are two gaps, so the span and the
    // comma carry 3 each. A combining mark after a span stays outside it, in the system font.
    const std::vector<Case> cases = {
        {"touchingSpans", "`a`*`b`*",
         "\"a\" font=mono 13 color=ink kern=3 inlineCode=mono 13\n"
         "\"b\" font=mono 13 color=ink inlineCode=mono 13\n"},
        {"combiningMarkAfter", "`e`\xCC\x81x",
         "\"e\" font=mono 13 color=ink kern=3 inlineCode=mono 13\n"
         "\"\xCC\x81x\" font=system 14 color=ink\n"},
        {"oneCharacterBetween", "`a`,`b`",
         "\"a\" font=mono 13 color=ink kern=3 inlineCode=mono 13\n"
         "\",\" font=system 14 color=ink kern=3\n"
         "\"b\" font=mono 13 color=ink inlineCode=mono 13\n"},
        {"spaceBetween", "`a` `b`",
         "\"a\" font=mono 13 color=ink kern=1.5 inlineCode=mono 13\n"
         "\" \" font=system 14 color=ink kern=1.5\n"
         "\"b\" font=mono 13 color=ink inlineCode=mono 13\n"},
    };
    for (const Case &row : cases) EXPECT_EQ(rendered(row.text), row.expected) << row.name;

    std::string whole;
    AttrString expected;
    // Every piece starts with a character outside code and ends with a space, so joining pieces
    // never puts a new neighbour beside a span. That is what makes appending the separately
    // rendered pieces a valid expectation.
    const std::vector<std::string> pieces = {"x `a` y ", ". `b`z, ", "q `\xF0\x9F\x9A\x80`\xC3\xA9 ", "w `ab` `cd` "};
    for (int k = 0; k < 1200; ++k) {
        const std::string &piece = pieces[std::size_t(k) % pieces.size()];
        whole += piece;
        expected.append(renderInlineMarkdown(piece, systemFont(14), ink()));
    }
    const AttrString found = renderInlineMarkdown(whole, systemFont(14), ink());
    // The text is compared first because its failure is readable; the full comparison after it
    // covers the attributes as well.
    EXPECT_EQ(found.text(), expected.text());
    EXPECT_TRUE(found == expected);
}

TEST(InlineRendering, RejectedInputIsPlainTextWithLinks)
{
    // So many unclosed link destinations that the parser gives up.
    std::string text = "see https://example.org ";
    // In the fallback nothing is consumed as markup, so the output has to equal the input
    // character for character.
    for (int i = 0; i < 4000; ++i) text += "[a](";
    const AttrString out = renderInlineMarkdown(text, systemFont(14), ink());
    EXPECT_EQ(out.text().toStdString(), text);
    // Offset 4 is the start of the URL after "see ". The repeated part starts at 4 + 19 + 1 = 24,
    // so offset 30 lies within it and must have the base font and no link.
    EXPECT_EQ(out.attributesAt(4).link, "https://example.org");
    EXPECT_EQ(out.attributesAt(30).font, systemFont(14));
    EXPECT_FALSE(out.attributesAt(30).link);
}

TEST(InlineRendering, EmptyTextIsEmpty) { EXPECT_TRUE(renderInlineMarkdown("", systemFont(14), ink()).isEmpty()); }

TEST(AssistantText, ImageLabels)
{
    // An alt text wins once the object replacement character is stripped from it. Without one, a
    // data URL or an empty source gives "image", and a path gives its last component.
    EXPECT_EQ(markdownImageLabel("alt\xEF\xBF\xBC", "x.png"), "alt");
    EXPECT_EQ(markdownImageLabel("", "data:image/png;base64,AA"), "image");
    EXPECT_EQ(markdownImageLabel("", "a/b/c.gif"), "c.gif");
    EXPECT_EQ(markdownImageLabel("", ""), "image");
}

} // namespace
