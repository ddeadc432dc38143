#pragma once

#include "foundation/RGBColor.h"
#include "foundation/TextRange.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tamb::syntax {

// One coloured capture: its document range, colour, capture index and the
// index of the query pattern that matched.
struct ResolvedSpan {
    TextRange range;
    RGBColor color;
    int64_t index = 0;
    int64_t pattern = 0;

    friend bool operator==(const ResolvedSpan &, const ResolvedSpan &) = default;
};

// Where a colouring sub-pass writes its foreground colours: a span
// collector, a glide collector, or (through an adapter) the text storage.
class ColorTarget {
public:
    virtual ~ColorTarget() = default;
    virtual void addForegroundColor(TextRange range, const RGBColor &color) = 0;
};

// Records the foreground colours of one pass range, clipped to it, in call
// order and relative to its start; stores nothing else.
class SpanCollector final : public ColorTarget {
public:
    struct Span {
        TextRange range; // relative to captureRange.location
        RGBColor color;
        friend bool operator==(const Span &, const Span &) = default;
    };

    explicit SpanCollector(TextRange captureRange) : m_captureRange(captureRange) {}
    void addForegroundColor(TextRange range, const RGBColor &color) override;

    const std::vector<Span> &spans() const { return m_spans; }
    TextRange captureRange() const { return m_captureRange; }

private:
    std::vector<Span> m_spans;
    TextRange m_captureRange;
};

// Painting order: longer spans first; equal lengths, higher pattern index
// first; stable otherwise. Painted front to back, the shortest capture
// wins, and among equal ranges the earliest pattern.
void sortForPainting(std::vector<ResolvedSpan> &spans);
// Whether `a` paints before `b` in that order.
bool paintsBefore(const ResolvedSpan &a, const ResolvedSpan &b);

// Whether two ranges share a unit.
inline bool sharesAUnit(TextRange a, TextRange b) { return std::max(a.location, b.location) < std::min(a.end(), b.end()); }
// Whether `range` shares a unit with one of `regions` (sorted, apart), or
// holds one of no width.
bool meetsAny(const std::vector<TextRange> &regions, TextRange range);

// The spans `search(region)` finds for each of `regions` (sorted, apart)
// that meet that region, in painting order. A node reaching over several
// regions is found from each; the first region it meets keeps it.
template<class Search>
std::vector<ResolvedSpan> spansOfRegions(const std::vector<TextRange> &regions, const Search &search)
{
    std::vector<ResolvedSpan> found;
    for (size_t r = 0; r < regions.size(); ++r) {
        const TextRange &region = regions[r];
        for (const ResolvedSpan &span : search(region)) {
            if (!sharesAUnit(span.range, region)) continue;
            bool earlier = false;
            for (size_t e = r; e-- > 0 && regions[e].end() > span.range.location;) earlier = earlier || sharesAUnit(span.range, regions[e]);
            if (!earlier) found.push_back(span);
        }
    }
    sortForPainting(found);
    return found;
}

// Paints `colors` (one per unit of the window starting at `start`) into a
// target as maximal runs of equal colour.
void applyColorRuns(const std::vector<RGBColor> &colors, int64_t start, ColorTarget &target);

} // namespace tamb::syntax
