#pragma once

#include "editor/view/WatchedScrollArea.h"

#include <QObject>

#include <optional>

class QAbstractScrollArea;
class QTimer;
class QWheelEvent;

namespace tamb {

// Locks each trackpad gesture over a scroll area to one axis, decided by
// the first 3 points of movement, so that a vertical swipe never drifts
// sideways; and shows the horizontal scroll bar only while a horizontal
// movement is under way, hiding it 1.5 s after the gesture ends.
//
// The editor's text view is its own scroll area, so the lock sits on the
// area's viewport as an event filter rather than being the scroll area
// itself; the area is created without a horizontal scroll bar. Wheel events
// the lock changes are re-sent to the viewport with the stripped axis set to
// zero. Main thread only.
class AxisLockScrollView : public QObject {
public:
    enum class Axis { vertical, horizontal };

    static constexpr double lockThreshold = 3;
    static constexpr int retractDelayMilliseconds = 1500;

    explicit AxisLockScrollView(QAbstractScrollArea *area);
    ~AxisLockScrollView() override;

    QAbstractScrollArea *scrollArea() const { return m_area.get("the axis lock's owner"); }

    std::optional<Axis> lockedAxis;
    double pendingDX = 0;
    double pendingDY = 0;
    QTimer *retractTimer() const { return m_retractTimer; }

    // Hides the horizontal scroll bar 1.5 s from now, when it is shown.
    virtual void scheduleRetract();
    void cancelRetract();
    bool horizontalScrollerShown() const;

    // The gesture logic; true when the event was consumed (a stripped copy
    // went to the area instead).
    bool handleWheel(QWheelEvent &event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showHorizontalScroller();
    void hideHorizontalScroller();
    void forward(QWheelEvent &event, bool zeroHorizontal, bool zeroVertical, bool &consumed);

    WatchedScrollArea m_area;
    QTimer *m_retractTimer = nullptr;
    bool m_forwarding = false;
    bool m_inMomentum = false;
};

} // namespace tamb
