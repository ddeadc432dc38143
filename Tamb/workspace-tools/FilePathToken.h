#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb::FilePathToken {

// File references written in prose: a path with an optional line, line
// range or line and column after it ("src/app.ts:12", "README.md:3-9",
// "lib/x.ts:40:7"), and line phrases beside a path ("line 12 of main.c").
// Finding and splitting only; resolving the path is the caller's job.
// Everything counts UTF-16 units, as the editor's text does.

struct Parts {
    std::u16string path;
    std::optional<int64_t> line;
    std::optional<int64_t> endLine; // never together with `column`
    std::optional<int64_t> column;

    // Splits "path:line", "path:line-end" and "path:line:column". Never
    // fails: at worst the whole text is the path.
    static Parts parse(std::u16string_view text);
    // The link form: path + "#L" + line, then "-L" + end line (when greater)
    // or "C" + column (when at least 1).
    std::u16string lineAnchor() const;

    bool operator==(const Parts &) const = default;
};

// ":12", ":12-14", ":4:2" → the line parts with an empty path; nothing
// unless there is a line above 0.
std::optional<Parts> parseLineSuffix(std::u16string_view text);
// "lines 12 – 14", "line 7" → the line parts; nothing without a number.
std::optional<Parts> parseLinePhrase(std::u16string_view text);

struct Range {
    size_t location = 0;
    size_t length = 0;
    bool operator==(const Range &) const = default;
};
struct PhraseMatch {
    Range range; // the phrase's "line(s) …" part
    Parts parts;
};
// A line phrase within 40 units before ("line 9 of ") or after (", line
// 9") the path match at `path`.
std::optional<PhraseMatch> at(Range path, std::u16string_view text);

// The paths in `text` that start a token (a match right after a path
// character is skipped, unless that character is "/" and the match begins
// with "/"). Names without an extension are never paths.
std::vector<Range> findPaths(std::u16string_view text);
// Line suffixes standing apart from their path (after white space, "("
// or "["), such as the ":12" after a path in a code span.
std::vector<Range> findLineSuffixes(std::u16string_view text);

// Letters and digits and "/~._-+@%$&#".
bool isPathCharacter(char16_t c);
// "http", "https", "mailto", "ftp", "ftps", compared in lower case.
bool isExternalScheme(std::u16string_view scheme);

} // namespace tamb::FilePathToken
