#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "workspace-tools/file-index/WorkspaceFileIndex.h"
#include "workspace-tools/quick-open/QueryRepair.h"

namespace tamb {

class Clock;
class DispatchQueue;
class WorkItem;

// Answers "which files best match what is being typed" for one client
// (quick open, the mention menu) over a window's file index. A byte pass
// over the packed listing on all cores keeps a few hundred candidates; the
// full matcher refines only those. Requests, cancellations and deliveries
// happen on the main thread; ranking runs on a shared serial queue. Every
// request or cancellation supersedes everything before it. The last answer
// is remembered for the same question over an unchanged listing, and a
// listing change under a standing question re-delivers fresh rows.
class WorkspaceFileIndexRanker {
public:
    using Item = WorkspaceFileIndex::Item;
    using Completion = std::function<void(std::vector<Item>)>;

    struct Stats {
        int calls = 0;
        int memoHits = 0;
        double lastMs = 0;
        double totalMs = 0;
        std::string lastQuery;
    };

    WorkspaceFileIndexRanker(WorkspaceFileIndex &index, Clock &clock, DispatchQueue &rankQueue, DispatchQueue &mainQueue);
    ~WorkspaceFileIndexRanker();
    WorkspaceFileIndexRanker(const WorkspaceFileIndexRanker &) = delete;
    WorkspaceFileIndexRanker &operator=(const WorkspaceFileIndexRanker &) = delete;

    // The answer and statistics of one repair run: suggestions for a query
    // that may have been mistyped.
    struct RepairRun {
        std::vector<Item> items; // at most suggestionCap
        int survivors = 0;       // files a repaired form matched but the typed query did not
        int matchCalls = 0;
        double scanMs = 0;
        double refineMs = 0;     // 0 when the run was abandoned
    };
    // The ranker's number, readable from any thread; a run started with one
    // number is abandoned once it moves on.
    using LiveNumber = std::shared_ptr<const std::atomic<int64_t>>;

    void request(const std::string &query, int limit, std::chrono::milliseconds debounce, Completion completion);
    void cancel();
    // The answer to `query` over the listing as it stands, ranked on the
    // caller's thread at once, for a choice that cannot wait for the
    // background; it supersedes everything asked before, as a cancellation.
    std::vector<Item> rankNow(const std::string &query, int limit);
    const Stats &stats() const;
    // The number of the latest request or cancellation (main thread).
    int64_t generation() const;
    LiveNumber liveNumber() const;

    // Runs on the caller's queue; touches nothing of the ranker but `live`.
    static RepairRun repairRun(const std::string &query, const std::vector<QueryRepair::Repair> &repairs,
                               const WorkspaceFileIndex::FileSet &files, const LiveNumber &live, int64_t generation);

    // The ranked rows for a query, at most maxResults; any thread.
    static std::vector<Item> rank(const std::string &query, const WorkspaceFileIndex::FileSet &files);

private:
    struct State;
    static void startRanking(const std::shared_ptr<State> &state, int64_t generation, const std::string &query, int limit,
                             Completion completion);
    static void requestOn(const std::shared_ptr<State> &state, const std::string &query, int limit,
                          std::chrono::milliseconds debounce, Completion completion);
    std::shared_ptr<State> m_state;
};

} // namespace tamb
