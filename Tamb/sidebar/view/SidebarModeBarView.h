#pragma once

#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

#include "foundation/Observable.h"
#include "sidebar/SidebarMode.h"

namespace tamb {

class SidebarModeBarWorkspace;

// The row of five buttons at the top of the sidebar that switches its mode
// (Files, Find in Workspace, Source Control, Assistant, Tasks). A release
// over a button (up to 12 points above or below it) activates that mode on
// the next turn; the pressed look follows the pointer meanwhile. A drag
// resting on a button springs that mode open (the window's spring load).
// Painted; main thread only.
class SidebarModeBarView final : public QWidget {
public:
    explicit SidebarModeBarView(std::shared_ptr<SidebarModeBarWorkspace> model, QWidget *parent = nullptr);
    ~SidebarModeBarView() override;

    const std::optional<SidebarMode> &pressed() const { return m_pressed; }
    // The button's rectangle, for tests and tooltips.
    QRectF slotRect(SidebarMode mode) const;
    bool isHighlighted(SidebarMode mode) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    std::optional<SidebarMode> modeAt(QPointF point, double slack) const;

    std::shared_ptr<SidebarModeBarWorkspace> m_model;
    std::optional<SidebarMode> m_pressed;
    Connection m_modelChanged;
    Connection m_springChanged;
};

} // namespace tamb
