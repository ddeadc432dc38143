#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace tamb {

// Bounds on one diff, handed in by reference: the search subtracts what it
// spends from `remaining` and writes the rest back, so a caller can share
// one budget across several diffs. The deadline is on the monotonic clock,
// so a wall-clock jump neither cuts a search short nor lets it run on.
struct DiffBudget {
    static constexpr int64_t kUnlimited = std::numeric_limits<int64_t>::max();
    int64_t remaining = kUnlimited;
    int64_t maxDistance = kUnlimited; // deleted plus inserted elements
    std::chrono::steady_clock::time_point deadline{};
    bool noDeadline = true;

    // A budget that gives up `after` from now.
    static DiffBudget until(std::chrono::steady_clock::duration after, int64_t maxDistance = kUnlimited,
                            int64_t remaining = kUnlimited)
    {
        return {remaining, maxDistance, std::chrono::steady_clock::now() + after, false};
    }
};

// Per-element changed flags of both sides, each as long as its input: true
// for an element outside the common subsequence.
struct LineDiffFlags {
    std::vector<bool> oldChanged;
    std::vector<bool> newChanged;
    friend bool operator==(const LineDiffFlags &, const LineDiffFlags &) = default;
};

// Myers' greedy O(ND) search over two whole ranges. No result when a bound
// of the budget is hit. Of several equally short scripts it reports the one
// that steps right (deletes) whenever inserting is not strictly better.
// Instantiated for line numbers (int32_t, uint32_t), UTF-16 units
// (char16_t), 64-bit integers (int64_t) and line byte slices (string_view).
template<class Element>
std::optional<LineDiffFlags> myersFlags(std::span<const Element> oldElements, std::span<const Element> newElements,
                                        DiffBudget &budget);

// The equal leading elements and the exclusive ends of the differing
// middles; the suffix never reaches into the prefix.
struct TrimmedLines {
    size_t prefix = 0;
    size_t oldEnd = 0;
    size_t newEnd = 0;
    friend bool operator==(const TrimmedLines &, const TrimmedLines &) = default;
};
template<class Element>
TrimmedLines differingMiddle(std::span<const Element> oldElements, std::span<const Element> newElements);

// Numbers the distinct lines of both middles in order of first appearance
// (old side first) from one table, so equal lines get equal numbers.
template<class Element>
std::pair<std::vector<int32_t>, std::vector<int32_t>> internLines(std::span<const Element> oldMiddle,
                                                                  std::span<const Element> newMiddle);

// Trim, optionally number, search the middle; flags for both whole sides.
template<class Element>
std::optional<LineDiffFlags> diffFlags(std::span<const Element> oldElements, std::span<const Element> newElements,
                                       bool numbering, DiffBudget &budget);

// Lines the caller numbered already (with `numbering` they are renumbered
// compactly first).
std::optional<LineDiffFlags> lineDiffFlags(const std::vector<uint32_t> &oldKeys, const std::vector<uint32_t> &newKeys,
                                           bool numbering, DiffBudget &budget);

// Lines as byte slices of UTF-8 texts, compared by their bytes.
std::optional<LineDiffFlags> sliceLineDiffFlags(const std::vector<std::string_view> &oldLines,
                                                const std::vector<std::string_view> &newLines, bool numbering,
                                                DiffBudget &budget);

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
