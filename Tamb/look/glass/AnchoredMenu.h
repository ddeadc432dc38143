#pragma once

#include <QtCore/QPointer>
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>

#include <functional>

class QMenu;
class QWidget;

namespace tamb {

// Where a menu dropping from an anchor stands: its leading edge on the
// anchor's, 4 points below it, or 4 points above it when the room below is
// too short for it and the room above is larger. All in global points;
// `room` is the anchor's window.
QPoint anchoredMenuPosition(const QRect &anchor, const QSize &menu, const QRect &room);

// The menu of a control that pops it up on mouse-down (a pill, a chip). The
// menu is built at each press, so it shows the state of that moment; a press
// while it is open closes it, and the press that closes it over its anchor
// does not open it again. Owned by the anchor; main thread.
class AnchoredMenu final {
public:
    AnchoredMenu(QWidget *anchor, std::function<QMenu *(QWidget *parent)> build);
    ~AnchoredMenu();
    AnchoredMenu(const AnchoredMenu &) = delete;
    AnchoredMenu &operator=(const AnchoredMenu &) = delete;

    // Presses as a click would: opens the menu, or closes the open one.
    void press();
    // The menu while it is open.
    QMenu *openMenu() const { return m_menu; }

private:
    QWidget *m_anchor;
    std::function<QMenu *(QWidget *)> m_build;
    QPointer<QMenu> m_menu;
    bool m_pressing = false;
};

} // namespace tamb
