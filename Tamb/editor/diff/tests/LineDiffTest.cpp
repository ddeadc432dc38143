/*
 * Checks the line diff on small hand-written cases, at the edges of its limits, and against git on
 * random input. Lines are mostly stood in for by letters and the expected flags by strings of dots
 * and x marks, so a failure prints readably. Flag grouping is tested from the same kind of
 * strings. The random test needs a git command on the path and writes its two inputs to a
 * temporary folder.
 */
#include "editor/diff/LineDiff.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace tamb {
namespace {

// Each letter becomes one line key, so "abc" stands for a text of three different lines.
std::vector<uint32_t> keysOf(std::string_view letters)
{
    return std::vector<uint32_t>(letters.begin(), letters.end());
}

// Writes a changed line as x and an unchanged one as a dot.
std::string marks(const std::vector<bool> &flags)
{
    std::string text;
    for (bool flag : flags) text += flag ? 'x' : '.';
    return text;
}

struct FlagsRow {
    const char *oldLines;
    const char *newLines;
    const char *oldMarks;
    const char *newMarks;
};

// Several minimal answers can exist, and the marks pin one of them, so a different tie-break in
// the search fails here even when its cost is right. For "abcabba" and "cbabac" both sides keep
// "caba", which leaves 3 removed and 2 added. In "aaaa" against "aa" the common prefix claims the
// first two lines.
TEST(LineDiff, MarksTheLeastChangedLines)
{
    const FlagsRow rows[] = {
        {"", "", "", ""},
        {"abc", "abc", "...", "..."},
        {"", "ab", "", "xx"},
        {"ab", "", "xx", ""},
        {"abc", "aXc", ".x.", ".x."},
        {"abcd", "acd", ".x..", "..."},
        {"abc", "abXc", "...", "..x."},
        {"abcabba", "cbabac", "xx...x.", ".x...x"}, // the classic example: D = 5
        {"aaaa", "aa", "..xx", ".."},
    };
    for (const auto &row : rows) {
        // Renumbering the keys must not alter the result, so each row runs both ways against the
        // same marks.
        for (bool rekey : {false, true}) {
            DiffBudget limits;
            auto flags = lineDiffFlags(keysOf(row.oldLines), keysOf(row.newLines), rekey, limits);
            ASSERT_TRUE(flags) << row.oldLines << " / " << row.newLines;
            EXPECT_EQ(marks(flags->oldChanged), row.oldMarks) << row.oldLines;
            EXPECT_EQ(marks(flags->newChanged), row.newMarks) << row.newLines;
        }
    }
}

TEST(LineDiff, GivesUpAtItsLimits)
{
    // Cost: three lines replaced by three others need six changes.
    DiffBudget cost;
    // The shared p and q are trimmed first, leaving abc against xyz: three removals and three
    // insertions.
    cost.maxDistance = 5;
    EXPECT_FALSE(lineDiffFlags(keysOf("pabcq"), keysOf("pxyzq"), false, cost));
    cost.maxDistance = 6;
    EXPECT_TRUE(lineDiffFlags(keysOf("pabcq"), keysOf("pxyzq"), false, cost));

    // 2000 inserted lines around a kept one are within a cost of 2000;
    // 2001 are not.
    const auto around = [](int before, int after) {
        // The different keys on either side of the 0 keep it from being trimmed as a common end,
        // so the search has to find it.
        std::vector<uint32_t> keys(static_cast<size_t>(before), 1);
        keys.push_back(0);
        keys.insert(keys.end(), static_cast<size_t>(after), 2);
        return keys;
    };
    DiffBudget boundary;
    boundary.maxDistance = 2000;
    auto flags = lineDiffFlags({0}, around(1000, 1000), false, boundary);
    ASSERT_TRUE(flags);
    EXPECT_EQ(std::count(flags->newChanged.begin(), flags->newChanged.end(), true), 2000);
    EXPECT_FALSE(flags->oldChanged[0]);
    // One line against 2002 differs in length by 2001, so these two are refused before the search
    // starts.
    EXPECT_FALSE(lineDiffFlags({0}, around(1001, 1000), false, boundary));
    EXPECT_FALSE(lineDiffFlags({0}, around(1000, 1001), false, boundary));

    // Length difference alone is over the cost.
    DiffBudget lengths;
    // Nothing is trimmed here, and 2 lines against 5 need at least 3 changes.
    lengths.maxDistance = 2;
    EXPECT_FALSE(lineDiffFlags(keysOf("ab"), keysOf("xbcde"), false, lengths));

    // A small budget runs out, and what remains is written back.
    DiffBudget small;
    // Steps 0 and 1 cost 1 and 2 units and use up the budget; step 2 would need 3 more.
    small.remaining = 3;
    EXPECT_FALSE(lineDiffFlags(keysOf("abcdef"), keysOf("uvwxyz"), false, small));
    DiffBudget ample;
    // Only b against X is searched. It ends at step 2 without a match, costing 1 + 2 + 3 units, so
    // 994 remain.
    ample.remaining = 1000;
    ASSERT_TRUE(lineDiffFlags(keysOf("abc"), keysOf("aXc"), false, ample));
    EXPECT_LT(ample.remaining, 1000);
    EXPECT_GE(ample.remaining, 0);

    // A deadline in the past stops the search; turned off it does not.
    DiffBudget late;
    // The deadline is looked at as each step begins, step 0 included, so even this tiny diff
    // stops.
    late.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    late.noDeadline = false;
    EXPECT_FALSE(lineDiffFlags(keysOf("abc"), keysOf("aXc"), false, late));
    late.noDeadline = true;
    EXPECT_TRUE(lineDiffFlags(keysOf("abc"), keysOf("aXc"), false, late));
}

TEST(LineDiff, SlicesCompareByBytes)
{
    const std::vector<std::string_view> oldLines{"one", "two", "three"};
    const std::vector<std::string_view> newLines{"one", "2", "three", "four"};
    DiffBudget limits;
    // "one" is trimmed as the prefix, while "three" has to be found by the search because the last
    // lines differ.
    auto flags = sliceLineDiffFlags(oldLines, newLines, true, limits);
    ASSERT_TRUE(flags);
    EXPECT_EQ(marks(flags->oldChanged), ".x.");
    EXPECT_EQ(marks(flags->newChanged), ".x.x");
}

TEST(LineDiff, ChangeRunsAlternate)
{
    const auto flagsOf = [](std::string_view m) {
        std::vector<bool> flags;
        for (char c : m) flags.push_back(c == 'x');
        return flags;
    };
    // The last run has an empty new range, 5 to 5: a pure removal still records where it falls in
    // the new text.
    EXPECT_EQ(changeRunsFromFlags(flagsOf(".x..x"), flagsOf(".xx..")),
              (std::vector<ChangeRun>{{0, 1, 0, 1, true}, {1, 2, 1, 3, false}, {2, 4, 3, 5, true}, {4, 5, 5, 5, false}}));
    EXPECT_EQ(changeRunsFromFlags(flagsOf(""), flagsOf("xx")), (std::vector<ChangeRun>{{0, 0, 0, 2, false}}));
    EXPECT_TRUE(changeRunsFromFlags(flagsOf(""), flagsOf("")).empty());
    // Inconsistent flags that leave an unchanged line facing nothing end the walk.
    EXPECT_EQ(changeRunsFromFlags(flagsOf(".."), flagsOf(".")), (std::vector<ChangeRun>{{0, 1, 0, 1, true}}));
}

// Random pairs: our counts of removed and added lines equal git's minimal diff.
TEST(LineDiff, CountsMatchGitMinimalDiff)
{
    // The fixed default makes runs repeatable, and the printed seed lets a failing one be replayed
    // through SEED.
    unsigned seed = 20261217;
    if (const char *text = std::getenv("SEED")) seed = static_cast<unsigned>(std::strtoul(text, nullptr, 10));
    std::printf("LineDiff random seed %u (override with SEED)\n", seed);
    std::mt19937 random(seed);
    // The process id keeps test processes running at the same time out of each other's files.
    const auto folder = std::filesystem::temp_directory_path() / ("tamb-linediff-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (int round = 0; round < 40; ++round) {
        std::vector<std::string> oldLines, newLines;
        // With only 2 to 7 distinct lines, repeats are common and the search meets many competing
        // matches.
        const int alphabet = 2 + static_cast<int>(random() % 6);
        const int oldCount = static_cast<int>(random() % 40), newCount = static_cast<int>(random() % 40);
        for (int i = 0; i < oldCount; ++i) oldLines.push_back("l" + std::to_string(random() % alphabet));
        for (int i = 0; i < newCount; ++i) newLines.push_back("l" + std::to_string(random() % alphabet));
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before git reads it.
        std::ofstream(folder / "a") << [&] { std::string t; for (auto &l : oldLines) t += l + "\n"; return t; }();
        std::ofstream(folder / "b") << [&] { std::string t; for (auto &l : newLines) t += l + "\n"; return t; }();
        const std::string command = "cd '" + folder.string()
                                    + "' && git diff --no-index --minimal --numstat a b 2>/dev/null";
        FILE *pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        long gitAdded = 0, gitRemoved = 0;
        // Git prints nothing for identical files, so a failed read counts as no changes.
        if (std::fscanf(pipe, "%ld %ld", &gitAdded, &gitRemoved) != 2) gitAdded = gitRemoved = 0;
        ::pclose(pipe);

        std::vector<std::string_view> a(oldLines.begin(), oldLines.end()), b(newLines.begin(), newLines.end());
        DiffBudget limits;
        auto flags = sliceLineDiffFlags(a, b, true, limits);
        ASSERT_TRUE(flags);
        const long removed = std::count(flags->oldChanged.begin(), flags->oldChanged.end(), true);
        const long added = std::count(flags->newChanged.begin(), flags->newChanged.end(), true);
        // Minimal diffs may mark different lines, but they all keep the same number, so the counts
        // can be compared where the marks could not.
        EXPECT_EQ(removed, gitRemoved) << "seed " << seed << " round " << round;
        EXPECT_EQ(added, gitAdded) << "seed " << seed << " round " << round;
        // Unchanged lines pair up in order with equal text.
        size_t j = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            if (flags->oldChanged[i]) continue;
            while (j < b.size() && flags->newChanged[j]) ++j;
            ASSERT_LT(j, b.size());
            EXPECT_EQ(a[i], b[j]);
            ++j;
        }
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace tamb
