#pragma once

#include <QtCore/QPointF>
#include <QtCore/qnamespace.h>

#include <optional>

namespace tamb {

// A view that claims the mouse cursor at points of its own. The window's
// cursor arbiter asks the view under the pointer, then its parents, and
// stamps the first claim it gets; a view answering none at a point leaves
// the decision to the views around it.
class CursorProviding {
public:
    virtual ~CursorProviding() = default;
    // The cursor claimed at `point`, in the view's own coordinates.
    virtual std::optional<Qt::CursorShape> cursorAt(QPointF point) const = 0;
};

// A view that claims cursors without taking the mouse (it lets clicks pass
// through to what lies below). The arbiter finds it by geometry among the
// views registered with it, not by hit testing.
class CursorOverlayClaiming : public CursorProviding {};

} // namespace tamb
