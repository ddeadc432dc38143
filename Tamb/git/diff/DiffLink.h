#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tamb::DiffLink {

// Where a line of a unified diff points: the file (as its "+++" header
// names it, or the "---" one for a deleted file, without the a/ or b/
// prefix), the 1-based line in that file, and the diff line's own range
// (UTF-16 offsets, without its line break).
struct Target {
    std::string path;
    int line = 0;
    std::ptrdiff_t location = 0;
    std::ptrdiff_t length = 0;
    friend bool operator==(const Target &, const Target &) = default;
};

// The target of the diff line holding `offset`: a hunk header points at
// the hunk's first new line, a context or added line at its own new line,
// a removed line at the new line that took its place. Nothing for file
// headers and lines outside any hunk.
std::optional<Target> targetAt(std::u16string_view text, std::ptrdiff_t offset);

} // namespace tamb::DiffLink
