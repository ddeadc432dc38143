#pragma once

#include <cstddef>
#include <ostream>

namespace tamb {

// A range of a document text in UTF-16 code units: location and length, as
// the editor's selections are kept.
struct TextRange {
    std::ptrdiff_t location = 0;
    std::ptrdiff_t length = 0;

    constexpr std::ptrdiff_t end() const { return location + length; }
    constexpr bool empty() const { return length == 0; }
    friend constexpr bool operator==(const TextRange &, const TextRange &) = default;
};

// The part of `a` inside `b`; where they do not meet, an empty range at the
// later start.
constexpr TextRange intersection(TextRange a, TextRange b)
{
    const std::ptrdiff_t lo = a.location > b.location ? a.location : b.location;
    const std::ptrdiff_t hi = a.end() < b.end() ? a.end() : b.end();
    return hi > lo ? TextRange{lo, hi - lo} : TextRange{lo, 0};
}

inline std::ostream &operator<<(std::ostream &out, const TextRange &range)
{
    return out << "{" << range.location << ", " << range.length << "}";
}

} // namespace tamb
