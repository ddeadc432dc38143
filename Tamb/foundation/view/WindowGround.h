#pragma once

class QRegion;
class QWidget;

namespace tamb {

// A widget that stands on its window's plain background, with nothing
// between it and the window drawing under it (a column of the window: the
// sidebar, a pane). It fills that background itself, as the window's own
// paint does, and is opaque: a repaint within it (a frame of a glyph's or
// a title's ink) starts there, and the widgets between it and the window
// take no part in it. Main thread.
namespace WindowGround {

// Marks `widget` as one that paints its whole ground; its paint event
// then calls `paint` before anything else.
void stand(QWidget &widget);
// Fills `region` of `widget` with its window's background.
void paint(QWidget &widget, const QRegion &region);

} // namespace WindowGround

} // namespace tamb
