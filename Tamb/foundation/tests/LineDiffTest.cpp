/*
 * Tests the diff at each level: myersFlags searches raw sequences, diffFlags trims and numbers
 * them first, lineDiffFlags and sliceLineDiffFlags take line keys and line text, and
 * changeRunsFromFlags turns the flags into runs. A diff yields one flag per old and per new
 * element, true where it changed, or nothing when its DiffBudget is exhausted. Expected results
 * come from written tables, a brute-force common subsequence and git. Calls write their spending
 * back into the budget, so cases that must not affect each other use separate ones.
 */
#include "foundation/LineDiff.h"
#include "foundation/testing/RandomSeed.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>

namespace tamb {
namespace {

// Equal letters become equal keys, so a short string can stand for a list of lines.
std::vector<uint32_t> keysOf(std::string_view letters)
{
    return std::vector<uint32_t>(letters.begin(), letters.end());
}

// The inverse of keysOf for results: one character per flag, so that expected marks line up under
// the letters they describe.
std::string marks(const std::vector<bool> &flags)
{
    std::string text;
    for (bool flag : flags) text += flag ? 'x' : '.';
    return text;
}

// Each marks string is as long as its lines string; comparing whole strings therefore also catches
// a flag vector of the wrong size.
struct FlagsRow {
    const char *oldLines;
    const char *newLines;
    const char *oldMarks;
    const char *newMarks;
};

TEST(LineDiff, MarksTheLeastChangedLines)
{
    // In "abcabba" to "cbabac" the kept lines are "caba", with three removed and two added. For
    // "aaaa" to "aa" any two could stay, and the row fixes that the first two do.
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
        // Rekeying may not change the answer, so both settings are held to the same marks.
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
    // The limit is inclusive: the same diff fails at 5 and passes at 6.
    cost.maxDistance = 5;
    EXPECT_FALSE(lineDiffFlags(keysOf("pabcq"), keysOf("pxyzq"), false, cost));
    cost.maxDistance = 6;
    EXPECT_TRUE(lineDiffFlags(keysOf("pabcq"), keysOf("pxyzq"), false, cost));

    // 2000 inserted lines around a kept one are within a cost of 2000;
    // 2001 are not.
    const auto around = [](int before, int after) {
        // The kept key 0 sits between 1s and 2s, so neither end of the new side equals the single
        // old line and trimming cannot shorten the problem.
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
    // One extra line on either side of the kept one makes 2001, so the limit must count the
    // insertions on both sides together.
    EXPECT_FALSE(lineDiffFlags({0}, around(1001, 1000), false, boundary));
    EXPECT_FALSE(lineDiffFlags({0}, around(1000, 1001), false, boundary));

    // Length difference alone is over the cost.
    DiffBudget lengths;
    lengths.maxDistance = 2;
    // Five lines against two differ by 3, which already exceeds 2 whatever the lines contain.
    EXPECT_FALSE(lineDiffFlags(keysOf("ab"), keysOf("xbcde"), false, lengths));

    // A small budget runs out, and what remains is written back.
    DiffBudget small;
    small.remaining = 3;
    EXPECT_FALSE(lineDiffFlags(keysOf("abcdef"), keysOf("uvwxyz"), false, small));
    DiffBudget ample;
    ample.remaining = 1000;
    ASSERT_TRUE(lineDiffFlags(keysOf("abc"), keysOf("aXc"), false, ample));
    EXPECT_LT(ample.remaining, 1000);
    EXPECT_GE(ample.remaining, 0);

    // A deadline in the past stops the search; turned off it does not.
    DiffBudget late;
    // The past deadline stays set for both calls below; only noDeadline differs between them.
    late.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    late.noDeadline = false;
    EXPECT_FALSE(lineDiffFlags(keysOf("abc"), keysOf("aXc"), false, late));
    late.noDeadline = true;
    EXPECT_TRUE(lineDiffFlags(keysOf("abc"), keysOf("aXc"), false, late));
}

// The length of a longest common subsequence, by the textbook table.
template<class T>
size_t lcsLength(const std::vector<T> &a, const std::vector<T> &b)
{
    // table[i][j] is the answer for the tails a[i..] and b[j..]. The extra row and column stand
    // for an empty tail and stay 0.
    std::vector<std::vector<size_t>> table(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
    // Runs backwards because each cell needs its neighbours below and to the right. Testing before
    // the decrement keeps the unsigned index from wrapping inside the loop, and skips empty input.
    for (size_t i = a.size(); i-- > 0;)
        for (size_t j = b.size(); j-- > 0;)
            table[i][j] = a[i] == b[j] ? table[i + 1][j + 1] + 1 : std::max(table[i + 1][j], table[i][j + 1]);
    return table[0][0];
}

// Unflagged elements must pair up in order with equal values, and there
// must be as many as the longest common subsequence has.
template<class T>
void expectMinimal(const std::vector<T> &a, const std::vector<T> &b, const LineDiffFlags &flags, const std::string &where)
{
    // The walk below indexes the flags by positions in a and b, so a wrong size has to stop here.
    // ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(flags.oldChanged.size(), a.size()) << where;
    ASSERT_EQ(flags.newChanged.size(), b.size()) << where;
    // j follows i through the new side, stopping only on unflagged elements, so the pairs are made
    // in order.
    size_t kept = 0, j = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (flags.oldChanged[i]) continue;
        while (j < b.size() && flags.newChanged[j]) ++j;
        ASSERT_LT(j, b.size()) << where;
        ASSERT_EQ(a[i], b[j]) << where;
        ++j;
        ++kept;
    }
    while (j < b.size() && flags.newChanged[j]) ++j;
    // After the last pair no unflagged new element may be left without a partner.
    EXPECT_EQ(j, b.size()) << where;
    // The changes number a.size() + b.size() - 2 * kept, so the longest common subsequence means
    // the shortest script.
    EXPECT_EQ(kept, lcsLength(a, b)) << where;
}

TEST(MyersFlags, MatchesBruteForceLongestCommonSubsequence)
{
    // mt19937 gives the same sequence for the same seed everywhere, and each message carries seed
    // and round, so a failing pair can be made again.
    const auto seed = static_cast<unsigned>(tamb::testing::randomSeed("MyersFlags", 20261217));
    std::mt19937 random(seed);
    for (int round = 0; round < 400; ++round) {
        // One to five distinct values over at most 24 elements make repeats, and so ties,
        // frequent; lengths of 0 cover the empty sides.
        const int alphabet = 1 + static_cast<int>(random() % 5);
        const auto sequence = [&](size_t count) {
            std::vector<int32_t> values;
            for (size_t i = 0; i < count; ++i) values.push_back(static_cast<int32_t>(random() % alphabet));
            return values;
        };
        const auto a = sequence(random() % 25), b = sequence(random() % 25);
        const std::string where = "seed " + std::to_string(seed) + " round " + std::to_string(round);
        DiffBudget budget;
        const auto flags = myersFlags<int32_t>(a, b, budget);
        ASSERT_TRUE(flags) << where;
        expectMinimal(a, b, *flags, where);
        // The driver (trim, number, search) finds an equally short script.
        DiffBudget again;
        // Only minimality is asked here, not the same flags as above, since several scripts can be
        // equally short.
        const auto driven = diffFlags<int32_t>(a, b, true, again);
        ASSERT_TRUE(driven) << where;
        expectMinimal(a, b, *driven, where);

        // The same over 16-bit units and 64-bit integers.
        std::vector<char16_t> a16(a.begin(), a.end()), b16(b.begin(), b.end());
        // The element type must not affect which of the equal scripts is chosen, so these compare
        // the complete flags.
        std::vector<int64_t> a64(a.begin(), a.end()), b64(b.begin(), b.end());
        DiffBudget units, wide;
        EXPECT_EQ(myersFlags<char16_t>(a16, b16, units), flags) << where;
        EXPECT_EQ(myersFlags<int64_t>(a64, b64, wide), flags) << where;
    }
}

TEST(MyersFlags, BreaksTiesByStepsRight)
{
    // expectMinimal would accept any shortest script, so these rows fix the choice. In "aab" to
    // "abb" either a could go and either b could be the new one; the second a and the last b are
    // marked.
    const struct {
        const char *oldElements;
        const char *newElements;
        const char *oldMarks;
        const char *newMarks;
    } rows[] = {
        {"ab", "ba", "x.", ".x"},   // of two equal scripts, delete the first line and re-add it
        {"a", "b", "x", "x"},
        {"abc", "cab", "..x", "x.."},
        {"aab", "abb", ".x.", "..x"},
    };
    for (const auto &row : rows) {
        DiffBudget budget;
        const auto flags = myersFlags<uint32_t>(keysOf(row.oldElements), keysOf(row.newElements), budget);
        ASSERT_TRUE(flags) << row.oldElements;
        EXPECT_EQ(marks(flags->oldChanged), row.oldMarks) << row.oldElements << " / " << row.newElements;
        EXPECT_EQ(marks(flags->newChanged), row.newMarks) << row.oldElements << " / " << row.newElements;
    }
}

TEST(MyersFlags, GivesUpAndSpendsTheSharedBudget)
{
    // An empty side needs no search and spends nothing.
    DiffBudget empty{0, 0, {}, true};
    auto flags = myersFlags<uint32_t>(keysOf(""), keysOf("abc"), empty);
    ASSERT_TRUE(flags);
    EXPECT_EQ(marks(flags->newChanged), "xxx");
    EXPECT_EQ(empty.remaining, 0);

    // A length difference beyond what the budget allows is refused at once.
    DiffBudget small{7, DiffBudget::kUnlimited, {}, true};
    // The difference of 4 is refused with 7 still in the budget, and the untouched 7 shows that
    // nothing was spent on searching.
    EXPECT_FALSE(myersFlags<uint32_t>(keysOf("a"), keysOf("abcde"), small));
    EXPECT_EQ(small.remaining, 7);

    // A deadline in the past refuses anything but an empty side after trimming.
    auto late = DiffBudget::until(-std::chrono::seconds(1));
    // Trimming leaves b against X here, which needs a search. In the next call it leaves only the
    // inserted X, with an empty old side, so the deadline does not matter.
    EXPECT_FALSE(diffFlags<uint32_t>(keysOf("abc"), keysOf("aXc"), false, late));
    EXPECT_TRUE(diffFlags<uint32_t>(keysOf("abc"), keysOf("abXc"), false, late));

    // One budget shared by two diffs: the second sees what the first left.
    DiffBudget shared{40, DiffBudget::kUnlimited, {}, true};
    ASSERT_TRUE(myersFlags<uint32_t>(keysOf("abcdef"), keysOf("abXdef"), shared));
    const auto left = shared.remaining;
    EXPECT_LT(left, 40);
    EXPECT_FALSE(myersFlags<uint32_t>(keysOf("abcdefgh"), keysOf("stuvwxyz"), shared));
    // A diff that gives up still spends, so a caller sharing a budget cannot count on getting it
    // back.
    EXPECT_LT(shared.remaining, left);

    // Scattered changes beyond about a thousand passes make the search stop.
    std::vector<uint32_t> a, b;
    // Every odd element is replaced, which takes 2000 removals and 2000 additions with a kept
    // element between neighbouring changes.
    for (uint32_t i = 0; i < 4000; ++i) {
        a.push_back(i);
        b.push_back(i % 2 ? i + 100000 : i);
    }
    DiffBudget gutter{500000, DiffBudget::kUnlimited, {}, true};
    EXPECT_FALSE(lineDiffFlags(a, b, true, gutter));
}

TEST(MyersFlags, TrimsAndNumbers)
{
    const std::vector<std::string_view> a{"x", "p", "q", "x"}, b{"x", "q", "p", "p", "x"};
    // The three numbers are the common start, then the end of the middle in the old and in the new
    // list: a[1..3) is p, q and b[1..4) is q, p, p. Equal lists leave an empty middle at 4.
    EXPECT_EQ((differingMiddle<std::string_view>(a, b)), (TrimmedLines{1, 3, 4}));
    EXPECT_EQ((differingMiddle<std::string_view>(a, a)), (TrimmedLines{4, 4, 4}));
    // The suffix stops before it would reach into the prefix.
    const std::vector<std::string_view> c{"x", "x"}, d{"x", "x", "x"};
    // The prefix uses up both old lines, leaving one added line, 2 to 3. A suffix match on top
    // would count the same x twice.
    EXPECT_EQ((differingMiddle<std::string_view>(c, d)), (TrimmedLines{2, 2, 3}));
    const auto [oldNumbers, newNumbers] = internLines<std::string_view>(std::span(a).subspan(1, 2), std::span(b).subspan(1, 3));
    // Numbers follow first appearance, old side first: p is 0 and q is 1, so the new q, p, p reads
    // 1, 0, 0.
    EXPECT_EQ(oldNumbers, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(newNumbers, (std::vector<int32_t>{1, 0, 0}));
}

TEST(LineDiff, SlicesCompareByBytes)
{
    const std::vector<std::string_view> oldLines{"one", "two", "three"};
    // The added last line keeps "three" from being trimmed as a common end, so the search itself
    // has to match it.
    const std::vector<std::string_view> newLines{"one", "2", "three", "four"};
    DiffBudget limits;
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
    const auto seed = static_cast<unsigned>(tamb::testing::randomSeed("LineDiff", 20261217));
    std::mt19937 random(seed);
    // The process id keeps test processes running at the same time out of each other's files.
    const auto folder = std::filesystem::temp_directory_path() / ("tamb-linediff-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (int round = 0; round < 40; ++round) {
        std::vector<std::string> oldLines, newLines;
        const int alphabet = 2 + static_cast<int>(random() % 6);
        const int oldCount = static_cast<int>(random() % 40), newCount = static_cast<int>(random() % 40);
        for (int i = 0; i < oldCount; ++i) oldLines.push_back("l" + std::to_string(random() % alphabet));
        for (int i = 0; i < newCount; ++i) newLines.push_back("l" + std::to_string(random() % alphabet));
        // The temporary stream closes at the end of the statement, so the file is complete before
        // git reads it. Each line ends in a newline, which spares git a difference in the final
        // line ending.
        std::ofstream(folder / "a") << [&] { std::string t; for (auto &l : oldLines) t += l + "\n"; return t; }();
        std::ofstream(folder / "b") << [&] { std::string t; for (auto &l : newLines) t += l + "\n"; return t; }();
        // With --no-index git compares two plain files without a repository, and --numstat prints
        // the added count before the removed one.
        const std::string command = "cd '" + folder.string()
                                    + "' && git diff --no-index --minimal --numstat a b 2>/dev/null";
        FILE *pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        long gitAdded = 0, gitRemoved = 0;
        // Git prints nothing for identical files, so a failed scan stands for no changes.
        if (std::fscanf(pipe, "%ld %ld", &gitAdded, &gitRemoved) != 2) gitAdded = gitRemoved = 0;
        ::pclose(pipe);

        // These views borrow the text of oldLines and newLines, which must stay unchanged until
        // the checks below are done.
        std::vector<std::string_view> a(oldLines.begin(), oldLines.end()), b(newLines.begin(), newLines.end());
        DiffBudget limits;
        auto flags = sliceLineDiffFlags(a, b, true, limits);
        ASSERT_TRUE(flags);
        const long removed = std::count(flags->oldChanged.begin(), flags->oldChanged.end(), true);
        const long added = std::count(flags->newChanged.begin(), flags->newChanged.end(), true);
        // Only the counts are compared, because git may choose different lines in an equally short
        // diff.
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
