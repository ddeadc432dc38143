/*
 * Stores text in one array with an unused gap, so that edits close together move few units.
 * Logical offsets below the gap's start index the array directly, and those at or past it are
 * shifted by the gap's length, which is why reads may need two pieces. An edit first brings the
 * gap to its place, then widens it over the replaced units, then makes sure it has room, then
 * fills it from the front.
 */
#include "WordloomTextView/storage/GapBuffer.h"

#include <algorithm>
#include <cstring>

namespace wordloom::detail {

namespace {
constexpr std::size_t kMinimumGap = 4096;
}

GapBuffer::GapBuffer(std::u16string_view text)
{
    m_data.resize(text.size() + kMinimumGap);
    std::copy(text.begin(), text.end(), m_data.begin());
    m_gapStart = text.size();
    m_gapEnd = m_data.size();
}

void GapBuffer::copy(TextRange range, char16_t *out) const
{
    auto start = std::size_t(range.location);
    auto end = std::size_t(range.end());
    if (start < m_gapStart) {
        const std::size_t stop = std::min(end, m_gapStart);
        std::memcpy(out, m_data.data() + start, (stop - start) * sizeof(char16_t));
        out += stop - start;
        start = stop;
    }
    // Here `start` is at or past the gap, either from the outset or because the first copy
    // advanced it there.
    if (start < end)
        std::memcpy(out, m_data.data() + start + gapLength(), (end - start) * sizeof(char16_t));
}

std::u16string_view GapBuffer::chunk(TextOffset offset) const
{
    // The view stops at the gap or the array's end, so a caller reads on at offset plus the view's
    // size; an empty view means the offset is outside the text.
    if (offset < 0 || offset >= size())
        return {};
    const auto i = std::size_t(offset);
    if (i < m_gapStart)
        return {m_data.data() + i, m_gapStart - i};
    return {m_data.data() + i + gapLength(), m_data.size() - (i + gapLength())};
}

void GapBuffer::moveGap(std::size_t position)
{
    if (position == m_gapStart)
        return;
    char16_t *data = m_data.data();
    if (position < m_gapStart) {
        const std::size_t count = m_gapStart - position;
        // Source and target overlap when more units move than the gap is long, so this must be
        // memmove.
        std::memmove(data + m_gapEnd - count, data + position, count * sizeof(char16_t));
        m_gapStart -= count;
        m_gapEnd -= count;
    } else {
        const std::size_t count = position - m_gapStart;
        std::memmove(data + m_gapStart, data + m_gapEnd, count * sizeof(char16_t));
        m_gapStart += count;
        m_gapEnd += count;
    }
}

void GapBuffer::ensureGap(std::size_t needed)
{
    if (gapLength() >= needed)
        return;
    const std::size_t used = m_data.size() - gapLength();
    // Grow the gap by a share of the text, so repeated pastes stay amortised.
    const std::size_t newGap = needed + std::max(kMinimumGap, used / 64);
    std::vector<char16_t> grown(used + newGap);
    std::copy(m_data.begin(), m_data.begin() + std::ptrdiff_t(m_gapStart), grown.begin());
    const std::size_t tail = m_data.size() - m_gapEnd;
    std::copy(m_data.begin() + std::ptrdiff_t(m_gapEnd), m_data.end(), grown.end() - std::ptrdiff_t(tail));
    // The text before the gap keeps its index and the tail sits at the new end, so only the gap's
    // end changes.
    m_data = std::move(grown);
    m_gapEnd = m_data.size() - tail;
}

void GapBuffer::replace(TextRange range, std::u16string_view text)
{
    moveGap(std::size_t(range.location));
    // The replaced units now start right after the gap, so widening it deletes them without a
    // copy: replacing {2, 3} in "abcdef" leaves "ab", the gap and "f".
    m_gapEnd += std::size_t(range.length);
    ensureGap(text.size());
    std::copy(text.begin(), text.end(), m_data.begin() + std::ptrdiff_t(m_gapStart));
    m_gapStart += text.size();
}

} // namespace wordloom::detail
