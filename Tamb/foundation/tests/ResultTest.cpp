/*
 * Checks that a result is true when it holds a value or plain success, and false when it holds an
 * error.
 */
#include "foundation/Result.h"

#include <gtest/gtest.h>

namespace tamb {

TEST(Result, HoldsValueOrError)
{
    Result<int> good = 4;
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, 4);
    Result<int> bad = Error("The file could not be read.", 2);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, 2);
    EXPECT_EQ(bad.valueOr(7), 7);
    Result<void> done;
    EXPECT_TRUE(done);
    Result<void> failed = Error("no");
    EXPECT_FALSE(failed);
}

} // namespace tamb
