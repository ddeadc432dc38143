#pragma once

#include "WordloomTextView/base/WeakRef.h"

#include <QRectF>

#include <unordered_map>
#include <vector>

namespace wordloom {

class LineFragmentView;

// The surface that holds line fragment views and paints them (the text
// content view, or the text view itself when it has none). Views are kept
// in back-to-front order; the host does not own them. Main thread only.
class FragmentViewHost : public WeaklyReferenced {
public:
    virtual ~FragmentViewHost();

    // Adds `view` (or moves it, when it is already here) below all others.
    void addFragmentViewAtBack(LineFragmentView *view);
    // Called by a view leaving the host.
    void fragmentViewRemoved(LineFragmentView *view);
    const std::vector<LineFragmentView *> &fragmentViews() const { return m_views; }

    // Marks a rectangle of the host for repainting.
    virtual void setNeedsDisplayInRect(const QRectF &rect) = 0;

    // While held (holds nest), a view that moves marks nothing: when the
    // last hold is released, each moved view marks the frame it started
    // from and the one it ended in, and a view that came back to where it
    // started marks nothing, unless it was asked to redraw meanwhile. An
    // edit that moves rows down and a glide that draws them back in place
    // then repaint none of them.
    void holdMoveMarks() { ++m_moveHolds; }
    void releaseMoveMarks();
    bool holdsMoveMarks() const { return m_moveHolds > 0; }
    // Called by a view about to leave `from` while held.
    void noteHeldMove(LineFragmentView *view, const QRectF &from);
    // Called by a view asked to redraw while held.
    void noteHeldRedraw(LineFragmentView *view);
    // While held: the drawn pixels of the views from `fromY` down were moved
    // `dy` lower. A view that ends there marks nothing; any other one marks
    // where its pixels went too.
    void notePixelsMoved(double fromY, double dy);

private:
    struct HeldMove {
        QRectF from;
        bool redraw = false;
        double pixelsMoved = 0;
    };
    std::vector<LineFragmentView *> m_views;
    int m_moveHolds = 0;
    std::unordered_map<LineFragmentView *, HeldMove> m_heldMoves;
};

} // namespace wordloom
