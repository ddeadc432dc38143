#pragma once

#include <optional>

class QPainterPath;
class QWidget;
struct xcb_connection_t;

namespace tamb {

// Whether a window of its own (a popup, a hover, a popover) can have
// see-through parts here. Only a compositing manager blends them with what
// lies beneath: without one, X11 shows the clear pixels of such a window as
// black. On X11 a compositing manager owns the screen's _NET_WM_CM_S<n>
// selection; Wayland always composites; the offscreen platform and any
// other have none. Main thread only.
bool windowTranslucencyAvailable();
// Whether a compositing manager owns `screen`'s _NET_WM_CM_S<n> selection
// on the display `connection` talks to.
bool compositingManagerRunning(xcb_connection_t *connection, int screen);
// Tests: the answer windowTranslucencyAvailable() gives until reset with
// nothing.
void setWindowTranslucencyForTesting(std::optional<bool> available);

// A floating window drawn inside `outline` (its rounded body, an arrow):
// see-through outside the outline where translucency can be had; else
// opaque, its window clipped to the outline, so the colours and the round
// corners stay while nothing black shows. Call before the window is first
// shown, and again when the outline changes.
void shapeFloatingWindow(QWidget &window, const QPainterPath &outline);

} // namespace tamb
