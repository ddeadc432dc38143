#include "language/CompletionRanking.h"

#include <gtest/gtest.h>

namespace tamb {

namespace completion_ranking_test {

LSPCompletionItem item(const std::string &label, const std::string &sortText = {}, std::optional<std::string> filterText = {})
{
    LSPCompletionItem entry;
    entry.label = label;
    entry.insertText = label;
    entry.sortText = sortText.empty() ? label : sortText;
    entry.filterText = filterText.value_or(label);
    return entry;
}

std::vector<std::string> labels(const std::vector<CompletionRanking::Ranked> &rows)
{
    std::vector<std::string> list;
    for (const auto &row : rows) list.push_back(row.item.label);
    return list;
}

TEST(CompletionRanking, EmptyPrefixFollowsSortTextThenLabel)
{
    const std::vector<LSPCompletionItem> items = {item("Zed", "b"), item("beta", "a"), item("Alpha", "a")};
    const auto rows = CompletionRanking::rank(items, "", 120);
    EXPECT_EQ(labels(rows), (std::vector<std::string>{"Alpha", "beta", "Zed"}));
    for (const auto &row : rows) EXPECT_TRUE(row.matchedIndices.empty());
    EXPECT_EQ(labels(CompletionRanking::rank(items, "", 2)), (std::vector<std::string>{"Alpha", "beta"}));
    // Equal ignoring case: the plain label order decides, upper case first.
    EXPECT_EQ(labels(CompletionRanking::rank({item("ab", "s"), item("Ab", "s")}, "", 120)), (std::vector<std::string>{"Ab", "ab"}));
}

TEST(CompletionRanking, ExactPrefixBeforeCaselessPrefixBeforeFuzzy)
{
    // A fuzzy match first, so its order in the answer cannot decide.
    const std::vector<LSPCompletionItem> items = {item("targetName", "0"), item("GetName", "0"), item("getName", "9")};
    const auto rows = CompletionRanking::rank(items, "get", 120);
    EXPECT_EQ(labels(rows), (std::vector<std::string>{"getName", "GetName", "targetName"}));
    EXPECT_EQ(rows[0].matchedIndices, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(rows[1].matchedIndices, (std::vector<int>{0, 1, 2}));
}

TEST(CompletionRanking, FilteringAndCaps)
{
    const std::vector<LSPCompletionItem> items = {item("alpha"), item("beta"), item("gamma")};
    EXPECT_TRUE(CompletionRanking::rank(items, "zz", 120).empty());
    EXPECT_TRUE(CompletionRanking::rank(items, "a", 0).empty());
    EXPECT_TRUE(CompletionRanking::rank(items, "", 0).empty());
    EXPECT_TRUE(CompletionRanking::rank({}, "a", 120).empty());
    EXPECT_EQ(CompletionRanking::rank(items, "a", 100).size(), 3u);
    EXPECT_EQ(CompletionRanking::rank(items, "a", 1).size(), 1u);
}

TEST(CompletionRanking, TiesFallToSortTextLengthAndLabel)
{
    EXPECT_EQ(labels(CompletionRanking::rank({item("abc", "s"), item("ab", "s")}, "ab", 120)),
              (std::vector<std::string>{"ab", "abc"}));
    EXPECT_EQ(labels(CompletionRanking::rank({item("abd", "2"), item("abc", "1")}, "ab", 120)),
              (std::vector<std::string>{"abc", "abd"}));
    // Items equal in every key keep the answer's order.
    auto first = item("same", "s"), second = item("same", "s");
    const auto rows = CompletionRanking::rank({first, second}, "sa", 120);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].item.id, first.id);
    EXPECT_EQ(rows[1].item.id, second.id);
    const auto unfiltered = CompletionRanking::rank({second, first}, "", 120);
    EXPECT_EQ(unfiltered[0].item.id, second.id);
}

TEST(CompletionRanking, HighlightsReferToTheLabel)
{
    // Matched through filterText; the label alone does not match.
    const auto rows = CompletionRanking::rank({item("(property) x", "s", "size")}, "siz", 120);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].matchedIndices.empty());
    // Both match: the label's own positions, in characters.
    const auto both = CompletionRanking::rank({item("\xC3\xA9t\xC3\xA9_count", "s", "count")}, "co", 120);
    ASSERT_EQ(both.size(), 1u);
    EXPECT_EQ(both[0].matchedIndices, (std::vector<int>{4, 5}));
}

TEST(CompletionRanking, WholeCharactersAndUnicodeCase)
{
    // "e" followed by a combining acute accent: the prefix "e" ends inside
    // that character, so it is no prefix match.
    const auto prefixed = CompletionRanking::rank({item("e\xCC\x81te"), item("etat")}, "e", 120);
    ASSERT_EQ(prefixed.size(), 2u);
    EXPECT_EQ(prefixed[0].item.label, "etat");
    // Lower-casing beyond ASCII puts "Éclair" in the caseless tier for "é".
    const auto caseless = CompletionRanking::rank({item("x\xC3\xA9"), item("\xC3\x89" "clair")}, "\xC3\xA9", 120);
    ASSERT_EQ(caseless.size(), 2u);
    EXPECT_EQ(caseless[0].item.label, "\xC3\x89" "clair");
}

} // namespace completion_ranking_test

} // namespace tamb
