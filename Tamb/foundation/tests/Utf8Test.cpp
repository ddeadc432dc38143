#include "foundation/Utf8.h"
#include "foundation/VisibleEscapes.h"
#include "foundation/testing/RandomSeed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <string>
#include <vector>
#include <utility>

namespace {

struct Utf8Row {
    const char *name;
    std::string bytes;
    bool valid;
};

TEST(Utf8, StrictValidity)
{
    const Utf8Row rows[] = {
        {"empty", "", true},
        {"ascii", "plain text", true},
        {"twoBytes", "caf\xC3\xA9", true},
        {"threeBytes", "\xE2\x82\xAC", true},
        {"fourBytes", "\xF0\x9F\x98\x80", true},
        {"highestScalar", "\xF4\x8F\xBF\xBF", true},
        {"nulByte", std::string("a\0b", 3), true},
        {"strayContinuation", "\x80", false},
        {"invalidLead", "ab\xFF", false},
        {"overlongTwo", "\xC0\xAF", false},
        {"overlongThree", "\xE0\x80\xAF", false},
        {"overlongFour", "\xF0\x80\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"aboveScalarRange", "\xF4\x90\x80\x80", false},
        {"truncatedAtEnd", "a\xE2\x82", false},
        {"missingContinuation", "\xC3z", false},
    };
    for (const auto &row : rows) EXPECT_EQ(tamb::isValidUtf8(row.bytes), row.valid) << row.name;
    // Long ASCII runs are passed sixteen bytes at a time: every row again
    // after ASCII runs of each length up to 40, and before one.
    for (const auto &row : rows)
        for (std::size_t run = 0; run <= 40; ++run) {
            const std::string ascii(run, 'x');
            EXPECT_EQ(tamb::isValidUtf8(ascii + row.bytes), row.valid) << row.name << " after " << run;
            EXPECT_EQ(tamb::isValidUtf8(row.bytes + ascii), row.valid) << row.name << " before " << run;
            // In the middle of a long run, where the first byte that is
            // not ASCII is found within a word of sixteen.
            EXPECT_EQ(tamb::isValidUtf8(ascii + row.bytes + std::string(24, 'y')), row.valid) << row.name << " within " << run;
        }
}

// A large text is checked in pieces on several threads: a fault at or next
// to any place a piece may start is found, and well-formed accented text
// cut there still passes.
TEST(Utf8, LargeTextCheckedInPieces)
{
    std::string text;
    while (text.size() < (std::size_t(9) << 20)) text += "caf\xC3\xA9 Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\xF0\x9F\x98\x80 x\n";
    ASSERT_TRUE(tamb::isValidUtf8(text));
    struct Fault {
        const char *name;
        std::string bytes;
    };
    const Fault faults[] = {
        {"strayContinuation", "\x80"},
        {"truncatedLead", "\xC3"},
        {"invalidLead", "\xFF"},
        {"surrogate", "\xED\xA0\x80"},
    };
    // The pieces this machine cuts, and a few other counts.
    std::vector<std::size_t> counts{2, 3, 8, std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8)};
    for (const std::size_t pieces : counts)
        for (std::size_t k = 1; k < pieces; ++k)
            for (int offset = -3; offset <= 3; ++offset)
                for (const Fault &fault : faults) {
                    const std::size_t at = text.size() * k / pieces + std::size_t(offset);
                    const std::string kept = text.substr(at, fault.bytes.size());
                    text.replace(at, fault.bytes.size(), fault.bytes);
                    // The rest of the text is well-formed: its lines around
                    // the fault, checked alone (in one piece), say what the
                    // whole must be (a continuation byte over another one
                    // may leave it well-formed).
                    const std::size_t from = text.rfind('\n', at) + 1;
                    const std::size_t to = text.find('\n', at + fault.bytes.size());
                    const bool expected = tamb::isValidUtf8(std::string_view(text).substr(from, to - from));
                    const bool valid = tamb::isValidUtf8(text);
                    text.replace(at, fault.bytes.size(), kept);
                    EXPECT_EQ(valid, expected) << fault.name << " at " << at << " (" << k << "/" << pieces << ")";
                    if (kept.find('\n') == std::string::npos && kept[0] >= 0 && kept[0] != ' ') {
                        EXPECT_FALSE(valid) << fault.name << " over ASCII at " << at;
                    }
                }
    // Four bytes in a row that continue a sequence, where a piece starts.
    const std::size_t middle = text.size() / 2;
    const std::string kept = text.substr(middle - 2, 5);
    text.replace(middle - 2, 5, "\xC3\xA9\x80\x80\x80");
    EXPECT_FALSE(tamb::isValidUtf8(text));
    text.replace(middle - 2, 5, kept);
    EXPECT_TRUE(tamb::isValidUtf8(text));
}

TEST(Utf8, SequenceLengthAtAnIndex)
{
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF";
    EXPECT_EQ(tamb::utf8SequenceLength(text, 0), 1u);
    EXPECT_EQ(tamb::utf8SequenceLength(text, 1), 2u);
    EXPECT_EQ(tamb::utf8SequenceLength(text, 3), 3u);
    EXPECT_EQ(tamb::utf8SequenceLength(text, 6), 4u);
    EXPECT_EQ(tamb::utf8SequenceLength(text, 10), 0u);
    EXPECT_EQ(tamb::utf8SequenceLength(text, 2), 0u); // inside a sequence
}

TEST(Utf8, DecodesReplacingEachMaximalInvalidPart)
{
    struct Row {
        std::string bytes;
        std::string expected;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    const std::vector<Row> rows{
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF" "b", "a" + fffd + "b"},
        {"\xC3", fffd},                                   // truncated two-byte sequence
        {"\xE2\x82", fffd},                               // truncated three-byte sequence: one replacement
        {"\xE2\x82" "x", fffd + "x"},
        {"\xC0\xAF", fffd + fffd},                        // overlong: each byte
        {"\xED\xA0\x80", fffd + fffd + fffd},             // surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // beyond U+10FFFF
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(tamb::decodeUtf8Lossy(row.bytes), row.expected) << row.bytes;
        EXPECT_EQ(tamb::isValidUtf8(row.bytes), row.bytes == row.expected) << row.bytes;
    }
}

// A stream reader tells "wait for more" (truncated) from "replace now".
TEST(Utf8, SequenceAtReportsTheIllFormedStretch)
{
    struct Row {
        const char *name;
        std::string bytes;
        size_t length;
        bool valid;
        bool truncated;
    };
    const Row rows[] = {
        {"ascii", "a", 1, true, false},
        {"fourBytes", "\xF0\x9F\x98\x80", 4, true, false},
        {"invalidLead", "\xFF\x80", 1, false, false},
        {"strayContinuation", "\x80", 1, false, false},
        {"truncatedTwo", "\xC3", 1, false, true},
        {"truncatedFour", "\xF0\x9F\x98", 3, false, true},
        {"brokenAfterTwo", "\xF0\x9F" "a", 2, false, false},
        {"surrogateSecondByte", "\xED\xA0\x80", 1, false, false},
        {"overlongSecondByte", "\xE0\x80\x80", 1, false, false},
    };
    for (const Row &row : rows) {
        const tamb::Utf8Sequence sequence = tamb::utf8SequenceAt(row.bytes, 0);
        EXPECT_EQ(sequence.length, row.length) << row.name;
        EXPECT_EQ(sequence.valid, row.valid) << row.name;
        EXPECT_EQ(sequence.truncated, row.truncated) << row.name;
    }
}

} // namespace

namespace tamb {
namespace {

TEST(Utf16, ConversionsRoundTripAndReplaceWhatIsIllFormed)
{
    const std::pair<std::string, std::u16string> rows[] = {
        {"", u""},
        {"abc", u"abc"},
        {"caf\xC3\xA9", u"caf\u00E9"},
        {"\xF0\x9F\x98\x80!", u"\U0001F600!"},
        {"a\xFF" "b", u"a\uFFFDb"},
    };
    for (const auto &[utf8, utf16] : rows) {
        SCOPED_TRACE(utf8);
        EXPECT_EQ(utf16FromUtf8(utf8), utf16);
        EXPECT_EQ(utf16Length(utf8), utf16.size());
    }
    EXPECT_EQ(utf8FromUtf16(u"caf\u00E9 \U0001F600"), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(utf16FromUtf8("\xEF\xBB\xBFmark"), u"\uFEFFmark") << "a byte order mark is kept as a character";
    EXPECT_EQ(utf8FromUtf16(utf16FromUtf8("\xEF\xBB\xBFmark")), "\xEF\xBB\xBFmark");
    EXPECT_EQ(utf8FromUtf16(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx") << "an unpaired surrogate";
}

// The plain reading of the decoder's rule, one character at a time.
std::u16string referenceUtf16(std::string_view utf8)
{
    std::u16string out;
    for (std::size_t index = 0; index < utf8.size();) {
        const Utf8Sequence sequence = utf8SequenceAt(utf8, index);
        const auto byte = [&](std::size_t k) { return char32_t(static_cast<unsigned char>(utf8[index + k])); };
        char32_t c = 0xFFFD;
        if (sequence.valid && sequence.length == 1) c = byte(0);
        else if (sequence.valid && sequence.length == 2) c = (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
        else if (sequence.valid && sequence.length == 3) c = (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
        else if (sequence.valid)
            c = (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
        if (c >= 0x10000) {
            out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
        index += sequence.length;
    }
    return out;
}

TEST(Utf16, TheFastDecoderReadsAsTheRuleDoes)
{
    const std::uint64_t seed = testing::randomSeed("Utf16Decoder", 20261218);
    std::mt19937_64 random(seed);
    // Long ASCII runs (the fast path), broken by lead, continuation and
    // mark bytes at every alignment, and cut anywhere.
    const std::string pieces[] = {"abcdefgh", "x", "\xEF\xBB\xBF", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                  "\xC3", "\xE2\x82", "\x80", "\xFF", "\xED\xA0\x80", "\n", "0123456789abcdef"};
    const int iterations = testing::environmentCount("ITERATIONS", 2000);
    for (int i = 0; i < iterations; ++i) {
        std::string bytes;
        const int count = int(random() % 24);
        for (int k = 0; k < count; ++k) bytes += pieces[random() % std::size(pieces)];
        if (!bytes.empty() && random() % 4 == 0) bytes.resize(random() % bytes.size());
        ASSERT_EQ(utf16FromUtf8(bytes), referenceUtf16(bytes)) << "SEED=" << seed << " case " << i;
        ASSERT_EQ(utf16FromUtf8(bytes).size(), utf16Length(bytes));
    }
}

// A UTF-16 offset lands at the byte where as many units were read, as
// the decoder counts them: two for a four-byte character, one for each
// ill-formed stretch; never inside a character or past the end.
TEST(Utf16, OffsetsInUtf8TextAreFoundWithoutDecodingIt)
{
    const std::string text = std::string("ab\u00E9c\U0001F600d") + "\xFF" + "e" + std::string(20, 'x');
    const std::u16string decoded = utf16FromUtf8(text);
    std::size_t byte = 0;
    for (std::size_t units = 0; units <= decoded.size(); ++units) {
        SCOPED_TRACE(units);
        const std::optional<std::size_t> found = utf8OffsetOfUtf16(text, units);
        const bool insidePair = units > 0 && units < decoded.size() && (decoded[units] & 0xFC00) == 0xDC00;
        if (insidePair) {
            EXPECT_FALSE(found);
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(utf16FromUtf8(std::string_view(text).substr(0, *found)), decoded.substr(0, units));
        EXPECT_GE(*found, byte);
        byte = *found;
    }
    EXPECT_EQ(utf8OffsetOfUtf16(text, decoded.size()), text.size());
    EXPECT_FALSE(utf8OffsetOfUtf16(text, decoded.size() + 1));
    EXPECT_EQ(utf8OffsetOfUtf16("", 0), 0u);
}

} // namespace
} // namespace tamb

TEST(Utf8CodePoints, ReadForwardAndStepBack)
{
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x9A\x80\xFFz";
    std::size_t length = 0;
    EXPECT_EQ(tamb::utf8CodePointAt(text, 0, length), U'a');
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(tamb::utf8CodePointAt(text, 1, length), U'\u00E9');
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(tamb::utf8CodePointAt(text, 3, length), U'\u20AC');
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(tamb::utf8CodePointAt(text, 6, length), U'\U0001F680');
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(tamb::utf8CodePointAt(text, 10, length), U'\uFFFD');
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(tamb::utf8PreviousStart(text, 10), 6u);
    EXPECT_EQ(tamb::utf8PreviousStart(text, 6), 3u);
    EXPECT_EQ(tamb::utf8PreviousStart(text, 3), 1u);
    EXPECT_EQ(tamb::utf8PreviousStart(text, 1), 0u);
    // A run of stray continuation bytes: never further back than the
    // longest sequence.
    EXPECT_EQ(tamb::utf8PreviousStart("a\x80\x80\x80\x80", 5), 1u);
}

TEST(Utf8CodePoints, LeadingScalarsNeverCutASequence)
{
    struct Case {
        std::string_view text;
        std::size_t count;
        std::string_view expected;
    };
    const Case cases[] = {
        {"abc", 2, "ab"},
        {"abc", 9, "abc"},
        {"", 3, ""},
        {"a\xC3\xA9z", 2, "a\xC3\xA9"},                   // é is one scalar of two bytes
        {"\xE2\x82\xAC\xF0\x9F\x9A\x80x", 2, "\xE2\x82\xAC\xF0\x9F\x9A\x80"}, // € and a rocket
        {"\xF0\x9F\x9A\x80", 0, ""},
        {"\xE2\x82x", 1, "\xE2\x82"}, // a cut-short sequence counts as one
        {"\x80\x80y", 2, "\x80\x80"}, // as does each stray continuation byte
    };
    for (const Case &row : cases) EXPECT_EQ(tamb::leadingScalars(row.text, row.count), row.expected) << row.text;
}

TEST(Utf8CodePoints, PrefixesAndSuffixesWithinABudgetKeepWholeSequences)
{
    const std::string_view text = "ab\xE2\x82\xAC" "cd"; // a b € c d
    EXPECT_EQ(tamb::utf8PrefixWithin(text, 99), text);
    EXPECT_EQ(tamb::utf8PrefixWithin(text, 5), "ab\xE2\x82\xAC");
    EXPECT_EQ(tamb::utf8PrefixWithin(text, 4), "ab");
    EXPECT_EQ(tamb::utf8PrefixWithin(text, 3), "ab");
    EXPECT_EQ(tamb::utf8PrefixWithin(text, 0), "");
    EXPECT_EQ(tamb::utf8SuffixWithin(text, 5), "\xE2\x82\xAC" "cd");
    EXPECT_EQ(tamb::utf8SuffixWithin(text, 4), "cd");
    EXPECT_EQ(tamb::utf8SuffixWithin(text, 3), "cd");
    EXPECT_EQ(tamb::utf8SuffixWithin(text, 0), "");
    // A run of stray continuation bytes is never walked further than a
    // sequence could reach.
    EXPECT_EQ(tamb::utf8PrefixWithin("a\x80\x80\x80\x80\x80", 5), "a\x80");
}

// A file's name as shown: its bytes that are not UTF-8 as escapes, never
// the U+FFFD a name can hold for real, its bidirectional controls and the
// invisible characters that hide in it as escapes, everything else (the
// joiner of an emoji sequence among it) as it is.
TEST(VisiblePath, NamesThatDifferReadApart)
{
    struct Case {
        std::string_view bytes, shown;
    };
    const Case cases[] = {
        {"plain/name.txt", "plain/name.txt"},
        {"\xFF\xFE.txt", "\\x{FF}\\x{FE}.txt"},
        {"\xEF\xBF\xBD\xEF\xBF\xBD.txt", "\xEF\xBF\xBD\xEF\xBF\xBD.txt"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"cut\xE2\x82", "cut\\x{E2}\\x{82}"},
        {"rlo\xE2\x80\xAEtxt.exe", "rlo\\u{202E}txt.exe"},
        {"tab\there", "tab\there"},
        {"ma\xE2\x80\x8Bin", "ma\\u{200B}in"},
        {"joined\xE2\x81\xA0word", "joined\\u{2060}word"},
        {"mark\xD8\x9C\xE2\x80\x8F", "mark\\u{61C}\\u{200F}"},
        {"\xEF\xBB\xBF" "bom", "\\u{FEFF}bom"},
        {"family \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", "family \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"},
    };
    for (const Case &row : cases) EXPECT_EQ(tamb::visiblePath(row.bytes), row.shown) << tamb::visibleEscapes(row.bytes);
}
