#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QMetaObject;

namespace tamb {

// Gives a pop-up window the semitransient behaviour: it no longer grabs the
// mouse and keyboard, so it stays open while the user works in other
// windows, and it closes on a press in the window that holds its anchor
// (outside itself) or on Escape. A press on `toggle` (the control that
// opens and closes the popover, when there is one) is left to it. A view in
// any other kind of window, or in none, changes nothing. Main thread.
void applyPopoverBehavior(QWidget *view, QWidget *toggle = nullptr);
// The same, for a popover whose toggle is drawn rather than a view of its
// own: a press at a global point `leftToAnchor` answers true for is left to
// the anchor window. With `escapeInAnchor` off, Escape closes it only when
// pressed in the popover itself: the anchor's view then handles its own.
// Here `view` may be the pop-up window itself.
struct PopoverBehavior {
    std::function<bool(const QPoint &global)> leftToAnchor;
    bool escapeInAnchor = true;
};
void applyPopoverBehavior(QWidget *view, const PopoverBehavior &behavior);
// Whether a window was given that behaviour.
bool hasPopoverBehavior(const QWidget *window);
// Whether a press in such a window gave it the keyboard since it last
// showed: a view that hands the keyboard back to its own list a turn after
// the popover opens leaves it there.
bool pressedInPopover(const QWidget *window);

// Where a pop-up of `size` meant to open at the global point `at` goes so
// that it shows whole: moved across into the frame of `anchor`'s window
// where it is no wider than the window, and always onto that window's
// screen (its available area), across and up and down. A pop-up by a
// control at the window's edge so opens over the window, not past it.
QPoint keptOnWindow(QPoint at, QSize size, const QWidget *anchor);

// Placed inside a popover's content: applies the behaviour on the next
// turn of the main queue after it joins a window (the popover may be
// shown later), and again whenever the host asks (`update`).
class PopoverBehaviorSetter final : public QWidget {
public:
    explicit PopoverBehaviorSetter(QWidget *content, QWidget *toggle = nullptr);
    void update() { applyPopoverBehavior(this, m_toggle); }

protected:
    bool event(QEvent *event) override;

private:
    void schedule();

    QPointer<QWidget> m_toggle;
};

// The platform's scroll-edge pocket views, found by their class name: this
// build's toolkit registers no class of that name, so the helper below
// finds nothing to hide and leaves every view tree as it is.
const QMetaObject *scrollPocketClass();
// Hides every pocket view below `view`, at any depth, but never walks into
// a scroll area's viewport (the document).
void hideScrollPocketsOutsideContent(QWidget *view);

} // namespace tamb
