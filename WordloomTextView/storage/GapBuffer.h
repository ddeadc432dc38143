#pragma once

#include "WordloomTextView/base/TextRange.h"

#include <string_view>
#include <vector>

namespace wordloom::detail {

// UTF-16 units with a movable gap at the last edit point. An edit moves the
// gap there (cost: the distance moved) and writes into it.
class GapBuffer {
public:
    GapBuffer() = default;
    explicit GapBuffer(std::u16string_view text);

    TextOffset size() const { return TextOffset(m_data.size() - gapLength()); }
    char16_t at(TextOffset index) const
    {
        const auto i = std::size_t(index);
        return i < m_gapStart ? m_data[i] : m_data[i + gapLength()];
    }
    // `range` must lie inside the buffer.
    void copy(TextRange range, char16_t *out) const;
    std::u16string_view chunk(TextOffset offset) const;

    // `range` must lie inside the buffer.
    void replace(TextRange range, std::u16string_view text);

private:
    std::size_t gapLength() const { return m_gapEnd - m_gapStart; }
    void moveGap(std::size_t position);
    void ensureGap(std::size_t needed);

    std::vector<char16_t> m_data;
    std::size_t m_gapStart = 0;
    std::size_t m_gapEnd = 0;
};

} // namespace wordloom::detail
