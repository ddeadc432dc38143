/*
 * Stores colour spans under the start offset of the line they fall in, and replays them when that
 * line is drawn. The collector gathers spans clipped to its capture range, record cuts them at
 * line ends and files them, and apply turns one line's pieces into line-relative ranges for its
 * target. Offsets stay in document coordinates until apply, so entries match only while the line
 * starts they were recorded with still hold.
 */
#include "syntax/GlideColorTable.h"

#include "syntax/TextPositions.h"

#include <algorithm>

namespace tamb::syntax {

std::vector<GlideColorTable::Line> GlideColorTable::lines(TextRange range, const TextSource &text)
{
    std::vector<Line> result;
    // A range that runs past the text is refused whole, not clipped, so record then changes
    // nothing.
    if (range.length < 1 || range.end() > text.length()) return result;
    int64_t offset = range.location;
    while (offset < range.end()) {
        TextRange line = lineRangeAt(offset, text);
        result.push_back({line.location, line.end()});
        // Stepping at least one unit guarantees the loop ends even if a line's end does not lie
        // past the offset.
        offset = std::max<int64_t>(offset + 1, line.end());
    }
    return result;
}

void GlideColorTable::record(const std::vector<Span> &spans, TextRange range, const TextSource &text)
{
    const std::vector<Line> found = lines(range, text);
    // Clearing through the index also creates the entry, so a line without colours gets an empty
    // list and spansForLine tells it apart from a line never recorded, which gives null.
    for (const Line &line : found) m_byLine[line.start].clear();
    for (const Span &span : spans) {
        if (span.range.length <= 0) continue;
        int64_t g = span.range.location;
        const int64_t h = span.range.end();
        while (true) {
            // Binary search for the line holding g.
            std::ptrdiff_t lo = 0, hi = static_cast<std::ptrdiff_t>(found.size()) - 1, at = -1;
            while (lo <= hi) {
                std::ptrdiff_t mid = (lo + hi) / 2;
                if (g < found[static_cast<size_t>(mid)].start) hi = mid - 1;
                else if (g >= found[static_cast<size_t>(mid)].end) lo = mid + 1;
                else {
                    at = mid;
                    break;
                }
            }
            if (at < 0) break;
            const Line &line = found[static_cast<size_t>(at)];
            const int64_t pieceEnd = std::min(line.end, h);
            m_byLine[line.start].push_back({{static_cast<std::ptrdiff_t>(g), static_cast<std::ptrdiff_t>(pieceEnd - g)}, span.color, span.emphasis});
            if (line.end < h) g = line.end;
            else break;
        }
    }
}

const std::vector<GlideColorTable::Span> *GlideColorTable::spansForLine(int64_t lineStart) const
{
    auto it = m_byLine.find(lineStart);
    return it == m_byLine.end() ? nullptr : &it->second;
}

void GlideColorTable::apply(int64_t lineStart, int64_t lineLength, LineTarget &target) const
{
    const std::vector<Span> *spans = spansForLine(lineStart);
    if (!spans) return;
    for (const Span &span : *spans) {
        int64_t s = std::max<int64_t>(span.range.location - lineStart, 0);
        // The given length may be shorter than the recorded line, so the end is cut to it: in a
        // line at 100 of length 20, a span at 115 of length 10 covers 15 to 20.
        int64_t e = std::min<int64_t>(s + span.range.length, lineLength);
        if (s >= e) continue;
        TextRange relative{static_cast<std::ptrdiff_t>(s), static_cast<std::ptrdiff_t>(e - s)};
        if (span.color) target.setColor(relative, *span.color);
        if (span.emphasis) target.setEmphasis(relative, *span.emphasis);
    }
}

void GlideColorTable::keepLinesStartingIn(TextRange range)
{
    for (auto it = m_byLine.begin(); it != m_byLine.end();) {
        if (it->first >= range.location && it->first < range.end()) ++it;
        else it = m_byLine.erase(it);
    }
}

void GlideSpanCollector::addForegroundColor(TextRange range, const RGBColor &color)
{
    int64_t start = std::max(range.location, m_captureRange.location);
    int64_t end = std::min(range.end(), m_captureRange.end());
    if (start >= end) return;
    // Colour and emphasis go in as separate spans with the other field unset, so apply never lets
    // one clear the other.
    m_spans.push_back({{static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end - start)}, color, std::nullopt});
}

void GlideSpanCollector::addEmphasis(TextRange range, uint8_t emphasis)
{
    int64_t start = std::max(range.location, m_captureRange.location);
    int64_t end = std::min(range.end(), m_captureRange.end());
    if (start >= end) return;
    m_spans.push_back({{static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end - start)}, std::nullopt, emphasis});
}

} // namespace tamb::syntax
