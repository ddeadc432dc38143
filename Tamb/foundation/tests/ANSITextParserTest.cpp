/*
 * Checks ANSITextParser from four sides: tables of short inputs, the style each text run carries,
 * the helpers that turn a whole text into plain or rendered text, and long, split or random input.
 * A parse gives operations and the number of bytes consumed; bytes beyond that number are an
 * unfinished tail, which the caller puts before the next piece. The parser object carries the
 * style from one parse to the next, so most tests start with a fresh one. Expected colours come
 * from testStyles(), which both the parses and the expectations use.
 */
#include "foundation/ANSITextParser.h"
#include "foundation/Utf8.h"
#include "foundation/testing/RandomSeed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <sstream>

namespace tamb {

namespace {

using Parser = ANSITextParser;

// The palette entries differ only in red, entry 1 having 1/16 and entry 15 having 15/16, so a
// wrong index shows up as an unequal colour. The default foreground equals none of them.
ANSIStyles testStyles()
{
    ANSIStyles styles;
    for (int i = 0; i < 16; ++i) styles.palette[static_cast<std::size_t>(i)] = RGBColor{i / 16.0, 0.5, 0.25, 1};
    styles.defaultForeground = RGBColor{0.1, 0.2, 0.3, 1};
    return styles;
}

const char *faceName(ANSIFontFace face)
{
    switch (face) {
    case ANSIFontFace::Regular: return "regular";
    case ANSIFontFace::Bold: return "bold";
    case ANSIFontFace::Italic: return "italic";
    case ANSIFontFace::BoldItalic: return "boldItalic";
    }
    // Reached only by a value outside the enum, which the switch, having no default, lets through.
    return "?";
}

// A readable dump of the operations: text runs as [text], carriage returns
// as <CR>. Styles are checked separately where they matter.
std::string dump(const std::vector<Parser::Op> &ops)
{
    // Each run has its own brackets, so "[a][b]" and "[ab]" differ: the dump shows where runs
    // split as well as what they say. No operations give an empty string.
    std::string out;
    for (const Parser::Op &op : ops) {
        if (const auto *run = std::get_if<Parser::TextRun>(&op))
            out += "[" + run->text + "]";
        else
            out += "<CR>";
    }
    return out;
}

struct ParseRow {
    const char *name;
    std::string input;
    std::string expectedOps;
    // In bytes, not characters. Less than the input's length means the rest waits for more input.
    std::size_t expectedConsumed;
};

// gtest finds this by the argument's type and shows the row's name in listings and failures;
// without it the row would appear as raw bytes.
void PrintTo(const ParseRow &row, std::ostream *out)
{
    *out << row.name;
}

class ANSIParseTable : public ::testing::TestWithParam<ParseRow> {};

TEST_P(ANSIParseTable, OpsAndConsumedCount)
{
    const ParseRow &row = GetParam();
    Parser parser;
    const auto result = parser.parse(row.input, testStyles());
    EXPECT_EQ(dump(result.ops), row.expectedOps);
    EXPECT_EQ(result.consumed, row.expectedConsumed);
}

// The rows pass no name generator, so gtest numbers the tests by position and a row put in the
// middle renumbers those after it. SgrSplitsRuns consumes 7 + 3 + 4 = 14 bytes. IncompleteCsiWaits
// consumes only the x, leaving the whole escape for the next parse. In
// CharsetDesignationLeavesThirdScalar the escape takes two characters and the B shows as text.
// EscapeBeforeMultibyteScalar drops both bytes of the scalar after the escape, since half of it
// would be invalid text.
INSTANTIATE_TEST_SUITE_P(
    Rows, ANSIParseTable,
    ::testing::Values(
        ParseRow{"CrLfJoinsIntoLineFeed", "a\r\nb", "[a\nb]", 4},
        ParseRow{"BareCarriageReturn", "a\rb", "[a]<CR>[b]", 3},
        ParseRow{"TrailingCarriageReturnWaits", "abc\r", "[abc]", 3},
        ParseRow{"IncompleteCsiWaits", "x\x1b[31", "[x]", 1},
        ParseRow{"LoneEscapeWaits", "x\x1b", "[x]", 1},
        ParseRow{"SgrSplitsRuns", "\x1b[1;31mred\x1b[0m", "[red]", 14},
        ParseRow{"PrivateModeDropped", "\x1b[?25l", "", 6},
        ParseRow{"OscEndedByBell", "\x1b]0;title\x07", "", 10},
        ParseRow{"OscEndedByStringTerminator", "a\x1b]8;;http://x\x1b\\b", "[a][b]", 17},
        ParseRow{"IncompleteOscWaits", "a\x1b]0;tit", "[a]", 1},
        ParseRow{"OscEscapeAtEndWaits", "a\x1b]0;t\x1b", "[a]", 1},
        ParseRow{"CharsetDesignationLeavesThirdScalar", "\x1b(B", "[B]", 3},
        ParseRow{"CursorMovementDropped", "a\x1b[2Kb\x1b[10;3Hc", "[a][b][c]", 14},
        ParseRow{"ControlsKeptAsText", "a\tb\x08\x07", "[a\tb\x08\x07]", 5},
        ParseRow{"InvalidUtf8BecomesReplacement", "a\xFF\xC0z", "[a\xEF\xBF\xBD\xEF\xBF\xBDz]", 4},
        ParseRow{"TruncatedUtf8AtEndWaits", "ok\xE2\x82", "[ok]", 2},
        ParseRow{"ValidUtf8Kept", "\xE2\x82\xAC \xF0\x9F\x98\x80", "[\xE2\x82\xAC \xF0\x9F\x98\x80]", 8},
        // A CSI broken by a line feed can never complete: it is dropped up
        // to the line feed, and the rest of the output still shows.
        ParseRow{"MalformedCsiDropped", "\x1b[1\nX", "[\nX]", 5},
        ParseRow{"OscAbandonedByNewEscape", "\x1b]0;t\x1b[1mX", "[X]", 10},
        ParseRow{"EscapeBeforeMultibyteScalar", "\x1b\xC3\xA9x", "[x]", 4}));

TEST(ANSITextParser, BoldRedRunThenReset)
{
    Parser parser;
    const ANSIStyles styles = testStyles();
    const auto result = parser.parse("\x1b[1;31mred\x1b[0m", styles);
    // Stops the test here on a wrong count, as the next line reads the first operation.
    ASSERT_EQ(result.ops.size(), 1u);
    const auto &run = std::get<Parser::TextRun>(result.ops[0]);
    EXPECT_EQ(run.face, ANSIFontFace::Bold) << faceName(run.face);
    // Codes 30 to 37 choose palette entries 0 to 7, so 31 is entry 1.
    EXPECT_EQ(run.foreground, styles.palette[1]);
    EXPECT_FALSE(run.background);
    EXPECT_FALSE(run.underline);
    // The closing reset leaves nothing behind: the used parser equals a new one in all that its
    // comparison covers.
    EXPECT_EQ(parser, Parser{});
}

TEST(ANSITextParser, RunCarriesStyleInForceWhenTextArrived)
{
    Parser parser;
    const ANSIStyles styles = testStyles();
    // Each sequence changes only what it names. 3;4;42 sets italic, underline and background entry
    // 42 - 40 = 2; 1 adds bold to the italic; 22;23;24;49 take the four away one by one. Runs that
    // shared the parser's final style would all look like d.
    const auto result = parser.parse("a\x1b[3;4;42mb\x1b[1mc\x1b[22;23;24;49md", styles);
    ASSERT_EQ(dump(result.ops), "[a][b][c][d]");
    const auto &a = std::get<Parser::TextRun>(result.ops[0]);
    const auto &b = std::get<Parser::TextRun>(result.ops[1]);
    const auto &c = std::get<Parser::TextRun>(result.ops[2]);
    const auto &d = std::get<Parser::TextRun>(result.ops[3]);
    EXPECT_EQ(a.face, ANSIFontFace::Regular);
    // A run has a colour even when the parser has none set: the default foreground is filled in.
    // The background stays empty instead.
    EXPECT_EQ(a.foreground, styles.defaultForeground);
    EXPECT_EQ(b.face, ANSIFontFace::Italic);
    EXPECT_TRUE(b.underline);
    EXPECT_EQ(b.background, styles.palette[2]);
    EXPECT_EQ(c.face, ANSIFontFace::BoldItalic);
    EXPECT_EQ(d.face, ANSIFontFace::Regular);
    EXPECT_FALSE(d.underline);
    EXPECT_FALSE(d.background);
}

struct SgrRow {
    const char *name;
    std::string sequence;
    // Empty means no colour is set and the default applies.
    std::optional<RGBColor> foreground;
    std::optional<RGBColor> background;
    bool bold;
};

void PrintTo(const SgrRow &row, std::ostream *out)
{
    *out << row.name;
}

class ANSISgrTable : public ::testing::TestWithParam<SgrRow> {};

// The sequences hold no text, so the style is read from the parser itself and not from a run.
TEST_P(ANSISgrTable, StyleAfterSequence)
{
    const SgrRow &row = GetParam();
    Parser parser;
    const auto result = parser.parse(row.sequence, testStyles());
    EXPECT_EQ(result.consumed, row.sequence.size());
    EXPECT_EQ(parser.foreground, row.foreground);
    EXPECT_EQ(parser.background, row.background);
    EXPECT_EQ(parser.bold, row.bold);
}

const ANSIStyles sgrStyles = testStyles();
// The colour with all three channels at `value` of 255, for the grey ramp's rows.
RGBColor grey(int value)
{
    return RGBColor{value / 255.0, value / 255.0, value / 255.0, 1};
}

// Indexes 16 to 231 form a 6x6x6 cube: 196 = 16 + 36 * 5 is full red, 17 = 16 + 1 is the first
// blue step, 95. From 232 on come greys: 244 gives 8 + 10 * 12 = 128. Rows that expect a default
// first set a colour or bold where the test must show that it was cleared. An unreadable or
// overflowing field counts as 0, which resets all. After 38, the unknown kind 7 ends the sequence,
// so the 1 behind it does not set bold.
INSTANTIATE_TEST_SUITE_P(
    Rows, ANSISgrTable,
    ::testing::Values(
        SgrRow{"Cube196IsPureRed", "\x1b[38;5;196m", RGBColor{1, 0, 0, 1}, std::nullopt, false},
        SgrRow{"Grey244", "\x1b[38;5;244m", grey(128), std::nullopt, false},
        SgrRow{"IndexOutOfRangeIsDefault", "\x1b[31m\x1b[38;5;300m", std::nullopt, std::nullopt, false},
        SgrRow{"NegativeIndexIsDefault", "\x1b[31m\x1b[38;5;-1m", std::nullopt, std::nullopt, false},
        SgrRow{"LowIndexIsPalette", "\x1b[48;5;9m", std::nullopt, sgrStyles.palette[9], false},
        SgrRow{"CubeCorner", "\x1b[48;5;17m", std::nullopt, RGBColor{0, 0, 95 / 255.0, 1}, false},
        SgrRow{"TrueColourUnclamped", "\x1b[38;2;10;20;300m", RGBColor{10 / 255.0, 20 / 255.0, 300 / 255.0, 1}, std::nullopt, false},
        SgrRow{"TrueColourMissingBlueStops", "\x1b[38;2;10;20m", std::nullopt, std::nullopt, false},
        SgrRow{"StopSkipsLaterParameters", "\x1b[38;7;1m", std::nullopt, std::nullopt, false},
        SgrRow{"MissingKindStops", "\x1b[48m", std::nullopt, std::nullopt, false},
        SgrRow{"ExtendedThenBold", "\x1b[38;5;196;1m", RGBColor{1, 0, 0, 1}, std::nullopt, true},
        SgrRow{"BrightForeground", "\x1b[97m", sgrStyles.palette[15], std::nullopt, false},
        SgrRow{"BrightBackground", "\x1b[100m", std::nullopt, sgrStyles.palette[8], false},
        SgrRow{"DefaultColours", "\x1b[31;41;39;49m", std::nullopt, std::nullopt, false},
        SgrRow{"FaintClearsBold", "\x1b[1;2m", std::nullopt, std::nullopt, false},
        SgrRow{"EmptyParametersReset", "\x1b[1m\x1b[m", std::nullopt, std::nullopt, false},
        SgrRow{"GarbageFieldCountsAsZero", "\x1b[1m\x1b[4:3m", std::nullopt, std::nullopt, false},
        SgrRow{"OverflowCountsAsZero", "\x1b[1m\x1b[99999999999999999999999m", std::nullopt, std::nullopt, false},
        SgrRow{"UnknownCodeIgnored", "\x1b[1;5;7m", std::nullopt, std::nullopt, true}));

TEST(ANSITextParser, RenderedText)
{
    // A carriage return goes back to the start of its own line: 30% ends up in place of 10% and
    // 20%, while the next check keeps the line "one" above.
    EXPECT_EQ(Parser::renderedText("10%\r20%\r30%\ndone"), "30%\ndone");
    EXPECT_EQ(Parser::renderedText("one\ntwo\rTWO"), "one\nTWO");
    // A carriage return with nothing after it erases nothing.
    EXPECT_EQ(Parser::renderedText("\x1b[32mok\x1b[0m\r"), "ok");
    EXPECT_EQ(Parser::renderedText("a\x1b[3"), "a");
    EXPECT_EQ(Parser::renderedText(""), "");
}

TEST(ANSITextParser, PlainText)
{
    // Here each carriage return becomes a line feed of its own, so CR LF gives two, where parse()
    // joins them into one.
    EXPECT_EQ(Parser::plainText("a\r\nb"), "a\n\nb");
    EXPECT_EQ(Parser::plainText("\x1b[1mbold\x1b[0m\x1b]0;t\x07!"), "bold!");
    // With no more input to come, the unfinished sequence is dropped and not shown.
    EXPECT_EQ(Parser::plainText("keep\x1b[1"), "keep");
    EXPECT_EQ(Parser::plainText("x\x1b[1\ny"), "x\ny");
    EXPECT_EQ(Parser::plainText("bad\xFF"), "bad\xEF\xBF\xBD");
}

// A stream read in pieces holds back what the next read finishes.
TEST(ANSITextParser, PlainTextPrefixHoldsUnfinishedSequences)
{
    struct Row {
        std::string input, text;
        size_t consumed;
    };
    // A byte that more input could complete is held: the first two bytes of the euro sign leave 3
    // consumed. 0xFF can begin nothing and is replaced at once. A final carriage return is
    // consumed too, unlike in parse(), because it becomes a line feed whatever follows.
    for (const Row &row : {Row{"a\x1b[1", "a", 1}, Row{"a\x1b", "a", 1}, Row{"ok\x1b[0mdone", "okdone", 10},
                           Row{"cut\xE2\x82", "cut", 3}, Row{"\xE2\x82\xAC", "\xE2\x82\xAC", 3},
                           Row{"bad\xFFx", "bad\xEF\xBF\xBDx", 5}, Row{"r\r", "r\n", 2}}) {
        const Parser::PlainText plain = Parser::plainTextPrefix(row.input);
        EXPECT_EQ(plain.text, row.text) << row.input;
        EXPECT_EQ(plain.consumed, row.consumed) << row.input;
    }
    // The same cut character given as a whole text has no later read to finish it, so its two
    // bytes become one replacement character.
    EXPECT_EQ(Parser::plainText("cut\xE2\x82"), "cut\xEF\xBF\xBD");
}

TEST(ANSITextParser, EscapeEnd)
{
    // The result is the index just past the sequence: six bytes from 0 end at 6.
    EXPECT_EQ(Parser::escapeEnd("\x1b[1;2m", 0), std::optional<std::size_t>(6));
    EXPECT_EQ(Parser::escapeEnd("\x1b", 0), std::nullopt);
    // A broken sequence gives the same empty result as an unfinished one.
    EXPECT_EQ(Parser::escapeEnd("\x1b[1\n", 0), std::nullopt);
    // A string sequence runs through its terminator: 2 + 4 + 2 = 8. In the next check the second
    // escape is not followed by a backslash, so no end is found.
    EXPECT_EQ(Parser::escapeEnd("\x1bPdata\x1b\\", 0), std::optional<std::size_t>(8));
    EXPECT_EQ(Parser::escapeEnd("\x1b_x\x1bq", 0), std::nullopt);
    // The result counts from the start of the text, not from the escape: 2 + 2 = 4. The literal is
    // in two parts because \x1b7 would be read as a single hex escape.
    EXPECT_EQ(Parser::escapeEnd("ab\x1b" "7", 2), std::optional<std::size_t>(4));
}

// Feeding the output in pieces, as a growing run output arrives, gives the
// same text and styles as parsing it at once.
TEST(ANSITextParser, IncrementalFeedMatchesWholeParse)
{
    // Holds CR LF, bare carriage returns, colour sequences, a title sequence and characters of two
    // and four bytes, so that some split falls inside each kind.
    const std::string output = "Step 1\r\n\x1b[1;32m10%\x1b[0m\r\x1b[1;32m55%\x1b[0m\r\ncaf\xC3\xA9 \xF0\x9F\x98\x80\x1b]0;t\x07 done\r\n";
    const ANSIStyles styles = testStyles();
    Parser whole;
    const std::string expected = dump(whole.parse(output, styles).ops);
    // Both ends count: at 0 the first piece is empty, at output.size() the second gets only what
    // was held back.
    for (std::size_t split = 0; split <= output.size(); ++split) {
        Parser parser;
        std::string pending = output.substr(0, split);
        auto first = parser.parse(pending, styles);
        // At split 7 the first piece is "Step 1\r", of which 6 bytes are consumed. The held
        // carriage return goes before the rest, where it meets its line feed.
        std::string tail = pending.substr(first.consumed) + output.substr(split);
        auto second = parser.parse(tail, styles);
        // The output ends in a line feed, so nothing may be left waiting after the second piece.
        EXPECT_EQ(second.consumed, tail.size()) << "split at " << split;
        // Runs may split differently; the text and the carriage returns may not.
        std::string joined;
        for (const auto *ops : {&first.ops, &second.ops})
            for (const auto &op : *ops)
                joined += std::holds_alternative<Parser::TextRun>(op) ? std::get<Parser::TextRun>(op).text : std::string("<CR>");
        std::string expectedJoined;
        for (const auto &op : whole.parse(output, styles).ops)
            expectedJoined += std::holds_alternative<Parser::TextRun>(op) ? std::get<Parser::TextRun>(op).text : std::string("<CR>");
        EXPECT_EQ(joined, expectedJoined) << "split at " << split;
    }
    // Two empty results would also be equal above; this rules that out.
    EXPECT_FALSE(expected.empty());
}

TEST(ANSITextParser, MegabyteWithoutNewline)
{
    std::string output(1 << 20, 'a');
    output[1000] = '\x1b';
    // Overwrites four letters, so the length stays 1048576: 1000 letters, a 5-byte sequence at
    // 1000 to 1004, then 1047571 letters in the second run.
    output.replace(1001, 4, "[31m");
    Parser parser;
    const auto result = parser.parse(output, testStyles());
    EXPECT_EQ(result.consumed, output.size());
    ASSERT_EQ(result.ops.size(), 2u);
    EXPECT_EQ(std::get<Parser::TextRun>(result.ops[1]).text.size(), output.size() - 1005);
}

// Random bytes, biased toward the bytes that steer the parser, must never
// crash it, read outside the input, or produce invalid UTF-8.
TEST(ANSITextParser, SurvivesRandomBytes)
{
    const std::uint64_t seed = testing::randomSeed("ANSITextParser.SurvivesRandomBytes", 20240611);
    const int roundCount = testing::environmentCount("ITERATIONS", 50000);
    // The standard fixes this generator's numbers for a seed, and the code takes remainders of
    // them because the library's distributions may differ between platforms.
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    // Repeated characters come up more often: three escapes and two brackets make sequences start
    // frequently. The last bytes are starts and stray parts of UTF-8 characters.
    const std::string steering = "\x1b\x1b\x1b[[];;;0123456789mmP_^X\\\r\r\n\x07?:(\xC3\xE2\x82\xF0\x9F\xFF\x80";
    const ANSIStyles styles = testStyles();
    // A fixed number of rounds, not a time budget: the same seed covers the
    // same inputs on any machine.
    for (int rounds = 0; rounds < roundCount; ++rounds) {
        // 0 to 95 bytes. An empty input skips the feeding loop but still goes through the two
        // calls after it.
        std::string input(random() % 96, '\0');
        for (char &c : input)
            c = (random() % 3 == 0) ? static_cast<char>(random() % 256) : steering[random() % steering.size()];
        Parser parser;
        std::size_t offset = 0;
        // Feed in two or three pieces, carrying the unconsumed tail.
        std::string carried;
        while (offset < input.size()) {
            // At least one byte, so the loop ends, and at most all that is left.
            const std::size_t piece = 1 + random() % (input.size() - offset);
            carried += input.substr(offset, piece);
            offset += piece;
            const auto result = parser.parse(carried, styles);
            ASSERT_LE(result.consumed, carried.size()) << "seed " << seed << " round " << rounds;
            for (const auto &op : result.ops) {
                if (const auto *run = std::get_if<Parser::TextRun>(&op)) {
                    // Each run must be valid by itself, so a character cut by a piece's end has to
                    // stay in the tail or be replaced.
                    ASSERT_TRUE(isValidUtf8(run->text)) << "seed " << seed << " round " << rounds;
                }
            }
            // The parser keeps the style between pieces and `carried` keeps the bytes; without the
            // erase, consumed text would be parsed again.
            carried.erase(0, result.consumed);
        }
        // These take the input whole, so characters cut at its end must come out valid here as
        // well.
        ASSERT_TRUE(isValidUtf8(Parser::plainText(input))) << "seed " << seed << " round " << rounds;
        ASSERT_TRUE(isValidUtf8(Parser::renderedText(input))) << "seed " << seed << " round " << rounds;
    }
}

} // namespace

} // namespace tamb
