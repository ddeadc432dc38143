#include "foundation/ShortTime.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// The seconds field goes with the separator before it and its fraction;
// everything else of the format stays, quoted literals included.
TEST(ShortTimeTest, TheSecondsLeaveTheFormat)
{
    struct Case {
        const char *format, *expected;
    };
    for (const Case &row : std::vector<Case>{{"HH:mm:ss", "HH:mm"},
                                             {"h:mm:ss AP", "h:mm AP"},
                                             {"HH:mm", "HH:mm"},
                                             {"h:mm AP", "h:mm AP"},
                                             {"HH.mm.ss,zzz", "HH.mm"},
                                             {"'s' HH:mm:s", "'s' HH:mm"},
                                             {"", ""}}) {
        EXPECT_EQ(shortTimeFormatWithoutSeconds(row.format), row.expected) << row.format;
    }
}

} // namespace
} // namespace tamb
