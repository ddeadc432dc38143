#pragma once

#include "WordloomTextView/base/TextRange.h"
#include "WordloomTextView/base/WeakRef.h"

#include <QRectF>

#include <memory>

class QPainter;

namespace wordloom {

class FragmentViewHost;
class LineFragment;
class LineFragmentRenderer;

// The placement of one visible line fragment: a lightweight record that
// the content view paints, recycled through the layout manager's reuse
// queue instead of one widget per fragment. It holds its fragment and the
// renderer weakly; once the fragment is gone it draws nothing. It never
// takes mouse events (they reach the text view).
class LineFragmentView : public WeaklyReferenced {
public:
    LineFragmentView() = default;
    virtual ~LineFragmentView();
    LineFragmentView(const LineFragmentView &) = delete;
    LineFragmentView &operator=(const LineFragmentView &) = delete;

    std::shared_ptr<LineFragment> lineFragment() const { return m_fragment.lock(); }
    LineFragmentRenderer *renderer() const { return m_renderer.get(); }

    // Stores the fragment and renderer and sizes the view to the fragment
    // (width, scaled height), keeping its origin. The range is not used.
    virtual void setLineFragment(const std::shared_ptr<LineFragment> &fragment, TextRange fragmentRange, LineFragmentRenderer *renderer);
    // Forgets the fragment.
    virtual void prepareForReuse();
    // Paints the fragment; `dirtyRect` and the painter are in the view's
    // coordinates (origin at the view's top-left).
    virtual void draw(QPainter &painter, const QRectF &dirtyRect);

    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF &frame);
    void setFrameOrigin(const QPointF &origin) { setFrame(QRectF(origin, m_frame.size())); }
    void setFrameSize(const QSizeF &size) { setFrame(QRectF(m_frame.topLeft(), size)); }
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);

    FragmentViewHost *superview() const { return m_superview.get(); }
    // Adds the view below its siblings in `host` (moving it there).
    void addToHostAtBack(FragmentViewHost *host);
    void removeFromSuperview();

    // Marks the view's frame for repainting in its host.
    void setNeedsDisplay();
    // Takes `frame` and marks only `dirty` (in the host's coordinates) for
    // repainting: for a caller that knows which part of the old and the new
    // frame looks different.
    void setFrameRedrawing(const QRectF &frame, const QRectF &dirty);
    bool needsDisplay() const { return m_needsDisplay; }
    void clearNeedsDisplay() { m_needsDisplay = false; }

private:
    std::weak_ptr<LineFragment> m_fragment;
    WeakRef<LineFragmentRenderer> m_renderer;
    WeakRef<FragmentViewHost> m_superview;
    QRectF m_frame;
    bool m_hidden = false;
    bool m_needsDisplay = false;
};

} // namespace wordloom
