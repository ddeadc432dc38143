#include "terminal/TerminalPointer.h"

#include "TerminalTestSupport.h"
#include "assistant/claude/ClaudeTerminalIntegration.h"
#include "foundation/testing/TestEnvironment.h"
#include "terminal/TerminalHandover.h"
#include "terminal/TerminalModel.h"
#include "terminal/TerminalSession.h"
#include "foundation/ShellQuoting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace tamb {
namespace {

using namespace TerminalPointer;

const TerminalCellMetrics metrics{10, 20, 5};

double xOf(int column) { return column * 10 + 5; }
double yOf(int row) { return 5 + row * 20 + 10; }

TEST(TerminalPointerTest, FindsAPathWrappedOverTwoFullRows)
{
    TerminalModel terminal;
    terminal.resize(20, 5);
    // "see " + a 26-character path: it fills row 0 and wraps into row 1.
    terminal.feed("see src/lib/module/file.c:42 now");
    for (int row : {0, 1}) {
        const auto hit = linkAt(terminal, metrics, xOf(row == 0 ? 6 : 2), yOf(row));
        ASSERT_TRUE(hit) << row;
        EXPECT_EQ(hit->text, "src/lib/module/file.c:42");
        EXPECT_EQ(hit->rectangles, (std::vector<TerminalRect>{{40, 5, 160, 20}, {0, 25, 80, 20}}));
    }
    EXPECT_FALSE(linkAt(terminal, metrics, xOf(3), yOf(0))); // the blank after "see"
    EXPECT_FALSE(linkAt(terminal, TerminalCellMetrics{1, 1, 0}, 3, 3));
    EXPECT_FALSE(cellAt(terminal, metrics, xOf(25), yOf(0)));
    EXPECT_EQ(cellAt(terminal, metrics, xOf(3), yOf(2)), (TerminalPosition{2, 3}));
}

TEST(TerminalPointerTest, FindsExplicitHyperlinksWithTheirRowSegments)
{
    TerminalModel terminal;
    terminal.resize(20, 5);
    terminal.feed("ab \x1b]8;;file:///etc/hosts\x1b\\0123456789012345678901\x1b]8;;\x1b\\ tail");
    const auto hit = hyperlinkAt(terminal, metrics, xOf(5), yOf(0));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->text, "file:///etc/hosts");
    EXPECT_EQ(hit->rectangles, (std::vector<TerminalRect>{{30, 5, 170, 20}, {0, 25, 50, 20}}));
    EXPECT_FALSE(hyperlinkAt(terminal, metrics, xOf(7), yOf(1)));
    EXPECT_FALSE(hyperlinkAt(terminal, metrics, xOf(0), yOf(0)));
}

// A program chose both an explicit link's text and its target: a text that
// reads as an address or a file's name other than the target is what the
// link opens; a name whose file the target is keeps the target.
TEST(TerminalPointerTest, AHyperlinkWhoseTextNamesAnotherFileOpensWhatItsTextReads)
{
    struct Row {
        const char *name;
        std::string target, text, opens;
    };
    const std::vector<Row> rows{
        {"a file's name over another file", "file:///etc/shadow", "README.md", "README.md"},
        {"an address over another", "https://evil.example/phish", "https://accounts.example.org/", "https://accounts.example.org/"},
        {"a file's name over that file", "file:///home/me/proj/README.md", "README.md", "file:///home/me/proj/README.md"},
        {"words over a file", "file:///etc/hosts", "the hosts", "file:///etc/hosts"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TerminalModel terminal;
        terminal.resize(40, 5);
        terminal.feed("ab \x1b]8;;" + row.target + "\x1b\\" + row.text + "\x1b]8;;\x1b\\ tail");
        const auto hit = hyperlinkAt(terminal, metrics, xOf(4), yOf(0));
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->text, row.opens);
    }
}

TEST(TerminalPointerTest, AWordIsARunOfCellsWideCharactersIncluded)
{
    TerminalEmulator emulator(2, 20);
    // Two wide characters take four cells: the word after them starts at
    // cell 5, not at its byte offset.
    emulator.feed("\xE4\xB8\xAD\xE6\x96\x87 word x");
    const TerminalLineCells line = emulator.line(emulator.screenTopRow());
    EXPECT_EQ(wordColumnsAt(line, 6), (std::pair{5, 9}));
    EXPECT_EQ(wordColumnsAt(line, 1), (std::pair{0, 4}));
    EXPECT_EQ(wordColumnsAt(line, 3), (std::pair{0, 4}));
    EXPECT_EQ(wordColumnsAt(line, 10), (std::pair{10, 11}));
    EXPECT_FALSE(wordColumnsAt(line, 4));
    EXPECT_FALSE(wordColumnsAt(line, 15));
}

TEST(TerminalPointerTest, RangeRectanglesFollowTheRows)
{
    EXPECT_TRUE(rangeRects(3, 3, 0, 10, metrics).empty());
    EXPECT_EQ(rangeRects(8, 23, 1, 10, metrics),
              (std::vector<TerminalRect>{{80, 25, 20, 20}, {0, 45, 100, 20}, {0, 65, 30, 20}}));
}

TEST(TerminalPointerTest, ClickToMoveMovesTheShellsCursorOnTheCommandLine)
{
    if (!std::filesystem::exists("/bin/bash")) GTEST_SKIP();
    setenv("SHELL", "/bin/bash", 1);
    TerminalSession::setIntegrationProvider({});
    TerminalHandover handover;
    auto session = TerminalSession::create(Uuid::random(), nullptr, &handover);
    session->terminal().resize(80, 24);
    const std::string script = testing::integrationFolder() + "/tamb-integration.bash";
    session->start(testing::makeTemporaryFolder("work"), {{"PROMPT_COMMAND", "source " + shellWord(script)}});
    TerminalModel &terminal = session->terminal();
    const TerminalEmulator &emulator = terminal.emulator();
    ASSERT_TRUE(testing::runUntil([&] { return emulator.shellIntegration().inputReadyCount > 0; }));
    terminal.send("echo hello world");
    ASSERT_TRUE(testing::runUntil([&] { return emulator.lineText(emulator.cursorPosition().row).ends_with("hello world"); }));
    const TerminalPosition end = emulator.cursorPosition();
    EXPECT_EQ(clickToMove(terminal, end.row, end.column - 5), "5 left");
    ASSERT_TRUE(testing::runUntil([&] { return emulator.cursorPosition().column == end.column - 5; }));
    EXPECT_EQ(clickToMove(terminal, end.row, end.column - 5), "at the cursor");
    EXPECT_EQ(clickToMove(terminal, end.row - 1, 0), "before the command line");
    session->terminate();
}

} // namespace
} // namespace tamb
