#pragma once

#include "foundation/Observable.h"

#include <QtCore/QPointer>

#include <memory>
#include <vector>

class QWidget;

namespace tamb {

class Clock;
class FindBar;
class FindState;
class FindWrapHUD;

// The find bar and the wrap indicator of one pane, laid over the pane's
// content in `host` (the pane's column). The bar exists while the state
// is presented and the content can be searched; it hangs in the top
// trailing corner, the pane's top inset down, 8 points in from the
// leading side and 14 from the trailing one, and that frame's width is
// what it may use. The indicator is always there, centred between the
// top and bottom insets, and draws nothing while no wrap shows. Call
// place() whenever the host lays out its children. Main thread only.
// Raises `widgets`, children of one parent, to the front in this order,
// unless they already stand there so. A raise that changes the stacking
// marks the whole widget for drawing, and raising a stack one by one
// always changes it (each goes above the ones raised before): a host that
// lays out its layers on every change would draw them all each time.
void raiseInOrder(const std::vector<QWidget *> &widgets);

class PaneFindOverlay {
public:
    static constexpr double leadingPadding = 8;
    static constexpr double trailingPadding = 14;

    PaneFindOverlay(std::shared_ptr<FindState> find, QWidget *host, Clock *clock = nullptr);
    ~PaneFindOverlay();
    PaneFindOverlay(const PaneFindOverlay &) = delete;
    PaneFindOverlay &operator=(const PaneFindOverlay &) = delete;

    void setSearchable(bool searchable);
    void setInsets(double top, double bottom);
    // Puts the bar and the indicator in place and in front.
    void place();
    // What place() puts in front, bottom to top: the indicator, then the
    // bar while it is shown.
    std::vector<QWidget *> frontWidgets() const;

    // The bar while it is shown; none otherwise.
    FindBar *bar() const;
    FindWrapHUD *wrapIndicator() const;

private:
    void sync();

    std::shared_ptr<FindState> m_find;
    QWidget *m_host;
    QPointer<FindBar> m_bar;
    QPointer<FindWrapHUD> m_hud;
    bool m_searchable = false;
    double m_top = 0;
    double m_bottom = 0;
    Connection m_changed;
};

} // namespace tamb
