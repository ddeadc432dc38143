#pragma once

#include "foundation/TextRange.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamb {

// Unified-diff text read line by line, as an ordinary document shows it (a
// patch file, a commit's patch): each line's kind, the runs of changed
// lines, the changed words of paired removed and added lines, and the file
// and new-side line a position stands for. Positions count UTF-16 units;
// a line's range includes its terminator. Pure functions of the text.
namespace DiffLink {

enum class LineKind { Addition, Removal, HunkHeader, FileHeader, Meta, Other };

struct Target {
    std::u16string path; // without git's "a/" or "b/"
    int line = 1;        // 1-based, in the new version of the file
    friend bool operator==(const Target &, const Target &) = default;
};

struct Emphasis {
    TextRange range;
    LineKind kind = LineKind::Addition;
    friend bool operator==(const Emphasis &, const Emphasis &) = default;
};

LineKind lineKind(std::u16string_view text, std::ptrdiff_t start, std::ptrdiff_t length);
// The first line of the next (or previous) run of changed lines.
std::optional<int> adjacentChangeLine(std::u16string_view text, int currentLine, bool forward);
// The changed middles of paired removed and added lines in the range.
std::vector<Emphasis> classifyLines(std::u16string_view text, std::ptrdiff_t location, std::ptrdiff_t length);
// The file and line a position stands for, and the range of its line
// without the terminator ({0, 0} without a target).
std::pair<std::optional<Target>, TextRange> target(std::u16string_view text, std::ptrdiff_t position);
// The path of a "--- " or "+++ " header's value.
std::optional<std::u16string> headerPath(std::u16string_view value);
// The file the lines above a position belong to.
std::optional<std::u16string> filePath(std::u16string_view text, std::ptrdiff_t position);

} // namespace DiffLink

} // namespace tamb
