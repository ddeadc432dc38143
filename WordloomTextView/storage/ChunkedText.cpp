#include "WordloomTextView/storage/ChunkedText.h"

#include <algorithm>
#include <cstring>

namespace wordloom::detail {

ChunkedText::ChunkedText(std::u16string_view text, ChunkSizes sizes) : m_sizes(sizes)
{
    std::vector<Chunks::BuildItem> items;
    items.reserve(text.size() / std::size_t(m_sizes.target) + 1);
    for (std::size_t start = 0; start < text.size(); start += std::size_t(m_sizes.target)) {
        const std::u16string_view piece = text.substr(start, std::size_t(m_sizes.target));
        items.push_back({new std::u16string(piece), TextOffset(piece.size()), 0.0});
    }
    m_chunks.build(std::move(items), 0);
}

ChunkedText::~ChunkedText()
{
    clear();
}

ChunkedText::ChunkedText(ChunkedText &&other) noexcept : m_chunks(std::move(other.m_chunks)), m_sizes(other.m_sizes) {}

ChunkedText &ChunkedText::operator=(ChunkedText &&other) noexcept
{
    if (this != &other) {
        clear();
        m_chunks = std::move(other.m_chunks);
        m_sizes = other.m_sizes;
    }
    return *this;
}

void ChunkedText::clear()
{
    for (TextOffset i = 0; i < m_chunks.count(); ++i)
        delete *m_chunks.mutableDataAtIndex(i);
    m_chunks.removeAll();
}

char16_t ChunkedText::at(TextOffset index) const
{
    const auto chunk = m_chunks.getLine(index);
    return chunk ? (*chunk->data)[std::size_t(index - chunk->range.location)] : u'\0';
}

void ChunkedText::copy(TextRange range, char16_t *out) const
{
    TextOffset position = range.location;
    auto chunk = m_chunks.getLine(position);
    while (chunk && position < range.end()) {
        const TextOffset local = position - chunk->range.location;
        const TextOffset count = std::min(range.end(), chunk->range.end()) - position;
        std::memcpy(out, chunk->data->data() + local, std::size_t(count) * sizeof(char16_t));
        out += count;
        position += count;
        chunk = m_chunks.getLineAtIndex(chunk->index + 1);
    }
}

std::u16string_view ChunkedText::chunk(TextOffset offset) const
{
    const auto chunk = m_chunks.getLine(offset);
    if (!chunk || offset < 0)
        return {};
    return std::u16string_view(*chunk->data).substr(std::size_t(offset - chunk->range.location));
}

void ChunkedText::insertChunks(TextOffset offset, std::u16string_view text)
{
    for (std::size_t start = 0; start < text.size(); start += std::size_t(m_sizes.target)) {
        const std::u16string_view piece = text.substr(start, std::size_t(m_sizes.target));
        m_chunks.insert(new std::u16string(piece), offset + TextOffset(start), TextOffset(piece.size()), 0);
    }
}

void ChunkedText::splitIfLarge(const Chunks::TextLinePosition &chunk)
{
    if (chunk.range.length <= m_sizes.maximum)
        return;
    std::u16string &units = *chunk.data;
    const std::u16string tail = units.substr(std::size_t(m_sizes.target));
    units.resize(std::size_t(m_sizes.target));
    m_chunks.update(chunk.range.location, -TextOffset(tail.size()), 0);
    insertChunks(chunk.range.location + m_sizes.target, tail);
}

void ChunkedText::mergeIfSmall(TextOffset offset)
{
    const auto chunk = m_chunks.getLine(offset);
    if (!chunk || chunk->range.length >= m_sizes.minimum)
        return;
    const auto next = m_chunks.getLineAtIndex(chunk->index + 1);
    if (!next || chunk->range.length + next->range.length > m_sizes.maximum)
        return;
    chunk->data->append(*next->data);
    delete next->data;
    m_chunks.deleteLine(next->range.location);
    m_chunks.update(chunk->range.location, next->range.length, 0);
}

void ChunkedText::replace(TextRange range, std::u16string_view text)
{
    // Remove, one chunk at a time.
    TextOffset remaining = range.length;
    while (remaining > 0) {
        const auto chunk = m_chunks.getLine(range.location);
        if (!chunk)
            break;
        const TextOffset local = range.location - chunk->range.location;
        const TextOffset count = std::min(remaining, chunk->range.length - local);
        if (count == chunk->range.length) {
            delete chunk->data;
            m_chunks.deleteLine(chunk->range.location);
        } else {
            chunk->data->erase(std::size_t(local), std::size_t(count));
            m_chunks.update(chunk->range.location, -count, 0);
        }
        remaining -= count;
    }
    // Insert into the chunk holding the location (or ending at the end).
    if (!text.empty()) {
        auto chunk = range.location < size() ? m_chunks.getLine(range.location) : m_chunks.last();
        if (!chunk || TextOffset(text.size()) > m_sizes.maximum) {
            // Into a chunk boundary: split the holder first so the new
            // chunks go exactly at the location.
            if (chunk && range.location > chunk->range.location && range.location < chunk->range.end()) {
                const TextOffset local = range.location - chunk->range.location;
                const std::u16string tail = chunk->data->substr(std::size_t(local));
                chunk->data->resize(std::size_t(local));
                m_chunks.update(chunk->range.location, -TextOffset(tail.size()), 0);
                m_chunks.insert(new std::u16string(tail), range.location, TextOffset(tail.size()), 0);
            }
            insertChunks(range.location, text);
        } else {
            const TextOffset local = range.location - chunk->range.location;
            chunk->data->insert(std::size_t(local), text.data(), text.size());
            m_chunks.update(chunk->range.location, TextOffset(text.size()), 0);
            chunk->range.length += TextOffset(text.size());
            splitIfLarge(*chunk);
        }
    }
    if (range.location > 0)
        mergeIfSmall(range.location - 1);
    mergeIfSmall(range.location);
}

} // namespace wordloom::detail
