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

// A link is read across the rows the terminal wrapped its line over, and
// no further: a name listed below a command line that exactly fills the
// width is that name alone.
TEST(TerminalPointerTest, ReadsALinkAcrossTheRowsTheTerminalWrappedAndNoOthers)
{
    struct Case {
        const char *name;
        std::string bytes;
        int row, column;
        std::string token;
        std::vector<TerminalRect> rectangles;
    };
    // "$ ls " and a 15-character name fill the 20 columns.
    const std::string listing = "$ ls lib/kappa_151.c\r\nlib/kappa_151.c\r\n$ ";
    const std::string wide = "docs/\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87.md";
    const std::vector<Case> cases = {
        {"a name listed below a full command line", listing, 1, 3, "lib/kappa_151.c", {{0, 25, 150, 20}}},
        {"the name on the full command line", listing, 0, 8, "lib/kappa_151.c", {{50, 5, 150, 20}}},
        {"a path wrapped after a blank at the edge", "see 0123456789abcde /tmp/x.txt", 1, 3, "/tmp/x.txt", {{0, 25, 100, 20}}},
        // Six wide characters after "see docs/": the last one does not fit
        // in the last column and wraps, the column left empty.
        {"a path of wide characters wrapped where one did not fit", "see " + wide, 1, 3, wide, {{40, 5, 150, 20}, {0, 25, 50, 20}}},
        {"its head", "see " + wide, 0, 10, wide, {{40, 5, 150, 20}, {0, 25, 50, 20}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TerminalModel terminal;
        terminal.resize(20, 5);
        terminal.feed(c.bytes);
        const auto hit = linkAt(terminal, metrics, xOf(c.column), yOf(c.row));
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->text, c.token);
        EXPECT_EQ(hit->rectangles, c.rectangles);
    }
}

// A double click selects a word across the rows the terminal wrapped it
// over, and a word of a row below a full one alone.
TEST(TerminalPointerTest, AWordGoesOnAcrossTheRowsTheTerminalWrappedItOver)
{
    TerminalEmulator emulator(4, 10);
    emulator.feed("ab 0123456789xyz end\r\n0123456789\r\nnext");
    // "ab 0123456" and "789xyz end": the word runs over the edge.
    for (const TerminalPosition at : {TerminalPosition{0, 5}, TerminalPosition{1, 1}}) {
        const auto word = wordAt(emulator, at);
        ASSERT_TRUE(word) << at.row;
        EXPECT_EQ(word->first, (TerminalPosition{0, 3}));
        EXPECT_EQ(word->second, (TerminalPosition{1, 6}));
        EXPECT_EQ(emulator.text(word->first, word->second), "0123456789xyz");
    }
    EXPECT_EQ(wordAt(emulator, {1, 8}), (std::pair{TerminalPosition{1, 7}, TerminalPosition{1, 10}}));
    EXPECT_EQ(wordAt(emulator, {2, 4}), (std::pair{TerminalPosition{2, 0}, TerminalPosition{2, 10}}));
    EXPECT_EQ(wordAt(emulator, {3, 1}), (std::pair{TerminalPosition{3, 0}, TerminalPosition{3, 4}}));
    EXPECT_FALSE(wordAt(emulator, {0, 2}));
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
