/*
 * Keeps the composition's ranges in step with the text as the input method replaces it, and cuts
 * them to a stretch of text for drawing. The ranges are in document offsets until markedRangesIn
 * makes them relative to the stretch.
 */
#include "WordloomTextView/layout/MarkedTextManager.h"

#include <algorithm>

namespace wordloom {

void MarkedTextManager::updateMarkedRanges(TextOffset insertLength, const std::vector<TextRange> &selectionRanges)
{
    std::vector<TextRange> ranges = markedRanges.empty() ? selectionRanges : markedRanges;
    // The shift adds up from left to right, so the ranges must be in order. Carets at 5 and 9 with
    // 2 units inserted give {5, 2} and {11, 2}; replacing those by 3 units gives {5, 3} and {12,
    // 3}.
    std::stable_sort(ranges.begin(), ranges.end(), [](TextRange a, TextRange b) { return a.location < b.location; });
    std::vector<TextRange> updated;
    updated.reserve(ranges.size());
    TextOffset shift = 0;
    for (const TextRange range : ranges) {
        updated.push_back({range.location + shift, insertLength});
        shift += insertLength - range.length;
    }
    markedRanges = std::move(updated);
}

std::optional<MarkedRanges> MarkedTextManager::markedRangesIn(TextRange range) const
{
    const TextOffset end = range.end();
    std::vector<TextRange> taken;
    for (const TextRange marked : markedRanges) {
        const TextOffset markedEnd = marked.end();
        // For the range {10, 10}, a marked range {8, 5} begins earlier and takes the second branch
        // as {10, 3}, which becomes {0, 3} below.
        if (range.location <= marked.location && marked.location < end)
            taken.push_back({marked.location, std::min(markedEnd, end) - marked.location});
        else if (marked.location <= range.location && range.location < markedEnd)
            taken.push_back({range.location, std::min(markedEnd, end) - range.location});
    }
    if (taken.empty())
        return std::nullopt;
    for (TextRange &part : taken)
        part.location -= range.location;
    return MarkedRanges{std::move(taken), markedTextAttributes};
}

bool MarkedTextManager::updateForNewSelections(const std::vector<TextRange> &selectionRanges) const
{
    std::vector<TextRange> remaining = markedRanges;
    for (const TextRange selection : selectionRanges) {
        if (remaining.empty())
            return true;
        const auto holder = std::find_if(remaining.begin(), remaining.end(), [&](TextRange marked) {
            return marked.location <= selection.location && selection.location <= marked.end() && marked.location <= selection.end() &&
                   selection.end() <= marked.end();
        });
        if (holder == remaining.end())
            return true;
        // A marked range serves one selection only, so a second selection inside it finds no
        // holder.
        remaining.erase(holder);
    }
    return remaining.empty();
}

} // namespace wordloom
