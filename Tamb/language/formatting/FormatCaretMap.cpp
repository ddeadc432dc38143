/*
 * Compares two texts in UTF-16 units and produces a table of new offsets for old ones and a list
 * of edits. make() cuts off the equal head and tail and widens the rest to whole lines; Build then
 * pairs lines by blank-free keys and aligns the units within each pair. All work runs from left to
 * right, since edits are appended in text order and joined only with the last one. The diffs share
 * one budget, and when it runs out coarser pairings take over: carets land less exactly, while the
 * edits still give the new text.
 */
#include "language/formatting/FormatCaretMap.h"

#include <algorithm>
#include <atomic>
#include <span>
#include <unordered_map>

#include "foundation/Graphemes.h"
#include "foundation/LineDiff.h"
#include "foundation/Utf8.h"

namespace tamb {

namespace {

// A half-open range that includes the line's newline, so consecutive lines touch. The key is a
// hash of the units that are not blanks.
struct Line {
    int64_t start = 0;
    int64_t end = 0;
    int64_t key = 0;
};

struct Span {
    int64_t oldStart, oldEnd, newStart, newEnd;
};

// Splits [start, end) into lines and hashes each with FNV-1a, the low byte of a unit before the
// high one. "  a = 1" and "a=1" get the same key, and all blank lines share one. Two different
// lines with an equal key would merely be paired: their units are compared later, so the edits
// stay correct.
std::vector<Line> lineSpansAndKeys(std::u16string_view text, int64_t start, int64_t end)
{
    std::vector<Line> lines;
    int64_t lineStart = start;
    const auto finish = [&](int64_t lineEnd) {
        uint64_t hash = 14695981039346656037ull;
        for (int64_t i = lineStart; i < lineEnd; ++i) {
            const char16_t unit = text[size_t(i)];
            if (unit == u' ' || unit == u'\t' || unit == u'\r' || unit == u'\n') continue;
            hash = (hash ^ uint64_t(unit & 0xFF)) * 1099511628211ull;
            hash = (hash ^ uint64_t(unit >> 8)) * 1099511628211ull;
        }
        lines.push_back({lineStart, lineEnd, int64_t(hash)});
        lineStart = lineEnd;
    };
    for (int64_t i = start; i < end; ++i)
        if (text[size_t(i)] == u'\n') finish(i + 1);
    // Adds a last line that has no newline, and one empty line for an empty range, so the result
    // has at least one entry. "a\nb" gives [0, 2) and [2, 3); "a\n" gives [0, 2) alone.
    if (lineStart < end || lines.empty()) finish(end);
    return lines;
}

// True when the boundary falls between a high and a low surrogate. The two ends of the text split
// nothing, and testing them first keeps both reads in range.
bool splitsPair(std::u16string_view text, int64_t boundary)
{
    if (boundary <= 0 || boundary >= int64_t(text.size())) return false;
    const char16_t before = text[size_t(boundary - 1)], at = text[size_t(boundary)];
    return before >= 0xD800 && before <= 0xDBFF && at >= 0xDC00 && at <= 0xDFFF;
}

// Both regions begin at s; the old one ends at m and the new one at l. The table holds m - s + 1
// entries relative to s, one for each old unit and one for the region's end. The texts are only
// viewed, so they must outlive the object.
class Build {
public:
    Build(std::u16string_view a, std::u16string_view b, int64_t s, int64_t m, int64_t l)
        : a(a), b(b), s(s), m(m), l(l), offsets(size_t(m - s + 1), 0)
    {
        budget.remaining = FormatCaretMap::diffBudget;
        oldLines = lineSpansAndKeys(a, s, m);
        newLines = lineSpansAndKeys(b, s, l);
    }

    void run()
    {
        diffLines(0, int64_t(oldLines.size()), 0, int64_t(newLines.size()));
        // The end of the region belongs to no line, so no alignment step writes this entry.
        offsets[size_t(m - s)] = l - s;
    }

    std::u16string_view a, b;
    int64_t s, m, l;
    std::vector<int64_t> offsets;
    std::vector<Span> spans;

private:
    std::vector<Line> oldLines, newLines;
    DiffBudget budget;

    // Joins an edit to the last one when they touch in both texts: [3, 5) to [3, 4) followed by
    // [5, 7) to [4, 9) becomes [3, 7) to [3, 9). This relies on calls in text order, which also
    // keeps the list sorted and disjoint.
    void recordEdit(int64_t x0, int64_t x1, int64_t y0, int64_t y1)
    {
        if (!spans.empty() && spans.back().oldEnd == x0 && spans.back().newEnd == y0) {
            spans.back().oldEnd = x1;
            spans.back().newEnd = y1;
            return;
        }
        spans.push_back({x0, x1, y0, y1});
    }

    // The span of lines [first, last) of one side; an empty range is the
    // empty span at its first line, or at the region's end past the last.
    std::pair<int64_t, int64_t> block(const std::vector<Line> &lines, int64_t first, int64_t last, int64_t regionEnd) const
    {
        if (first >= last) {
            const int64_t at = first < int64_t(lines.size()) ? lines[size_t(first)].start : regionEnd;
            return {at, at};
        }
        return {lines[size_t(first)].start, lines[size_t(last - 1)].end};
    }

    void alignLinePair(int64_t oldIndex, int64_t newIndex)
    {
        alignCharacters(oldLines[size_t(oldIndex)].start, oldLines[size_t(oldIndex)].end, newLines[size_t(newIndex)].start,
                        newLines[size_t(newIndex)].end);
    }

    void alignBlocks(int64_t f, int64_t e, int64_t a0, int64_t b0)
    {
        const auto [x0, x1] = block(oldLines, f, e, m);
        const auto [y0, y1] = block(newLines, a0, b0, l);
        alignCharacters(x0, x1, y0, y1);
    }

    // Pairs equal lines from both ends and leaves the rest to alignMiddle. The trailing lines are
    // first counted and aligned only after the middle, because aligning them may record edits that
    // belong behind the middle's.
    void diffLines(int64_t a0, int64_t a1, int64_t b0, int64_t b1)
    {
        while (a0 < a1 && b0 < b1 && oldLines[size_t(a0)].key == newLines[size_t(b0)].key) alignLinePair(a0++, b0++);
        int64_t trailing = 0;
        while (a0 < a1 - trailing && b0 < b1 - trailing &&
               oldLines[size_t(a1 - 1 - trailing)].key == newLines[size_t(b1 - 1 - trailing)].key)
            ++trailing;
        alignMiddle(a0, a1 - trailing, b0, b1 - trailing);
        for (int64_t k = trailing; k > 0; --k) alignLinePair(a1 - k, b1 - k);
    }

    void alignMiddle(int64_t f, int64_t e, int64_t a0, int64_t b0)
    {
        if (f >= e && a0 >= b0) return;
        if (f >= e || a0 >= b0) {
            alignBlocks(f, e, a0, b0);
            return;
        }
        // For example, 200 old and 100 new lines add up to 300 and are split first. Every anchor
        // line is taken out of the ranges passed on, so the recursion works on smaller ranges each
        // time and ends.
        if ((e - f) + (b0 - a0) > FormatCaretMap::anchorThreshold) {
            const auto anchors = uniqueLineAnchors(f, e, a0, b0);
            if (!anchors.empty()) {
                for (const auto &[g, h] : anchors) {
                    diffLines(f, g, a0, h);
                    alignLinePair(g, h);
                    f = g + 1;
                    a0 = h + 1;
                }
                diffLines(f, e, a0, b0);
                return;
            }
        }
        std::vector<int64_t> oldKeys, newKeys;
        for (int64_t i = f; i < e; ++i) oldKeys.push_back(oldLines[size_t(i)].key);
        for (int64_t i = a0; i < b0; ++i) newKeys.push_back(newLines[size_t(i)].key);
        if (const auto flags = myersFlags<int64_t>(std::span<const int64_t>(oldKeys), std::span<const int64_t>(newKeys), budget)) {
            for (const ChangeRun &run : changeRunsFromFlags(flags->oldChanged, flags->newChanged)) {
                const int64_t x = f + run.oldStart, xe = f + run.oldEnd, y = a0 + run.newStart, ye = a0 + run.newEnd;
                // A run with as many old as new lines is paired line by line, whether its keys are
                // equal or not. Otherwise the lines are compared as one block: a call broken over
                // three lines keeps its characters aligned, and just the added line breaks and
                // blanks become edits.
                if (xe - x == ye - y) {
                    for (int64_t k = 0; k < xe - x; ++k) alignLinePair(x + k, y + k);
                } else {
                    alignBlocks(x, xe, y, ye);
                }
            }
            return;
        }
        // Without a line diff, equal counts are paired by position and unequal ones are treated as
        // one block.
        if (e - f == b0 - a0) {
            for (int64_t k = 0; k < e - f; ++k) alignLinePair(f + k, a0 + k);
        } else {
            alignBlocks(f, e, a0, b0);
        }
    }

    std::vector<std::pair<int64_t, int64_t>> uniqueLineAnchors(int64_t f, int64_t e, int64_t a0, int64_t b0) const
    {
        struct Count {
            int64_t oldCount = 0, newCount = 0, oldIndex = 0;
        };
        std::unordered_map<int64_t, Count> counts;
        for (int64_t i = f; i < e; ++i) {
            auto &count = counts[oldLines[size_t(i)].key];
            if (count.oldCount++ == 0) count.oldIndex = i;
        }
        for (int64_t j = a0; j < b0; ++j)
            if (auto found = counts.find(newLines[size_t(j)].key); found != counts.end()) ++found->second.newCount;
        std::vector<std::pair<int64_t, int64_t>> candidates;
        for (int64_t j = a0; j < b0; ++j) {
            const auto found = counts.find(newLines[size_t(j)].key);
            if (found != counts.end() && found->second.oldCount == 1 && found->second.newCount == 1)
                candidates.emplace_back(found->second.oldIndex, j);
        }
        // Longest increasing run of old indices, by patience sorting.
        std::vector<size_t> tails;                 // candidate index ending each length
        // For each candidate, the one before it in the best series ending there. The old indices
        // behind tails rise, which is what allows the binary search.
        std::vector<ptrdiff_t> previous(candidates.size(), -1);
        for (size_t c = 0; c < candidates.size(); ++c) {
            const int64_t oldIndex = candidates[c].first;
            size_t low = 0, high = tails.size();
            while (low < high) {
                const size_t middle = (low + high) / 2;
                if (candidates[tails[middle]].first < oldIndex) low = middle + 1;
                else high = middle;
            }
            if (low > 0) previous[c] = ptrdiff_t(tails[low - 1]);
            if (low == tails.size()) tails.push_back(c);
            else tails[low] = c;
        }
        std::vector<std::pair<int64_t, int64_t>> anchors;
        for (ptrdiff_t c = tails.empty() ? -1 : ptrdiff_t(tails.back()); c >= 0; c = previous[size_t(c)])
            anchors.push_back(candidates[size_t(c)]);
        std::reverse(anchors.begin(), anchors.end());
        return anchors;
    }

    // Fills the table for every old unit in [x0, x1) and records what changed. For "a=1" to "a =
    // 1" the equal ends are matched first; the diff of "=" against " = " then maps offset 1 to 2
    // and records two insertions of one blank.
    void alignCharacters(int64_t x0, int64_t x1, int64_t y0, int64_t y1)
    {
        while (x0 < x1 && y0 < y1 && a[size_t(x0)] == b[size_t(y0)]) offsets[size_t(x0++ - s)] = y0++ - s;
        int64_t trailing = 0;
        while (x0 < x1 - trailing && y0 < y1 - trailing && a[size_t(x1 - 1 - trailing)] == b[size_t(y1 - 1 - trailing)]) ++trailing;
        for (int64_t k = trailing; k > 0; --k) offsets[size_t(x1 - k - s)] = y1 - k - s;
        x1 -= trailing;
        y1 -= trailing;
        if (x0 >= x1 && y0 >= y1) return;
        if (x0 >= x1 || y0 >= y1) {
            recordEdit(x0, x1, y0, y1);
            // Deleted units all map to the place where they were cut out. For a pure insertion the
            // loop has nothing to do.
            for (int64_t x = x0; x < x1; ++x) offsets[size_t(x - s)] = y0 - s;
            return;
        }
        const auto flags = myersFlags<char16_t>(a.substr(size_t(x0), size_t(x1 - x0)), b.substr(size_t(y0), size_t(y1 - y0)), budget);
        if (!flags) {
            alignByColumns(x0, x1, y0, y1);
            return;
        }
        for (const ChangeRun &run : changeRunsFromFlags(flags->oldChanged, flags->newChanged)) {
            const int64_t ox = x0 + run.oldStart, oe = x0 + run.oldEnd, ny = y0 + run.newStart, ne = y0 + run.newEnd;
            if (run.equal) {
                for (int64_t k = 0; k < oe - ox; ++k) offsets[size_t(ox + k - s)] = ny + k - s;
            } else {
                // A replaced stretch has no counterpart for its single units, so carets within it
                // move to the start of the replacement.
                for (int64_t x = ox; x < oe; ++x) offsets[size_t(x - s)] = ny - s;
                recordEdit(ox, oe, ny, ne);
            }
        }
    }

    // Used when the budget does not allow a unit diff. The whole range becomes one edit, and
    // offsets are estimated by line and column: column 7 of a line whose counterpart has 4 units
    // goes to that line's end, before its newline. Old lines beyond the last new one use the last.
    void alignByColumns(int64_t x0, int64_t x1, int64_t y0, int64_t y1)
    {
        recordEdit(x0, x1, y0, y1);
        std::vector<std::pair<int64_t, int64_t>> segments;
        int64_t segmentStart = y0;
        for (int64_t y = y0; y < y1; ++y)
            if (b[size_t(y)] == u'\n') {
                segments.emplace_back(segmentStart, y);
                segmentStart = y + 1;
            }
        // Added even when empty, so there is at least one segment and size() - 1 below cannot wrap
        // around.
        segments.emplace_back(segmentStart, y1);
        size_t k = 0;
        int64_t lineStart = x0;
        for (int64_t x = x0; x < x1; ++x) {
            const auto &segment = segments[std::min(k, segments.size() - 1)];
            offsets[size_t(x - s)] = std::min(segment.first + (x - lineStart), segment.second) - s;
            if (a[size_t(x)] == u'\n') {
                ++k;
                lineStart = x + 1;
            }
        }
    }
};

} // namespace

FormatCaretMap::Mapping FormatCaretMap::make(std::string_view oldText, std::string_view newText)
{
    const std::u16string oldUnits = utf16FromUtf8(oldText), newUnits = utf16FromUtf8(newText);
    return make(std::u16string_view(oldUnits), std::u16string_view(newUnits));
}

namespace {
// Atomic because maps may be made on several threads at once.
std::atomic<std::size_t> mapsMade{0};
} // namespace

std::size_t FormatCaretMap::madeCount() { return mapsMade.load(); }

FormatCaretMap::Mapping FormatCaretMap::make(std::u16string_view a, std::u16string_view b)
{
    ++mapsMade;
    const int64_t n = int64_t(a.size()), c = int64_t(b.size());
    Mapping mapping;
    mapping.oldLength = n;
    // One text up to how its accents are composed: nothing to carry.
    if (canonicallyEqual(a, b)) {
        // With an empty region at the end and a delta of 0, mapOffset returns every offset
        // unchanged and does not read the empty table. The edits are an empty list, meaning no
        // change; leaving them unset would mean replacing the whole text.
        mapping.regionStart = mapping.regionEnd = n;
        mapping.edits.emplace();
        return mapping;
    }
    int64_t i = 0;
    while (i < std::min(n, c) && a[size_t(i)] == b[size_t(i)]) ++i;
    // Limited to what the head has left of the shorter text, so head and tail cannot overlap. From
    // "aa" to "aaa" the head takes 2 units and the tail gets none.
    int64_t j = 0;
    while (j < std::min(n, c) - i && a[size_t(n - 1 - j)] == b[size_t(c - 1 - j)]) ++j;
    int64_t s = i;
    while (s > 0 && a[size_t(s - 1)] != u'\n') --s;
    int64_t m = n - j, l = c - j;
    // Extends the region to the end of its line, moving both ends alike because the tails are
    // equal. The condition skips an old region that is empty at a line start, as when whole lines
    // are inserted; at offset 0 the loop would read in front of the text.
    if (s < n - j)
        while (m < n && a[size_t(m - 1)] != u'\n') {
            ++m;
            ++l;
        }
    Build build(a, b, s, m, l);
    build.run();
    mapping.regionStart = s;
    mapping.regionEnd = m;
    mapping.delta = c - n;
    mapping.offsets = std::move(build.offsets);
    // Half a surrogate pair cannot be written as UTF-8, so a single such boundary leaves the edits
    // unset. The offsets are already in place by then and go out with the early return.
    for (const Span &span : build.spans)
        if (splitsPair(a, span.oldStart) || splitsPair(a, span.oldEnd) || splitsPair(b, span.newStart) || splitsPair(b, span.newEnd))
            return mapping;
    std::vector<Edit> edits;
    for (const Span &span : build.spans)
        edits.push_back({span.oldStart, span.oldEnd - span.oldStart,
                         utf8FromUtf16(b.substr(size_t(span.newStart), size_t(span.newEnd - span.newStart)))});
    mapping.edits = std::move(edits);
    return mapping;
}

// Offsets outside the old text are clamped to it. From "a=1\n" to "a = 1\n" the region is 0 to 4
// and the delta 2: offset 1 becomes 2 through the table, while 4 and anything larger become 6
// through the delta.
int64_t FormatCaretMap::Mapping::mapOffset(int64_t p) const
{
    p = std::clamp<int64_t>(p, 0, oldLength);
    if (p < regionStart) return p;
    if (p < regionEnd) return regionStart + offsets[size_t(p - regionStart)];
    return p + delta;
}

} // namespace tamb
