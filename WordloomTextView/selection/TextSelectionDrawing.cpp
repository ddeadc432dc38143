/*
 * Paints coloured line backgrounds, selected ranges and the highlight of the caret's line, and
 * works out the rectangles they need. drawSelections runs the layers in that order, so a later one
 * covers an earlier one. Range fills all rest on fillRects, which turns a text range into one
 * rectangle per visible row; the two glide variants call it with temporary selections and add the
 * part still in motion. Painting also writes state: a fill stores its selection's boundingRect,
 * and a band at rest takes over its line's current position and height.
 */
#include "WordloomTextView/selection/TextSelectionManager.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/render/GeometryUtilities.h"
#include "WordloomTextView/storage/LineEnding.h"
#include "WordloomTextView/storage/TextBoundaries.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace wordloom {

namespace {

// The first rectangle seeds the result, so the default one never takes part. Rectangles (0, 0, 10,
// 5) and (0, 5, 20, 5) give (0, 0, 20, 10); an empty list gives a null rectangle.
QRectF unionOf(const std::vector<QRectF> &rects)
{
    QRectF result;
    bool first = true;
    for (const QRectF &rect : rects) {
        result = first ? rect : result.united(rect);
        first = false;
    }
    return result;
}

// Tests only the last unit of the line. The length check comes first because an empty line has no
// unit of its own, and end() - 1 would fall before it.
bool lineEndsWithBreak(const TextStorage &storage, TextRange line)
{
    if (line.length <= 0)
        return false;
    return isLineBreakUnit(storage.characterAt(line.end() - 1));
}

// A rounded band whose left end reaches r + 1 points into the inset.
void addBand(QPainterPath &path, const QRectF &band, double radius)
{
    // The right edge stays put while the left one moves out: a band at x 40, 300 wide, with radius
    // 5 becomes x 34, 306 wide, and still ends at 340.
    path.addRoundedRect(QRectF(band.x() - radius - 1, band.y(), band.width() + radius + 1, band.height()), radius, radius);
}

} // namespace

// --- Drawing ---

void TextSelectionManager::drawSelections(QPainter &painter, const QRectF &rect)
{
    // The painter's state is saved here and restored at the end, so callers get it back as they
    // passed it.
    painter.save();
    if (lineBackgroundProvider) {
        const auto entries = lineBackgroundProvider(rect);
        if (!entries.empty())
            drawLineBackgrounds(painter, rect, entries);
    }
    TextLayoutManager *layout = m_layoutManager.get();
    TextStorage *storage = m_textStorage.get();
    std::vector<std::pair<TextOffset, std::pair<double, double>>> highlightLines;
    // Several carets can stand on one line; keeping each line index once stops that line from
    // being added twice, which drawHighlightedLines relies on when it joins neighbours.
    std::unordered_set<TextOffset> seenLines;
    for (const TextSelectionPtr &selection : m_textSelections) {
        if (!selection->isCursor()) {
            // A selection whose range equals a suppressed one is skipped before fillSelection, so
            // its boundingRect also keeps its former value.
            if (std::find(m_suppressedSelectionRanges.begin(), m_suppressedSelectionRanges.end(), selection->range) !=
                m_suppressedSelectionRanges.end())
                continue;
            fillSelection(painter, rect, *selection);
            continue;
        }
        // While the gliding band is active it stands for the caret's line, so carets collect no
        // static highlight of their own.
        if (!highlightSelectedLine || lineHighlightActive || !layout)
            continue;
        // A caret at or past the end of the text takes the last line directly instead of looking
        // its offset up.
        std::optional<TextLinePosition> line;
        if (storage && selection->range.location >= storage->length())
            line = layout->lineStorage().last();
        else
            line = layout->textLineForOffset(selection->range.location);
        if (line && seenLines.insert(line->index).second)
            highlightLines.push_back({line->index, {line->yPos, line->height}});
    }
    // Exactly one of the two highlight styles is painted: the single band that can glide, or the
    // merged static lines.
    if (lineHighlightActive)
        drawBand(painter, rect);
    else
        drawHighlightedLines(painter, rect, std::move(highlightLines));
    painter.restore();
}

// Collects the parts of `band` that line backgrounds, selections and line highlights occupy, as
// rows of the band's full width rather than exact shapes. Rows may overlap and come in no sorted
// order. A missing layout or storage, or an empty band, gives an empty list.
std::vector<QRectF> TextSelectionManager::restingRows(const QRectF &band) const
{
    std::vector<QRectF> rows;
    TextLayoutManager *layout = m_layoutManager.get();
    TextStorage *storage = m_textStorage.get();
    if (!layout || !storage || band.isEmpty())
        return rows;
    const auto lineAt = [&](TextOffset offset) -> std::optional<TextLinePosition> {
        if (offset >= storage->length())
            return layout->lineStorage().last();
        return layout->textLineForOffset(offset);
    };
    // From the top of the line at `first` to the bottom of the one at
    // `last`, clipped to the band.
    const auto add = [&](TextOffset first, TextOffset last) {
        const auto top = lineAt(first);
        const auto bottom = last == first ? top : lineAt(last);
        if (!top || !bottom)
            return;
        // One point is added above and below before clipping. A line at y 100 with height 20 in a
        // band from 0 to 110 gives a row from 99 to 110; a line wholly outside gives y1 <= y0 and
        // is dropped.
        const double y0 = std::max(top->yPos - 1, band.top());
        const double y1 = std::min(bottom->yPos + bottom->height + 1, band.bottom());
        if (y1 > y0)
            rows.emplace_back(band.left(), y0, band.width(), y1 - y0);
    };
    if (lineBackgroundProvider)
        for (const auto &[range, color] : lineBackgroundProvider(band))
            add(range.location, range.location);
    for (const TextSelectionPtr &selection : m_textSelections) {
        if (!selection->isCursor())
            add(selection->range.location, selection->range.end());
        else if (highlightSelectedLine && !lineHighlightActive)
            add(selection->range.location, selection->range.location);
    }
    // The caret line's band glides on its own, at its own pace.
    if (lineHighlightActive) {
        // Uses the displayed position, not the target, because during a glide the band is painted
        // between lines. The margin here is two points.
        const double y0 = std::max(lineHighlightDisplayedY - 2, band.top());
        const double y1 = std::min(lineHighlightDisplayedY + lineHighlightHeight + 2, band.bottom());
        if (y1 > y0)
            rows.emplace_back(band.left(), y0, band.width(), y1 - y0);
    }
    return rows;
}

void TextSelectionManager::drawLineBackgrounds(QPainter &painter, const QRectF &rect,
                                               const std::vector<std::pair<TextRange, QColor>> &entries)
{
    TextLayoutManager *layout = m_layoutManager.get();
    TextStorage *storage = m_textStorage.get();
    const double x = m_edgeInsets.left;
    const double width = frameWidth() - m_edgeInsets.left - m_edgeInsets.right;
    if (width <= 0 || !layout)
        return;
    painter.save();
    // The clip is intersected with the one already set, so it can only narrow the area the caller
    // allowed.
    painter.setClipRect(rect, Qt::IntersectClip);
    for (const auto &[range, color] : entries) {
        std::optional<TextLinePosition> line;
        if (storage && range.location == storage->length())
            line = layout->lineStorage().last();
        else
            line = layout->textLineForOffset(range.location);
        if (!line)
            continue;
        const QRectF band = pixelAligned(QRectF(x, line->yPos, width, line->height));
        if (band.intersects(rect))
            painter.fillRect(band, color);
    }
    painter.restore();
}

void TextSelectionManager::fillSelection(QPainter &painter, const QRectF &rect, TextSelection &selection)
{
    QColor color = selectionBackgroundColor;
    TextView *view = m_textView.data();
    // Without keyboard focus the fill turns grey at half the configured opacity: an alpha of 0.4
    // becomes 0.2. The alpha is set after the grey replaces the colour, or it would be
    // overwritten.
    if (!view || !view->isFirstResponder()) {
        const QColor grey = grayscale(color);
        color = grey;
        color.setAlphaF(selectionBackgroundColor.alphaF() * 0.5);
    }
    std::vector<QRectF> rects;
    // A row glide takes precedence over an edge glide. Both measure from the pivot, so a selection
    // without one is filled at its plain range.
    if (selection.rowGliding && selection.pivot)
        rects = rowGlideRects(rect, selection);
    else if (selection.edgeGliding && selection.pivot)
        rects = edgeGlideRects(rect, selection);
    else
        rects = fillRects(rect, selection);
    // The rectangles were already limited to the painted area, so this is the union of what was
    // drawn in this pass, not necessarily of the whole range.
    selection.boundingRect = rects.empty() ? QRectF() : unionOf(rects);
    if (rects.empty())
        return;
    QPainterPath path;
    // All pieces go into one path with winding fill. Overlapping pieces then merge, where separate
    // fills would darken a translucent colour twice and the odd-even rule would leave holes.
    path.setFillRule(Qt::WindingFill);
    for (const QRectF &piece : rects)
        path.addRect(piece);
    painter.fillPath(path, color);
}

void TextSelectionManager::drawBand(QPainter &painter, const QRectF &rect)
{
    double y = lineHighlightDisplayedY;
    double h = lineHighlightHeight;
    TextLayoutManager *layout = m_layoutManager.get();
    // A band at rest is tied to its line again on every paint, so it follows when lines above
    // change height. During a glide this must not happen, since it would jump the band to its
    // target. The update comes before the highlightSelectedLine test, so the geometry stays
    // current even when nothing is painted.
    if (!lineHighlightGliding && layout && !m_textSelections.empty()) {
        if (const auto line = layout->textLineForOffset(m_textSelections.front()->range.location)) {
            y = line->yPos;
            h = line->height;
            lineHighlightDisplayedY = lineHighlightTargetY = y;
            lineHighlightHeight = lineHighlightTargetHeight = h;
        }
    }
    if (!highlightSelectedLine || h <= 0)
        return;
    const QRectF band = pixelAligned(QRectF(m_edgeInsets.left, y, frameWidth() - m_edgeInsets.left - m_edgeInsets.right - 8, h));
    if (!band.intersects(rect))
        return;
    // The radius is capped at half the height: 5 for a band 20 high, 3 for one 6 high.
    const double radius = std::min(h * 0.5, 5.0);
    QPainterPath path;
    addBand(path, band, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, selectedLineBackgroundColor);
    painter.restore();
}

void TextSelectionManager::drawHighlightedLines(QPainter &painter, const QRectF &rect,
                                                std::vector<std::pair<TextOffset, std::pair<double, double>>> lines)
{
    if (lines.empty())
        return;
    std::sort(lines.begin(), lines.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    const double width = frameWidth() - m_edgeInsets.left - m_edgeInsets.right - 8;
    QPainterPath path;
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool endsRun = i + 1 == lines.size() || lines[i + 1].first != lines[i].first + 1;
        if (!endsRun)
            continue;
        const double top = lines[runStart].second.first;
        const double bottom = lines[i].second.first + lines[i].second.second;
        const QRectF band = pixelAligned(QRectF(m_edgeInsets.left, top, width, bottom - top));
        if (band.intersects(rect))
            addBand(path, band, std::min(lines[runStart].second.second * 0.5, 5.0));
        runStart = i + 1;
    }
    if (path.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, selectedLineBackgroundColor);
    painter.restore();
}

// --- Fill rectangles ---

std::vector<QRectF> TextSelectionManager::fillRects(const QRectF &rect, const TextSelection &selection)
{
    // Cuts the range down to the lines visible in `rect`, then walks their rows and measures each
    // selected piece with the layout's offset rectangles. Returns nothing if layout or storage is
    // missing, if the range misses the visible lines, or if each piece has no area.
    std::vector<QRectF> rects;
    TextLayoutManager *layout = m_layoutManager.get();
    TextStorage *storage = m_textStorage.get();
    if (!layout || !storage)
        return rects;
    const TextRange selected = selection.range;
    const LineStorage &lines = layout->lineStorage();
    const double top = std::max(rect.top(), 0.0);
    // The lower bound is the content height, but at least one estimated line, so an empty document
    // still has a position to look up.
    const double bottom = std::min(std::max(lines.height(), layout->estimateLineHeight()), std::max(rect.bottom(), 0.0));
    const auto first = layout->determineVisiblePosition(lines.getLineAtPosition(top));
    const auto last = layout->determineVisiblePosition(lines.getLineAtPosition(bottom));
    if (!first || !last)
        return rects;
    const TextRange span = TextRange::fromBounds(first->position.range.location, last->position.range.end());
    if (!span.intersects(selected))
        return rects;
    const TextRange inside = span.intersection(selected);

    const HorizontalEdgeInsets insets = layout->edgeInsets();
    const double viewportWidth =
        layout->delegate() ? layout->delegate()->textViewportSize().width() : std::numeric_limits<double>::max();
    const double available = viewportWidth - insets.horizontal();
    double contentWidth = layout->maxLineWidth();
    // With no delegate the viewport width is the largest double, and subtracting ordinary insets
    // from it rounds back to the same value. The comparison therefore recognises the unbounded
    // case and keeps the measured line width.
    if (layout->wrapLines() && available != std::numeric_limits<double>::max())
        contentWidth = available;
    const QRectF clip = rect.intersected(QRectF(insets.left, rect.top(), std::max(contentWidth, available), rect.height()));

    const TextOffset textLength = storage->length();
    auto visibleLines = layout->linesInRange(inside);
    while (const auto visible = visibleLines.nextVisible()) {
        const TextLinePosition &line = visible->position;
        struct Row {
            TextOffset start;
            TextOffset length;
            double y;
            double height;
        };
        std::vector<Row> rows;
        const FragmentStorage &fragments = line.data->lineFragments();
        // A line without fragments counts as a single row covering its whole length and height.
        // Row offsets and y values are relative to the line.
        if (fragments.count() == 0) {
            rows.push_back({0, line.range.length, 0, line.height});
        } else {
            auto fragment = fragments.getLineAtIndex(0);
            while (fragment) {
                rows.push_back({fragment->range.location, fragment->range.length, fragment->yPos, fragment->data->scaledHeight});
                if (fragment->range.end() >= line.range.length || fragment->index + 1 >= fragments.count())
                    break;
                fragment = fragments.getLineAtIndex(fragment->index + 1);
            }
        }
        const bool isLastLine = line.range.end() >= textLength;
        for (const Row &row : rows) {
            const TextOffset fs = line.range.location + row.start;
            const TextOffset fe = fs + row.length;
            TextOffset pieceStart;
            // The piece starts at the row's start if that is selected, else at the selection's
            // start if it falls in this row. For a row 10 to 20, a selection 5 to 15 starts at 10,
            // and 15 to 25 starts at 15; other rows are skipped.
            if (fs >= inside.location && fs < inside.end())
                pieceStart = fs;
            else if (inside.location >= fs && inside.location < fe)
                pieceStart = inside.location;
            else
                continue;
            const TextOffset pieceEnd = std::min(fe, inside.end());
            const auto r1 = layout->rectForOffset(pieceStart);
            if (!r1)
                continue;
            const bool endsAtTextEnd = pieceEnd == textLength && isLastLine && line.range.length > 0 && !lineEndsWithBreak(*storage, line.range);
            QRectF r2;
            // A selection ending inside the row stops at that offset, and so does one reaching the
            // end of a text with no final line break. Otherwise it runs on past the row, and the
            // fill extends to the right edge of the clip. For a row 10 to 20, the range 15 to 18
            // ends at offset 18, while 15 to 25 fills to the edge.
            if (inside.end() < fe || endsAtTextEnd) {
                const auto end = layout->rectForOffset(pieceEnd);
                if (!end)
                    continue;
                r2 = *end;
            } else {
                r2 = QRectF(clip.right(), line.yPos + row.y, 0, row.height);
            }
            const QRectF piece(r1->left(), r1->top(), r2.left() - r1->left(), std::max(r1->height(), r2.height()));
            const QRectF clipped = pixelAligned(piece.intersected(clip));
            if (clipped.width() > 0 && clipped.height() > 0)
                rects.push_back(clipped);
        }
    }
    return rects;
}

std::vector<QRectF> TextSelectionManager::edgeGlideRects(const QRectF &rect, const TextSelection &selection)
{
    // The moving edge is a fractional text offset. Whole characters go through fillRects, and the
    // remaining fraction becomes a strip of the next character's width.
    std::vector<QRectF> rects;
    TextLayoutManager *layout = m_layoutManager.get();
    if (!layout || !selection.pivot)
        return rects;
    const TextOffset pivot = *selection.pivot;
    const double eased = selection.edgeGlideEased;
    auto fillOf = [&](TextRange range) {
        TextSelection probe(range);
        std::vector<QRectF> found = fillRects(rect, probe);
        rects.insert(rects.end(), found.begin(), found.end());
    };
    if (eased >= double(pivot)) {
        // With pivot 10 and an eased offset of 13.25, the range 10 to 13 is filled and a quarter
        // of the character at 13 is added. If offsets 13 and 14 lie on different rows, their x
        // values can't be subtracted, so the strip is left out.
        const auto whole = TextOffset(std::floor(eased));
        fillOf(TextRange(pivot, std::max<TextOffset>(whole - pivot, 0)));
        const auto r1 = layout->rectForOffset(whole);
        const auto r2 = layout->rectForOffset(whole + 1);
        if (r1 && r2 && std::abs(r1->top() - r2->top()) < 1)
            rects.push_back(QRectF(r1->left(), r1->top(), (eased - double(whole)) * (r2->left() - r1->left()), r1->height()));
    } else {
        // Going backwards the offset is rounded up and the strip hangs on the character's right
        // side. With pivot 10 and 6.75, the range 7 to 10 is filled plus the right quarter of the
        // character at 6.
        const auto whole = TextOffset(std::ceil(eased));
        fillOf(TextRange(whole, std::max<TextOffset>(pivot - whole, 0)));
        const auto r1 = layout->rectForOffset(whole - 1);
        const auto r2 = layout->rectForOffset(whole);
        if (r1 && r2 && std::abs(r1->top() - r2->top()) < 1) {
            const double d = (double(whole) - eased) * (r2->left() - r1->left());
            rects.push_back(QRectF(r2->left() - d, r2->top(), d, r2->height()));
        }
    }
    return rects;
}

std::vector<QRectF> TextSelectionManager::rowGlideRects(const QRectF &rect, const TextSelection &selection)
{
    std::vector<QRectF> rects;
    TextLayoutManager *layout = m_layoutManager.get();
    if (!layout || !selection.pivot)
        return rects;
    const TextOffset pivot = *selection.pivot;
    const TextOffset caret = selection.caretLocation();
    const TextOffset from = selection.rowGlideFromOffset;
    const double displacement = selection.rowGlideDisplacement;
    const TextOffset low = std::min(from, caret);
    const TextOffset high = std::max(from, caret);
    const bool caretAtEnd = caret == selection.range.end();

    // The stable part is selected both before and after the move. With pivot 10 and a caret going
    // from 20 to 45, or back from 45 to 20, it is 10 to 20 and the moving part 20 to 45. The clamp
    // gives an empty range when the caret has crossed the pivot.
    const TextRange stable = caretAtEnd ? TextRange(pivot, std::max<TextOffset>(low - pivot, 0))
                                        : TextRange(high, std::max<TextOffset>(pivot - high, 0));
    {
        TextSelection probe(stable);
        rects = fillRects(rect, probe);
    }
    if (displacement <= 0.01)
        return rects;
    TextSelection moving(TextRange(low, high - low));
    const std::vector<QRectF> movingRects = fillRects(rect, moving);
    if (movingRects.empty())
        return rects;
    const auto anchor = layout->rectForOffset(caretAtEnd ? low : high);
    if (!anchor)
        return rects;
    constexpr double kWide = 1000000;
    const double d = anchor->left();
    QRectF bandA;
    QRectF bandB;
    if (caretAtEnd) {
        // With the caret at the end, the edge sweeps downwards. For an anchor at x 100, y 40,
        // height 20 and a displacement of 5, the first band covers y 40 to 45 right of x 100, and
        // the second y 60 to 65 left of it. At 20 the sweep has covered exactly one row's worth of
        // text.
        bandA = QRectF(d, anchor->top(), kWide, displacement);
        bandB = QRectF(d - kWide, anchor->bottom(), kWide, displacement);
    } else {
        bandA = QRectF(d, anchor->bottom() - displacement, kWide, displacement);
        bandB = QRectF(d - kWide, anchor->top() - displacement, kWide, displacement);
    }
    for (const QRectF &piece : movingRects) {
        for (const QRectF &band : {bandA, bandB}) {
            const QRectF cut = piece.intersected(band);
            if (cut.width() > 0.01 && cut.height() > 0.01)
                rects.push_back(cut);
        }
    }
    return rects;
}

} // namespace wordloom
