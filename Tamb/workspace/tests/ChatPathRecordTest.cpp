/*
 * Checks how ChatPathRecord remembers whether a path resolves, which paths did not, and when its
 * epoch moves. Answers are kept under one basis (files generation, root, document) and asked again
 * when the basis changes or their limit is reached. Unresolved paths gather in a separate set that
 * outlives a change of basis; past its own limit the set is given up, and it starts afresh when
 * the epoch moves.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "workspace/ChatPathRecord.h"

namespace tamb {
namespace {

// A pretend disk that logs each question, so a test can tell a kept answer from a new one. The
// resolver points back at this object, so it sees later changes to files and must not outlive it.
struct Disk {
    std::set<std::string> files;
    std::vector<std::string> asked;
    std::function<bool(const std::string &)> resolver()
    {
        return [this](const std::string &path) {
            asked.push_back(path);
            return files.contains(path);
        };
    }
};

TEST(ChatPathRecord, AnswersHoldWhileTheirBasisHolds)
{
    ChatPathRecord record;
    Disk disk{{"src/a.c"}, {}};
    const ChatPathRecord::Basis basis{1, "/w", "/w/src/main.c"};
    EXPECT_TRUE(record.resolve("src/a.c", basis, disk.resolver()));
    EXPECT_FALSE(record.resolve("src/b.c", basis, disk.resolver()));
    // Swaps which file exists. From here a kept answer and a fresh one differ for both paths.
    disk.files = {"src/b.c"};
    EXPECT_TRUE(record.resolve("src/a.c", basis, disk.resolver())) << "the kept answer, not the disk";
    EXPECT_FALSE(record.resolve("src/b.c", basis, disk.resolver()));
    EXPECT_EQ(disk.asked, (std::vector<std::string>{"src/a.c", "src/b.c"})) << "each path asked once under one basis";

    // Each basis differs from the one before it in a single field: first the generation, then the
    // root, then the document. So every field is shown to count on its own.
    for (const ChatPathRecord::Basis &moved : {ChatPathRecord::Basis{2, "/w", "/w/src/main.c"},
                                               ChatPathRecord::Basis{2, "/v", "/w/src/main.c"},
                                               ChatPathRecord::Basis{2, "/v", std::nullopt}}) {
        disk.asked.clear();
        EXPECT_FALSE(record.resolve("src/a.c", moved, disk.resolver()));
        EXPECT_TRUE(record.resolve("src/b.c", moved, disk.resolver()));
        EXPECT_EQ(disk.asked.size(), 2u) << "a new basis asks again: " << moved.filesGeneration << " " << *moved.root << " "
                                       << moved.document.value_or("none");
    }
    // b.c failed under the first basis and a.c under the later ones. b.c stays in the set even
    // though it resolved afterwards.
    EXPECT_EQ(record.unresolvedPaths(), (std::set<std::string>{"src/a.c", "src/b.c"}))
        << "every path that resolved to none is recorded";
}

TEST(ChatPathRecord, KeptAnswersStartAfreshAtTheirLimit)
{
    ChatPathRecord record;
    Disk disk{{"kept"}, {}};
    const ChatPathRecord::Basis basis{1, "/w", std::nullopt};
    record.resolve("kept", basis, disk.resolver());
    // Starting at 2 adds limit - 2 answers; with "kept" that makes limit - 1, the most that can be
    // held without a fresh start.
    for (std::size_t i = 2; i < ChatPathRecord::kAnswerLimit; ++i)
        record.resolve("f" + std::to_string(i), basis, disk.resolver());
    disk.asked.clear();
    record.resolve("kept", basis, disk.resolver());
    EXPECT_TRUE(disk.asked.empty()) << "below the limit the answer is kept";
    record.resolve("one-more", basis, disk.resolver());
    record.resolve("kept", basis, disk.resolver());
    // "one-more" brings the count to the limit, so "kept" has to be asked again although its basis
    // never changed.
    EXPECT_EQ(disk.asked, (std::vector<std::string>{"one-more", "kept"})) << "at the limit the answers were dropped";
}

TEST(ChatPathRecord, RecordGivesUpPastItsLimitAndKeepsNoPathWithASpace)
{
    ChatPathRecord record;
    record.noteUnresolved("with space.c");
    EXPECT_TRUE(record.unresolvedPaths().empty());
    // Fills the set to exactly its limit, which does not count as overflow yet.
    for (std::size_t i = 0; i < ChatPathRecord::kUnresolvedPathLimit; ++i) record.noteUnresolved("gone/" + std::to_string(i));
    EXPECT_EQ(record.unresolvedPaths().size(), ChatPathRecord::kUnresolvedPathLimit);
    EXPECT_FALSE(record.overflowed());
    record.noteUnresolved("gone/400");
    EXPECT_TRUE(record.overflowed());
    // After an overflow the set is empty, so an empty set alone does not mean that every path
    // resolved; overflowed() tells the two apart.
    EXPECT_TRUE(record.unresolvedPaths().empty());
    record.noteUnresolved("gone/401");
    EXPECT_TRUE(record.unresolvedPaths().empty()) << "nothing is recorded while overflowed";
}

TEST(ChatPathRecord, EpochIsJudgedOncePerGenerationAndMovesWithAFreshRecord)
{
    ChatPathRecord record;
    int judged = 0;
    bool moves = false;
    const auto judge = [&] {
        ++judged;
        return moves;
    };
    const int64_t start = record.epoch(5, judge);
    EXPECT_EQ(judged, 1);
    record.noteUnresolved("a.c");
    moves = true;
    // The judge would now say yes, but generation 5 has its verdict, so neither the epoch nor the
    // recorded path changes.
    EXPECT_EQ(record.epoch(5, judge), start) << "the same generation is not judged again";
    EXPECT_EQ(judged, 1);
    EXPECT_EQ(record.unresolvedPaths().size(), 1u);

    record.folderFilesChanged();
    EXPECT_EQ(record.folderFilesGeneration(), 1);
    // The record's own count went from 0 to 1, so the sum is 6, a generation not judged before.
    // The judge says yes and the epoch rises by one.
    EXPECT_EQ(record.epoch(5 + record.folderFilesGeneration(), judge), start + 1);
    EXPECT_TRUE(record.unresolvedPaths().empty()) << "a move starts the record afresh";

    // The <= adds one path more than the limit, which is what tips the record into overflow.
    for (std::size_t i = 0; i <= ChatPathRecord::kUnresolvedPathLimit; ++i) record.noteUnresolved("g" + std::to_string(i));
    ASSERT_TRUE(record.overflowed());
    moves = false;
    EXPECT_EQ(record.epoch(7, judge), start + 1) << "the judge said no";
    // A new generation alone does not end the overflow; the judge has to say that something moved.
    EXPECT_TRUE(record.overflowed());
    moves = true;
    EXPECT_EQ(record.epoch(8, judge), start + 2);
    EXPECT_FALSE(record.overflowed()) << "a move ends the overflow";
    record.noteUnresolved("b.c");
    EXPECT_EQ(record.unresolvedPaths(), std::set<std::string>{"b.c"});
}

} // namespace
} // namespace tamb
