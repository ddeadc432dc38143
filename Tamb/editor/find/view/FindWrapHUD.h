#pragma once

#include "foundation/find/FindState.h"
#include "foundation/Observable.h"

#include <QtWidgets/QWidget>

#include <chrono>
#include <memory>
#include <optional>

class QVariantAnimation;

namespace tamb {

class Clock;
class WorkItem;

// The brief sign that a find step wrapped round: a dark rounded square
// with a looping arrow (mirrored for a backward wrap) in the middle of the
// pane, shown for 0.55 seconds after the latest wrap pulse of the pane's
// FindState. It takes no clicks and is hidden from accessibility. The host
// centres it in the pane's content area; it is transparent while nothing
// shows. Main thread only; the retire timer runs on `clock` (null: the
// system clock) and is cancelled when the indicator goes.
class FindWrapHUD final : public QWidget {
public:
    static constexpr std::chrono::milliseconds holdTime{550};
    static constexpr double faceSide = 120;
    // Room around the face for its shadow.
    static constexpr double shadowMargin = 20;

    explicit FindWrapHUD(std::shared_ptr<FindState> find, QWidget *parent = nullptr, Clock *clock = nullptr);
    ~FindWrapHUD() override;

    // The pulse on display; none while nothing shows.
    const std::optional<FindState::WrapPulse> &showing() const { return m_showing; }
    // The symbol's horizontal scale: 1 forward, −1 backward, between the two
    // while a flip animates.
    double mirror() const { return m_mirror; }
    // Whether the face is filled fully opaque.
    void setReduceTransparency(bool on);
    // A flip of direction jumps instead of animating.
    void setReduceMotion(bool on) { m_reduceMotion = on; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showPulse(const FindState::WrapPulse &pulse);
    void setMirrorTarget(double target);

    std::shared_ptr<FindState> m_find;
    Clock *m_clock;
    std::optional<FindState::WrapPulse> m_seen;
    std::optional<FindState::WrapPulse> m_showing;
    std::shared_ptr<WorkItem> m_retire;
    double m_mirror = 1;
    double m_mirrorTarget = 1;
    bool m_reduceTransparency = false;
    bool m_reduceMotion = false;
    QVariantAnimation *m_flip = nullptr;
    std::shared_ptr<FindWrapHUD *> m_self;
    Connection m_changed;
};

} // namespace tamb
