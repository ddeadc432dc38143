#include "terminal/TerminalEmulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include <unistd.h>

namespace tamb {
namespace {

// Collects in `sent` what `emulator` answers the program.
void collectReplies(TerminalEmulator &emulator, std::string &sent)
{
    TerminalEmulator::Callbacks callbacks;
    callbacks.reply = [&sent](std::string_view bytes) { sent += bytes; };
    emulator.setCallbacks(callbacks);
}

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
    collectReplies(emulator, replies);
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

// The screen's lines that hold anything, top to bottom.
std::vector<std::string> shownLines(const TerminalEmulator &emulator)
{
    std::vector<std::string> lines;
    for (int64_t row = emulator.firstRow(); row < emulator.firstRow() + emulator.bufferLineCount(); ++row)
        if (std::string text = emulator.lineText(row); !text.empty()) lines.push_back(text);
    return lines;
}

std::string repeated(std::string_view piece, int count)
{
    std::string out;
    for (int n = 0; n < count; ++n) out += piece;
    return out;
}

TEST(TerminalEmulatorTest, ACSISequenceWithAnyNumberOfParametersLeavesTheTextAfterIt)
{
    struct Case {
        std::string name;
        std::string sequence;
        std::string shown = "ok";
    };
    const std::string sixteen = repeated(";", 16);
    const std::vector<Case> cases = {
        {"15 separators", "\x1b[" + repeated(";", 15) + "m"},
        {"16 separators", "\x1b[" + sixteen + "m"},
        {"17 separators", "\x1b[" + repeated(";", 17) + "m"},
        {"64 separators", "\x1b[" + repeated(";", 64) + "m"},
        {"1,000 separators", "\x1b[" + repeated(";", 1000) + "m"},
        {"1; a hundred times", "\x1b[" + repeated("1;", 100) + "m"},
        {"colons", "\x1b[38" + repeated(":", 40) + "m"},
        {"a leader", "\x1b[?" + repeated("1;", 40) + "h"},
        {"an intermediate", "\x1b[" + repeated("0;", 40) + " q"},
        {"digits past the cap", "\x1b[" + sixteen + repeated("9", 30) + ";" + repeated("9", 30) + "m"},
        // Bytes libvterm lets stand between the ESC and the [.
        {"after a second ESC", "\x1b\x1b[" + sixteen + "m"},
        {"after a NUL", std::string("\x1b\0[", 3) + sixteen + "m"},
        {"after a DEL", "\x1b\x7f[" + sixteen + "m"},
        {"after a byte from 0x80", "\x1b\x80[" + sixteen + "m"},
        {"after a bell", "\x1b\a[" + sixteen + "m"},
        {"after an intermediate byte", "\x1b([" + sixteen + "m"},
        {"in a DCS string", "\x1bP1\x1b[" + sixteen + "m"},
        // Controls inside the sequence act without ending it.
        {"a bell among the separators", "\x1b[" + repeated(";", 10) + "\a" + repeated(";", 10) + "m"},
        // An OSC cut out of the middle of a sequence ends it, as its ESC
        // would: the separators after it are text.
        {"an OSC among the separators", "\x1b[" + repeated(";", 15) + "\x1b]2;title\a" + sixteen + "m", sixteen + "mok"},
        {"an OSC among the separators after a NUL",
         "\x1b[" + repeated(";", 15) + std::string("\0", 1) + "\x1b]2;t\x1b\\" + sixteen + "m", sixteen + "mok"},
    };
    for (const Case &c : cases) {
        const std::string bytes = c.sequence + "ok";
        // Whole, and a byte at a time, as a slow pipe may hand it over.
        for (const bool byByte : {false, true}) {
            TerminalEmulator emulator(4, 40);
            if (byByte)
                for (char byte : bytes) emulator.feed(std::string_view(&byte, 1));
            else
                emulator.feed(bytes);
            EXPECT_EQ(shownLines(emulator), std::vector<std::string>{c.shown}) << c.name << (byByte ? ", a byte at a time" : "");
            EXPECT_EQ(emulator.cursorPosition(), (TerminalPosition{0, int(c.shown.size())}))
                << c.name << (byByte ? ", a byte at a time" : "");
        }
    }

    // Past the parameters it keeps, a sequence still does what its first
    // sixteen say: red, then the dropped resets change nothing.
    TerminalEmulator emulator(4, 40);
    emulator.feed("\x1b[31" + repeated(";31", 15) + repeated(";0", 30) + "mred\x1b[0m plain");
    EXPECT_EQ(emulator.lineText(0), "red plain");
    const TerminalLineCells cells = emulator.line(0);
    ASSERT_GE(cells.size(), 5u);
    EXPECT_EQ(cells[0].foreground, (TerminalColor{TerminalColor::Kind::Indexed, 1}));
    EXPECT_EQ(cells[4].foreground, TerminalColor{});

    // Semicolons that are text are text, however many.
    TerminalEmulator text(4, 80);
    text.feed("\x1b[1m" + repeated(";", 20) + "\x1b[0m" + repeated(";", 20));
    EXPECT_EQ(text.lineText(0), repeated(";", 40));

    // A reset in the middle of a sequence ends it: what follows is text.
    TerminalEmulator resetting(4, 40);
    resetting.feed("\x1b[" + repeated(";", 15));
    resetting.reset();
    resetting.feed(sixteen + "m");
    EXPECT_EQ(resetting.lineText(0), sixteen + "m");
}

// Output that libvterm would repeat for ever, or that would take its cursor
// past the left edge, is shown and the terminal goes on.
TEST(TerminalEmulatorTest, RepeatsOfNothingAndC1ControlsInTextLeaveTheTerminalWorking)
{
    const std::string c1 = "\xc2\x85", replacement = "\xef\xbf\xbd";
    struct Case {
        std::string name;
        std::string bytes;
        std::string line; // the first line then
        int column;       // the cursor's
    };
    const std::vector<Case> cases = {
        {"a repeat before any glyph", "\x1b[5bok", "ok", 2},
        {"a repeat after the screen alignment pattern", "\x1b#8\x1b[3b\x1b[2J\x1b[Hok", "ok", 2},
        {"a repeat of a combining mark printed alone", "ab\x1b[D\xcc\x81\x1b[3bok", "aok", 3},
        {"a repeat of a glyph", "x\x1b[3b", "xxxx", 4},
        {"a repeat of a wide glyph", "\xe4\xb8\xad\x1b[2b", "\xe4\xb8\xad\xe4\xb8\xad", 4},
        // A C1 control is left out; so is a lead byte cut off from its
        // continuation byte, which then stands alone for U+FFFD.
        {"a C1 control", "ab" + c1 + "x", "abx", 3},
        {"C1 controls in a row", c1 + c1 + c1 + "x", "x", 1},
        {"C1 controls, then a tab stop set", repeated(c1, 30) + "\x1bHok", "ok", 2},
        {"a C1 control, then a repeat", c1 + "\x1b[3bok", "ok", 2},
        {"a C1 control cut by a sequence", "\xc2\x1b[1m\x85ok", replacement + "ok", 3},
        {"a C1 control cut by a control", "\xc2\a\x85ok", replacement + "ok", 3},
        {"a C1 control cut by a chunk of text", "\xc2x\x85ok", "x" + replacement + "ok", 4},
        // A DCS string is not text: the byte after it begins nothing.
        {"a lead byte in a DCS string", "\x1bP\xc2\x1b\\\x85ok", replacement + "ok", 3},
        {"U+00A9", "\xc2\xa9", "\xc2\xa9", 1},
        {"U+00A9 after a lead byte", "\xc2\xc2\xa9", "\xc2\xa9", 1},
    };
    for (const Case &c : cases) {
        for (const bool byByte : {false, true}) {
            const std::string name = c.name + (byByte ? ", a byte at a time" : "");
            // On a thread of its own: a feed that never returns fails the
            // test instead of holding it (its emulator is left to it).
            auto *emulator = new TerminalEmulator(4, 80);
            std::promise<void> fed;
            std::future<void> done = fed.get_future();
            std::thread([emulator, bytes = c.bytes, byByte, fed = std::move(fed)]() mutable {
                if (byByte)
                    for (char byte : bytes) emulator->feed(std::string_view(&byte, 1));
                else
                    emulator->feed(bytes);
                fed.set_value();
            }).detach();
            if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
                ADD_FAILURE() << name << ": the feed never returned";
                continue;
            }
            EXPECT_EQ(emulator->lineText(0), c.line) << name;
            EXPECT_EQ(emulator->cursorPosition(), (TerminalPosition{0, c.column})) << name;
            delete emulator;
        }
    }
}

// However the pseudo-terminal's reads cut a program's output, it shows the
// same: a character cut off at the end of one read waits for the next, and
// one cut short by other bytes shows U+FFFD wherever it stands.
TEST(TerminalEmulatorTest, OutputShowsTheSameHoweverItIsCut)
{
    const std::string replacement = "\xef\xbf\xbd";
    struct Case {
        std::string bytes;
        std::string line; // the first line then
    };
    const std::vector<Case> cases = {
        {"x\xce\xe4[", "x" + replacement + replacement + "["},
        {"a\xe4\xb8[b", "a" + replacement + "[b"},
        {"\xf0\x9f\x98x\xe2\x82\xac", replacement + "x\xe2\x82\xac"},
        {"\xe4\xb8\xad\xe6\x96\x87", "\xe4\xb8\xad\xe6\x96\x87"},
        {"t\xe4\x1b[1mu", "t" + replacement + "u"},
        {"\xe4\x07u", replacement + "u"},
        {"x\x85y", "x" + replacement + "y"},
        // Lead bytes in a row, a read ending between two of them (the
        // sequence after them shows nothing).
        {repeated("\xc3", 4) + "\xc3\xa4" + repeated("\xc3", 9) + "`" + repeated("\xc3", 7) + "\x1b([+",
         repeated(replacement, 4) + "\xc3\xa4" + repeated(replacement, 9) + "`" + repeated(replacement, 7)},
        // A combining mark after a glyph in the last column joins it, in the
        // read of the glyph or in a read of its own: the insert (ICH) after
        // it pushes both off the line. Without autowrap; after U+FFFD; after
        // a glyph of a character set that is not UTF-8 (plain ASCII), and
        // after one a single shift takes.
        {std::string(39, 'x') + "D\xcc\x81\x1b[@b", std::string(39, 'x')},
        {"\x1b[?7l" + std::string(39, 'x') + "D\xcc\x81", std::string(39, 'x') + "D\xcc\x81"},
        {std::string(39, 'x') + "\xff\xcc\x81", std::string(39, 'x') + replacement + "\xcc\x81"},
        {"\x1b(B" + std::string(39, 'x') + "D\xcc\x81", std::string(39, 'x') + "D\xcc\x81"},
        {std::string(39, 'x') + "\x1bN\xc3\xa4\xcc\x81", std::string(39, 'x') + "\xc3\xa4\xcc\x81"},
        // In the line-drawing set, ASCII after a UTF-8 character is drawn in
        // the set whether it comes in that character's read or not.
        {"\x1b(0\xe2\x94\x80qx\xc3\xa4v", "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x82\xc3\xa4\xe2\x94\xb4"},
    };
    for (const Case &c : cases) {
        const std::string name = ::testing::PrintToString(c.bytes);
        TerminalEmulator whole(4, 40);
        whole.feed(c.bytes);
        EXPECT_EQ(whole.lineText(0), c.line) << name;
        for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
            TerminalEmulator twoReads(4, 40);
            twoReads.feed(std::string_view(c.bytes).substr(0, cut));
            twoReads.feed(std::string_view(c.bytes).substr(cut));
            EXPECT_EQ(twoReads.lineText(0), c.line) << name << " cut at " << cut;
            EXPECT_EQ(twoReads.cursorPosition(), whole.cursorPosition()) << name << " cut at " << cut;
        }
    }
}

// libvterm reads up to two bytes past a write that ends a string sequence:
// output that ends one at the very end of the caller's memory is read no
// further than its bytes (the sanitizer build reports a read past them).
TEST(TerminalEmulatorTest, AStringSequenceEndingTheOutputIsReadNoFurther)
{
    const std::string output = "\x1bPE\r|Tamb(1.2\v\v\v\v\v\v\v\v\v\v\v\v\v)\x1b\\";
    for (size_t piece = 1; piece <= output.size(); ++piece) {
        TerminalEmulator emulator(4, 40);
        for (size_t at = 0; at < output.size(); at += piece) {
            const size_t length = std::min(piece, output.size() - at);
            // Exactly the piece's bytes, with nothing after them.
            const std::unique_ptr<char[]> bytes(new char[length]);
            std::memcpy(bytes.get(), output.data() + at, length);
            emulator.feed(std::string_view(bytes.get(), length));
        }
        emulator.feed("ok");
        EXPECT_EQ(emulator.lineText(emulator.cursorPosition().row), "ok") << "pieces of " << piece;
    }
}

// A line made double-width (DECDWL) holds half as many columns, and the
// cursor may stand beyond them: an insert, delete or erase there reaches no
// cell past the line's end and leaves the text before it.
TEST(TerminalEmulatorTest, EditsBeyondTheEndOfADoubleWidthLineChangeNothing)
{
    for (const std::string edit : {"\x1b[@", "\x1b[3@", "\x1b[P", "\x1b[X", "\x1b[K", "\x1b[1K"}) {
        TerminalEmulator emulator(4, 40);
        // The line is made double-width with the cursor in its last quarter.
        emulator.feed("abc\x1b[1;30H\x1b#6" + edit + "\r\nnext");
        const std::string name = ::testing::PrintToString(edit);
        EXPECT_EQ(emulator.lineText(1), "next") << name;
        if (edit != "\x1b[1K") {
            EXPECT_EQ(emulator.lineText(0).substr(0, 3), "abc") << name;
        }
    }
}

// What a restart shows of a terminal: its stored dump fed into a fresh one.
TEST(TerminalEmulatorTest, TheDumpRedrawsEveryCellInItsOwnColumn)
{
    struct Case {
        std::string name;
        std::string bytes;
        // A blank the dump writes before a glyph comes back as a space:
        // such lines are compared by their text and their cells' widths.
        bool sameCells = true;
    };
    const std::vector<Case> cases = {
        // The mark lands on the "b" the cursor went back to; "cd" follow it.
        {"after a glyph", "ab\x1b[D\xcc\x81\x1b[Ccd"},
        // The alignment pattern leaves no glyph before the first column.
        {"at the start of a line", "\x1b#8\xcc\x81\x1b[C\x1b[2;1H"},
        // A wide glyph repeated up to the right edge: the last repeat has
        // one column left.
        {"a wide glyph repeated past the right edge", "abc\xe4\xb8\xad\x1b[9b\r\nnext"},
        // Without autowrap, the glyphs after a full line of wide ones land
        // on the last column, over the second half of the last of them.
        {"a glyph over a wide one's second half", "\x1b[?7la\xe4\xb8\xad\x1b[9bxy\r\nnext", false},
        // And over a first half, moved to by the cursor.
        {"a glyph over a wide one's first half", "\xe4\xb8\xad\xe4\xb8\xad\x1b[1;3Hx\r\nnext", false},
        // A wide glyph over the halves of two others.
        {"a wide glyph across two", "\xe4\xb8\xad\xe4\xb8\xad\x1b[1;2H\xe6\x96\x87\r\nnext", false},
        // An insert (ICH) pushes a wide glyph's second half off the line;
        // a delete (DCH) at a second half, and an insert there.
        {"a wide glyph pushed half off the line", "ab" + repeated("\xe4\xb8\xad", 5) + "\x1b[1G\x1b[@\r\nnext", false},
        {"a second half deleted", "\xe4\xb8\xad\xe4\xb8\xad\x1b[1;2H\x1b[P\r\nnext", false},
        {"a blank inserted at a second half", "\xe4\xb8\xad\xe4\xb8\xad\x1b[1;2H\x1b[@\r\nnext", false},
    };
    for (const Case &c : cases) {
        TerminalEmulator shown(4, 12);
        shown.feed(c.bytes);
        TerminalEmulator restored(4, 12);
        restored.setRepliesMuted(true);
        restored.feed(shown.dump(100, 65536));
        const auto widths = [](const TerminalLineCells &line) {
            std::string out;
            for (const TerminalCell &cell : line) out += char('0' + cell.width);
            return out;
        };
        for (int64_t row = 0; row < 2; ++row) {
            if (c.sameCells) EXPECT_EQ(restored.line(row), shown.line(row)) << c.name << ", row " << row;
            else EXPECT_EQ(widths(restored.line(row)), widths(shown.line(row))) << c.name << ", row " << row;
            EXPECT_EQ(restored.lineText(row), shown.lineText(row)) << c.name << ", row " << row;
        }
    }
    TerminalEmulator emulator(4, 12);
    emulator.feed("ab\x1b[D\xcc\x81\x1b[Ccd");
    EXPECT_EQ(emulator.lineText(0), "a \xcc\x81" "cd");
    // What is drawn: the half a glyph covers takes the other half with it.
    TerminalEmulator halves(4, 12);
    halves.feed("\xe4\xb8\xad\xe4\xb8\xad\x1b[1;3Hx\r\n\xe4\xb8\xad\xe4\xb8\xad\x1b[2;2H\xe6\x96\x87");
    EXPECT_EQ(halves.lineText(0), "\xe4\xb8\xadx");
    EXPECT_EQ(halves.lineText(1), " \xe6\x96\x87");
    TerminalEmulator moved(4, 12);
    moved.feed("ab" + repeated("\xe4\xb8\xad", 5) + "\x1b[1G\x1b[@\r\n\xe4\xb8\xad\xe4\xb8\xad\x1b[2;2H\x1b[P\r\n"
               "\xe4\xb8\xad\xe4\xb8\xad\x1b[3;2H\x1b[@");
    EXPECT_EQ(moved.lineText(0), " ab" + repeated("\xe4\xb8\xad", 4));
    EXPECT_EQ(moved.lineText(1), " \xe4\xb8\xad");
    EXPECT_EQ(moved.lineText(2), "   \xe4\xb8\xad");
}

TEST(TerminalEmulatorTest, TheCommandLineIsEmptyOnlyWithNothingTypedAfterTheInputMark)
{
    const std::string prompt = "\x1b]133;A\x07$ \x1b]133;B\x07";
    // A right-hand prompt as zsh draws it, before its input mark.
    const std::string rightPrompt = "\x1b]133;A\x07% \x1b[K\x1b[72CRIGHT\x1b[77D\x1b]133;B\x07";
    struct Case {
        std::string name;
        std::string bytes;
        bool empty;
    };
    const std::vector<Case> cases = {
        {"no marks", "$ ", false},
        {"a fresh prompt", prompt, true},
        {"text typed", prompt + "touch ", false},
        {"text typed, the cursor back at the start", prompt + "touch \b\b\b\b\b\b", false},
        {"text typed and erased", prompt + "touch \b\b\b\b\b\b      \b\b\b\b\b\b", true},
        {"a right-hand prompt", rightPrompt, true},
        {"a right-hand prompt and text typed", rightPrompt + "touch ", false},
        {"a right-hand prompt and text typed and erased", rightPrompt + "rm \b\b\b   \b\b\b", true},
        // readline going back to the start draws the prompt again, input mark
        // and all, with the typing after it.
        {"the line drawn again with the text", prompt + "touch \r$ \x1b]133;B\x07", false},
        {"the line drawn again, erased", prompt + "touch \r$ \x1b]133;B\x07\x1b[K", true},
        {"a listing under the line", prompt + "\x1b" "7\r\nfile-one  file-two\x1b" "8", false},
        {"a command started", prompt + "ls\r\n\x1b]133;C\x07", false},
        {"the next prompt", prompt + "ls\r\n\x1b]133;C\x07one\r\n\x1b]133;D;0\x07" + prompt, true},
    };
    for (const Case &c : cases) {
        TerminalEmulator emulator(6, 80);
        emulator.feed(c.bytes);
        EXPECT_EQ(emulator.commandLineEmpty(), c.empty) << c.name;
    }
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
    collectReplies(emulator, sent);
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
        collectReplies(emulator, sent);
        emulator.feed("\x1b[?2004h");
        emulator.sendPaste(row.pasted);
        EXPECT_EQ(sent, "\x1b[200~" + row.sent + "\x1b[201~") << row.pasted;
    }
}

TEST(TerminalEmulatorTest, ReportsClicksOnlyToProgramsThatAskedForThem)
{
    TerminalEmulator emulator(5, 20);
    std::string sent;
    collectReplies(emulator, sent);
    emulator.sendMouseButton(2, 6, 1, true, 0);
    EXPECT_EQ(sent, "");
    emulator.feed("\x1b[?1000h\x1b[?1006h");
    ASSERT_TRUE(emulator.mouseReporting());
    emulator.sendMouseButton(2, 6, 1, true, 0);
    emulator.sendMouseButton(2, 6, 1, false, 0);
    EXPECT_EQ(sent, "\x1b[<0;7;3M\x1b[<0;7;3m");
}

// What a program left on (it crashed, or was killed) is off after a reset:
// clicks are no longer reported to it, the screen is the main one again,
// the cursor shows, and a paste comes without brackets.
TEST(TerminalEmulatorTest, AResetTurnsOffWhatAProgramLeftOn)
{
    struct Row {
        const char *name;
        const char *left;
    };
    const Row rows[] = {
        {"clicks reported", "\x1b[?1000h"},
        {"drags reported", "\x1b[?1002h\x1b[?1006h"},
        {"every motion reported", "\x1b[?1003h"},
        {"the alternate screen", "\x1b[?1049h\x1b[Hfull screen"},
        {"a hidden cursor", "\x1b[?25l"},
        {"bracketed paste", "\x1b[?2004h"},
        {"all of them", "\x1b[?1000h\x1b[?1049h\x1b[?25l\x1b[?2004h"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TerminalEmulator emulator(5, 20);
        std::string sent;
        collectReplies(emulator, sent);
        emulator.feed("before");
        emulator.feed(row.left);
        emulator.reset();
        EXPECT_FALSE(emulator.mouseReporting());
        EXPECT_FALSE(emulator.alternateScreen());
        EXPECT_TRUE(emulator.cursorVisible());
        emulator.sendMouseButton(2, 6, 1, true, 0);
        emulator.sendPaste("pasted");
        EXPECT_EQ(sent, "pasted") << "no click report and no brackets";
        emulator.feed("after");
        EXPECT_EQ(emulator.lineText(emulator.screenTopRow()), "after");
    }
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

// Narrowing and widening again, as a pane dragged narrow for a moment or
// a view laid out small before its pane placed it: the text comes back
// whole, the screen's and the scrollback's, unless the program erased it.
TEST(TerminalEmulatorTest, NarrowingKeepsTheTextBeyondTheEdgeUntilTheProgramErasesIt)
{
    const std::string numbers = "100 101 102 103 104 105 106 107 108 109 110 111 112 113 114 115 116 117 118 119";
    struct Row {
        const char *name;
        std::string whileNarrow; // fed at 6 columns
        std::vector<std::string> lines; // the first lines at 80 columns again
    };
    const std::vector<Row> rows = {
        {"nothing written", "", {numbers, "$ ls", "one two three four five"}},
        {"a line erased to its end", "\x1b[2;1H\x1b[K", {numbers, "", "one two three four five"}},
        {"a line erased from its third cell", "\x1b[3;3H\x1b[K", {numbers, "$ ls", "on"}},
        {"characters inserted", "\x1b[2;1H\x1b[2@", {numbers, "  $ ls", "one two three four five"}},
        {"characters deleted", "\x1b[3;1H\x1b[D\x1b[P", {numbers, "$ ls", "ne tw"}},
        {"the screen erased", "\x1b[2J", {"", "", ""}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TerminalEmulator emulator(4, 80);
        emulator.feed(numbers + "\r\n$ ls\r\none two three four five\r\n");
        emulator.resize(4, 6);
        EXPECT_EQ(emulator.lineText(0), "100 10") << "the grid shows what fits";
        EXPECT_EQ(emulator.line(0).size(), 6u);
        emulator.feed(row.whileNarrow);
        emulator.resize(4, 80);
        for (size_t i = 0; i < row.lines.size(); ++i) EXPECT_EQ(emulator.lineText(emulator.screenTopRow() + int64_t(i)), row.lines[i]) << i;
    }

    // Lines that reach the scrollback while the terminal is narrow, and
    // those of the alternate screen, keep theirs too.
    TerminalEmulator emulator(3, 40);
    emulator.feed("first line of forty characters, or near\r\nsecond line\r\nthird");
    emulator.resize(2, 5);
    emulator.feed("\r\nx");
    emulator.resize(3, 40);
    EXPECT_EQ(emulator.lineText(0), "first line of forty characters, or near");
    EXPECT_EQ(emulator.lineText(1), "second line");
    emulator.feed("\x1b[?1049h\x1b[Hfull screen program");
    emulator.resize(3, 4);
    emulator.resize(3, 40);
    EXPECT_EQ(emulator.lineText(emulator.screenTopRow()), "full screen program");
}

// The terminal knows which of its lines it wrapped at the right edge: the
// ones a line feed, a cursor movement or an erase began are lines of their
// own, a full one above them or not. A shell's line that exactly fills the
// width (readline wraps its cursor onto the next row with a blank, goes
// back up and ends the line with a line feed) leaves the next row to the
// command's output.
TEST(TerminalEmulatorTest, KnowsWhichLinesItWrappedOnTheScreenAndInTheScrollback)
{
    struct Case {
        const char *name;
        std::string bytes;
        std::vector<int64_t> continuing; // absolute rows that go on from the row above
        bool byteByByte = false;
    };
    const std::string full = "0123456789";
    const std::vector<Case> cases = {
        {"a line wrapped at the edge", full + "abc", {1}},
        {"the same line cut into single bytes", full + "abc", {1}, true},
        {"a full line ended by a line feed", full + "\r\nabc", {}},
        {"a shell's command line that exactly fills the width",
         "$ ls ab.cd \r\x1b[A" + repeated("\x1b[C", 9) + "\x1b[Kd\r\nab.cd\r\n$ ", {}},
        {"a wide glyph that does not fit at the edge", "012345678\xe4\xb8\xad", {1}},
        {"a line wrapped at the bottom, the top row gone to the scrollback", "a\r\nb\r\nc\r\n" + full + "abc", {4}},
        {"the wrapped row erased by the program writing there", full + "abc\x1b[2K", {1}},
        {"the wrapped line's end erased", full + "abc\x1b[A\x1b[5G\x1b[K", {}},
        {"the wrapped row written over from its start after a carriage return", full + "abc\rxyz", {1}},
        {"the wrapped row written over after the cursor left it", full + "abc\x1b[A\x1b[B\rxyz", {}},
        {"a shell's line typed up to the edge and on", "$ ls ab.cd \rxyz", {1}},
        // zsh clears the row it wrapped onto before it goes on there, and
        // at the end of a line exactly as wide leaves it blank.
        {"zsh's line typed up to the edge and on", "$ ls ab.cd \r\x1b[K\x1b[Kxyz", {1}},
        {"zsh's command line that exactly fills the width", "$ ls ab.cd \r\x1b[K\x1b[K\r\r\nab.cd\r\n$ ", {1}},
        {"the wrapped row erased after the cursor left it", full + "abc\x1b[A\x1b[B\r\x1b[K", {}},
        {"the wrapped row written on after it", full + "abc\x1b[2;5Hxyz", {1}},
        {"the screen cleared", full + "abc\x1b[H\x1b[2J", {}},
        {"a line inserted above the wrapped line", full + "abc\x1b[1;1H\x1b[L", {2}},
        {"a line inserted between its rows", full + "abc\x1b[2;1H\x1b[L", {}},
        {"a line deleted above it", "x\r\ny\r\n" + full + "abc\x1b[1;1H\x1b[M", {3}},
        {"a line feed without a carriage return after a full line", "\x1b[20h" + full + "\nabc", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TerminalEmulator emulator(4, 10);
        if (c.byteByByte)
            for (char byte : c.bytes) emulator.feed(std::string_view(&byte, 1));
        else
            emulator.feed(c.bytes);
        std::vector<int64_t> continuing;
        for (int64_t row = emulator.firstRow(); row < emulator.firstRow() + emulator.bufferLineCount(); ++row)
            if (emulator.continuesLineAbove(row)) continuing.push_back(row);
        std::string shown;
        for (int64_t row = emulator.firstRow(); row < emulator.firstRow() + emulator.bufferLineCount(); ++row)
            shown += emulator.lineText(row) + "|";
        EXPECT_EQ(continuing, c.continuing) << shown;
    }

    // A copy of a wrapped line is one line, the blank where it wrapped
    // included; a restart's redraw wraps it at the same place.
    TerminalEmulator emulator(4, 10);
    emulator.feed("012345678 abc\r\nnext");
    EXPECT_EQ(emulator.text({0, 0}, {2, 4}), "012345678 abc\nnext");
    TerminalEmulator restored(4, 10);
    restored.setRepliesMuted(true);
    restored.feed(emulator.dump(100, 65536));
    EXPECT_TRUE(restored.continuesLineAbove(1));
    EXPECT_FALSE(restored.continuesLineAbove(2));
    EXPECT_EQ(restored.text({0, 0}, {2, 4}), "012345678 abc\nnext");

    // At another width the rows no longer make one line (nothing reflows):
    // narrower, the line's end is out of sight; wider, blanks follow it.
    for (int width : {6, 12}) {
        emulator.resize(4, width);
        EXPECT_FALSE(emulator.continuesLineAbove(1)) << width;
    }
    emulator.resize(4, 10);
    EXPECT_TRUE(emulator.continuesLineAbove(1));

    // Pushed into the scrollback and back by a resize, the line keeps it.
    emulator.resize(2, 10);
    emulator.feed("\r\nmore\r\nlines");
    ASSERT_EQ(emulator.screenTopRow(), 3);
    EXPECT_TRUE(emulator.continuesLineAbove(1));
    emulator.resize(4, 10);
    ASSERT_EQ(emulator.screenTopRow(), 1) << "the wrapped line across the scrollback's end";
    EXPECT_TRUE(emulator.continuesLineAbove(1));
    EXPECT_FALSE(emulator.continuesLineAbove(2));
}

// The folder a shell reports (OSC 7) counts only when it is on this machine:
// a shell over ssh reporting its own folder names none here.
TEST(TerminalEmulatorTest, TakesTheReportedFolderOnlyOnThisHost)
{
    char name[256] = {};
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    const std::string host = name;
    struct Row {
        std::string report;
        std::optional<std::string> folder;
    };
    const std::vector<Row> rows = {
        {"file://" + host + "/tmp/a%20b/%C3%A9", "/tmp/a b/\xC3\xA9"},
        {"file:///tmp/empty-host", "/tmp/empty-host"},
        {"file://localhost/tmp/local", "/tmp/local"},
        {"file://LocalHost/tmp/case", "/tmp/case"},
        {"/tmp/bare", "/tmp/bare"},
        {"file://elsewhere.invalid/tmp/remote", std::nullopt},
        {"file://" + host + "x/tmp/longer-name", std::nullopt},
        {"file://" + host, std::nullopt},
        {"file://" + host + "/tmp/cut%00/etc", std::nullopt},
        {"relative/folder", std::nullopt},
    };
    for (const Row &row : rows) {
        TerminalEmulator emulator(3, 20);
        std::optional<std::string> reported;
        TerminalEmulator::Callbacks callbacks;
        callbacks.directoryChanged = [&](const std::string &path) { reported = path; };
        emulator.setCallbacks(callbacks);
        emulator.feed("\x1b]7;" + row.report + "\x07");
        EXPECT_EQ(reported, row.folder) << row.report;
    }
}

} // namespace
} // namespace tamb
