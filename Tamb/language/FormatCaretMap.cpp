/*
 * Finds the one region where two texts differ by trimming their common start and end, and maps
 * offsets across it. Characters are compared by their UTF-8 bytes, while the stored lengths count
 * UTF-16 units. Equal texts leave no edit, so map() then only raises negative offsets to 0.
 */
#include "language/FormatCaretMap.h"

#include <algorithm>

#include "foundation/Utf8.h"

namespace tamb {

namespace {

// The UTF-16 length of each character, keyed by its UTF-8 byte offset.
struct Units {
    std::vector<size_t> byteOffsets; // start of each character
    std::vector<int> width;          // 1 or 2 UTF-16 units
};

Units unitsOf(const std::string &text)
{
    Units units;
    for (size_t i = 0; i < text.size();) {
        // The minimum of 1 guarantees that the loop advances.
        const size_t length = std::max<size_t>(1, utf8SequenceLength(text, i));
        units.byteOffsets.push_back(i);
        // A four-byte character lies above U+FFFF and takes a surrogate pair in UTF-16.
        units.width.push_back(length == 4 ? 2 : 1);
        i += length;
    }
    return units;
}

} // namespace

FormatCaretMap::FormatCaretMap(const std::string &oldText, const std::string &newText)
{
    if (oldText == newText) return;
    const Units oldUnits = unitsOf(oldText), newUnits = unitsOf(newText);
    auto same = [&](size_t oldIndex, size_t newIndex) {
        const size_t oldStart = oldUnits.byteOffsets[oldIndex];
        const size_t oldEnd = oldIndex + 1 < oldUnits.byteOffsets.size() ? oldUnits.byteOffsets[oldIndex + 1] : oldText.size();
        const size_t newStart = newUnits.byteOffsets[newIndex];
        const size_t newEnd = newIndex + 1 < newUnits.byteOffsets.size() ? newUnits.byteOffsets[newIndex + 1] : newText.size();
        return std::string_view(oldText).substr(oldStart, oldEnd - oldStart) ==
               std::string_view(newText).substr(newStart, newEnd - newStart);
    };
    const size_t oldCount = oldUnits.byteOffsets.size(), newCount = newUnits.byteOffsets.size();
    size_t prefix = 0;
    while (prefix < oldCount && prefix < newCount && same(prefix, prefix)) ++prefix;
    size_t suffix = 0;
    // The suffix may use only what the prefix left, so the two never overlap. From "aa" to "aaa"
    // the prefix is 2 and the suffix 0, which gives an insertion of "a" at 2.
    while (suffix < oldCount - prefix && suffix < newCount - prefix && same(oldCount - 1 - suffix, newCount - 1 - suffix))
        ++suffix;
    auto unitsBetween = [](const Units &units, size_t from, size_t to) {
        int64_t total = 0;
        for (size_t i = from; i < to; ++i) total += units.width[i];
        return total;
    };
    m_prefix = unitsBetween(oldUnits, 0, prefix);
    m_oldChanged = unitsBetween(oldUnits, prefix, oldCount - suffix);
    m_newChanged = unitsBetween(newUnits, prefix, newCount - suffix);
    const size_t newByteStart = prefix < newCount ? newUnits.byteOffsets[prefix] : newText.size();
    // Without a common suffix the index would be one past the last character, so the text's end is
    // used.
    const size_t newByteEnd = newCount - suffix < newCount ? newUnits.byteOffsets[newCount - suffix] : newText.size();
    m_edits.push_back(Edit{m_prefix, m_oldChanged, newText.substr(newByteStart, newByteEnd - newByteStart)});
}

int64_t FormatCaretMap::map(int64_t oldOffset) const
{
    if (m_edits.empty() || oldOffset <= m_prefix) return std::max<int64_t>(oldOffset, 0);
    if (oldOffset >= m_prefix + m_oldChanged) return oldOffset - m_oldChanged + m_newChanged;
    // An offset inside the region keeps its distance from the region's start, capped at the new
    // length. With prefix 10 and a region shrinking from 5 units to 2, offset 11 stays 11, 14
    // becomes 12, and 15, just past the region, also becomes 12.
    return m_prefix + std::min(oldOffset - m_prefix, m_newChanged);
}

} // namespace tamb
