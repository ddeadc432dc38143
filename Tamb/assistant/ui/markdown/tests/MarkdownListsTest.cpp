/*
 * Checks how Markdown lists are read, mostly by turning text into chunks and comparing their
 * printed form with an expected string. A table of named cases covers markers, numbering, nesting,
 * blank lines, fences and task boxes. Separate tests then call the item reader, the open-item
 * stack and the nested-block reader directly on small inputs. The last test feeds in very deep
 * nesting and bounds both the time taken and the depth of the result.
 */
#include "assistant/ui/markdown/MarkdownBlocks.h"

#include <gtest/gtest.h>

#include "assistant/ui/markdown/tests/TextCase.h"

#include <chrono>

using namespace tamb;
using namespace tamb::AssistantMarkdown;

namespace {

// Printing all chunks into one string lets a case check kinds, order, levels and numbers in a
// single comparison.
std::string parsedList(const std::string &text)
{
    const auto split = lines(text);
    return describe(chunks(split));
}

using ListCase = markdown_testing::TextCase;

class ListParse : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListParse, GivesTheChunks) { EXPECT_EQ(parsedList(GetParam().text), GetParam().expected) << GetParam().text; }

// In the expected strings an item shows its level, marker and text, and "in(...)" names the item
// that holds a chunk. Only the first number of a run counts: 3 then 7 shows as 3 and 4. A bullet
// at the same level ends the run, so 5, bullet, 5, 9 shows as 5, bullet, 5, 6. A nested run counts
// on its own and the outer one resumes after it. The largest 64-bit number is repeated instead of
// being incremented.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ListParse,
    ::testing::Values(
        ListCase{"bulletAloneIsText", "-", "paragraph \"-\"\n"},
        ListCase{"bulletAndTabIsText", "-\tx", "paragraph \"-\\tx\"\n"},
        ListCase{"numberAloneIsText", "1.", "paragraph \"1.\"\n"},
        ListCase{"decimalIsText", "1.5", "paragraph \"1.5\"\n"},
        ListCase{"emptyOnlyItemIsDropped", "- ", ""},
        ListCase{"sameNumbersCountUp", "1. a\n1. b\n1. c", "list (0 1. \"a\") (0 2. \"b\") (0 3. \"c\")\n"},
        ListCase{"firstNumberLeads", "3. a\n7. b", "list (0 3. \"a\") (0 4. \"b\")\n"},
        ListCase{"zeroStarts", "0. a", "list (0 0. \"a\")\n"},
        ListCase{"parenthesisShowsAsDot", "2) a", "list (0 2. \"a\")\n"},
        ListCase{"bulletRestartsNumbering", "5. a\n- b\n5. c\n9. d", "list (0 5. \"a\") (0 • \"b\") (0 5. \"c\") (0 6. \"d\")\n"},
        ListCase{"nestedNumberingResumes", "1. a\n2. b\n   4. x\n   5. y\n7. c",
                 "list (0 1. \"a\") (0 2. \"b\") (1 4. \"x\") (1 5. \"y\") (0 3. \"c\")\n"},
        ListCase{"levelsFromIndentation", "- a\n   - b\n    - c\n\t- d", "list (0 • \"a\") (1 • \"b\") (2 • \"c\") (1 • \"d\")\n"},
        ListCase{"fourSpacesFirstIsCode", "    - a", "code - \"- a\"\n"},
        ListCase{"spaceContinues", "- a\n continued", "list (0 • \"a continued\")\n"},
        ListCase{"tabEndsTheList", "- a\n\tb", "list (0 • \"a\")\nparagraph \"b\"\n"},
        ListCase{"unindentedEndsTheList", "- a\nb", "list (0 • \"a\")\nparagraph \"b\"\n"},
        ListCase{"oneBlankLineKeepsTheList", "- a\n\n- b", "list (0 • \"a\") (0 • \"b\")\n"},
        ListCase{"twoBlankLinesSplit", "- a\n\n\n- b", "list (0 • \"a\")\nlist (0 • \"b\")\n"},
        ListCase{"nestedParagraphSplitsTheList", "1. a\n\n   more\n2. b",
                 "list (0 1. \"a\")\nin(0 1.) paragraph \"more\"\nlist (0 2. \"b\")\n"},
        ListCase{"fenceAtContentColumnIsNested", "- a\n  ```sh\n  ls\n  ```",
                 "list (0 • \"a\")\nin(0 •) code \"sh\" \"ls\"\n"},
        ListCase{"unindentedFenceEndsTheList", "- a\n```\nls\n```", "list (0 • \"a\")\ncode - \"ls\"\n"},
        ListCase{"taskBoxes", "- [ ] a\n- [x] b\n- [X] c\n- [?] d", "list (0 ☐ \"a\") (0 ☑ \"b\") (0 ☑ \"c\") (0 • \"[?] d\")\n"},
        ListCase{"orderedKeepsItsBox", "1. [x] a", "list (0 1. \"[x] a\")\n"},
        ListCase{"boxThenLetterIsText", "- [x]a", "list (0 • \"[x]a\")\n"},
        ListCase{"nonAsciiNumeralsAreBullets", "\xD9\xA3. a", "list (0 • \"a\")\n"},
        ListCase{"itemAfterBlankLineStaysInTheList", "- a\n\n  - b\n\n    text",
                 "list (0 • \"a\") (1 • \"b\")\nin(1 •) paragraph \"text\"\n"},
        ListCase{"nestedListInsideAnItem", "1. a\n\n   para\n   - b\n\nafter",
                 "list (0 1. \"a\")\nin(0 1.) paragraph \"para\"\nin(0 1.) list (0 • \"b\")\nparagraph \"after\"\n"},
        ListCase{"hugeNumbersStayPut", "9223372036854775807. a\n1. b", "list (0 9223372036854775807. \"a\") (0 9223372036854775807. \"b\")\n"}),
    markdown_testing::CaseName());

TEST(ListItems, ReadsIndentNumberTextAndColumn)
{
    // The content column is indent, marker and one space, 2 + 1 + 1 = 4, even though two spaces
    // follow the star.
    const auto bullet = listItem("  *  text  ");
    ASSERT_TRUE(bullet);
    EXPECT_EQ(bullet->indent, 2);
    EXPECT_EQ(bullet->number, std::nullopt);
    EXPECT_EQ(bullet->text, "text");
    EXPECT_EQ(bullet->contentColumn, 4);
    // A leading tab counts as two columns, so the content starts at 2 + 3 + 1 = 6.
    const auto ordered = listItem("\t12. x");
    ASSERT_TRUE(ordered);
    EXPECT_EQ(ordered->indent, 2);
    EXPECT_EQ(ordered->number, 12);
    EXPECT_EQ(ordered->contentColumn, 6);
    // Twenty nines do not fit in 64 bits, so the line stays an item but carries no number. Its
    // digits still count towards the column: 20 + 1 + 1 = 22.
    const auto tooLarge = listItem("99999999999999999999. x");
    ASSERT_TRUE(tooLarge);
    EXPECT_EQ(tooLarge->number, std::nullopt);
    EXPECT_EQ(tooLarge->contentColumn, 22);
    EXPECT_FALSE(listItem(""));
    EXPECT_FALSE(listItem("   "));
}

TEST(ListItems, OpenColumnPopsDeeperItems)
{
    // Entries run from the outermost item inwards, each beginning with its content column, so the
    // columns rise.
    std::vector<OpenItem> open = {{2, 0, "•"}, {5, 1, "1."}, {8, 2, "•"}};
    // One space falls short of the outermost column, 2, so no item holds the line and the stack
    // must stay as it was.
    EXPECT_FALSE(openColumn(" x", open));
    EXPECT_EQ(open.size(), 3u);
    // Six spaces reach column 5 but not 8, so the deepest item is popped and the one at 5 is
    // returned.
    const auto found = openColumn("      x", open);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->contentColumn, 5);
    EXPECT_EQ(open.size(), 2u);
}

TEST(ListItems, NestedBlocksKeepRelativeIndentation)
{
    const std::vector<std::string_view> text = {"- a", "", "    b", "", "        c", "", "x"};
    // Reading starts at index 2 and stops before the blank line at index 5, because the line after
    // that is not indented. The blank line at index 3 lies between two indented lines and is
    // passed over. "c" sits four columns deeper than "b", which makes it code.
    const auto nested = nestedBlocks(text, 2, 2);
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->next, 5u);
    EXPECT_EQ(describe(nested->chunks), "paragraph \"b\"\ncode - \"c\"\n");
    // Index 1 is a blank line and index 6 is unindented, so neither can begin a nested block.
    EXPECT_FALSE(nestedBlocks(text, 1, 2));
    EXPECT_FALSE(nestedBlocks(text, 6, 2));
}

TEST(ListItems, ColumnsOfNestedChunksRunOutermostFirst)
{
    const auto split = lines("1. a\n\n   para\n   - b\n     ```\n     x\n     ```");
    const auto parsedChunks = chunks(split);
    // The four chunks are the outer list, the paragraph, the inner list and the code. Both columns
    // of the code have level 0, because a list opened after a nested paragraph counts its levels
    // afresh.
    ASSERT_EQ(parsedChunks.size(), 4u) << describe(parsedChunks);
    const MarkdownChunk &code = parsedChunks.back();
    EXPECT_EQ(code.columns(), (std::vector<ListItemColumn>{{0, "1."}, {0, "•"}}));
    EXPECT_TRUE(code.innermost().is<MarkdownChunk::Code>());
}

} // namespace

namespace {

TEST(ListLimits, EndlessNestingNeitherOverflowsNorCrawls)
{
    // Each level: an item, a blank line, then text indented under it that
    // opens the next level. Far deeper than any reply nests.
    std::string text;
    // Indentation grows with the level, so 1000 levels make about 2 MB of text.
    for (int level = 0; level < 1000; ++level) {
        const std::string indent(std::size_t(level) * 2, ' ');
        text += indent + "- item\n\n" + indent + "  text\n";
    }
    // Splitting happens before the clock starts, so the five seconds apply to the chunking alone.
    const auto split = lines(text);
    const auto start = std::chrono::steady_clock::now();
    const auto parsed = chunks(split);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(parsed.empty());
    std::size_t deepest = 0;
    for (const MarkdownChunk &chunk : parsed) deepest = std::max(deepest, chunk.columns().size());
    EXPECT_LE(deepest, 32u);
}

} // namespace
