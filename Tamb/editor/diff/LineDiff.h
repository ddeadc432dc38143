#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tamb {

// Bounds on one line diff. `workBudget` is read and the remainder written
// back, so a caller can share one budget across several diffs.
struct LineDiffLimits {
    static constexpr int64_t kUnlimited = std::numeric_limits<int64_t>::max();
    int64_t workBudget = kUnlimited;
    int64_t maxEditCost = std::numeric_limits<int64_t>::max(); // inserted plus removed lines
    std::chrono::steady_clock::time_point deadline{};
    bool deadlineChecksOff = true;
};

// Per-line changed flags of both sides, each as long as its input.
struct LineDiffFlags {
    std::vector<bool> oldChanged;
    std::vector<bool> newChanged;
    friend bool operator==(const LineDiffFlags &, const LineDiffFlags &) = default;
};

// Myers' greedy O(ND) diff over line keys, after setting aside the common
// prefix and suffix. No result when a limit is hit. With `rekey`, the middle
// parts are first renumbered densely (same result, smaller tables).
std::optional<LineDiffFlags> lineDiffFlags(const std::vector<uint32_t> &oldKeys,
                                           const std::vector<uint32_t> &newKeys, bool rekey,
                                           LineDiffLimits &limits);

// The same diff over the byte slices of the lines of two texts, lines
// compared by their bytes.
std::optional<LineDiffFlags> lineSliceDiffFlags(const std::vector<std::string_view> &oldLines,
                                                const std::vector<std::string_view> &newLines,
                                                LineDiffLimits &limits);

// One run of the walk over the flags: half-open 0-based line ranges.
struct ChangeRun {
    int oldStart = 0;
    int oldEnd = 0;
    int newStart = 0;
    int newEnd = 0;
    bool equal = false;
    friend bool operator==(const ChangeRun &, const ChangeRun &) = default;
};

// Alternating equal and change runs covering both flag lists.
std::vector<ChangeRun> changeRunsFromFlags(const std::vector<bool> &oldChanged,
                                           const std::vector<bool> &newChanged);

} // namespace tamb
