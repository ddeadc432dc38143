/*
 * Decides which colouring work can be skipped and which part of a scrolled view is new. During a
 * glide, glideExposure gives the stretch to colour and recordGlideColors files the result,
 * dropping lines that have left the view. A viewport pass is claimed by queueViewportPass and must
 * be followed by viewportPassRuns, since further requests are refused until then.
 */
#include "syntax/HighlightPasses.h"

#include <algorithm>

namespace tamb::syntax {

void HighlightPasses::forget()
{
    m_lastFullPassRange.reset();
    m_lastFullPassTreeGeneration = 0;
    m_glideColors.clear();
}

void HighlightPasses::noteFullPass(TextRange range, uint64_t treeGeneration)
{
    m_lastFullPassRange = range;
    m_lastFullPassTreeGeneration = treeGeneration;
}

bool HighlightPasses::coveredByLastPass(TextRange range, uint64_t treeGeneration) const
{
    if (!m_lastFullPassRange || m_lastFullPassTreeGeneration != treeGeneration) return false;
    int64_t lo = std::max(range.location, m_lastFullPassRange->location);
    int64_t hi = std::min(range.end(), m_lastFullPassRange->end());
    // The overlap must be the whole asked range. After a pass over 0 to 100, 20 to 50 is covered,
    // but 80 to 120 overlaps by only 20 of its 40 units and is not.
    return lo == range.location && hi - lo == range.length;
}

std::optional<std::pair<int64_t, int64_t>> HighlightPasses::glideExposure(TextRange visible)
{
    if (!m_glideColoredRange) {
        m_glideColoredRange = visible;
        return std::nullopt;
    }
    const TextRange old = *m_glideColoredRange;
    const TextRange v = visible;
    int64_t start, end;
    // From an old range of 100 to 200, moving to 60 to 160 exposes 60 to 100, and moving to 150 to
    // 250 exposes 200 to 250. A jump to 500 to 600 shares nothing with the old range, so the
    // clamps give all of it. The stretch can be empty, with start equal to end.
    if (v.location < old.location) {
        start = v.location;
        end = std::min<int64_t>(std::max<int64_t>(old.location, v.location), v.end());
    } else {
        start = std::min<int64_t>(std::max<int64_t>(old.end(), v.location), v.end());
        end = v.end();
    }
    m_glideColoredRange = visible;
    return std::make_pair(start, end);
}

void HighlightPasses::recordGlideColors(const std::vector<GlideColorTable::Span> &spans, TextRange exposed, const TextSource &text,
                                        TextRange visible)
{
    m_glideColors.record(spans, exposed, text);
    if (!m_glideColors.empty()) m_glideColors.keepLinesStartingIn(visible);
}

bool HighlightPasses::queueViewportPass(std::optional<HighlightView::Viewport> viewport, bool wraps)
{
    // The remembered values start as NaN, which equals nothing, so the first viewport is never
    // taken for one already coloured.
    if (viewport && viewport->y == m_lastViewportY && viewport->height == m_lastViewportHeight && !wraps) return false;
    if (m_viewportPending) return false;
    m_viewportPending = true;
    return true;
}

void HighlightPasses::viewportPassRuns(std::optional<HighlightView::Viewport> viewport)
{
    m_viewportPending = false;
    m_lastViewportY = viewport ? viewport->y : std::nan("");
    m_lastViewportHeight = viewport ? viewport->height : std::nan("");
}

std::vector<RGBColor> HighlightPasses::colorTable(std::vector<RGBColor> &room, std::size_t units, RGBColor color)
{
    // Taken out of the room, so a pass started while one runs gets a table
    // of its own.
    std::vector<RGBColor> table = std::move(room);
    room.clear();
    table.assign(units, color);
    return table;
}

void HighlightPasses::keepColorRoom(std::vector<RGBColor> &room, std::vector<RGBColor> &&table)
{
    // A screen of text holds a few thousand units; a larger table (a
    // whole small file coloured at once) is given back.
    constexpr std::size_t kKeptUnits = 16384;
    // Capacity is compared, not size, and a smaller table never replaces a larger room that is
    // already kept.
    if (table.capacity() <= kKeptUnits && table.capacity() > room.capacity()) room = std::move(table);
}

} // namespace tamb::syntax
