#include "WordloomTextView/storage/ChunkedText.h"

#include "WordloomTextView/base/EngineLog.h"
#include "WordloomTextView/base/LargeMemory.h"

#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wordloom::detail {

// The units of a whole text given at once, shared by the chunks cut from
// it; freed when the last chunk stops using it (an edit that grows a chunk
// moves it to a buffer of its own).
struct SharedBlock {
    char16_t *units = nullptr;
    std::size_t bytes = 0;
    std::size_t users = 0;

    static SharedBlock *make(std::size_t unitCount)
    {
        auto *block = new SharedBlock;
        block->bytes = unitCount * sizeof(char16_t);
        try {
            block->units = static_cast<char16_t *>(allocateLarge(block->bytes));
        } catch (...) {
            delete block;
            throw;
        }
        return block;
    }
    // Frees the block when no chunk uses it.
    static void release(SharedBlock *block)
    {
        if (block && block->users == 0) {
            freeLarge(block->units, block->bytes);
            delete block;
        }
    }
};

// The units of one chunk: a buffer of its own, or a slice of a shared block.
class ChunkBuffer {
public:
    explicit ChunkBuffer(std::u16string_view units) { assign(units, units.size()); }
    static ChunkBuffer *slice(SharedBlock *block, std::size_t at, std::size_t count)
    {
        auto *buffer = new ChunkBuffer();
        buffer->m_data = block->units + at;
        buffer->m_size = buffer->m_capacity = count;
        buffer->m_shared = block;
        ++block->users;
        return buffer;
    }
    ~ChunkBuffer() { dropStorage(); }
    ChunkBuffer(const ChunkBuffer &) = delete;
    ChunkBuffer &operator=(const ChunkBuffer &) = delete;

    const char16_t *data() const { return m_data; }
    std::size_t size() const { return m_size; }
    std::u16string_view view() const { return {m_data, m_size}; }
    char16_t operator[](std::size_t index) const { return m_data[index]; }

    void append(std::u16string_view units) { insert(m_size, units); }
    void insert(std::size_t at, std::u16string_view units)
    {
        if (units.empty())
            return;
        if (m_size + units.size() > m_capacity) {
            // Grow geometrically: typing into one chunk stays amortized O(1)
            // per unit; a chunk never holds more than twice its maximum.
            char16_t *grown = new char16_t[std::max(m_size + units.size(), 2 * m_capacity)];
            std::copy(m_data, m_data + at, grown);
            std::copy(m_data + at, m_data + m_size, grown + at + units.size());
            replaceStorage(grown, std::max(m_size + units.size(), 2 * m_capacity));
        } else {
            std::copy_backward(m_data + at, m_data + m_size, m_data + m_size + units.size());
        }
        std::copy(units.begin(), units.end(), m_data + at);
        m_size += units.size();
    }
    void erase(std::size_t at, std::size_t count)
    {
        std::copy(m_data + at + count, m_data + m_size, m_data + at);
        m_size -= count;
    }
    void truncate(std::size_t count) { m_size = std::min(m_size, count); }

private:
    ChunkBuffer() = default;
    void assign(std::u16string_view units, std::size_t capacity)
    {
        char16_t *own = new char16_t[std::max<std::size_t>(capacity, 1)];
        std::copy(units.begin(), units.end(), own);
        replaceStorage(own, std::max<std::size_t>(capacity, 1));
        m_size = units.size();
    }
    void replaceStorage(char16_t *units, std::size_t capacity)
    {
        dropStorage();
        m_data = units;
        m_capacity = capacity;
        m_owned = true;
    }
    void dropStorage()
    {
        if (m_owned)
            delete[] m_data;
        if (m_shared) {
            --m_shared->users;
            SharedBlock::release(std::exchange(m_shared, nullptr));
        }
        m_owned = false;
    }

    char16_t *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    bool m_owned = false;
    SharedBlock *m_shared = nullptr;
};

namespace {

// Writes decoded units one after another into a block; the chunks are
// slices of it.
class BlockWriter {
public:
    BlockWriter(char16_t *block, std::size_t capacity) : m_block(block), m_capacity(capacity) {}

    std::size_t size() const { return m_size; }
    // False when the units do not fit (they always do for UTF-8 decoded
    // to UTF-16, which has at most one unit per byte).
    bool append(const char16_t *units, std::size_t count)
    {
        if (count > m_capacity - m_size)
            return false;
        std::memcpy(m_block + m_size, units, count * sizeof(char16_t));
        m_size += count;
        return true;
    }
    // ASCII bytes widen unit for unit, straight into the block.
    bool appendAscii(const char *bytes, std::size_t count)
    {
        if (count > m_capacity - m_size)
            return false;
        widen(bytes, m_block + m_size, count);
        m_size += count;
        return true;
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

    char16_t *m_block;
    std::size_t m_capacity;
    std::size_t m_size = 0;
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
    ChunkedText text;
    text.m_sizes = sizes;
    if (bytes.empty())
        return text;
    // UTF-8 decodes to at most one UTF-16 unit per byte (a four-byte
    // sequence to two units, a malformed byte to one U+FFFD): the block is
    // never too small, and the pages it leaves unused are never touched.
    SharedBlock *shared = SharedBlock::make(bytes.size());
    BlockWriter writer(shared->units, bytes.size());
    bool fits = true;
    // Blocks of a few kilobytes: an ASCII block widens in place; any other
    // is decoded alone. A block ends before a byte that starts a sequence,
    // so no sequence, well-formed or not, is cut in two and decoding block
    // by block gives the units decoding the whole would give.
    constexpr std::size_t blockSize = 16384;
    std::size_t start = 0;
    while (start < bytes.size() && fits) {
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
            fits = writer.appendAscii(block, count);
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
            fits = writer.append(reinterpret_cast<const char16_t *>(decoded.utf16()), std::size_t(decoded.size()));
        }
        start = end;
    }
    if (!fits) {
        // Cannot happen (see above); decode the whole text the plain way
        // rather than lose any of it, and say so: a test fails on it.
        reportSelfRepair("a decoded block outgrew its estimate; the text was decoded again whole");
        SharedBlock::release(shared);
        const QString whole = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
        return ChunkedText(std::u16string_view(reinterpret_cast<const char16_t *>(whole.utf16()), std::size_t(whole.size())), sizes);
    }
    text.sliceBlock(shared, writer.size());
    return text;
}

ChunkedText::ChunkedText(std::u16string_view text, ChunkSizes sizes) : m_sizes(sizes)
{
    if (text.empty())
        return;
    // One copy into one block that the chunks share, as for a decoded file.
    SharedBlock *shared = SharedBlock::make(text.size());
    std::memcpy(shared->units, text.data(), text.size() * sizeof(char16_t));
    sliceBlock(shared, text.size());
}

void ChunkedText::sliceBlock(SharedBlock *shared, std::size_t units)
{
    const auto target = std::size_t(m_sizes.target);
    std::vector<Chunks::BuildItem> items;
    items.reserve(units / target + 1);
    for (std::size_t at = 0; at < units; at += target) {
        const std::size_t count = std::min(target, units - at);
        items.push_back({ChunkBuffer::slice(shared, at, count), TextOffset(count), 0.0});
    }
    SharedBlock::release(shared); // an empty text uses none of it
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
    return chunk->data->view().substr(std::size_t(offset - chunk->range.location));
}

void ChunkedText::insertChunks(TextOffset offset, std::u16string_view text)
{
    for (std::size_t start = 0; start < text.size(); start += std::size_t(m_sizes.target)) {
        const std::u16string_view piece = text.substr(start, std::size_t(m_sizes.target));
        m_chunks.insert(new ChunkBuffer(piece), offset + TextOffset(start), TextOffset(piece.size()), 0);
    }
}

void ChunkedText::splitIfLarge(const Chunks::TextLinePosition &chunk)
{
    if (chunk.range.length <= m_sizes.maximum)
        return;
    ChunkBuffer &units = *chunk.data;
    const std::u16string tail(units.view().substr(std::size_t(m_sizes.target)));
    units.truncate(std::size_t(m_sizes.target));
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
    chunk->data->append(next->data->view());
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
                const std::u16string tail(chunk->data->view().substr(std::size_t(local)));
                chunk->data->truncate(std::size_t(local));
                m_chunks.update(chunk->range.location, -TextOffset(tail.size()), 0);
                m_chunks.insert(new ChunkBuffer(tail), range.location, TextOffset(tail.size()), 0);
            }
            insertChunks(range.location, text);
        } else {
            const TextOffset local = range.location - chunk->range.location;
            chunk->data->insert(std::size_t(local), text);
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
