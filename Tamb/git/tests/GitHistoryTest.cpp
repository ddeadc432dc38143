#include "git/GitLog.h"

#include "GitTestSupport.h"
#include "foundation/testing/TestEnvironment.h"
#include "git/GitCommand.h"
#include "git/GitHistoryWalk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <algorithm>
#include <set>
#include <sstream>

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


// A history whose commits match queries by their message, their author as
// git's mailmap names them, both, or in a way git does not count as a
// match (a raw address the mailmap replaced, words across two lines).
const std::string &searchRepository()
{
    static const std::string repo = [] {
        const std::string folder = testing::makeTemporaryFolder("search-history");
        const std::string repo = folder + "/repo";
        std::filesystem::create_directories(repo + "/sub");
        gittest::git(repo, {"init", "-q", "-b", "main"});
        const auto commit = [&](const std::string &file, const std::string &author, const std::string &message) {
            gittest::writeFile(repo + "/" + file, message);
            gittest::git(repo, {"add", "-A"});
            gittest::git(repo, {"commit", "-q", "--author=" + author, "-m", message});
        };
        gittest::writeFile(repo + "/.mailmap", "Robert Builder <robert@new.example> <bob@old.example>\n");
        commit("a.txt", "Ada Lovelace <ada@example.org>", "Fix the parser");
        commit("b.txt", "Bob <bob@old.example>", "Join the\nlines of subject");
        commit("sub/c.txt", "Carol <carol@example.org>", "Tidy up\n\nThe PARSER keeps its place");
        commit("d.txt", "Dana <dana@example.org>", "Stra\u00dfe und \u00c4rger");
        gittest::git(repo, {"checkout", "-q", "-b", "side"});
        commit("sub/e.txt", "Eve <eve@example.org>", "Side work mentions ada");
        gittest::git(repo, {"checkout", "-q", "main"});
        for (int index = 0; index < 5; ++index)
            commit("w.txt", "Fixture Author <author@example.com>", "More work " + std::to_string(index));
        return repo;
    }();
    return repo;
}

std::vector<std::string> hashesOf(const std::vector<GitCommit> &commits)
{
    std::vector<std::string> result;
    for (const GitCommit &commit : commits) result.push_back(commit.hash);
    return result;
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        if (!line.empty()) result.push_back(line);
    return result;
}

// What git itself lists for the query: its --grep and --author runs
// together, in the order of its log, the first `limit` of them.
std::vector<std::string> gitsOwnMatches(const std::string &repo, const std::string &query, const std::optional<std::string> &ref,
                                        const std::optional<std::string> &path, long long limit)
{
    const auto run = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"log", "--format=%H"});
        if (ref) arguments.push_back(*ref);
        if (path) arguments.insert(arguments.end(), {"--", *path});
        return lines(gittest::git(repo, arguments));
    };
    std::set<std::string> matched;
    for (const std::string &hash : run({"-i", "-F", "--grep=" + query})) matched.insert(hash);
    for (const std::string &hash : run({"-i", "-F", "--author=" + query})) matched.insert(hash);
    std::vector<std::string> ordered;
    for (const std::string &hash : run({}))
        if (matched.count(hash) && static_cast<long long>(ordered.size()) < limit) ordered.push_back(hash);
    return ordered;
}

struct SearchRow {
    std::string name;
    std::string query;
    std::optional<std::string> ref;
    std::optional<std::string> path;
    long long limit = 100;
    size_t expected; // how many git lists, so that a row cannot pass on nothing found
};

TEST(GitHistory, SearchListsWhatGitsOwnMessageAndAuthorSearchesList)
{
    const std::string &repo = searchRepository();
    const SearchRow rows[] = {
        {"message without case", "parser", {}, {}, 100, 2},
        {"author and message", "ada", std::string("side"), {}, 100, 2},
        {"the mailmap's name", "robert builder", {}, {}, 100, 1},
        {"an address the mailmap replaced", "bob@old", {}, {}, 100, 0},
        {"words across two lines", "the lines", {}, {}, 100, 0},
        {"words of the second line", "LINES OF", {}, {}, 100, 1},
        {"every author's domain", "example.org", {}, {}, 100, 3},
        {"beyond ASCII", "stra\u00dfe", {}, {}, 100, 1},
        {"beyond ASCII, other case", "\u00e4rger", {}, {}, 100, 1},
        {"a path", "parser", {}, std::string("sub"), 100, 1},
        {"a limit", "work", {}, {}, 3, 3},
    };
    for (const SearchRow &row : rows) {
        const std::vector<std::string> expected = gitsOwnMatches(repo, row.query, row.ref, row.path, row.limit);
        EXPECT_EQ(expected.size(), row.expected) << row.name;
        const auto found = GitCommit::search(repo, row.ref, row.path, row.query, row.limit);
        ASSERT_TRUE(found) << row.name;
        EXPECT_EQ(hashesOf(*found), expected) << row.name;
    }
}

// A history long enough to be read in many ranges: 3,000 commits on two
// lines of work whose dates interleave out of their order of making, the
// side line merged back every 250 commits, so that the log's order is
// git's own and not the order of making. Queries match at every depth:
// "every seventh" in each seventh message, "rare word" in the oldest
// commit alone, "quinn" as the author of each 500th (the newest of them on
// the side line past its last merge), "deep" in commits past the first
// ranges, and each eleventh commit touches a path of its own.
const std::string &longSearchRepository()
{
    static const std::string repo = [] {
        const std::string repo = testing::makeTemporaryFolder("long-search-history") + "/repo";
        std::filesystem::create_directories(repo);
        gittest::git(repo, {"init", "-q", "-b", "main"});
        std::string stream;
        int mark = 0;
        int sideTip = 0;
        int mainTip = 0;
        for (int commit = 1; commit <= 3000; ++commit) {
            const bool side = commit % 3 == 0 && commit > 1;
            std::string message = "Change " + std::to_string(commit) + "\n\nBody of change " + std::to_string(commit) + ".\n";
            if (commit % 7 == 0) message += "Every seventh mentions this.\n";
            if (commit == 1) message += "A rare word lives here.\n";
            if (commit > 700 && commit % 97 == 0) message += "Deep in the history.\n";
            const std::string author = commit % 500 == 0 ? "Quinn Rowe <quinn@example.net>" : "Fixture Author <author@example.com>";
            // Side commits are dated before the main commits made just before them.
            const long long time = 1'600'000'000LL + commit * 60 - (side ? 150 : 0);
            const std::string branch = side ? "side" : "main";
            ++mark;
            stream += "commit refs/heads/" + branch + "\nmark :" + std::to_string(mark) + "\n";
            stream += "author " + author + " " + std::to_string(time) + " +0000\n";
            stream += "committer " + author + " " + std::to_string(time) + " +0000\n";
            stream += "data " + std::to_string(message.size()) + "\n" + message;
            const int parent = side ? (sideTip ? sideTip : mainTip) : mainTip;
            if (parent) stream += "from :" + std::to_string(parent) + "\n";
            if (!side && commit % 250 == 0 && sideTip) stream += "merge :" + std::to_string(sideTip) + "\n";
            const std::string file = commit % 11 == 0 ? "lib/part.txt" : "notes.txt";
            stream += "M 100644 inline " + file + "\ndata " + std::to_string(std::to_string(commit).size() + 1) + "\n" +
                      std::to_string(commit) + "\n\n";
            (side ? sideTip : mainTip) = mark;
        }
        const GitResult<std::string> imported =
            GitCommand::runData({"fast-import", "--quiet"}, repo, stream, std::chrono::minutes(2));
        EXPECT_TRUE(imported);
        gittest::git(repo, {"checkout", "-q", "main"});
        // Refs on matched commits: a light tag, an annotated one and a
        // branch, each on a commit of its own, and one commit with two.
        const auto named = [&](int commit) {
            const std::string hash = gittest::git(repo, {"log", "--format=%H", "--grep=^Change " + std::to_string(commit) + "$", "main"});
            return hash.substr(0, hash.find('\n'));
        };
        gittest::git(repo, {"tag", "light", named(2975)});
        gittest::git(repo, {"tag", "-a", "-m", "Annotated", "annotated", named(2800)});
        gittest::git(repo, {"branch", "topic", named(2800)});
        gittest::git(repo, {"branch", "older", named(2002)});
        return repo;
    }();
    return repo;
}

// The same against the long history, whose searches are read in many
// ranges: every match git lists, in git's order, cut at the limit wherever
// it falls in a range.
TEST(GitHistory, ALongSearchListsWhatGitsOwnSearchesListAcrossItsRanges)
{
    const std::string &repo = longSearchRepository();
    const SearchRow rows[] = {
        {"a match in each seventh, cut in a range", "every seventh", {}, {}, 300, 300},
        {"every match of each seventh", "EVERY SEVENTH", {}, {}, 1000, 416},
        {"the oldest commit alone", "rare word", {}, {}, 300, 1},
        {"authors far apart", "quinn", {}, {}, 300, 5},
        {"deep in the history", "deep in the", {}, {}, 300, 22},
        {"a ref", "every seventh", std::string("side"), {}, 1000, 142},
        {"a path", "every seventh", {}, std::string("lib"), 1000, 37},
        {"nothing at all", "no commit says this", {}, {}, 300, 0},
    };
    // Each row is searched with the order listed by walking the commits,
    // then through the commit-graph the repository window keeps, which
    // lives outside the repository, then with the newest stretch it keeps
    // as well (for HEAD: the rows of a ref read it all the same).
    const std::optional<std::string> kept = GitHistoryWalk::keptGraphFolder(repo);
    ASSERT_TRUE(kept);
    std::filesystem::remove_all(*kept);
    GitHistoryWalk::forgetKeptStretches();
    for (const int pass : {0, 1, 2}) {
        const bool throughKeptGraph = pass > 0;
        if (pass == 2) ASSERT_TRUE(GitCommit::keepSearchedNewest(repo, std::nullopt));
        if (pass == 1) {
            ASSERT_TRUE(GitHistoryWalk::keepOrderGraph(repo));
            EXPECT_FALSE(GitHistoryWalk::orderEnvironment(repo).empty());
            EXPECT_FALSE(std::filesystem::exists(repo + "/.git/objects/info/commit-graph"));
            EXPECT_FALSE(std::filesystem::exists(repo + "/.git/objects/info/commit-graphs"));
        } else if (pass == 0) {
            EXPECT_TRUE(GitHistoryWalk::orderEnvironment(repo).empty());
        }
        for (const SearchRow &row : rows) {
            const std::string name = row.name + (pass == 2 ? ", the newest stretch kept" : throughKeptGraph ? ", through the kept graph" : "");
            const std::vector<std::string> expected = gitsOwnMatches(repo, row.query, row.ref, row.path, row.limit);
            EXPECT_EQ(expected.size(), row.expected) << name;
            const auto found = GitCommit::search(repo, row.ref, row.path, row.query, row.limit);
            ASSERT_TRUE(found) << name;
            EXPECT_EQ(hashesOf(*found), expected) << name;
            // Each listed commit carries the refs git's own log writes for it.
            const auto history = GitCommit::history(repo, row.ref, row.path, 0, 5000);
            ASSERT_TRUE(history) << name;
            std::map<std::string, std::vector<std::string>> refs;
            for (const GitCommit &commit : *history) refs[commit.hash] = commit.refs;
            size_t withRefs = 0;
            for (const GitCommit &commit : *found) {
                EXPECT_EQ(commit.refs, refs[commit.hash]) << name << ": " << commit.hash;
                withRefs += !commit.refs.empty();
            }
            if (row.name == "a match in each seventh, cut in a range") EXPECT_EQ(withRefs, 3u) << name;
        }
    }
    GitHistoryWalk::forgetKeptStretches();
}

// git is run through a stand-in that notes each run, and keeps what each
// run that reads commits from its input was given: a search walks the
// history once, however many ways it matches (the newest stretch by the
// one log that reads it, the order beyond it by the one run that lists
// it), and reads each commit at most once, in the stretch or in whichever
// range. Each git costs a start of its own: a query that fills the list
// within the stretch or soon after it (the one log reads on), or a
// history no longer than it, takes one.
TEST(GitHistory, ASearchWalksTheHistoryOnce)
{
    // The gits counted here are those of a search that keeps nothing.
    GitHistoryWalk::forgetKeptStretches();
    const std::optional<std::string> realGit = GitCommand::locateGit();
    ASSERT_TRUE(realGit);
    struct Row {
        std::string name;
        const std::string &repo;
        std::string query;
        long long limit;
        size_t found;
        bool readsAll; // no commit holds enough matches to stop before the oldest
        size_t runs;   // gits the search starts (the refs' reads aside)
    };
    // 3,000 commits: a stretch of 2,048 at most (for a query matched in
    // none of them), then ranges of 256, 256 and the rest, each listed by
    // one rev-list.
    const Row rows[] = {
        {"a short history", searchRepository(), "ada", 100, 1, true, 1},
        {"a long one, matched only in its oldest commit", longSearchRepository(), "rare word", 100, 1, true, 5},
        {"a long one, matched all along", longSearchRepository(), "every seventh", 100, 100, false, 1},
        {"a long one, enough among its newest", longSearchRepository(), "every seventh", 20, 20, false, 1},
        // At the pace of its first commits, the list fills a little past
        // the longest stretch: the one log reads on to there.
        {"a long one, enough a little past its newest", longSearchRepository(), "every seventh", 320, 320, false, 1},
    };
    for (const Row &row : rows) {
        const std::string folder = testing::makeTemporaryFolder("git-runs");
        const std::string notes = folder + "/runs";
        const std::string standIn = gittest::makeStandInGit(
            "printf '%s\\n' \"$*\" >> '" + notes + "'\n"
            "case \"$*\" in *--stdin*) tee '" + folder + "/input-'$$ | '" + *realGit + "' \"$@\"; exit $? ;; esac\n"
            "exec '" + *realGit + "' \"$@\"");
        GitRunner::Configuration configuration = GitCommand::runner().configuration();
        configuration.searchEntries.insert(configuration.searchEntries.begin(), standIn);
        const GitRunner runner(configuration);
        const GitCommand::RunnerOverride using_(runner);

        std::vector<std::vector<GitCommit>> handedOn;
        const auto found = GitCommit::search(row.repo, std::nullopt, std::nullopt, row.query, row.limit,
                                             [&](const std::vector<GitCommit> &soFar) { handedOn.push_back(soFar); });
        ASSERT_TRUE(found) << row.name;
        EXPECT_EQ(found->size(), row.found) << row.name;
        size_t orders = 0, stretches = 0, runs = 0;
        for (const std::string &line : lines(gittest::readWholeFile(notes))) {
            const bool order = line.starts_with("rev-list ");
            const bool walk = line.starts_with("log ") && line.find("--no-walk") == std::string::npos;
            const bool range = line.starts_with("log ") && line.find("--stdin") != std::string::npos;
            orders += order;
            stretches += walk;
            runs += order || walk || range;
        }
        EXPECT_LE(orders, 1u) << row.name << "\n" << gittest::readWholeFile(notes);
        EXPECT_EQ(stretches, 1u) << row.name << "\n" << gittest::readWholeFile(notes);
        EXPECT_EQ(runs, row.runs) << row.name << "\n" << gittest::readWholeFile(notes);
        // What the search read: the stretch's commits (the newest of the
        // order), and the ranges' inputs; the search's reads of the records
        // it found (given on the command line, not as input) are not among
        // them.
        // The stretch ends where the first range begins (or, with no
        // range, the log read on until the list was full or the history
        // ended).
        const std::vector<std::string> history = lines(gittest::git(row.repo, {"rev-list", "HEAD"}));
        std::vector<std::string> inputs;
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().starts_with("input-"))
                for (const std::string &hash : lines(gittest::readWholeFile(entry.path().string()))) inputs.push_back(hash);
        size_t stretch = history.size();
        for (const std::string &hash : inputs)
            stretch = std::min(stretch, size_t(std::find(history.begin(), history.end(), hash) - history.begin()));
        EXPECT_LE(stretch, history.size()) << row.name;
        std::multiset<std::string> read(history.begin(), history.begin() + std::ptrdiff_t(stretch));
        read.insert(inputs.begin(), inputs.end());
        const std::set<std::string> once(read.begin(), read.end());
        EXPECT_EQ(once.size(), read.size()) << row.name << ": a commit was read twice";
        if (row.readsAll) EXPECT_EQ(once, std::set<std::string>(history.begin(), history.end())) << row.name;
        for (const std::string &hash : once) EXPECT_TRUE(std::count(history.begin(), history.end(), hash)) << row.name;
        ASSERT_FALSE(handedOn.empty()) << row.name;
        EXPECT_EQ(hashesOf(handedOn.back()), hashesOf(*found)) << row.name;
    }
}

// A search whose list fills within the newest stretch answers as soon as
// the list is full: the walk's git, told to end then, may take a while to
// go (here it lingers until it is killed, 10 s on), and the answer does
// not wait for it; the search itself returns the same list once it has
// gone.
TEST(GitHistory, ASearchAnswersOnceItsListIsFullWithoutWaitingForItsGitToEnd)
{
    GitHistoryWalk::forgetKeptStretches();
    const std::optional<std::string> realGit = GitCommand::locateGit();
    ASSERT_TRUE(realGit);
    const std::string folder = testing::makeTemporaryFolder("git-lingers");
    const std::string standIn = gittest::makeStandInGit(
        "case \"$*\" in *'%aN <%aE>'*) ;; *) exec '" + *realGit + "' \"$@\" ;; esac\n"
        "trap '' TERM\n"
        "'" + *realGit + "' \"$@\"\n"
        "while :; do sleep 1; done\n");
    GitRunner::Configuration configuration = GitCommand::runner().configuration();
    configuration.searchEntries.insert(configuration.searchEntries.begin(), standIn);
    configuration.killGrace = std::chrono::seconds(10);
    const GitRunner runner(configuration);
    const GitCommand::RunnerOverride using_(runner);

    const auto started = std::chrono::steady_clock::now();
    std::optional<std::vector<GitCommit>> answer;
    std::chrono::steady_clock::duration answeredAfter{};
    const auto found = GitCommit::search(longSearchRepository(), std::nullopt, std::nullopt, "every seventh", 20, {},
                                         [&](const std::vector<GitCommit> &given) {
                                             EXPECT_FALSE(answer) << "answered twice";
                                             answer = given;
                                             answeredAfter = std::chrono::steady_clock::now() - started;
                                         });
    const auto returnedAfter = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(found);
    ASSERT_TRUE(answer) << "the search never answered";
    EXPECT_EQ(answer->size(), 20u);
    EXPECT_EQ(hashesOf(*answer), hashesOf(*found));
    EXPECT_GE(returnedAfter, std::chrono::seconds(10)) << "the walk's git did not linger: the test shows nothing";
    EXPECT_LT(answeredAfter, std::chrono::seconds(7)) << "the answer waited for the walk's git to end";
}

// The refs a search lists beside its commits cost git a read of every
// ref's object: they are kept from one search to the next, and read again
// only when a ref, HEAD or a setting that decides them changed; whatever
// changed, each listed commit carries the refs git's own log writes.
TEST(GitHistory, ASearchReadsTheRefsAgainOnlyWhenTheyChanged)
{
    const std::optional<std::string> realGit = GitCommand::locateGit();
    ASSERT_TRUE(realGit);
    const std::string repo = testing::makeTemporaryFolder("kept-refs") + "/repo";
    std::filesystem::create_directories(repo);
    gittest::git(repo, {"init", "-q", "-b", "main"});
    for (int index = 0; index < 6; ++index) {
        gittest::writeFile(repo + "/w.txt", std::to_string(index));
        gittest::git(repo, {"add", "-A"});
        gittest::git(repo, {"commit", "-q", "-m", "Work " + std::to_string(index)});
    }
    gittest::git(repo, {"tag", "-a", "-m", "First", "first", "HEAD~4"});

    const std::string folder = testing::makeTemporaryFolder("ref-reads");
    const std::string notes = folder + "/runs";
    const std::string standIn = gittest::makeStandInGit("printf '%s\\n' \"$*\" >> '" + notes + "'\nexec '" + *realGit + "' \"$@\"");
    GitRunner::Configuration configuration = GitCommand::runner().configuration();
    configuration.searchEntries.insert(configuration.searchEntries.begin(), standIn);
    const GitRunner runner(configuration);
    const GitCommand::RunnerOverride using_(runner);
    const auto refReads = [&] {
        size_t count = 0;
        for (const std::string &line : lines(gittest::readWholeFile(notes)))
            count += line.find("--no-walk=unsorted --all") != std::string::npos;
        return count;
    };

    struct Step {
        std::string name;
        std::vector<std::vector<std::string>> change; // git runs made before the search
        size_t reads;
    };
    const Step steps[] = {
        {"the first search", {}, 1},
        {"nothing changed", {}, 0},
        {"a tag added", {{"tag", "light", "HEAD~2"}}, 1},
        {"a branch moved", {{"branch", "-f", "older", "HEAD~3"}}, 1},
        {"HEAD on a new branch at the same commit", {{"checkout", "-q", "-b", "other"}}, 1},
        {"HEAD detached at the same commit", {{"checkout", "-q", "--detach"}}, 1},
        {"a setting that leaves tags out", {{"config", "log.excludeDecoration", "refs/tags/"}}, 1},
        {"nothing changed since", {}, 0},
    };
    for (const Step &step : steps) {
        for (const std::vector<std::string> &change : step.change) gittest::git(repo, change);
        const size_t before = refReads();
        const auto found = GitCommit::search(repo, std::nullopt, std::nullopt, "work", 100);
        ASSERT_TRUE(found) << step.name;
        ASSERT_EQ(found->size(), 6u) << step.name;
        EXPECT_EQ(refReads() - before, step.reads) << step.name << "\n" << gittest::readWholeFile(notes);
        const auto history = GitCommit::history(repo, std::nullopt, std::nullopt, 0, 100);
        ASSERT_TRUE(history) << step.name;
        std::map<std::string, std::vector<std::string>> refs;
        for (const GitCommit &commit : *history) refs[commit.hash] = commit.refs;
        size_t withRefs = 0;
        for (const GitCommit &commit : *found) {
            EXPECT_EQ(commit.refs, refs[commit.hash]) << step.name << ": " << commit.summary;
            withRefs += !commit.refs.empty();
        }
        EXPECT_GE(withRefs, 1u) << step.name;
    }
}

// The newest stretch the repository window keeps while it shows: a search
// matches it without a git of its own for it (the ranges beyond it read as
// ever), and only while nothing its text depends on changed; whatever
// changed, the search lists what git's own searches list. 2,500 commits,
// so that a query matched only in the oldest is read past the stretch.
TEST(GitHistory, ASearchMatchesTheKeptNewestStretchWithoutAGitForItWhileItHolds)
{
    const std::optional<std::string> realGit = GitCommand::locateGit();
    ASSERT_TRUE(realGit);
    const std::string repo = testing::makeTemporaryFolder("kept-stretch") + "/repo";
    std::filesystem::create_directories(repo);
    gittest::git(repo, {"init", "-q", "-b", "main"});
    std::string stream;
    for (int commit = 1; commit <= 2500; ++commit) {
        std::string message = "Change " + std::to_string(commit) + "\n";
        if (commit % 5 == 0) message += "\nEvery fifth says so.\n";
        if (commit == 1) message += "\nThe oldest word.\n";
        const std::string author = commit % 9 == 0 ? "Bob <bob@old.example>" : "Fixture Author <author@example.com>";
        const std::string time = std::to_string(1'600'000'000LL + commit * 60);
        stream += "commit refs/heads/main\nmark :" + std::to_string(commit) + "\n";
        stream += "author " + author + " " + time + " +0000\ncommitter " + author + " " + time + " +0000\n";
        stream += "data " + std::to_string(message.size()) + "\n" + message;
        if (commit > 1) stream += "from :" + std::to_string(commit - 1) + "\n";
        stream += "M 100644 inline n.txt\ndata " + std::to_string(std::to_string(commit).size() + 1) + "\n" +
                  std::to_string(commit) + "\n\n";
    }
    ASSERT_TRUE(GitCommand::runData({"fast-import", "--quiet"}, repo, stream, std::chrono::minutes(2)));
    gittest::git(repo, {"checkout", "-q", "main"});

    const std::string folder = testing::makeTemporaryFolder("kept-stretch-runs");
    const std::string notes = folder + "/runs";
    const std::string standIn = gittest::makeStandInGit("printf '%s\\n' \"$*\" >> '" + notes + "'\nexec '" + *realGit + "' \"$@\"");
    GitRunner::Configuration configuration = GitCommand::runner().configuration();
    configuration.searchEntries.insert(configuration.searchEntries.begin(), standIn);
    const GitRunner runner(configuration);
    const GitCommand::RunnerOverride using_(runner);
    // The gits noted so far of which `counted` holds.
    const auto noted = [&](const std::function<bool(const std::string &)> &counted) {
        const std::vector<std::string> runs = lines(gittest::readWholeFile(notes));
        return size_t(std::count_if(runs.begin(), runs.end(), counted));
    };
    // The gits that read the newest stretch: the walk's log, which reads
    // the history from its ref (the ranges' logs read given commits).
    const auto stretchReads = [&] {
        return noted([](const std::string &line) {
            return line.starts_with("log ") && line.find("%aN <%aE>") != std::string::npos &&
                   line.find("--no-walk") == std::string::npos;
        });
    };
    const auto stampReads = [&] { return noted([](const std::string &line) { return line.starts_with("show-ref "); }); };
    // The gits that list the log's order past the stretch.
    const auto orderLists = [&] { return noted([](const std::string &line) { return line.starts_with("rev-list "); }); };
    GitHistoryWalk::forgetKeptStretches();
    // The graph the window writes, which lists the order without reading
    // a commit: the order past the stretch is kept with it.
    ASSERT_TRUE(GitHistoryWalk::keepOrderGraph(repo));

    struct Step {
        std::string name;
        std::vector<std::vector<std::string>> change; // git runs made first
        std::string mailmap;                          // written first, when given
        bool keep;                                    // the window keeps the stretch, then the search
        std::string query;
        size_t expected;                              // how many git lists
        size_t reads;                                 // gits of the search that read the stretch
        size_t stamps;                                // gits of the search asked for the refs' stamp
        size_t lists;                                 // gits of the search that list the order past the stretch
    };
    const Step steps[] = {
        {"kept: a common query", {}, "", true, "every fifth", 100, 0, 0, 0},
        {"kept: a query matched only past it, the whole history", {}, "", false, "oldest word", 1, 0, 0, 0},
        {"kept: an author", {}, "", false, "bob@old", 100, 0, 0, 0},
        {"a commit on HEAD since", {{"commit", "-q", "--allow-empty", "-m", "Every fifth, newly"}}, "", false, "every fifth", 100, 1, 1, 0},
        {"past the stretch, with the commit since", {}, "", false, "oldest word", 1, 1, 1, 1},
        {"kept again", {}, "", true, "every fifth", 100, 0, 0, 0},
        {"kept again: past the stretch", {}, "", false, "oldest word", 1, 0, 0, 0},
        {"a mailmap written since", {}, "Robert Builder <robert@new.example> <bob@old.example>\n", false, "robert builder", 100, 1, 0, 0},
        {"kept with the mailmap", {}, "", true, "robert builder", 100, 0, 0, 0},
        {"HEAD on another branch", {{"checkout", "-q", "-b", "older", "HEAD~7"}}, "", false, "every fifth", 100, 1, 1, 0},
        {"kept on the other branch", {}, "", true, "change 2", 100, 0, 0, 0},
        {"kept on the other branch: past the stretch", {}, "", false, "oldest word", 1, 0, 0, 0},
        {"a tag added since", {{"tag", "light", "HEAD~3"}}, "", false, "change 2", 100, 1, 1, 0},
        {"kept with the tag", {}, "", true, "every fifth", 100, 0, 0, 0},
        {"its branch moved by a program that writes the ref's file itself", {}, "", false, "every fifth", 100, 1, 1, 0},
    };
    for (const Step &step : steps) {
        for (const std::vector<std::string> &change : step.change) gittest::git(repo, change);
        if (!step.mailmap.empty()) gittest::writeFile(repo + "/.mailmap", step.mailmap);
        if (step.name.starts_with("its branch moved")) {
            // In place, as git never writes it: the same file, another commit.
            const std::string older = gittest::git(repo, {"rev-parse", "HEAD~4"});
            std::ofstream(repo + "/.git/refs/heads/older", std::ios::in | std::ios::out) << older;
        }
        if (step.keep) ASSERT_TRUE(GitCommit::keepSearchedNewest(repo, std::nullopt)) << step.name;
        const std::vector<std::string> expected = gitsOwnMatches(repo, step.query, std::nullopt, std::nullopt, 100);
        ASSERT_EQ(expected.size(), step.expected) << step.name;
        const size_t before = stretchReads();
        const size_t stampedBefore = stampReads();
        const size_t listedBefore = orderLists();
        const auto found = GitCommit::search(repo, std::nullopt, std::nullopt, step.query, 100);
        ASSERT_TRUE(found) << step.name;
        EXPECT_EQ(hashesOf(*found), expected) << step.name;
        EXPECT_EQ(stretchReads() - before, step.reads) << step.name << "\n" << gittest::readWholeFile(notes);
        EXPECT_EQ(stampReads() - stampedBefore, step.stamps) << step.name;
        EXPECT_EQ(orderLists() - listedBefore, step.lists) << step.name;
        // Each listed commit is the one git's own log writes, whole.
        const auto history = GitCommit::history(repo, std::nullopt, std::nullopt, 0, 3000);
        ASSERT_TRUE(history) << step.name;
        std::map<std::string, GitCommit> logged;
        for (const GitCommit &commit : *history) logged.emplace(commit.hash, commit);
        for (const GitCommit &commit : *found) {
            const auto known = logged.find(commit.hash);
            ASSERT_NE(known, logged.end()) << step.name;
            EXPECT_EQ(commit, known->second) << step.name << ": " << commit.summary;
        }
    }
}

} // namespace
} // namespace tamb
