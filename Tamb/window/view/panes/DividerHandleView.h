#pragma once

#include <QPointer>
#include <QWidget>

#include "window/DividerDrag.h"

namespace tamb {

class PaneContainerView;

// The handle between two neighbouring children of a split: draws the
// 1-point separator, shows the resize cursor, turns a mouse drag into live
// weights on its container, and equalizes the split on a double-click.
// The container creates, places and fills it on every layout pass.
class DividerHandleView final : public QWidget {
public:
    DividerHandleView(PaneContainerView *container, HandleKey key);

    const HandleKey &key() const { return m_key; }
    bool vertical() const { return m_drag.placement.vertical; }
    const DividerPlacement &placement() const { return m_drag.placement; }
    const DividerDrag &drag() const { return m_drag; }
    // Refreshes the fields from a layout pass; a running drag keeps its
    // state.
    void setPlacement(const DividerPlacement &placement);

    // Whether a drag that began elsewhere is running, so the handle must not
    // take the mouse from it: a tab's drag or a sidebar row's.
    static bool foreignDragActive();

    // The separator line in the handle's own coordinates.
    QRectF lineRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    bool isDark() const;
    // A drag passing over the handle belongs to the pane underneath: the
    // events go on to the widget there that takes drops.
    QWidget *dropTargetBelow(const QPointF &local, QPointF &targetPos) const;
    void forwardLeave();

    QPointer<PaneContainerView> m_container;
    HandleKey m_key;
    DividerDrag m_drag;
    QPointer<QWidget> m_dragTarget;
};

} // namespace tamb
