#pragma once

#include "WordloomTextView/layoutmanager/TextLayoutManagerDelegates.h"

#include <QRectF>
#include <QSizeF>

#include <vector>

namespace wordloom::testing {

// A text view stand-in for layout tests: a fixed viewport and visible
// rectangle, a fragment host that records invalidations, and a log of the
// layout manager's delegate calls.
class FakeTextView final : public TextLayoutManagerDelegate, public TextLayoutView {
public:
    QRectF visible{0, 0, 600, 400};
    QSizeF viewport{600, 400};
    double frame = 0;
    TextAttributes typing;

    std::vector<double> heightUpdates;
    std::vector<double> maxWidthChanges;
    std::vector<double> yAdjustments;
    int needsLayoutCount = 0;
    int needsDisplayCount = 0;
    std::vector<QRectF> dirtyRects;

    void layoutManagerHeightDidUpdate(double newHeight) override
    {
        heightUpdates.push_back(newHeight);
        frame = newHeight;
    }
    void layoutManagerMaxWidthDidChange(double newWidth) override { maxWidthChanges.push_back(newWidth); }
    TextAttributes layoutManagerTypingAttributes() override { return typing; }
    QSizeF textViewportSize() override { return viewport; }
    void layoutManagerYAdjustment(double adjustment) override { yAdjustments.push_back(adjustment); }
    QRectF visibleRect() const override { return visible; }

    void setNeedsLayout() override { ++needsLayoutCount; }
    void setNeedsDisplay() override { ++needsDisplayCount; }
    double frameHeight() const override { return frame; }
    void setNeedsDisplayInRect(const QRectF &rect) override { dirtyRects.push_back(rect); }
};

} // namespace wordloom::testing
