/*
 * Checks how the embedded pieces of one language are joined into a single text, and when a later
 * build takes text from an earlier one. Each test makes the groups of an 18-unit page, and the
 * last three make them again from a second text. The running total of units copied from the
 * document tells reuse (4 units more) from a full copy (15 more).
 */
#include "syntax/CombinedGroups.h"

#include <gtest/gtest.h>

using namespace tamb;
using namespace tamb::syntax;

namespace {

InjectionBlock combinedBlock(int64_t location, int64_t length, const char *language)
{
    InjectionBlock block;
    block.range = {static_cast<std::ptrdiff_t>(location), static_cast<std::ptrdiff_t>(length)};
    block.language = language;
    block.combined = true;
    return block;
}

// Three JavaScript pieces (whose pieces end lines) and one CSS piece.
std::vector<InjectionBlock> blocksOfPage()
{
    // Offsets follow `a=1;|b=2;|p{}|c=3;`: the bars at 4, 9 and 13 belong to no piece, so the
    // pieces hold 4 + 4 + 3 + 4 = 15 units. The second texts keep these offsets, so the same
    // blocks fit them.
    return {combinedBlock(0, 4, "javascript"), combinedBlock(5, 4, "javascript"), combinedBlock(10, 3, "css"),
            combinedBlock(14, 4, "javascript")};
}

TEST(CombinedGroups, EachLanguagesPiecesAreJoinedInDocumentOrder)
{
    CombinedGroups groups;
    EXPECT_EQ(groups.current(), nullptr);
    const OwnedU16TextSource page(u"a=1;|b=2;|p{}|c=3;");
    const std::map<std::string, CombinedGroup> &made = groups.make(page, blocksOfPage(), 1, nullptr, {});
    ASSERT_EQ(made.size(), 2u);
    const CombinedGroup &script = made.at("javascript");
    EXPECT_EQ(script.text, u"a=1;\nb=2;\nc=3;\n");
    ASSERT_EQ(script.segments.size(), 3u);
    EXPECT_EQ(script.segments[2].docStart, 14);
    // Two pieces of four units, each followed by an added line break, come before it: 2 * (4 + 1)
    // = 10.
    EXPECT_EQ(script.segments[2].concatStart, 10);
    EXPECT_EQ(made.at("css").text, u"p{}");
    EXPECT_NE(script.stamp, made.at("css").stamp);
    EXPECT_EQ(groups.unitsFromText(), 15u);
    EXPECT_EQ(groups.current(), &made);
    groups.reset();
    EXPECT_EQ(groups.current(), nullptr);
}

TEST(CombinedGroups, AfterAKeyOnlyTheSegmentsItReachedAreCopiedFromTheDocument)
{
    CombinedGroups groups;
    const OwnedU16TextSource before(u"a=1;|b=2;|p{}|c=3;");
    groups.make(before, blocksOfPage(), 1, nullptr, {});
    const uint64_t copied = groups.unitsFromText();
    // Copied out now, because `current()` gives null once the groups are kept for an edit.
    const uint64_t stamp = groups.current()->at("javascript").stamp;
    groups.keepForEdit();
    EXPECT_EQ(groups.current(), nullptr);
    // "2" becomes "9" in the second piece.
    groups.noteEdit(7, 1, 1);
    const OwnedU16TextSource after(u"a=1;|b=9;|p{}|c=3;");
    bool shiftMade = false;
    const std::map<std::string, CombinedGroup> &made = groups.make(after, blocksOfPage(), 2, nullptr, [&] { shiftMade = true; });
    EXPECT_TRUE(shiftMade) << "the full build reads the blocks with their move made";
    const CombinedGroup &script = made.at("javascript");
    EXPECT_EQ(script.text, u"a=1;\nb=9;\nc=3;\n");
    EXPECT_EQ(groups.unitsFromText() - copied, 4u) << "the second piece alone, the others from the groups before";
    ASSERT_TRUE(script.since);
    EXPECT_EQ(script.since->stamp, stamp);
}

TEST(CombinedGroups, GroupsKeptForAKeyOfAnotherLengthAreNotReused)
{
    CombinedGroups groups;
    const OwnedU16TextSource before(u"a=1;|b=2;|p{}|c=3;");
    groups.make(before, blocksOfPage(), 1, nullptr, {});
    const uint64_t copied = groups.unitsFromText();
    groups.keepForEdit();
    // Told of no edit: the text after is not the one they were made of.
    const OwnedU16TextSource after(u"a=1;|b=2;|p{}|c=3;  ");
    // The kept groups were made of 18 units and this text has 20, with no edit noted to account
    // for the difference.
    const std::map<std::string, CombinedGroup> &made = groups.make(after, blocksOfPage(), 2, nullptr, {});
    EXPECT_EQ(groups.unitsFromText() - copied, 15u);
    EXPECT_FALSE(made.at("javascript").since);
}

TEST(CombinedGroups, ANewTreeOfTheSameTextKeepsTheGroupsForTheNext)
{
    CombinedGroups groups;
    const OwnedU16TextSource before(u"a=1;|b=2;|p{}|c=3;");
    groups.make(before, blocksOfPage(), 1, nullptr, {});
    groups.noteEdit(7, 1, 1);
    CombinedGroups::Kept kept = groups.keptForEdit();
    ASSERT_TRUE(kept.before);
    EXPECT_EQ(kept.length, 18);
    // The kept groups are taken out before the reset, and restoring them brings the noted edit
    // back too: just the second piece's 4 units are copied.
    groups.reset();
    groups.restore(std::move(kept));
    const uint64_t copied = groups.unitsFromText();
    const OwnedU16TextSource after(u"a=1;|b=9;|p{}|c=3;");
    groups.make(after, blocksOfPage(), 2, nullptr, {});
    EXPECT_EQ(groups.unitsFromText() - copied, 4u);
}

} // namespace
