#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace tamb {

// One path of a packed list: its bytes are buffer[start, end); nameStart and
// stemEnd are relative to start, as fuzzyMatchBytes takes them; penalty is
// pathPenalty of the path, computed once.
struct FuzzyPathEntry {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t nameStart = 0;
    std::uint32_t stemEnd = 0;
    std::int32_t penalty = 0;
};

// The entry of buffer[start, end).
FuzzyPathEntry fuzzyPathEntry(std::string_view buffer, std::size_t start, std::size_t end);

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
// each keystroke scores every path, so the list is split into parts scored
// side by side, then ordered by a counting sort on the score, each part
// placing its own matches. The scores are
// exactly fuzzyMatchBytes' less the penalty. No allocation per path; the
// buffers are kept from one call to the next.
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

private:
    std::vector<std::size_t> lineParts(std::string_view list) const;
    // Orders the matches of the first `parts` parts into `out`.
    void order(std::size_t parts, std::size_t limit, std::vector<FuzzyRankedPath> &out);
    // Runs work(0) ... work(parts - 1) on the workers and the caller;
    // returns when all are done.
    void parallelFor(std::size_t parts, const std::function<void(std::size_t)> &work);
    void startWorkers();
    void workerLoop();
    void runParts();

    int m_workerCount = 0;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(std::size_t)> *m_work = nullptr;
    std::size_t m_partCount = 0;
    std::size_t m_nextPart = 0;
    std::size_t m_finishedParts = 0;
    std::uint64_t m_generation = 0;
    bool m_stopping = false;

    // A slice of the entries scored by one worker.
    struct Part {
        std::vector<FuzzyRankedPath> matches;
        std::vector<std::uint32_t> counts; // per score, then first slot per score
        int lowest = 0;
        int highest = 0;
    };
    std::vector<Part> m_parts;
    std::vector<FuzzyRankedPath> m_fallback;
};

} // namespace tamb
