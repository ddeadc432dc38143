// Bracket pairs at the caret, the spans that exclude brackets, and the
// occurrence search.

#include "EditorCommandsTestSupport.h"

#include "editor/commands/BracketMatch.h"

#include <gtest/gtest.h>

namespace tamb::editor {
namespace {

using notation::parseMarked;

// A BracketPair holds the offsets of the opener and the closer once the caret and selection marks
// are stripped, so "f(a, |b)" gives {1, 6}. An escaped bracket is text and not a selection mark:
// "{ \\[ \\] |x }" reads as "{ [ ] x }" with the caret at 6, and the search passes over the closed
// inner pair to reach {0, 8}.
TEST(BracketMatch, FindsThePairAtOrAroundTheCaret)
{
    const struct {
        const char *text;
        std::optional<BracketPair> pair;
    } rows[] = {
        {"(a)|", BracketPair{0, 2}},
        {"|(a)", BracketPair{0, 2}},
        {"(|a)", BracketPair{0, 2}},
        {"f(a, |b)", BracketPair{1, 6}},
        {"{ \\[ \\] |x }", BracketPair{0, 8}},
        {"(\\[|)", std::nullopt},       // every scan meets ")" while "[" is open
        {"a |b", std::nullopt},
        {"(a\\]|", std::nullopt},
        {"{ (a) } x|", std::nullopt},
        {"(x)|(y)", BracketPair{3, 5}}, // the bracket at the caret goes first
        {"( ) |", std::nullopt},
        {"\\[(x)|\\]", BracketPair{0, 4}}, // the closer at the caret
    };
    for (const auto &row : rows) {
        const auto marked = parseMarked(row.text);
        const auto caret = marked.selections.front().location;
        EXPECT_EQ(bracketPairAtCaret(caret, marked.text, Occurrences::kBracketScan, {}, false), row.pair) << row.text;
    }
}

TEST(BracketMatch, ExcludedSpansHideBrackets)
{
    // x = (")")|  with the string literal excluded.
    const std::u16string text = u"x = (\")\")";
    // The span covers offsets 5 to 7, the two quotes and the ")" between them, so the closer at 8
    // pairs with the opener at 4. In the check without spans, the scan back from 8 meets the ")"
    // at 6 first; that one uses up the opener and leaves 8 without a partner.
    const std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> spans{{5, 8}};
    const auto excluded = [&](std::ptrdiff_t offset) { return offsetInSpans(offset, spans); };
    EXPECT_EQ(bracketPairAtCaret(9, text, 4000, excluded, false), (BracketPair{4, 8}));
    EXPECT_EQ(bracketPairAtCaret(9, text, 4000, {}, false), std::nullopt);
    // A caret inside a string gets no enclosing pair.
    EXPECT_EQ(bracketPairAtCaret(3, u"(\"ab\")", 4000,
                                 [](std::ptrdiff_t o) { return o >= 1 && o < 5; }, true),
              std::nullopt);
    // With nothing excluded, the same caret at 3 is enclosed by the brackets at 0 and 5.
    EXPECT_EQ(bracketPairAtCaret(3, u"(\"ab\")", 4000, {}, false), (BracketPair{0, 5}));
}

TEST(BracketMatch, ScansNoFurtherThanTheLimit)
{
    // The closer sits at 5001, so a limit of 4000 stops before the opener at 0 and a limit of 6000
    // reaches it.
    const std::u16string text = u"(" + std::u16string(5000, u'x') + u")";
    EXPECT_EQ(bracketPairAtCaret(static_cast<std::ptrdiff_t>(text.size()), text, 4000, {}, false), std::nullopt);
    EXPECT_EQ(bracketPairAtCaret(static_cast<std::ptrdiff_t>(text.size()), text, 6000, {}, false),
              (BracketPair{0, 5001}));
    // A caret before the text or past its end (the size is 5002) yields no pair.
    EXPECT_EQ(bracketPairAtCaret(-1, text, 10, {}, false), std::nullopt);
    EXPECT_EQ(bracketPairAtCaret(99999, text, 10, {}, false), std::nullopt);
}

TEST(BracketMatch, OffsetInSpans)
{
    // A span is a start and an exclusive end, unlike TextRange, which is a location and a length.
    // Offset 4 is outside {2, 4} but inside the adjoining {4, 5}, while 5 and 20 are already
    // outside.
    const std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> spans{{2, 4}, {4, 5}, {10, 20}};
    const struct {
        std::ptrdiff_t offset;
        bool inside;
    } rows[] = {{0, false}, {2, true}, {3, true}, {4, true}, {5, false}, {9, false}, {10, true}, {19, true}, {20, false}};
    for (const auto &row : rows) EXPECT_EQ(offsetInSpans(row.offset, spans), row.inside) << row.offset;
    EXPECT_FALSE(offsetInSpans(3, {}));
}

TEST(Occurrences, CandidateRules)
{
    // A candidate is one selection within one line that holds more than blanks, and there is none
    // during a drag. U+2028 counts as a line break here.
    const struct {
        const char *text;
        bool dragging;
        bool candidate;
    } rows[] = {
        {"[foo] foo", false, true},   {"[foo] foo", true, false}, {"[fo\no] foo", false, false},
        {"[   ] x", false, false},    {"|foo", false, false},     {"[a] [b]", false, false},
        {"a[\u2028]b", false, false}, {"[\u00e9] x", false, true},
    };
    for (const auto &row : rows) {
        const auto marked = parseMarked(row.text);
        EXPECT_EQ(Occurrences::candidate(marked.text, marked.selections, row.dragging).has_value(), row.candidate)
            << row.text;
    }
    const std::u16string longText(600, u'a');
    EXPECT_TRUE(Occurrences::candidate(longText, {{0, 500}}, false));
    EXPECT_FALSE(Occurrences::candidate(longText, {{0, 501}}, false));
    // 590 + 20 runs past the 600 units of text, so the range is refused.
    EXPECT_FALSE(Occurrences::candidate(longText, {{590, 20}}, false));
}

TEST(Occurrences, FindsOtherPlacesIgnoringCase)
{
    const auto marked = parseMarked("Foo foo [foo] FOO function");
    EXPECT_EQ(Occurrences::find(marked.text, marked.selections.front()),
              (std::vector<TextRange>{{0, 3}, {4, 3}, {12, 3}}));
    // Plain substrings, not words; matches do not overlap.
    EXPECT_EQ(Occurrences::find(u"on function aaaa", {0, 2}), (std::vector<TextRange>{{9, 2}}));
    // The selection takes 0 and 1 and the next match starts at 2; the last "a" is too short for
    // another. Overlapping matches would also have given 1 and 3.
    EXPECT_EQ(Occurrences::find(u"aaaaa", {0, 2}), (std::vector<TextRange>{{2, 2}}));

    // The 4999 other places exceed the cap, and the list starts at 5 because the selected word
    // itself is left out.
    std::u16string many;
    for (int i = 0; i < 5000; ++i) many += u"word ";
    const auto found = Occurrences::find(many, {0, 4});
    EXPECT_EQ(found.size(), Occurrences::kCap);
    EXPECT_EQ(found.front(), (TextRange{5, 4}));
}

} // namespace
} // namespace tamb::editor
