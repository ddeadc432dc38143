/*
 * Turns a typed query into ranked file rows, and a mistyped one into suggestions. A request raises
 * a generation number on the main thread, then answers at once from the recent files or the
 * remembered answer, or sends a job to the rank queue, which posts its rows back to the main
 * queue. The number is compared before ranking and again before delivery, so an answer overtaken
 * by a newer request or a cancellation is dropped. Jobs hold the shared state weakly and the
 * listing snapshot strongly. The repair pass uses none of that state and watches only the number
 * it is given.
 */
#include "workspace-tools/file-index/WorkspaceFileIndexRanker.h"

#include <QString>

#include <algorithm>
#include <mutex>
#include <thread>

#include "foundation/Graphemes.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/FuzzyMatcher.h"
#include "foundation/FuzzyPathRanker.h"

namespace tamb {

struct WorkspaceFileIndexRanker::State {
    WorkspaceFileIndex *index = nullptr;
    Clock *clock = nullptr;
    DispatchQueue *rankQueue = nullptr;
    DispatchQueue *mainQueue = nullptr;
    Stats stats;
    // Raised and read on the main thread; each raise is copied into `live` in the same statement
    // or the next, so the two agree between calls.
    int64_t generation = 0;
    // The same number for other threads. It is owned separately from the state, so a repair run
    // can go on reading it after the ranker is gone.
    std::shared_ptr<std::atomic<int64_t>> live = std::make_shared<std::atomic<int64_t>>(0);
    std::shared_ptr<WorkItem> debounceWork;
    struct Memo {
        std::string query;
        int limit = 0;
        uint64_t fingerprint = 0;
        std::vector<Item> rows;
    };
    // One answer deep. The fingerprint ties the rows to the listing they were ranked on, so a
    // changed listing makes the memo miss without anyone clearing it.
    std::optional<Memo> memo;
    struct Current {
        std::string query;
        int limit = 0;
        Completion completion;
    };
    // The standing question. It stays set after its answer is delivered, so that a listing change
    // can ask it again; cancel() clears it.
    std::optional<Current> current;
    uint64_t scanObserver = 0;
};

WorkspaceFileIndexRanker::WorkspaceFileIndexRanker(WorkspaceFileIndex &index, Clock &clock, DispatchQueue &rankQueue,
                                                   DispatchQueue &mainQueue)
    : m_state(std::make_shared<State>())
{
    m_state->index = &index;
    m_state->clock = &clock;
    m_state->rankQueue = &rankQueue;
    m_state->mainQueue = &mainQueue;
    const std::weak_ptr<State> weak = m_state;
    m_state->scanObserver = index.addScanObserver([weak](bool changed) {
        const auto state = weak.lock();
        if (!state || !changed || !state->current) return;
        // Copied because requestOn takes the query by reference and assigns state->current itself;
        // passing the stored question directly would alias what is being overwritten. The zero
        // debounce also replaces a start still waiting on the clock.
        const State::Current current = *state->current;
        requestOn(state, current.query, current.limit, std::chrono::milliseconds(0), current.completion);
    });
}

WorkspaceFileIndexRanker::~WorkspaceFileIndexRanker()
{
    if (m_state->debounceWork) m_state->debounceWork->cancel();
    // Moving the number on stops repair runs that still hold a LiveNumber; the weak pointers alone
    // would not reach them. The index must still exist here, because the observer is removed from
    // it next.
    m_state->live->store(++m_state->generation);
    m_state->index->removeScanObserver(m_state->scanObserver);
}

const WorkspaceFileIndexRanker::Stats &WorkspaceFileIndexRanker::stats() const
{
    return m_state->stats;
}

void WorkspaceFileIndexRanker::request(const std::string &query, int limit, std::chrono::milliseconds debounce,
                                       Completion completion)
{
    requestOn(m_state, query, limit, debounce, std::move(completion));
}

void WorkspaceFileIndexRanker::requestOn(const std::shared_ptr<State> &state, const std::string &query, int limit,
                                         std::chrono::milliseconds debounce, Completion completion)
{
    if (state->debounceWork) {
        state->debounceWork->cancel();
        state->debounceWork.reset();
    }
    state->current = State::Current{query, limit, completion};
    state->index->scanIfNeeded();
    // Raised before the branches below, so even an answer given at once from the memo or the
    // recent files supersedes a ranking still in flight.
    const int64_t generation = ++state->generation;
    state->live->store(generation);
    const auto started = std::chrono::steady_clock::now();

    if (query.empty()) {
        completion(state->index->recentItems(std::nullopt, limit));
    } else if (state->memo && state->memo->query == query && state->memo->limit == limit &&
               state->memo->fingerprint == state->index->files().fingerprint) {
        ++state->stats.memoHits;
        completion(state->memo->rows);
    } else if (debounce.count() > 0) {
        const std::weak_ptr<State> weak = state;
        // The start carries the number of its own request. A later request or cancellation cancels
        // this work, and the number check in the job catches whatever still gets through.
        state->debounceWork = state->clock->schedule(debounce, *state->mainQueue, [weak, generation, query, limit, completion] {
            if (const auto alive = weak.lock()) startRanking(alive, generation, query, limit, completion);
        });
    } else {
        startRanking(state, generation, query, limit, std::move(completion));
    }

    // Covers only the time spent inside this call, including a completion called directly; ranking
    // on the other queue is not in it.
    state->stats.lastMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    state->stats.totalMs += state->stats.lastMs;
    state->stats.lastQuery = query;
}

void WorkspaceFileIndexRanker::startRanking(const std::shared_ptr<State> &state, int64_t generation, const std::string &query,
                                            int limit, Completion completion)
{
    // Taken on the main thread, where the index is used. The job then shares ownership, so a scan
    // that replaces the listing meanwhile leaves this one intact.
    auto files = state->index->fileSnapshot();
    ++state->stats.calls;
    const std::weak_ptr<State> weak = state;
    DispatchQueue *main = state->mainQueue;
    state->rankQueue->async([weak, generation, query, limit, completion, files, main] {
        {
            // The strong reference ends with this block, so a long ranking does not keep the state
            // alive. That is why the main queue's pointer is captured separately.
            const auto alive = weak.lock();
            if (!alive || alive->live->load() != generation) return; // superseded before it began
        }
        auto rows = rank(query, *files);
        // A negative limit yields no rows. rank() already stops at maxResults, so a limit above 50
        // changes nothing.
        if (static_cast<int>(rows.size()) > limit) rows.resize(static_cast<size_t>(std::max(limit, 0)));
        main->async([weak, generation, query, limit, completion, fingerprint = files->fingerprint, rows = std::move(rows)] {
            const auto alive = weak.lock();
            // Checked again because the number may have moved on while the ranking ran; a
            // superseded answer neither reaches the client nor replaces the memo. The fingerprint
            // stored is that of the snapshot ranked, not of the index's present listing.
            if (!alive || alive->generation != generation) return;
            alive->memo = State::Memo{query, limit, fingerprint, rows};
            completion(rows);
        });
    });
}

int64_t WorkspaceFileIndexRanker::generation() const
{
    return m_state->generation;
}

WorkspaceFileIndexRanker::LiveNumber WorkspaceFileIndexRanker::liveNumber() const
{
    return m_state->live;
}

WorkspaceFileIndexRanker::RepairRun WorkspaceFileIndexRanker::repairRun(const std::string &query,
                                                                        const std::vector<QueryRepair::Repair> &repairs,
                                                                        const WorkspaceFileIndex::FileSet &files,
                                                                        const LiveNumber &live, int64_t generation)
{
    RepairRun run;
    const size_t n = files.size();
    if (repairs.empty() || n == 0) return run;
    const auto stale = [&] { return live && live->load() != generation; };
    using Milliseconds = std::chrono::duration<double, std::milli>;

    // Every form, lower-cased, in one buffer: the typed query first.
    std::vector<std::string> forms{QString::fromStdString(query).toLower().toStdString()};
    for (const auto &repair : repairs) forms.push_back(QString::fromStdString(repair.text).toLower().toStdString());
    // One mask per form, worked out once, lets most hopeless pairs skip the matcher. With form
    // bits 0101 and entry bits 0001, 0101 & ~0001 leaves 0100, so the file is passed over.
    std::vector<uint32_t> formClasses;
    for (const auto &form : forms) formClasses.push_back(fuzzyByteClasses(form));

    struct Record {
        uint32_t file;
        uint32_t repair;
        int score;
    };
    const auto t0 = std::chrono::steady_clock::now();
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    // More chunks than threads evens out slow stretches. With 4 cores and 1000 files there are 32
    // chunks: chunk 0 takes files 0 to 30, chunk 1 files 31 to 61, and the last ends at 1000. An
    // unknown core count (0) gives one chunk on the caller's thread.
    const size_t chunks = cores < 1 ? 1 : std::min(n, static_cast<size_t>(8 * cores));
    std::vector<std::vector<Record>> found(chunks);
    std::atomic<size_t> nextChunk{0};
    auto work = [&] {
        for (size_t k = nextChunk++; k < chunks; k = nextChunk++) {
            // A stale run still counts through the remaining chunks but does no work in them, so
            // the threads soon join.
            if (stale()) continue;
            for (size_t i = k * n / chunks; i < (k + 1) * n / chunks; ++i) {
                const FuzzyPathEntry &entry = files.entries[i];
                for (size_t f = 0; f < forms.size(); ++f) {
                    if (formClasses[f] & ~entry.byteClasses) continue; // lacks a byte of the form
                    const auto score = fuzzyMatchBytes(forms[f], files.pathBlob, entry.start, entry.end, entry.nameStart,
                                                       entry.stemEnd);
                    if (!score) continue;
                    // Form 0 is the typed query: a file it matches leaves no record and is never
                    // suggested. Otherwise the first matching repair in list order claims the
                    // file, hence f - 1. Each chunk writes only its own vector, so no lock is
                    // needed.
                    if (f > 0)
                        found[k].push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(f - 1), *score - entry.penalty});
                    break;
                }
            }
        }
    };
    {
        std::vector<std::thread> threads;
        // The calling thread works too, so it counts as one of the threads.
        const int helpers = std::max(0, std::min(cores, static_cast<int>(chunks)) - 1);
        for (int t = 0; t < helpers; ++t) threads.emplace_back(work);
        work();
        for (auto &thread : threads) thread.join();
    }
    const auto t1 = std::chrono::steady_clock::now();
    run.scanMs = Milliseconds(t1 - t0).count();
    if (stale()) return run;

    std::vector<Record> records;
    for (auto &chunk : found) records.insert(records.end(), chunk.begin(), chunk.end());
    run.survivors = static_cast<int>(records.size());
    // A file has at most one record, so the file index settles every tie and the cut below does
    // not depend on how the sort treats equals.
    const auto better = [&](const Record &a, const Record &b) {
        const int da = repairs[a.repair].dropped, db = repairs[b.repair].dropped;
        if (da != db) return da < db;
        if (a.score != b.score) return a.score > b.score;
        return a.file < b.file;
    };
    const size_t kept = std::min(records.size(), static_cast<size_t>(WorkspaceFileIndex::refineCap));
    std::partial_sort(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(kept), records.end(), better);
    records.resize(kept);

    const auto t2 = std::chrono::steady_clock::now();
    struct Row {
        Item item;
        int dropped;
        int score;
        int length;
    };
    std::vector<Row> rows;
    for (size_t k = 0; k < records.size(); ++k) {
        // Looked at every 64 records, so a superseded run ends soon without an atomic read per
        // file. It returns no items, and matchCalls tells how far it got.
        if (k % 64 == 0 && stale()) {
            run.matchCalls = static_cast<int>(k);
            run.refineMs = 0;
            return run;
        }
        const Record &record = records[k];
        const Item &source = files.items[record.file];
        // The byte pass only nominates; the full matcher supplies the positions and the final
        // score, and a file it refuses is dropped.
        const auto match = fuzzyMatch(repairs[record.repair].text, source.relativePath);
        if (!match) continue;
        Item item = source;
        item.matchedIndices = match->positions;
        rows.push_back({std::move(item), repairs[record.repair].dropped, match->score - files.entries[record.file].penalty,
                        int(graphemeCount(source.relativePath))});
    }
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.dropped != b.dropped) return a.dropped < b.dropped;
        if (a.score != b.score) return a.score > b.score;
        if (a.length != b.length) return a.length < b.length;
        return a.item.relativePath < b.item.relativePath;
    });
    run.refineMs = Milliseconds(std::chrono::steady_clock::now() - t2).count();
    run.matchCalls = static_cast<int>(records.size());
    for (size_t k = 0; k < rows.size() && k < static_cast<size_t>(WorkspaceFileIndex::suggestionCap); ++k)
        run.items.push_back(std::move(rows[k].item));
    return run;
}

void WorkspaceFileIndexRanker::cancel()
{
    if (m_state->debounceWork) {
        m_state->debounceWork->cancel();
        m_state->debounceWork.reset();
    }
    // Without this, the next changed listing would deliver rows for a question already withdrawn.
    // The memo stays, as it remains valid for its listing.
    m_state->current.reset();
    m_state->live->store(++m_state->generation);
}

std::vector<WorkspaceFileIndex::Item> WorkspaceFileIndexRanker::rankNow(const std::string &query, int limit)
{
    // Also ends the standing question, so a later listing change delivers nothing after this
    // answer.
    cancel();
    State &state = *m_state;
    if (query.empty()) return state.index->recentItems(std::nullopt, limit);
    const auto files = state.index->fileSnapshot();
    if (state.memo && state.memo->query == query && state.memo->limit == limit && state.memo->fingerprint == files->fingerprint) {
        ++state.stats.memoHits;
        return state.memo->rows;
    }
    ++state.stats.calls;
    std::vector<Item> rows = rank(query, *files);
    if (static_cast<int>(rows.size()) > limit) rows.resize(static_cast<size_t>(std::max(limit, 0)));
    state.memo = State::Memo{query, limit, files->fingerprint, rows};
    return rows;
}

std::vector<WorkspaceFileIndex::Item> WorkspaceFileIndexRanker::rank(const std::string &query,
                                                                     const WorkspaceFileIndex::FileSet &files)
{
    if (files.size() == 0) return {};
    const std::string lowered = QString::fromStdString(query).toLower().toStdString();

    // The byte pass and the bounded selection of the best refineCap: score
    // descending, then listing order.
    std::vector<FuzzyRankedPath> candidates;
    {
        // One ranker serves all callers, whichever thread they are on, so the lock covers the byte
        // pass. Refinement below works on locals and the unchanging file set, outside the lock.
        static std::mutex mutex;
        static FuzzyPathRanker ranker;
        std::lock_guard lock(mutex);
        ranker.rank(lowered, files.pathBlob, files.entries, candidates, WorkspaceFileIndex::refineCap);
    }

    struct Row {
        Item item;
        int score;
        int length;
    };
    std::vector<Row> rows;
    rows.reserve(candidates.size());
    for (const auto &candidate : candidates) {
        const Item &source = files.items[candidate.entry];
        const auto match = fuzzyMatch(query, source.relativePath);
        if (!match) continue;
        Item item = source;
        item.matchedIndices = match->positions;
        // The penalty comes off the full matcher's score as well: a match of 40 with a penalty of
        // 10 sorts as 30. Length is counted in graphemes, so an accented letter weighs the same as
        // a plain one.
        rows.push_back({std::move(item), match->score - files.entries[candidate.entry].penalty,
                        int(graphemeCount(source.relativePath))});
    }
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.length != b.length) return a.length < b.length;
        return a.item.relativePath < b.item.relativePath;
    });
    // Cut only after the full scores are known, since the byte pass's order among its candidates
    // may differ from the final one.
    if (rows.size() > static_cast<size_t>(WorkspaceFileIndex::maxResults)) rows.resize(WorkspaceFileIndex::maxResults);
    std::vector<Item> out;
    out.reserve(rows.size());
    for (auto &row : rows) out.push_back(std::move(row.item));
    return out;
}

} // namespace tamb
