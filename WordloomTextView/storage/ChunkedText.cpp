#include "WordloomTextView/storage/ChunkedText.h"

#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wordloom::detail {

namespace {

// Fills chunks of exactly the target size, in order, from pieces of text.
class ChunkFiller {
public:
    explicit ChunkFiller(TextOffset target) : m_target(std::size_t(target)) {}
    ~ChunkFiller()
    {
        for (const auto &item : m_items)
            delete item.data;
        delete m_current;
    }

    // Room for at least one unit in the current chunk.
    std::u16string &current()
    {
        if (m_current && m_current->size() == m_target) {
            const auto length = TextOffset(m_current->size());
            m_items.push_back({m_current, length, 0.0});
            m_current = nullptr;
        }
        if (!m_current) {
            m_current = new std::u16string();
            m_current->reserve(m_target);
        }
        return *m_current;
    }
    std::size_t room() { return m_target - current().size(); }

    void append(const char16_t *units, std::size_t count)
    {
        while (count > 0) {
            const std::size_t take = std::min(count, room());
            m_current->append(units, take);
            units += take;
            count -= take;
        }
    }

    // ASCII bytes widen unit for unit.
    void appendAscii(const char *bytes, std::size_t count)
    {
        // Through a small buffer: widening into the chunk would first fill
        // it with zeros.
        char16_t buffer[1024];
        while (count > 0) {
            const std::size_t take = std::min({count, room(), std::size(buffer)});
            widen(bytes, buffer, take);
            m_current->append(buffer, take);
            bytes += take;
            count -= take;
        }
    }

    std::vector<TextLineStorage<std::u16string *>::BuildItem> finish()
    {
        if (m_current && !m_current->empty()) {
            const auto length = TextOffset(m_current->size());
            m_items.push_back({m_current, length, 0.0});
            m_current = nullptr;
        }
        return std::move(m_items);
    }

private:
    static void widen(const char *bytes, char16_t *out, std::size_t count)
    {
        std::size_t i = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= count; i += 16) {
            const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_unpacklo_epi8(in, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 8), _mm_unpackhi_epi8(in, zero));
        }
#endif
        for (; i < count; ++i)
            out[i] = char16_t(static_cast<unsigned char>(bytes[i]));
    }

    std::size_t m_target;
    std::vector<TextLineStorage<std::u16string *>::BuildItem> m_items;
    std::u16string *m_current = nullptr;
};

bool isAscii(const char *bytes, std::size_t count)
{
    std::size_t i = 0;
    std::uint64_t high = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        high |= word;
    }
    for (; i < count; ++i)
        high |= static_cast<unsigned char>(bytes[i]);
    return (high & 0x8080808080808080ull) == 0;
}

} // namespace

ChunkedText ChunkedText::fromUtf8(std::string_view bytes, ChunkSizes sizes)
{
    ChunkFiller filler(sizes.target);
    // Blocks of a few kilobytes: an ASCII block widens in place; any other
    // is decoded alone. A block ends before a byte that starts a sequence,
    // so no sequence, well-formed or not, is cut in two and decoding block
    // by block gives the units decoding the whole would give.
    constexpr std::size_t blockSize = 16384;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = std::min(bytes.size(), start + blockSize);
        if (end < bytes.size()) {
            std::size_t cut = end;
            while (cut > start && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80 && end - cut < 4)
                --cut;
            if (cut > start && (static_cast<unsigned char>(bytes[cut]) & 0xC0) != 0x80)
                end = cut;
        }
        const char *block = bytes.data() + start;
        const std::size_t count = end - start;
        if (isAscii(block, count)) {
            filler.appendAscii(block, count);
        } else {
            // Only the text's first block may start with a byte-order mark
            // that decoding drops; one anywhere else is a character.
            QString decoded;
            if (start == 0) {
                decoded = QString::fromUtf8(block, qsizetype(count));
            } else {
                QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
                decoded = decoder.decode(QByteArrayView(block, qsizetype(count)));
            }
            filler.append(reinterpret_cast<const char16_t *>(decoded.utf16()), std::size_t(decoded.size()));
        }
        start = end;
    }
    ChunkedText text;
    text.m_sizes = sizes;
    text.m_chunks.build(filler.finish(), 0);
    return text;
}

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
