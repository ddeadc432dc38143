// An edit applied visible first and waiting to settle: what its settling
// is handed, and that it waits while the visible lines are coloured from it.

#include "syntax/UnsettledEdit.h"

#include <gtest/gtest.h>

#include <utility>

using namespace tamb::syntax;

namespace {

UnsettledEdit::Before withLocals(LocationSet locals)
{
    UnsettledEdit::Before before;
    LocalsCarry carry;
    carry.length = 100;
    carry.locals = std::move(locals);
    before.localsCarry = std::move(carry);
    before.localsEdit = std::make_pair(int64_t(20), int64_t(2));
    before.movedBlocksStamp = 7;
    return before;
}

} // namespace

// Nothing waits until an edit is held; settling takes it whole, once, and
// nothing waits after.
TEST(UnsettledEdit, SettlingTakesTheHeldEditOnce)
{
    UnsettledEdit unsettled;
    EXPECT_FALSE(unsettled.waiting());
    EXPECT_FALSE(unsettled.takeToSettle()) << "no edit held";

    unsettled.hold(withLocals(LocationSet{10, 40}));
    EXPECT_TRUE(unsettled.waiting());
    EXPECT_EQ(unsettled.coloringLocals(), nullptr) << "the visible lines are not being coloured from it";
    std::optional<UnsettledEdit::Before> taken = unsettled.takeToSettle();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->movedBlocksStamp, 7u);
    ASSERT_TRUE(taken->localsCarry);
    EXPECT_EQ(taken->localsCarry->locals, (LocationSet{10, 40}));
    EXPECT_EQ(taken->localsEdit, std::make_pair(int64_t(20), int64_t(2)));
    EXPECT_FALSE(unsettled.waiting());
    EXPECT_FALSE(unsettled.takeToSettle()) << "taken already";
}

// While the visible lines are coloured from the edit, a settling asked for
// gets nothing and the locals shown are the carry's; afterwards it settles.
TEST(UnsettledEdit, ItDoesNotSettleWhileTheVisibleLinesAreColouredFromIt)
{
    UnsettledEdit unsettled;
    unsettled.hold(withLocals(LocationSet{10, 40}));
    bool ran = false;
    unsettled.colorVisible([&] {
        ran = true;
        const LocationSet *shown = unsettled.coloringLocals();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(*shown, (LocationSet{10, 40}));
        EXPECT_FALSE(unsettled.takeToSettle()) << "settling waits for the colouring";
        EXPECT_TRUE(unsettled.waiting());
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(unsettled.coloringLocals(), nullptr);
    EXPECT_TRUE(unsettled.takeToSettle());

    // Without a carry there are no locals to colour from; a reset drops
    // what was held.
    UnsettledEdit bare;
    bare.hold(UnsettledEdit::Before());
    bare.colorVisible([&] { EXPECT_EQ(bare.coloringLocals(), nullptr); });
    bare.reset();
    EXPECT_FALSE(bare.waiting());
}
