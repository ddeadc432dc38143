#include "WordloomTextView/textview/TextView.h"

#include "WordloomTextView/emphasis/EmphasisManager.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/view/TextContentView.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QPainter>

#include <cmath>
#include <execinfo.h>

namespace wordloom {

void TextView::performLayout()
{
    syncDocumentSurface();

    if (placementAwaitingViewport) {
        const Placement placement = *placementAwaitingViewport;
        if (const auto *anchor = std::get_if<AnchorPlacement>(&placement))
            scrollToAnchor(anchor->offset, anchor->delta);
        else if (const auto *reveal = std::get_if<RevealPlacement>(&placement))
            scrollToRange(reveal->range, reveal->center, reveal->forceCenter);
    }

    const double width = m_contentView->width();
    const bool flattened = width <= TextContentView::maxFlattenedWidth;
    bool redrawAll = m_layoutManager->needsLayout();
    if (m_contentView->drawsSubviewsIntoLayer() != flattened) {
        m_contentView->setDrawsSubviewsIntoLayer(flattened);
        redrawAll = true;
    }
    // A pass that lays out every line redraws the whole content. Any other
    // pass redraws what it changes: every fragment it places, moves, types
    // again or takes away marks its old and new frames, so the lines it
    // leaves alone keep the pixels they have.
    if (redrawAll) {
        if (TextContentDirtyProbe::onDirty) {
            void *frames[64];
            const int count = backtrace(frames, 64);
            TextContentDirtyProbe::onDirty(QRectF(m_contentView->rect()), std::vector<void *>(frames, frames + count));
        }
        m_contentView->update();
    }

    const bool skip = TextLayoutManager::suppressResizeForceLayout && !m_layoutManager->wrapLines() &&
                      m_frameSize.height() == lastLaidOutHeight;
    if (!skip) {
        m_layoutManager->layoutLines();
        lastLaidOutHeight = m_frameSize.height();
    }
    m_selectionManager->updateSelectionViews(false, !viewportCaretPlacementPending, false);
    viewportCaretPlacementPending = false;
}

QRectF TextView::visibleRect() const
{
    if (m_ended) [[unlikely]]
        return askedAfterEnd("its visible rect"), QRectF();
    const QSize size = viewport()->size();
    const QPointF origin = scrollOrigin();
    return QRectF(origin.x(), origin.y(), size.width(), size.height());
}

std::optional<TextRange> TextView::visibleTextRange() const
{
    const QRectF visible = visibleRect();
    const LineStorage &lines = m_layoutManager->lineStorage();
    const double top = std::max(visible.top(), 0.0);
    const double bottom = std::min(visible.bottom(), std::max(lines.height(), m_layoutManager->estimateLineHeight()));
    const auto first = m_layoutManager->determineVisiblePosition(lines.getLineAtPosition(top));
    const auto last = m_layoutManager->determineVisiblePosition(lines.getLineAtPosition(bottom));
    if (!first || !last)
        return std::nullopt;
    return TextRange::fromBounds(first->position.range.location, last->position.range.end());
}

bool TextView::updateFrameIfNeeded()
{
    if (!m_layoutManager)
        return false;
    const QSize viewportSize = viewport()->size();
    // The document fills at least the band between the insets.
    const double available = std::max(0.0, viewportSize.height() - m_contentInsets.top - m_contentInsets.bottom);
    const double content = std::max(m_layoutManager->lineStorage().height(), m_layoutManager->estimateLineHeight());
    const double targetHeight = std::ceil(std::max({0.0, available, content + available * m_overscrollAmount + m_overscrollPoints}));
    bool heightChanged = false;
    bool widthChanged = false;
    if (m_frameSize.height() != targetHeight) {
        m_frameSize.setHeight(targetHeight);
        heightChanged = true;
    }
    double targetWidth;
    if (m_layoutManager->wrapLines()) {
        targetWidth = std::ceil(double(viewportSize.width()));
    } else {
        const HorizontalEdgeInsets insets = m_layoutManager->edgeInsets();
        targetWidth = std::max(std::ceil(double(viewportSize.width())), std::ceil(m_layoutManager->maxLineWidth() + insets.horizontal()));
    }
    if (m_frameSize.width() != targetWidth) {
        m_frameSize.setWidth(targetWidth);
        widthChanged = true;
        // Wrapped text flows again in the new width. Unwrapped text stays
        // where it was: the strip a wider document adds is painted as the
        // surface grows, and what was drawn stands, so a key that widens
        // the longest line and scrolls sideways moves the drawn pixels
        // rather than painting the screen again (or laying it out again,
        // which paints what it placed in a pass of its own).
        if (m_layoutManager->wrapLines()) {
            setNeedsLayout();
            setNeedsDisplay();
            m_layoutManager->setNeedsLayout();
        }
    }
    if (heightChanged || widthChanged) {
        syncScrollBars();
        syncDocumentSurface();
        if (m_isSelectable)
            m_selectionManager->updateSelectionViews(false, false, false);
    }
    return widthChanged;
}

void TextView::updatedViewport()
{
    if (!m_layoutManager)
        return;
    if (placementAwaitingViewport)
        setNeedsLayout();
    if (!updateFrameIfNeeded())
        m_layoutManager->layoutLines();
    if (m_isSelectable) {
        if (m_needsLayout)
            viewportCaretPlacementPending = true;
        else
            m_selectionManager->updateSelectionViews(false, false, false);
    }
    if (hasFocus() && qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
}

void TextView::drawDocument(QPainter &painter, const QRectF &dirtyRect)
{
    if (m_isSelectable)
        m_selectionManager->drawSelections(painter, dirtyRect);
    if (EmphasisManager *emphasis = m_emphasisManager.get()) {
        emphasis->updateLayerBackgrounds();
        emphasis->paintLayers(painter, dirtyRect, false);
    }
}

} // namespace wordloom
