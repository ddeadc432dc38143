/*
 * Drives the commit lookup cache by hand, with parked work, a table of known answers and a manual
 * clock, so sharing, expiry and emptying are checked without git or real waiting. A test asks
 * through resolve, finds the work waiting in held, and calls finishAll to run it and deliver the
 * answers. The last two tests do without that harness: one gives raw log records to the parser,
 * the other runs the git lookup on a repository built in a temporary folder.
 */
#include "git/CommitLookupCache.h"

#include "GitTestSupport.h"

#include "foundation/Clock.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace tamb {
namespace {

const std::string kFullHash = "0123456789abcdef0123456789abcdef01234567";

BlameCommit lookupCommit(const std::string &sha)
{
    BlameCommit commit;
    commit.sha = sha;
    commit.summary = "Found";
    return commit;
}

// A cache whose runner holds the work until the test lets it finish, and
// whose lookup answers from a table.
struct HeldLookups {
    // Read when the held work runs, not when it is requested, so a test may still change the table
    // before finishAll.
    std::map<std::string, CommitLookupCache::Answer> known;
    std::vector<std::pair<std::function<CommitLookupCache::Answer()>, std::function<void(CommitLookupCache::Answer)>>> held;
    // One "folder:hash" entry for each lookup that really ran, in running order.
    std::vector<std::string> asked;
    ManualClock clock;
    // Declared last and so destroyed first, while the clock and the containers its callbacks use
    // still exist. Those callbacks capture this, so a harness must not be moved.
    std::unique_ptr<CommitLookupCache> cache;

    HeldLookups()
    {
        // Ages in the tests count from 1000: a wall time of 1060 is 60 seconds later.
        clock.setWallTime(1000);
        cache = std::make_unique<CommitLookupCache>(
            [this](const std::string &hash, const std::string &folder) {
                asked.push_back(folder + ":" + hash);
                const auto found = known.find(hash);
                return found == known.end() ? CommitLookupCache::Answer() : found->second;
            },
            [this](std::function<CommitLookupCache::Answer()> work, std::function<void(CommitLookupCache::Answer)> completion) {
                held.emplace_back(std::move(work), std::move(completion));
            },
            &clock);
    }
    void finishAll()
    {
        // The list is taken out before anything runs, because a completion that asks again would
        // append to held and invalidate the loop. Such new work waits for the next finishAll.
        auto running = std::move(held);
        held.clear();
        for (auto &[work, completion] : running) completion(work());
    }
    // Resolves and records what the completion received ("-" for none).
    void resolve(const std::string &hash, std::vector<std::string> &answers, const std::string &folder = "/work")
    {
        // A kept answer arrives inside this call, any other only once its work has run, so answers
        // must outlive the pending completions.
        cache->resolve(hash, folder, [&answers](CommitLookupCache::Answer answer) {
            answers.push_back(answer ? answer->sha : "-");
        });
    }
};

TEST(CommitLookupCache, ConcurrentRequestsShareOneLookupAndAnswersAreKept)
{
    HeldLookups h;
    h.known["abc1234"] = lookupCommit(kFullHash);
    h.known[kFullHash] = lookupCommit(kFullHash);
    std::vector<std::string> answers;
    h.resolve("abc1234", answers);
    h.resolve("abc1234", answers);
    // The count rises when work is handed to the runner, before it runs; the second request joined
    // the first.
    EXPECT_EQ(h.cache->lookups(), 1);
    EXPECT_TRUE(answers.empty());
    h.finishAll();
    EXPECT_EQ(answers, (std::vector<std::string>{kFullHash, kFullHash})) << "both, in request order";

    // A day later, still at hand without git.
    h.clock.setWallTime(1000 + 86400);
    h.resolve("abc1234", answers);
    // The third answer came without finishAll, so it was served from the table.
    EXPECT_EQ(answers.size(), 3u);
    EXPECT_EQ(h.cache->lookups(), 1);
    // The full hash and another folder are other keys.
    h.resolve(kFullHash, answers);
    h.resolve("abc1234", answers, "/elsewhere");
    EXPECT_EQ(h.cache->lookups(), 3);
    h.finishAll();
    EXPECT_EQ(answers.back(), kFullHash);
    // Five requests led to three runs: the second joined the first, and the third was answered
    // from the table.
    EXPECT_EQ(h.asked, (std::vector<std::string>{"/work:abc1234", "/work:" + kFullHash, "/elsewhere:abc1234"}));
}

TEST(CommitLookupCache, AMissIsRememberedForAMinute)
{
    HeldLookups h;
    std::vector<std::string> answers;
    h.resolve("dead", answers);
    h.finishAll();
    EXPECT_EQ(answers, std::vector<std::string>{"-"});
    h.clock.setWallTime(1060);
    h.resolve("dead", answers);
    EXPECT_EQ(h.cache->lookups(), 1) << "60 seconds on, the miss still answers";
    EXPECT_EQ(answers.size(), 2u);
    // At 61 seconds the miss has expired, so the same key is looked up again and now finds the
    // commit.
    h.clock.setWallTime(1061);
    h.known["dead"] = lookupCommit(kFullHash);
    h.resolve("dead", answers);
    EXPECT_EQ(h.cache->lookups(), 2);
    h.finishAll();
    EXPECT_EQ(answers.back(), kFullHash) << "the new answer replaces the old miss";
    EXPECT_EQ(h.cache->storedAnswers(), 1u);
}

TEST(CommitLookupCache, TheTableEmptiesWhenFullAndAGoneCacheDropsLateAnswers)
{
    HeldLookups h;
    std::vector<std::string> answers;
    // The keys a0 to a511 are all unknown, and misses take up room like found commits. The 513th
    // answer then finds 512 stored, the table is emptied, and only the newcomer remains.
    for (int i = 0; i < 512; ++i) h.resolve("a" + std::to_string(i), answers);
    h.finishAll();
    EXPECT_EQ(h.cache->storedAnswers(), 512u);
    h.resolve("one-more", answers);
    h.finishAll();
    EXPECT_EQ(h.cache->storedAnswers(), 1u);

    h.resolve("late", answers);
    const size_t before = answers.size();
    // Moving the work out lets it run after the cache is destroyed. Its completion must notice
    // that and leave answers at 513 entries.
    auto running = std::move(h.held);
    h.cache.reset();
    for (auto &[work, completion] : running) completion(work());
    EXPECT_EQ(answers.size(), before) << "nothing runs for a cache that is gone";
}

TEST(CommitLookupCache, ParsesOneLogRecord)
{
    using namespace std::string_literals;
    // The time is written \000 and then its digits because an octal escape takes up to three
    // digits: "\01700000000" would begin with the single character \017. The s suffix keeps the
    // text beyond the first NUL.
    const std::string good = kFullHash + "\0Ada Lovelace\0ada@example.com\0001700000000\0  Summary kept  \0Body\n\nmore\n\n\n"s;
    const auto commit = CommitLookupCache::parseLogRecord(good);
    ASSERT_TRUE(commit);
    EXPECT_EQ(commit->sha, kFullHash);
    EXPECT_EQ(commit->author, "Ada Lovelace");
    EXPECT_EQ(commit->authorEmail, "ada@example.com");
    EXPECT_EQ(commit->date, Date::fromUnix(1700000000));
    EXPECT_EQ(commit->summary, "  Summary kept  ");
    EXPECT_EQ(commit->body, "Body\n\nmore");
    // Only the first five NULs separate fields; later ones belong to the body.
    EXPECT_EQ(CommitLookupCache::parseLogRecord(kFullHash + "\0a\0b\0001\0s\0with\0nul"s)->body, "with\0nul"s);

    const std::vector<std::string> bad = {
        kFullHash + "\0a\0b\0001\0s"s,                       // five fields
        kFullHash.substr(1) + "\0a\0b\0001\0s\0b"s,          // 39 characters
        kFullHash + "0\0a\0b\0001\0s\0b"s,                   // 41
        kFullHash + "\0a\0b\0soon\0s\0b"s,                   // no number
        kFullHash + "\0a\0b\0\0s\0b"s,                       // empty time
        "",
    };
    for (const std::string &record : bad) EXPECT_FALSE(CommitLookupCache::parseLogRecord(record)) << record.size();
}

TEST(CommitLookupCache, GitLookupReadsARealCommitAndMissesSafely)
{
    const std::string folder = testing::makeTemporaryFolder("lookup");
    gittest::git(folder, {"init", "-q", "-b", "main"});
    gittest::writeFile(folder + "/a.txt", "a\n");
    gittest::git(folder, {"add", "a.txt"});
    // --date sets the author's time alone, which is the one the date check below expects. Each -m
    // becomes a paragraph, giving the summary and then the body.
    gittest::git(folder, {"commit", "-q", "--date=@1700000000", "-m", "First line", "-m", "The body.\n\n"});
    // rev-parse ends its output with a newline; the cut keeps just the 40 hash characters.
    const std::string head = gittest::git(folder, {"rev-parse", "HEAD"}).substr(0, 40);

    const auto full = CommitLookupCache::gitLookup(head, folder);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->sha, head);
    EXPECT_EQ(full->summary, "First line");
    EXPECT_EQ(full->body, "The body.");
    EXPECT_EQ(full->date, Date::fromUnix(1700000000));
    const auto abbreviated = CommitLookupCache::gitLookup(head.substr(0, 7), folder);
    ASSERT_TRUE(abbreviated);
    EXPECT_EQ(abbreviated->sha, head) << "an abbreviation answers with the full hash";

    EXPECT_FALSE(CommitLookupCache::gitLookup("ffffffffffffffffffffffffffffffffffffffff", folder)) << "unknown";
    EXPECT_FALSE(CommitLookupCache::gitLookup(head, testing::makeTemporaryFolder("no-repo"))) << "no repository";
    // git log takes --output as the name of a file to write, so this file would exist if the text
    // had been passed on as an option.
    const std::string planted = folder + "/planted";
    EXPECT_FALSE(CommitLookupCache::gitLookup("--output=" + planted, folder));
    EXPECT_FALSE(std::ifstream(planted).good()) << "an option-like hash never reaches git";
}

} // namespace
} // namespace tamb
