#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "workspace-tools/file-index/WorkspaceFileIndex.h"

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
    // The shared "org.tamb.fileindex.rank" queue, the system clock and the
    // main queue.
    explicit WorkspaceFileIndexRanker(WorkspaceFileIndex &index);
    ~WorkspaceFileIndexRanker();
    WorkspaceFileIndexRanker(const WorkspaceFileIndexRanker &) = delete;
    WorkspaceFileIndexRanker &operator=(const WorkspaceFileIndexRanker &) = delete;

    void request(const std::string &query, int limit, std::chrono::milliseconds debounce, Completion completion);
    void cancel();
    const Stats &stats() const;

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
