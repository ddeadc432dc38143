#include "git/GitLog.h"

#include "GitTestSupport.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tamb {
namespace {

const std::string &historyRepository()
{
    static const std::string repo = gittest::sharedFixture("history") + "/repo";
    return repo;
}

std::vector<std::string> summaries(const std::vector<GitCommit> &commits)
{
    std::vector<std::string> result;
    for (const GitCommit &commit : commits) result.push_back(commit.summary);
    return result;
}

TEST(GitHistory, PagesOfTheRealHistory)
{
    const std::string &repo = historyRepository();
    const auto first = GitCommit::history(repo, std::nullopt, std::nullopt, 0, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(summaries(*first), (std::vector<std::string>{"Empty change"}));

    const auto page = GitCommit::history(repo + "/file.txt", std::string(), std::string(), 1, 3);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->size(), 3u);
    const GitCommit &merge = (*page)[0];
    EXPECT_EQ(merge.summary, "Merge side");
    EXPECT_EQ(merge.parents.size(), 2u);
    EXPECT_EQ(merge.refs, (std::vector<std::string>{"tag: light", "tag: heavy"}));
    EXPECT_EQ(merge.author, "Fixture Author");
    EXPECT_EQ(merge.authorEmail, "author@example.com");
    EXPECT_EQ(merge.date, Date::fromUnix(1707300000));
    EXPECT_EQ(merge.authorDate, Date::fromUnix(1707300000));
    EXPECT_EQ(merge.parents[0].size(), 40u);

    const auto all = GitCommit::history(repo, std::nullopt, std::nullopt, 0, 200);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 8u);
    EXPECT_TRUE(all->back().parents.empty());
    EXPECT_EQ(all->back().summary, "Root commit");
    const GitCommit &pair = (*all)[6];
    EXPECT_EQ(pair.summary, "Pair work on the file");
    EXPECT_EQ(pair.coAuthors,
              (std::vector<GitPerson>{{"Bob Builder", "bob@example.com"}, {"Carol Singer", "carol@example.com"}}));
    EXPECT_EQ(pair.authorsText(), "Fixture Author, Bob Builder, Carol Singer");
}

TEST(GitHistory, RefAndPathLimitTheHistory)
{
    const std::string &repo = historyRepository();
    const auto side = GitCommit::history(repo, std::string("side"), std::nullopt, 0, 2);
    ASSERT_TRUE(side);
    EXPECT_EQ(summaries(*side), (std::vector<std::string>{"Side work", "Rename and change the image"}));
    const auto ofFile = GitCommit::history(repo, std::nullopt, std::string("file.txt"), 0, 10);
    ASSERT_TRUE(ofFile);
    EXPECT_EQ(summaries(*ofFile), (std::vector<std::string>{"Pair work on the file", "Root commit"}));
    const auto ofOdd = GitCommit::history(repo, std::nullopt, std::string("bad-\xff-name.txt"), 0, 10);
    ASSERT_TRUE(ofOdd);
    EXPECT_EQ(summaries(*ofOdd), (std::vector<std::string>{"Add assorted files"}));
    EXPECT_FALSE(GitCommit::history(repo, std::string("no-such-branch"), std::nullopt, 0, 10));
}

TEST(GitHistory, HostileRefsNeverBecomeOptions)
{
    const std::string &repo = historyRepository();
    const std::string output = testing::makeTemporaryFolder("hostile") + "/written";
    for (const std::string &ref : {"--output=" + output, std::string("-p"), std::string("HEAD~1")}) {
        EXPECT_FALSE(GitCommit::historyArguments(ref, std::nullopt, 0, 1)) << ref;
        EXPECT_FALSE(GitCommit::history(repo, ref, std::nullopt, 0, 1)) << ref;
        EXPECT_FALSE(GitCommit::commitCount(repo, ref, std::nullopt)) << ref;
    }
    EXPECT_FALSE(std::filesystem::exists(output));
    const auto arguments = GitCommit::historyArguments(std::string("main"), std::string("-p"), 2, 5);
    ASSERT_TRUE(arguments);
    const std::vector<std::string> tail(arguments->end() - 4, arguments->end());
    EXPECT_EQ(tail, (std::vector<std::string>{"--end-of-options", "main", "--", "-p"}));
    EXPECT_EQ((*arguments)[3], "--skip=2");
    // A path that looks like an option is only ever a path.
    const auto none = GitCommit::history(repo, std::nullopt, std::string("--output=" + output), 0, 1);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST(GitHistory, CommitCount)
{
    const std::string &repo = historyRepository();
    EXPECT_EQ(GitCommit::commitCount(repo, std::nullopt, std::nullopt), 8);
    EXPECT_EQ(GitCommit::commitCount(repo, std::string("side"), std::string("side.txt")), 1);
    const std::string empty = gittest::makeFixture("empty") + "/repo";
    EXPECT_FALSE(GitCommit::commitCount(empty, std::nullopt, std::nullopt));
    EXPECT_FALSE(GitCommit::history(testing::makeTemporaryFolder("norepo"), std::nullopt, std::nullopt, 0, 1));

    const struct {
        std::string text;
        std::optional<long long> value;
    } rows[] = {{"  42\n", 42}, {"+7", 7}, {"-3", -3}, {"", std::nullopt}, {"4 2", std::nullopt},
                {"x", std::nullopt}, {"99999999999999999999", std::nullopt}, {"+-1", std::nullopt}};
    for (const auto &row : rows) EXPECT_EQ(GitCommit::parseCount(row.text), row.value) << row.text;
}

TEST(GitHistory, EmptyRepositoryHistoryFails)
{
    const std::string empty = gittest::makeFixture("empty") + "/repo";
    EXPECT_FALSE(GitCommit::history(empty, std::nullopt, std::nullopt, 0, 10));
}

TEST(GitHistory, SearchByMessageAuthorAndHash)
{
    const std::string &repo = historyRepository();
    const auto byMessage = GitCommit::search(repo, std::nullopt, std::nullopt, "  WORK  ", 10);
    ASSERT_TRUE(byMessage);
    EXPECT_EQ(summaries(*byMessage), (std::vector<std::string>{"Main work", "Side work", "Pair work on the file"}));
    EXPECT_FALSE(GitCommit::search(repo, std::nullopt, std::nullopt, "  \n", 10));

    // Author and message both match every commit: each appears once.
    const auto byAuthor = GitCommit::search(repo, std::nullopt, std::nullopt, "fixture author", 100);
    ASSERT_TRUE(byAuthor);
    EXPECT_EQ(byAuthor->size(), 8u);

    const auto all = GitCommit::history(repo, std::nullopt, std::nullopt, 0, 100);
    ASSERT_TRUE(all);
    const GitCommit &root = all->back();
    const auto byHash = GitCommit::search(repo, std::nullopt, std::nullopt, root.hash.substr(0, 4), 10);
    ASSERT_TRUE(byHash);
    ASSERT_FALSE(byHash->empty());
    EXPECT_EQ(byHash->back().hash, root.hash);
    const auto tooShort = GitCommit::search(repo, std::nullopt, std::nullopt, root.hash.substr(0, 3), 10);
    ASSERT_TRUE(tooShort);
    for (const GitCommit &commit : *tooShort) EXPECT_NE(commit.hash, root.hash);
    const auto zero = GitCommit::search(repo, std::nullopt, std::nullopt, "work", 0);
    ASSERT_TRUE(zero);
    EXPECT_TRUE(zero->empty());
    // With a ref, the hash names the commit itself (not the ref's newest),
    // and only when the ref reaches it.
    const auto withRef = GitCommit::search(repo, std::string("side"), std::nullopt, root.hash.substr(0, 8), 10);
    ASSERT_TRUE(withRef);
    ASSERT_EQ(withRef->size(), 1u);
    EXPECT_EQ(withRef->front().hash, root.hash);
    const GitCommit &newest = all->front();
    const auto sideHistory = GitCommit::history(repo, std::string("side"), std::nullopt, 0, 100);
    ASSERT_TRUE(sideHistory);
    bool sideReaches = false;
    for (const GitCommit &commit : *sideHistory) sideReaches = sideReaches || commit.hash == newest.hash;
    const auto fromSide = GitCommit::search(repo, std::string("side"), std::nullopt, newest.hash.substr(0, 12), 10);
    ASSERT_TRUE(fromSide);
    bool found = false;
    for (const GitCommit &commit : *fromSide) found = found || commit.hash == newest.hash;
    EXPECT_EQ(found, sideReaches);
}

GitCommit commitNamed(const std::string &hash)
{
    GitCommit commit;
    commit.hash = hash;
    commit.summary = hash;
    return commit;
}

std::vector<GitCommit> commitsNamed(const std::string &hashes)
{
    std::vector<GitCommit> commits;
    for (char hash : hashes) commits.push_back(commitNamed(std::string(1, hash)));
    return commits;
}

TEST(GitHistory, MergeRefreshedPage)
{
    const struct {
        std::string name, fresh, loaded, expected;
        bool replaced;
    } rows[] = {
        {"new commits on top", "xyabc", "abcdef", "xyabcdef", false},
        {"same first commit", "abc", "abcdef", "abcdef", false},
        {"fresh reaches further", "xabcdefgh", "abc", "xabc", false},
        {"history rewritten", "pqr", "abc", "pqr", true},
        {"nothing loaded", "abc", "", "abc", true},
        {"empty fresh page", "", "abc", "", true},
    };
    for (const auto &row : rows) {
        const auto [merged, replaced] = GitCommit::mergeRefreshedPage(commitsNamed(row.fresh), commitsNamed(row.loaded));
        std::string hashes;
        for (const GitCommit &commit : merged) hashes += commit.hash;
        EXPECT_EQ(hashes, row.expected) << row.name;
        EXPECT_EQ(replaced, row.replaced) << row.name;
    }
}

} // namespace
} // namespace tamb
