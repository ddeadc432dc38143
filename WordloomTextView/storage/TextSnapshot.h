#pragma once

#include "WordloomTextView/base/TextRange.h"
#include "WordloomTextView/storage/UnitRun.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wordloom {

namespace detail {
class ChunkedText;
}

// The text of a storage as it was when the snapshot was taken, which never
// changes: its runs are the storage's own chunks, shared, and an edit of
// the storage afterwards writes into units of its own rather than into
// units a snapshot holds. Taking one costs a look at each chunk, not a copy
// of the text, so a reader that needs the whole text (a save, a language
// server, a diff) takes a snapshot on the main thread and reads it on
// another. Any thread may read and drop a snapshot.
class TextSnapshot {
public:
    TextSnapshot() = default;

    TextOffset length() const { return m_length; }
    bool isEmpty() const { return m_length == 0; }
    // The text's contiguous runs, in text order, none of them empty.
    const std::vector<UnitRun> &runs() const { return m_runs; }
    std::u16string string() const;

private:
    friend class detail::ChunkedText;
    std::vector<UnitRun> m_runs;
    // What keeps the runs' units alive (one entry for consecutive runs of
    // the same owner), and for each run the index of its owner there.
    std::vector<std::shared_ptr<const void>> m_owners;
    std::vector<std::uint32_t> m_ownerOfRun;
    TextOffset m_length = 0;
};

} // namespace wordloom
