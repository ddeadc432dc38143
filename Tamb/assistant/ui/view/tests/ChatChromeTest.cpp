// The chat chrome's helpers, the status glyph's motion and the turn stats.

#include "assistant/ui/view/ChatChrome.h"
#include "assistant/ui/view/StatusGlyph.h"
#include "assistant/ui/view/StepMotion.h"
#include "assistant/ui/view/TurnStatusStrip.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tamb {
namespace {

TEST(ChatChrome, CompactCount)
{
    const std::vector<std::pair<long long, std::string>> cases{
        {0, "0"}, {999, "999"}, {1000, "1k"}, {1499, "1k"}, {1500, "2k"}, {999499, "999k"}, {999500, "1M"}, {2500000, "3M"},
        {-5000, "-5000"}, {5000000000LL, "5000M"}};
    for (const auto &[count, text] : cases) EXPECT_EQ(compactCount(count), text) << count;
}

} // namespace
} // namespace tamb
