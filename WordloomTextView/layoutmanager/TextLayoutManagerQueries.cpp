/*
 * Answers geometry questions about laid-out text: which visible lines cover a span, where an
 * offset is drawn, and which offset lies under a point. A stored line is first widened by
 * determineVisiblePosition over attachments that reach into its neighbours, and both iterators
 * step from one widened position to the next through nextVisibleLine. Rectangle queries go from
 * document offset to line, to row, to x position, and add the left inset and row indent last.
 * Lookups by offset or by point wrap a lazily wrapped block before reading its rows, because
 * wrapping changes heights.
 */
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"

#include "WordloomTextView/base/EngineLog.h"
#include "WordloomTextView/render/GeometryUtilities.h"
#include "WordloomTextView/storage/TextBoundaries.h"
#include "WordloomTextView/storage/TextStorage.h"

#include <cmath>

namespace wordloom {

// --- Visible lines ---

std::optional<VisiblePosition> TextLayoutManager::determineVisiblePosition(const std::optional<TextLinePosition> &position)
{
    if (!position)
        return std::nullopt;
    return determineVisiblePositionRecursively({*position, position->index, position->index}, 0);
}

std::optional<VisiblePosition> TextLayoutManager::determineVisiblePositionRecursively(VisiblePosition p, int depth)
{
    // Depths 0 to 9 do work; a call at depth 10 hands back what has been merged so far instead of
    // going deeper.
    if (depth > 9) {
        reportSelfRepair("Visible position recursed for over 10 levels, returning early.");
        return p;
    }
    const std::vector<AnyTextAttachment> overlapping = m_attachments.getAttachmentsOverlapping(p.position.range);
    if (overlapping.empty())
        return p;
    // The first entry supplies the start and the last entry the end, so this relies on the
    // attachments coming in document order.
    const TextOffset first = overlapping.front().range.location;
    const TextOffset end = overlapping.back().range.end();
    TextOffset lower = p.lowerIndex;
    TextOffset upper = p.upperIndex;
    const TextOffset oldEnd = p.position.range.end();
    if (first < p.position.range.location) {
        // The merged position takes on the earlier line's data, y, height and index, while its end
        // stays at oldEnd.
        if (const auto line = m_lineStorage.getLine(first)) {
            p.position.data = line->data;
            p.position.yPos = line->yPos;
            p.position.height = line->height;
            p.position.index = line->index;
            p.position.range = TextRange::fromBounds(line->range.location, oldEnd);
            lower = std::min(lower, line->index);
        }
    }
    if (oldEnd < end) {
        // Growing downwards changes the range and the upper index; data, y and height still belong
        // to the first line.
        if (const auto line = m_lineStorage.getLine(end)) {
            p.position.range = TextRange::fromBounds(p.position.range.location, line->range.end());
            upper = std::max(upper, line->index);
        }
    }
    if (end == p.position.range.end())
        upper = std::min(upper, m_lineStorage.count() - 1);
    // Unchanged indexes mean that no further stored line was taken in, which ends the recursion.
    if (lower == p.lowerIndex && upper == p.upperIndex)
        return p;
    p.lowerIndex = lower;
    p.upperIndex = upper;
    return determineVisiblePositionRecursively(p, depth + 1);
}

template <class First, class Within>
std::optional<VisiblePosition> TextLayoutManager::nextVisibleLine(std::optional<VisiblePosition> &current, First first, Within within)
{
    std::optional<TextLinePosition> line;
    if (!current) {
        line = first(m_lineStorage);
    } else {
        line = m_lineStorage.getLineAtIndex(current->upperIndex + 1);
        if (line && !within(*line))
            line.reset();
    }
    if (!line)
        return std::nullopt;
    auto visible = determineVisiblePosition(line);
    if (visible)
        current = visible;
    return visible;
}

std::optional<VisiblePosition> TextLayoutManager::YPositionIterator::nextVisible()
{
    TextLayoutManager *manager = m_manager.get();
    if (!manager)
        return std::nullopt;
    // A later line starting exactly at m_maxY is left out, while the opening line may start above
    // m_minY.
    return manager->nextVisibleLine(
        currentPosition, [this](const auto &lines) { return lines.getLineAtPosition(m_minY); },
        [this](const TextLinePosition &line) { return line.yPos < m_maxY; });
}

std::optional<TextLinePosition> TextLayoutManager::YPositionIterator::next()
{
    const auto visible = nextVisible();
    return visible ? std::optional(visible->position) : std::nullopt;
}

std::optional<VisiblePosition> TextLayoutManager::RangeIterator::nextVisible()
{
    TextLayoutManager *manager = m_manager.get();
    if (!manager)
        return std::nullopt;
    // The range end is exclusive: for a range from 10 to 20, a later line starting at 20 is not
    // returned.
    return manager->nextVisibleLine(
        currentPosition, [this](const auto &lines) { return lines.getLine(m_range.location); },
        [this](const TextLinePosition &line) { return line.range.location < m_range.end(); });
}

std::optional<TextLinePosition> TextLayoutManager::RangeIterator::next()
{
    const auto visible = nextVisible();
    return visible ? std::optional(visible->position) : std::nullopt;
}

TextLayoutManager::YPositionIterator TextLayoutManager::visibleLines()
{
    if (TextLayoutManagerDelegate *delegate = m_delegate.get()) {
        const QRectF rect = delegate->visibleRect();
        // Negative edges are raised to 0: a visible rectangle from -30 to 400 asks for the lines
        // from 0 to 400.
        return YPositionIterator(this, std::max(rect.top(), 0.0), std::max(rect.bottom(), 0.0));
    }
    return YPositionIterator(this, 0, estimatedHeight());
}

TextLayoutManager::YPositionIterator TextLayoutManager::linesStartingAt(double minY, double maxY)
{
    return YPositionIterator(this, minY, maxY);
}

TextLayoutManager::RangeIterator TextLayoutManager::linesInRange(TextRange range)
{
    return RangeIterator(this, range);
}

// --- Line lookups ---

std::optional<TextLinePosition> TextLayoutManager::textLineForOffset(TextOffset offset)
{
    // Wrapping comes before the lookup, so the position returned carries the heights that result
    // from it.
    wrapLazyBlockAt(offset);
    // The offset just past the last character is given the last line as stored, without the
    // attachment merge.
    if (offset == m_lineStorage.length())
        return m_lineStorage.last();
    const auto visible = determineVisiblePosition(m_lineStorage.getLine(offset));
    return visible ? std::optional(visible->position) : std::nullopt;
}

std::optional<TextLinePosition> TextLayoutManager::textLineForIndex(TextOffset index)
{
    if (index < 0 || index >= m_lineStorage.count())
        return std::nullopt;
    const auto visible = determineVisiblePosition(m_lineStorage.getLineAtIndex(index));
    return visible ? std::optional(visible->position) : std::nullopt;
}

std::optional<TextLinePosition> TextLayoutManager::textLineForPosition(double y)
{
    const auto visible = determineVisiblePosition(m_lineStorage.getLineAtPosition(y));
    return visible ? std::optional(visible->position) : std::nullopt;
}

// --- Geometry ---

double TextLayoutManager::characterXPosition(const LineFragment &fragment, TextOffset offset)
{
    if (TextLayoutManagerRenderDelegate *renderDelegate = m_renderDelegate.get())
        return renderDelegate->characterXPosition(fragment, offset);
    return fragment.characterXPosition(offset);
}

// Narrows the offset step by step, each storage being indexed relative to its parent. Offset 120
// in a line starting at 100 is 20 within the line; in a row starting at 15 it is 5 within the row.
// The content is copied into the result.
std::optional<std::pair<FragmentContent, ContentPosition>> TextLayoutManager::fragmentContentForOffset(TextOffset offset)
{
    const auto line = textLineForOffset(offset);
    if (!line)
        return std::nullopt;
    const auto fragment = line->data->lineFragments().getLine(offset - line->range.location);
    if (!fragment)
        return std::nullopt;
    const auto found = fragment->data->findContent(offset - line->range.location - fragment->range.location);
    if (!found)
        return std::nullopt;
    return std::pair{*found->first, found->second};
}

std::optional<QRectF> TextLayoutManager::rectForOffset(TextOffset offset)
{
    if (offset >= m_lineStorage.length())
        return endOfTextRect();
    wrapLazyBlockAt(offset);
    const auto visible = determineVisiblePosition(m_lineStorage.getLine(offset));
    if (!visible)
        return std::nullopt;
    const TextLinePosition &line = visible->position;
    const auto fragment = line.data->lineFragments().getLine(offset - line.range.location);
    // With no row at this offset there is nothing to measure, so the line's left edge and full
    // height are given with zero width.
    if (!fragment)
        return QRectF(m_edgeInsets.left, line.yPos, 0, line.height);
    TextStorage *storage = m_textStorage.get();
    // Measuring the whole composed character gives both halves of a surrogate pair the same
    // rectangle. Without text the range is empty, so x0 equals x1 and the width is 0.
    const TextRange character = storage && !storage->isEmpty() ? composedCharacterRange(*storage, offset) : TextRange(offset, 0);
    const TextOffset fragmentStart = line.range.location + fragment->range.location;
    // Rows measure from their own start: with the line at 100 and the row at 15, a character from
    // 120 to 122 is measured at 5 and 7.
    const double x0 = characterXPosition(*fragment->data, character.location - fragmentStart);
    const double x1 = characterXPosition(*fragment->data, character.end() - fragmentStart);
    return QRectF(x0 + m_edgeInsets.left + fragment->data->indent, line.yPos + fragment->yPos, x1 - x0, fragment->data->scaledHeight);
}

// Gives a zero-width rectangle where the text ends. An empty last line has no character to
// measure, so its left edge is used; otherwise it is the right edge of the last character, and
// with no lines at all an estimated line height at the top.
std::optional<QRectF> TextLayoutManager::endOfTextRect()
{
    if (const auto last = m_lineStorage.last()) {
        if (last->range.length == 0)
            return QRectF(m_edgeInsets.left, last->yPos, 0, last->height);
        // Stepping back one unit names a real character below the text length, so rectForOffset
        // measures it and does not call back here.
        const auto rect = rectForOffset(last->range.end() - 1);
        if (!rect)
            return std::nullopt;
        return QRectF(rect->right(), rect->top(), 0, rect->height());
    }
    return QRectF(m_edgeInsets.left, 0, 0, estimateLineHeight());
}

std::optional<TextOffset> TextLayoutManager::textOffsetAtPoint(QPointF point)
{
    TextStorage *storage = m_textStorage.get();
    if (point.y() > estimatedHeight())
        return storage ? std::optional(storage->length()) : std::nullopt;
    // An estimated block under the point is wrapped first (the heights
    // below it change, so the point is looked up again).
    for (int round = 0; round < 4; ++round) {
        const auto line = m_lineStorage.getLineAtPosition(point.y());
        if (!line || !line->data || !line->data->typesetter().wrapsLazily())
            break;
        const auto row = line->data->lineFragments().getLineAtPosition(point.y() - line->yPos);
        if (!row || !row->data->estimate)
            break;
        wrapLazyBlockAt(line->range.location + row->range.location);
    }
    const auto visible = determineVisiblePosition(m_lineStorage.getLineAtPosition(point.y()));
    if (!visible)
        return std::nullopt;
    const TextLinePosition &line = visible->position;
    const FragmentStorage &fragments = line.data->lineFragments();
    const auto fragment = fragments.getLineAtPosition(point.y() - line.yPos);
    if (!fragment)
        return std::nullopt;
    const LineFragment &row = *fragment->data;
    const TextOffset rowStart = line.range.location + fragment->range.location;
    if (row.width == 0)
        return rowStart;
    // The point lies at or beyond the right end of the row's text.
    if (row.width <= point.x() - m_edgeInsets.left - row.indent) {
        const TextOffset rowEnd = rowStart + fragment->range.length;
        if (fragment->index == fragments.count() - 1) {
            if (!storage || fragment->range.length == 0)
                return rowEnd;
            // In the line's last row the offset goes before the line ending, which may be two
            // units long, hence the look at both units. A row from 10 to 14 ending in CR LF gives
            // 12.
            const char16_t last = storage->characterAt(rowEnd - 1);
            const char16_t beforeLast = fragment->range.length >= 2 ? storage->characterAt(rowEnd - 2) : u'\0';
            const auto ending = lineEndingOfLastUnits(beforeLast, last);
            return rowEnd - (ending ? lineEndingLength(*ending) : 0);
        }
        if (!storage)
            return std::nullopt;
        // rowEnd is also the first offset of the next row, so the start of this row's last
        // composed character is returned to stay on the row.
        return composedCharacterRange(*storage, rowEnd - 1).location;
    }
    // Points in the left inset or indent count as x = 0, the start of the row.
    const double x = std::max(point.x() - m_edgeInsets.left - row.indent, 0.0);
    const auto found = row.findContentAtX(x);
    if (!found)
        return std::nullopt;
    const auto &[content, position] = *found;
    if (content->attachment())
        return rowStart + position.offset;
    // The shaped line counts from its own string, so runStart is taken off. With position.offset
    // 4, runStart 30 and index 33, the result is rowStart + 7.
    const TextOffset index = content->textLine()->stringIndexForPosition(x - position.xPos);
    return rowStart + position.offset + (index - content->runStart);
}

std::vector<QRectF> TextLayoutManager::rectsFor(TextRange range)
{
    std::vector<QRectF> rects;
    TextStorage *storage = m_textStorage.get();
    if (range.length == 0 || !storage || storage->length() < range.end())
        return rects;
    const TextOffset start = composedCharacterRange(*storage, range.location).location;
    // The last unit inside the range is the one widened; range.end() itself may already belong to
    // the next character, which would then be included.
    const TextOffset end = composedCharacterRange(*storage, range.end() - 1).end();
    RangeIterator lines = linesInRange(range);
    while (const auto visible = lines.nextVisible()) {
        const TextLinePosition &line = visible->position;
        // Clipped to the line: a range that began on an earlier line covers
        // this one from its start.
        const TextOffset relativeStart = std::max<TextOffset>(start - line.range.location, 0);
        // For a range from 90 to 120 and a line from 100 to 150, the relative bounds are 0 and 20.
        const TextOffset relativeEnd = std::min(end - line.range.location, line.range.length);
        const FragmentStorage &fragments = line.data->lineFragments();
        auto fragment = fragments.getLine(relativeStart);
        while (fragment) {
            const TextOffset fragmentStart = fragment->range.location;
            const TextOffset fragmentEnd = fragment->range.end();
            const TextOffset partStart = std::max(relativeStart, fragmentStart);
            const TextOffset partEnd = std::min(relativeEnd, fragmentEnd);
            if (partStart < partEnd) {
                const LineFragment &row = *fragment->data;
                const double x0 = characterXPosition(row, partStart - fragmentStart);
                const double x1 = characterXPosition(row, partEnd - fragmentStart);
                // Rounding can close up a sliver: edges at 1.6 and 2.3 both become 2, and the part
                // is dropped for its zero width.
                const QRectF rounded = pixelAligned(QRectF(x0, 0, x1 - x0, row.scaledHeight));
                if (rounded.width() > 0)
                    rects.push_back(QRectF(rounded.left() + m_edgeInsets.left + row.indent, line.yPos + fragment->yPos, rounded.width(),
                                           rounded.height()));
            }
            if (fragmentEnd >= relativeEnd)
                break;
            fragment = fragments.getLineAtIndex(fragment->index + 1);
        }
    }
    return rects;
}

// Traces the row rectangles as one closed outline. Right corners are appended from top to bottom
// and left corners are put in front, so the left side runs from the bottom row up and the right
// side back down. Finished paths are kept for repeated requests with the same points and radius.
std::optional<QPainterPath> TextLayoutManager::roundedPathForRange(TextRange range, double cornerRadius)
{
    const TextOffset storageLength = m_textStorage ? m_textStorage->length() : 0;
    if (std::min(storageLength - range.location, range.length) <= 0) {
        const auto rect = endOfTextRect();
        if (!rect)
            return std::nullopt;
        QPainterPath path;
        path.addRect(*rect);
        return path;
    }
    std::vector<QPointF> left;
    std::vector<QPointF> right;
    for (const QRectF &rect : rectsFor(range)) {
        right.push_back(rect.topRight());
        right.push_back(rect.bottomRight());
        left.insert(left.begin(), {rect.bottomLeft(), rect.topLeft()});
    }
    std::vector<QPointF> points = left;
    points.insert(points.end(), right.begin(), right.end());
    if (points.empty())
        return std::nullopt;
    for (const QPointF &point : points) {
        if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
            return std::nullopt;
    }
    // Repeating the first point marks the polygon as closed for roundedPolygonPath. It has to
    // happen before the search, because the kept points include the repeat.
    points.push_back(points.front());
    for (const RoundedPath &made : m_roundedPaths)
        if (made.cornerRadius == cornerRadius && made.points == points)
            return made.path;
    constexpr std::size_t kKeptPaths = 8;
    QPainterPath path = roundedPolygonPath(points, cornerRadius);
    // The points are moved away here, after the path was built from them; the path is copied,
    // since it is still returned below.
    RoundedPath made{std::move(points), cornerRadius, path};
    if (m_roundedPaths.size() < kKeptPaths) {
        m_roundedPaths.push_back(std::move(made));
    } else {
        // Once all eight slots are full they are overwritten in turn, slot 7 being followed by
        // slot 0.
        m_roundedPaths[m_nextRoundedPath] = std::move(made);
        m_nextRoundedPath = (m_nextRoundedPath + 1) % kKeptPaths;
    }
    return path;
}

} // namespace wordloom
