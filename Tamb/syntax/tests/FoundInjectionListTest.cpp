// The injections a document's blocks were made from: their stamp, their
// move not yet made, the edit since they were found and their reach.

#include "syntax/FoundInjectionList.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

using namespace tamb::syntax;

namespace {

// An injection keyed at `key` whose match reaches from `from` to `to`.
FoundInjection injectionAt(int64_t key, int64_t from, int64_t to)
{
    FoundInjection injection;
    injection.key = key;
    injection.extent = {static_cast<std::ptrdiff_t>(from), static_cast<std::ptrdiff_t>(to - from)};
    injection.block.range = {static_cast<std::ptrdiff_t>(key), 4};
    injection.block.language = "css";
    return injection;
}

} // namespace

// A background parse's list lands with the edits made since it was found
// and no blocks of its own; one installed for blocks takes their stamp and
// keeps the edit since; a first edit the list cannot follow drops the list,
// its move and edit, while one it has an edit for is added to that.
TEST(FoundInjectionList, EditsAddUpOnAListThatCanBeCarriedAndDropOneThatCannot)
{
    FoundInjectionList list;
    list.noteEdit(0, 0, 1, true);
    EXPECT_FALSE(list.found()) << "nothing to carry";
    EXPECT_FALSE(list.edit());

    list.installLanded(std::vector<FoundInjection>{injectionAt(10, 8, 30)}, {5, 0, 2});
    EXPECT_EQ(list.stamp(), 0u) << "no blocks are made from a list that landed";
    list.noteEdit(7, 0, 1, false);
    ASSERT_TRUE(list.edit()) << "an edit since is carried with the next";
    EXPECT_EQ(*list.edit(), std::make_tuple(int64_t(5), int64_t(0), int64_t(3)));

    list.install(list.take(), PendingShift{1, 3}, 7);
    EXPECT_EQ(list.stamp(), 7u);
    ASSERT_TRUE(list.shift());
    EXPECT_EQ(list.shift()->shift, 3);
    EXPECT_TRUE(list.edit()) << "installing keeps the edit since";

    FoundInjectionList fresh;
    fresh.install(std::vector<FoundInjection>{injectionAt(1, 0, 9)}, PendingShift{0, 1}, 3);
    fresh.noteEdit(2, 1, 0, false);
    EXPECT_FALSE(fresh.found()) << "a first edit the list cannot follow drops it";
    EXPECT_FALSE(fresh.shift());
    EXPECT_FALSE(fresh.edit());
    EXPECT_EQ(fresh.stamp(), 3u) << "the stamp stays";
}

// Taken to be carried, the list and its move are gone from it; a reset
// drops them with the edit; the reach covers every injection it was shown,
// before and after its key, and never shrinks.
TEST(FoundInjectionList, TakingHandsTheListOverAndTheReachOnlyGrows)
{
    FoundInjectionList list;
    const std::vector<FoundInjection> found{injectionAt(100, 90, 104), injectionAt(200, 200, 260)};
    list.widenReach(found);
    EXPECT_EQ(list.reach(), 60) << "the second reaches 60 past its key";
    list.widenReach({injectionAt(500, 470, 501)});
    EXPECT_EQ(list.reach(), 60) << "30 before its key is within the reach";
    list.widenReach({injectionAt(500, 400, 501)});
    EXPECT_EQ(list.reach(), 100);

    list.install(found, PendingShift{1, -2}, 4);
    list.noteEdit(150, 0, 1, true);
    std::optional<std::vector<FoundInjection>> taken = list.take();
    std::optional<PendingShift> shift = list.takeShift();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->size(), 2u);
    ASSERT_TRUE(shift);
    EXPECT_EQ(shift->from, 1u);
    EXPECT_FALSE(list.found());
    EXPECT_FALSE(list.shift());
    EXPECT_TRUE(list.edit()) << "the edit stays with what was handed over";
    list.reset();
    EXPECT_FALSE(list.edit());
    EXPECT_EQ(list.reach(), 100) << "a new text keeps the reach";
}
