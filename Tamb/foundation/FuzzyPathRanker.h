#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

namespace tamb {

// One path of a packed list: its bytes are buffer[start, end); nameStart and
// stemEnd are relative to start, as fuzzyMatchBytes takes them; penalty is
// pathPenalty of the path, computed once; byteClasses is
// fuzzyByteClasses of the path and nameClasses of its name, the bytes from
// nameStart on; wordStartClasses those of the name's word starts (its first
// byte, a byte after a separator, an upper-case letter after a lower-case
// one or a digit). All set: not known.
struct FuzzyPathEntry {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t nameStart = 0;
    std::uint32_t stemEnd = 0;
    std::int32_t penalty = 0;
    std::uint32_t byteClasses = ~0u;
    std::uint32_t nameClasses = ~0u;
    std::uint32_t wordStartClasses = ~0u;
};

// One bit per class of the ASCII-folded bytes present: a letter each, the
// digits, "/", ".", "_", "-", and one for every other byte. A path lacking a
// class that the query has cannot match it, which rejects most paths of a
// list before they are read.
std::uint32_t fuzzyByteClasses(std::string_view bytes);

// The entry of buffer[start, end).
FuzzyPathEntry fuzzyPathEntry(std::string_view buffer, std::size_t start, std::size_t end);

// The most a path can score for a query (fuzzyMatchBytes less the path's
// penalty), from its entry alone. A query byte the name lacks is matched in
// the folders, where it earns neither the name's bonuses nor, with every
// byte before it, the file name's; so the first such byte caps the score.
// A query byte no word start of the name holds earns no word start's bonus
// there. A picker wanting the best few skips the paths whose ceiling is
// below the scores it already holds, without reading them.
class FuzzyScoreCeiling {
public:
    explicit FuzzyScoreCeiling(std::string_view lowercasedQuery);
    // False for a query no ceiling is kept for (empty, or very long).
    bool isKnown() const { return !m_ceiling.empty(); }
    // The highest and lowest ceilings before the penalty, over all paths:
    // most paths are settled by these two alone.
    int most() const { return m_ceiling.back(); }
    int least() const { return m_least; }
    int operator()(const FuzzyPathEntry &entry) const;

private:
    struct Byte {
        std::uint32_t classes = 0;
        int inFolders = 0;      // the most it adds matched before the name
        int atWordStart = 0;    // ... anywhere, at a word start of the name
        int elsewhere = 0;      // ... anywhere but at a word start of the name
    };
    std::uint32_t m_queryClasses = 0;
    std::vector<Byte> m_bytes;
    // Exact occurrences: starting before the name; in the name at a word
    // start; in the name elsewhere.
    int m_occurrenceInFolders = 0;
    int m_occurrenceAtWordStart = 0;
    int m_occurrenceElsewhere = 0;
    // Whatever the word starts, by the first query byte the name lacks; the
    // last: none lacking.
    std::vector<int> m_ceiling;
    int m_least = 0;
};

struct FuzzyRankedPath {
    int score = 0; // fuzzyMatchBytes less the path's penalty
    std::uint32_t entry = 0;

    friend bool operator==(const FuzzyRankedPath &, const FuzzyRankedPath &) = default;
};

// Best first: the higher score, then the earlier entry. A total order, so a
// ranking is the same however the work was split.
inline bool isRankedBefore(const FuzzyRankedPath &a, const FuzzyRankedPath &b)
{
    return a.score != b.score ? a.score > b.score : a.entry < b.entry;
}

// Ranks a packed path list for a query on a few worker threads of its own:
// each keystroke scores every path, so the list is cut into many small
// parts that the workers and the caller claim one at a time (a worker the
// system puts aside holds up only a small part). Each thread counts the
// scores it finds; one pass over the matches in entry order then puts each
// in its place (a counting sort), and for a picker's limit only the best
// `limit` are placed. The scores are exactly fuzzyMatchBytes' less the
// penalty. No allocation per path; the buffers are kept from one call to the
// next.
//
// One caller at a time (the file index's own queue); the workers live as
// long as the ranker. Plain C++: no Qt, so a small tool can link it alone.
class FuzzyPathRanker {
public:
    // `workers` threads besides the caller's; -1: one per core less one.
    // They start when a list is first large enough to be split.
    explicit FuzzyPathRanker(int workers = -1);
    ~FuzzyPathRanker();
    FuzzyPathRanker(const FuzzyPathRanker &) = delete;
    FuzzyPathRanker &operator=(const FuzzyPathRanker &) = delete;

    // The entries of a list of paths, one per line (LF; an empty line is an
    // empty path; no entry after a final LF). Offsets must fit 32 bits.
    std::vector<FuzzyPathEntry> indexLines(std::string_view list);

    // The matches of `lowercasedQuery` among `entries` of `buffer`, best
    // first; with `limit`, only the best `limit` of them (what a picker
    // shows), without ordering the rest.
    void rank(std::string_view lowercasedQuery, std::string_view buffer, const std::vector<FuzzyPathEntry> &entries,
              std::vector<FuzzyRankedPath> &out, std::size_t limit = SIZE_MAX);

    // The same ranking straight from a list of paths, one per line, for a
    // one-off search: each line is measured only when the query is a
    // subsequence of it. Each result's `entry` is the byte offset of its
    // line's start (line order is offset order, so the order is the one rank
    // gives over indexLines' entries).
    void rankLines(std::string_view lowercasedQuery, std::string_view list, std::vector<FuzzyRankedPath> &out,
                   std::size_t limit = SIZE_MAX);

    int threadCount() const { return m_workerCount + 1; }

    // Starts the workers now rather than on the first list large enough to
    // split: a program about to read a long list starts them while it reads.
    void startWorkers();

private:
    struct Tally;
    std::vector<std::size_t> lineParts(std::string_view list, std::size_t partBytes) const;
    // Orders the matches of the first `parts` parts into `out`.
    void order(std::size_t parts, std::size_t limit, std::vector<FuzzyRankedPath> &out);
    // Runs work(part, thread) for every part below `parts` on the workers
    // and the caller (thread 0); returns when all are done.
    void parallelFor(std::size_t parts, const std::function<void(std::size_t, std::size_t)> &work);
    void workerLoop(std::size_t thread);
    void runParts(std::uint32_t round, std::size_t parts, const std::function<void(std::size_t, std::size_t)> &work,
                  std::size_t thread);
    void prepareTallies();

    int m_workerCount = 0;
    std::vector<std::thread> m_threads;
    // What a round runs, published before its number; a worker that reads
    // them late, for a round already over, can claim nothing (see m_claim).
    std::atomic<const std::function<void(std::size_t, std::size_t)> *> m_work{nullptr};
    std::atomic<std::uint32_t> m_partCount{0};
    std::atomic<bool> m_stopping{false};
    // The workers wait on the round number itself: a new round wakes them
    // all with one call, none queueing on a lock to get going. Each counter
    // the threads write has a cache line of its own.
    alignas(64) std::atomic<std::uint32_t> m_round{0};
    // The round in the high half, the next unclaimed part in the low half:
    // a worker that wakes late for a finished round can claim nothing.
    alignas(64) std::atomic<std::uint64_t> m_claim{0};
    alignas(64) std::atomic<std::uint32_t> m_finishedParts{0};
    // While the best few are kept: a score at least `limit` matches found so
    // far reach, so a path whose ceiling is lower need not be scored.
    alignas(64) std::atomic<int> m_floor{0};

    // The matches of one part, in entry order.
    std::vector<std::vector<FuzzyRankedPath>> m_parts;
    // Per thread: how many matches of each score it found.
    std::vector<std::unique_ptr<Tally>> m_tallies;
    std::vector<std::uint32_t> m_next;
    std::vector<FuzzyRankedPath> m_fallback;
};

} // namespace tamb
