/*
 * Tests how pasted lines are re-indented and how a block comment goes on in a new line, together
 * with the scans in detail that tell code from strings and comments. Two tables drive the public
 * functions; the scans are called directly. Offsets count UTF-16 units, and no result means that
 * the text needs no special treatment.
 */
#include "foundation/PasteReindent.h"

#include <gtest/gtest.h>

#include <QString>

namespace tamb {

namespace {

// Lets a failed comparison print readable text.
std::string utf8(const std::u16string &text)
{
    return QString::fromStdU16String(text).toStdString();
}

// The document is before, pasted and after joined, so the caret's surroundings are part of each
// case. An empty expected means that the paste stays as it is.
struct PasteRow {
    const char *name;
    std::u16string before; // document text before the caret
    std::u16string pasted;
    std::u16string after;  // document text after the pasted text
    std::u16string indentUnit;
    std::optional<std::u16string> expected; // the replacement of the pasted text
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of PasteRow. Without it, failures would show the raw bytes of the row.
void PrintTo(const PasteRow &row, std::ostream *out)
{
    *out << row.name;
}

class PasteTable : public ::testing::TestWithParam<PasteRow> {};

TEST_P(PasteTable, Replacement)
{
    const PasteRow &row = GetParam();
    const std::u16string text = row.before + row.pasted + row.after;
    const auto location = static_cast<std::ptrdiff_t>(row.before.size());
    const auto length = static_cast<std::ptrdiff_t>(row.pasted.size());
    const std::optional<PasteReindentation> result = reindentPastedText(location, length, row.indentUnit, text);
    if (!row.expected) {
        // The streamed text is evaluated only if the expectation fails, so an empty result is
        // never dereferenced here.
        EXPECT_FALSE(result) << utf8(result->replacement);
        return;
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(result->range, (TextRange{location, length}));
    EXPECT_EQ(utf8(result->replacement), utf8(*row.expected));
}

// In CommonPrefixDropped the pasted lines are indented by 8, 12 and 8 and share 8. The caret's
// line has 2, so the later lines get 12 - 8 + 2 = 6 and 8 - 8 + 2 = 2, while the first loses its 8
// because the caret already stands at the indentation. In CloserAfterCodeLowersLaterLines nothing
// is indented, so brackets count: b is one unit deep, and the closer behind it puts c back at 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, PasteTable,
    ::testing::Values(
        PasteRow{"SingleLine", u"    ", u"  foo();", u"", u"    ", std::nullopt},
        PasteRow{"OnlyBreakIsLastUnit", u"    ", u"foo();\n", u"", u"    ", std::nullopt},
        // Own relative indentation kept, caret indentation added.
        PasteRow{"CommonPrefixAtIndentation", u"    ", u"if (a) {\n  b();\n}\n", u"", u"  ",
                 u"if (a) {\n      b();\n    }\n"},
        PasteRow{"CommonPrefixDropped", u"  ", u"        x\n            y\n        z", u"", u"  ",
                 u"x\n      y\n  z"},
        // Nothing to learn from the lines' own indentation: brackets decide.
        PasteRow{"BracketsWithTabs", u"\t", u"if (x) {\nfoo();\n}", u"", u"\t", u"if (x) {\n\t\tfoo();\n\t}"},
        PasteRow{"BracketsIgnoreStringsAndComments", u"\t", u"f(\"{\", '(') { // {\nx;\n}", u"", u"\t",
                 u"f(\"{\", '(') { // {\n\t\tx;\n\t}"},
        PasteRow{"CloserAfterCodeLowersLaterLines", u"", u"a {\nb; }\nc;", u"", u"  ", u"a {\n  b; }\nc;"},
        PasteRow{"BracketsOfEarlierLinesNotCounted", u"  call(\n  ", u"x,\ny)", u"", u"  ", u"x,\n  y)"},
        PasteRow{"BlankLinesKeepOnlyTerminator", u"  ", u"a {\n   \nb\n}", u"", u"  ", u"a {\n\n    b\n  }"},
        // Mid-line: the first line is left whole and does not join the
        // indentations that are compared.
        PasteRow{"MidLineKeepsFirstLine", u"  x = ", u"[   1,\n      2,\n    3]", u"", u"  ",
                 u"[   1,\n    2,\n  3]"},
        PasteRow{"AlreadyRight", u"", u"a\nb", u"", u"  ", std::nullopt},
        // A first line without content keeps its line break even when the
        // common prefix is longer than the line.
        PasteRow{"EmptyFirstLineKeepsBreak", u"", u"\n  foo\n    bar", u"", u"  ", u"\nfoo\n  bar"},
        PasteRow{"CrLfBreaks", u"  ", u"a {\r\nb\r\n}", u"", u"  ", u"a {\r\n    b\r\n  }"}));

TEST(PasteReindent, FirstLineBreakEnd)
{
    // Returns the offset just past the break. The second argument is a length, not an end: 5 units
    // take in the whole CR LF and give 4, 3 units cut it after the CR and give 3, and 2 units hold
    // no break.
    EXPECT_EQ(detail::firstLineBreakEnd(0, 5, u"ab\r\ncd"), std::optional<std::ptrdiff_t>(4));
    EXPECT_EQ(detail::firstLineBreakEnd(0, 3, u"ab\r\ncd"), std::optional<std::ptrdiff_t>(3));
    EXPECT_EQ(detail::firstLineBreakEnd(0, 2, u"ab\r\ncd"), std::nullopt);
    EXPECT_EQ(detail::firstLineBreakEnd(1, 3, u"a\nb\rc"), std::optional<std::ptrdiff_t>(2));
    EXPECT_EQ(detail::firstLineBreakEnd(2, 3, u"a\nb\rc"), std::optional<std::ptrdiff_t>(4));
}

std::string maskText(const std::u16string &text)
{
    // Gives one character per unit, c for code and - for the rest, so that a mask lines up with
    // its text. Unlike firstLineBreakEnd, codeMask takes start and end.
    const detail::CodeMask mask = detail::codeMask(0, static_cast<std::ptrdiff_t>(text.size()), text);
    std::string out;
    for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(text.size()); ++i) out += mask.isCode(i) ? 'c' : '-';
    return out;
}

TEST(PasteReindent, CodeMask)
{
    EXPECT_EQ(maskText(u"a\"b\\\"c\"d"), "c------c");
    // A line break ends an unclosed quote and is code itself, so the last quote opens a new
    // string. The triple quotes in the next row do span lines.
    EXPECT_EQ(maskText(u"'ab\nc'"), "---cc-");
    EXPECT_EQ(maskText(u"x\"\"\"a\n\"b\"\"\"y"), "c----------c");
    EXPECT_EQ(maskText(u"a # c\nb"), "cc---cc");
    // A # directly before a word such as include is code, but a bare # starts a comment, and so
    // does #!.
    EXPECT_EQ(maskText(u"#include\n#"), "ccccccccc-");
    EXPECT_EQ(maskText(u"#!sh"), "----");
    // Block comments nest: the first closer ends only the inner one, so b is the first code after
    // the second.
    EXPECT_EQ(maskText(u"a/* /* */ */b"), "c-----------c");
    EXPECT_EQ(maskText(u"a/* open"), "c-------");
    EXPECT_EQ(maskText(u"a // b\nc"), "cc----cc");
    EXPECT_EQ(maskText(u"`x`"), "---");
    EXPECT_EQ(maskText(u"ab\""), "cc-");
    // Outside the stretch everything is code.
    const detail::CodeMask mask = detail::codeMask(2, 4, u"\"\"\"\"\"\"");
    EXPECT_TRUE(mask.isCode(0));
    EXPECT_FALSE(mask.isCode(2));
    EXPECT_TRUE(mask.isCode(5));
}

TEST(PasteReindent, BracketDepth)
{
    const std::u16string text = u"f(a[1], \"(\") { /* } */";
    const detail::CodeMask mask = detail::codeMask(0, static_cast<std::ptrdiff_t>(text.size()), text);
    EXPECT_EQ(detail::bracketDepth({0, static_cast<std::ptrdiff_t>(text.size())}, text, mask), 1);
    // The range is a start and a length: units 5 to 11 hold ] and ), which give -2, and a bracket
    // inside a string that doesn't count.
    EXPECT_EQ(detail::bracketDepth({5, 7}, text, mask), -2);
}

// The selection is a length from the caret on, for text that the new line will replace. In
// expected, the closing line is set only where the comment still needs its end.
struct CommentRow {
    const char *name;
    std::u16string text;
    std::ptrdiff_t caret;
    std::ptrdiff_t selection;
    std::optional<BlockCommentContinuation> expected;
};

void PrintTo(const CommentRow &row, std::ostream *out)
{
    *out << row.name;
}

class CommentTable : public ::testing::TestWithParam<CommentRow> {};

TEST_P(CommentTable, Continuation)
{
    const CommentRow &row = GetParam();
    const auto result = blockCommentContinuation(row.caret, row.selection, row.text);
    // Has to be an assertion that stops the test, since both optionals are dereferenced below.
    ASSERT_EQ(result.has_value(), row.expected.has_value());
    if (!result) return;
    EXPECT_EQ(utf8(result->text), utf8(row.expected->text));
    EXPECT_EQ(result->closingLine.has_value(), row.expected->closingLine.has_value());
    if (result->closingLine && row.expected->closingLine) {
        EXPECT_EQ(utf8(*result->closingLine), utf8(*row.expected->closingLine));
    }
}

// FreshCommentAlone and TextAfterCaretNoClosing differ only in the text behind the caret, which
// rules out a closing line. SelectionReplacedCountsAsGone selects those 5 units, " more", so the
// closing line is offered again. FreshCommentClosedLater has a closer further down and needs none.
INSTANTIATE_TEST_SUITE_P(
    Rows, CommentTable,
    ::testing::Values(
        CommentRow{"FreshCommentAlone", u"/* word", 7, 0, BlockCommentContinuation{u" * ", u" */"}},
        CommentRow{"FreshCommentClosedLater", u"/* word\n\nint x; */", 7, 0, BlockCommentContinuation{u" * ", std::nullopt}},
        CommentRow{"IndentedFreshComment", u"\t/** doc\nnext", 8, 0, BlockCommentContinuation{u"\t * ", u"\t */"}},
        CommentRow{"TextAfterCaretNoClosing", u"/* word more", 7, 0, BlockCommentContinuation{u" * ", std::nullopt}},
        CommentRow{"SelectionReplacedCountsAsGone", u"/* word more", 7, 5, BlockCommentContinuation{u" * ", u" */"}},
        CommentRow{"ClosedOnSameLine", u"/* word */", 10, 0, std::nullopt},
        CommentRow{"StarLineInsideComment", u"/*\n * foo", 9, 0, BlockCommentContinuation{u" * ", std::nullopt}},
        CommentRow{"ClosingStarLine", u"/*\n */", 6, 0, std::nullopt},
        CommentRow{"StarLineOutsideComment", u"/* a */\n * foo", 14, 0, std::nullopt},
        CommentRow{"CaretInIndentation", u"   /* x", 2, 0, std::nullopt},
        CommentRow{"PlainCode", u"int x;", 6, 0, std::nullopt}));

TEST(PasteReindent, CommentScans)
{
    EXPECT_TRUE(detail::blockCommentUnclosedAhead(0, u""));
    // The nearest marker decides: a closer ends the comment, while an opener met first means that
    // it was left open.
    EXPECT_FALSE(detail::blockCommentUnclosedAhead(0, u"x */ /*"));
    EXPECT_TRUE(detail::blockCommentUnclosedAhead(0, u"x /* */"));
    // Between the slash and the star the comment has not begun yet.
    EXPECT_FALSE(detail::insideBlockCommentBefore(1, u"/*"));
    EXPECT_TRUE(detail::insideBlockCommentBefore(2, u"/*"));
    EXPECT_FALSE(detail::insideBlockCommentBefore(9, u"/* a */ x"));
    // The backward scan stops 65,536 units away.
    std::u16string far = u"/*" + std::u16string(70000, u'x');
    // The text has 70,002 units, so from its end the opener is out of reach; from 65,536 it is
    // just within.
    EXPECT_FALSE(detail::insideBlockCommentBefore(static_cast<std::ptrdiff_t>(far.size()), far));
    EXPECT_TRUE(detail::insideBlockCommentBefore(65536, far));
    EXPECT_EQ(detail::indentationBefore(3, u"\t  x"), u"\t  ");
    // Only the blanks left of the caret count, not the whole indentation of the line.
    EXPECT_EQ(detail::indentationBefore(1, u"\t  x"), u"\t");
}

} // namespace

} // namespace tamb
