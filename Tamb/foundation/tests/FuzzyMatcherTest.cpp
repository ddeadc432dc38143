#include "foundation/FuzzyMatcher.h"
#include "foundation/testing/RandomSeed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include <ostream>
#include <cstdint>
#include <random>
#include <string>

namespace tamb {

namespace {

std::ostream &operator<<(std::ostream &out, const std::optional<FuzzyMatchResult> &result)
{
    if (!result) return out << "no match";
    out << result->score << " [";
    for (std::size_t i = 0; i < result->positions.size(); ++i) out << (i ? ", " : "") << result->positions[i];
    return out << "]";
}

struct MatchRow {
    const char *name;
    std::string query;
    std::string candidate;
    std::optional<FuzzyMatchResult> expected;
};

void PrintTo(const MatchRow &row, std::ostream *out)
{
    *out << row.name;
}

class FuzzyMatchTable : public ::testing::TestWithParam<MatchRow> {};

TEST_P(FuzzyMatchTable, ScoresAndPositions)
{
    const MatchRow &row = GetParam();
    const std::optional<FuzzyMatchResult> actual = fuzzyMatch(row.query, row.candidate);
    std::ostringstream expectedText, actualText;
    expectedText << row.expected;
    actualText << actual;
    EXPECT_EQ(actualText.str(), expectedText.str()) << row.query << " against " << row.candidate;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FuzzyMatchTable,
    ::testing::Values(
        MatchRow{"EmptyQuery", "", "anything", FuzzyMatchResult{0, {}}},
        MatchRow{"EmptyQueryEmptyCandidate", "", "", FuzzyMatchResult{0, {}}},
        MatchRow{"NoSubsequence", "xyz", "abc", std::nullopt},
        MatchRow{"QueryLongerThanCandidate", "abcd", "abc", std::nullopt},
        MatchRow{"EmptyCandidate", "a", "", std::nullopt},
        MatchRow{"WholeNamePrefix", "abc", "abc", FuzzyMatchResult{132, {0, 1, 2}}},
        MatchRow{"StemWithGaps", "btn", "src/Button.tsx", FuzzyMatchResult{56, {4, 6, 9}}},
        MatchRow{"CamelHump", "fb", "FooBar.kt", FuzzyMatchResult{84, {0, 3}}},
        MatchRow{"NamePrefixInFolder", "main", "src/main.rs", FuzzyMatchResult{178, {4, 5, 6, 7}}},
        MatchRow{"ParentFolderOfIndex", "button", "components/Button/index.tsx",
                 FuzzyMatchResult{303, {11, 12, 13, 14, 15, 16}}},
        // Case is ignored on both sides.
        MatchRow{"UpperQuery", "ABC", "abc", FuzzyMatchResult{132, {0, 1, 2}}},
        // Only the last dot starts the extension: the stem of a.tar.gz is a.tar.
        MatchRow{"DottedStem", "tar", "a.tar.gz", FuzzyMatchResult{106, {2, 3, 4}}},
        // A leading dot is part of the name, not an extension.
        MatchRow{"DotFile", "env", ".env", FuzzyMatchResult{110, {1, 2, 3}}},
        // Positions count characters, not bytes: é is two bytes in UTF-8.
        MatchRow{"NonAsciiPositions", "café", "dir/café.md", FuzzyMatchResult{178, {4, 5, 6, 7}}},
        MatchRow{"AccentIsNotPlainLetter", "cafe", "dir/café.md", std::nullopt},
        // A combining accent belongs to its base letter: e + U+0301 is one
        // character that a plain e does not match.
        MatchRow{"GraphemeCluster", "x", "e\xCC\x81x", FuzzyMatchResult{4, {1}}},
        MatchRow{"ClusterIsNotItsBase", "e", "e\xCC\x81x", std::nullopt},
        // Unicode lower-casing: the Greek capital sigma matches the small one.
        MatchRow{"UnicodeCase", "\xCF\x83", "\xCE\xA3", FuzzyMatchResult{70, {0}}}));

TEST(FuzzyMatch, IndexFileKeepsStemWhenFolderScoresLess)
{
    // "index" itself is the better region here.
    const auto result = fuzzyMatch("index", "lib/index.js");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->positions, (std::vector<int>{4, 5, 6, 7, 8}));
}

TEST(FuzzyMatch, ExtensionWeights)
{
    EXPECT_EQ(fuzzyExtensionWeight("gts"), 4);
    EXPECT_EQ(fuzzyExtensionWeight("tsx"), 3);
    EXPECT_EQ(fuzzyExtensionWeight("less"), 2);
    EXPECT_EQ(fuzzyExtensionWeight("css"), 1);
    EXPECT_EQ(fuzzyExtensionWeight("pbxproj"), -4);
    EXPECT_EQ(fuzzyExtensionWeight("rs"), 0);
    EXPECT_EQ(fuzzyExtensionWeight(""), 0);
    const auto lock = fuzzyMatch("yarn", "yarn.lock");
    const auto plain = fuzzyMatch("yarn", "yarn.txt");
    ASSERT_TRUE(lock && plain);
    EXPECT_EQ(plain->score - lock->score, 4);
}

TEST(FuzzyMatch, PositionsAreAscendingAndInsideCandidate)
{
    const std::uint64_t seed = testing::randomSeed("FuzzyMatch.PositionsAreAscendingAndInsideCandidate", 12345);
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    const std::string alphabet = "abAB/._-xY9 é";
    for (int round = 0; round < 2000; ++round) {
        std::string candidate, query;
        const int length = static_cast<int>(random() % 24);
        for (int i = 0; i < length; ++i) candidate += alphabet[random() % alphabet.size()];
        const int queryLength = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < queryLength; ++i) query += "abxy9/"[random() % 6];
        const auto result = fuzzyMatch(query, candidate);
        if (!result) continue;
        ASSERT_EQ(result->positions.size(), query.size()) << query << " / " << candidate;
        for (std::size_t i = 1; i < result->positions.size(); ++i)
            ASSERT_LT(result->positions[i - 1], result->positions[i]) << query << " / " << candidate;
        ASSERT_GE(result->positions.front(), 0);
        ASSERT_LT(result->positions.back(), static_cast<int>(candidate.size()));
    }
}

struct BytesRow {
    const char *name;
    std::string query;
    std::string path;
    std::size_t nameStart;
    std::size_t stemEnd;
    std::optional<int> expected;
};

void PrintTo(const BytesRow &row, std::ostream *out)
{
    *out << row.name;
}

class FuzzyBytesTable : public ::testing::TestWithParam<BytesRow> {};

TEST_P(FuzzyBytesTable, Scores)
{
    const BytesRow &row = GetParam();
    // The path sits in the middle of a packed buffer; nothing outside its
    // bounds may influence the score.
    const std::string buffer = "Zz/prefix/" + row.path + "/Suffix.tsx";
    const std::size_t start = 10;
    EXPECT_EQ(fuzzyMatchBytes(row.query, buffer, start, start + row.path.size(), row.nameStart, row.stemEnd), row.expected)
        << row.query << " in " << row.path;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FuzzyBytesTable,
    ::testing::Values(
        BytesRow{"StemWithGaps", "btn", "src/Button.tsx", 4, 10, 59},
        BytesRow{"ExactOccurrenceAtName", "main", "src/main.rs", 4, 8, 178},
        BytesRow{"WordStartRuns", "fb", "FooBar.kt", 0, 6, 104},
        BytesRow{"EmptyQuery", "", "src/a.rs", 4, 5, 0},
        BytesRow{"EmptyPath", "a", "", 0, 0, std::nullopt},
        BytesRow{"NoMatch", "zq", "src/main.rs", 4, 8, std::nullopt},
        // Greedy from the start spends the b in "lib"; the exact occurrence at
        // the name start scores best.
        BytesRow{"SecondPassFromName", "bu", "lib/button.c", 4, 10, 96},
        // Folders after the last match cost 4 each.
        BytesRow{"DepthAfterMatch", "src", "src/a/b/c.rs", 8, 9, 64}));

TEST(FuzzyMatchBytes, ClampsOffsetsToTheBuffer)
{
    const std::string buffer = "abc";
    EXPECT_EQ(fuzzyMatchBytes("a", buffer, 5, 9, 0, 0), std::nullopt);
    EXPECT_TRUE(fuzzyMatchBytes("c", buffer, 0, 100, 50, 60).has_value());
}

// The one-byte shortcut must give exactly what running every step gives, on
// paths built from the bytes that steer the scoring, with name starts and
// stem ends anywhere (callers may pass odd ones).
TEST(FuzzyMatchBytes, OneByteShortcutMatchesAllSteps)
{
    const std::uint64_t seed = testing::randomSeed("FuzzyMatchBytes.OneByteShortcutMatchesAllSteps", 99);
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    const std::string alphabet = "aAbB/._- sS9zZ/\\";
    for (int round = 0; round < 20000; ++round) {
        std::string path;
        // Long paths too, so that searches run over whole blocks.
        const std::size_t length = random() % (round % 2 == 0 ? 20 : 80);
        for (std::size_t i = 0; i < length; ++i) path += alphabet[random() % alphabet.size()];
        const std::size_t lastSlash = path.rfind('/');
        std::size_t nameStart = lastSlash == std::string::npos ? 0 : lastSlash + 1;
        std::size_t stemEnd = path.rfind('.');
        if (stemEnd == std::string::npos || stemEnd <= nameStart) stemEnd = path.size();
        if (random() % 4 == 0) nameStart = random() % (path.size() + 2);
        if (random() % 4 == 0) stemEnd = random() % (path.size() + 2);
        const std::string query(1, "abs/.9zA"[random() % 8]);
        const std::string buffer = "x/" + path + "/y";
        ASSERT_EQ(fuzzyMatchBytes(query, buffer, 2, 2 + path.size(), nameStart, stemEnd),
                  detail::fuzzyMatchBytesAllSteps(query, buffer, 2, 2 + path.size(), nameStart, stemEnd))
            << "seed " << seed << ": \"" << query << "\" in \"" << path << "\" (" << nameStart << ", " << stemEnd << ")";
    }
}

// The block search must find exactly what a byte-by-byte search finds: hits
// in the first, a middle or the last block, in a tail shorter than a block
// (read as the path's last sixteen bytes), and in paths shorter than one.
TEST(FuzzyMatchBytes, BlockSearchFindsWhatAByteSearchFinds)
{
    const std::uint64_t seed = testing::randomSeed("FuzzyMatchBytes.BlockSearchFindsWhatAByteSearchFinds", 7);
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    const std::string alphabet = "aAbB/.@`[{zZ\xc3\xa9\xe3\x7f";
    const std::string wanted = "ab/.@`[{zZA\xc3\xe3\x7f";
    for (int round = 0; round < 20000; ++round) {
        std::string path;
        const std::size_t length = random() % 70;
        for (std::size_t i = 0; i < length; ++i) path += alphabet[random() % alphabet.size()];
        const std::size_t from = random() % (length + 2);
        const std::size_t end = random() % 3 == 0 ? length : random() % (length + 2);
        const auto byte = static_cast<unsigned char>(wanted[random() % wanted.size()]);
        std::size_t expected = std::string_view::npos;
        const bool upper = byte >= 'A' && byte <= 'Z';
        for (std::size_t at = from; !upper && at < std::min(end, length); ++at) {
            const auto c = static_cast<unsigned char>(path[at]);
            if ((c >= 'A' && c <= 'Z' ? c + 32 : c) == byte) {
                expected = at;
                break;
            }
        }
        // Inside a larger buffer whose bytes around the path would be found
        // if the search looked outside [from, end).
        const std::string buffer = "Ab/" + path + "/aB";
        ASSERT_EQ(detail::findFoldedByte(std::string_view(buffer).substr(3, length), from, end, byte), expected)
            << "seed " << seed << ": byte " << int(byte) << " in \"" << path << "\" [" << from << ", " << end << ")";
    }
}

// The block pass over a path counts what splitting it at every "/" finds,
// wherever the segments fall against the sixteen-byte blocks.
TEST(FuzzyMatchBytes, PathShapeMatchesSplittingAtSlashes)
{
    const std::uint64_t seed = testing::randomSeed("FuzzyMatchBytes.PathShapeMatchesSplittingAtSlashes", 3);
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    const std::string segments[] = {"node_modules", "Pods", "VENV", ".venv", "site-packages", "bower_components", ".yarn",
                                    "a", "b.c", "", "pods.", "x.y.z", "0123456789abcdef"};
    const std::string dependencies[] = {"node_modules", "bower_components", "site-packages", "pods", ".yarn", ".venv", "venv"};
    for (int round = 0; round < 5000; ++round) {
        std::string path;
        const std::size_t count = random() % 8;
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) path += '/';
            path += segments[random() % std::size(segments)];
        }
        int slashes = 0;
        int found = 0;
        std::size_t segmentStart = 0;
        for (std::size_t at = 0; at < path.size(); ++at) {
            if (path[at] != '/') continue;
            ++slashes;
            std::string segment = path.substr(segmentStart, at - segmentStart);
            for (char &c : segment) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            found += std::find(std::begin(dependencies), std::end(dependencies), segment) != std::end(dependencies);
            segmentStart = at + 1;
        }
        const detail::PathShape shape = detail::pathShape(path);
        ASSERT_EQ(shape.slashes, slashes) << "seed " << seed << ": " << path;
        ASSERT_EQ(shape.dependencies, found) << "seed " << seed << ": " << path;
        ASSERT_EQ(shape.lastSlash, path.rfind('/')) << "seed " << seed << ": " << path;
        ASSERT_EQ(shape.lastDot, path.rfind('.')) << "seed " << seed << ": " << path;
        ASSERT_EQ(pathPenalty(path), FuzzyScoring::dependencyPenalty * found + std::min(slashes, FuzzyScoring::maxDepthPenalty));
    }
}

struct PenaltyRow {
    const char *name;
    std::string path;
    int expected;
};

void PrintTo(const PenaltyRow &row, std::ostream *out)
{
    *out << row.name;
}

class PathPenaltyTable : public ::testing::TestWithParam<PenaltyRow> {};

TEST_P(PathPenaltyTable, Penalty)
{
    EXPECT_EQ(pathPenalty(GetParam().path), GetParam().expected);
}

std::string twentyFolders()
{
    std::string path;
    for (int i = 0; i < 20; ++i) path += "d" + std::to_string(i) + "/";
    return path + "file.txt";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PathPenaltyTable,
    ::testing::Values(PenaltyRow{"TwoDependencyFolders", "a/node_modules/b/Pods/x.js", 52},
                      PenaltyRow{"NoFolders", "x.js", 0},
                      PenaltyRow{"DepthCapped", twentyFolders(), 12},
                      PenaltyRow{"FileNameNeverCompared", "a/node_modules", 1},
                      PenaltyRow{"CaseFolded", "Site-Packages/VENV/x.py", 50},
                      PenaltyRow{"NotAWholeSegment", "my_node_modules/x", 1},
                      PenaltyRow{"EveryDependencyName", "node_modules/bower_components/site-packages/pods/.yarn/.venv/venv/x", 175},
                      PenaltyRow{"Empty", "", 0}));

} // namespace

} // namespace tamb
