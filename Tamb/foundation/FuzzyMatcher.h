#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace tamb {

// Scored subsequence matching shared by every list filtered by typing: quick
// open, file mentions, the command palette, completion and the slash-command
// menu. A query matches when its characters occur in the candidate in order,
// case ignored. All functions are pure and thread-safe.

struct FuzzyMatchResult {
    int score = 0;
    // One per query character, ascending, counted in characters (extended
    // grapheme clusters) of the candidate.
    std::vector<int> positions;

    friend bool operator==(const FuzzyMatchResult &, const FuzzyMatchResult &) = default;
};

namespace FuzzyScoring {
inline constexpr int boundary = 30;
inline constexpr int camel = 22;
inline constexpr int filename = 8;
inline constexpr int nameBoundary = 14;
inline constexpr int consecutive = 18;
inline constexpr int streak = 10;
inline constexpr int gapPenalty = 3;
inline constexpr int intraNameGap = 2;
inline constexpr int leadingPenalty = 2;
inline constexpr int nameLengthPenalty = 2;
inline constexpr int nameLengthReach = 4;
inline constexpr int depthPenalty = 4;
inline constexpr int namePrefix = 18;
inline constexpr int dependencyPenalty = 24;
inline constexpr int maxDepthPenalty = 12;
} // namespace FuzzyScoring

// Query and candidate are UTF-8 (invalid bytes count as U+FFFD). An empty
// query gives score 0 with no positions; no match gives nothing. The file
// name stem is the favoured region; for index files and __init__ modules the
// parent folder's name is tried as well.
std::optional<FuzzyMatchResult> fuzzyMatch(std::string_view query, std::string_view candidate);

// The byte-level ranker of the file index. `lowercasedQuery` must already be
// lower-cased; the path is buffer[pathStart, pathEnd), read in place; ASCII
// letters of the path are folded byte by byte. `nameStart` and `stemEnd` are
// relative to pathStart. Allocates nothing. Offsets outside the buffer are
// clamped, never read.
std::optional<int> fuzzyMatchBytes(std::string_view lowercasedQuery, std::string_view buffer,
                                   std::size_t pathStart, std::size_t pathEnd,
                                   std::size_t nameStart, std::size_t stemEnd);

// Per-file penalty computed once by the file index: 24 per installed
// dependency folder on the path (node_modules, site-packages, ...) plus one
// per folder level, at most 12. Allocates nothing.
int pathPenalty(std::string_view path);

// Lower-cased extension weight used by the matcher ("tsx" → 3, "lock" → -4,
// anything else 0). Exposed for the file index, which caches it per file.
int fuzzyExtensionWeight(std::string_view lowercasedExtension);

namespace detail {

// The scoring core over pre-split characters. Each character is an opaque
// integer key (equal keys mean equal characters); `original` carries the
// per-character properties the case tests read.
struct FuzzyCharacter {
    char32_t key = 0;
    bool isSeparator = false; // one of / \ _ - . and the blank
    bool isLower = false;
    bool isUpper = false;
    bool isNumber = false;
    bool isSlash = false;
};

std::optional<FuzzyMatchResult> fuzzyScore(const std::vector<char32_t> &query,
                                           const std::vector<FuzzyCharacter> &original,
                                           const std::vector<char32_t> &lowered,
                                           int regionStart, int regionLength, int extensionWeight);

bool queryIsPrefixAt(const std::vector<char32_t> &query, const std::vector<char32_t> &lowered, int position);

// fuzzyMatchBytes without its shortcut for one-byte queries: every step run
// as written. The tests hold the two equal.
std::optional<int> fuzzyMatchBytesAllSteps(std::string_view lowercasedQuery, std::string_view buffer,
                                           std::size_t pathStart, std::size_t pathEnd,
                                           std::size_t nameStart, std::size_t stemEnd);

// What one pass over a path finds: its "/" and the installed dependency
// folders among its segments (for pathPenalty), its last "/" and last ".".
struct PathShape {
    int slashes = 0;
    int dependencies = 0;
    std::size_t lastSlash = std::string_view::npos;
    std::size_t lastDot = std::string_view::npos;
};
PathShape pathShape(std::string_view path);

// The byte search under every step of fuzzyMatchBytes: the first position
// in [from, end) of `path` whose ASCII-folded byte is `wanted`, or npos.
std::size_t findFoldedByte(std::string_view path, std::size_t from, std::size_t end, unsigned char wanted);

} // namespace detail

} // namespace tamb
