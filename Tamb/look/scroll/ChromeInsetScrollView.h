#pragma once

class QAbstractScrollArea;
class QPoint;
class QWidget;

namespace tamb {

// A widget of a scroll area's own that stays where it is over the content
// (the diff's gutter): it, and every widget inside it, keeps the presses
// that land on it.
class ScrollViewFixedOverlay {
public:
    virtual ~ScrollViewFixedOverlay() = default;
};

// Scroll areas whose content scrolls under their own chrome: a press on a
// widget of the area's own that lies over the content (anything but its
// scroll bars, its viewport and fixed overlays) reaches the content under
// the point instead, so the content stays clickable under the chrome.
namespace ChromeInsetScrollView {

// The widget a press at `point` (in the area's coordinates) reaches: what
// a plain hit test finds when that is a scroll bar, inside the viewport or
// inside a fixed overlay; else, for a shown area with a document inside its
// frame, the document's widget under the point, or the viewport when the
// document has none there; else the plain hit.
QWidget *hitTest(QAbstractScrollArea &area, const QPoint &point);

// Makes the area's presses follow `hitTest`: a press (and the moves,
// release and double click of the same button) on its chrome goes to the
// content beneath. Wheel events are left alone.
void install(QAbstractScrollArea &area);

} // namespace ChromeInsetScrollView

} // namespace tamb
