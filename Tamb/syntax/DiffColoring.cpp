// Unified-diff and patch documents: coloured line by line from the diff
// line kinds, with the changed words of paired lines emphasised.

#include "syntax/TreeSitterHighlighter.h"

#include <algorithm>

namespace tamb::syntax {

namespace {

constexpr int64_t kInitialDiffLength = 12000;
// Changed words are set in a medium weight: heavier than the text, lighter
// than bold, so a line keeps its width and rhythm.
constexpr int kMediumWeight = 500;

// Writes a plan of values (one per unit of `span`, none where nothing is
// written) over the units whose present value differs. The plan is
// resolved first, so a changed word inside a tinted line is not written
// twice, and a second pass over unchanged lines writes nothing at all.
template <typename Value, typename Write>
void writePlan(TextRange span, const std::vector<std::optional<Value>> &plan, const std::vector<std::optional<Value>> &present,
               Write write)
{
    size_t i = 0;
    while (i < plan.size()) {
        size_t j = i + 1;
        while (j < plan.size() && plan[j] == plan[i]) ++j;
        if (plan[i]) {
            const std::vector<std::optional<Value>> slice(present.begin() + static_cast<std::ptrdiff_t>(std::min(i, present.size())),
                                                          present.begin() + static_cast<std::ptrdiff_t>(std::min(j, present.size())));
            const TextRange run{static_cast<std::ptrdiff_t>(span.location + static_cast<int64_t>(i)), static_cast<std::ptrdiff_t>(j - i)};
            for (const TextRange &differing : TreeSitterHighlighter::collectDifferingRuns(slice, run, *plan[i])) write(differing, *plan[i]);
        }
        i = j;
    }
}

template <typename Value>
void fill(std::vector<std::optional<Value>> &plan, TextRange span, TextRange range, const Value &value)
{
    const int64_t lo = std::max<int64_t>(range.location, span.location);
    const int64_t hi = std::min<int64_t>(range.end(), span.end());
    for (int64_t u = lo; u < hi; ++u) plan[static_cast<size_t>(u - span.location)] = value;
}

} // namespace

void TreeSitterHighlighter::highlightDiffText(bool initial)
{
    auto view = m_view.lock();
    if (view && view->hasTextStorage()) {
        const int64_t length = view->text().length();
        const std::optional<TextRange> visible = view->visibleTextRange();
        TextRange range{0, static_cast<std::ptrdiff_t>(std::min<int64_t>(length, kInitialDiffLength))};
        if (!initial && visible && visible->length > 0) range = *visible;
        const int64_t start = std::clamp<int64_t>(range.location, 0, length);
        const int64_t end = std::clamp<int64_t>(range.end(), start, length);
        range = {static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end - start)};
        if (range.length > 0) {
            view->beginEditing();
            colorDiffLines(range, *view);
            view->endEditing();
            if (initial) view->invalidateLayout(range);
            view->setNeedsDisplay();
        }
    }
    if (initial) finishInitialHighlight();
}

void TreeSitterHighlighter::colorDiffLines(TextRange range, TextAttributes &target)
{
    auto view = m_view.lock();
    if (!view || range.length < 1 || !diffLineServices || !diffLineServices->classifier) return;
    const TextSource &text = view->text();
    const PatchColoring coloring = patchColoring(text, range, m_dark, diffLineServices->palette, *diffLineServices->classifier);
    if (coloring.wholeLines.length <= 0) return;
    // Everything written: the lines, and the changed words that may reach
    // past them into the rest of their block.
    int64_t first = coloring.wholeLines.location;
    int64_t last = coloring.wholeLines.end();
    for (const ColorSpan &word : coloring.words) {
        first = std::min<int64_t>(first, word.range.location);
        last = std::max<int64_t>(last, word.range.end());
    }
    const TextRange span{static_cast<std::ptrdiff_t>(first), static_cast<std::ptrdiff_t>(last - first)};

    std::vector<std::optional<RGBColor>> colors(static_cast<size_t>(span.length));
    for (const ColorSpan &line : coloring.lines) fill(colors, span, line.range, line.color);
    for (const ColorSpan &word : coloring.words) fill(colors, span, word.range, word.color);
    writePlan(span, colors, target.foregroundColors(span), [&target](TextRange r, const RGBColor &color) { target.setForegroundColor(r, color); });

    const std::optional<preview::TextFont> base = view->font();
    if (!base) return;
    std::optional<preview::TextFont> emphasis;
    if (editorFontFamily && !editorFontFamily->empty()) emphasis = view->fontFace(*editorFontFamily, base->pointSize, preview::kEmphasisBold);
    if (!emphasis) emphasis = preview::TextFont{"monospace", base->pointSize, kMediumWeight, false};
    // The base font over every line undoes the emphasis of an earlier
    // state of the lines.
    std::vector<std::optional<preview::TextFont>> fonts(static_cast<size_t>(span.length));
    fill(fonts, span, coloring.wholeLines, *base);
    for (const ColorSpan &word : coloring.words) fill(fonts, span, word.range, *emphasis);
    writePlan(span, fonts, target.fonts(span), [&target](TextRange r, const preview::TextFont &font) { target.setFont(r, font); });
}

} // namespace tamb::syntax
