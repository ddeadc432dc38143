#include <gtest/gtest.h>

#include "workspace/WindowFrame.h"

namespace tamb {
namespace {

TEST(WindowFrame, ParsesRoundsOutwardAndWrites)
{
    auto frame = WindowRect::parse("{{10.4, 20.6}, {800.2, 600.7}}");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->roundedOutward(), (WindowRect{10, 20, 801, 602}));
    EXPECT_EQ(frame->roundedOutward().toString(), "{{10, 20}, {801, 602}}");
    EXPECT_EQ(WindowRect::parse("{{0, 0}, {150, 900}}"), (WindowRect{0, 0, 150, 900}));
    for (const char *bad : {"", "{{1, 2}, {3}}", "{{a, 2}, {3, 4}}", "{{1, 2}, {3, 4}} x", "{{1, 2}, {3, inf}}"})
        EXPECT_EQ(WindowRect::parse(bad), std::nullopt) << bad;
}

TEST(WindowFrame, DefaultFrameSitsCentredAboveTheMiddle)
{
    EXPECT_EQ(defaultWindowFrame({0, 25, 1440, 876}), (WindowRect{200, 119, 1040, 640})) << "24 points above the middle, y down";
}

} // namespace
} // namespace tamb
