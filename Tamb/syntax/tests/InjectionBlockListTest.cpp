/*
 * Checks InjectionBlockList: how it answers which blocks meet a range, and what it does with
 * blocks carried across an edit. The stamp names one setting of the blocks, and both the index and
 * a carry are tied to it. A carry runs in a fixed order: takeForCarry with the current stamp moves
 * out the blocks, a pending shift and the index, then installCarried puts blocks back with a shift
 * still to be made. The built flag tells whether a lookup had to make the index, so the tests
 * reset it before a call that should reuse one.
 */
#include "syntax/InjectionBlockList.h"

#include <gtest/gtest.h>

using namespace tamb;
using namespace tamb::syntax;

namespace {

InjectionBlock plainBlock(int64_t location, int64_t length, const char *language = "javascript")
{
    InjectionBlock block;
    block.range = {static_cast<std::ptrdiff_t>(location), static_cast<std::ptrdiff_t>(length)};
    block.language = language;
    return block;
}

// Reduces a result to its start offsets in the order returned, so one comparison checks both which
// blocks were found and their order.
std::vector<int64_t> startsOf(const std::vector<InjectionBlock> &blocks)
{
    std::vector<int64_t> starts;
    for (const InjectionBlock &block : blocks) starts.push_back(block.range.location);
    return starts;
}

TEST(InjectionBlockList, EverySettingOrDroppingOfTheBlocksChangesTheStamp)
{
    InjectionBlockList list;
    const uint64_t none = list.stamp();
    list.install({plainBlock(0, 5)});
    const uint64_t first = list.stamp();
    EXPECT_NE(first, none);
    list.install({plainBlock(0, 5)});
    EXPECT_NE(list.stamp(), first) << "the same blocks again are other blocks";
    list.clear();
    EXPECT_FALSE(list.blocks());
}

TEST(InjectionBlockList, TheBlocksMeetingARangeAreFoundInListOrderThroughTheIndex)
{
    // The second block covers 0 to 200 and so encloses the first and third; a search that stopped
    // at the first start or end out of range would miss it.
    InjectionBlockList list;
    // Out of start order, as a few kinds of injection are found: one long
    // block reaching over the others.
    list.install({plainBlock(50, 10), plainBlock(0, 200, "css"), plainBlock(120, 10), plainBlock(300, 10)});
    bool built = false;
    // The range runs from 55 to 125, meeting 50 to 60, 0 to 200 and 120 to 130. The result keeps
    // the order of installation, 50 before 0, and is not sorted by start.
    EXPECT_EQ(startsOf(list.meeting({55, 70}, built)), (std::vector<int64_t>{50, 0, 120}));
    EXPECT_TRUE(built);
    built = false;
    // The range runs from 200 to 300: the long block ends at 200 and the last begins at 300, so
    // touching at either edge does not count as meeting.
    EXPECT_EQ(startsOf(list.meeting({200, 100}, built)), (std::vector<int64_t>{})) << "ends are outside";
    EXPECT_FALSE(built) << "the index is kept for the same blocks";
    EXPECT_EQ(startsOf(list.meeting({305, 1}, built)), (std::vector<int64_t>{300}));
    list.install({plainBlock(10, 5)});
    EXPECT_EQ(startsOf(list.meeting({0, 100}, built)), (std::vector<int64_t>{10}));
    EXPECT_TRUE(built) << "new blocks, a new index";
}

TEST(InjectionBlockList, APendingMoveIsMadeWholeBeforeBlocksAreLookedUpWithoutTheirIndex)
{
    InjectionBlockList list;
    std::vector<InjectionBlock> blocks{plainBlock(0, 5), plainBlock(20, 5), plainBlock(40, 5)};
    // A key of three units after the first block: the others are three on.
    list.installCarried(blocks, PendingShift{1, 3}, std::nullopt);
    // The shift says that from block number 1 on, starts are 3 higher than stored: 20 stands for
    // 23 and 40 for 43, while block 0 is exact.
    ASSERT_TRUE(list.shift());
    EXPECT_EQ(startsOf(*list.blocks()), (std::vector<int64_t>{0, 20, 40})) << "not moved yet";
    bool built = false;
    EXPECT_EQ(startsOf(list.meeting({23, 1}, built)), (std::vector<int64_t>{23}));
    EXPECT_EQ(startsOf(list.meeting({20, 2}, built)), (std::vector<int64_t>{})) << "no block is where the second was";
    EXPECT_FALSE(list.shift()) << "an index built over the blocks needs them moved";
    EXPECT_EQ(startsOf(*list.blocks()), (std::vector<int64_t>{0, 23, 43}));
}

TEST(InjectionBlockList, AnIndexInTheBlocksOrderReadsThroughTheMove)
{
    InjectionBlockList list;
    list.install({plainBlock(0, 5), plainBlock(20, 5), plainBlock(40, 5)});
    bool built = false;
    // The result is ignored; the call is made for the index it builds, which the carry below takes
    // along.
    list.meeting({0, 50}, built);
    std::optional<std::vector<InjectionBlock>> blocks;
    std::optional<PendingShift> shift;
    std::optional<InjectionBlockIndex> index;
    ASSERT_TRUE(list.takeForCarry(list.stamp(), blocks, shift, index));
    ASSERT_TRUE(index);
    list.installCarried(std::move(*blocks), PendingShift{1, 3}, std::move(index));
    built = false;
    // The stored start is still 20, and it is found at 23 because the lookup adds the 3 units
    // itself. These blocks lie in start order, so one block number is enough to tell which index
    // entries are moved.
    EXPECT_EQ(startsOf(list.meeting({23, 1}, built)), (std::vector<int64_t>{23}));
    EXPECT_FALSE(built);
    EXPECT_TRUE(list.shift()) << "read through, not made";
    list.makeShift();
    EXPECT_FALSE(list.shift());
    EXPECT_EQ(startsOf(*list.blocks()), (std::vector<int64_t>{0, 23, 43}));
    EXPECT_EQ(startsOf(list.meeting({44, 1}, built)), (std::vector<int64_t>{43}));
    EXPECT_FALSE(built) << "the index moved with them";
}

TEST(InjectionBlockList, ACarryTakesOnlyTheBlocksOfItsStamp)
{
    InjectionBlockList list;
    list.install({plainBlock(0, 5), plainBlock(9, 5)});
    bool built = false;
    list.meeting({0, 20}, built);
    const uint64_t stamp = list.stamp();
    std::optional<std::vector<InjectionBlock>> blocks;
    std::optional<PendingShift> shift;
    std::optional<InjectionBlockIndex> index;
    // A stamp that is not the current one is refused with nothing taken: the output stays empty,
    // and the same call with the right stamp still gets both blocks.
    EXPECT_FALSE(list.takeForCarry(stamp + 1, blocks, shift, index));
    EXPECT_FALSE(blocks);
    EXPECT_TRUE(list.takeForCarry(stamp, blocks, shift, index));
    ASSERT_TRUE(blocks);
    EXPECT_EQ(blocks->size(), 2u);
    ASSERT_TRUE(index) << "the index is the blocks'";
    list.installCarried(std::move(*blocks), std::nullopt, std::move(index));
    built = false;
    EXPECT_EQ(startsOf(list.meeting({10, 1}, built)), (std::vector<int64_t>{9}));
    EXPECT_FALSE(built) << "the carried index is made the carried blocks'";
}

} // namespace

// A carry in place is noted against the stamp of the blocks it installed
// and stays, through a new tree, until the next carry is noted.
TEST(InjectionBlockList, ACarryInPlaceIsNotedAgainstTheBlocksItInstalled)
{
    InjectionBlockList list;
    EXPECT_FALSE(list.carriedFrom());
    list.install({plainBlock(0, 5)});
    const uint64_t before = list.stamp();
    list.installCarried({plainBlock(1, 5)}, std::nullopt, std::nullopt);
    CarriedListDelta delta;
    delta.prefix = 1;
    delta.shift = 1;
    // The stamp before the carry is passed in, while the one after is taken from the list, so this
    // has to follow installCarried.
    list.noteCarriedFrom(before, delta);
    ASSERT_TRUE(list.carriedFrom());
    EXPECT_EQ(list.carriedFrom()->fromStamp, before);
    EXPECT_EQ(list.carriedFrom()->toStamp, list.stamp());
    EXPECT_EQ(list.carriedFrom()->delta.shift, 1);

    list.clear();
    ASSERT_TRUE(list.carriedFrom()) << "it stays";
    EXPECT_NE(list.carriedFrom()->toStamp, list.stamp()) << "and no longer names the blocks held";
}
