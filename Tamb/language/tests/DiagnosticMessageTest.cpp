/*
 * Checks how a diagnostic's message is taken apart for display. Quoted names become code spans,
 * and lines that look like a source excerpt are told from prose. The last test joins both: the
 * first such line splits the message into a head and a code frame, and styledMessage turns these
 * into styled runs. All of it works on strings, with no state between the tests.
 */
#include "language/Diagnostic.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

using Span = Diagnostic::MessageSpan;

TEST(DiagnosticMessageTest, QuotedNamesBecomeCodeSpans)
{
    struct Row {
        const char *message;
        std::vector<Span> expected;
    };
    // A single quote right after a letter does not open a span, which keeps "Don't" and "user's"
    // as prose. Empty or unclosed quotes stay in the text as they are, and an empty message gives
    // no spans at all.
    const std::vector<Row> rows = {
        {"Unexpected `foo` here", {{false, "Unexpected "}, {true, "foo"}, {false, " here"}}},
        {"Don't use 'var'", {{false, "Don't use "}, {true, "var"}}},
        {"'a' or 'b'", {{true, "a"}, {false, " or "}, {true, "b"}}},
        {"empty `` and ''", {{false, "empty `` and ''"}}},
        {"unclosed `tick", {{false, "unclosed `tick"}}},
        {"it's the user's", {{false, "it's the user's"}}},
        {"word'quoted'", {{false, "word'quoted'"}}},
        {"Type 'string' isn't 'number'.", {{false, "Type "}, {true, "string"}, {false, " isn't "}, {true, "number"}, {false, "."}}},
        {"caf\u00e9 `\u00e9t\u00e9`", {{false, "caf\u00e9 "}, {true, "\u00e9t\u00e9"}}},
        {"", {}},
    };
    for (const Row &row : rows) EXPECT_EQ(Diagnostic::messageSpans(row.message), row.expected) << row.message;
}

TEST(DiagnosticMessageTest, CodeFrameLinesAreRecognised)
{
    // A number needs a bar after it, so "12 apples" is prose, and carets count just when no word
    // follows them.
    const std::vector<std::pair<std::string, bool>> rows = {
        {"", false},
        {"   ", false},
        {"> 12 | const a = 1;", true},
        {"   |     ^", true},
        {"  3 | x", true},
        {"^^^^", true},
        {"^~~~", true},
        {"^^^ word", false},
        {"\u2502 let x", true},
        {"  \u00b7 note", true},
        {"plain prose", false},
        {"12 apples", false},
    };
    for (const auto &[line, expected] : rows) EXPECT_EQ(Diagnostic::isCodeFrameLine(line), expected) << line;
}

TEST(DiagnosticMessageTest, TheHeadAndTheCodeFrameSplitAtTheFirstFrameLine)
{
    Diagnostic diagnostic;
    diagnostic.message = "Missing semicolon.\n\n> 1 | let a = 1\n    |          ^\n";
    EXPECT_EQ(diagnostic.messageHead(), "Missing semicolon.");
    EXPECT_EQ(diagnostic.codeFrame(), "> 1 | let a = 1\n    |          ^");
    StyledText styled = diagnostic.styledMessage();
    ASSERT_EQ(styled.size(), 2u);
    EXPECT_EQ(styled[0], (StyledRun{"Missing semicolon.", false, false, false, false, std::nullopt}));
    // The frame's run brings its own line break, since the head has lost the blank line that
    // followed it.
    EXPECT_EQ(styled[1].text, "\n> 1 | let a = 1\n    |          ^");
    EXPECT_TRUE(styled[1].code);

    // A frame from the first line: no line break before it; its indentation stays.
    diagnostic.message = "  | ^\nrest";
    EXPECT_EQ(diagnostic.messageHead(), "");
    EXPECT_EQ(diagnostic.codeFrame(), "  | ^\nrest");
    styled = diagnostic.styledMessage();
    // An empty head adds no run.
    ASSERT_EQ(styled.size(), 1u);
    EXPECT_EQ(styled[0].text, "  | ^\nrest");

    // Without a frame the message is the head, unchanged.
    diagnostic.message = "  Unused `x`  \n";
    EXPECT_EQ(diagnostic.messageHead(), "  Unused `x`  \n");
    EXPECT_FALSE(diagnostic.codeFrame());
    styled = diagnostic.styledMessage();
    ASSERT_EQ(styled.size(), 3u);
    EXPECT_TRUE(styled[1].code);
    EXPECT_EQ(plainText(styled), "  Unused x  \n");
    // A break at the end gives a last empty line, so three breaks make four lines.
    EXPECT_EQ(Diagnostic::messageLines("a\n\nb\n"), (std::vector<std::string>{"a", "", "b", ""}));
}

} // namespace
} // namespace tamb
