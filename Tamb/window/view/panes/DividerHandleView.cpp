/*
 * The handle stores no weights: a press starts the drag state and tells the container, each move
 * sends the container a new live fraction, and the release commits. For drag and drop it is a
 * relay: it finds the widget beneath it through the container and hands it enter, move, leave and
 * drop events of its own making. m_dragTarget holds the widget that accepted the enter, and
 * decides who gets the next move or leave.
 */
#include "window/view/panes/DividerHandleView.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMouseEvent>
#include <QPainter>

#include "sidebar/SidebarItemDrag.h"
#include "foundation/panes/TabTransfer.h"
#include "window/view/panes/PaneContainerView.h"

namespace tamb {

DividerHandleView::DividerHandleView(PaneContainerView *container, HandleKey key)
    : QWidget(container), m_container(container), m_key(key)
{
    // Only the separator line is painted, so what lies beneath shows through the rest of the
    // handle.
    setAttribute(Qt::WA_NoSystemBackground);
    setAcceptDrops(true);
}

bool DividerHandleView::foreignDragActive()
{
    return TabTransfer::crossPaneDragActive || SidebarItemDrag::dragActive;
}

void DividerHandleView::setPlacement(const DividerPlacement &placement)
{
    // Compared before the old placement is overwritten. The arrow test below catches the first
    // pass, when the orientation may equal the default and yet no cursor has been set.
    const bool orientationChanged = placement.vertical != m_drag.placement.vertical;
    m_drag.placement = placement;
    if (orientationChanged || cursor().shape() == Qt::ArrowCursor)
        setCursor(placement.vertical ? Qt::SplitVCursor : Qt::SplitHCursor);
}

bool DividerHandleView::isDark() const { return palette().color(QPalette::Window).lightness() < 128; }

QRectF DividerHandleView::lineRect() const
{
    // The line is worked out on the exact frame; the widget sits on whole
    // points at or before it.
    const PaneRect &exact = m_drag.placement.frame;
    std::optional<PaneRect> frame;
    PaneRect bounds;
    if (QWidget *parent = parentWidget()) {
        frame = exact;
        bounds = {0, 0, double(parent->width()), double(parent->height())};
    }
    const PaneRect r = dividerLineRect(exact.width, exact.height, vertical(), frame, bounds, isDark());
    // The computed line is relative to the exact frame, so it is shifted by the part lost in
    // placing the widget: an exact x of 300.4 with the widget at 300 moves it 0.4 to the right.
    return QRectF(r.x, r.y, r.width, r.height).translated(exact.x - x(), exact.y - y());
}

void DividerHandleView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(lineRect(), palette().color(QPalette::Mid));
}

void DividerHandleView::changeEvent(QEvent *event)
{
    // Both the line's colour and, through isDark(), its rectangle depend on the palette.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) update();
    QWidget::changeEvent(event);
}

void DividerHandleView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || foreignDragActive()) {
        event->ignore();
        return;
    }
    const PaneRect &frame = m_drag.placement.frame;
    // The drag begins at the middle of the handle's frame, not at the point where the pointer hit
    // it.
    m_drag.begin(vertical() ? frame.midY() : frame.midX());
    if (m_container) m_container->beginDividerDrag();
}

void DividerHandleView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_drag.dragging || !m_container) return;
    // Measured in the container, because the handle itself moves as the live fraction changes and
    // its own coordinates would shift under the pointer.
    const QPointF p = mapTo(m_container.data(), event->position());
    const double along = vertical() ? p.y() : p.x();
    // The drag state turns the position into a fraction, letting the container snap it on the way.
    // No value means nothing to change, and the layout is left alone.
    const std::optional<double> fraction = m_drag.step(along, [this](double x) {
        return m_container ? m_container->snapTarget(vertical(), m_key, x) : x;
    });
    if (fraction) m_container->setLiveFraction(m_key, *fraction);
}

void DividerHandleView::mouseReleaseEvent(QMouseEvent *)
{
    if (!m_drag.dragging) return;
    m_drag.end();
    if (m_container) m_container->commitLiveWeights();
}

void DividerHandleView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return;
    // Ends any running drag first, so that the release that follows a double click finds nothing
    // to commit over the equalized split.
    m_drag.end();
    if (m_container) m_container->equalizeSplit(m_key.nodeID);
}

QWidget *DividerHandleView::dropTargetBelow(const QPointF &local, QPointF &targetPos) const
{
    if (!m_container) return nullptr;
    const QPointF inContainer = mapTo(m_container.data(), local);
    QWidget *host = m_container->hostAt(inContainer.toPoint());
    if (!host) return nullptr;
    const QPoint inHost = host->mapFrom(m_container.data(), inContainer.toPoint());
    // childAt gives the deepest child, often one that takes no drops. The loop climbs to the
    // nearest ancestor that does, going no higher than the pane's host; if the host refuses drops
    // too, there is no target. targetPos is written only when a target is returned.
    QWidget *target = host->childAt(inHost);
    if (!target) target = host;
    while (target && target != host && !target->acceptDrops()) target = target->parentWidget();
    if (!target || !target->acceptDrops()) return nullptr;
    targetPos = target->mapFrom(m_container.data(), inContainer);
    return target;
}

// The application routes drag moves, drops and leaves to the drag's
// current target (this handle), whatever the receiver; the pane's widget
// therefore gets them straight from here.
static bool deliver(QWidget *target, QEvent *event) { return static_cast<QObject *>(target)->event(event); }

void DividerHandleView::forwardLeave()
{
    // Cleared before the leave is delivered, so a nested call finds no target and cannot send a
    // second leave.
    QPointer<QWidget> target = std::exchange(m_dragTarget, nullptr);
    if (!target) return;
    QDragLeaveEvent leave;
    deliver(target.data(), &leave);
}

void DividerHandleView::dragEnterEvent(QDragEnterEvent *event)
{
    // Accepting keeps the moves coming to the handle, which passes them on.
    event->accept();
    // An enter event is also a move event, so the pane beneath gets its enter and first move at
    // once.
    dragMoveEvent(event);
}

void DividerHandleView::dragMoveEvent(QDragMoveEvent *event)
{
    QPointF targetPos;
    QWidget *target = dropTargetBelow(event->position(), targetPos);
    // Crossing from one widget to another sends a leave to the old one before the enter to the new
    // one. A widget that refuses the enter is not remembered, so it is offered a fresh enter on
    // the next move.
    if (target != m_dragTarget) {
        forwardLeave();
        if (target) {
            QDragEnterEvent enter(targetPos.toPoint(), event->possibleActions(), event->mimeData(),
                                  event->buttons(), event->modifiers());
            deliver(target, &enter);
            if (!enter.isAccepted()) target = nullptr;
            m_dragTarget = target;
        }
    }
    if (!m_dragTarget) {
        event->ignore();
        return;
    }
    QDragMoveEvent move(targetPos.toPoint(), event->possibleActions(), event->mimeData(), event->buttons(),
                        event->modifiers());
    deliver(m_dragTarget.data(), &move);
    // The pane's answer is copied back to the real event, since that is the one the drag's source
    // hears about.
    event->setDropAction(move.dropAction());
    event->setAccepted(move.isAccepted());
}

void DividerHandleView::dragLeaveEvent(QDragLeaveEvent *) { forwardLeave(); }

void DividerHandleView::dropEvent(QDropEvent *event)
{
    QPointF targetPos;
    // Looked up again, as the target's coordinates are needed for the drop point. If no widget
    // accepted an enter, the drop is refused.
    QWidget *target = m_dragTarget ? dropTargetBelow(event->position(), targetPos) : nullptr;
    // A drop ends the drag by itself; with the target cleared, no leave is sent after it.
    m_dragTarget = nullptr;
    if (!target) {
        event->ignore();
        return;
    }
    QDropEvent drop(targetPos, event->possibleActions(), event->mimeData(), event->buttons(), event->modifiers());
    deliver(target, &drop);
    event->setDropAction(drop.dropAction());
    event->setAccepted(drop.isAccepted());
}

} // namespace tamb
