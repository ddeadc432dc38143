#include <gtest/gtest.h>

#include "foundation/Graphemes.h"
#include "foundation/Utf8.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <random>

namespace tamb {
namespace {

struct CharacterRow {
    std::string text;
    int64_t count;
    int64_t take;
    std::string leading;
};

TEST(Graphemes, CountAndCutByUserPerceivedCharacters)
{
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // one emoji
    const std::string accented = "e\xCC\x81";                                                              // e + combining acute
    std::string families, marked = "a";
    for (int k = 0; k < 20; ++k) families += family;
    for (int k = 0; k < 300; ++k) marked += "\xCC\x81";
    std::string tenFamilies;
    for (int k = 0; k < 10; ++k) tenFamilies += family;
    const CharacterRow rows[] = {
        // Characters far longer than a byte each, and one that runs on
        // past any guess of its length: the cut is still exact.
        {families + "x", 21, 10, tenFamilies},
        {marked + "x", 2, 1, marked},
        {"", 0, 3, ""},
        {"abc", 3, 2, "ab"},
        {"abc", 3, 3, "abc"},
        {"abc", 3, 10, "abc"},
        {"abc", 3, 0, ""},
        {family + "x", 2, 1, family},
        {accented + accented, 2, 1, accented},
        {"a\r\nb", 3, 2, "a\r\n"}, // CR LF is one character
    };
    for (const CharacterRow &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(graphemeCount(row.text), row.count);
        EXPECT_EQ(leadingGraphemes(row.text, row.take), row.leading);
    }
}

// The characters of the whole text as the segmenter finds them at once.
int64_t wholeTextCount(const std::string &utf8)
{
    const QString string = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    int64_t count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

TEST(Graphemes, ALongTextCountsAsItsWholeSegmentationCountsIt)
{
    // Characters that join what is beside them, at the edges of ASCII
    // stretches of every length around the pieces a count cuts.
    const std::string ascii(40, 'x');
    const std::string shortGap(5, 'y');
    const std::string pieces[] = {
        "\xCC\x81",                                                     // a combining acute: joins the letter before
        "\xD8\x80",                                                     // an Arabic number sign: joins the letter after
        "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA",                             // a flag: two regional indicators
        "\xF0\x9F\x87\xA9",                                             // one regional indicator
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9",                 // an emoji joined to another
        "\xE2\x80\x8D",                                                 // a joiner alone
        "\xE2\x82",                                                     // a cut-off sequence
        "\xFF",                                                         // a byte no character starts with
        "\xC3\xA9",                                                     // a precomposed letter
        "\xE6\x97\xA5\xE6\x9C\xAC",                                       // two CJK letters
        "\r", "\n", "\r\n", "a", " ",
    };
    std::vector<std::string> texts = {
        "\xCC\x81" + ascii,
        ascii + "\xCC\x81",
        ascii + "\r\n\xCC\x81" + ascii,
        ascii + "\r\xCC\x81\n" + ascii,
        "\xD8\x80" + ascii + "\xD8\x80",
        ascii + "\xD8\x80\r\n" + ascii,
        ascii + "\xE2\x82" + ascii + "\xFF",
        "a\xCC\x81" + shortGap + "b\xCC\x81" + ascii + "c\xCC\x81",
        std::string(31, 'z') + "\r\n" + "\xCC\x81",
        "\xCC\x81" + std::string(31, 'z') + "\r\n" + std::string(31, 'z') + "\r\n\xCC\x81",
        "\xCC\x81" + std::string(32, 'z') + "\r\n\xCC\x81",
        "\xCC\x81" + std::string(33, 'z') + "\r\n\xCC\x81",
    };
    // And texts made of those pieces in a seeded order, with ASCII
    // stretches of every length between them.
    std::mt19937 random(11);
    for (int n = 0; n < 400; ++n) {
        std::string text;
        const int parts = 1 + int(random() % 24);
        for (int k = 0; k < parts; ++k) {
            if (random() % 3 == 0) text += std::string(random() % 70, char('a' + random() % 26));
            text += pieces[random() % std::size(pieces)];
        }
        texts.push_back(std::move(text));
    }
    for (const std::string &text : texts) {
        SCOPED_TRACE(::testing::PrintToString(text));
        EXPECT_EQ(graphemeCount(text), wholeTextCount(text));
    }
}

struct MatchRunRow {
    const char *name;
    std::vector<int> positions;
    std::u16string text;
    std::vector<TextRange> ranges;
};

TEST(Graphemes, MatchedCharactersBecomeRuns)
{
    const std::u16string accented = u"e\u0301"; // e + combining acute: one character, two units
    const MatchRunRow rows[] = {
        {"nothing matched", {}, u"abcd", {}},
        {"two runs", {0, 1, 3}, u"abcd", {{0, 2}, {3, 1}}},
        {"past the end", {10}, u"abc", {}},
        {"the last character", {2}, u"abc", {{2, 1}}},
        {"any order, repeated", {3, 1, 1, 0}, u"abcd", {{0, 2}, {3, 1}}},
        {"negative ignored", {-1, 1}, u"abc", {{1, 1}}},
        {"a camel-case hump", {0, 3}, u"getValue", {{0, 1}, {3, 1}}},
        {"clusters count as one", {1, 2}, accented + u"xy", {{2, 2}}},
        {"a matched cluster", {0}, accented + u"x", {{0, 2}}},
        {"surrogate pairs", {1}, u"\U0001F600a", {{2, 1}}},
        {"empty text", {0}, u"", {}},
    };
    for (const MatchRunRow &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(matchRanges(row.positions, row.text), row.ranges);
    }
}

TEST(Graphemes, CanonicallyEqualTextsDifferOnlyInComposition)
{
    struct Case {
        const char *a, *b;
        bool equal;
    };
    for (const Case c : {Case{"same", "same", true}, Case{"caf\u00e9", "cafe\u0301", true}, Case{"\u00c5", "A\u030a", true},
                         Case{"\u212b", "\u00c5", true}, Case{"cafe", "caf\u00e9", false}, Case{"ﬁ", "fi", false},
                         Case{"", "", true}, Case{"a", "", false}}) {
        EXPECT_EQ(canonicallyEqual(std::string_view(c.a), std::string_view(c.b)), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(canonicallyEqual(std::u16string_view(utf16FromUtf8(c.a)), std::u16string_view(utf16FromUtf8(c.b))), c.equal)
            << c.a << " / " << c.b;
    }
}

} // namespace
} // namespace tamb
