#pragma once

#include "WordloomTextView/base/WeakRef.h"

#include <vector>

class QRectF;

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

private:
    std::vector<LineFragmentView *> m_views;
};

} // namespace wordloom
