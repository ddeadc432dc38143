#pragma once

#include "WordloomTextView/base/TextRange.h"
#include "WordloomTextView/storage/TextSnapshot.h"
#include "WordloomTextView/storage/UnitRun.h"
#include "WordloomTextView/tree/TextLineStorage.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace wordloom::detail {

// Chunk sizes of a ChunkedText; tests shrink them so splits and merges
// happen on tiny texts.
struct ChunkSizes {
    TextOffset target = 4096;
    TextOffset maximum = 8192;
    TextOffset minimum = 1024;
};

class ChunkBuffer;
struct SharedBlock;

// UTF-16 units in chunks of a few thousand, kept in a balanced tree by
// offset: finding a unit, and replacing a range anywhere in a large text,
// cost O(log n) plus the size of one chunk, not the size of the text.
//
// A whole text given at once (decoded from UTF-8, or copied) lives in one
// block that its chunks share, each slice taken over by a buffer of the
// chunk's own when an edit makes it grow; the block goes with its last
// slice. A text taken from UTF-8 bytes that its owner shares reads its
// ASCII chunks, and those of accented Latin text, from those bytes in place
// (see UnitRun), until an edit gives the chunk UTF-16 units of its own.
class ChunkedText {
public:
    ChunkedText() = default;
    explicit ChunkedText(std::u16string_view text, ChunkSizes sizes = {});
    // A text written straight into its chunks' shared block by `fill`,
    // which gets room for `capacity` units and answers how many it wrote
    // (at most `capacity`). A decoder of a file's bytes writes there, so a
    // large text is never held whole twice. The engine has no decoder of
    // its own: the text's owner brings the one its offsets agree with.
    static ChunkedText filled(std::size_t capacity, const std::function<std::size_t(char16_t *units)> &fill,
                              ChunkSizes sizes = {});
    // The text of UTF-8 `bytes`, which their owner shares and never changes
    // while shared: pieces of pure ASCII, and pieces whose characters all
    // lie below U+0100 (accented Latin text), are read from the bytes as
    // they are; every other piece is decoded by `decode` (which writes a
    // piece's units and answers how many, as `filled` asks of its filler)
    // into units of its own. Pieces are cut where an ASCII byte begins, so
    // each holds whole sequences. A large text's pieces are cut on several
    // threads at once: `decode` must be safe to call so.
    static ChunkedText sharing(std::shared_ptr<const std::string> bytes,
                               const std::function<std::size_t(std::string_view bytes, char16_t *units)> &decode,
                               ChunkSizes sizes = {});
    // The text of `snapshot`, reading the units it holds in place (no copy):
    // an edit gives a chunk units of its own first, so the snapshot keeps
    // its text. A document put away as a snapshot comes back this way.
    static ChunkedText fromSnapshot(const TextSnapshot &snapshot, ChunkSizes sizes = {});
    ~ChunkedText();
    ChunkedText(const ChunkedText &) = delete;
    ChunkedText &operator=(const ChunkedText &) = delete;
    ChunkedText(ChunkedText &&other) noexcept;
    ChunkedText &operator=(ChunkedText &&other) noexcept;

    TextOffset size() const { return m_chunks.length(); }
    char16_t at(TextOffset index) const;
    // `range` must lie inside the text.
    void copy(TextRange range, char16_t *out) const;
    UnitRun chunk(TextOffset offset) const;
    // `range` must lie inside the text.
    void replace(TextRange range, std::u16string_view text);

    std::size_t chunkCount() const { return std::size_t(m_chunks.count()); }
    // How many times a chunk was looked up by its index so far.
    std::size_t chunkIndexSearches() const { return m_chunks.indexSearches(); }

    // The text as it is now, sharing the chunks' units (see TextSnapshot).
    TextSnapshot snapshot() const;
    // Lets the chunks whose units are all ASCII, and those reading accented
    // text in place from other bytes, read them in place from `bytes`, the
    // UTF-8 of this very text, which their owner shares and never changes
    // while shared (a file's text just saved): whatever held those units
    // before goes with its last reader, so the text and the saved bytes are
    // held once. A chunk is taken only where the bytes
    // hold exactly its units, and the walk stops where they stop agreeing.
    // Answers how many units read the bytes afterwards.
    TextOffset adoptUtf8(const std::shared_ptr<const std::string> &bytes);

private:
    using Chunks = TextLineStorage<ChunkBuffer *>;
    void clear();
    // Makes the chunks: slices of the first `units` units of `shared`.
    void sliceBlock(const std::shared_ptr<SharedBlock> &shared, std::size_t units);
    void insertChunks(TextOffset offset, std::u16string_view text);
    void splitIfLarge(const Chunks::TextLinePosition &chunk);
    void mergeIfSmall(TextOffset offset);
    void forgetReadChunks() const;

    Chunks m_chunks;
    ChunkSizes m_sizes;
    // The chunks in text order as the last snapshot read them: the next
    // snapshot reads this table, in one pass over adjacent memory, rather
    // than the chunks themselves, spread over the heap (a key's snapshot
    // of a large file would wait on each). An edit inside one chunk only
    // marks that chunk to be read again; a chunk added, removed, split or
    // merged drops the table, made again at the next snapshot.
    struct ReadChunk {
        const ChunkBuffer *chunk = nullptr;
        UnitRun run;
        const void *owner = nullptr;
    };
    mutable std::vector<ReadChunk> m_readChunks;
    mutable std::vector<TextOffset> m_staleReadChunks;
    mutable bool m_readChunksValid = false;
    // Set by whatever adds or removes a chunk while an edit runs.
    bool m_chunksRestructured = false;
};

} // namespace wordloom::detail
