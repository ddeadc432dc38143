/*
 * Checks parseInlineMarkdown in three ways: against a table of written-out results, against
 * cmark-gfm on random text, and against the clock on long runs of unmatched openers. The first two
 * compare strings rather than structures: describeRuns turns a list of runs into one line per run,
 * and both the parser's result and cmark-gfm's go through it. For the random check cmarkRuns
 * parses a text with cmark-gfm, and cmarkFlatten walks the resulting tree down to flat runs,
 * merging neighbours so that the run borders are comparable. A change to the dump format therefore
 * has to be made in the table as well.
 */
#include "assistant/ui/markdown/InlineParser.h"
#include "assistant/ui/markdown/InlinePreparation.h"

#include "foundation/testing/RandomSeed.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <gtest/gtest.h>

#include "assistant/ui/markdown/tests/TextCase.h"

#include <chrono>
#include <random>

using namespace tamb;
using namespace tamb::AssistantMarkdown;

namespace {

// The intent prints as a decimal bit mask: in the cases below emphasis adds 1, strong 2, code 4
// and strikethrough 32, so ***c*** gives 1 + 2 = 3. Link and image print when the optional is set,
// not when it has text, which is why [a]() ends in a bare " ->".
std::string describeRuns(const std::vector<InlineRun> &runs)
{
    std::string out;
    for (const InlineRun &run : runs) {
        out += "[" + run.text + "]" + std::to_string(run.intent);
        if (run.link) out += " ->" + *run.link;
        if (run.imageURL) out += " img=" + *run.imageURL;
        out += "\n";
    }
    return out;
}

// A rejected text becomes the word "failed", so it shows up as an ordinary mismatch instead of
// dereferencing an empty optional.
std::string parsedRuns(const std::string &text)
{
    const auto runs = parseInlineMarkdown(text);
    return runs ? describeRuns(*runs) : "failed";
}

using InlineCase = markdown_testing::TextCase;

class InlineParse : public ::testing::TestWithParam<InlineCase> {};

TEST_P(InlineParse, GivesTheRuns) { EXPECT_EQ(parsedRuns(GetParam().text), GetParam().expected) << GetParam().text; }

// Run texts are not escaped in the dump, so brackets in the input appear inside the brackets
// around a run. In linksDoNotNest the inner link wins: "[a " is plain, "b" links to c, and "
// d](e)" is plain again. In ruleOfThree the inner ** could both open and close, and 1 + 2 is a
// multiple of three, so it pairs with neither single star and stays as text inside the emphasis.
INSTANTIATE_TEST_SUITE_P(
    Cases, InlineParse,
    ::testing::Values(
        InlineCase{"plain", "just text", "[just text]0\n"},
        InlineCase{"blockSyntaxStaysText", "# 1. > - x", "[# 1. > - x]0\n"},
        InlineCase{"whiteSpaceKept", "a  \n  b", "[a  \n  b]0\n"},
        InlineCase{"emphasisAndStrong", "*a* **b** ***c***", "[a]1\n[ ]0\n[b]2\n[ ]0\n[c]3\n"},
        InlineCase{"underscoreInsideWords", "snake_case_name", "[snake_case_name]0\n"},
        InlineCase{"strikethrough", "~~gone~~ ~one~ ~~~no~~~", "[gone]32\n[ ]0\n[one]32\n[ ~~~no~~~]0\n"},
        InlineCase{"codeSpanStripsOneSpace", "`` a ` b ``", "[a ` b]4\n"},
        InlineCase{"codeSpanKeepsEmphasis", "`*x*`", "[*x*]4\n"},
        InlineCase{"unmatchedBackticks", "a ``b` c", "[a ``b` c]0\n"},
        InlineCase{"link", "[site](https://x.org \"T\") after", "[site]0 ->https://x.org\n[ after]0\n"},
        InlineCase{"linkWithCode", "[`f()`](a.md)", "[f()]4 ->a.md\n"},
        InlineCase{"emptyDestination", "[a]()", "[a]0 ->\n"},
        InlineCase{"angleDestination", "[a](<b c>)", "[a]0 ->b c\n"},
        InlineCase{"nestedParens", "[a](x(y)z)", "[a]0 ->x(y)z\n"},
        InlineCase{"referenceStaysText", "[a][b] [c]", "[[a][b] [c]]0\n"},
        InlineCase{"image", "![alt *x*](p.png)", "[alt x]0 img=p.png\n"},
        InlineCase{"linksDoNotNest", "[a [b](c) d](e)", "[[a ]0\n[b]0 ->c\n[ d](e)]0\n"},
        InlineCase{"autolinks", "<https://a.b/c> <me@x.org>", "[https://a.b/c]0 ->https://a.b/c\n[ ]0\n[me@x.org]0 ->mailto:me@x.org\n"},
        InlineCase{"rawHTMLStaysText", "<b title=\"*\">x</b>", "[<b title=\"*\">x</b>]0\n"},
        InlineCase{"escapes", "\\*no\\* \\a", "[*no* \\a]0\n"},
        InlineCase{"entities", "&amp; &copy; &#35; &#x22; &bogus; &#0;", "[& \xC2\xA9 # \" &bogus; \xEF\xBF\xBD]0\n"},
        InlineCase{"backslashBreak", "a\\\nb", "[a\nb]0\n"},
        InlineCase{"ruleOfThree", "*a**b*", "[a**b]1\n"},
        InlineCase{"emphasisInLink", "[*a*](u)", "[a]1 ->u\n"}),
    markdown_testing::CaseName());

// cmark-gfm's reading of a one-paragraph text as runs: the same shape as
// ours, with raw HTML as text and breaks as line feeds.
void cmarkFlatten(cmark_node *node, uint8_t intent, const std::optional<std::string> &link, std::vector<InlineRun> &runs)
{
    // cmark-gfm splits plain text into several nodes, for instance around delimiters that matched
    // nothing. Without this merging of neighbours with equal intent and link, the dumps would
    // differ in run borders although the reading is the same. Empty texts are dropped, and an
    // image run is never merged with its neighbour.
    const auto emit = [&](InlineRun run) {
        if (run.text.empty()) return;
        if (!runs.empty() && !run.imageURL && !runs.back().imageURL && runs.back().intent == run.intent && runs.back().link == run.link) {
            runs.back().text += run.text;
            return;
        }
        runs.push_back(std::move(run));
    };
    for (cmark_node *child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
        const cmark_node_type type = cmark_node_get_type(child);
        // The strikethrough node type is registered by the extension at run time, so it is told
        // apart by its name, while the core types are compared as constants.
        const std::string typeName = cmark_node_get_type_string(child);
        if (type == CMARK_NODE_TEXT || type == CMARK_NODE_HTML_INLINE) {
            emit({cmark_node_get_literal(child), intent, link, std::nullopt});
        } else if (type == CMARK_NODE_CODE) {
            // A code node has no children; its literal is the finished text, and the code bit is
            // added to whatever the surrounding nodes set.
            emit({cmark_node_get_literal(child), uint8_t(intent | CodeIntent), link, std::nullopt});
        } else if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK) {
            emit({"\n", intent, link, std::nullopt});
        } else if (type == CMARK_NODE_EMPH) {
            // Intent bits gather on the way down: a text inside both emphasis and strong arrives
            // with both bits, whichever of the two is the outer node.
            cmarkFlatten(child, uint8_t(intent | Emphasized), link, runs);
        } else if (type == CMARK_NODE_STRONG) {
            cmarkFlatten(child, uint8_t(intent | StronglyEmphasized), link, runs);
        } else if (typeName == "strikethrough") {
            cmarkFlatten(child, uint8_t(intent | Strikethrough), link, runs);
        } else if (type == CMARK_NODE_LINK) {
            // The URL is copied into a string because the node owns its own, and the tree is freed
            // before the runs are compared.
            cmarkFlatten(child, intent, std::string(cmark_node_get_url(child)), runs);
        } else if (type == CMARK_NODE_IMAGE) {
            // The children of an image are its alt text. They are flattened with no intent or link
            // and then joined, so "alt *x*" becomes "alt x". The run is pushed directly, past
            // emit, so an image with an empty alt is kept.
            std::vector<InlineRun> alt;
            cmarkFlatten(child, 0, std::nullopt, alt);
            std::string text;
            for (const InlineRun &run : alt) text += run.text;
            runs.push_back({text, intent, link, std::string(cmark_node_get_url(child))});
        }
    }
}

std::vector<InlineRun> cmarkRuns(const std::string &text)
{
    // Registration has to come before the lookup below, which finds nothing for an extension that
    // is not registered.
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser *parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    // Strikethrough is the one extension attached. Without cmark-gfm's autolink extension a bare
    // URL stays plain text on this side.
    cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension("strikethrough"));
    cmark_parser_feed(parser, text.data(), text.size());
    cmark_node *document = cmark_parser_finish(parser);
    std::vector<InlineRun> runs;
    cmark_node *paragraph = cmark_node_first_child(document);
    // A text that opens with another kind of block yields a marker run, so the comparison fails
    // visibly instead of passing on an empty list.
    if (paragraph && cmark_node_get_type(paragraph) == CMARK_NODE_PARAGRAPH) cmarkFlatten(paragraph, 0, std::nullopt, runs);
    else runs.push_back({"<not one paragraph>", 0, std::nullopt, std::nullopt});
    // The document outlives the parser that built it and has to be freed separately; by now the
    // runs hold copies of all they need.
    cmark_node_free(document);
    cmark_parser_free(parser);
    return runs;
}

// Random one-line texts that cmark-gfm reads as a single paragraph (they
// start and end with a letter) and that stress every inline rule. Both
// parsers read them as the renderer hands them over, with the unpaired
// backticks escaped; the renderer never asks for a code span that cannot
// close, where cmark-gfm 0.29's memo of backtick runs loses later spans.
TEST(InlineParseOracle, RandomTextsGetCmarkGfmsRuns)
{
    const uint64_t seed = tamb::testing::randomSeed("InlineParseOracle.RandomTextsGetCmarkGfmsRuns", 4706);
    std::mt19937_64 random(seed);
    // Delimiters appear both alone and inside complete constructs, so they can pair across pieces.
    // The non-ASCII entries matter because whether * or _ may open or close depends on the class
    // of the characters beside it. The space is listed twice, which makes it twice as likely.
    const std::vector<std::string> pieces = {
        "a", "b", "word", " ", " ", "*", "**", "***", "_", "__", "~", "~~", "`", "``", "[", "]", "(", ")", "![", "](",
        "](u)", "](<a b>)", "(x)", "\\", "\\*", "\\_", "&amp;", "&copy;", "&#42;", "&nope;", "<", ">", "<b>", "</i>",
        "<https://x.y/z>", "<a@b.c>", "\"", "'", "!", ".", ",", "\xC3\xA9", "\xE2\x80\x94", "\xE3\x80\x80", "x_y", "*a*",
        "_a_", "[t](http://e.org)", "`c`", "<!-- c -->", "<a href=\"*\">",
    };
    const int iterations = tamb::testing::environmentCount("ITERATIONS", 4000);
    int failures = 0;
    // Mismatches are recorded without ending the test, and the loop stops at ten so that one
    // broken rule does not flood the log.
    for (int iteration = 0; iteration < iterations && failures < 10; ++iteration) {
        std::string text = "x";
        // One to fourteen pieces. The remainder of the raw generator output is used because the
        // standard fixes mt19937_64's sequence but not what its distributions return, so a seed
        // gives the same texts on every standard library.
        const int count = 1 + int(random() % 14);
        for (int k = 0; k < count; ++k) text += pieces[random() % pieces.size()];
        text += "y";
        text = escapingUnpairedBackticks(text);
        const auto ours = parseInlineMarkdown(text);
        ASSERT_TRUE(ours) << text;
        const std::vector<InlineRun> theirs = cmarkRuns(text);
        if (describeRuns(*ours) != describeRuns(theirs)) {
            ++failures;
            ADD_FAILURE() << "text: " << text << "\nours:\n" << describeRuns(*ours) << "cmark-gfm:\n" << describeRuns(theirs);
        }
    }
}

// Agent text is hostile: unmatched openers by the hundred thousand must
// stay a pass or two, whether they parse or fall back to plain text.
TEST(InlineParseLimits, UnmatchedOpenersStayFast)
{
    // Each text is 100,000 copies of one opener, from 100,000 bytes for "[" to 400,000 for "<!--".
    // Rescanning the rest of the text from each opener would take billions of steps, far beyond
    // the two seconds allowed.
    for (const std::string &piece : {std::string("["), std::string("*"), std::string("`"), std::string("_ "),
                                     std::string("[a]("), std::string("<a "), std::string("<!--"), std::string("![")}) {
        std::string text;
        for (int i = 0; i < 100000; ++i) text += piece;
        const auto start = std::chrono::steady_clock::now();
        const auto runs = parseInlineMarkdown(text);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << piece;
        // Giving up is an accepted answer here; a result that has lost all of the text is not.
        if (runs) {
            std::string joined;
            for (const InlineRun &run : *runs) joined += run.text;
            EXPECT_FALSE(joined.empty()) << piece;
        }
    }
}

} // namespace
