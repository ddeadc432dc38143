/*
 * Checks the parser that turns inline markdown into a flat list of styled runs, each with its
 * text, style flags and an optional link address. The first test covers syntax that must become
 * style; the second covers text that only looks like markdown and must come through with its
 * characters and white space kept.
 */
#include "language/InlineMarkdown.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// The helpers fill StyledRun by position: text, code, emphasis, strong, the flag that ~~ sets, and
// the link address.
StyledRun plain(std::string text) { return {std::move(text), false, false, false, false, std::nullopt}; }
StyledRun code(std::string text) { return {std::move(text), true, false, false, false, std::nullopt}; }
StyledRun emphasis(std::string text) { return {std::move(text), false, true, false, false, std::nullopt}; }
StyledRun strong(std::string text) { return {std::move(text), false, false, true, false, std::nullopt}; }
// isStrong is for bold text around a link, where one run carries both the flag and the address.
StyledRun linked(std::string text, std::string address, bool isStrong = false)
{
    return {std::move(text), false, false, isStrong, false, std::move(address)};
}

TEST(InlineMarkdownTest, InlineSyntaxBecomesStyledRuns)
{
    struct Row {
        const char *markdown;
        StyledText expected;
    };
    const std::vector<Row> rows = {
        {"plain text", {plain("plain text")}},
        {"use `npm ci` here", {plain("use "), code("npm ci"), plain(" here")}},
        {"``a ` b``", {code("a ` b")}},
        {"Disables *all* rules on this line.", {plain("Disables "), emphasis("all"), plain(" rules on this line.")}},
        {"**eslint** disable directive", {strong("eslint"), plain(" disable directive")}},
        {"__strong__ and _em_", {strong("strong"), plain(" and "), emphasis("em")}},
        {"***both***", {{"both", false, true, true, false, std::nullopt}}},
        {"~~gone~~", {{"gone", false, false, false, true, std::nullopt}}},
        {"*a **b** c*", {emphasis("a "), {"b", false, true, true, false, std::nullopt}, emphasis(" c")}},
        {"[no-var](https://eslint.org/docs/latest/rules/no-var)", {linked("no-var", "https://eslint.org/docs/latest/rules/no-var")}},
        {"a | **[and 2 more](tamb-hover:definitions)**", {plain("a | "), linked("and 2 more", "tamb-hover:definitions", true)}},
        {"[`code` link](file:///a.ts#L3)", {{"code", true, false, false, false, "file:///a.ts#L3"}, linked(" link", "file:///a.ts#L3")}},
        {"see <https://nginx.org/>", {plain("see "), linked("https://nginx.org/", "https://nginx.org/")}},
        {"[@scope/pkg](https://www.npmjs.com/package/@scope/pkg)", {linked("@scope/pkg", "https://www.npmjs.com/package/@scope/pkg")}},
    };
    // Runs do not nest; inner text repeats the style around it. "*a **b** c*" gives three runs,
    // the middle one with emphasis and strong both set, and a link whose label mixes code and text
    // gives two runs with the same address.
    for (const Row &row : rows) EXPECT_EQ(inlineMarkdownText(row.markdown), row.expected) << row.markdown;
}

TEST(InlineMarkdownTest, UnpairedDelimitersStayTextAndWhiteSpaceIsKept)
{
    const std::vector<std::pair<const char *, const char *>> rows = {
        {"2 * 3 * 4", "2 * 3 * 4"},
        {"snake_case_name", "snake_case_name"},
        {"unclosed `tick", "unclosed `tick"},
        {"[text] (not a link)", "[text] (not a link)"},
        {"[text](has space)", "[text](has space)"},
        {"a <b> c", "a <b> c"},
        {"escaped \\*star\\* and \\`tick\\`", "escaped *star* and `tick`"},
        {"line one  \nline two\n\n  indented   gap", "line one  \nline two\n\n  indented   gap"},
        {"# not a heading\n- not a list", "# not a heading\n- not a list"},
        {"**", "**"},
        {"", ""},
    };
    for (const auto &[markdown, expected] : rows) {
        const StyledText styled = inlineMarkdownText(markdown);
        // The run texts joined must equal the expected string, so delimiters without a partner are
        // kept while the backslash of an escape goes.
        EXPECT_EQ(plainText(styled), expected) << markdown;
        // Comparing the text alone would not notice a run that was styled by mistake, for example
        // an escaped star that still switched emphasis on.
        for (const StyledRun &run : styled) EXPECT_FALSE(run.code || run.emphasis || run.strong || run.link) << markdown;
    }
}

} // namespace
} // namespace tamb
