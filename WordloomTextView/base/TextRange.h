/*
 * A half-open span of text offsets, with tests for containment and overlap and operations that
 * return a new range and leave their operands alone. Bounds are not checked or clamped, so callers
 * keep lengths from going negative.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <ostream>

namespace wordloom {

// Offsets and lengths in the engine are UTF-16 code units of the text
// storage. A range is a location and a length; (notFound, 0) stands for no
// range.
using TextOffset = std::int64_t;

// Being the largest offset, it sorts after every real location.
inline constexpr TextOffset kNotFound = std::numeric_limits<TextOffset>::max();

struct TextRange {
    TextOffset location = 0;
    TextOffset length = 0;

    constexpr TextRange() = default;
    constexpr TextRange(TextOffset location, TextOffset length) : location(location), length(length) {}

    // Expects start <= end; the length is their plain difference.
    static constexpr TextRange fromBounds(TextOffset start, TextOffset end) { return {start, end - start}; }
    static constexpr TextRange none() { return {kNotFound, 0}; }

    constexpr TextOffset end() const { return location + length; }
    constexpr bool isEmpty() const { return length == 0; }
    constexpr bool isNotFound() const { return location == kNotFound; }
    // Half-open containment: the end offset itself is outside.
    constexpr bool contains(TextOffset offset) const { return offset >= location && offset < end(); }
    // An empty range at the very end counts as contained: {2, 3} contains {5, 0}, although it does
    // not contain the offset 5.
    constexpr bool contains(TextRange other) const { return other.location >= location && other.end() <= end(); }
    // Ranges that only touch do not intersect: for {0, 3} and {3, 2} the test 3 < 3 fails.
    constexpr bool intersects(TextRange other) const { return other.location < end() && location < other.end(); }

    constexpr TextRange intersection(TextRange other) const
    {
        const TextOffset start = std::max(location, other.location);
        const TextOffset stop = std::min(end(), other.end());
        // Ranges apart give an empty range at the later start, not none(): {0, 3} and {5, 2} have
        // start 5 and stop 3, hence {5, 0}. Test the result with isEmpty().
        return stop > start ? TextRange{start, stop - start} : TextRange{start, 0};
    }
    constexpr TextRange united(TextRange other) const
    {
        // Covers any gap between the two as well: {0, 2} and {5, 1} give {0, 6}.
        return fromBounds(std::min(location, other.location), std::max(end(), other.end()));
    }
    constexpr TextRange shifted(TextOffset by) const { return {location + by, length}; }

    friend constexpr bool operator==(TextRange, TextRange) = default;
};

inline std::ostream &operator<<(std::ostream &out, TextRange range)
{
    if (range.isNotFound())
        return out << "{notFound, " << range.length << "}";
    return out << "{" << range.location << ", " << range.length << "}";
}

} // namespace wordloom
