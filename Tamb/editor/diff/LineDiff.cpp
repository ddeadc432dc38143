/*
 * Finds a smallest set of removed and added lines between two line lists and groups the result
 * into runs. Both entry points set aside the common ends, reduce the middle to integer keys and
 * hand it to one shared search, which fills flags for the full lists. The search goes forward by
 * edit cost, keeping a snapshot per step, and then walks back through the snapshots to mark lines.
 * The caller's limits can end it early, in which case there is no result. Turning flags into runs
 * is a separate pass that needs only the two flag lists.
 */
#include "editor/diff/LineDiff.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

namespace tamb {

namespace {

// The search over the middle parts a[0..m) and b[0..n), which share
// neither their first nor their last element. Marks changed lines through
// the out-flags, offset by `prefix`.
bool myers(const uint32_t *a, int64_t m, const uint32_t *b, int64_t n, LineDiffLimits &limits,
           std::vector<bool> &oldChanged, std::vector<bool> &newChanged, size_t prefix)
{
    // The length difference is a lower bound on the edit cost, so pairs that cannot fit the cost
    // cap or the work budget are refused before any table is allocated. Reaching step t alone
    // costs (t+1)(t+2)/2 units, which is more than t * t / 2.
    const int64_t t = m > n ? m - n : n - m;
    if (t > limits.maxEditCost) return false;
    int64_t budget = limits.workBudget;
    const bool unlimited = budget == LineDiffLimits::kUnlimited;
    if (budget < t * t / 2) return false;
    int64_t maxD = std::min(limits.maxEditCost, m + n);
    if (!unlimited) {
        // Steps 0 to D cost at least (D+1)(D+2)/2, so the budget itself bounds D and keeps the
        // table small. For 500000 the root is 1000, and the budget runs out at step 999, inside
        // the cap of 1001.
        const auto root = static_cast<int64_t>(std::sqrt(2.0 * static_cast<double>(budget)));
        maxD = std::min(maxD, root + 1);
    }
    // V[k] lives at index k + offset; 2D + 3 entries cover k = -D-1 .. D+1.
    const int64_t offset = maxD + 1;
    // The zero fill also starts the search: step 0 on diagonal 0 reads at(1), finds 0, and so
    // begins at x = 0, y = 0.
    std::vector<int64_t> v(static_cast<size_t>(2 * maxD + 3), 0);
    // trace[d] holds V for diagonals -d .. d as they stood when step d began.
    std::vector<std::vector<int32_t>> trace; // line indexes fit: inputs are lines of a text
    auto at = [&](int64_t k) -> int64_t & { return v[static_cast<size_t>(k + offset)]; };

    for (int64_t d = 0; d <= maxD; ++d) {
        if (!limits.deadlineChecksOff && std::chrono::steady_clock::now() > limits.deadline) return false;
        // Step d visits d + 1 diagonals and pays one unit for each; every matched line below costs
        // one more.
        budget -= d + 1;
        if (budget < 0) return false;
        std::vector<int32_t> snapshot(static_cast<size_t>(2 * d + 1));
        // The copy must be taken before the loop below overwrites V, because the walk back needs
        // the values that step d chose from.
        for (int64_t k = -d; k <= d; ++k) snapshot[static_cast<size_t>(k + d)] = static_cast<int32_t>(at(k));
        trace.push_back(std::move(snapshot));
        for (int64_t k = -d; k <= d; k += 2) {
            int64_t x;
            // x counts lines used from a, y = x - k those used from b. Coming from k + 1 adds a
            // line of b, coming from k - 1 removes a line of a; the further reach wins, and a tie
            // goes to the removal.
            if (k == -d || (k != d && at(k - 1) < at(k + 1)))
                x = at(k + 1);
            else
                x = at(k - 1) + 1;
            int64_t y = x - k;
            while (x < m && y < n && a[x] == b[y]) {
                ++x;
                ++y;
                --budget;
            }
            at(k) = x;
            if (x >= m && y >= n) {
                if (budget < 0) return false;
                // An unlimited budget was counted down locally like any other, so the sentinel is
                // put back for the next diff sharing these limits.
                limits.workBudget = unlimited ? LineDiffLimits::kUnlimited : budget;
                // Walk back from the end through the recorded steps.
                int64_t bx = m, by = n;
                for (int64_t step = d; step >= 1; --step) {
                    const auto &prev = trace[static_cast<size_t>(step)];
                    auto prevAt = [&](int64_t kk) { return prev[static_cast<size_t>(kk + step)]; };
                    const int64_t kk = bx - by;
                    // This has to stay the same test as in the forward loop, ties included, or the
                    // walk leaves the path that was found. For a = "b" and b = "X" the end is
                    // reached at d = 2: step 2 goes down and marks the new line, step 1 marks the
                    // old one.
                    const bool down = kk == -step || (kk != step && prevAt(kk - 1) < prevAt(kk + 1));
                    const int64_t prevK = down ? kk + 1 : kk - 1;
                    const int64_t prevX = prevAt(prevK);
                    const int64_t prevY = prevX - prevK;
                    const int64_t startX = down ? prevX : prevX + 1;
                    // Lines passed here are matches and stay unmarked.
                    while (bx > startX) {
                        --bx;
                        --by;
                    }
                    if (down)
                        newChanged[prefix + static_cast<size_t>(by - 1)] = true;
                    else
                        oldChanged[prefix + static_cast<size_t>(bx - 1)] = true;
                    bx = prevX;
                    by = prevY;
                }
                return true;
            }
        }
        if (budget < 0) return false;
    }
    // Here the cost cap ended the search with budget to spare; the work done is still charged to
    // the caller.
    if (!unlimited) limits.workBudget = budget;
    return false;
}

// Returns the lengths of the common prefix and suffix. The suffix stops where the prefix ended, so
// no line is counted twice: "aaaa" against "aa" gives prefix 2 and suffix 0, which leaves two old
// lines as removed.
template<class Key, class Equal>
std::pair<size_t, size_t> commonEnds(const std::vector<Key> &a, const std::vector<Key> &b, Equal equal)
{
    size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && equal(a[prefix], b[prefix])) ++prefix;
    size_t suffix = 0;
    while (suffix < a.size() - prefix && suffix < b.size() - prefix
           && equal(a[a.size() - 1 - suffix], b[b.size() - 1 - suffix]))
        ++suffix;
    return {prefix, suffix};
}

// Runs the search on keys that already have prefix and suffix set aside.
std::optional<LineDiffFlags> searchMiddle(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b,
                                          size_t oldCount, size_t newCount, size_t prefix,
                                          LineDiffLimits &limits)
{
    // The flags span the whole inputs and start as unchanged, which is already right for the
    // prefix and suffix.
    LineDiffFlags flags{std::vector<bool>(oldCount, false), std::vector<bool>(newCount, false)};
    // With one side empty, whatever remains on the other is changed. No search is needed, so the
    // limits are neither consulted nor charged.
    if (a.empty() || b.empty()) {
        for (size_t i = 0; i < a.size(); ++i) flags.oldChanged[prefix + i] = true;
        for (size_t i = 0; i < b.size(); ++i) flags.newChanged[prefix + i] = true;
        return flags;
    }
    if (!myers(a.data(), static_cast<int64_t>(a.size()), b.data(), static_cast<int64_t>(b.size()), limits,
               flags.oldChanged, flags.newChanged, prefix))
        return std::nullopt;
    return flags;
}

} // namespace

std::optional<LineDiffFlags> lineDiffFlags(const std::vector<uint32_t> &oldKeys,
                                           const std::vector<uint32_t> &newKeys, bool rekey,
                                           LineDiffLimits &limits)
{
    const auto [prefix, suffix] = commonEnds(oldKeys, newKeys, std::equal_to<uint32_t>());
    std::vector<uint32_t> a(oldKeys.begin() + static_cast<ptrdiff_t>(prefix),
                            oldKeys.end() - static_cast<ptrdiff_t>(suffix));
    std::vector<uint32_t> b(newKeys.begin() + static_cast<ptrdiff_t>(prefix),
                            newKeys.end() - static_cast<ptrdiff_t>(suffix));
    if (rekey) {
        // One map serves both sides, so equal keys stay equal across them, and equality is all the
        // search looks at. The size is read before the insertion, so new keys get 0, 1, 2 and so
        // on: 70, 9, 70 becomes 0, 1, 0.
        std::unordered_map<uint32_t, uint32_t> dense;
        auto renumber = [&](std::vector<uint32_t> &keys) {
            for (auto &key : keys) key = dense.try_emplace(key, static_cast<uint32_t>(dense.size())).first->second;
        };
        renumber(a);
        renumber(b);
    }
    return searchMiddle(a, b, oldKeys.size(), newKeys.size(), prefix, limits);
}

std::optional<LineDiffFlags> lineSliceDiffFlags(const std::vector<std::string_view> &oldLines,
                                                const std::vector<std::string_view> &newLines,
                                                LineDiffLimits &limits)
{
    const auto [prefix, suffix] = commonEnds(oldLines, newLines, std::equal_to<std::string_view>());
    // The map holds views into the callers' text and lives only for this call. Lines in the common
    // ends are never hashed.
    std::unordered_map<std::string_view, uint32_t> numbers;
    auto keysOf = [&](const std::vector<std::string_view> &lines) {
        std::vector<uint32_t> keys;
        keys.reserve(lines.size() - prefix - suffix);
        for (size_t i = prefix; i < lines.size() - suffix; ++i)
            keys.push_back(numbers.try_emplace(lines[i], static_cast<uint32_t>(numbers.size())).first->second);
        return keys;
    };
    const auto a = keysOf(oldLines);
    const auto b = keysOf(newLines);
    return searchMiddle(a, b, oldLines.size(), newLines.size(), prefix, limits);
}

std::vector<ChangeRun> changeRunsFromFlags(const std::vector<bool> &oldChanged,
                                           const std::vector<bool> &newChanged)
{
    std::vector<ChangeRun> runs;
    const size_t oldCount = oldChanged.size(), newCount = newChanged.size();
    size_t i = 0, j = 0;
    // Each turn takes either a stretch unchanged on both sides or the changed lines next in each.
    // Flags ".x." and ".xx." give an equal run, a change of one old line against two new ones, and
    // another equal run.
    while (i < oldCount || j < newCount) {
        ChangeRun run;
        run.oldStart = static_cast<int>(i);
        run.newStart = static_cast<int>(j);
        if (i < oldCount && j < newCount && !oldChanged[i] && !newChanged[j]) {
            while (i < oldCount && j < newCount && !oldChanged[i] && !newChanged[j]) {
                ++i;
                ++j;
            }
            run.equal = true;
        } else {
            while (i < oldCount && oldChanged[i]) ++i;
            while (j < newCount && newChanged[j]) ++j;
        }
        run.oldEnd = static_cast<int>(i);
        run.newEnd = static_cast<int>(j);
        // Neither side moved, so another turn would repeat this one forever.
        if (run.oldEnd == run.oldStart && run.newEnd == run.newStart) break;
        runs.push_back(run);
    }
    return runs;
}

} // namespace tamb
