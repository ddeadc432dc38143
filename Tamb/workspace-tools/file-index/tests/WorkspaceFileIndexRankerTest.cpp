/*
 * Checks ranking order, the request life cycle and repair suggestions without real threads for the
 * queues or real waiting. The harness puts an index and a ranker on held queues and a manual
 * clock, so a request's background work moves only when a test settles the queues or advances the
 * time. Tests of the static functions build a file set directly and need no harness.
 */
#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "workspace-tools/file-index/WorkspaceFileIndexRanker.h"
#include "workspace-tools/file-index/tests/HeldQueue.h"

using namespace tamb;
using tamb::testing::HeldQueue;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> pathsOf(const std::vector<WorkspaceFileIndex::Item> &items)
{
    std::vector<std::string> out;
    for (const auto &item : items) out.push_back(item.relativePath);
    return out;
}

// Declaration order matters: the listing and queues exist before the index that uses them, and the
// ranker is destroyed before the index, from which its destructor removes an observer.
struct RankerHarness {
    ManualClock clock;
    HeldQueue scans, rank, main;
    std::vector<std::string> listing{"src/ab.c", "src/b.c", "src/a.c", "lib/readme.md", "node_modules/x/a.c", "pkg/x/a.c"};
    WorkspaceFileIndex index{clock, scans, main, [this](const std::string &) { return listing; }};
    WorkspaceFileIndexRanker ranker{index, clock, rank, main};
    RankerHarness()
    {
        index.setRoot("/w");
        settle();
    }
    void settle()
    {
        // One round is not enough for a re-delivery: the scan is applied on main at the end of
        // round one, which queues a ranking, whose rows reach main in round two. The further
        // rounds leave room for longer chains.
        for (int i = 0; i < 4; ++i) {
            scans.runAll();
            rank.runAll();
            main.runAll();
        }
    }
};

} // namespace

TEST(WorkspaceFileIndexRankerTest, RankingOrderAndTies)
{
    const WorkspaceFileIndex::FileSet files("/w", {"src/ab.c", "src/b.c", "src/a.c", "lib/readme.md", "SRC/C.C",
                                                   "node_modules/x/q.c", "pkg/x/q.c", "docs/\u00c9t\u00e9.md"});
    // Equal scores: shorter first, then string order.
    const auto tie = WorkspaceFileIndexRanker::rank("c", WorkspaceFileIndex::FileSet("/w", {"src/ab.c", "src/b.c", "src/a.c"}));
    // src/a.c and src/b.c have 7 characters and src/ab.c has 8, so length puts the last one behind
    // and string order settles the first two.
    EXPECT_EQ(pathsOf(tie), (std::vector<std::string>{"src/a.c", "src/b.c", "src/ab.c"}));

    // Only the front row is checked, because src/b.c and its like also hold s, r, c, c in order.
    EXPECT_EQ(pathsOf(WorkspaceFileIndexRanker::rank("SRCC", files)).front(), "SRC/C.C") << "capitals in the query fold";
    const auto dependency = pathsOf(WorkspaceFileIndexRanker::rank("q.c", files));
    ASSERT_EQ(dependency.size(), 2u);
    EXPECT_EQ(dependency[0], "pkg/x/q.c") << "a dependency folder costs more";
    EXPECT_TRUE(WorkspaceFileIndexRanker::rank("\u00e9t\u00e9", files).empty()) << "non-ASCII capitals in paths do not fold";
    EXPECT_TRUE(WorkspaceFileIndexRanker::rank("zzz", files).empty());
    EXPECT_TRUE(WorkspaceFileIndexRanker::rank("a", WorkspaceFileIndex::FileSet()).empty());

    std::vector<std::string> many;
    // All 120 names match, which is under refineCap, so the 50 rows below come from maxResults.
    for (int i = 0; i < 120; ++i) many.push_back("f" + std::to_string(i) + ".txt");
    const auto capped = WorkspaceFileIndexRanker::rank("f", WorkspaceFileIndex::FileSet("/w", many));
    EXPECT_EQ(capped.size(), 50u);
    const auto first = WorkspaceFileIndexRanker::rank("rdm", files);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0].relativePath, "lib/readme.md");
    // All three letters fall within readme.md, none in the folder part.
    EXPECT_EQ(first[0].nameMatchedIndices().size(), 3u);
}

TEST(WorkspaceFileIndexRankerTest, MemoSupersedeCancelAndRedelivery)
{
    RankerHarness h;
    std::vector<std::vector<std::string>> delivered;
    auto record = [&](std::vector<WorkspaceFileIndex::Item> rows) { delivered.push_back(pathsOf(rows)); };

    h.ranker.request("a.c", 8, 0ms, record);
    h.settle();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].front(), "src/a.c");
    EXPECT_EQ(h.ranker.stats().calls, 1);

    h.ranker.request("a.c", 8, 0ms, record);
    EXPECT_EQ(delivered.size(), 2u) << "answered at once from the memo";
    EXPECT_EQ(h.ranker.stats().memoHits, 1);
    EXPECT_EQ(h.ranker.stats().calls, 1);

    // The same query with another limit misses the memo and is ranked anew.
    h.ranker.request("a.c", 1, 0ms, record);
    h.settle();
    EXPECT_EQ(delivered.back().size(), 1u) << "the limit is part of the question";

    // A later request supersedes one in flight; a cancel delivers nothing.
    h.ranker.request("b", 8, 0ms, record);
    // Both jobs are queued by now; the first finds the number moved on and returns before ranking.
    h.ranker.request("readme", 8, 0ms, record);
    h.settle();
    EXPECT_EQ(delivered.back(), (std::vector<std::string>{"lib/readme.md"}));
    const size_t before = delivered.size();
    h.ranker.request("ab", 8, 0ms, record);
    h.ranker.cancel();
    h.settle();
    EXPECT_EQ(delivered.size(), before);

    // Debounced requests 10 ms apart start one job, for the last query.
    const int calls = h.ranker.stats().calls;
    h.ranker.request("s", 8, 30ms, record);
    h.clock.advance(10ms);
    h.ranker.request("sr", 8, 30ms, record);
    h.clock.advance(10ms);
    h.ranker.request("src", 8, 30ms, record);
    // The three starts fall due at 30, 40 and 50 ms, but each request cancels the one before. The
    // clock goes from 20 to 60 ms, so only the last fires, and calls rises by one because it is
    // counted when a ranking starts.
    h.clock.advance(40ms);
    h.settle();
    EXPECT_EQ(h.ranker.stats().calls, calls + 1);
    EXPECT_EQ(h.ranker.stats().lastQuery, "src");
    EXPECT_EQ(delivered.size(), before + 1);

    // A listing change under the standing question re-delivers.
    h.listing.push_back("src/zz/src.c");
    // Without the reset, the scan just made would still count as recent and no new listing would
    // be read.
    h.index.resetLastScan();
    h.index.scanIfNeeded();
    h.settle();
    // The clock was not advanced: a re-delivery skips the 30 ms debounce of the original request.
    // The listing now has 7 files, so the limit of 8 cannot hide the new one.
    EXPECT_EQ(delivered.size(), before + 2);
    EXPECT_NE(std::find(delivered.back().begin(), delivered.back().end(), "src/zz/src.c"), delivered.back().end());

    // An empty query is answered from the recent files within the call, so nothing needs settling.
    h.ranker.request("", 8, 0ms, record);
    EXPECT_TRUE(delivered.back().empty());
}

TEST(WorkspaceFileIndexRankerTest, RepairRunsSuggestForMistypedQueries)
{
    const WorkspaceFileIndex::FileSet files("/w", {"src/parser.c", "src/printer.c", "docs/parsers.md", "src/pxarser.c"});
    // "pxarser" matches src/pxarser.c itself; its repairs reach the others.
    const std::vector<QueryRepair::Repair> repairs{{"parser", 1}, {"prser", 2}, {"printer", 3}};
    const auto live = std::make_shared<std::atomic<int64_t>>(7);
    // "parser" claims src/parser.c and docs/parsers.md before "prser" is tried. src/printer.c has
    // no "a" and no "s" after its "p", so only "printer" reaches it. That makes three survivors,
    // each refined once.
    const auto run = WorkspaceFileIndexRanker::repairRun("pxarser", repairs, files, live, 7);
    std::vector<std::string> suggested = pathsOf(run.items);
    EXPECT_EQ(std::find(suggested.begin(), suggested.end(), "src/pxarser.c"), suggested.end())
        << "never a file the typed query matches";
    ASSERT_GE(suggested.size(), 3u);
    EXPECT_EQ(suggested[0], "src/parser.c") << "fewer dropped characters first";
    EXPECT_EQ(suggested.back(), "src/printer.c");
    EXPECT_EQ(run.survivors, 3);
    EXPECT_EQ(run.matchCalls, 3);

    // The live number is 7, so a run started as 6 is stale from the outset and returns before
    // refining.
    const auto stale = WorkspaceFileIndexRanker::repairRun("pxarser", repairs, files, live, 6);
    EXPECT_TRUE(stale.items.empty());
    EXPECT_EQ(stale.refineMs, 0);
    EXPECT_TRUE(WorkspaceFileIndexRanker::repairRun("pxarser", {}, files, live, 7).items.empty());
    EXPECT_TRUE(WorkspaceFileIndexRanker::repairRun("pxarser", repairs, WorkspaceFileIndex::FileSet(), live, 7).items.empty());

    // A request on the ranker abandons a run holding its old number.
    RankerHarness h;
    const int64_t number = h.ranker.generation();
    // Nothing is settled here: the call itself moves the number on, which is enough to abandon the
    // run.
    h.ranker.request("x", 8, 0ms, [](auto) {});
    EXPECT_TRUE(WorkspaceFileIndexRanker::repairRun("pxarser", repairs, files, h.ranker.liveNumber(), number).items.empty());
}
