#pragma once

#include "git/diff/DiffDocument.h"
#include "git/diff/DiffSyntaxColoring.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tamb {

// Diffs that do not change while the program runs (commit diffs, prefetched
// diffs), with the colouring made for them, held process-wide so that
// opening one again in any window is instant. Bounded by the bytes of the
// two full texts of each document; the least recently used go first. Keys
// are opaque to the cache. Thread-safe: one lock around everything, and
// nothing else is called while it is held.
class DiffLoadCache {
public:
    static constexpr int64_t kBudget = 12582912; // 12 MiB of text

    struct Hit {
        DiffDocument document;
        std::optional<DiffSyntaxColoring::Precomputed> spans;
    };

    static DiffLoadCache &shared();

    // A use: the document, with its colouring when that was made for the
    // same appearance and theme token.
    std::optional<Hit> lookup(const std::string &key, const std::string &themeToken, bool dark);
    // Not a use.
    bool contains(const std::string &key) const;
    // A document whose texts exceed the whole budget is not kept (an older
    // entry under the key goes) and evicts nothing else.
    void store(const std::string &key, DiffDocument document,
               std::optional<DiffSyntaxColoring::Precomputed> spans = std::nullopt);
    // A better colouring of a cached diff; the entry's age is kept.
    void updateSpans(DiffSyntaxColoring::Precomputed spans, const std::string &key);

    int64_t bytes() const;
    size_t count() const;

private:
    struct Entry {
        DiffDocument document;
        std::optional<DiffSyntaxColoring::Precomputed> spans;
        int64_t bytes = 0;
        uint64_t used = 0;
    };
    void evictOverBudget();

    mutable std::mutex m_lock;
    std::map<std::string, Entry> m_entries;
    uint64_t m_clock = 0;
    int64_t m_bytes = 0;
};

} // namespace tamb
