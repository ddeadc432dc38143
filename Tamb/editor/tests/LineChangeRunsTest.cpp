// The gutter's change marks: edge cases, and hunks against git's own
// zero-context diff of edited copies of real files.

#include "editor/diff/LineChangeRuns.h"
#include "foundation/testing/RandomSeed.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace tamb {
namespace {

using Kind = GitHunk::Kind;

// Checks lineChangeRuns against hand-written hunks, at its size limits, and against git. For the
// git comparison, edited makes a random variant of a system file, runShell diffs the two copies,
// and gitHunks turns the hunk headers into the same zero-based, inclusive line ranges of the new
// text. Hunk lists are compared as vectors, so order matters as much as content.
std::string numberedLines(int count, const char *stem = "line")
{
    std::string text;
    for (int i = 0; i < count; ++i) text += std::string(stem) + " " + std::to_string(i) + "\n";
    return text;
}

TEST(LineChangeRuns, EdgeCases)
{
    // A deletion is marked at the index of the line that now follows it: with f gone, g has index
    // 5, hence {5, 5}. Deleted at the end, the mark is one past the last line.
    const struct {
        const char *name;
        std::string base, text;
        std::vector<GitHunk> hunks;
    } rows[] = {
        {"equal", "a\nb\n", "a\nb\n", {}},
        {"empty base", "", "a\nb\nc\nd\ne\n", {{Kind::Added, 0, 4}}},
        {"emptied", "a\nb\nc\nd\ne\n", "", {{Kind::Deleted, 0, 0}}},
        {"two changed then one deleted", "a\nb\nc\nd\ne\nf\ng\n", "a\nB\nC\nd\ne\ng\n",
         {{Kind::Modified, 1, 2}, {Kind::Deleted, 5, 5}}},
        {"three replaced by five", "a\nb\nc\nd\ne\n", "a\nX\nY\nZ\nV\nW\ne\n",
         {{Kind::Modified, 1, 3}, {Kind::Added, 4, 5}}},
        {"deleted at the end", "a\nb\nc\n", "a\n", {{Kind::Deleted, 1, 1}}},
        {"missing final break is no change", "a\nb", "a\nb\n", {}},
    };
    for (const auto &row : rows) EXPECT_EQ(lineChangeRuns(row.base, row.text), row.hunks) << row.name;
}

TEST(LineChangeRuns, TooManyLinesGiveNothing)
{
    const std::string big = numberedLines(100001);
    EXPECT_TRUE(lineChangeRuns(big, "x\n").empty());
    EXPECT_TRUE(lineChangeRuns("x\n", big).empty());
    const std::string limit = numberedLines(100000);
    // Exactly at the limit a result is still due. The first line is replaced because equal texts
    // would give an empty list as well, and the check would prove nothing.
    EXPECT_FALSE(lineChangeRuns(limit, "x\n" + limit.substr(limit.find('\n') + 1)).empty());
}

TEST(LineChangeRuns, ScatteredRewritesGiveOneCoarseHunk)
{
    // 1500 of 3000 lines changed, every other one: far past the budget.
    std::string base, text;
    for (int i = 0; i < 3000; ++i) {
        base += "keep " + std::to_string(i) + "\n";
        // Odd lines from 11 to 2989 are rewritten. The single hunk spans from the first to the
        // last of them and takes in the equal even lines between.
        text += (i % 2 == 1 && i > 10 && i < 3010 - 20 ? "new " : "keep ") + std::to_string(i) + "\n";
    }
    const auto hunks = lineChangeRuns(base, text);
    ASSERT_EQ(hunks.size(), 1u);
    EXPECT_EQ(hunks.front(), (GitHunk{Kind::Modified, 11, 2989}));
}

// git's hunks, in our form: modified and added in order, deleted after.
std::vector<GitHunk> gitHunks(const std::string &diffOutput)
{
    // Anchored at the line start, so changed lines, which git prefixes with + or -, can't be taken
    // for headers.
    static const std::regex header(R"(^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@)");
    std::vector<GitHunk> hunks, deleted;
    std::istringstream lines(diffOutput);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, header)) continue;
        // git leaves a count out when it is 1.
        const int oldCount = match[2].matched ? std::stoi(match[2]) : 1;
        const int newStartOneBased = std::stoi(match[3]);
        const int newCount = match[4].matched ? std::stoi(match[4]) : 1;
        // For a pure deletion git names the line before the gap, counted from one, which equals
        // the zero-based index of the line after it. So "+5,0" gives 5, while "+2,5" gives 1.
        const int newStart = newCount == 0 ? newStartOneBased : newStartOneBased - 1;
        // Old and new lines are paired as modified as far as both reach. With "-2,3 +2,5" that is
        // 1 to 3, and the surplus 4 to 5 is added; with fewer new lines than old, the remainder
        // becomes one deletion mark.
        const int common = std::min(oldCount, newCount);
        if (common > 0) hunks.push_back({Kind::Modified, newStart, newStart + common - 1});
        if (newCount > common) hunks.push_back({Kind::Added, newStart + common, newStart + newCount - 1});
        if (newCount < oldCount) deleted.push_back({Kind::Deleted, newStart + newCount, newStart + newCount});
    }
    hunks.insert(hunks.end(), deleted.begin(), deleted.end());
    return hunks;
}

// Collects standard output only and ignores the exit status, because git diff --no-index exits
// with 1 when the files differ, which is the usual case here.
std::string runShell(const std::string &command)
{
    std::string output;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    ::pclose(pipe);
    return output;
}

// Edits that only one diff can describe, far apart: new lines are unique,
// and only lines that occur once in the file are deleted or replaced.
std::string edited(const std::vector<std::string> &lines, std::mt19937 &random, unsigned seed)
{
    std::map<std::string, int> counts;
    for (const auto &line : lines) ++counts[line];
    std::vector<std::string> out;
    int edit = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const bool apart = i % 23 == 7;
        const unsigned kind = random() % 4;
        const bool once = counts[lines[i]] == 1;
        // Kind 0 keeps the line, 1 drops it, 2 inserts after it and 3 replaces it. Dropping or
        // replacing a repeated line could be described by several equal diffs, so those kinds fall
        // back to keeping it.
        if (!apart || kind == 0 || (kind != 2 && !once)) {
            out.push_back(lines[i]);
        } else if (kind == 1) {
            // dropped
        } else if (kind == 2) {
            out.push_back(lines[i]);
            // The bound is drawn anew on each pass: the first always succeeds and a fourth can't,
            // so one to three lines are inserted, not evenly spread.
            for (unsigned k = 0; k <= random() % 3; ++k)
                out.push_back("inserted " + std::to_string(seed) + " " + std::to_string(edit++));
        } else {
            for (unsigned k = 0; k <= random() % 3; ++k)
                out.push_back("replaced " + std::to_string(seed) + " " + std::to_string(edit++));
        }
    }
    std::string text;
    for (const auto &line : out) text += line + "\n";
    return text;
}

TEST(LineChangeRuns, MatchesGitOnEditedRealFiles)
{
    const auto seed = static_cast<unsigned>(tamb::testing::randomSeed("LineChangeRuns", 4242));
    std::mt19937 random(seed);

    const char *candidates[] = {"/usr/include/stdio.h", "/usr/include/stdlib.h", "/usr/include/unistd.h",
                                "/usr/include/string.h", "/etc/services"};
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::filesystem::path root = folder.path().toStdString();
    int compared = 0;
    for (const char *path : candidates) {
        std::ifstream in(path);
        if (!in) continue;
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        std::string base;
        // Each line gets a break, as in edited, so a file without a final break doesn't bring in a
        // difference of its own.
        for (const auto &line : lines) base += line + "\n";
        const std::string text = edited(lines, random, seed);
        std::ofstream(root / "base") << base;
        std::ofstream(root / "text") << text;
        // Without context lines the header counts cover changed lines only, which gitHunks relies
        // on. Naming the algorithm keeps a user's git settings from choosing another.
        const std::string output = runShell("cd '" + root.string()
                                       + "' && git diff --no-index -U0 --no-color --diff-algorithm=myers base text");
        SCOPED_TRACE(path);
        EXPECT_EQ(lineChangeRuns(base, text), gitHunks(output));
        ++compared;
    }
    // Absent candidates are skipped, so this guards against a pass in which nothing was compared.
    EXPECT_GT(compared, 0);
}

} // namespace
} // namespace tamb
