/*
 * Pins down how editor text is measured in lines, words and occurrences, with locations counted in
 * UTF-16 units and ranges written as a location and a length. Line starts, word ranges and next
 * occurrences are table-driven: a row holds the input and the expected result, and one
 * parameterized test makes the call. The remaining tests cover line ends, indentation, splitting
 * of byte strings and lookup by line number. Their edge cases are mostly carets on a boundary,
 * mixed line breaks and locations past the end.
 */
#include "foundation/LineUtilities.h"

#include <gtest/gtest.h>

namespace tamb {

namespace {

using Ranges = std::vector<TextRange>;
using Locations = std::vector<std::ptrdiff_t>;

// First line: 5 units with its terminator; second: 10 more; third: "end".
const std::u16string threeLines = u"abcd\n123456789\nend";

struct LineStartRow {
    const char *name;
    std::u16string text;
    Ranges ranges;
    Locations expected;
};

void PrintTo(const LineStartRow &row, std::ostream *out)
{
    *out << row.name;
}

class LineStartTable : public ::testing::TestWithParam<LineStartRow> {};

TEST_P(LineStartTable, Starts)
{
    EXPECT_EQ(lineStartLocations(GetParam().text, GetParam().ranges), GetParam().expected);
}

// In threeLines the lines start at 0, 5 and 15, and the text is 18 units long. A selection touches
// a line once it reaches past that line's start: {2, 13} stops at 15 and leaves the third line
// out, while {2, 14} reaches 16 and takes it in. Results come sorted and without duplicates,
// whatever the order of the ranges. CR LF counts as one break, so a caret between its two units
// still belongs to the line before.
INSTANTIATE_TEST_SUITE_P(
    Rows, LineStartTable,
    ::testing::Values(
        LineStartRow{"UnsortedCarets", threeLines, {{10, 0}, {0, 3}}, {0, 5}},
        LineStartRow{"TwoCaretsOneLine", threeLines, {{1, 0}, {3, 0}}, {0}},
        LineStartRow{"EndsAtLineStartDoesNotTouchIt", threeLines, {{2, 13}}, {0, 5}},
        LineStartRow{"ThroughLastLine", threeLines, {{2, 14}}, {0, 5, 15}},
        LineStartRow{"CaretAtTextEnd", threeLines, {{18, 0}}, {15}},
        LineStartRow{"OutOfRangeClamped", threeLines, {{-4, 2}, {99, 5}}, {0, 15}},
        LineStartRow{"OverlappingSelections", threeLines, {{0, 10}, {3, 0}}, {0, 5}},
        LineStartRow{"CrLfLines", u"ab\r\ncd\r\nef", {{0, 9}}, {0, 4, 8}},
        LineStartRow{"CaretBetweenCrAndLf", u"ab\r\ncd", {{3, 0}}, {0}},
        LineStartRow{"CrOnlyLines", u"a\rb\rc", {{0, 5}}, {0, 2, 4}},
        LineStartRow{"EmptyText", u"", {{0, 0}}, {0}}));

TEST(LineUtilities, LineEndLocations)
{
    // The three lines end at 3, 8 and 14, each before its break, so CR LF is left out whole. The
    // results are carets, that is, ranges of length 0.
    const std::u16string text = u"one\r\ntwo\nthree";
    EXPECT_EQ(lineEndLocations(text, {{0, 0}}), (Ranges{{3, 0}}));
    EXPECT_EQ(lineEndLocations(text, {{6, 0}}), (Ranges{{8, 0}}));
    EXPECT_EQ(lineEndLocations(text, {{12, 0}}), (Ranges{{14, 0}}));
    EXPECT_EQ(lineEndLocations(text, {{0, 14}}), (Ranges{{3, 0}, {8, 0}, {14, 0}}));
    // The range stops at 2, where the empty last line starts, so that line adds no third caret.
    EXPECT_EQ(lineEndLocations(u"\n\n", {{0, 2}}), (Ranges{{0, 0}, {1, 0}}));
    EXPECT_EQ(lineEndLocations(u"a\r", {{0, 0}}), (Ranges{{1, 0}}));
}

struct WordRow {
    const char *name;
    std::u16string text;
    std::ptrdiff_t location;
    TextRange expected;
};

void PrintTo(const WordRow &row, std::ostream *out)
{
    *out << row.name;
}

class WordRangeTable : public ::testing::TestWithParam<WordRow> {};

TEST_P(WordRangeTable, Range)
{
    EXPECT_EQ(wordRange(GetParam().location, GetParam().text), GetParam().expected);
}

// A caret touching a word on either side takes the whole word: in "foo bar", 3 gives "foo" and 4
// gives "bar". With blanks on both sides the result is an empty range at the caret. A combining
// mark counts as part of the word, so "cafe" plus its accent is 5 units long, while a surrogate
// pair ends the word.
INSTANTIATE_TEST_SUITE_P(
    Rows, WordRangeTable,
    ::testing::Values(WordRow{"BetweenBlanks", u"a  b", 2, {2, 0}},
                      WordRow{"InsideIdentifier", u"x = foo_bar1;", 7, {4, 8}},
                      WordRow{"AtWordEnd", u"foo bar", 3, {0, 3}},
                      WordRow{"AtWordStart", u"foo bar", 4, {4, 3}},
                      WordRow{"OtherScripts", u"(\u043f\u0440\u0438\u0432\u0435\u0442)", 3, {1, 6}},
                      WordRow{"CombiningMark", u"cafe\u0301!", 2, {0, 5}},
                      WordRow{"SurrogateStops", u"ab\U0001F600cd", 1, {0, 2}},
                      WordRow{"Clamped", u"word", 40, {0, 4}},
                      WordRow{"EmptyText", u"", 0, {0, 0}}));

struct OccurrenceRow {
    const char *name;
    std::u16string text;
    Ranges selections;
    // The whole new selection list, or nullopt when there is nothing to select.
    std::optional<Ranges> expected;
};

void PrintTo(const OccurrenceRow &row, std::ostream *out)
{
    *out << row.name;
}

class NextOccurrenceTable : public ::testing::TestWithParam<OccurrenceRow> {};

TEST_P(NextOccurrenceTable, Selections)
{
    EXPECT_EQ(nextOccurrence(GetParam().text, GetParam().selections), GetParam().expected);
}

// A caret first grows to its word, and two carets in the same word collapse into one selection.
// Otherwise the text of the selection with the greatest location is searched for after it, then
// from the start, ignoring case and skipping hits already selected. In "aa bb aa bb" the
// selections {3, 2} and {0, 2} make "bb" the reference, so {9, 2} is added. New hits go at the end
// and the given order is kept.
INSTANTIATE_TEST_SUITE_P(
    Rows, NextOccurrenceTable,
    ::testing::Values(
        OccurrenceRow{"NoSelections", u"foo", {}, std::nullopt},
        OccurrenceRow{"CaretSelectsWord", u"let foo = 1", {{5, 0}}, Ranges{{4, 3}}},
        OccurrenceRow{"CaretOutsideWord", u"a  b", {{2, 0}}, std::nullopt},
        OccurrenceRow{"CaretsAtSameSpotReplaced", u"x foo", {{0, 1}, {3, 0}, {3, 0}}, Ranges{{0, 1}, {2, 3}}},
        OccurrenceRow{"CaseInsensitiveLater", u"Foo bar foo", {{0, 3}}, Ranges{{0, 3}, {8, 3}}},
        OccurrenceRow{"WrapsRound", u"foo bar foo", {{8, 3}}, Ranges{{8, 3}, {0, 3}}},
        OccurrenceRow{"SkipsSelectedHits", u"ab ab ab", {{6, 2}, {0, 2}}, Ranges{{6, 2}, {0, 2}, {3, 2}}},
        OccurrenceRow{"AllSelected", u"ab ab", {{0, 2}, {3, 2}}, std::nullopt},
        OccurrenceRow{"ReferenceIsGreatestLocation", u"aa bb aa bb", {{3, 2}, {0, 2}}, Ranges{{3, 2}, {0, 2}, {9, 2}}},
        OccurrenceRow{"NonAsciiCase", u"\u00C9t\u00E9 \u00E9T\u00C9", {{0, 3}}, Ranges{{0, 3}, {4, 3}}}));

TEST(LineUtilities, LineIndentation)
{
    const std::u16string text = u"\t  code\n    more\nnone";
    EXPECT_EQ(lineIndentation(5, text), u"\t  ");
    // The whole indentation is returned even when the location lies before or inside it.
    EXPECT_EQ(lineIndentation(0, text), u"\t  ");
    EXPECT_EQ(lineIndentation(10, text), u"    ");
    EXPECT_EQ(lineIndentation(20, text), u"");
    // Location 7 is past the end and gives the empty last line, not the two blanks before it.
    EXPECT_EQ(lineIndentation(7, u"  \n"), u"");
}

TEST(LineUtilities, LastNonBlankCharacter)
{
    const std::u16string text = u"if (x) {  \n   \n";
    EXPECT_EQ(lastNonBlankCharacter({0, 11}, text), u'{');
    // Units 11 to 14 are three spaces and a line feed; 0 stands for no character found, as it does
    // for an empty range.
    EXPECT_EQ(lastNonBlankCharacter({11, 4}, text), 0);
    EXPECT_EQ(lastNonBlankCharacter({3, 0}, text), 0);
    EXPECT_EQ(lastNonBlankCharacter({0, 500}, text), u'{');
}

// Only LF splits: a CR stays on its line, and the empty line after a final
// LF is kept.
TEST(LineUtilities, SplitAtLineFeeds)
{
    using Lines = std::vector<std::string>;
    EXPECT_EQ(splitAtLineFeeds(""), Lines{""});
    EXPECT_EQ(splitAtLineFeeds("one"), Lines{"one"});
    // The extra parentheses keep the preprocessor from taking the commas inside the braces as
    // macro argument separators.
    EXPECT_EQ(splitAtLineFeeds("a\n\nb\n"), (Lines{"a", "", "b", ""}));
    EXPECT_EQ(splitAtLineFeeds("r\r\nn"), (Lines{"r\r", "n"}));
}

// The parts between separators leave the empty ones out, at either end
// and between two separators alike.
TEST(LineUtilities, NonEmptyParts)
{
    using Parts = std::vector<std::string_view>;
    EXPECT_EQ(nonEmptyParts("", ','), Parts{});
    EXPECT_EQ(nonEmptyParts(",,", ','), Parts{});
    EXPECT_EQ(nonEmptyParts("one", ','), Parts{"one"});
    EXPECT_EQ(nonEmptyParts("a,,b,", ','), (Parts{"a", "b"}));
    EXPECT_EQ(nonEmptyParts("/x//y/", '/'), (Parts{"x", "y"}));
    EXPECT_EQ(nonEmptyParts("a b", ','), Parts{"a b"});
}

// Lines named by number, as a jump to a search match or a stored place
// lands on them: LF separates them, and a line's text leaves its break out.
TEST(LinesByNumber, StartsTextsAndTheNearestMatchingLine)
{
    const std::u16string abc = u"a\nb\nc";
    EXPECT_EQ(lineStartOffset(3, abc), 4);
    EXPECT_EQ(lineStartOffset(4, abc), std::nullopt);
    EXPECT_EQ(lineStartOffset(1, u""), 0);
    EXPECT_EQ(lineStartOffset(2, u""), std::nullopt);
    const std::u16string crlf = u"one\r\ntwo\r\nthree";
    EXPECT_EQ(lineStartOffset(2, crlf), 5);
    EXPECT_EQ(lineTextAtOffset(6, crlf), u"two");
    EXPECT_EQ(lineTextAtOffset(4, crlf), u"one") << "the LF of a CR LF ends the first line";
    EXPECT_EQ(lineTextAtOffset(4, u"abc\n"), u"") << "the empty line after a final break";
    EXPECT_EQ(lineTextAtOffset(5, u"abc\n"), std::nullopt);

    const std::u16string xs = u"a\nx\nb\nx";
    EXPECT_EQ(findNearestMatchingLine(3, u"x", xs, 10), 4) << "below wins at equal distance";
    EXPECT_EQ(findNearestMatchingLine(2, u"x", xs, 0), 2);
    EXPECT_EQ(findNearestMatchingLine(3, u"x", xs, 0), std::nullopt);
    EXPECT_EQ(findNearestMatchingLine(40, u"a", xs, 5), 1) << "past the end: from the last line, upwards";
    EXPECT_EQ(findNearestMatchingLine(1, u"", u"", 3), 1);
}

} // namespace

} // namespace tamb
