#include "terminal/TerminalPaddingLayout.h"

#include "terminal/TerminalModel.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

using namespace TerminalPaddingLayout;

TEST(TerminalPaddingLayoutTest, CentresTheGridAndReachesTheRightEdge)
{
    const TerminalTargetFrame frame = targetFrame(400, 300, 7.5, 16, 18, 0, false);
    EXPECT_EQ(frame.x, 20);
    EXPECT_EQ(frame.width, 380);
    EXPECT_DOUBLE_EQ(frame.rightInset, 19.5);
    EXPECT_EQ(frame.height, 16 * 18);
    EXPECT_EQ(frame.y, 0);
    // Pinned: the grid ends 10 points above the bottom edge.
    EXPECT_EQ(targetFrame(400, 300, 7.5, 16, 18, 0, true).y, 300 - 10 - 16 * 18);
    // Fewer than 3 rows of room still gets 3 rows.
    EXPECT_EQ(targetFrame(400, 30, 7.5, 16, 18, 0, false).height, 48);
    // No font metrics yet: the whole usable width.
    EXPECT_DOUBLE_EQ(targetFrame(400, 300, 0, 16, 18, 0, false).rightInset, 400 - 18 - 364 - 0.5);
    EXPECT_EQ(targetFrame(400, 300, 7.5, 16, 18, 30, false).height, 16 * 16 + 30);
}

TEST(TerminalPaddingLayoutTest, AFreshScreenHangsFromTheTopUntilOutputFillsIt)
{
    TerminalModel terminal;
    terminal.resize(20, 5);
    terminal.feed("$ ");
    EXPECT_FALSE(pinnedToBottom(terminal));
    terminal.feed("\r\n\r\n\r\n");
    EXPECT_FALSE(pinnedToBottom(terminal));
    terminal.feed("\r\n");
    EXPECT_TRUE(pinnedToBottom(terminal)); // cursor row >= rows - 1
    TerminalModel fullScreen;
    fullScreen.resize(20, 5);
    fullScreen.feed("\x1b[?1049h");
    EXPECT_TRUE(pinnedToBottom(fullScreen));
}

} // namespace
} // namespace tamb
