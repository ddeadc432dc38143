/*
 * Scrolls the text view so that a caret, a range or a remembered anchor comes into view, and
 * computes the viewport bands these moves are measured against. The scrolling loops share one
 * pattern: find the position to aim at, scroll, lay out lines and measure again, because laying
 * out lines can move what was just aimed at. They end when the position settles or a pass limit is
 * reached; all but scrollSelectionToVisible() also have a deadline. scrollToRange() and
 * scrollToAnchor() leave their request in placementAwaitingViewport when the clear band has no
 * area.
 */
#include "WordloomTextView/textview/TextView.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/timing/EngineClock.h"

#include <algorithm>
#include <cmath>

namespace wordloom {

namespace {
constexpr int kRevealPasses = 8;
// Seconds on m_clock, tested from the second pass on, so even a slow layout gets one full pass.
constexpr double kRevealDeadline = 0.5;

bool movedEnough(QPointF a, QPointF b)
{
    // Half a pixel on either axis counts as a move; anything smaller is settled, so rounding does
    // not keep the loops scrolling.
    return std::abs(a.x() - b.x()) >= 0.5 || std::abs(a.y() - b.y()) >= 0.5;
}
} // namespace

void TextView::scrollSelectionToVisible()
{
    if (automaticScrollToVisibleHandler) {
        automaticScrollToVisibleHandler();
        return;
    }
    const auto &selections = m_selectionManager->textSelections();
    if (selections.empty() || !selectionsFitViewport())
        return;
    const TextSelection *target = selections.front().get();
    for (const TextSelectionPtr &selection : selections) {
        // The selection that reaches furthest into the text wins; on equal ends the earlier one in
        // the list stays.
        if (selection->range.end() > target->range.end())
            target = selection.get();
    }
    const TextOffset offset = target->caretLocation();
    std::optional<QRectF> remembered;
    for (int pass = 0; pass < 16; ++pass) {
        const auto rect = m_layoutManager->rectForOffset(offset);
        // An unchanged rect means the last scroll and layout no longer moved the caret. An
        // all-zero rect is never scrolled to but is remembered, so a second one ends the loop
        // here.
        if (!rect || (remembered && *rect == *remembered))
            break;
        m_layoutManager->layoutLines();
        m_selectionManager->updateSelectionViews(false, false, false);
        if (*rect != QRectF(0, 0, 0, 0)) {
            const QRectF visible = textBand();
            // The view scrolls by whole pixels: far enough to take the
            // whole rect in, or a caret a fraction past the edge would
            // stay outside the view, and without its caret view.
            double dx = 0;
            double dy = 0;
            // A rect ending at 100.3 in a band ending at 100 gives ceil(0.3) = 1; one starting at
            // 9.6 in a band starting at 10 gives floor(-0.4) = -1. A rect larger than the band is
            // aligned by its leading edge.
            if (rect->left() < visible.left() || rect->width() > visible.width())
                dx = std::floor(rect->left() - visible.left());
            else if (rect->right() > visible.right())
                dx = std::ceil(rect->right() - visible.right());
            if (rect->top() < visible.top() || rect->height() > visible.height())
                dy = std::floor(rect->top() - visible.top());
            else if (rect->bottom() > visible.bottom())
                dy = std::ceil(rect->bottom() - visible.bottom());
            if (dx != 0 || dy != 0) {
                const QPointF origin = scrollOrigin();
                scrollToPoint(QPointF(origin.x() + dx, origin.y() + dy));
                layoutIfNeeded();
            }
        }
        remembered = rect;
    }
}

// Compares the union of the caret rects, not of the selected ranges, with the text band. Carets
// without a rect are left out, and if none has one the answer is true.
bool TextView::selectionsFitViewport()
{
    std::optional<QRectF> united;
    for (const TextSelectionPtr &selection : m_selectionManager->textSelections()) {
        const auto rect = m_layoutManager->rectForOffset(selection->caretLocation());
        if (!rect)
            continue;
        united = united ? united->united(*rect) : *rect;
    }
    if (!united)
        return true;
    const QRectF visible = textBand();
    return united->height() <= visible.height() && united->width() <= visible.width();
}

void TextView::centerSelectionInVisibleArea()
{
    const auto &selections = m_selectionManager->textSelections();
    if (!selections.empty())
        scrollToRange(selections.front()->range, true, true);
}

QRectF TextView::textBand() const
{
    const QRectF visible = visibleRect();
    return QRectF(visible.left(), visible.top() + m_contentInsets.top, visible.width(),
                  std::max(0.0, visible.height() - m_contentInsets.top - m_contentInsets.bottom));
}

// Unlike the height, the width is not held at zero: large side insets make it negative, which is
// why callers test for <= 0.
QRectF TextView::clearBand() const
{
    const QRectF band = textBand();
    return QRectF(band.left() + obscuredLeftInset, band.top(), band.width() - obscuredLeftInset - obscuredRightInset, band.height());
}

TextView::Shift TextView::nearestShift(const QRectF &rect, const QRectF &band, const RevealMargin &margin)
{
    auto axis = [](double rectMin, double rectMax, double bandMin, double bandMax, double marginLow, double marginHigh) {
        const double slack = (bandMax - bandMin) - (rectMax - rectMin);
        const double total = marginLow + marginHigh;
        double scale = 1;
        // The margins shrink in proportion when the rect leaves too little room for both. A rect
        // 90 high in a band from 0 to 100 with margins of 20 has slack 10, so scale is 0.25 and
        // the allowed span is 5 to 95; a rect at 20 to 110 then shifts by 15.
        if (total > 0 && slack < total)
            scale = slack < 0 ? 0 : slack / total;
        const double low = bandMin + marginLow * scale;
        const double high = bandMax - marginHigh * scale;
        if (rectMin < low)
            return rectMin - low;
        if (rectMax > high)
            return rectMax - high;
        return 0.0;
    };
    Shift shift;
    shift.dx = axis(rect.left(), rect.right(), band.left(), band.right(), margin.left, margin.right);
    shift.dy = axis(rect.top(), rect.bottom(), band.top(), band.bottom(), margin.top, margin.bottom);
    return shift;
}

std::optional<QPointF> TextView::revealOrigin(const QRectF &start, const QRectF &target, const QRectF &band, bool center)
{
    QPointF origin;
    if (center) {
        const double x = std::max(start.center().x() - band.width() / 2 - obscuredLeftInset, 0.0);
        double y = target.height() <= band.height() ? target.center().y() - band.height() / 2 : target.top() - start.height();
        y = std::max(y, 0.0);
        origin = QPointF(x, y);
    } else {
        // A target taller than the band cannot be shown whole, so only its start is brought in.
        const QRectF rect = target.height() <= band.height() ? target : start;
        const Shift shift = nearestShift(rect, band, revealMargin);
        origin = scrollOrigin() + QPointF(shift.dx, shift.dy);
    }
    return constrainedOrigin(origin);
}

void TextView::scrollToRange(TextRange range, bool center, bool forceCenter)
{
    placementAwaitingViewport.reset();
    auto rectsOf = [&]() -> std::optional<std::pair<QRectF, QRectF>> {
        const auto start = m_layoutManager->rectForOffset(range.location);
        if (!start)
            return std::nullopt;
        QRectF target = *start;
        if (range.length > 0) {
            if (const auto end = m_layoutManager->rectForOffset(range.end()))
                target = target.united(*end);
        }
        return std::pair{*start, target};
    };
    auto rects = rectsOf();
    if (!rects)
        return;
    QRectF band = clearBand();
    if (band.width() <= 0 || band.height() <= 0) {
        placementAwaitingViewport = RevealPlacement{range, center, forceCenter};
        return;
    }
    bool keepX = false;
    bool keepY = false;
    if (!forceCenter) {
        const QRectF rect = rects->second.height() > band.height() ? rects->first : rects->second;
        const Shift shift = nearestShift(rect, band, revealMargin);
        if (shift.dx == 0 && shift.dy == 0)
            return;
        // An axis that needs no shift now keeps its current origin through all passes, so
        // centering does not move the view along it.
        keepX = shift.dx == 0;
        keepY = shift.dy == 0;
    }
    const double deadline = m_clock->now() + kRevealDeadline;
    for (int pass = 0; pass < kRevealPasses; ++pass) {
        if (pass > 0 && m_clock->now() > deadline)
            break;
        rects = rectsOf();
        if (!rects)
            break;
        band = clearBand();
        auto origin = revealOrigin(rects->first, rects->second, band, center);
        if (!origin)
            break;
        const QPointF current = scrollOrigin();
        if (keepX)
            origin->setX(current.x());
        if (keepY)
            origin->setY(current.y());
        // A first pass that moves nothing still lays out lines and measures once more, as that
        // layout may shift the rect.
        if (movedEnough(*origin, current))
            scrollToPoint(*origin);
        else if (pass > 0)
            break;
        m_layoutManager->layoutLines();
    }
}

std::optional<TextView::AnchorPlacement> TextView::viewportAnchor()
{
    const double y = clearBand().top();
    // Only the looked-up point is held at zero; the delta below uses the unclamped y and so can be
    // negative.
    const auto offset = m_layoutManager->textOffsetAtPoint(QPointF(0, std::max(y, 0.0)));
    if (!offset)
        return std::nullopt;
    const auto rect = m_layoutManager->rectForOffset(*offset);
    if (!rect)
        return std::nullopt;
    // With the band top at 130 and the line top at 120 the delta is 10; if the line later lies at
    // 160, scrollToAnchor() aims the band top at 170.
    return AnchorPlacement{*offset, y - rect->top()};
}

void TextView::scrollToAnchor(TextOffset offset, double delta)
{
    placementAwaitingViewport.reset();
    const QRectF band = clearBand();
    if (band.width() <= 0 || band.height() <= 0) {
        placementAwaitingViewport = AnchorPlacement{offset, delta};
        return;
    }
    const double deadline = m_clock->now() + kRevealDeadline;
    for (int pass = 0; pass < kRevealPasses; ++pass) {
        if (pass > 0 && m_clock->now() > deadline)
            break;
        // The text may have become shorter since the anchor was read.
        const TextOffset clamped = std::clamp<TextOffset>(offset, 0, m_textStorage->length());
        const auto rect = m_layoutManager->rectForOffset(clamped);
        if (!rect)
            break;
        // The anchor is read at the top of the band clear of the insets,
        // which lies the top inset below the origin.
        const QPointF current = scrollOrigin();
        const QPointF origin = constrainedOrigin(QPointF(current.x(), rect->top() + delta - m_contentInsets.top));
        if (movedEnough(origin, current))
            scrollToPoint(origin);
        else if (pass > 0)
            break;
        m_layoutManager->layoutLines();
    }
}

// Calls `target` anew each pass so that it can answer from the latest layout; an empty answer ends
// the loop. The result tells whether any pass scrolled, not whether the position settled.
bool TextView::scrollConverging(int passes, double timeout, const std::function<std::optional<QPointF>()> &target)
{
    if (passes <= 0)
        return false;
    const double deadline = m_clock->now() + timeout;
    bool scrolled = false;
    for (int pass = 0; pass < passes; ++pass) {
        if (pass > 0 && m_clock->now() > deadline)
            break;
        const auto point = target();
        if (!point)
            break;
        const QPointF current = scrollOrigin();
        if (movedEnough(*point, current)) {
            scrollToPoint(*point);
            scrolled = true;
        } else if (pass > 0) {
            break;
        }
        m_layoutManager->layoutLines();
    }
    return scrolled;
}

} // namespace wordloom
