/*
 * Pins the markdown line helpers, the block parser and the chunk queries to exact results. Parser
 * cases send text through `lines`, `chunks` and `describe`, so each is one input string and one
 * expected printout, and a change to `describe` shows up across the tables. The default dialect is
 * the agent's; `Dialect::Document` adds headings made by underlining. Further tests call helpers
 * directly, build chunks by hand, grow table rows through copies, time a large input, and hold
 * `blockExtent` to the answers of `block`.
 */
#include "assistant/ui/markdown/MarkdownBlocks.h"

#include "foundation/Digest128.h"

#include <gtest/gtest.h>

#include "assistant/ui/markdown/tests/TextCase.h"

using namespace tamb;
using namespace tamb::AssistantMarkdown;

namespace {

// Runs the default dialect from text to printout. The split lines stay in a local until the
// printout is built, so anything in the chunks that refers to them is still valid when `describe`
// reads it.
std::string parsed(const std::string &text)
{
    const auto split = lines(text);
    return describe(chunks(split));
}

// Copies each line into a string of its own, so the result can be compared without regard to how
// long `text` or the split lives.
std::vector<std::string> lineTexts(const std::string &text)
{
    std::vector<std::string> out;
    for (std::string_view line : lines(text)) out.emplace_back(line);
    return out;
}

using ParseCase = markdown_testing::TextCase; // expected: describe() of the chunks

class BlockParse : public ::testing::TestWithParam<ParseCase> {};

// The input is streamed as well, so a failure shows the text with its real line breaks beside the
// escaped printout.
TEST_P(BlockParse, GivesTheChunks) { EXPECT_EQ(parsed(GetParam().text), GetParam().expected) << GetParam().text; }

// In the printout `code -` is a block without a language, `align LC` has one letter per column,
// and a list item reads as level, marker and text. A fence that never closes falls back to a
// paragraph, its fence line included. A fence indented by two takes up to two columns from each
// line inside: four spaces leave two, a tab goes whole, a single space goes alone. A table row is
// fitted to the header: `1|2|3` under two columns loses its 3, `|1|` gains an empty cell, and `4`,
// having no pipe, ends the table.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, BlockParse,
    ::testing::Values(
        ParseCase{"emptyText", "", ""},
        ParseCase{"unclosedFenceIsText", "```py\nprint(1)\nx", "paragraph \"```py\\nprint(1)\\nx\"\n"},
        ParseCase{"closedFence", "```py\nprint(1)\nx\n```", "code \"py\" \"print(1)\\nx\"\n"},
        ParseCase{"longerRunCloses", "```\na\n````", "code - \"a\"\n"},
        ParseCase{"shorterRunDoesNotClose", "```\na\n``", "paragraph \"```\\na\\n``\"\n"},
        ParseCase{"runThenLetterDoesNotClose", "```\na\n```x", "paragraph \"```\\na\\n```x\"\n"},
        ParseCase{"infoWithBacktickIsNoFence", "```a`b\nx\n```", "paragraph \"```a`b\\nx\\n```\"\n"},
        ParseCase{"indentedFenceStripsItsIndent", "  ```\n    a\n\tb\n c\n  ```", "code - \"  a\\nb\\nc\"\n"},
        ParseCase{"firstLineIndentedIsCode", "    let x", "code - \"let x\"\n"},
        ParseCase{"indentedAfterParagraphContinuesIt", "para\n    more", "paragraph \"para\\nmore\"\n"},
        ParseCase{"indentedCodeEndsBeforeBlankLines", "    a\n\n    b\n\n\nnext", "code - \"a\\n\\nb\"\nparagraph \"next\"\n"},
        ParseCase{"hashThenLetterIsParagraph", "#tag", "paragraph \"#tag\"\n"},
        ParseCase{"headingKeepsTrailingHash", "## Title #", "heading 2 \"Title #\"\n"},
        ParseCase{"sevenHashesIsParagraph", "####### x", "paragraph \"####### x\"\n"},
        ParseCase{"emptyHeadingIsDropped", "# ", ""},
        ParseCase{"indentedHashIsParagraph", "  # no", "paragraph \"# no\"\n"},
        ParseCase{"headingInterruptsParagraph", "a\n# b", "paragraph \"a\"\nheading 1 \"b\"\n"},
        ParseCase{"ruleInterruptsParagraph", "a\n---", "paragraph \"a\"\nrule\n"},
        ParseCase{"tableInterruptsParagraph", "a\n|x|y|\n|-|-|", "paragraph \"a\"\ntable [\"x\" \"y\"] align LL\n"},
        ParseCase{"listInterruptsParagraph", "a\n- b", "paragraph \"a\"\nlist (0 • \"b\")\n"},
        ParseCase{"quoteInterruptsParagraph", "a\n> b", "paragraph \"a\"\nquote \"b\"\n"},
        ParseCase{"fenceInterruptsParagraph", "a\n```\nb\n```", "paragraph \"a\"\ncode - \"b\"\n"},
        ParseCase{"spacedRules", "- - -\n***\n_ _ _", "rule\nrule\nrule\n"},
        ParseCase{"twoDashesIsParagraph", "--", "paragraph \"--\"\n"},
        ParseCase{"mixedRuleIsParagraph", "-*-", "paragraph \"-*-\"\n"},
        ParseCase{"alignedTableWithoutRows", "| a | b |\n|---|:-:|", "table [\"a\" \"b\"] align LC\n"},
        ParseCase{"alignments", "a|b|c\n:--|--:|-", "table [\"a\" \"b\" \"c\"] align LRL\n"},
        ParseCase{"oneColumnTableIsParagraph", "| a |\n|---|", "paragraph \"| a |\\n|---|\"\n"},
        ParseCase{"rowsAreCutAndPadded", "a|b\n-|-\n1|2|3\n4", "table [\"a\" \"b\"] align LL [\"1\" \"2\"]\nparagraph \"4\"\n"},
        ParseCase{"shortRowIsPadded", "a|b\n-|-\n|1|", "table [\"a\" \"b\"] align LL [\"1\" \"\"]\n"},
        ParseCase{"escapedPipeStaysInTheCell", "a|b\n-|-\nx \\| y|z", "table [\"a\" \"b\"] align LL [\"x | y\" \"z\"]\n"},
        ParseCase{"separatorWidthMustMatch", "a|b\n-|-|-", "paragraph \"a|b\\n-|-|-\"\n"},
        ParseCase{"quoteThenParagraph", "> a\n> > b\nc", "quote \"a\\n> b\"\nparagraph \"c\"\n"},
        ParseCase{"breakTagListIsDropped", "- <br>", ""},
        ParseCase{"breakTagParagraphIsDropped", "<BR />", ""},
        ParseCase{"emptyCodeStays", "```\n```", "code - \"\"\n"},
        ParseCase{"paragraphKeepsTrailingSpaces", "a  \n  b", "paragraph \"a  \\nb\"\n"}),
    markdown_testing::CaseName());

// A document's grammar: the agent's, and CommonMark's setext headings.
class DocumentBlockParse : public ::testing::TestWithParam<ParseCase> {};

// Differs from `BlockParse` only in the dialect passed to `chunks`.
TEST_P(DocumentBlockParse, GivesTheChunks)
{
    const auto split = lines(GetParam().text);
    EXPECT_EQ(describe(chunks(split, Dialect::Document)), GetParam().expected) << GetParam().text;
}

// An underline claims the whole paragraph above it, and the lines join with a space: `A title` and
// `over two` become one heading. Dashes make a heading only directly under a paragraph; after a
// blank line or a quote, or at the start, they stay a rule. An underline indented by four spaces
// or broken by a space is just more paragraph text.
INSTANTIATE_TEST_SUITE_P(
    SetextHeadings, DocumentBlockParse,
    ::testing::Values(ParseCase{"equalsMakeLevelOne", "Title\n=====", "heading 1 \"Title\"\n"},
                      ParseCase{"dashesMakeLevelTwo", "Title\n---", "heading 2 \"Title\"\n"},
                      ParseCase{"oneDashIsEnough", "Title\n-", "heading 2 \"Title\"\n"},
                      ParseCase{"linesOfTheParagraphJoin", "A title\nover two\n===", "heading 1 \"A title over two\"\n"},
                      ParseCase{"trailingSpacesGo", "Title  \n  ===  ", "heading 1 \"Title\"\n"},
                      ParseCase{"blankLineKeepsARule", "Words\n\n---", "paragraph \"Words\"\nrule\n"},
                      ParseCase{"noParagraphKeepsARule", "---\nWords", "rule\nparagraph \"Words\"\n"},
                      ParseCase{"starsStayARule", "Words\n***", "paragraph \"Words\"\nrule\n"},
                      ParseCase{"fourSpacesContinueTheParagraph", "Words\n    ===", "paragraph \"Words\\n===\"\n"},
                      ParseCase{"spacedEqualsContinueTheParagraph", "Words\n= =", "paragraph \"Words\\n= =\"\n"},
                      ParseCase{"afterAQuoteARule", "> Words\n---", "quote \"Words\"\nrule\n"},
                      ParseCase{"headingThenParagraph", "Title\n===\nWords", "heading 1 \"Title\"\nparagraph \"Words\"\n"}),
    markdown_testing::CaseName());

// Holds the default dialect to its own grammar on text that would give two headings in a document:
// the dashes are a rule and the equals signs remain text.
TEST(MarkdownDialects, AnAgentsReplyKeepsItsParagraphAndRule)
{
    const auto split = lines("Title\n---\nMore\n===");
    EXPECT_EQ(describe(chunks(split)), "paragraph \"Title\"\nrule\nparagraph \"More\\n===\"\n");
}

TEST(MarkdownLines, CutAtLineFeedsKeepingEmptyLines)
{
    EXPECT_EQ(lineTexts(""), std::vector<std::string>{""});
    EXPECT_EQ(lineTexts("a\n"), (std::vector<std::string>{"a", ""}));
    // A line feed right after a carriage return does not cut: the pair stays inside the line. With
    // two carriage returns, as in the last case below, the second one pairs with the line feed,
    // and `b` and `c` remain on one line.
    EXPECT_EQ(lineTexts("a\r\nb"), std::vector<std::string>{"a\r\nb"});
    EXPECT_EQ(lineTexts("a\nb\r"), (std::vector<std::string>{"a", "b\r"}));
    EXPECT_EQ(lineTexts("a\n\nb\r\r\nc\nd"), (std::vector<std::string>{"a", "", "b\r\r\nc", "d"}));
}

TEST(MarkdownLines, IndentationAndFences)
{
    // A tab counts as two columns here: 1 + 2 + 1 makes 4. The strips below count alike, so two
    // tabs are four columns and cover the three asked for.
    EXPECT_EQ(indentWidth(" \t x"), 4);
    EXPECT_EQ(stripIndent("   x", 2), " x");
    EXPECT_EQ(stripIndent(" \tx", 2), "x"); // the tab overshoots by one
    EXPECT_EQ(stripIndent("\t\tx", 3), "x");
    // Asking for more than there is takes the whitespace and stops at the first other character.
    EXPECT_EQ(stripIndent("  x", 5), "x");
    const FenceRun run = fenceRun(" \t```` js");
    // `lead` counts characters, not columns: a space and a tab are 2, though `indentWidth` would
    // make them 3.
    EXPECT_EQ(run.lead, 2);
    EXPECT_EQ(run.count, 4);
    const auto fence = openingFence("  ```  rust  ");
    ASSERT_TRUE(fence);
    EXPECT_EQ(fence->count, 3);
    EXPECT_EQ(fence->language, "rust");
    EXPECT_EQ(fence->indent, 2);
    // Only backticks open a fence, at least three of them, and the text after the run may hold no
    // backtick.
    EXPECT_FALSE(openingFence("~~~"));
    EXPECT_FALSE(openingFence("``"));
    EXPECT_FALSE(openingFence("```a`"));
    EXPECT_EQ(openingFence("```")->language, std::nullopt);
    // The second argument is the length of the opening run. The closing run must be at least as
    // long and may be followed by spaces and tabs only.
    EXPECT_TRUE(isClosingFence("   ```` \t", 3));
    EXPECT_FALSE(isClosingFence("```", 4));
    EXPECT_FALSE(isClosingFence("``` x", 3));
}

TEST(MarkdownLines, LineTests)
{
    EXPECT_EQ(headingLevel("### x"), 3);
    // The hashes must be followed by a space; a tab or the end of the line makes no heading.
    EXPECT_FALSE(headingLevel("#\tx"));
    EXPECT_FALSE(headingLevel("#"));
    EXPECT_TRUE(isRule(" * * * "));
    EXPECT_FALSE(isRule("- -"));
    EXPECT_TRUE(isQuoteLine("   > x"));
    EXPECT_FALSE(isQuoteLine("\t> x"));
    // One tab is enough to make indented code, or else four spaces; just that much is taken off,
    // so five spaces leave one in the code.
    EXPECT_EQ(indentedCodeLine("\tx"), "x");
    EXPECT_EQ(indentedCodeLine("     x"), " x");
    EXPECT_FALSE(indentedCodeLine("   x"));
    // The outer pipes bound the row and make no cells. A backslash is dropped only before a pipe:
    // before another character, or at the end of the line, it stays in the cell.
    EXPECT_EQ(tableCells(" | a | b\\c | "), (std::vector<std::string>{"a", "b\\c"}));
    EXPECT_EQ(tableCells("a\\"), std::vector<std::string>{"a\\"});
    EXPECT_EQ(tableCells("|"), std::vector<std::string>{""});
    // A separator cell needs a dash: a colon alone is none. Extra colons are tolerated, so `::-:`
    // still reads as centred.
    EXPECT_FALSE(tableAlignments("|:|"));
    EXPECT_FALSE(tableAlignments("| a |"));
    EXPECT_EQ(tableAlignments("::-:"), std::vector<TableAlignment>{TableAlignment::Center});
}

TEST(MarkdownLines, BreakTagsAndBlankText)
{
    // Tags match in either case, with or without a slash, and with blanks before it. `<bra>` and
    // the unfinished `<br` are left as they are.
    EXPECT_EQ(replacingBreakTags("a<br>b<BR/>c<br \t />d<bra>e<br"), "a\nb\nc\nd<bra>e<br");
    EXPECT_EQ(replacingBreakTags("no tags"), "no tags");
    // Blankness reaches beyond ASCII: the multi-byte UTF-8 spaces here and below count, and
    // `isBlankText` also looks past break tags, while another tag such as `<b>` counts as text.
    EXPECT_TRUE(isBlankText(" <br> \xE3\x80\x80"));
    EXPECT_FALSE(isBlankText("<b>"));
    EXPECT_TRUE(isBlankLine("\t \xC2\xA0"));
}

TEST(MarkdownChunkQueries, ColumnsInnermostAndCounts)
{
    const MarkdownChunk code = MarkdownChunk::Code{"c", "int x;"};
    const MarkdownChunk nested = MarkdownChunk::listItemBlock({0, "1."}, MarkdownChunk::listItemBlock({1, "•"}, code));
    // The columns come outermost first, in the order in which the wrappers nest.
    EXPECT_EQ(nested.columns(), (std::vector<ListItemColumn>{{0, "1."}, {1, "•"}}));
    EXPECT_TRUE(nested.innermost().is<MarkdownChunk::Code>());
    EXPECT_TRUE(code.columns().empty());
    // Only the six bytes of `int x;` count: neither the language nor the markers of the wrapping
    // items add to the sum. The markers of a plain `List` do count, as seen below.
    EXPECT_EQ(nested.textByteCount(), 6u);
    const MarkdownChunk table = MarkdownChunk::Table{{"ab", "c"}, {{"d", ""}}, {TableAlignment::Leading, TableAlignment::Leading}};
    // The sum runs over header and rows: 2 + 1 + 1 + 0.
    EXPECT_EQ(table.textByteCount(), 4u);
    const MarkdownChunk list = MarkdownChunk::List{{{0, "•", "abc"}}};
    EXPECT_EQ(list.textByteCount(), 6u); // the bullet is three bytes
    EXPECT_EQ(MarkdownChunk(MarkdownChunk::Rule{}).textByteCount(), 0u);
    // An empty code block is not blank, which agrees with the parser keeping one. A wrapped block
    // is judged by what it holds, so the marker does not save a blank paragraph.
    EXPECT_FALSE(MarkdownChunk(MarkdownChunk::Code{std::nullopt, ""}).isBlank());
    EXPECT_TRUE(MarkdownChunk::listItemBlock({0, "•"}, MarkdownChunk::Paragraph{" "}).isBlank());
}

TEST(MarkdownChunkQueries, FingerprintsTellCasesAndPayloadsApart)
{
    const auto digest = [](const MarkdownChunk &chunk) {
        // Each chunk gets a new hasher, so a digest depends on that chunk alone.
        Digest128Hasher hasher;
        chunk.fingerprint(hasher);
        return hasher.finish();
    };
    // Neighbours differ in one respect each, such as the kind, the level, a missing against an
    // empty language, or where one cell ends: `a`, `b` against `ab`. The plain paragraph must stay
    // first, because the last check compares with `digests[0]`.
    const std::vector<MarkdownChunk> distinct = {
        MarkdownChunk::Paragraph{"a"},
        MarkdownChunk::Quote{"a"},
        MarkdownChunk::Heading{1, "a"},
        MarkdownChunk::Heading{2, "a"},
        MarkdownChunk::Code{std::nullopt, "a"},
        MarkdownChunk::Code{"", "a"},
        MarkdownChunk::Rule{},
        MarkdownChunk::List{{{0, "•", "a"}}},
        MarkdownChunk::List{{{1, "•", "a"}}},
        MarkdownChunk::listItemBlock({0, "•"}, MarkdownChunk::Paragraph{"a"}),
        MarkdownChunk::Table{{"a", "b"}, {}, {TableAlignment::Leading, TableAlignment::Leading}},
        MarkdownChunk::Table{{"a", "b"}, {}, {TableAlignment::Leading, TableAlignment::Center}},
        MarkdownChunk::Table{{"ab"}, {}, {TableAlignment::Leading}},
    };
    std::vector<Digest128> digests;
    // Each digest is checked against all earlier ones, so the 13 chunks are compared in all 78
    // pairs.
    for (const MarkdownChunk &chunk : distinct) {
        const Digest128 value = digest(chunk);
        for (const Digest128 &earlier : digests) EXPECT_NE(value, earlier) << describe(chunk);
        digests.push_back(value);
    }
    EXPECT_EQ(digest(MarkdownChunk::Paragraph{"a"}), digests[0]);
}

TEST(MarkdownChunkQueries, ImagesAreFoundByBytes)
{
    // The search is for a byte pattern, not a parsed image, so `<imgfoo>` counts too, while a
    // space between `!` and `[` breaks the pattern. Code is exempt, since its text is shown as
    // written. Lists look at each item and wrappers at their inner block.
    EXPECT_TRUE(MarkdownChunk(MarkdownChunk::Paragraph{"see <IMG src=a>"}).containsImage());
    EXPECT_TRUE(MarkdownChunk(MarkdownChunk::Paragraph{"<imgfoo>"}).containsImage());
    EXPECT_FALSE(MarkdownChunk(MarkdownChunk::Paragraph{"! [x](y)"}).containsImage());
    EXPECT_TRUE(MarkdownChunk(MarkdownChunk::List{{{0, "•", "a"}, {0, "•", "![b]"}}}).containsImage());
    EXPECT_FALSE(MarkdownChunk(MarkdownChunk::Code{std::nullopt, "![x](y)"}).containsImage());
    EXPECT_TRUE(MarkdownChunk::listItemBlock({0, "•"}, MarkdownChunk::Quote{"![x]"}).containsImage());
}

// A table's rows are shared by its copies: a copy that grows after the
// last row writes into the same store, and every copy still sees exactly
// the rows it had; one that grows after a row others added, or after
// dropping rows, goes on in rows of its own.
TEST(TableRows, CopiesShareRowsYetEachSeesOnlyItsOwn)
{
    using Row = TableRows::Row;
    const auto contents = [](const TableRows &rows) { return std::vector<Row>(rows.begin(), rows.end()); };
    TableRows first;
    first.push_back({"a", "1"});
    first.push_back({"b", "2"});

    TableRows grown = first;
    grown.push_back({"c", "3"});
    // Equal addresses prove that both tables read the same store.
    EXPECT_EQ(&grown[0], &first[0]) << "the rows above are not copied to add one";
    EXPECT_EQ(contents(first), (std::vector<Row>{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(contents(grown), (std::vector<Row>{{"a", "1"}, {"b", "2"}, {"c", "3"}}));
    EXPECT_EQ(first.leadingRowsEqual(grown), 2u);
    EXPECT_NE(first, grown);

    // Another copy of the first grows in its own way.
    TableRows other = first;
    // The place after the second row was taken by `grown`, so this row cannot go there without
    // showing up in the other table; `other` moves to a store of its own.
    other.push_back({"d", "4"});
    EXPECT_EQ(contents(other), (std::vector<Row>{{"a", "1"}, {"b", "2"}, {"d", "4"}}));
    EXPECT_EQ(contents(grown), (std::vector<Row>{{"a", "1"}, {"b", "2"}, {"c", "3"}}));
    EXPECT_EQ(other.leadingRowsEqual(grown), 2u) << "rows in two stores are compared by their cells";

    // Rows alike in cells are equal wherever they are kept.
    EXPECT_EQ(grown, (TableRows{{"a", "1"}, {"b", "2"}, {"c", "3"}}));
    EXPECT_NE(grown, (TableRows{{"a", "1"}, {"b", "x"}, {"c", "3"}}));
    EXPECT_EQ(TableRows().leadingRowsEqual(grown), 0u);

    // A stream of copies, each one row longer than the last, past the
    // store's first room: each copy keeps its rows.
    std::vector<TableRows> copies{first};
    // Each round grows a copy of the longest table, so `copies[n]` ends with n + 2 rows and its
    // row i, from 2 on, holds the number i - 2. For n = 3 that is five rows, the last three
    // numbered 0 to 2.
    for (int i = 0; i < 100; ++i) {
        TableRows next = copies.back();
        next.push_back({"r", std::to_string(i)});
        copies.push_back(next);
    }
    for (std::size_t n = 0; n < copies.size(); ++n) {
        ASSERT_EQ(copies[n].size(), n + 2);
        for (std::size_t i = 2; i < n + 2; ++i) ASSERT_EQ(copies[n][i], (Row{"r", std::to_string(i - 2)})) << n;
        // The longest table starts with all the rows of each shorter one, even where growth has
        // put them in different stores.
        EXPECT_EQ(copies[n].leadingRowsEqual(copies.back()), n + 2);
    }
}

// Agent text is hostile: shapes that make a naive parser quadratic.
TEST(BlockParseLimits, ManyUnclosedFencesParseInLinearTime)
{
    std::string text;
    // Each line could open a fence, but the `x` after the run keeps it from closing an earlier
    // one. Searching to the end of the text from every line would visit about 100,000² / 2, or
    // five billion, lines.
    for (int i = 0; i < 100000; ++i) text += "```x\n";
    const auto start = std::chrono::steady_clock::now();
    const auto split = lines(text);
    const auto parsedChunks = chunks(split);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // With no fence closed, everything must come out as one paragraph.
    ASSERT_EQ(parsedChunks.size(), 1u);
    EXPECT_LT(elapsed, std::chrono::seconds(2));
}

} // namespace

namespace {

// Where a block ends, found without building its text, is where the block
// parser ends it, at every line of every text.
TEST(BlockExtent, EndsWhereTheBlockParserEndsTheBlock)
{
    const std::vector<std::string> texts{
        "| a | b |\n|---|--:|\n| 1 | 2 |\n| 3 |\nafter",
        "| a | b |\n| 1 | 2 |\n",
        "| a |\n|---|\n| 1 |",
        "a | b\n---|---\nc | d\n\n| e | f |",
        "- item\n\n  | a | b |\n  |---|---|\n  | 1 | 2 |\n- next",
        "```py\nx = 1\n```\n# Heading\n---\n> quote\n> more\n\n    indented\n    code\ntext",
        "1. one\n2. two\n   | a | b |\n   |---|---|\nplain | text",
        "",
        "| lone bar",
    };
    for (const std::string &text : texts) {
        // The local hides the function of the same name, so the call needs its qualifier.
        const auto lines = AssistantMarkdown::lines(text);
        // Starting at every index also covers starts in the middle of a block, such as a table's
        // separator row or a line inside a fence.
        for (std::size_t index = 0; index < lines.size(); ++index) {
            const auto full = block(LineSpan(lines), index);
            const auto extent = blockExtent(LineSpan(lines), index);
            // Stops the test on a mismatch, because `extent` is dereferenced below whenever `full`
            // holds a value.
            ASSERT_EQ(full.has_value(), extent.has_value()) << text << " at " << index;
            if (!full) continue;
            EXPECT_EQ(extent->next, full->next) << text << " at " << index;
            // `innermost` looks through list items, so a table nested in one counts. A block may
            // end without giving a chunk, hence the check before `front()`.
            EXPECT_EQ(extent->table, !full->chunks.empty() && full->chunks.front().innermost().is<MarkdownChunk::Table>()) << text << " at " << index;
        }
    }
}

} // namespace
