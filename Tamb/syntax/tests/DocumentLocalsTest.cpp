// The local names of the tree held, their solution and the window of the
// edits since the last reparse.

#include "syntax/DocumentLocals.h"

#include <gtest/gtest.h>

#include <utility>

using namespace tamb::syntax;

namespace {

// A solution over a text of `length` units naming `names`, each a local.
LocalsCarry carryOf(int64_t length, std::vector<TextRange> names)
{
    LocalsCarry carry;
    carry.length = length;
    std::vector<int64_t> starts;
    for (const TextRange &name : names) starts.push_back(name.location);
    carry.locals = LocationSet(std::move(starts));
    carry.names = std::move(names);
    return carry;
}

} // namespace

// The window of edits is kept only while there is a solution to move
// across it, and widens over every edit until it is handed over.
TEST(DocumentLocals, TheEditWindowWidensOverEditsWhileASolutionIsKept)
{
    DocumentLocals locals;
    locals.noteEdit(5, 0, 1);
    EXPECT_FALSE(locals.edit()) << "no solution: nothing to move";

    locals.install(LocationSet{10, 40}, carryOf(100, {{10, 3}, {40, 3}}));
    locals.noteEdit(20, 0, 2);
    ASSERT_TRUE(locals.edit());
    EXPECT_EQ(*locals.edit(), std::make_pair(int64_t(20), int64_t(2)));
    locals.noteEdit(30, 4, 1);
    ASSERT_TRUE(locals.edit());
    EXPECT_EQ(*locals.edit(), std::make_pair(int64_t(20), int64_t(11))) << "from the first edit to the end of the second";
    locals.noteEdit(0, 0, 3);
    EXPECT_EQ(*locals.edit(), std::make_pair(int64_t(0), int64_t(34))) << "an edit before moves it and widens it to itself";

    EXPECT_EQ(locals.takeEdit(), std::make_optional(std::make_pair(int64_t(0), int64_t(34))));
    EXPECT_FALSE(locals.edit()) << "handed over, none left";

    locals.dropCarry();
    locals.noteEdit(1, 0, 1);
    EXPECT_FALSE(locals.edit()) << "a solution dropped takes the window with it";
}

// Each edit moves the solution across it: names after it move by what it
// added, and a name it touched goes, to be solved again in the window.
TEST(DocumentLocals, AnEditMovesTheSolutionAndDropsTheNamesItTouched)
{
    DocumentLocals locals;
    locals.install(LocationSet{10, 40}, carryOf(100, {{10, 3}, {40, 3}}));
    locals.noteEdit(0, 0, 5);
    ASSERT_TRUE(locals.carry());
    EXPECT_EQ(locals.carry()->length, 105);
    ASSERT_EQ(locals.carry()->names.size(), 2u);
    EXPECT_EQ(locals.carry()->names[0].location, 15);
    EXPECT_EQ(locals.carry()->names[1].location, 45);

    locals.noteEdit(16, 1, 1);
    ASSERT_TRUE(locals.carry());
    ASSERT_EQ(locals.carry()->names.size(), 1u) << "the name typed inside is dropped";
    EXPECT_EQ(locals.carry()->names[0].location, 45);
    EXPECT_TRUE(locals.carry()->stale);
}

// A solution moved across a reparse brings its locations with it; a reset
// drops the locations, the solution and the window together.
TEST(DocumentLocals, ACarriedSolutionIsTheTreesAndAResetDropsAll)
{
    DocumentLocals locals;
    locals.installCarried(carryOf(50, {{7, 2}}));
    ASSERT_TRUE(locals.locations());
    EXPECT_EQ(*locals.locations(), LocationSet{7});

    locals.noteEdit(0, 0, 1);
    ASSERT_TRUE(locals.edit());
    std::optional<LocalsCarry> carry = locals.takeCarry();
    std::optional<std::pair<int64_t, int64_t>> edit = locals.edit();
    locals.restore(std::move(carry), edit);
    ASSERT_TRUE(locals.carry());
    EXPECT_EQ(locals.carry()->names[0].location, 8);

    locals.reset();
    EXPECT_FALSE(locals.locations());
    EXPECT_FALSE(locals.carry());
    EXPECT_FALSE(locals.edit());
}
