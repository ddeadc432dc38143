/*
 * Tracks where row views sit in their host and marks the areas that need repainting when they
 * move, hide, redraw or leave. Normally a move marks the old and the new frame at once. While move
 * marks are held, the host records each view's starting frame instead and settles the marks when
 * the last hold is released. The host keeps plain pointers, so a view has to leave it before it is
 * destroyed, which its destructor sees to.
 */
#include "WordloomTextView/render/LineFragmentView.h"

#include "WordloomTextView/layout/LineFragment.h"
#include "WordloomTextView/render/FragmentViewHost.h"
#include "WordloomTextView/render/LineFragmentRenderer.h"

#include <QPainter>

#include <algorithm>
#include <utility>

namespace wordloom {

FragmentViewHost::~FragmentViewHost() = default;

void FragmentViewHost::addFragmentViewAtBack(LineFragmentView *view)
{
    // Erasing first keeps a single entry per view when one already here is sent to the back.
    std::erase(m_views, view);
    m_views.insert(m_views.begin(), view);
}

void FragmentViewHost::fragmentViewRemoved(LineFragmentView *view)
{
    std::erase(m_views, view);
    // What it drew where it started is gone with it.
    if (const auto held = m_heldMoves.find(view); held != m_heldMoves.end()) {
        // The rectangle is copied before the erase, which destroys the entry. The entry has to go
        // because releaseMoveMarks reads the frame of each view it finds.
        const QRectF from = held->second.from;
        m_heldMoves.erase(held);
        setNeedsDisplayInRect(from);
    }
}

void FragmentViewHost::noteHeldMove(LineFragmentView *view, const QRectF &from)
{
    // An existing entry is kept, so `from` stays the frame before the first move: a view going
    // from 0 to 20 and back to 0 still compares against 0.
    m_heldMoves.try_emplace(view, HeldMove{from, false});
}

void FragmentViewHost::noteHeldRedraw(LineFragmentView *view)
{
    m_heldMoves.try_emplace(view, HeldMove{view->frame(), false}).first->second.redraw = true;
}

void FragmentViewHost::notePixelsMoved(double fromY, double dy)
{
    if (m_moveHolds == 0 || dy == 0)
        return;
    for (LineFragmentView *view : m_views) {
        // The half point of slack keeps a view whose top differs from fromY by a rounding
        // remainder.
        if (view->isHidden() || view->frame().top() < fromY - 0.5)
            continue;
        HeldMove &move = m_heldMoves.try_emplace(view, HeldMove{view->frame(), false}).first->second;
        move.pixelsMoved += dy;
    }
}

void FragmentViewHost::releaseMoveMarks()
{
    if (m_moveHolds == 0 || --m_moveHolds > 0)
        return;
    // Taking the records out first leaves the map empty for the next hold.
    const auto held = std::exchange(m_heldMoves, {});
    for (const auto &[view, move] : held) {
        const QRectF to = view->frame();
        const QRectF drawn = move.from.translated(0, move.pixelsMoved);
        // The old pixels are already in the right place: a view that started at y 100, with its
        // pixels moved by 20, needs no repaint if it ends at 120.
        if (to == drawn && !move.redraw)
            continue;
        setNeedsDisplayInRect(move.from);
        if (move.pixelsMoved != 0)
            setNeedsDisplayInRect(drawn);
        if (!view->isHidden())
            setNeedsDisplayInRect(to);
    }
}

LineFragmentView::~LineFragmentView()
{
    removeFromSuperview();
}

void LineFragmentView::setLineFragment(const std::shared_ptr<LineFragment> &fragment, TextRange, LineFragmentRenderer *renderer)
{
    m_fragment = fragment;
    m_renderer.reset(renderer);
    if (fragment)
        setFrameSize(QSizeF(fragment->width, fragment->scaledHeight));
}

void LineFragmentView::prepareForReuse()
{
    m_fragment.reset();
}

void LineFragmentView::draw(QPainter &painter, const QRectF &)
{
    const std::shared_ptr<LineFragment> fragment = m_fragment.lock();
    LineFragmentRenderer *renderer = m_renderer.get();
    // The painter's origin must be the view's top left corner, since the row is drawn at y 0. If
    // the fragment or renderer has gone, nothing is drawn.
    if (fragment && renderer)
        renderer->draw(*fragment, painter, 0);
}

void LineFragmentView::setFrame(const QRectF &frame)
{
    if (frame == m_frame)
        return;
    // Like a layer moving, the area it leaves and the area it enters are
    // repainted.
    if (FragmentViewHost *host = m_superview.get(); host && !m_hidden) {
        if (host->holdsMoveMarks()) {
            // The old frame must be noted before m_frame is overwritten below.
            host->noteHeldMove(this, m_frame);
        } else {
            host->setNeedsDisplayInRect(m_frame);
            host->setNeedsDisplayInRect(frame);
        }
    }
    m_frame = frame;
}

void LineFragmentView::setHidden(bool hidden)
{
    if (hidden == m_hidden)
        return;
    // Hiding and showing both mark the frame, to uncover what lies behind or to draw the view.
    m_hidden = hidden;
    if (FragmentViewHost *host = m_superview.get())
        host->setNeedsDisplayInRect(m_frame);
}

void LineFragmentView::addToHostAtBack(FragmentViewHost *host)
{
    if (!host)
        return;
    // A view already in this host stays in it and is just moved to the back.
    if (FragmentViewHost *current = m_superview.get(); current && current != host)
        removeFromSuperview();
    m_superview.reset(host);
    host->addFragmentViewAtBack(this);
}

void LineFragmentView::removeFromSuperview()
{
    if (FragmentViewHost *host = m_superview.get()) {
        host->fragmentViewRemoved(this);
        if (!m_hidden)
            host->setNeedsDisplayInRect(m_frame);
    }
    m_superview.reset();
}

// Marks the caller's dirty area in place of the old and new frames, and does so at once even while
// moves are held.
void LineFragmentView::setFrameRedrawing(const QRectF &frame, const QRectF &dirty)
{
    m_frame = frame;
    m_needsDisplay = true;
    if (FragmentViewHost *host = m_superview.get(); host && !m_hidden && !dirty.isEmpty())
        host->setNeedsDisplayInRect(dirty);
}

void LineFragmentView::setNeedsDisplay()
{
    m_needsDisplay = true;
    if (FragmentViewHost *host = m_superview.get(); host && !m_hidden) {
        host->setNeedsDisplayInRect(m_frame);
        // The frame marked above may not be the final one, so the redraw is noted too and the
        // release then marks where the view ends up.
        if (host->holdsMoveMarks())
            host->noteHeldRedraw(this);
    }
}

} // namespace wordloom
