#pragma once

#include <QtWidgets/QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "foundation/Observable.h"
#include "window/view/titles/TitleControls.h"

namespace tamb {

class AppModel;
class DetailView;
class PaneTitleView;
class SidebarToggleButton;

// The window's title band: a 40-point band across the top of the window's
// content that stands in for a title bar. Over the sidebar it holds the
// sidebar's toggle; over the panes it holds one title slot per pane along
// the top edge, each placed at its pane's left edge so that every title
// stands right above its own pane, and placed again on every layout pass
// of the panes, every divider move, sidebar slide and resize. Slots are
// made as columns appear and only hidden when they go.
//
// The empty band moves the window when dragged and maximizes or restores
// it on a double click. Main thread only.
class TitleBandView final : public QWidget {
public:
    static constexpr int height = 40;

    // `modeDrag` is what a slot's mode toggle drags out: given here, since
    // the first slot is made at once, before anything could be set later.
    TitleBandView(std::shared_ptr<AppModel> model, DetailView *detail, ModeDragFactory modeDrag, QWidget *parent = nullptr);
    ~TitleBandView() override;

    // Where the sidebar column ends now (0 while collapsed or absent).
    std::function<int()> sidebarWidth;
    std::function<void()> doubleClick;

    // Places the toggle and every slot again.
    void relayout();
    // The slots showing now, in column order.
    std::vector<PaneTitleView *> shownSlots() const;
    SidebarToggleButton *sidebarToggle() const { return m_toggle; }
    // The left edge of each top-edge pane column in band coordinates.
    std::vector<double> columnOrigins() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void maximizeOrRestore();

    std::shared_ptr<AppModel> m_model;
    DetailView *m_detail;
    ModeDragFactory m_modeDrag;
    SidebarToggleButton *m_toggle = nullptr;
    std::optional<bool> m_toggleDrawnCollapsed;
    std::vector<PaneTitleView *> m_slots;
    std::optional<QPointF> m_pressAt;
    bool m_relaying = false;
    Connection m_changed;
};

} // namespace tamb
