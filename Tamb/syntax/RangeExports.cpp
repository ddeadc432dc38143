// What the highlighter hands out of a range: its coloured text for rich
// copy, and the line tints of a unified-diff document.

#include "syntax/TreeSitterHighlighter.h"

#include "syntax/TextPositions.h"

#include "look/palette/SyntaxTheme.h"

#include <algorithm>
#include <limits>

namespace tamb::syntax {

namespace {

// Cuts a range to a text of `length` units. In a text of 12, {8, 10} becomes {8, 4} and {20, 10}
// becomes {12, 0}: the end is clamped from the start upwards, so the length is never negative.
TextRange clipped(TextRange range, int64_t length)
{
    const int64_t start = std::clamp<int64_t>(range.location, 0, length);
    const int64_t end = std::clamp<int64_t>(range.end(), start, length);
    return {static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end - start)};
}

} // namespace

std::optional<TreeSitterHighlighter::AttributedText> TreeSitterHighlighter::attributedStringFor(TextRange range)
{
    auto view = m_view.lock();
    if (!view) return std::nullopt;
    if (!m_language.diffMode() && (!m_language.query() || !m_tree || !syncedRootNodeFor(range))) return std::nullopt;
    const TextSource &text = view->text();
    const TextRange r = clipped(range, text.length());
    if (r.length == 0) return std::nullopt;

    SpanCollector collector(r);
    std::vector<EmphasisRun> emphasis;
    if (m_language.diffMode()) {
        if (diffLineServices && diffLineServices->classifier) {
            for (const ColorSpan &span : patchColorSpans(text, r, m_dark, diffLineServices->palette, *diffLineServices->classifier)) {
                collector.addForegroundColor(span.range, span.color);
            }
        }
    } else {
        // The collector keeps call order, so colours added later lie over earlier ones: injected
        // code over the host language, then the extras.
        collectHostColors(r, m_tree.get(), collector);
        colorInjections(r, collector, kMaxOnDemandInjectedLength);
        colorExtras(r, collector);
        for (EmphasisRun run : markdownEmphasisRuns(r, kMaxOnDemandInjectedLength)) {
            // Emphasis runs come in document positions; they are moved to count from the start of
            // the copied text, as the collector's spans already do.
            run.range.location -= r.location;
            emphasis.push_back(run);
        }
    }
    return AttributedText{text.substring(r), collector.spans(), std::move(emphasis)};
}

// Unlike the copied text, these tints keep document positions, and each covers its whole line.
std::vector<ColorSpan> TreeSitterHighlighter::diffColorSpans(TextRange range) const
{
    std::vector<ColorSpan> tints;
    auto view = m_view.lock();
    if (!tintsDiffLines() || !view) return tints;
    const TextSource &text = view->text();
    const TextRange r = clipped(range, text.length());
    if (r.length == 0) return tints;
    RGBColor added = resolvedColor(diffLineServices->palette.addedLine, m_dark);
    RGBColor removed = resolvedColor(diffLineServices->palette.removedLine, m_dark);
    added.alpha = removed.alpha = 0.05;
    // Starting at the line's beginning lets a range that opens mid-line be classified by the full
    // line.
    int64_t position = lineStart(r.location, text);
    while (position < r.end()) {
        const TextRange line = lineRangeAt(position, text);
        const DiffLineKind kind = diffLineServices->classifier->lineKind(text, line);
        if (kind == DiffLineKind::addition) tints.push_back({line, added});
        if (kind == DiffLineKind::removal) tints.push_back({line, removed});
        // A line that does not move the position forward ends the walk, which would otherwise
        // repeat it for ever.
        if (line.end() <= position) break;
        position = line.end();
    }
    return tints;
}

} // namespace tamb::syntax
