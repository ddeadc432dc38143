#pragma once

#include "syntax/GlideColorTable.h"
#include "syntax/HighlightView.h"
#include "syntax/TextSource.h"

#include "foundation/RGBColor.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tamb::syntax {

// What the colouring passes over one view remember from one pass to the
// next: the range and tree of the last full pass (a pass over no more than
// it covered, on the same tree, is not needed), the glide colours a live
// scroll collects and the visible range they reach, the viewport last
// coloured and whether a pass for a new one is queued, and the room of the
// colour tables a pass fills. Trees are told apart by the generation they
// were installed in (0: none), never by address.
class HighlightPasses {
public:
    // The next pass colours afresh: the last full pass and the glide
    // colours are forgotten.
    void forget();
    // A full pass coloured `range` from the tree of `treeGeneration`.
    void noteFullPass(TextRange range, uint64_t treeGeneration);
    // Whether the last full pass, from the tree of `treeGeneration`,
    // covered all of `range`.
    bool coveredByLastPass(TextRange range, uint64_t treeGeneration) const;
    std::optional<TextRange> lastFullPassRange() const { return m_lastFullPassRange; }

    const GlideColorTable &glideColors() const { return m_glideColors; }
    void clearGlideColors() { m_glideColors.clear(); }
    // Glide colouring starts afresh at the next visible range.
    void clearGlideColoredRange() { m_glideColoredRange.reset(); }
    // The view now shows `visible`: the stretch (start, end) of it that the
    // move brought in since the last glide colouring, which the caller
    // clips; none the first time, when only `visible` is remembered.
    std::optional<std::pair<int64_t, int64_t>> glideExposure(TextRange visible);
    // The glide colours of `exposed`, kept only for the lines starting in
    // `visible`.
    void recordGlideColors(const std::vector<GlideColorTable::Span> &spans, TextRange exposed, const TextSource &text,
                           TextRange visible);

    // Whether a viewport pass is to be queued for the view's `viewport`
    // (`wraps`: the view wraps its lines, and the same viewport may show
    // other lines): not when one is queued already, nor for the viewport
    // last coloured. When it is, it counts as queued from here.
    bool queueViewportPass(std::optional<HighlightView::Viewport> viewport, bool wraps);
    // The queued viewport pass runs, for `viewport`.
    void viewportPassRuns(std::optional<HighlightView::Viewport> viewport);

    // A colour table of `units` units, all `color`, for the host's colours
    // or for a whole pass; given back when done with, so that the next pass
    // reuses its room (a reparse landing after each key would otherwise
    // take and give back fresh pages every time).
    std::vector<RGBColor> hostColorTable(std::size_t units, RGBColor color) { return colorTable(m_hostColorRoom, units, color); }
    void keepHostColorTable(std::vector<RGBColor> &&table) { keepColorRoom(m_hostColorRoom, std::move(table)); }
    std::vector<RGBColor> passColorTable(std::size_t units, RGBColor color) { return colorTable(m_passColorRoom, units, color); }
    void keepPassColorTable(std::vector<RGBColor> &&table) { keepColorRoom(m_passColorRoom, std::move(table)); }

private:
    static std::vector<RGBColor> colorTable(std::vector<RGBColor> &room, std::size_t units, RGBColor color);
    // Gives `table`'s space back to `room` unless it is too large to keep.
    static void keepColorRoom(std::vector<RGBColor> &room, std::vector<RGBColor> &&table);

    std::optional<TextRange> m_lastFullPassRange;
    uint64_t m_lastFullPassTreeGeneration = 0; // 0: none
    GlideColorTable m_glideColors;
    std::optional<TextRange> m_glideColoredRange;
    bool m_viewportPending = false;
    double m_lastViewportY = std::nan("");
    double m_lastViewportHeight = std::nan("");
    std::vector<RGBColor> m_hostColorRoom;
    std::vector<RGBColor> m_passColorRoom;
};

} // namespace tamb::syntax
