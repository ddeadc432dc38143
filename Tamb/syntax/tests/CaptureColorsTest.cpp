/*
 * Checks how capture names turn into theme colours, first name by name through captureColor, then
 * through the table captureColorTable builds for a compiled query. Both tests use one theme whose
 * colours all differ, so a result shows which theme field it came from.
 */
#include "syntax/CaptureColors.h"

#include "look/palette/SyntaxTheme.h"

#include "WordloomLanguages/CodeLanguage.h"
#include "WordloomLanguages/TreeSitterQuery.h"

#include <gtest/gtest.h>

using namespace tamb;
using namespace tamb::syntax;

namespace {

// Numbers the fields 1 to 15, so no two share a colour and none is 0, which Row keeps for "no
// colour".
SyntaxTheme distinctTheme()
{
    SyntaxTheme theme;
    theme.comment = 0x000001;
    theme.keyword = 0x000002;
    theme.string = 0x000003;
    theme.number = 0x000004;
    theme.type = 0x000005;
    theme.function = 0x000006;
    theme.property = 0x000007;
    theme.variable = 0x000008;
    theme.punctuation = 0x000009;
    theme.plain = 0x00000A;
    theme.mdTitle = 0x00000B;
    theme.mdLiteral = 0x00000C;
    theme.mdLink = 0x00000D;
    theme.mdEmphasis = 0x00000E;
    theme.interpolation = 0x00000F;
    return theme;
}

struct Row {
    const char *name;
    uint32_t expected; // 0: no colour
};

} // namespace

TEST(CaptureColors, FirstPieceDecidesWithRules)
{
    const SyntaxTheme theme = distinctTheme();
    // Longer names can override their first piece: "string.special" takes the string colour, but
    // "string.special.key" takes the property one. Empty pieces are passed over, so ".comment" and
    // "comment..line" colour as "comment", while ".." has nothing left and gets none. Case counts:
    // "Comment" has no colour.
    const Row rows[] = {
        {"keyword.control.return", theme.keyword}, {"include", theme.keyword}, {"storageclass", theme.keyword},
        {"variable.builtin", theme.variable}, {"parameter", theme.variable},
        {"constant.builtin.boolean", theme.number}, {"float", theme.number},
        {"tag.attribute", theme.property}, {"field", theme.property},
        {"string.special.key", theme.property}, {"string.special.symbol.key", theme.property},
        {"string.special", theme.string}, {"string.special.symbol", theme.string}, {"escape", theme.string},
        {"character.special", theme.string},
        {"punctuation.special", theme.interpolation}, {"punctuation.bracket", theme.punctuation},
        {"operator", theme.punctuation}, {"delimiter", theme.punctuation},
        {"type.builtin", theme.type}, {"module", theme.type}, {"constructor", theme.type},
        {"function.method.call", theme.function}, {"method", theme.function},
        {"text", 0}, {"text.underline", 0}, {"text.strike", 0},
        {"text.title", theme.mdTitle}, {"text.literal", theme.mdLiteral}, {"text.uri", theme.mdLink},
        {"text.reference", theme.mdLink}, {"text.emphasis", theme.mdEmphasis}, {"text.strong", theme.mdEmphasis},
        {".comment", theme.comment}, {"comment.", theme.comment}, {"comment..line", theme.comment},
        {"", 0}, {"..", 0}, {"Comment", 0}, {"none", 0}, {"spell", 0}, {"embedded", 0}, {"injection.content", 0},
        {"local.scope", 0},
    };
    for (const Row &row : rows) {
        std::optional<RGBColor> color = captureColor(row.name, theme);
        if (row.expected == 0) {
            EXPECT_FALSE(color.has_value()) << row.name;
        } else {
            // Stops the test here, since the next line dereferences the optional.
            ASSERT_TRUE(color.has_value()) << row.name;
            EXPECT_EQ(*color, rgbFromHex(row.expected)) << row.name;
        }
    }
}

TEST(CaptureColors, TableHoldsOnlyColouredIndices)
{
    const TSLanguage *json = wordloom::CodeLanguage::grammarFor(wordloom::TreeSitterLanguage::json);
    // Tree-sitter numbers captures by first appearance in the query: @string is 0, @none 1 and
    // @string.special.key 2.
    auto query = wordloom::compileQuery(json, "(string) @string (number) @none (pair key: (_) @string.special.key)");
    ASSERT_TRUE(query);
    CaptureColorTable table = captureColorTable(query.get(), distinctTheme());
    // Index 1 gets no entry, and index 2 keeps its own number rather than closing the gap. The
    // colours 3 and 7 are the theme's string and property.
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at(0), rgbFromHex(3));
    EXPECT_EQ(table.count(1), 0u);
    EXPECT_EQ(table.at(2), rgbFromHex(7));

    // With no coloured capture at all, the table comes out empty.
    auto uncoloured = wordloom::compileQuery(json, "(string) @spell (number) @none");
    EXPECT_TRUE(captureColorTable(uncoloured.get(), distinctTheme()).empty());
}
