/*
 * Tests the text rewrites and scans that prepare Markdown for inline parsing: turning reference
 * links into inline ones, escaping backticks that pair with nothing, finding HTML image tags, and
 * joining hard-wrapped lines. The rewrites take a string and return a string, so the tests spell
 * out the exact output, including what has to stay untouched. One test bounds the time that large
 * hostile inputs may take together. The last one covers BacktickRuns, the index of backtick runs,
 * whose lookups return positions in its list of runs rather than in the text.
 */
#include "assistant/ui/markdown/BacktickRuns.h"
#include "assistant/ui/markdown/InlinePreparation.h"

#include <gtest/gtest.h>

#include "assistant/ui/markdown/tests/TextCase.h"

#include <chrono>

using namespace tamb;
using namespace tamb::AssistantMarkdown;

namespace {

using RewriteCase = markdown_testing::TextCase;

class ReferenceLinks : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(ReferenceLinks, BecomeInlineLinks) { EXPECT_EQ(inlineReferenceLinks(GetParam().text), GetParam().expected); }

// Definition lines are taken out and the remaining lines joined again. In shortcutKeepsItsCase the
// lines are the sentence, an empty one and the definition; two remain, so the result ends in a
// line feed. A bracket pair followed by "(" or ":" is not a shortcut, so of the three [docs] in
// shortcutBeforeParenOrColon the last is rewritten. Fences get no special treatment: a definition
// between them goes too.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ReferenceLinks,
    ::testing::Values(
        RewriteCase{"noMarkersNoChange", "see [a] and [b](c)", "see [a] and [b](c)"},
        RewriteCase{"fourSpacesIsNoDefinition", "[x]\n    [x]: http://a", "[x]\n    [x]: http://a"},
        RewriteCase{"trailingWordIsNoTitle", "[x]\n[x]: http://a word", "[x]\n[x]: http://a word"},
        RewriteCase{"titleIsIgnored", "[x]\n[x]: http://a \"Title\"", "[x](http://a)"},
        RewriteCase{"angleBracketsAndRest", "[x]\n[x]: <http://a b> ignored", "[x](http://a b)"},
        RewriteCase{"shortcutKeepsItsCase", "Read [DOCS].\n\n[docs]: https://d", "Read [DOCS](https://d).\n"},
        RewriteCase{"fullReferenceAnyCase", "[the guide][DoCs]\n[docs]: https://d", "[the guide](https://d)"},
        RewriteCase{"collapsedNeedsTheLabel", "[Docs][] [other][]\n[docs]: https://d", "[Docs](https://d) [other][]"},
        RewriteCase{"shortcutBeforeParenOrColon", "[docs](x) [docs]: y [docs]\n[docs]: https://d",
                    "[docs](x) [docs]: y [docs](https://d)"},
        RewriteCase{"undefinedStaysOtherDefinitionsGo", "[a] [b]\n[b]: http://b\n[c]: http://c", "[a] [b](http://b)"},
        RewriteCase{"definitionsInsideFencesGoToo", "```\n[a]: http://a\n```\n[a]", "```\n```\n[a](http://a)"},
        RewriteCase{"laterDefinitionWins", "[a]\n[a]: http://1\n[a]: http://2", "[a](http://2)"}),
    markdown_testing::CaseName());

// The parameterized cases above run under the suite name EdgeCases/ReferenceLinks, so this plain
// test can use the bare name without GoogleTest objecting to two fixture classes in one suite.
TEST(ReferenceLinks, DefinitionLines)
{
    // Three leading spaces still make a definition, while four, as in fourSpacesIsNoDefinition, do
    // not. The label comes back in lower case, which is what lets [DoCs] find [docs], and the
    // title is left out of the URL.
    const auto definition = referenceDefinition("   [My Label]: https://x.org 'title'");
    ASSERT_TRUE(definition);
    EXPECT_EQ(definition->label, "my label");
    EXPECT_EQ(definition->url, "https://x.org");
    EXPECT_FALSE(referenceDefinition("[]: x"));
    EXPECT_FALSE(referenceDefinition("[a]:"));
    EXPECT_FALSE(referenceDefinition("[a] : x"));
    EXPECT_FALSE(referenceDefinition("[" + std::string(1000, 'a') + "]: x"));
    // The label is passed in lower case and matched in any case. The form decides which references
    // change: Full rewrites [t][X] and leaves [x][], Collapsed does the reverse.
    EXPECT_EQ(inlineFullReferences("[t][X] [x][]", ReferenceForm::Full, "x", "u"), "[t](u) [x][]");
    EXPECT_EQ(inlineFullReferences("[t][X] [X][]", ReferenceForm::Collapsed, "x", "u"), "[t][X] [X](u)");
    // A label with another "[" right after it could be the start of a full reference, so the
    // shortcut pass leaves it alone.
    EXPECT_EQ(inlineShortcutReferences("[X] [x][", "x", "u"), "[X](u) [x][");
}

class Backticks : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(Backticks, UnpairedOnesAreEscaped) { EXPECT_EQ(escapingUnpairedBackticks(GetParam().text), GetParam().expected); }

// A pair counts when no space stands just inside either end; otherwise both of its ends are
// escaped. A run without a partner gets one backslash per backtick, so three become six
// characters. Backslashes already in front matter by their number: one already escapes the
// backtick and nothing is added, while two are an escaped backslash, leaving the backtick live, so
// a third is added.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, Backticks,
    ::testing::Values(RewriteCase{"noBackticks", "plain", "plain"},
                      RewriteCase{"loneBacktick", "it's a ` here", "it's a \\` here"},
                      RewriteCase{"pairAroundAWord", "a `word` b", "a `word` b"},
                      RewriteCase{"spaceInsideOpening", "a ` word` b", "a \\` word\\` b"},
                      RewriteCase{"spaceInsideClosing", "a `word ` b", "a \\`word \\` b"},
                      RewriteCase{"tripleWithoutPartner", "```x", "\\`\\`\\`x"},
                      RewriteCase{"tripleWithPartner", "```x``` y", "```x``` y"},
                      RewriteCase{"runsBetweenPartnersAreInside", "``a ` b`` `", "``a ` b`` \\`"},
                      RewriteCase{"oneBackslashAlready", "a \\` b", "a \\` b"},
                      RewriteCase{"twoBackslashes", "a \\\\` b", "a \\\\\\` b"}),
    markdown_testing::CaseName());

TEST(HTMLImageTags, FindsSourcesAndSizes)
{
    // Tag and attribute names match in any case, and the value may be in double quotes, single
    // quotes or none. The second tag has no usable size: 12px carries a unit and 0 is not
    // positive.
    const auto tags = htmlImageTags("a <img src=\"x.png\" width=\"40\"> b <IMG SRC='y.gif' height=12px width=0>");
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].src, "x.png");
    EXPECT_EQ(tags[0].width, 40);
    EXPECT_EQ(tags[0].height, std::nullopt);
    // The location is the offset of "<", and the length includes the closing ">": 4 for "<img", 1
    // + 11 for the source, 1 + 10 for the width and 1 for the bracket make 28.
    EXPECT_EQ(tags[0].location, 2u);
    EXPECT_EQ(tags[0].length, 28u);
    EXPECT_EQ(tags[1].src, "y.gif");
    EXPECT_EQ(tags[1].width, std::nullopt);
    EXPECT_EQ(tags[1].height, std::nullopt);
    EXPECT_TRUE(htmlImageTags("<img alt=x>").empty());
    EXPECT_TRUE(htmlImageTags("<img src=\"\">").empty());
    EXPECT_TRUE(htmlImageTags("<img src=x").empty());
    EXPECT_TRUE(htmlImageTags("<imgx src=x>").empty());
    // An unquoted value runs on to white space or ">", so a slash touching it becomes part of the
    // source. The width below survives the same slash because htmlLength accepts one at the end.
    EXPECT_EQ(htmlImageTags("<img src=a.png/>").at(0).src, "a.png/");
    EXPECT_EQ(htmlImageTags("<img src=a.png />").at(0).src, "a.png");
    EXPECT_EQ(htmlImageTags("<img src=a width=7/>").at(0).width, 7);
    EXPECT_EQ(htmlImageTags("<img src=a src=b>").at(0).src, "a");
    // Returns the offset just after the name, given the offset of "<": with "<" at 1 the name
    // takes 2 to 4, so the answer is 5. A name cut off by the end of the text gives nothing.
    EXPECT_EQ(imgTagNameEnd("<Im", 0), std::nullopt);
    EXPECT_EQ(imgTagNameEnd("a<ImG ", 1), 5u);
}

TEST(HTMLImageTags, SizeValues)
{
    // A size is a whole positive number, with spaces around it, a plus sign or a closing slash
    // allowed. Units, percentages, fractions, zero and negative numbers count as no size at all.
    EXPECT_EQ(htmlLength(" 12 "), 12);
    EXPECT_EQ(htmlLength("+3"), 3);
    EXPECT_EQ(htmlLength("12/"), 12);
    EXPECT_EQ(htmlLength("12px"), std::nullopt);
    EXPECT_EQ(htmlLength("50%"), std::nullopt);
    EXPECT_EQ(htmlLength("1.5"), std::nullopt);
    EXPECT_EQ(htmlLength("0"), std::nullopt);
    EXPECT_EQ(htmlLength("-4"), std::nullopt);
    EXPECT_EQ(htmlLength(std::nullopt), std::nullopt);
}

// Agent text is hostile: none of these may cost more than a pass or two.
TEST(InlinePreparationLimits, HostileTextStaysLinear)
{
    // One clock runs over all the calls below, so the three seconds at the end are a shared
    // budget, not one per input.
    const auto start = std::chrono::steady_clock::now();
    // No ">" occurs in these 1.2 million characters, so no tag is ever complete. Searching to the
    // end again from each opening would be quadratic.
    const std::string tags = [] {
        std::string text;
        for (int i = 0; i < 100000; ++i) text += "<img src=\"a ";
        return text;
    }();
    EXPECT_TRUE(htmlImageTags(tags).empty());
    // A single run with no partner: each of the 100,000 backticks gains a backslash, which doubles
    // the size.
    EXPECT_EQ(escapingUnpairedBackticks(std::string(100000, '`')).size(), 200000u);
    std::string runs;
    // Runs of 1 to 399 backticks, no two of the same length, so none finds a partner although each
    // has to look for one.
    for (int i = 1; i < 400; ++i) runs += std::string(size_t(i), '`') + " ";
    EXPECT_GT(escapingUnpairedBackticks(runs).size(), runs.size());
    const std::string brackets = std::string(100000, '[') + "]\n[a]: http://a";
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of 100,000
    // characters.
    EXPECT_TRUE(inlineReferenceLinks(brackets) == std::string(100000, '[') + "]");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(HardWraps, JoinWrappedParagraphs)
{
    const auto line = [](size_t length, char fill) { return std::string(length, fill); };
    // Three lines of nearly equal length look like text wrapped at a fixed width. The last line of
    // a paragraph may be short, so the 20 letters do not speak against it.
    const std::string wrapped = line(80, 'a') + "\n" + line(78, 'b') + "\n" + line(79, 'c') + "\n" + line(20, 'd');
    EXPECT_EQ(unwrapHardWraps(wrapped), line(80, 'a') + " " + line(78, 'b') + " " + line(79, 'c') + " " + line(20, 'd'));
    // A line of 40 in the middle does not fit a fixed width, so all the breaks are kept, even
    // those beside full lines.
    const std::string ragged = line(80, 'a') + "\n" + line(40, 'b') + "\n" + line(79, 'c') + "\n" + line(20, 'd');
    EXPECT_EQ(unwrapHardWraps(ragged), ragged);
    // Lines this long are not taken for hard wrapping, although the two are close in length.
    const std::string wide = line(111, 'a') + "\n" + line(100, 'b');
    EXPECT_EQ(unwrapHardWraps(wide), wide);
    EXPECT_EQ(unwrapHardWraps("one line"), "one line");
    const std::string fenced = "```\n" + line(80, 'a') + "\n" + line(80, 'b') + "\n```";
    EXPECT_EQ(unwrapHardWraps(fenced), fenced);
    // A backtick after the opening three means this is no fence, so the paragraph below it is
    // still prose and gets joined.
    const std::string badFence = "```a`\n\n" + line(80, 'a') + "\n" + line(80, 'b');
    EXPECT_EQ(unwrapHardWraps(badFence), "```a`\n\n" + line(80, 'a') + " " + line(80, 'b'));
    // Each line after the first starts a list item, heading, table row or quote, or stands behind
    // a blank line, so no break here lies inside a paragraph.
    const std::string blocks = line(80, 'a') + "\n- item\n# Head\n| t |\n> q\n\n" + line(80, 'b');
    EXPECT_EQ(unwrapHardWraps(blocks), blocks);
    // The break where the indent goes from none to two spaces stays. Between the two lines
    // indented alike the break and the second indent become one space.
    const std::string shifted = line(80, 'a') + "\n  " + line(78, 'b') + "\n  " + line(79, 'c');
    EXPECT_EQ(unwrapHardWraps(shifted), line(80, 'a') + "\n  " + line(78, 'b') + " " + line(79, 'c'));
    // Two spaces before a line feed are a Markdown hard break and must survive; the ordinary break
    // after it is still joined.
    const std::string hardBreak = line(80, 'a') + "  \n" + line(80, 'b') + "\n" + line(80, 'c');
    EXPECT_EQ(unwrapHardWraps(hardBreak), line(80, 'a') + "  \n" + line(80, 'b') + " " + line(80, 'c'));
    EXPECT_EQ(unwrapHardWraps(hardBreak), unwrapHardWraps(hardBreak));
}

TEST(HardWraps, CountsCharactersNotBytes)
{
    // 80 two-byte letters then 70 ASCII letters: wrapped in characters.
    std::string accented;
    // In bytes this line would measure 160, more than the 111 that is left alone as too wide in
    // the test above.
    for (int i = 0; i < 80; ++i) accented += "\xC3\xA9";
    EXPECT_EQ(joinWrappedLines({accented, std::string(70, 'x'), "end"}), accented + " " + std::string(70, 'x') + " end");
}

} // namespace

// A span opened by some backticks closes at the next run of exactly as
// many, skipping longer and shorter ones; an opening cut short (its first
// backtick escaped) looks for its own length after its run.
TEST(BacktickRunsTest, ASpanClosesAtTheNextRunOfItsOwnLength)
{
    // Runs are listed as they stand in the text: the one at 15 has length 2 although a backslash
    // precedes it. Taking the escape into account is up to the caller, which is what firstOfLength
    // is for.
    const BacktickRuns runs("a ``b` ```c`` \\``d``");
    ASSERT_EQ(runs.runs().size(), 6u);
    const std::vector<std::pair<size_t, size_t>> expected = {{2, 2}, {5, 1}, {7, 3}, {11, 2}, {15, 2}, {18, 2}};
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(runs.runs()[k].start, expected[k].first) << k;
        EXPECT_EQ(runs.runs()[k].length, expected[k].second) << k;
    }
    // Arguments and results are indices into runs(). From run 0, of length 2, the runs of length 1
    // and 3 are passed over and run 3 at offset 11 is the partner.
    EXPECT_EQ(runs.nextOfSameLength(0), std::optional<size_t>(3));
    EXPECT_EQ(runs.nextOfSameLength(3), std::optional<size_t>(4));
    EXPECT_EQ(runs.nextOfSameLength(1), std::nullopt);
    EXPECT_EQ(runs.nextOfSameLength(2), std::nullopt);
    // "\``" leaves an opening of one backtick at 16, after its run's end.
    EXPECT_EQ(runs.firstOfLength(1, 17), std::nullopt);
    // The second argument is a text offset: the runs of length 2 at 2, 11 and 15 start before 17,
    // so the one at 18 is found, which is run 5.
    EXPECT_EQ(runs.firstOfLength(2, 17), std::optional<size_t>(5));
    EXPECT_EQ(BacktickRuns("none here").runs().size(), 0u);
}
