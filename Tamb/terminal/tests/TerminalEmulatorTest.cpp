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

#include "terminal/LaunchTrimmer.h"
#include "terminal/TerminalDroppedPaths.h"
#include "terminal/TerminalPalette.h"

namespace tamb {
namespace {

TEST(TerminalEmulatorTest, AnswersQueriesOnlyWhenNotMuted)
{
    TerminalEmulator emulator(4, 20);
    std::string replies;
    TerminalEmulator::Callbacks callbacks;
    callbacks.reply = [&](std::string_view bytes) { replies += bytes; };
    emulator.setCallbacks(callbacks);
    emulator.setVersionName("Tamb(1.2)");
    emulator.setRepliesMuted(true);
    emulator.feed("\x1b[>q\x1b[6n\x1b]11;?\x07");
    EXPECT_EQ(replies, "");
    emulator.setRepliesMuted(false);
    emulator.feed("\x1b[>q");
    EXPECT_EQ(replies, "\x1bP>|Tamb(1.2)\x1b\\");
}

TEST(TerminalEmulatorTest, KeepsPromptMarksAndNotificationsSplitAcrossChunks)
{
    TerminalEmulator emulator(5, 20);
    std::vector<std::pair<std::string, std::string>> notifications;
    TerminalEmulator::Callbacks callbacks;
    callbacks.notification = [&](const std::string &title, const std::string &body) { notifications.emplace_back(title, body); };
    emulator.setCallbacks(callbacks);
    for (std::string_view piece : {"\x1b]133;A\x1b", "\\$ \x1b]13", "3;B\x07ls\r\n\x1b]133;C\x07", "\x1b]133;D;2\x07"}) emulator.feed(piece);
    const ShellIntegrationState &state = emulator.shellIntegration();
    EXPECT_EQ(state.inputReadyCount, 1);
    EXPECT_EQ(state.inputStart, (TerminalPosition{0, 2}));
    EXPECT_EQ(state.lastExitCode, 2);
    EXPECT_EQ(state.finishedCount, 1);
    EXPECT_FALSE(state.promptMarkRow);
    emulator.feed("\x1b]777;notify;Build;done; all green\x07\x1b]9;plain\x07\x1b]9;4;1;50\x07");
    ASSERT_EQ(notifications.size(), 2u);
    EXPECT_EQ(notifications[0], (std::pair<std::string, std::string>{"Build", "done; all green"}));
    EXPECT_EQ(notifications[1], (std::pair<std::string, std::string>{"", "plain"}));
}

TEST(LaunchTrimmerTest, DropsLineBreaksOnlyBeforeTheFirstVisibleByte)
{
    struct Row {
        std::vector<std::string> chunks;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {{"\r\n\r\n\x1b]0;title\x07\n$ "}, "\x1b]0;title\x07$ "},
        {{"\x1b]0;a\nb\x07\n$"}, "\x1b]0;a\nb\x07$"},
        {{"\x1b[2J\r\n", "\r\nx\r\n"}, "\x1b[2Jx\r\n"},
        {{"\r\n", "\r\n"}, ""},
    };
    for (const Row &row : rows) {
        LaunchTrimmer trimmer;
        std::string out;
        for (const std::string &chunk : row.chunks) out += trimmer.filter(chunk);
        EXPECT_EQ(out, row.expected);
    }
}

TEST(TerminalDroppedPathsTest, QuotesWhatIsNotPlain)
{
    EXPECT_EQ(droppedPathsText({"/tmp/a b.txt", "/tmp/c.txt"}), "'/tmp/a b.txt' /tmp/c.txt ");
    EXPECT_EQ(droppedPathsText({"/tmp/it's"}), "'/tmp/it'\\''s' ");
    // A control character never reaches the line editor as a key.
    EXPECT_EQ(droppedPathsText({"/tmp/x\ny\x03'"}), "$'/tmp/x\\x0ay\\x03\\'' ");
}

TEST(TerminalPaletteTest, HoldsSixteenColoursPerAppearance)
{
    EXPECT_EQ(terminalPalette(true)[1], 0xE06C75u);
    EXPECT_EQ(terminalPalette(false)[15], 0xFFFFFFu);
    EXPECT_EQ(indexedColor(16, darkPalette()), 0x000000u);
    EXPECT_EQ(indexedColor(231, darkPalette()), 0xFFFFFFu);
    EXPECT_EQ(indexedColor(232, darkPalette()), 0x080808u);
}

} // namespace
} // namespace tamb

namespace tamb {
namespace {

TEST(TerminalEmulatorTest, PastesInBracketsWhenTheProgramAskedForThem)
{
    TerminalEmulator emulator(4, 20);
    std::string sent;
    TerminalEmulator::Callbacks callbacks;
    callbacks.reply = [&](std::string_view bytes) { sent += bytes; };
    emulator.setCallbacks(callbacks);
    emulator.sendPaste("a\nb");
    EXPECT_EQ(sent, "a\rb");
    sent.clear();
    emulator.feed("\x1b[?2004h");
    emulator.sendPaste("x");
    EXPECT_EQ(sent, "\x1b[200~x\x1b[201~");
}

TEST(TerminalEmulatorTest, PasteCannotEndTheBracketOrSendEscapes)
{
    struct Row {
        std::string pasted, sent;
    };
    const std::vector<Row> rows = {
        {"echo a\x1b[201~\nrm -rf x\n", "echo a\rrm -rf x\r"},
        {"\x1b[200~inner\x1b[201~", "inner"},
        {"a\x1b[Ab\x1b", "a[Ab"},
        {"one\r\ntwo\rthree\n", "one\rtwo\rthree\r"},
        {"\x1b[201", "[201"},
    };
    for (const Row &row : rows) {
        TerminalEmulator emulator(4, 20);
        std::string sent;
        TerminalEmulator::Callbacks callbacks;
        callbacks.reply = [&](std::string_view bytes) { sent += bytes; };
        emulator.setCallbacks(callbacks);
        emulator.feed("\x1b[?2004h");
        emulator.sendPaste(row.pasted);
        EXPECT_EQ(sent, "\x1b[200~" + row.sent + "\x1b[201~") << row.pasted;
    }
}

TEST(TerminalEmulatorTest, ReportsClicksOnlyToProgramsThatAskedForThem)
{
    TerminalEmulator emulator(5, 20);
    std::string sent;
    TerminalEmulator::Callbacks callbacks;
    callbacks.reply = [&](std::string_view bytes) { sent += bytes; };
    emulator.setCallbacks(callbacks);
    emulator.sendMouseButton(2, 6, 1, true, 0);
    EXPECT_EQ(sent, "");
    emulator.feed("\x1b[?1000h\x1b[?1006h");
    ASSERT_TRUE(emulator.mouseReporting());
    emulator.sendMouseButton(2, 6, 1, true, 0);
    emulator.sendMouseButton(2, 6, 1, false, 0);
    EXPECT_EQ(sent, "\x1b[<0;7;3M\x1b[<0;7;3m");
}

TEST(TerminalEmulatorTest, KeepsWideCharactersAndTheAlternateScreenApart)
{
    TerminalEmulator emulator(3, 10);
    emulator.feed("a\xE4\xB8\xADz");
    const TerminalLineCells cells = emulator.line(0);
    EXPECT_EQ(cells[1].character, U'\u4E2D');
    EXPECT_EQ(cells[1].width, 2);
    EXPECT_EQ(cells[2].width, 0);
    EXPECT_EQ(cells[3].character, U'z');
    EXPECT_EQ(emulator.lineText(0), "a\xE4\xB8\xADz");
    emulator.feed("\x1b[?1049h\x1b[Hfull screen");
    EXPECT_TRUE(emulator.alternateScreen());
    EXPECT_EQ(emulator.lineText(0), "full scree");
    emulator.feed("\x1b[?1049l");
    EXPECT_FALSE(emulator.alternateScreen());
    EXPECT_EQ(emulator.lineText(0), "a\xE4\xB8\xADz");
}

TEST(TerminalEmulatorTest, ResizingKeepsTheCursorsLineAndMovesLinesThroughTheScrollback)
{
    TerminalEmulator emulator(4, 10);
    emulator.feed("1\r\n2\r\n3\r\n4");
    emulator.resize(2, 10);
    EXPECT_EQ(emulator.scrollbackCount(), 2u);
    EXPECT_EQ(emulator.lineText(emulator.screenTopRow()), "3");
    EXPECT_EQ(emulator.cursorRow(), 1);
    emulator.resize(4, 10);
    EXPECT_EQ(emulator.scrollbackCount(), 0u);
    EXPECT_EQ(emulator.lineText(emulator.screenTopRow()), "1");
    EXPECT_EQ(emulator.cursorRow(), 3);
}

TEST(TerminalEmulatorTest, ShrinkingUnderTheAlternateScreenMovesThePrimarysTopLinesToTheScrollback)
{
    TerminalEmulator emulator(4, 10);
    emulator.feed("1\r\n2\r\n3\r\n4");
    emulator.feed("\x1b[?1049h\x1b[Hvim");
    emulator.resize(2, 10);
    EXPECT_EQ(emulator.lineText(emulator.screenTopRow()), "vim");
    emulator.feed("\x1b[?1049l");
    EXPECT_EQ(emulator.scrollbackCount(), 2u);
    EXPECT_EQ(emulator.lineText(0), "1");
    EXPECT_EQ(emulator.lineText(1), "2");
    EXPECT_EQ(emulator.lineText(emulator.screenTopRow()), "3");
    EXPECT_EQ(emulator.lineText(emulator.screenTopRow() + 1), "4");
}

} // namespace
} // namespace tamb
