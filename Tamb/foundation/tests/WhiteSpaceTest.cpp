/*
 * Pins down white space trimming for UTF-8 and UTF-16 text in each of the character sets. Seeded
 * random texts are trimmed and compared with a slow forward decoder kept here as the reference,
 * while tables of rows fix the cases worth naming. The last test compares the sets themselves,
 * character by character, with Qt's classification. Results are views, so several checks compare
 * pointers as well as contents.
 */
#include "foundation/WhiteSpace.h"

#include <QChar>

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "foundation/Utf8.h"
#include "foundation/testing/RandomSeed.h"

namespace tamb {
namespace {

// The plain definition: decode the whole text forwards and keep what lies
// between the first and the last scalar that is not white space.
std::string_view forwardTrimmed(std::string_view text, WhiteSpace set)
{
    // For " a b " the letters at 1 and 3 set begin to 1 and end to 4, so the result is "a b":
    // begin is fixed by the first content, end moves with each later one, and blanks in between
    // stay.
    std::size_t begin = 0, end = 0, i = 0;
    bool seen = false;
    while (i < text.size()) {
        const Utf8Sequence sequence = utf8SequenceAt(text, i);
        std::size_t length = 0;
        const char32_t scalar = utf8CodePointAt(text, i, length);
        // An ill-formed stretch is content whatever scalar is reported for it, so a lone C2 stops
        // the trim even though it could begin a no-break space.
        const bool blank = sequence.valid && isWhiteSpace(scalar, set);
        if (!blank) {
            if (!seen) begin = i;
            seen = true;
            end = i + sequence.length;
        }
        // Stepping by whole sequences keeps a continuation byte such as A0 from being judged
        // alone; the length must be at least one, or the loop would not end.
        i += sequence.length;
    }
    // Text with no content gives a default view whose data pointer is null, which callers must not
    // subtract from.
    return seen ? text.substr(begin, end - begin) : std::string_view();
}

TEST(WhiteSpace, TrimmingFromBothEndsAgreesWithDecodingTheWholeText)
{
    const std::uint64_t seed = testing::randomSeed("WhiteSpace.TrimmingFromBothEndsAgreesWithDecodingTheWholeText", 20261218);
    // The seed is printed on failure, and the same seed replays the same texts in the same order.
    std::mt19937_64 random(seed);
    // Blanks of every width, content, and pieces of ill-formed sequences.
    const std::string pieces[] = {" ", "\t", "\n", "a", "\xC3\xA9", "\xC2\xA0", "\xC2\x85", "\xE2\x80\xA8", "\xE3\x80\x80",
                                  "\xF0\x9F\x98\x80", "\x80", "\xA0", "\xC2", "\xE2\x80", "\xF0\x9F\x98", "\xC0\xA0", "\xFF"};
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // Zero to seven pieces, so empty text and text made of blanks alone turn up often.
        // Neighbouring pieces can also join: C2 followed by A0 becomes a valid no-break space.
        const int count = int(random() % 8);
        for (int k = 0; k < count; ++k) text += pieces[random() % std::size(pieces)];
        for (WhiteSpace set : {WhiteSpace::Unicode, WhiteSpace::Horizontal, WhiteSpace::LineBreaks}) {
            const std::string_view got = trimmed(text, set);
            const std::string_view want = forwardTrimmed(text, set);
            ASSERT_EQ(got, want) << "seed " << seed << " round " << round;
            // Equal contents could still come from the wrong place in the text, so the offset is
            // compared too. An empty reference has no position in the text, and then the offset is
            // compared with itself.
            ASSERT_EQ(got.data() - text.data(), want.empty() ? got.data() - text.data() : want.data() - text.data());
            // The end trim keeps the start: it ends where the whole trim ends.
            const std::string_view kept = trimmedEnd(text, set);
            ASSERT_EQ(kept.data(), text.data());
            // The expected size runs from the start of the text to the end of the reference:
            // content at offset 1 with length 3 gives 4. With no content nothing is kept, leading
            // blanks included.
            ASSERT_EQ(kept.size(), want.empty() ? 0 : std::size_t(want.data() + want.size() - text.data()))
                << "seed " << seed << " round " << round;
        }
    }
}

TEST(WhiteSpace, TrimsTheChosenSetAtBothEnds)
{
    struct Row {
        const char *name;
        std::string text;
        WhiteSpace set;
        std::string expected;
    };
    const std::string nbsp = "\xC2\xA0", ideographic = "\xE3\x80\x80", lineSeparator = "\xE2\x80\xA8";
    // Trimming stops at the first character outside the set, even if members of the set follow. In
    // the last row the no-break space at the front shields the newline behind it.
    const Row rows[] = {
        {"empty", "", WhiteSpace::Ascii, ""},
        {"onlyBlanks", " \t\r\n\v\f", WhiteSpace::Ascii, ""},
        {"asciiBothEnds", "\n\t a b \r\n", WhiteSpace::Ascii, "a b"},
        {"asciiKeepsInside", "a \n b", WhiteSpace::Ascii, "a \n b"},
        {"asciiKeepsNoBreakSpace", nbsp + "a" + nbsp, WhiteSpace::Ascii, nbsp + "a" + nbsp},
        {"tabsAndSpaces", "\t a \t", WhiteSpace::SpacesAndTabs, "a"},
        {"tabsAndSpacesKeepLineBreaks", "\n a \r", WhiteSpace::SpacesAndTabs, "\n a \r"},
        {"unicodeNoBreakSpace", nbsp + " a" + nbsp, WhiteSpace::Unicode, "a"},
        {"unicodeIdeographicAndSeparator", ideographic + "\xC3\xA9" + lineSeparator + "\xC2\x85", WhiteSpace::Unicode, "\xC3\xA9"},
        {"unicodeOnlyBlanks", ideographic + "\t" + nbsp, WhiteSpace::Unicode, ""},
        {"unicodeKeepsNonSpaceFormat", "\xEF\xBB\xBF" "a", WhiteSpace::Unicode, "\xEF\xBB\xBF" "a"},
        // An overlong form of a space, a lone byte 0xA0: not white space.
        {"unicodeIllFormedIsContent", "\xC0\xA0" "a\xA0", WhiteSpace::Unicode, "\xC0\xA0" "a\xA0"},
        {"asciiNonAsciiBytesAreContent", "\xA0 a \x85", WhiteSpace::Ascii, "\xA0 a \x85"},
        {"horizontalSpaceSeparators", "\t" + nbsp + ideographic + " a " + nbsp, WhiteSpace::Horizontal, "a"},
        {"horizontalKeepsLineBreaks", "\n a" + lineSeparator, WhiteSpace::Horizontal, "\n a" + lineSeparator},
        {"lineBreaksOfEveryKind", "\r\n\v\f\xC2\x85" " a " + lineSeparator + "\xE2\x80\xA9\n", WhiteSpace::LineBreaks, " a "},
        {"lineBreaksKeepSpaceSeparators", nbsp + "\na\n" + ideographic, WhiteSpace::LineBreaks, nbsp + "\na\n" + ideographic},
    };
    for (const Row &row : rows) EXPECT_EQ(trimmed(row.text, row.set), row.expected) << row.name;
}

// Editor text is UTF-16: its trim agrees with the UTF-8 one on the same
// characters, and a lone surrogate at either end is content.
TEST(WhiteSpace, TrimsUtf16TextAsItsUtf8Form)
{
    struct Row {
        const char *name;
        std::u16string text;
        WhiteSpace set;
        std::u16string expected;
    };
    const Row rows[] = {
        {"empty", u"", WhiteSpace::Ascii, u""},
        {"asciiBothEnds", u"\n\t a b \r\n", WhiteSpace::Ascii, u"a b"},
        {"tabsAndSpacesKeepLineBreaks", u"\n a \r", WhiteSpace::SpacesAndTabs, u"\n a \r"},
        {"asciiKeepsNoBreakSpace", u"\u00A0a ", WhiteSpace::Ascii, u"\u00A0a"},
        {"unicodeIdeographicAndSeparator", u"\u3000\u00E9\u2028\u0085", WhiteSpace::Unicode, u"\u00E9"},
        {"horizontalKeepsLineBreaks", u"\u2028 a\u00A0", WhiteSpace::Horizontal, u"\u2028 a"},
        {"loneSurrogatesAreContent", u" \xD800 a \xDC00 ", WhiteSpace::Unicode, u"\xD800 a \xDC00"},
    };
    for (const Row &row : rows) EXPECT_EQ(trimmed(std::u16string_view(row.text), row.set), row.expected) << row.name;
}

TEST(WhiteSpace, TheEndTrimKeepsLeadingWhiteSpace)
{
    EXPECT_EQ(trimmedEnd("  code \t", WhiteSpace::SpacesAndTabs), "  code");
    EXPECT_EQ(trimmedEnd(" \t ", WhiteSpace::SpacesAndTabs), "");
    // The literal is split because "a" is a hex digit and would otherwise be read as part of the
    // \xA0 escape.
    EXPECT_EQ(trimmedEnd("\xC2\xA0" "a\xC2\xA0\xE3\x80\x80", WhiteSpace::Unicode), "\xC2\xA0" "a");
    EXPECT_EQ(trimmedEnd("a\xC2", WhiteSpace::Unicode), "a\xC2");
}

TEST(WhiteSpace, TrimmedIsAViewIntoTheText)
{
    const std::string text = "  word  ";
    const std::string_view view = trimmed(text, WhiteSpace::Ascii);
    // The pointer lies two bytes in, past the two leading spaces; a trim that returned a copy
    // would fail here. The view is valid only while the text lives.
    EXPECT_EQ(view.data(), text.data() + 2);
}

// The Unicode set is Qt's idea of a space, so text once trimmed through
// QString trims the same here; the horizontal set is the tab and the space
// separators.
TEST(WhiteSpace, UnicodeSetMatchesQtSpaces)
{
    for (char32_t c = 0; c < 0x10000; ++c) {
        // Surrogates are not scalars, so no decoded character can have these values.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        EXPECT_EQ(isWhiteSpace(c, WhiteSpace::Unicode), QChar::isSpace(c)) << std::hex << unsigned(c);
        // The tab is named separately because its Unicode category is a control character, not a
        // space separator.
        EXPECT_EQ(isWhiteSpace(c, WhiteSpace::Horizontal), c == '\t' || QChar::category(c) == QChar::Separator_Space)
            << std::hex << unsigned(c);
        // Line breaks are what remains of Qt's spaces once the horizontal ones are taken out, so
        // the two sets never overlap here: U+2028 is a line break, U+00A0 is not.
        EXPECT_EQ(isWhiteSpace(c, WhiteSpace::LineBreaks), QChar::isSpace(c) && !isWhiteSpace(c, WhiteSpace::Horizontal))
            << std::hex << unsigned(c);
    }
    for (char32_t c = 0; c < 0x80; ++c) {
        const bool ascii = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
        EXPECT_EQ(isWhiteSpace(c, WhiteSpace::Ascii), ascii) << unsigned(c);
        EXPECT_EQ(isWhiteSpace(c, WhiteSpace::SpacesAndTabs), c == ' ' || c == '\t') << unsigned(c);
    }
    // The loop above ends at 0x7F, so the no-break space, a member of the Unicode set, is checked
    // separately.
    EXPECT_FALSE(isWhiteSpace(0xA0, WhiteSpace::Ascii));
}

} // namespace
} // namespace tamb
