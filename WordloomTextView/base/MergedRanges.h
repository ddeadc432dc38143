#pragma once

#include "WordloomTextView/base/TextRange.h"

#include <algorithm>
#include <vector>

namespace wordloom {

// The ranges sorted by where they start, each run of ranges that overlap or
// touch made one range: what an edit over several selections deletes, and
// what it leaves selected.
inline std::vector<TextRange> mergedRanges(std::vector<TextRange> ranges)
{
    std::sort(ranges.begin(), ranges.end(), [](TextRange a, TextRange b) { return a.location < b.location; });
    std::vector<TextRange> merged;
    for (const TextRange range : ranges) {
        if (!merged.empty() && range.location <= merged.back().end())
            merged.back() = TextRange::fromBounds(merged.back().location, std::max(merged.back().end(), range.end()));
        else
            merged.push_back(range);
    }
    return merged;
}

} // namespace wordloom
