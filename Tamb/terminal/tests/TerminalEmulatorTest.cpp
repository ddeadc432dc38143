#include "terminal/TerminalEmulator.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

TEST(TerminalEmulatorTest, WritesText)
{
    TerminalEmulator emulator(4, 10);
    emulator.feed("ab\r\ncd");
    EXPECT_EQ(emulator.lineText(0), "ab");
    EXPECT_EQ(emulator.lineText(1), "cd");
}

} // namespace
} // namespace tamb
