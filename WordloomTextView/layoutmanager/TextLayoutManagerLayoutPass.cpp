#include "WordloomTextView/layoutmanager/TextLayoutManager.h"

#include "WordloomTextView/base/EngineLog.h"
#include "WordloomTextView/storage/TextStorage.h"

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
    if (host && host != static_cast<FragmentViewHost *>(m_layoutView.get()))
        host->setNeedsDisplayInRect(oldFrame.united(newFrame));
}

QPointF TextLayoutManager::fragmentViewOrigin(const LineFragment &fragment, double restY) const
{
    double y = restY;
    if (m_verticalGlide && restY >= m_verticalGlide->thresholdY - kVerticalGlideEpsilon)
        y += m_verticalGlide->offsetY;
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
        std::unordered_set<ObjectId> newVisibleLineIds;
        std::unordered_set<ObjectId> usedFragmentIds;
        largestWidth = m_maxLineWidth;
        bool linesMoved = false;
        const double width = maxLineLayoutWidth();

        auto applyHeight = [&](const TextLinePosition &line, double lineHeight) {
            if (lineHeight == line.height)
                return;
            m_lineStorage.update(line.range.location, 0, lineHeight - line.height);
            if (line.yPos < minY)
                yAdjustment += lineHeight - line.height;
            linesMoved = true;
        };

        YPositionIterator lines = linesStartingAt(minY, maxY);
        while (const auto visible = lines.nextVisible()) {
            const TextLinePosition &line = visible->position;
            if (!(line.yPos < maxY))
                continue;
            TextLine &textLine = *line.data;
            const double fragmentsHeight = textLine.lineFragments().height();
            const bool fullLayout = forceLayout || textLine.needsLayout(width) || !m_visibleLineIds.contains(textLine.id) ||
                                    fragmentsHeight != line.height;
            if (fullLayout) {
                const auto [lineWidth, lineHeight] = layoutLine(*visible, *storage, minY, maxY, width, usedFragmentIds);
                applyHeight(line, lineHeight);
                if (fragmentsHeight != line.height)
                    linesMoved = true;
                largestWidth = std::max(largestWidth, lineWidth);
            } else if (m_placeEveryLine) {
                const auto [lineWidth, lineHeight] = layoutLine(*visible, *storage, minY, maxY, width, usedFragmentIds, false);
                applyHeight(line, lineHeight);
                largestWidth = std::max(largestWidth, lineWidth);
            } else if ((linesMoved || yAdjustment > 0) && repositionFragmentViews(*visible, minY, maxY)) {
                const auto [lineWidth, lineHeight] = layoutLine(*visible, *storage, minY, maxY, width, usedFragmentIds);
                applyHeight(line, lineHeight);
                largestWidth = std::max(largestWidth, lineWidth);
            } else {
                // Unchanged: confirm the views of the fragments in range.
                const double relativeMin = std::max(minY - line.yPos, 0.0);
                const double relativeMax = std::max(relativeMin, maxY - line.yPos);
                for (const auto &fragment : textLine.lineFragments().linesStartingAt(relativeMin, relativeMax)) {
                    if (!m_viewReuseQueue.getView(fragment.data->id)) {
                        fragment.data->documentRange = {line.range.location + fragment.range.location, fragment.range.length};
                        layoutFragmentView(*visible, fragment, line.yPos + fragment.yPos);
                    }
                    usedFragmentIds.insert(fragment.data->id);
                }
            }
            newVisibleLineIds.insert(textLine.id);
        }

        m_viewReuseQueue.enqueueViewsNotIn(usedFragmentIds);
        m_visibleLineIds = std::move(newVisibleLineIds);
        m_needsLayout = false;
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

std::pair<double, double> TextLayoutManager::layoutLine(const VisiblePosition &visible, TextStorage &storage, double minY, double maxY,
                                                         double width, std::unordered_set<ObjectId> &usedFragmentIds, bool typeset)
{
    const TextLinePosition &line = visible.position;
    if (typeset) {
        DisplayData displayData;
        displayData.maxWidth = width;
        displayData.lineHeightMultiplier = m_lineHeightMultiplier;
        displayData.estimatedLineHeight = estimateLineHeight();
        displayData.breakStrategy = m_lineBreakStrategy;
        displayData.wrapIndentUnit = m_wrapIndentUnit;
        const std::optional<MarkedRanges> marked = m_markedTextManager.markedRangesIn(line.range);
        const std::vector<AnyTextAttachment> attachments = m_attachments.getAttachmentsStartingIn(line.range);
        if (TextLayoutManagerRenderDelegate *renderDelegate = m_renderDelegate.get())
            renderDelegate->prepareForDisplay(*line.data, displayData, line.range, storage, marked, attachments);
        else
            line.data->prepareForDisplay(displayData, line.range, storage, marked, attachments);
        rememberDeferredLine(line.data);
        ++m_typesetCount;
    }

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
    view->setLineFragment(fragment.data, {line.range.location + fragment.range.location, fragment.range.length}, &m_renderer);
    view->setFrameOrigin(fragmentViewOrigin(row, yPos));
    view->addToHostAtBack(fragmentHost());
    if (!showsItAlready) {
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

bool TextLayoutManager::repositionFragmentViews(const VisiblePosition &visible, double minY, double maxY)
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
            if (oldFrame.topLeft() != origin) {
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
