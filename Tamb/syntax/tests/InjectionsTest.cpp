/*
 * Checks the helpers that deal with one language embedded in another: looking up an injector by
 * name, blanking out host syntax, mapping ranges back to the document, and cutting comments,
 * emphasis and lines into ranges. Tests that need a syntax tree parse a literal through Parsed,
 * which owns both the text and the tree, so the tree is valid only while that object lives. Ranges
 * are a location and a length in UTF-16 units, while tree-sitter counts bytes, hence byteOffset()
 * wherever a node is looked up.
 */
#include "syntax/Injections.h"
#include "syntax/TextBlocks.h"
#include "syntax/TextPositions.h"

#include "MemoryHighlightView.h"

#include "look/palette/SyntaxTheme.h"

#include "WordloomLanguages/CodeLanguage.h"

#include <gtest/gtest.h>

using namespace tamb;
using namespace tamb::syntax;
using tamb::syntax::testing::u16;
using L = wordloom::TreeSitterLanguage;

namespace {

using Parsed = tamb::syntax::testing::ParsedUtf16;

} // namespace

TEST(Injections, InjectorsByName)
{
    // Three names lead to the one bash grammar, so an alias must give the same id as the main
    // name.
    for (const char *name : {"bash", "sh", "zsh"}) {
        auto injector = makeInjector(name, SyntaxTheme::current(false));
        // ASSERT rather than EXPECT, because the lines below dereference the optional.
        ASSERT_TRUE(injector.has_value()) << name;
        EXPECT_EQ(injector->id, L::bash);
        EXPECT_TRUE(injector->query);
        EXPECT_FALSE(injector->colorForCapture.empty());
        EXPECT_FALSE(injector->localsQuery);
    }
    EXPECT_FALSE(makeInjector("nosuchlang", SyntaxTheme::current(false)).has_value());
    EXPECT_FALSE(makeInjector("kotlin", SyntaxTheme::current(false)).has_value()) << "no grammar";
    auto js = makeInjector("javascript", SyntaxTheme::current(false));
    ASSERT_TRUE(js.has_value());
    // A locals query is optional: javascript has one, while the bash injector above has none.
    EXPECT_TRUE(js->localsQuery);
}

TEST(Injections, MaskedTextKeepsOffsets)
{
    std::u16string yaml = u"run: echo ${{ github.sha }} done";
    U16TextSource yamlSource(yaml);
    // The range starts at 5, just past "run: ". The 17 units of the expression become 17 spaces,
    // so an offset in the masked text is still the offset in the host once 5 is added.
    std::u16string masked = injectedText(yamlSource, {5, static_cast<std::ptrdiff_t>(yaml.size() - 5)}, L::yaml, {{}, "bash"});
    EXPECT_EQ(masked, u"echo " + std::u16string(std::u16string_view(u"${{ github.sha }}").size(), u' ') + u" done");

    std::u16string make = u"$(CC) ${FLAGS} $@ $< $$ $x";
    U16TextSource makeSource(make);
    // The four expansions and the $$, with the spaces between them, fill units 0 to 23, which
    // gives the 24 spaces. A plain $x is left for bash to read.
    EXPECT_EQ(injectedText(makeSource, {0, static_cast<std::ptrdiff_t>(make.size())}, L::make, {{}, "bash"}),
              std::u16string(24, u' ') + u"$x");

    std::u16string doc = u"/** Adds one. @param a the value */";
    U16TextSource docSource(doc);
    // With no host language the one-line comment is spread over lines, so here the result is
    // longer than the range and offsets do not carry over.
    EXPECT_EQ(injectedText(docSource, {0, static_cast<std::ptrdiff_t>(doc.size())}, std::nullopt, {{}, "jsdoc"}),
              u"/**\nAdds one.\n@param a the value\n*/");
    EXPECT_EQ(injectedText(docSource, {0, static_cast<std::ptrdiff_t>(doc.size())}, L::yaml, {{}, "jsdoc"}), doc)
        << "masked but not expanded in a yaml host";
    EXPECT_EQ(expandSingleLineJSDoc(u"/** @param a */"), u"/**\n@param a\n*/");
    EXPECT_EQ(expandSingleLineJSDoc(u"/** a\n @b */"), u"/** a\n @b */");
    EXPECT_EQ(expandSingleLineJSDoc(u"// @param a"), u"// @param a");
}

TEST(Injections, GroupRangesTemplatesAndFences)
{
    // Each segment is its start in the combined text, its start in the document and its length.
    // Combined units 8 and 9 fall in the first, at 100 + 8 = 108; units 10 and 11 fall in the
    // second, at 300. One range therefore comes back as two.
    std::vector<CombinedSegment> segments{{0, 100, 10}, {10, 300, 5}};
    EXPECT_EQ(documentRanges({8, 4}, segments), (std::vector<TextRange>{{108, 2}, {300, 2}}));
    // The segments end at combined unit 15, so a range from 20 maps to nothing.
    EXPECT_TRUE(documentRanges({20, 4}, segments).empty());

    std::u16string gts = u"const a = 1;\n<template>one</template>\nx\n<template>\ntwo\n</template>\n";
    EXPECT_EQ(templateRanges(gts).size(), 2u);
    EXPECT_TRUE(templateRanges(u"<template> never closed").empty());

    Parsed markdown(L::markdown, u"```js\nlet x;\n```\n");
    TSNode root = ts_tree_root_node(markdown.tree);
    // Unit 6 is the first after "```js" and its newline. The lookup gives the smallest node there,
    // so the loop climbs until it meets the fence content or runs out of parents.
    TSNode fence = ts_node_descendant_for_byte_range(root, byteOffset(6), byteOffset(7));
    while (!ts_node_is_null(fence) && std::string_view(ts_node_type(fence)) != "code_fence_content") fence = ts_node_parent(fence);
    ASSERT_FALSE(ts_node_is_null(fence));
    EXPECT_TRUE(isCodeFenceContent(L::markdown, fence));
    // The node alone does not decide: the same node under another host language is refused.
    EXPECT_FALSE(isCodeFenceContent(L::html, fence));
    EXPECT_FALSE(isCodeFenceContent(L::markdown, std::nullopt));
}

TEST(Injections, NestedBlocksOfAGroupAreMemoised)
{
    Parsed html(L::html, u"<p>x</p><script>let a = 1;</script><style>p { color: red }</style>");
    // One map serves both calls below, so each group needs a key of its own.
    std::unordered_map<std::string, std::vector<InjectionBlock>> memo;
    auto blocks = nestedInjectionBlocks(memo, "html-group", L::html, html.tree, html.text, wordloom::CodeLanguage::grammarFor(L::html));
    ASSERT_GE(blocks.size(), 2u);
    bool sawScript = false, sawStyle = false;
    for (const auto &block : blocks) {
        sawScript |= block.language == "javascript";
        sawStyle |= block.language == "css";
    }
    EXPECT_TRUE(sawScript);
    EXPECT_TRUE(sawStyle);
    EXPECT_EQ(memo.count("html-group"), 1u);
    // Without an injections query an empty list is stored.
    Parsed css(L::css, u"p { color: red }");
    auto none = nestedInjectionBlocks(memo, "css-group", L::css, css.tree, css.text, wordloom::CodeLanguage::grammarFor(L::css));
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(memo.count("css-group"), 1u);
}

TEST(TextBlocks, LinkLabelsAndEmphasis)
{
    // Brackets go, a run of whitespace becomes one space and letters are lowered, so labels that
    // differ only in these compare equal. A missing closing bracket does no harm to the rest.
    EXPECT_EQ(normalizedLinkLabel(u"[Foo  Bar]"), "foo bar");
    EXPECT_EQ(normalizedLinkLabel(u"foo\tbar"), "foo bar");
    EXPECT_EQ(normalizedLinkLabel(u"[]"), "");
    EXPECT_EQ(normalizedLinkLabel(u"[abc"), "abc");

    const TSLanguage *inlineGrammar = wordloom::CodeLanguage::grammarFor(L::markdownInline);
    Parsed text(L::markdownInline, u"*one **two** three*");
    auto runs = emphasisRuns(text.tree, {0, static_cast<std::ptrdiff_t>(text.text.size())});
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].bits, 1);
    // Bits add up with nesting: the outer emphasis gives 1 and the strong inside it adds 2. The
    // outer run is split around the inner one, hence three runs.
    EXPECT_EQ(runs[1].bits, 3);
    EXPECT_EQ(runs[2].bits, 1);
    EXPECT_TRUE(emphasisRuns(text.tree, {0, 0}).empty());
    // Over any stretch, the runs are the whole text's cut to it.
    Parsed longer(L::markdownInline, u"a *one **two** [x *y*](u) three* b __c *d*__ e");
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(longer.text.size());
    const std::vector<EmphasisRun> whole = emphasisRuns(longer.tree, {0, n});
    // Tries every non-empty stretch, including those that start or end inside a delimiter or a
    // link.
    for (std::ptrdiff_t from = 0; from < n; ++from) {
        for (std::ptrdiff_t to = from + 1; to <= n; ++to) {
            std::vector<EmphasisRun> cut;
            for (const EmphasisRun &run : whole) {
                // Runs that only touch the stretch have an empty intersection and are dropped, as
                // emphasisRuns() returns no empty run.
                const TextRange part = intersection(run.range, {from, to - from});
                if (part.length > 0) cut.push_back({part, run.bits});
            }
            ASSERT_EQ(emphasisRuns(longer.tree, {from, to - from}), cut) << from << ".." << to;
        }
    }
    EXPECT_TRUE(referenceLinkQuery(inlineGrammar));
    EXPECT_TRUE(linkLabelDefinitionQuery(wordloom::CodeLanguage::grammarFor(L::markdown)));
}

TEST(TextBlocks, JSDocExamples)
{
    auto examples = [](const std::u16string &comment) {
        U16TextSource source(comment);
        std::vector<std::u16string> texts;
        for (TextRange r : jsdocExampleRanges(source, {0, static_cast<std::ptrdiff_t>(comment.size())})) texts.push_back(source.substring(r));
        return texts;
    };
    // The line break before the closing marker is not part of the example.
    EXPECT_EQ(examples(u"/**\n@example\nlet a = 1;\nf(a);\n*/"), (std::vector<std::u16string>{u"let a = 1;\nf(a);"}));
    // With a space before the closing marker, the last line has content of its own, so the break
    // and the space stay in the range.
    EXPECT_EQ(examples(u"/**\n@example\nlet a = 1;\nf(a);\n */"), (std::vector<std::u16string>{u"let a = 1;\nf(a);\n "}));
    EXPECT_TRUE(examples(u"/**\n * @example\nlet a;\n*/").empty()) << "a leading * is not trimmed";
    EXPECT_TRUE(examples(u"/**\n@examples\nlet a;\n*/").empty());
    // The next tag ends the example, and an example with nothing in it gives no range.
    EXPECT_TRUE(examples(u"/**\n@example\n@param a\n*/").empty());
    EXPECT_EQ(examples(u"@example\nlet a;\nlet b;"), (std::vector<std::u16string>{u"let a;\nlet b;"}));
    // Read past the decoration of each line.
    auto decorated = [](const std::u16string &comment) {
        U16TextSource source(comment);
        std::vector<std::u16string> texts;
        for (TextRange r : jsdocExampleRanges(source, {0, static_cast<std::ptrdiff_t>(comment.size())}, true)) texts.push_back(source.substring(r));
        return texts;
    };
    // Decoration is skipped only at the range's start. A range is one unbroken stretch, so the " *
    // " of later lines stays inside it.
    EXPECT_EQ(decorated(u"/**\n * @example\n * const a = 1;\n * a + 1 */"), (std::vector<std::u16string>{u"const a = 1;\n * a + 1 "}));
    EXPECT_EQ(decorated(u"/**\n * @example\n * f();\n */"), (std::vector<std::u16string>{u"f();"}));
    EXPECT_EQ(decorated(u"/**\n * @example\n * f();\n * @param a\n */"), (std::vector<std::u16string>{u"f();"}));
    EXPECT_TRUE(decorated(u"/**\n * @examples\n * f();\n */").empty());
    EXPECT_TRUE(decorated(u"/** @example f() */").empty()) << "a comment on one line";
    EXPECT_TRUE(decorated(u"/**\n * @example\n * @param a\n */").empty());
    EXPECT_TRUE(decorated(u"/**\n * @example\n */").empty());
    EXPECT_EQ(blankCommentAsterisks(u"/**\n * a\n\t* b\n*/"), u"/**\n   a\n\t  b\n /");
    EXPECT_EQ(blankCommentAsterisks(u"/**\n * a").size(), std::u16string(u"/**\n * a").size());
}

TEST(TextBlocks, LineContentRanges)
{
    std::u16string text = u"ab\r\ncd\nef";
    U16TextSource source(text);
    EXPECT_EQ(lineContentRanges(source, {0, 9}), (std::vector<TextRange>{{0, 2}, {4, 2}, {7, 2}}));
    // Units 1 to 4 hold "b", the two-unit line break and "c". Lines are cut to the range and the
    // break belongs to neither.
    EXPECT_EQ(lineContentRanges(source, {1, 4}), (std::vector<TextRange>{{1, 1}, {4, 1}}));
}

TEST(TextBlocks, MakeDefineExpansions)
{
    Parsed make(L::make, u"define BODY\n$(CC) $$HOME $x\nendef\n");
    U16TextSource source(make.text);
    auto ranges = findMakeDefineExpansions(make.tree, source, wordloom::CodeLanguage::grammarFor(L::make));
    // Only what make itself expands counts: $$ is taken without the HOME after it, and $x is left
    // out.
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(source.substring(ranges[0]), u"$(CC)");
    EXPECT_EQ(source.substring(ranges[1]), u"$$");
}
