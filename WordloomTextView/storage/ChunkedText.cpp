#include "WordloomTextView/storage/ChunkedText.h"

#include "WordloomTextView/base/LargeMemory.h"
#include "WordloomTextView/base/ThreadedSlices.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <exception>
#include <utility>

namespace wordloom::detail {

// The units of a whole text given at once, shared by the chunks cut from
// it (and by any snapshot that holds one of them); freed with its last
// holder.
struct SharedBlock {
    char16_t *units = nullptr;
    std::size_t bytes = 0;

    explicit SharedBlock(std::size_t unitCount) : bytes(unitCount * sizeof(char16_t))
    {
        units = static_cast<char16_t *>(allocateLarge(bytes));
    }
    ~SharedBlock() { freeLarge(units, bytes); }
    SharedBlock(const SharedBlock &) = delete;
    SharedBlock &operator=(const SharedBlock &) = delete;
};

// The units of one chunk: a buffer of its own, a slice of a shared block,
// or a slice of shared UTF-8 bytes read in place (ASCII, one byte a unit,
// or accented Latin text, see UnitRun). Whatever holds the
// units is kept alive by `m_owner`, which a snapshot shares; a chunk writes
// in place only into a buffer of its own that nothing else holds, and
// otherwise takes a new buffer of its own first, so units a snapshot reads
// never change under it.
class ChunkBuffer {
public:
    explicit ChunkBuffer(std::u16string_view units) { assign(units, units.size()); }
    static ChunkBuffer *slice(const std::shared_ptr<SharedBlock> &block, std::size_t at, std::size_t count)
    {
        auto *buffer = new ChunkBuffer();
        buffer->m_data = block->units + at;
        buffer->m_size = buffer->m_capacity = count;
        buffer->m_owner = block;
        return buffer;
    }
    static ChunkBuffer *slice(const std::shared_ptr<const std::string> &bytes, std::size_t at, std::size_t count)
    {
        auto *buffer = new ChunkBuffer();
        buffer->pointAt(bytes, at, count);
        return buffer;
    }
    // Reads `run` in place, kept alive by `owner`; never written in place.
    static ChunkBuffer *reading(const UnitRun &run, const std::shared_ptr<const void> &owner)
    {
        auto *buffer = new ChunkBuffer();
        buffer->m_owner = owner;
        if (run.narrow.empty()) {
            buffer->m_data = const_cast<char16_t *>(run.wide.data());
        } else {
            buffer->m_bytes = run.narrow.data();
            buffer->m_utf8 = run.utf8;
            buffer->m_byteSize = run.narrow.size();
        }
        buffer->m_size = buffer->m_capacity = run.size();
        buffer->m_writable = false;
        return buffer;
    }
    // Reads the `units` units of accented Latin text from its `count` bytes
    // of UTF-8 at `at` of `bytes` in place; never written in place: an edit
    // gives the chunk UTF-16 units of its own.
    static ChunkBuffer *utf8(const std::shared_ptr<const std::string> &bytes, std::size_t at, std::size_t count,
                             std::size_t units)
    {
        auto *buffer = new ChunkBuffer();
        buffer->m_size = units;
        buffer->pointAtUtf8(bytes, at, count);
        return buffer;
    }
    // Reads `count` UTF-16 units from `units`, kept alive by `owner`; never
    // written in place.
    static ChunkBuffer *wide(const std::shared_ptr<const void> &owner, const char16_t *units, std::size_t count)
    {
        auto *buffer = new ChunkBuffer();
        buffer->m_owner = owner;
        buffer->m_data = const_cast<char16_t *>(units);
        buffer->m_size = buffer->m_capacity = count;
        buffer->m_writable = false;
        return buffer;
    }
    ~ChunkBuffer() = default;
    ChunkBuffer(const ChunkBuffer &) = delete;
    ChunkBuffer &operator=(const ChunkBuffer &) = delete;

    std::size_t size() const { return m_size; }
    UnitRun run() const
    {
        if (m_bytes)
            return m_utf8 ? UnitRun{{}, {m_bytes, m_byteSize}, true, m_size} : UnitRun{{}, {m_bytes, m_size}};
        return {{m_data, m_size}, {}};
    }
    const std::shared_ptr<const void> &owner() const { return m_owner; }
    bool readsBytes() const { return m_bytes != nullptr; }
    char16_t operator[](std::size_t index) const { return m_bytes ? run()[index] : m_data[index]; }
    // Copies `count` units from `at` to `out`.
    void copy(std::size_t at, std::size_t count, char16_t *out) const
    {
        if (m_bytes)
            run().copyUnits(at, count, out);
        else
            std::memcpy(out, m_data + at, count * sizeof(char16_t));
    }
    // The units from `at` on, as UTF-16.
    std::u16string tail(std::size_t at) const
    {
        std::u16string units(m_size - at, u'\0');
        copy(at, m_size - at, units.data());
        return units;
    }
    // Reads the chunk's units from `count` ASCII bytes of `bytes` at `at`,
    // which hold exactly those units; what held them before is let go.
    void pointAt(const std::shared_ptr<const std::string> &bytes, std::size_t at, std::size_t count)
    {
        m_owner = bytes;
        m_bytes = bytes->data() + at;
        m_utf8 = false;
        m_data = nullptr;
        m_size = m_capacity = count;
        m_writable = false;
    }
    // Reads the chunk's units, accented Latin text, from their `count`
    // bytes of UTF-8 at `at` of `bytes`, which hold exactly those units;
    // what held them before is let go.
    void pointAtUtf8(const std::shared_ptr<const std::string> &bytes, std::size_t at, std::size_t count)
    {
        m_owner = bytes;
        m_bytes = bytes->data() + at;
        m_utf8 = true;
        m_byteSize = count;
        m_data = nullptr;
        m_capacity = m_size;
        m_writable = false;
    }

    void append(const ChunkBuffer &other)
    {
        if (other.m_bytes)
            insert(m_size, other.tail(0));
        else
            insert(m_size, {other.m_data, other.m_size});
    }
    void append(std::u16string_view units) { insert(m_size, units); }
    void insert(std::size_t at, std::u16string_view units)
    {
        if (units.empty())
            return;
        const bool full = m_size + units.size() > m_capacity;
        if (!writable() || full) {
            // Grow geometrically: typing into one chunk stays amortized O(1)
            // per unit; a chunk never holds more than twice its maximum. A
            // chunk copied only because a snapshot holds its units keeps
            // its room: taken before every key, it would double each time.
            const std::size_t capacity = full ? std::max(m_size + units.size(), 2 * m_capacity) : m_capacity;
            auto grown = std::shared_ptr<char16_t[]>(new char16_t[capacity]);
            copy(0, at, grown.get());
            copy(at, m_size - at, grown.get() + at + units.size());
            replaceStorage(std::move(grown), capacity);
        } else {
            std::copy_backward(m_data + at, m_data + m_size, m_data + m_size + units.size());
        }
        std::copy(units.begin(), units.end(), m_data + at);
        m_size += units.size();
    }
    void erase(std::size_t at, std::size_t count)
    {
        if (!writable()) {
            auto own = std::shared_ptr<char16_t[]>(new char16_t[std::max<std::size_t>(m_size - count, 1)]);
            copy(0, at, own.get());
            copy(at + count, m_size - at - count, own.get() + at);
            const std::size_t size = m_size - count;
            replaceStorage(std::move(own), std::max<std::size_t>(size, 1));
            m_size = size;
            return;
        }
        std::copy(m_data + at + count, m_data + m_size, m_data + at);
        m_size -= count;
    }
    // Shrinking writes nothing, so a snapshot's units stay as they were.
    void truncate(std::size_t count)
    {
        count = std::min(m_size, count);
        if (m_bytes && m_utf8)
            m_byteSize = run().byteOf(count);
        m_size = count;
    }

private:
    ChunkBuffer() = default;
    // Only a buffer of the chunk's own that no snapshot holds is written in
    // place. Snapshots are taken on this thread; one dropped on another
    // thread lowers the count with release order, and the fence makes its
    // reads of the units happen before the writes that follow.
    bool writable() const
    {
        if (!m_writable || m_owner.use_count() != 1)
            return false;
        std::atomic_thread_fence(std::memory_order_acquire);
        return true;
    }
    void assign(std::u16string_view units, std::size_t capacity)
    {
        auto own = std::shared_ptr<char16_t[]>(new char16_t[std::max<std::size_t>(capacity, 1)]);
        std::copy(units.begin(), units.end(), own.get());
        replaceStorage(std::move(own), std::max<std::size_t>(capacity, 1));
        m_size = units.size();
    }
    void replaceStorage(std::shared_ptr<char16_t[]> units, std::size_t capacity)
    {
        m_data = units.get();
        m_owner = std::shared_ptr<const void>(units, units.get());
        m_bytes = nullptr;
        m_utf8 = false;
        m_capacity = capacity;
        m_writable = true;
    }

    std::shared_ptr<const void> m_owner;
    const char *m_bytes = nullptr;
    // `m_bytes` are UTF-8 of accented Latin text (`m_byteSize` of them for
    // the `m_size` units), not ASCII.
    bool m_utf8 = false;
    std::size_t m_byteSize = 0;
    char16_t *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    // `m_data` is a buffer of this chunk's own.
    bool m_writable = false;
};

namespace {

// From this many bytes on, a shared text is cut on several threads.
constexpr std::size_t kParallelCutBytes = 8u << 20;

// How many units a piece of UTF-8 gives when every character in it lies
// below U+0100 (ASCII, or a well-formed two-byte sequence led by C2 or C3),
// so that it is read in place; none when any other byte sequence is in it.
std::optional<std::size_t> latin1Units(std::string_view piece)
{
    std::size_t units = 0;
    for (std::size_t i = 0; i < piece.size(); ++units) {
        const auto byte = static_cast<unsigned char>(piece[i]);
        if (byte < 0x80) {
            ++i;
            continue;
        }
        if ((byte != 0xC2 && byte != 0xC3) || i + 1 >= piece.size() ||
            (static_cast<unsigned char>(piece[i + 1]) & 0xC0) != 0x80)
            return std::nullopt;
        i += 2;
    }
    return units;
}

} // namespace

ChunkedText ChunkedText::filled(std::size_t capacity, const std::function<std::size_t(char16_t *)> &fill, ChunkSizes sizes)
{
    ChunkedText text;
    text.m_sizes = sizes;
    if (capacity == 0 || !fill)
        return text;
    // The pages of the block that the filler leaves unused are never
    // touched, so room for the worst case costs nothing.
    auto shared = std::make_shared<SharedBlock>(capacity);
    const std::size_t written = std::min(fill(shared->units), capacity);
    text.sliceBlock(shared, written);
    return text;
}

ChunkedText ChunkedText::sharing(std::shared_ptr<const std::string> bytes,
                                 const std::function<std::size_t(std::string_view, char16_t *)> &decode, ChunkSizes sizes)
{
    ChunkedText text;
    text.m_sizes = sizes;
    if (!bytes || bytes->empty() || !decode)
        return text;
    const std::shared_ptr<const std::string> shared = std::move(bytes);
    const std::string_view all(*shared);
    const auto target = std::size_t(sizes.target);
    // Eight bytes at a time: ASCII when no high bit is set.
    const auto ascii = [](std::string_view piece) {
        std::uint64_t high = 0;
        std::size_t i = 0;
        for (; i + 8 <= piece.size(); i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, piece.data() + i, 8);
            high |= word;
        }
        for (; i < piece.size(); ++i)
            high |= static_cast<unsigned char>(piece[i]);
        return (high & 0x8080808080808080ull) == 0;
    };
    // The chunks of the bytes from `from` to `to`, cut as pieces. ASCII and
    // accented Latin text are read from the bytes in place, so an accented
    // file is held once, as its UTF-8; the units of any other piece a
    // stretch decodes go one after another into a UTF-16 block of its own,
    // which its chunks share (as a whole text's block is shared). The
    // pieces are sorted first, so that the block has the size its pieces
    // need: its pages are filled, never left mostly empty.
    const auto cut = [&](std::size_t from, std::size_t to, std::vector<Chunks::BuildItem> &items) {
        struct Piece {
            std::size_t at, end;
            std::optional<std::size_t> narrowCount; // set for accented Latin text
            bool ascii;
        };
        std::vector<Piece> pieces;
        pieces.reserve((to - from) / target + 1);
        std::size_t wideRoom = 0;
        // A piece ends where an ASCII byte begins: no sequence is cut.
        const auto pieceEnd = [&](std::size_t at, std::size_t most, std::size_t limit) {
            std::size_t end = std::min(at + most, limit);
            while (end < limit && static_cast<unsigned char>(all[end]) >= 0x80)
                ++end;
            return end;
        };
        const auto sortedPiece = [&](std::size_t at, std::size_t end) {
            const std::string_view piece = all.substr(at, end - at);
            Piece sorted{at, end, std::nullopt, ascii(piece)};
            if (!sorted.ascii)
                sorted.narrowCount = latin1Units(piece);
            return sorted;
        };
        // A piece that must be decoded is cut again into short parts, and
        // only the parts that need it are: a character outside Latin text
        // here and there (a quote mark, a box drawing, an emoji in a long
        // ASCII file) costs two bytes a unit for its own part of a few
        // hundred bytes, not for the whole piece around it. Neighbouring
        // parts of one kind are one piece again.
        const std::size_t part = std::max<std::size_t>(target / 16, 16);
        const auto kind = [](const Piece &piece) { return piece.ascii ? 0 : piece.narrowCount ? 1 : 2; };
        for (std::size_t at = from; at < to;) {
            const std::size_t end = pieceEnd(at, target, to);
            Piece sorted = sortedPiece(at, end);
            if (sorted.ascii || sorted.narrowCount) {
                pieces.push_back(sorted);
                at = end;
                continue;
            }
            const std::size_t first = pieces.size();
            for (std::size_t partAt = at; partAt < end;) {
                const Piece cut = sortedPiece(partAt, pieceEnd(partAt, part, end));
                if (pieces.size() > first && kind(pieces.back()) == kind(cut)) {
                    Piece &last = pieces.back();
                    if (last.narrowCount)
                        *last.narrowCount += *cut.narrowCount;
                    last.end = cut.end;
                } else {
                    pieces.push_back(cut);
                }
                partAt = cut.end;
            }
            for (std::size_t i = first; i < pieces.size(); ++i)
                // UTF-8 never takes fewer bytes than UTF-16 takes units.
                if (kind(pieces[i]) == 2)
                    wideRoom += pieces[i].end - pieces[i].at;
            at = end;
        }
        items.reserve(pieces.size() + 1);
        const auto wideBlock = wideRoom ? std::make_shared<SharedBlock>(wideRoom) : nullptr;
        std::size_t wideUsed = 0;
        for (const Piece &sorted : pieces) {
            const std::string_view piece = all.substr(sorted.at, sorted.end - sorted.at);
            if (sorted.ascii) {
                items.push_back({ChunkBuffer::slice(shared, sorted.at, piece.size()), TextOffset(piece.size()), 0.0});
            } else if (sorted.narrowCount) {
                // Accented Latin text, in chunks of at most `target` units
                // (a long stretch without ASCII makes a long piece), each
                // holding whole characters.
                for (std::size_t at = 0; at < piece.size();) {
                    std::size_t end = at, units = 0;
                    for (; end < piece.size() && units < target; ++units)
                        end += static_cast<unsigned char>(piece[end]) < 0x80 ? 1 : 2;
                    items.push_back({ChunkBuffer::utf8(shared, sorted.at + at, end - at, units), TextOffset(units), 0.0});
                    at = end;
                }
            } else {
                char16_t *units = wideBlock->units + wideUsed;
                const std::size_t count = std::min(decode(piece, units), piece.size());
                wideUsed += count;
                const std::shared_ptr<const void> owner(wideBlock, units);
                for (std::size_t part = 0; part < count; part += target) {
                    const std::size_t size = std::min(target, count - part);
                    items.push_back({ChunkBuffer::wide(owner, units + part, size), TextOffset(size), 0.0});
                }
            }
        }
    };
    // A large text is cut in stretches on several threads at once (the
    // decoding, and the first touch of the memory it fills), each stretch
    // starting where an ASCII byte begins; a small one here.
    const std::size_t stretches =
        all.size() < kParallelCutBytes ? 1 : pieceThreadCount();
    std::vector<std::size_t> bounds{0};
    for (std::size_t k = 1; k < stretches; ++k) {
        std::size_t at = std::max(bounds.back(), all.size() * k / stretches);
        while (at < all.size() && static_cast<unsigned char>(all[at]) >= 0x80)
            ++at;
        bounds.push_back(at);
    }
    bounds.push_back(all.size());
    std::vector<std::vector<Chunks::BuildItem>> parts(stretches);
    std::vector<std::exception_ptr> failures(stretches);
    runInPieces(stretches, [&](std::size_t k) {
        try {
            cut(bounds[k], bounds[k + 1], parts[k]);
        } catch (...) {
            failures[k] = std::current_exception();
        }
    });
    std::vector<Chunks::BuildItem> items;
    for (const std::exception_ptr &failure : failures) {
        if (!failure)
            continue;
        for (const std::vector<Chunks::BuildItem> &part : parts)
            for (const Chunks::BuildItem &item : part)
                delete item.data;
        std::rethrow_exception(failure);
    }
    if (stretches == 1) {
        items = std::move(parts[0]);
    } else {
        std::size_t count = 0;
        for (const std::vector<Chunks::BuildItem> &part : parts)
            count += part.size();
        items.reserve(count);
        for (std::vector<Chunks::BuildItem> &part : parts)
            items.insert(items.end(), part.begin(), part.end());
    }
    // A text read nowhere in place keeps none of the bytes.
    text.m_chunks.build(std::move(items), 0);
    return text;
}

ChunkedText ChunkedText::fromSnapshot(const TextSnapshot &snapshot, ChunkSizes sizes)
{
    ChunkedText text;
    text.m_sizes = sizes;
    std::vector<Chunks::BuildItem> items;
    items.reserve(snapshot.m_runs.size());
    for (std::size_t i = 0; i < snapshot.m_runs.size(); ++i) {
        const UnitRun &run = snapshot.m_runs[i];
        items.push_back({ChunkBuffer::reading(run, snapshot.m_owners[snapshot.m_ownerOfRun[i]]), TextOffset(run.size()), 0.0});
    }
    text.m_chunks.build(std::move(items), 0);
    return text;
}

ChunkedText::ChunkedText(std::u16string_view text, ChunkSizes sizes) : m_sizes(sizes)
{
    if (text.empty())
        return;
    // One copy into one block that the chunks share, as for a decoded file.
    auto shared = std::make_shared<SharedBlock>(text.size());
    std::memcpy(shared->units, text.data(), text.size() * sizeof(char16_t));
    sliceBlock(shared, text.size());
}

void ChunkedText::sliceBlock(const std::shared_ptr<SharedBlock> &shared, std::size_t units)
{
    const auto target = std::size_t(m_sizes.target);
    std::vector<Chunks::BuildItem> items;
    items.reserve(units / target + 1);
    for (std::size_t at = 0; at < units; at += target) {
        const std::size_t count = std::min(target, units - at);
        items.push_back({ChunkBuffer::slice(shared, at, count), TextOffset(count), 0.0});
    }
    // An empty text uses none of the block, which goes with `shared`.
    m_chunks.build(std::move(items), 0);
}

ChunkedText::~ChunkedText()
{
    clear();
}

ChunkedText::ChunkedText(ChunkedText &&other) noexcept : m_chunks(std::move(other.m_chunks)), m_sizes(other.m_sizes)
{
    other.forgetReadChunks();
}

ChunkedText &ChunkedText::operator=(ChunkedText &&other) noexcept
{
    if (this != &other) {
        clear();
        m_chunks = std::move(other.m_chunks);
        m_sizes = other.m_sizes;
        other.forgetReadChunks();
    }
    return *this;
}

void ChunkedText::forgetReadChunks() const
{
    m_readChunksValid = false;
    m_readChunks.clear();
    m_staleReadChunks.clear();
}

void ChunkedText::clear()
{
    forgetReadChunks();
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
        chunk->data->copy(std::size_t(local), std::size_t(count), out);
        out += count;
        position += count;
        chunk = m_chunks.getLineAtIndex(chunk->index + 1);
    }
}

UnitRun ChunkedText::chunk(TextOffset offset) const
{
    const auto chunk = m_chunks.getLine(offset);
    if (!chunk || offset < 0)
        return {};
    return chunk->data->run().from(std::size_t(offset - chunk->range.location));
}

void ChunkedText::insertChunks(TextOffset offset, std::u16string_view text)
{
    m_chunksRestructured = true;
    for (std::size_t start = 0; start < text.size(); start += std::size_t(m_sizes.target)) {
        const std::u16string_view piece = text.substr(start, std::size_t(m_sizes.target));
        m_chunks.insert(new ChunkBuffer(piece), offset + TextOffset(start), TextOffset(piece.size()), 0);
    }
}

void ChunkedText::splitIfLarge(const Chunks::TextLinePosition &chunk)
{
    if (chunk.range.length <= m_sizes.maximum)
        return;
    m_chunksRestructured = true;
    ChunkBuffer &units = *chunk.data;
    const std::u16string tail = units.tail(std::size_t(m_sizes.target));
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
    m_chunksRestructured = true;
    chunk->data->append(*next->data);
    delete next->data;
    m_chunks.deleteLine(next->range.location);
    m_chunks.update(chunk->range.location, next->range.length, 0);
}

void ChunkedText::replace(TextRange range, std::u16string_view text)
{
    m_chunksRestructured = false;
    // The chunks this edit changes in place (a table of read chunks reads
    // them again).
    TextOffset edited[3] = {-1, -1, -1};
    const auto noteEdited = [this, &edited](TextOffset index) {
        for (TextOffset &slot : edited) {
            if (slot == index)
                return;
            if (slot < 0) {
                slot = index;
                return;
            }
        }
        // More than an edit can change in place: the table is made again.
        m_chunksRestructured = true;
    };
    // Remove, one chunk at a time.
    TextOffset remaining = range.length;
    while (remaining > 0) {
        const auto chunk = m_chunks.getLine(range.location);
        if (!chunk)
            break;
        const TextOffset local = range.location - chunk->range.location;
        const TextOffset count = std::min(remaining, chunk->range.length - local);
        if (count == chunk->range.length) {
            m_chunksRestructured = true;
            delete chunk->data;
            m_chunks.deleteLine(chunk->range.location);
        } else {
            noteEdited(chunk->index);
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
                m_chunksRestructured = true;
                const TextOffset local = range.location - chunk->range.location;
                const std::u16string tail = chunk->data->tail(std::size_t(local));
                chunk->data->truncate(std::size_t(local));
                m_chunks.update(chunk->range.location, -TextOffset(tail.size()), 0);
                m_chunks.insert(new ChunkBuffer(tail), range.location, TextOffset(tail.size()), 0);
            }
            insertChunks(range.location, text);
        } else {
            const TextOffset local = range.location - chunk->range.location;
            noteEdited(chunk->index);
            chunk->data->insert(std::size_t(local), text);
            m_chunks.update(chunk->range.location, TextOffset(text.size()), 0);
            chunk->range.length += TextOffset(text.size());
            splitIfLarge(*chunk);
        }
    }
    if (range.location > 0)
        mergeIfSmall(range.location - 1);
    mergeIfSmall(range.location);
    if (!m_readChunksValid)
        return;
    if (m_chunksRestructured || m_staleReadChunks.size() > 16) {
        forgetReadChunks();
        return;
    }
    for (const TextOffset index : edited)
        if (index >= 0)
            m_staleReadChunks.push_back(index);
}

TextSnapshot ChunkedText::snapshot() const
{
    if (!m_readChunksValid) {
        m_readChunks.clear();
        m_readChunks.reserve(std::size_t(m_chunks.count()));
        m_chunks.forEachData([this](const ChunkBuffer *chunk) {
            m_readChunks.push_back({chunk, chunk->run(), chunk->owner().get()});
        });
        m_staleReadChunks.clear();
        m_readChunksValid = true;
    }
    for (const TextOffset index : m_staleReadChunks) {
        ReadChunk &read = m_readChunks[std::size_t(index)];
        read.run = read.chunk->run();
        read.owner = read.chunk->owner().get();
    }
    m_staleReadChunks.clear();

    TextSnapshot snapshot;
    snapshot.m_runs.reserve(m_readChunks.size());
    snapshot.m_ownerOfRun.reserve(m_readChunks.size());
    const void *lastOwner = nullptr;
    for (const ReadChunk &read : m_readChunks) {
        if (read.run.empty())
            continue;
        snapshot.m_runs.push_back(read.run);
        if (snapshot.m_owners.empty() || read.owner != lastOwner) {
            snapshot.m_owners.push_back(read.chunk->owner());
            lastOwner = read.owner;
        }
        snapshot.m_ownerOfRun.push_back(std::uint32_t(snapshot.m_owners.size() - 1));
    }
    snapshot.m_length = size();
    return snapshot;
}

TextOffset ChunkedText::adoptUtf8(const std::shared_ptr<const std::string> &bytes)
{
    if (!bytes)
        return 0;
    forgetReadChunks();
    const std::string_view all(*bytes);
    // Where the chunk's UTF-8 starts in `all`. A surrogate pair is one
    // four-byte sequence, a lone surrogate the three of U+FFFD.
    std::size_t at = 0;
    bool afterHigh = false;
    TextOffset adopted = 0;
    for (TextOffset i = 0; i < m_chunks.count(); ++i) {
        ChunkBuffer &chunk = **m_chunks.mutableDataAtIndex(i);
        const UnitRun run = chunk.run();
        if (run.utf8) {
            // Accented text read in place: its bytes are its UTF-8.
            if (std::exchange(afterHigh, false))
                at += 1;
            const std::size_t count = run.narrow.size();
            if (at > all.size() || count > all.size() - at)
                break;
            const char *place = all.data() + at;
            if (run.narrow.data() != place) {
                if (std::memcmp(run.narrow.data(), place, count) != 0)
                    break;
                chunk.pointAtUtf8(bytes, at, count);
            }
            adopted += TextOffset(run.size());
            at += count;
            continue;
        }
        const bool ascii = !run.narrow.empty() ||
                           std::all_of(run.wide.begin(), run.wide.end(), [](char16_t unit) { return unit < 0x80; });
        if (!ascii) {
            for (std::size_t k = 0; k < run.size(); ++k) {
                const char16_t unit = run[k];
                const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
                if (std::exchange(afterHigh, false)) {
                    at += low ? 2 : 1;
                    if (low)
                        continue;
                }
                if (unit < 0x80)
                    at += 1;
                else if (unit < 0x800)
                    at += 2;
                else if (unit >= 0xD800 && unit <= 0xDBFF)
                    at += 2, afterHigh = true;
                else
                    at += 3;
            }
            continue;
        }
        if (std::exchange(afterHigh, false))
            at += 1;
        const std::size_t count = run.size();
        if (at > all.size() || count > all.size() - at)
            break;
        const char *place = all.data() + at;
        if (run.narrow.data() != place) {
            const bool equal = run.narrow.empty()
                                   ? std::equal(run.wide.begin(), run.wide.end(), place,
                                                [](char16_t unit, char byte) { return unit == char16_t(static_cast<unsigned char>(byte)); })
                                   : std::memcmp(run.narrow.data(), place, count) == 0;
            if (!equal)
                break;
            chunk.pointAt(bytes, at, count);
        }
        adopted += TextOffset(count);
        at += count;
    }
    return adopted;
}

} // namespace wordloom::detail

namespace wordloom {

std::u16string TextSnapshot::string() const
{
    std::u16string text;
    text.reserve(std::size_t(m_length));
    for (const UnitRun &run : m_runs) {
        if (run.narrow.empty())
            text.append(run.wide);
        else
            text.append(run.toU16());
    }
    return text;
}

} // namespace wordloom
