/*
 * Checks the map that carries a caret from a text to its formatted version, and the edits that
 * turn one into the other. Offsets count UTF-16 units, while the texts are written as UTF-8. Most
 * tests build a map with make, replay its edits through expectExact and then ask mapOffset about
 * chosen carets. The last ones use long and random texts, where exact edits and offsets within
 * range matter more than any single position.
 */
#include "language/formatting/FormatCaretMap.h"

#include <gtest/gtest.h>

#include <random>

#include "foundation/Utf8.h"

namespace tamb {
namespace {

using Edit = FormatCaretMap::Edit;

// Applying the edits to the old text gives the new one.
std::string applied(const std::string &oldText, const std::vector<Edit> &edits)
{
    // Edit locations are UTF-16 offsets, so the text is converted before it is edited and
    // converted back at the end.
    std::u16string text = utf16FromUtf8(oldText);
    // Goes from the last edit to the first, because a replacement shifts what follows it and would
    // make the later locations wrong.
    for (auto it = edits.rbegin(); it != edits.rend(); ++it)
        text.replace(size_t(it->location), size_t(it->length), utf16FromUtf8(it->replacement));
    return utf8FromUtf16(text);
}

void expectExact(const std::string &oldText, const std::string &newText, const FormatCaretMap::Mapping &map)
{
    ASSERT_TRUE(map.edits);
    EXPECT_EQ(applied(oldText, *map.edits), newText);
    // Edits may touch but not overlap: the end of one may equal the start of the next.
    for (size_t i = 1; i < map.edits->size(); ++i)
        EXPECT_LE((*map.edits)[i - 1].location + (*map.edits)[i - 1].length, (*map.edits)[i].location) << "sorted, disjoint";
}

TEST(FormatCaretMap, EqualTextsGiveTheIdentity)
{
    const auto map = FormatCaretMap::make("same\n", "same\n");
    ASSERT_TRUE(map.edits);
    EXPECT_TRUE(map.edits->empty());
    // The region starts at the end of the text, 5 units in, which means the two texts share
    // everything before it.
    EXPECT_EQ(map.regionStart, 5);
    for (const int64_t offset : {0, 3, 5}) EXPECT_EQ(map.mapOffset(offset), offset);
    // A composed and a decomposed accent are one text: nothing to carry.
    const auto accent = FormatCaretMap::make("caf\u00e9\n", "cafe\u0301\n");
    // The old text has 5 units and the new one 6, yet the offsets stay those of the old text, as
    // no edit will be applied.
    ASSERT_TRUE(accent.edits);
    EXPECT_TRUE(accent.edits->empty());
    EXPECT_EQ(accent.regionStart, 5);
    EXPECT_EQ(accent.delta, 0);
    EXPECT_TRUE(accent.offsets.empty());
}

TEST(FormatCaretMap, AReindentTouchesOnlyTheLeadingBlanks)
{
    const std::string before = "function f() {\nreturn 1;\n}\n", after = "function f() {\n  return 1;\n}\n";
    const auto map = FormatCaretMap::make(before, after);
    expectExact(before, after, map);
    ASSERT_EQ(map.edits->size(), 1u);
    // The first line with its line feed is 15 units, so the blanks go in right at the start of the
    // second.
    EXPECT_EQ((*map.edits)[0], (Edit{15, 0, "  "}));
    const int64_t caret = 15 + 3; // after "ret"
    EXPECT_EQ(map.mapOffset(caret), caret + 2) << "beside the same character";
}

TEST(FormatCaretMap, AFinalLineFeedIsOneInsertionAtTheEnd)
{
    const auto map = FormatCaretMap::make("a = 1", "a = 1\n");
    expectExact("a = 1", "a = 1\n", map);
    ASSERT_EQ(map.edits->size(), 1u);
    EXPECT_EQ((*map.edits)[0], (Edit{5, 0, "\n"}));
    EXPECT_EQ(map.mapOffset(5), 6) << "the old end maps to the new end";
}

TEST(FormatCaretMap, InsertionsDeletionsAndClamping)
{
    auto map = FormatCaretMap::make("ab", "axb");
    ASSERT_TRUE(map.edits);
    ASSERT_EQ(map.edits->size(), 1u);
    EXPECT_EQ((*map.edits)[0], (Edit{1, 0, "x"}));
    EXPECT_EQ(map.mapOffset(1), 2) << "at an insertion point: after the inserted text";
    // Offsets outside the old text are clamped to the ends of the new one: -5 gives 0 and 99 gives
    // 3, the length of "axb".
    EXPECT_EQ(map.mapOffset(-5), 0);
    EXPECT_EQ(map.mapOffset(99), 3);

    const std::string before = "keep\n// gone\n// gone too\nend\n", after = "keep\nend\n";
    map = FormatCaretMap::make(before, after);
    expectExact(before, after, map);
    // Offset 9 is four characters into the first removed comment. The kept line before it ends at
    // 5, and that is where the caret lands.
    EXPECT_EQ(map.mapOffset(9), 5) << "inside removed text: where it was removed";
}

TEST(FormatCaretMap, PrettierStyleRewriteKeepsCaretsByTheirToken)
{
    const std::string before = "const a={b:1}\n", after = "const a = { b: 1 };\n";
    const auto map = FormatCaretMap::make(before, after);
    expectExact(before, after, map);
    // After "b" (offset 10 before, 13 after); before "1" (11 → 15); after
    // "1", where a blank is inserted: past the blank (12 → 17).
    EXPECT_EQ(map.mapOffset(10), 13);
    EXPECT_EQ(map.mapOffset(11), 15);
    EXPECT_EQ(map.mapOffset(12), 17);
    // The end maps to the end, 14 to 20, although the semicolon and several blanks were inserted
    // before it.
    EXPECT_EQ(map.mapOffset(int64_t(before.size())), int64_t(after.size()));
}

TEST(FormatCaretMap, ASplitSurrogatePairLeavesNoEditsButMapsOffsets)
{
    // U+1F600 and U+1F601 share their high surrogate.
    const std::string before = "x\xF0\x9F\x98\x80y", after = "x\xF0\x9F\x98\x81y";
    const auto map = FormatCaretMap::make(before, after);
    // Only the low surrogate at offset 2 differs. An edit there would hold half a pair, which
    // UTF-8 cannot express, so the edits are absent while offsets still map.
    EXPECT_FALSE(map.edits);
    EXPECT_EQ(map.mapOffset(4), 4);
    EXPECT_EQ(map.mapOffset(1), 1);
}

TEST(FormatCaretMap, LongRewritesPairUniqueLinesThroughAnchors)
{
    // 400 lines, each unique; the formatter indents every other one and
    // drops a blank line in the middle.
    std::string before, after;
    for (int i = 0; i < 400; ++i) {
        before += "call" + std::to_string(i) + "();\n";
        after += std::string(i % 2 ? "  " : "") + "call" + std::to_string(i) + "();\n";
        if (i == 200) before += "\n";
    }
    const auto map = FormatCaretMap::make(before, after);
    expectExact(before, after, map);
    // The texts are ASCII, so byte positions from find serve as UTF-16 offsets; adding 4 puts the
    // caret after "call".
    const size_t oldAt = before.find("call350();") + 4, newAt = after.find("call350();") + 4;
    EXPECT_EQ(map.mapOffset(int64_t(oldAt)), int64_t(newAt));
}

TEST(FormatCaretMap, ASpentBudgetStillGivesExactEditsAndColumnCarets)
{
    // Every line changes in a way no diff pairs up: random letters.
    std::mt19937 random(7);
    std::string before, after;
    for (int i = 0; i < 3000; ++i) {
        std::string a, b;
        for (int k = 0; k < 60; ++k) {
            a.push_back(char('a' + random() % 26));
            b.push_back(char('a' + random() % 26));
        }
        before += a + "\n";
        after += b + "\n";
    }
    const auto map = FormatCaretMap::make(before, after);
    expectExact(before, after, map);
    // Line 2000, column 7 stays line 2000, column 7.
    EXPECT_EQ(map.mapOffset(2000 * 61 + 7), 2000 * 61 + 7);
}

TEST(FormatCaretMap, RandomRewritesAlwaysApplyExactly)
{
    std::mt19937 random(11);
    // The pieces mix widths on purpose: the accented letter is two bytes but one UTF-16 unit, and
    // the emoji is four bytes but two units, so mixing up the two counts shows.
    const std::vector<std::string> pieces = {"a", "b", " ", "\n", "  ", "{", "}", "\xC3\xA9", "\xF0\x9F\x98\x80", ";"};
    for (int round = 0; round < 300; ++round) {
        std::string before, after;
        for (int k = int(random() % 40); k > 0; --k) before += pieces[random() % pieces.size()];
        for (int k = int(random() % 40); k > 0; --k) after += pieces[random() % pieces.size()];
        const auto map = FormatCaretMap::make(before, after);
        // Edits can be absent when a change would split a surrogate pair; such a round still
        // checks the offsets below.
        if (map.edits) {
            EXPECT_EQ(applied(before, *map.edits), after) << round;
        }
        const int64_t length = int64_t(utf16Length(before)), newLength = int64_t(utf16Length(after));
        // Includes the end of the text and offsets between the halves of a pair, which must also
        // land within the new text.
        for (int64_t p = 0; p <= length; ++p) {
            const int64_t q = map.mapOffset(p);
            EXPECT_GE(q, 0);
            EXPECT_LE(q, newLength);
        }
    }
}

} // namespace
} // namespace tamb
