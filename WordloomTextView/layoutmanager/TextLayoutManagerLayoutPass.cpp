#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/layout/ShapedLine.h"
#include "WordloomTextView/timing/EngineClock.h"

#include "WordloomTextView/base/EngineLog.h"
#include "WordloomTextView/storage/TextStorage.h"

#include <algorithm>
#include <limits>

namespace wordloom {

namespace {
constexpr double kVerticalGlideEpsilon = 0.5;

// Marks the layout pass as running for its whole walk, and refuses a pass
// started from inside it (a delegate callback made during the walk).
class LayoutPassGuard {
public:
    explicit LayoutPassGuard(bool &flag) : m_flag(flag), m_acquired(!flag) { m_flag = true; }
    ~LayoutPassGuard()
    {
        if (m_acquired)
            m_flag = false;
    }
    bool acquired() const { return m_acquired; }

private:
    bool &m_flag;
    bool m_acquired;
};
} // namespace

FragmentViewHost *TextLayoutManager::fragmentHost() const
{
    if (FragmentViewHost *host = m_fragmentView.get())
        return host;
    return m_layoutView.get();
}

void TextLayoutManager::markFramesInFragmentView(const QRectF &oldFrame, const QRectF &newFrame)
{
    FragmentViewHost *host = m_fragmentView.get();
    // A held host marks moves itself, once they are over.
    if (host && host != static_cast<FragmentViewHost *>(m_layoutView.get()) && !host->holdsMoveMarks())
        host->setNeedsDisplayInRect(oldFrame.united(newFrame));
}

QPointF TextLayoutManager::fragmentViewOrigin(const LineFragment &fragment, double restY) const
{
    double y = restY;
    if (m_verticalGlide && restY >= m_verticalGlide->thresholdY - kVerticalGlideEpsilon)
        y += m_verticalGlide->drawnOffset();
    return QPointF(m_edgeInsets.left + fragment.indent, y);
}

void TextLayoutManager::layoutLines(std::optional<QRectF> rect)
{
    if (!rect) {
        TextLayoutManagerDelegate *delegate = m_delegate.get();
        if (!delegate)
            return;
        rect = delegate->visibleRect();
    }
    TextStorage *storage = m_textStorage.get();
    if (transactionCounter > 0 || !storage)
        return;

    double startingHeight = 0;
    double largestWidth = 0;
    double yAdjustment = 0;
    {
        LayoutPassGuard guard(m_inLayoutPass);
        if (!guard.acquired()) {
            qCWarning(engineLog) << "A layout pass was started from inside a layout pass; ignored.";
            return;
        }
        const double minY = std::max(rect->top() - m_verticalLayoutPadding, 0.0);
        const double maxY = std::max(rect->bottom() + m_verticalLayoutPadding, 0.0);
        startingHeight = m_lineStorage.height();
        const bool forceLayout = m_needsLayout && !suppressResizeForceLayout;
        // Sized for the lines shown last time, so a pass over a screen of
        // them does not grow and rehash the sets as it goes.
        std::unordered_set<ObjectId> newVisibleLineIds;
        newVisibleLineIds.reserve(m_visibleLineIds.size() + 8);
        std::unordered_set<ObjectId> usedFragmentIds;
        usedFragmentIds.reserve(m_viewReuseQueue.usedViews.size() + 8);
        largestWidth = m_maxLineWidth;
        bool linesMoved = false;
        const double width = maxLineLayoutWidth();
        // What the view shows stays in place, whatever part the pass lays out.
        const TextLayoutManagerDelegate *shown = m_delegate.get();
        const QRectF viewRect = shown ? shown->visibleRect() : *rect;

        bool heightsChanged = false;
        auto applyHeight = [&](const TextLinePosition &line, double lineHeight) {
            if (lineHeight == line.height)
                return;
            m_lineStorage.update(line.range.location, 0, lineHeight - line.height);
            if (line.yPos < minY)
                yAdjustment += lineHeight - line.height;
            linesMoved = true;
            heightsChanged = true;
        };

        // Lines the pass has typeset already, before it turned to the walk.
        std::vector<const TextLine *> laidOutAlone;
        bool placedLazyRows = false;
        auto layOutShownLine = [&](const VisiblePosition &visible) {
            const TextLinePosition &line = visible.position;
            TextLine &textLine = *line.data;
            if (width < std::numeric_limits<double>::max() && line.range.length > Typesetter::deferredShapingLength) {
                // A long wrapped line: only its blocks near the band are
                // wrapped, and what the view shows of it stays in place.
                placedLazyRows = true;
                const auto anchor = lazyAnchor(line, viewRect.top(), viewRect.bottom());
                const double heightBefore = line.height;
                if (forceLayout || textLine.needsLayout(width) || !textLine.typesetter().wrapsLazily() ||
                    textLine.lineFragments().length() != line.range.length) {
                    typesetLine(line, *storage, width);
                    const double delta = textLine.lineFragments().height() - line.height;
                    if (delta != 0)
                        m_lineStorage.update(line.range.location, 0, delta);
                }
                const double shift = layOutLazyRows(line, anchor, heightBefore, minY, maxY);
                largestWidth = std::max(largestWidth, placeLazyRows(visible, minY + shift, maxY + shift, usedFragmentIds));
                yAdjustment += shift;
                if (textLine.lineFragments().height() != heightBefore)
                    linesMoved = true;
                newVisibleLineIds.insert(textLine.id);
                return;
            }
            if (std::find(laidOutAlone.begin(), laidOutAlone.end(), &textLine) != laidOutAlone.end()) {
                // Typeset and placed where it is; its height is in the
                // storage. As a freshly marked line it moves what follows.
                const auto [lineWidth, lineHeight] = layoutLine(visible, *storage, minY, maxY, width, usedFragmentIds, false);
                applyHeight(line, lineHeight);
                linesMoved = true;
                largestWidth = std::max(largestWidth, lineWidth);
                newVisibleLineIds.insert(textLine.id);
                return;
            }
            const double fragmentsHeight = textLine.lineFragments().height();
            const bool fullLayout = forceLayout || textLine.needsLayout(width) || !m_visibleLineIds.contains(textLine.id) ||
                                    fragmentsHeight != line.height;
            if (fullLayout) {
                const auto [lineWidth, lineHeight] = layoutLine(visible, *storage, minY, maxY, width, usedFragmentIds);
                applyHeight(line, lineHeight);
                if (fragmentsHeight != line.height)
                    linesMoved = true;
                largestWidth = std::max(largestWidth, lineWidth);
            } else if (m_placeEveryLine) {
                const auto [lineWidth, lineHeight] = layoutLine(visible, *storage, minY, maxY, width, usedFragmentIds, false);
                applyHeight(line, lineHeight);
                largestWidth = std::max(largestWidth, lineWidth);
            } else if ((linesMoved || yAdjustment > 0) && repositionFragmentViews(visible, minY, maxY)) {
                const auto [lineWidth, lineHeight] = layoutLine(visible, *storage, minY, maxY, width, usedFragmentIds);
                applyHeight(line, lineHeight);
                largestWidth = std::max(largestWidth, lineWidth);
            } else {
                // Unchanged: confirm the views of the fragments in range.
                const double relativeMin = std::max(minY - line.yPos, 0.0);
                const double relativeMax = std::max(relativeMin, maxY - line.yPos);
                for (const auto &fragment : textLine.lineFragments().linesStartingAt(relativeMin, relativeMax)) {
                    if (!m_viewReuseQueue.getView(fragment.data->id)) {
                        fragment.data->documentRange = {line.range.location + fragment.range.location, fragment.range.length};
                        layoutFragmentView(visible, fragment, line.yPos + fragment.yPos);
                    }
                    usedFragmentIds.insert(fragment.data->id);
                }
            }
            newVisibleLineIds.insert(textLine.id);
        };

        // Only some lines were marked since the last pass, and nothing else
        // changed: those lines are laid out alone. The lines between them
        // are as the last pass left them. A line whose height changes moves
        // the lines below it, and the walk takes over from there.
        bool walk = true;
        if (const auto alone = linesToLayOutAlone(minY, maxY, width, forceLayout)) {
            walk = false;
            for (const VisiblePosition &visible : *alone) {
                layOutShownLine(visible);
                laidOutAlone.push_back(visible.position.data.get());
                if (heightsChanged || yAdjustment != 0) {
                    walk = true;
                    break;
                }
            }
            if (!walk) {
                for (const ObjectId &dropped : m_markedSincePass.droppedFragments) {
                    if (!usedFragmentIds.contains(dropped))
                        m_viewReuseQueue.enqueueView(dropped);
                }
                // After a line typeset again, the walk tells the rows of
                // the shown lines below it their offsets, which an edit
                // inside a line moved.
                if (m_markedSincePass.shiftedAfter && !alone->empty())
                    noteShownRowOffsetsBelow(alone->front().position, maxY);
            } else {
                linesMoved = false;
            }
        }

        if (walk) {
            YPositionIterator lines = linesStartingAt(minY, maxY);
            while (const auto visible = lines.nextVisible()) {
                if (!(visible->position.yPos < maxY))
                    continue;
                ++m_walkedLineCount;
                layOutShownLine(*visible);
            }
            m_viewReuseQueue.enqueueViewsNotIn(usedFragmentIds);
            m_visibleLineIds = std::move(newVisibleLineIds);
        }
        m_needsLayout = false;
        rememberPass(minY, maxY, width, placedLazyRows);
    }

    // Told only after the walk, so the delegate may start a new pass.
    if (largestWidth > m_maxLineWidth) {
        m_maxLineWidth = largestWidth;
        if (TextLayoutManagerDelegate *delegate = m_delegate.get())
            delegate->layoutManagerMaxWidthDidChange(largestWidth + m_edgeInsets.left + m_edgeInsets.right);
    }
    if (yAdjustment != 0) {
        if (TextLayoutManagerDelegate *delegate = m_delegate.get())
            delegate->layoutManagerYAdjustment(yAdjustment);
    }
    const double height = m_lineStorage.height();
    TextLayoutView *view = m_layoutView.get();
    if (!(height == startingHeight && view && view->frameHeight() == height)) {
        if (TextLayoutManagerDelegate *delegate = m_delegate.get())
            delegate->layoutManagerHeightDidUpdate(height);
    }
}

std::optional<std::vector<VisiblePosition>> TextLayoutManager::linesToLayOutAlone(double minY, double maxY, double width, bool forceLayout)
{
    const MarkedSincePass &marked = m_markedSincePass;
    if (!marked.valid || marked.overflow || forceLayout || m_placeEveryLine || m_verticalGlide)
        return std::nullopt;
    // The walk places rows by their y alone: a sideways scroll changes
    // nothing it does (the view's rect matters to long lines only, which
    // are placed by every pass).
    if (marked.minY != minY || marked.maxY != maxY || marked.width != width)
        return std::nullopt;
    // No line moved, grew or changed length, and every line marked since
    // was marked here, for an invalidated range.
    if (marked.lineChanges != m_lineStorage.changes() || TextLine::layoutMarkCount() - marked.layoutMarks != marked.marksMade)
        return std::nullopt;
    // An attachment joins lines into one shown line; the walk finds them.
    if (!m_attachments.orderedAttachments().empty())
        return std::nullopt;
    std::vector<std::pair<TextOffset, const TextLine *>> lines = marked.lines;
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    std::vector<VisiblePosition> alone;
    alone.reserve(lines.size());
    for (const auto &[location, textLine] : lines) {
        const auto line = m_lineStorage.getLine(location);
        if (!line || line->range.location != location || line->data.get() != textLine)
            return std::nullopt;
        if (!m_visibleLineIds.contains(line->data->id)) {
            // Outside the band it waits, as the walk would leave it.
            if (line->yPos < maxY && line->yPos + line->height > minY)
                return std::nullopt;
            continue;
        }
        if (!(line->yPos < maxY) || (width < std::numeric_limits<double>::max() && line->range.length > Typesetter::deferredShapingLength))
            return std::nullopt;
        alone.push_back({*line, line->index, line->index});
    }
    // The walk places every shown line again after a line it types again,
    // and so takes a gliding line back to rest; one that glides alone is
    // left to the walk. With nothing to type, the walk places nothing.
    for (const auto &[lineId, glide] : m_fragmentGlides) {
        if (alone.empty())
            break;
        if (!m_visibleLineIds.contains(lineId))
            continue;
        if (std::none_of(alone.begin(), alone.end(), [&](const VisiblePosition &visible) { return visible.position.data->id == lineId; }))
            return std::nullopt;
    }
    return alone;
}

void TextLayoutManager::rememberPass(double minY, double maxY, double width, bool placedLazyRows)
{
    MarkedSincePass &marked = m_markedSincePass;
    // Long lines wrapped block by block are placed by every pass.
    marked.valid = !placedLazyRows;
    marked.overflow = false;
    marked.minY = minY;
    marked.maxY = maxY;
    marked.width = width;
    marked.lineChanges = m_lineStorage.changes();
    marked.layoutMarks = TextLine::layoutMarkCount();
    marked.marksMade = 0;
    marked.lines.clear();
    marked.droppedFragments.clear();
    marked.droppedRows.clear();
    marked.shiftedAfter.reset();
}

void TextLayoutManager::noteShownRowOffsetsBelow(const TextLinePosition &above, double maxY)
{
    for (auto line = m_lineStorage.getLineAtIndex(above.index + 1); line && line->yPos < maxY;
         line = m_lineStorage.getLineAtIndex(line->index + 1)) {
        const FragmentStorage &fragments = line->data->lineFragments();
        for (auto row = fragments.first(); row; row = fragments.getLineAtIndex(row->index + 1)) {
            row->data->documentRange = {line->range.location + row->range.location, row->range.length};
            if (row->range.end() >= fragments.length())
                break;
        }
    }
}

std::pair<double, double> TextLayoutManager::layoutLine(const VisiblePosition &visible, TextStorage &storage, double minY, double maxY,
                                                         double width, std::unordered_set<ObjectId> &usedFragmentIds, bool typeset)
{
    const TextLinePosition &line = visible.position;
    if (typeset)
        typesetLine(line, storage, width);

    if (line.range.length == 0)
        return {0, estimateLineHeight()};

    double height = 0;
    double widest = 0;
    const FragmentStorage &fragments = line.data->lineFragments();
    auto fragment = fragments.getLine(0);
    while (fragment) {
        LineFragment &row = *fragment->data;
        row.documentRange = {line.range.location + fragment->range.location, fragment->range.length};
        const double y = line.yPos + fragment->yPos;
        if (maxY > y && minY < y + row.scaledHeight) {
            layoutFragmentView(visible, *fragment, y);
            usedFragmentIds.insert(row.id);
        }
        height += row.scaledHeight;
        widest = std::max(widest, row.width);
        if (fragment->range.end() >= fragments.length())
            break;
        fragment = fragments.getLineAtIndex(fragment->index + 1);
    }
    return {widest, height};
}

void TextLayoutManager::typesetLine(const TextLinePosition &line, TextStorage &storage, double width)
{
    DisplayData displayData;
    displayData.maxWidth = width;
    displayData.lineHeightMultiplier = m_lineHeightMultiplier;
    displayData.estimatedLineHeight = estimateLineHeight();
    displayData.breakStrategy = m_lineBreakStrategy;
    displayData.wrapIndentUnit = m_wrapIndentUnit;
    const std::optional<MarkedRanges> marked = m_markedTextManager.markedRangesIn(line.range);
    const std::vector<AnyTextAttachment> attachments = m_attachments.getAttachmentsStartingIn(line.range);
    // A line of one row, typeset again as one row: what its new row draws
    // as the old one did is not drawn again (the view of the old row is
    // handed the new one in layoutFragmentView).
    std::shared_ptr<LineFragment> before;
    if (line.data->lineFragments().count() == 1) {
        if (const auto row = line.data->lineFragments().first())
            before = row->data;
    } else if (line.data->lineFragments().count() == 0) {
        for (const auto &[marked, row] : m_markedSincePass.droppedRows)
            if (marked == line.data.get())
                before = row;
    }
    if (TextLayoutManagerRenderDelegate *renderDelegate = m_renderDelegate.get())
        renderDelegate->prepareForDisplay(*line.data, displayData, line.range, storage, marked, attachments);
    else
        line.data->prepareForDisplay(displayData, line.range, storage, marked, attachments);
    rememberDeferredLine(line.data);
    if (before && !m_renderer.invisibleCharacterDelegate() && line.data->lineFragments().count() == 1) {
        if (const auto row = line.data->lineFragments().first(); row && row->data != before) {
            LineFragment &now = *row->data;
            // The old row's pixels left of its glide's split are at rest;
            // past it they were drawn shifted.
            double drawn = sameDrawingWidth(now, *before);
            if (before->glideOffsetX != 0)
                drawn = before->glideSplitX > 0 ? std::min(drawn, before->glideSplitX + std::min(before->glideOffsetX, 0.0)) : 0;
            if (drawn > 0) {
                now.replaced = before->id;
                now.drawnLeftOf = drawn;
            }
        }
    }
    if (line.data->typesetter().usesEstimatedWidths())
        settleEstimatedWidthsLater();
    ++m_typesetCount;
}

void TextLayoutManager::settleEstimatedWidthsLater()
{
    if (m_settleTimer && m_settleTimer->isPending())
        return;
    WeakRef<TextLayoutManager> self(this);
    m_settleTimer = EngineClock::shared().schedule(0, [self] {
        if (TextLayoutManager *manager = self.get())
            manager->settleEstimatedWidths();
    });
}

void TextLayoutManager::settleEstimatedWidths()
{
    // A slice short enough that typing and scrolling go on meanwhile.
    constexpr double kSlice = 0.012;
    if (!ShapedLine::measurePendingAdvances(kSlice)) {
        settleEstimatedWidthsLater();
        return;
    }
    bool any = false;
    std::erase_if(m_deferredLines, [](const auto &entry) { return entry.second.expired(); });
    for (const auto &[weakLine, weakText] : m_deferredLines) {
        const std::shared_ptr<TextLine> line = weakLine.lock();
        if (line && !line->needsLayoutFlag() && line->typesetter().usesEstimatedWidths()) {
            line->setNeedsLayout();
            any = true;
        }
    }
    if (TextLayoutView *view = m_layoutView.get(); any && view)
        view->setNeedsLayout();
}

std::optional<TextLayoutManager::LazyAnchor> TextLayoutManager::lazyAnchor(const TextLinePosition &line, double top, double bottom) const
{
    if (!(line.yPos < top))
        return std::nullopt; // its start is in view: nothing above it moves
    if (line.yPos + line.height <= top)
        return LazyAnchor{0, 0, true};
    const FragmentStorage &fragments = line.data->lineFragments();
    const double relativeTop = top - line.yPos;
    if (fragments.isEmpty() || fragments.length() != line.range.length) {
        // Not typeset (or typeset for other text): the text as far into the
        // line as the top is into its height.
        const double fraction = line.height > 0 ? std::clamp(relativeTop / line.height, 0.0, 1.0) : 0;
        return LazyAnchor{std::min(line.range.length - 1, TextOffset(fraction * double(line.range.length))), top, false};
    }
    for (auto row = fragments.getLineAtPosition(relativeTop); row && row->yPos < bottom - line.yPos;
         row = fragments.getLineAtIndex(row->index + 1)) {
        if (!row->data->estimate)
            return LazyAnchor{row->range.location, line.yPos + row->yPos, false};
    }
    const auto row = fragments.getLineAtPosition(relativeTop);
    if (!row)
        return std::nullopt;
    const double fraction = row->height > 0 ? std::clamp((relativeTop - row->yPos) / row->height, 0.0, 1.0) : 0;
    const TextOffset offset = row->range.location + std::min(row->range.length - 1, TextOffset(fraction * double(row->range.length)));
    return LazyAnchor{offset, top, false};
}

double TextLayoutManager::layOutLazyRows(const TextLinePosition &line, const std::optional<LazyAnchor> &anchor, double heightBefore,
                                         double minY, double maxY)
{
    Typesetter &typesetter = line.data->typesetter();
    const FragmentStorage &fragments = line.data->lineFragments();
    auto shiftNow = [&] {
        if (!anchor)
            return 0.0;
        if (anchor->aboveView)
            return fragments.height() - heightBefore;
        const auto row = fragments.getLine(anchor->offset);
        return row ? line.yPos + row->yPos - anchor->y : 0.0;
    };
    double shift = shiftNow();
    // Each block wrapped changes the heights below it: the band is walked
    // again, moved with the text kept in place, until it meets no estimate.
    for (int round = 0; round < 16; ++round) {
        std::vector<TextOffset> estimates;
        for (auto row = fragments.getLineAtPosition(std::max(0.0, minY + shift - line.yPos)); row && line.yPos + row->yPos < maxY + shift;
             row = fragments.getLineAtIndex(row->index + 1)) {
            if (row->data->estimate)
                estimates.push_back(row->range.location);
            if (row->range.end() >= fragments.length())
                break;
        }
        if (estimates.empty())
            break;
        double delta = 0;
        for (const TextOffset offset : estimates)
            delta += typesetter.layOutBlockAt(offset);
        if (delta != 0)
            m_lineStorage.update(line.range.location, 0, delta);
        shift = shiftNow();
    }
    return shift;
}

double TextLayoutManager::placeLazyRows(const VisiblePosition &visible, double minY, double maxY, std::unordered_set<ObjectId> &usedFragmentIds)
{
    const TextLinePosition &line = visible.position;
    const FragmentStorage &fragments = line.data->lineFragments();
    double widest = 0;
    std::optional<TextRange> shown;
    for (auto row = fragments.getLineAtPosition(std::max(0.0, minY - line.yPos)); row && line.yPos + row->yPos < maxY;
         row = fragments.getLineAtIndex(row->index + 1)) {
        shown = shown ? shown->united(row->range) : row->range;
        LineFragment &fragment = *row->data;
        fragment.documentRange = {line.range.location + row->range.location, row->range.length};
        if (!fragment.estimate) {
            layoutFragmentView(visible, *row, line.yPos + row->yPos);
            usedFragmentIds.insert(fragment.id);
            widest = std::max(widest, fragment.width);
        }
        if (row->range.end() >= fragments.length())
            break;
    }
    if (shown)
        line.data->typesetter().noteShown(*shown);
    return widest;
}

void TextLayoutManager::wrapLazyBlockAt(TextOffset offset)
{
    auto line = offset >= m_lineStorage.length() ? m_lineStorage.last() : m_lineStorage.getLine(offset);
    if (!line || !line->data || !line->data->typesetter().wrapsLazily() || line->range.length == 0)
        return;
    const TextOffset inLine = std::clamp<TextOffset>(offset - line->range.location, 0, line->range.length - 1);
    const auto row = line->data->lineFragments().getLine(inLine);
    if (!row || !row->data->estimate)
        return;
    const double rowBottom = line->yPos + row->yPos + row->height;
    const double delta = line->data->typesetter().layOutBlockAt(inLine);
    if (delta == 0)
        return;
    m_lineStorage.update(line->range.location, 0, delta);
    TextLayoutManagerDelegate *delegate = m_delegate.get();
    if (!delegate || m_inLayoutPass)
        return;
    delegate->layoutManagerHeightDidUpdate(m_lineStorage.height());
    // A block wrapped above the view moves what the view shows: the view
    // follows it.
    if (rowBottom <= delegate->visibleRect().top())
        delegate->layoutManagerYAdjustment(delta);
}

void TextLayoutManager::forceLayoutKeepingTypesetting()
{
    if (transactionCounter > 0)
        return;
    TextLayoutManagerDelegate *delegate = m_delegate.get();
    if (!delegate || delegate->visibleRect().isEmpty())
        return;
    m_placeEveryLine = true;
    layoutLines(delegate->visibleRect());
    m_placeEveryLine = false;
    if (m_visibleLineIds.empty())
        repairLayoutIfBroken(); // nothing became visible: the full forced layout mends it
}

void TextLayoutManager::layoutFragmentView(const VisiblePosition &visible, const FragmentStorage::TextLinePosition &fragment, double yPos)
{
    const TextLinePosition &line = visible.position;
    LineFragment &row = *fragment.data;
    LineFragmentView *view = m_viewReuseQueue.getOrCreateView(row.id, [&]() -> std::unique_ptr<LineFragmentView> {
        if (TextLayoutManagerRenderDelegate *renderDelegate = m_renderDelegate.get())
            return renderDelegate->lineFragmentView(row);
        return std::make_unique<LineFragmentView>();
    });
    // A view that already shows this very fragment and only stays or moves
    // has nothing new to draw: a move marks the frames it leaves and enters
    // itself. Any other view draws its fragment anew.
    const bool showsItAlready = view->superview() == fragmentHost() && !view->isHidden() &&
                                view->lineFragment() == fragment.data && view->renderer() == &m_renderer;
    // Another fragment's view goes straight to its new frame: sized first
    // where it was (a spare view at the document's top), it would mark that
    // place too.
    const QRectF frame(fragmentViewOrigin(row, yPos), QSizeF(row.width, row.scaledHeight));
    // The row typeset again over one shown in the same place: the old
    // row's view leaves quietly and the new one marks only what it draws
    // differently, from where the two part to the farther right edge.
    LineFragmentView *replaced = nullptr;
    if (!showsItAlready && !row.replaced.isNull() && row.drawnLeftOf > 0)
        if (LineFragmentView *old = m_viewReuseQueue.getView(row.replaced); old && old != view && !old->isHidden() &&
                                                                             old->superview() == fragmentHost() &&
                                                                             !fragmentHost()->holdsMoveMarks() &&
                                                                             old->frame().topLeft() == frame.topLeft() &&
                                                                             old->frame().height() == frame.height())
            replaced = old;
    if (replaced) {
        const double left = frame.left() + row.drawnLeftOf;
        const double right = std::max(replaced->frame().right(), frame.right()) + 2;
        replaced->setFrameRedrawing(QRectF(), QRectF());
        view->setFrameRedrawing(frame, QRectF());
        view->setLineFragment(fragment.data, {line.range.location + fragment.range.location, fragment.range.length}, &m_renderer);
        view->addToHostAtBack(fragmentHost());
        view->setFrameRedrawing(frame, QRectF(left, frame.y(), std::max(right - left, 0.0), frame.height()));
    } else {
        if (!showsItAlready)
            view->setFrame(frame);
        view->setLineFragment(fragment.data, {line.range.location + fragment.range.location, fragment.range.length}, &m_renderer);
        view->setFrameOrigin(fragmentViewOrigin(row, yPos));
        view->addToHostAtBack(fragmentHost());
    }
    if (!showsItAlready && !replaced) {
        view->setNeedsDisplay();
        markFramesInFragmentView(view->frame(), view->frame());
    }

    const auto glide = m_fragmentGlides.find(line.data->id);
    if (glide != m_fragmentGlides.end()) {
        const auto first = line.data->lineFragments().first();
        if (first && first->data->id == row.id)
            applyFragmentGlide(*line.data, glide->second);
    }
}

bool TextLayoutManager::repositionFragmentViews(const VisiblePosition &visible, double minY, double maxY, bool pixelsMoved)
{
    const TextLinePosition &line = visible.position;
    const FragmentStorage &fragments = line.data->lineFragments();
    auto fragment = fragments.getLine(0);
    while (fragment) {
        LineFragment &row = *fragment->data;
        const double y = line.yPos + fragment->yPos;
        if (LineFragmentView *view = m_viewReuseQueue.getView(row.id)) {
            row.documentRange = {line.range.location + fragment->range.location, fragment->range.length};
            const QPointF origin = fragmentViewOrigin(row, y);
            const QRectF oldFrame = view->frame();
            if (oldFrame.topLeft() == origin) {
            } else if (pixelsMoved) {
                view->setFrameRedrawing(QRectF(origin, oldFrame.size()), QRectF());
            } else {
                view->setFrameOrigin(origin);
                markFramesInFragmentView(oldFrame, view->frame());
            }
        } else if (maxY > y && minY < y + row.scaledHeight) {
            return true;
        }
        if (fragment->range.end() >= fragments.length())
            break;
        fragment = fragments.getLineAtIndex(fragment->index + 1);
    }
    return false;
}

} // namespace wordloom
