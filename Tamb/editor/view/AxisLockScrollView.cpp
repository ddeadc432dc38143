/*
 * Filters wheel events on a scroll area's viewport and holds each phased gesture to one axis.
 * Deltas add up until one axis reaches the threshold; from then on, an event that also moves on
 * the other axis is replaced by a copy without that part, and the original is stopped. The same
 * decision shows or hides the horizontal scroll bar, with a single-shot timer to hide it later.
 * The lock outlives the end of the finger movement, so that momentum keeps to the same axis.
 */
#include "editor/view/AxisLockScrollView.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

namespace tamb {

namespace {

QPointF deltaOf(const QWheelEvent &event)
{
    // Trackpads report pixels; wheels report eighths of a degree.
    if (!event.pixelDelta().isNull())
        return QPointF(event.pixelDelta());
    // An angle of 120 eighths gives 15 here; handleWheel uses the result just as it uses pixels.
    return QPointF(event.angleDelta()) / 8.0;
}

} // namespace

AxisLockScrollView::AxisLockScrollView(QAbstractScrollArea *area) : QObject(area)
{
    m_area.reset(area);
    m_retractTimer = new QTimer(this);
    m_retractTimer->setSingleShot(true);
    m_retractTimer->setInterval(retractDelayMilliseconds);
    connect(m_retractTimer, &QTimer::timeout, this, [this] { hideHorizontalScroller(); });
    if (area) {
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->viewport()->installEventFilter(this);
    }
}

AxisLockScrollView::~AxisLockScrollView() = default;

bool AxisLockScrollView::horizontalScrollerShown() const
{
    const QAbstractScrollArea *area = m_area.get("the axis lock, for its scroller");
    return area && area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}

void AxisLockScrollView::showHorizontalScroller()
{
    if (QAbstractScrollArea *area = m_area.get("the axis lock, to show its scroller"); area && !horizontalScrollerShown())
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void AxisLockScrollView::hideHorizontalScroller()
{
    if (QAbstractScrollArea *area = m_area.get("the axis lock, to hide its scroller"))
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void AxisLockScrollView::scheduleRetract()
{
    if (!horizontalScrollerShown())
        return;
    // Starting a running timer restarts it, so the delay counts from the latest call.
    m_retractTimer->start();
}

void AxisLockScrollView::cancelRetract()
{
    m_retractTimer->stop();
}

bool AxisLockScrollView::eventFilter(QObject *watched, QEvent *event)
{
    // The area is asked nothing about other events: the viewport gets some
    // (a leave, a focus out) while the area is torn down, when it is only a
    // QWidget any more.
    if (event->type() == QEvent::Wheel && !m_forwarding)
        if (const QAbstractScrollArea *area = m_area.get("the axis lock's event filter"); area && watched == area->viewport())
            return handleWheel(*static_cast<QWheelEvent *>(event));
    return QObject::eventFilter(watched, event);
}

// With nothing to strip, `consumed` stays false and the original event carries on to the viewport
// untouched.
void AxisLockScrollView::forward(QWheelEvent &event, bool zeroHorizontal, bool zeroVertical, bool &consumed)
{
    consumed = false;
    QAbstractScrollArea *area = m_area.get("the axis lock, to forward a wheel");
    if (!area || (!zeroHorizontal && !zeroVertical))
        return;
    QPoint pixel = event.pixelDelta();
    QPoint angle = event.angleDelta();
    if (zeroHorizontal) {
        pixel.setX(0);
        angle.setX(0);
    }
    if (zeroVertical) {
        pixel.setY(0);
        angle.setY(0);
    }
    QWheelEvent copy(event.position(), event.globalPosition(), pixel, angle, event.buttons(), event.modifiers(), event.phase(),
                     event.inverted(), event.source(), event.pointingDevice());
    // sendEvent delivers the copy before it returns, and that delivery passes through this
    // object's own filter. The flag lets it through to the viewport; without it the copy would
    // enter handleWheel as a new event.
    m_forwarding = true;
    QCoreApplication::sendEvent(area->viewport(), &copy);
    m_forwarding = false;
    event.setAccepted(copy.isAccepted());
    consumed = true;
}

bool AxisLockScrollView::handleWheel(QWheelEvent &event)
{
    const QPointF delta = deltaOf(event);
    const Qt::ScrollPhase phase = event.phase();
    bool consumed = false;
    if (phase == Qt::NoScrollPhase) {
        // A classic wheel: a sideways turn shows the scroller for a while.
        if (delta.x() != 0) {
            cancelRetract();
            showHorizontalScroller();
        }
        // Does nothing while the scroller is hidden. Events without a phase never touch the lock
        // or the pending sums.
        scheduleRetract();
        return false;
    }
    if (phase == Qt::ScrollBegin) {
        lockedAxis.reset();
        pendingDX = 0;
        pendingDY = 0;
        m_inMomentum = false;
        cancelRetract();
    }
    if (phase == Qt::ScrollMomentum)
        m_inMomentum = true;
    // Movements of (1, 1) and then (1, 3) add up to (2, 4): 4 reaches the threshold of 3 and the
    // lock is vertical. A tie also goes to vertical. Events before the decision pass unchanged on
    // both axes.
    if (!lockedAxis) {
        pendingDX += delta.x();
        pendingDY += delta.y();
        if (std::max(std::abs(pendingDX), std::abs(pendingDY)) >= lockThreshold)
            lockedAxis = std::abs(pendingDY) < std::abs(pendingDX) ? Axis::horizontal : Axis::vertical;
    }
    if (lockedAxis == Axis::vertical) {
        cancelRetract();
        hideHorizontalScroller();
    } else if (lockedAxis == Axis::horizontal) {
        cancelRetract();
        showHorizontalScroller();
    }
    const bool stripHorizontal = lockedAxis == Axis::vertical && delta.x() != 0;
    const bool stripVertical = lockedAxis == Axis::horizontal && delta.y() != 0;
    forward(event, stripHorizontal, stripVertical, consumed);
    // An end without momentum keeps the lock, since momentum events may still follow; the next
    // ScrollBegin clears it. Only the end of the momentum clears it here.
    if (phase == Qt::ScrollEnd) {
        if (m_inMomentum) {
            // The momentum that followed the gesture is over.
            lockedAxis.reset();
            pendingDX = 0;
            pendingDY = 0;
            m_inMomentum = false;
        }
        scheduleRetract();
    }
    return consumed;
}

} // namespace tamb
