#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamb {

// A half-open range of UTF-8 bytes (or, where said, of characters).
struct ByteRange {
    int64_t start = 0;
    int64_t end = 0;
    friend bool operator==(const ByteRange &, const ByteRange &) = default;
};

// One matching line of a file: its number (from 1), its text without the
// line break, and the matched parts as UTF-8 byte ranges of that text, in
// the order they were reported.
struct SearchMatch {
    int64_t lineNumber = 1;
    std::string lineText;
    std::vector<ByteRange> byteRanges;
    friend bool operator==(const SearchMatch &, const SearchMatch &) = default;
};

// The matches of one file (a path), in the order they were reported.
struct SearchFileResult {
    std::string url;
    std::vector<SearchMatch> matches;
    friend bool operator==(const SearchFileResult &, const SearchFileResult &) = default;
};

// Reads ripgrep's JSON output ("--json"), one line at a time: "begin"
// opens a file, "match" adds a line, "end" gives the file's result, and
// "summary" says the search finished. Anything malformed is skipped at the
// smallest unit it spoils (line, match, range). Paths and lines ripgrep can
// only give as bytes (not UTF-8) are not read: such a file gives no result.
class RipgrepStreamParser {
public:
    static constexpr std::size_t maxLineTextBytes = 65536;

    std::optional<SearchFileResult> feed(std::string_view line);
    bool sawSummary() const { return m_sawSummary; }

private:
    std::optional<std::string> m_currentURL;
    std::vector<SearchMatch> m_currentMatches;
    bool m_sawSummary = false;
};

// How a match line is shown in a result row: leading blanks and tabs
// removed, and, when the first match starts more than 24 characters in, cut
// to start 8 characters before it after a "…". The ranges are character
// (grapheme cluster) positions of the display text.
struct MatchPreview {
    std::string text;
    std::vector<ByteRange> characterRanges;
    friend bool operator==(const MatchPreview &, const MatchPreview &) = default;
};
MatchPreview matchPreview(const SearchMatch &match);

// The line, among the file's matches with exactly `text`, nearest to
// `line` (the earlier match on a tie); none when no match has that text.
std::optional<int64_t> nearestMatchLine(const SearchFileResult &file, int64_t line, std::string_view text);

// The occurrences of `query` in `line` as literal text (UTF-16 unit by
// unit, case folded unless `caseSensitive`), left to right, not
// overlapping, as UTF-8 byte ranges.
std::vector<ByteRange> literalMatchRanges(std::string_view query, std::string_view line, bool caseSensitive);

// The matching lines of a text held in memory (lines counted by LF, a CR
// before the LF not part of the line), each once with all its
// occurrences, at most `limit`. Lines over 1 MiB are passed over.
std::vector<SearchMatch> searchBufferText(std::string_view text, std::string_view query, bool caseSensitive, int limit);

// Two lists ordered by path merged into one: on equal paths the first
// list's entry comes first; nothing is combined or dropped.
std::vector<SearchFileResult> mergeSearchResultsByPath(std::vector<SearchFileResult> first, std::vector<SearchFileResult> second);

} // namespace tamb
