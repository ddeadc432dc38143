/*
 * Records and orders coloured spans and tests them against regions. Both the sort and callers that
 * merge spans share one comparison, so their painting orders agree.
 */
#include "syntax/SpanCollection.h"

#include <algorithm>

namespace tamb::syntax {

void SpanCollector::addForegroundColor(TextRange range, const RGBColor &color)
{
    std::ptrdiff_t lo = std::max(range.location, m_captureRange.location);
    std::ptrdiff_t hi = std::min(m_captureRange.end(), range.end());
    if (lo >= hi) return;
    // With a capture range of {10, 5}, a colour over {8, 4} is kept as {0, 2}.
    m_spans.push_back({{lo - m_captureRange.location, hi - lo}, color});
}

void sortForPainting(std::vector<ResolvedSpan> &spans)
{
    std::stable_sort(spans.begin(), spans.end(), paintsBefore);
}

bool paintsBefore(const ResolvedSpan &a, const ResolvedSpan &b)
{
    if (a.range.length != b.range.length) return a.range.length > b.range.length;
    return a.pattern > b.pattern;
}

bool meetsAny(const std::vector<TextRange> &regions, TextRange range)
{
    // Only the regions from the first that ends at or after the range's
    // start, up to the last that starts at or before its end, can meet it.
    auto first = std::lower_bound(regions.begin(), regions.end(), range.location,
                                  [](const TextRange &region, int64_t start) { return region.end() < start; });
    for (auto it = first; it != regions.end() && it->location <= range.end(); ++it) {
        if (sharesAUnit(range, *it)) return true;
        // A region of no width shares no unit with anything, so it is tested by position: the
        // range's start counts as inside, its end does not.
        if (it->length == 0 && range.location <= it->location && it->location < range.end()) return true;
    }
    return false;
}

// Colours A, A, B with a start of 10 give two calls: {10, 2} in A and {12, 1} in B.
void applyColorRuns(const std::vector<RGBColor> &colors, int64_t start, ColorTarget &target)
{
    size_t i = 0;
    while (i < colors.size()) {
        size_t j = i + 1;
        while (j < colors.size() && colors[j] == colors[i]) ++j;
        target.addForegroundColor({static_cast<std::ptrdiff_t>(start + i), static_cast<std::ptrdiff_t>(j - i)}, colors[i]);
        i = j;
    }
}

} // namespace tamb::syntax
