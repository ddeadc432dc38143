/*
 * Compares two texts line by line and turns the differences into hunks placed on the new text's
 * lines. The lines go through a diff with a work budget, and its flags are grouped into runs. Each
 * change run yields at most two hunks, with 0-based inclusive ends.
 */
#include "editor/diff/LineChangeRuns.h"

#include "foundation/LineDiff.h"
#include "git/diff/DiffCompute.h"

namespace tamb {

std::vector<GitHunk> lineChangeRuns(std::string_view baseText, std::string_view text)
{
    const auto baseLines = DiffCompute::lineRanges(baseText);
    const auto lines = DiffCompute::lineRanges(text);
    if (baseLines.ranges.size() > DiffCompute::kMaxLines || lines.ranges.size() > DiffCompute::kMaxLines) return {};
    const auto oldSlices = DiffCompute::lineSlices(baseLines.bytes, baseLines.ranges);
    const auto newSlices = DiffCompute::lineSlices(lines.bytes, lines.ranges);

    DiffBudget budget{500000, DiffBudget::kUnlimited, {}, true};
    const auto flags = sliceLineDiffFlags(oldSlices, newSlices, true, budget);
    if (!flags) {
        // Too far apart to search: one hunk over the differing middle.
        const auto trimmed = differingMiddle<std::string_view>(oldSlices, newSlices);
        const int prefix = static_cast<int>(trimmed.prefix), newEnd = static_cast<int>(trimmed.newEnd);
        // With an empty new middle, lines were only removed, so there is no new line to span.
        if (prefix < newEnd) return {{GitHunk::Kind::Modified, prefix, newEnd - 1}};
        return {{GitHunk::Kind::Deleted, prefix, prefix}};
    }
    std::vector<GitHunk> hunks, deleted;
    for (const auto &run : changeRunsFromFlags(flags->oldChanged, flags->newChanged)) {
        if (run.equal) continue;
        const int oldCount = run.oldEnd - run.oldStart, newCount = run.newEnd - run.newStart;
        const int common = std::min(oldCount, newCount);
        if (common > 0) hunks.push_back({GitHunk::Kind::Modified, run.newStart, run.newStart + common - 1});
        if (run.newStart + common < run.newEnd)
            hunks.push_back({GitHunk::Kind::Added, run.newStart + common, run.newEnd - 1});
        if (newCount < oldCount) deleted.push_back({GitHunk::Kind::Deleted, run.newEnd, run.newEnd});
    }
    hunks.insert(hunks.end(), deleted.begin(), deleted.end());
    return hunks;
}

} // namespace tamb
