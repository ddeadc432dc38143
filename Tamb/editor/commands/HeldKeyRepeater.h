#pragma once

#include "editor/view/HeldKeyRepeat.h"

#include <functional>
#include <memory>
#include <optional>

#include <QPointer>

class QKeyEvent;
class QWidget;

namespace wordloom {
class EngineClock;
class RepeatingEngineTimer;
}

namespace tamb::editor {

// Repeats a held arrow key of an editor text view in step with frames
// (a 60 Hz tick on the view's clock) rather than at the system's
// auto-repeat: a multiple of the user's repeat rate chosen by the caret
// speed, slower with Alt held. The view drops the system's own auto-repeats
// of the held key while the repeater runs, and stops it on the real release
// of that key, on any other key and when it loses focus. Main thread only.
class HeldKeyRepeater final : public HeldKeyRepeat {
public:
    static constexpr double kFrameInterval = 1.0 / 60.0;
    static constexpr double kMaxElapsed = 0.15;
    static constexpr int kMaxRepetitionsPerTick = 32;

    // `view` is held weakly; `clock` must outlive the repeater.
    HeldKeyRepeater(QWidget *view, Dispatch dispatch, wordloom::EngineClock &clock);
    ~HeldKeyRepeater() override;
    HeldKeyRepeater(const HeldKeyRepeater &) = delete;
    HeldKeyRepeater &operator=(const HeldKeyRepeater &) = delete;

    // What an editor text view installs (EditorTextView::setHeldKeyRepeatFactory):
    // a repeater on the view's own clock.
    static HeldKeyRepeatFactory factory();

    // Begins repeating the key of `event` (its first press already handled).
    void start(const QKeyEvent &event) override;
    void stop() override;
    std::optional<int> heldKey() const override { return m_heldKeyCode; }
    CaretSpeed speed() const override { return m_speed; }
    void setSpeed(CaretSpeed speed) override { m_speed = speed; }
    // One frame; called by the repeater's own frame timer.
    void tick();

    std::function<void()> onEnded;
    // The user's repeat delay and interval in seconds; by default from the
    // platform's style hints. Read on every tick.
    std::function<double()> repeatDelay;
    std::function<double()> repeatInterval;

    bool isDriving() const { return m_isDriving; }
    bool movesForwardLine() const { return m_movesForwardLine; }
    bool isRunning() const;
    double accumulator() const { return m_accumulator; }

private:
    QPointer<QWidget> m_view;
    Dispatch m_dispatch;
    wordloom::EngineClock &m_clock;
    std::unique_ptr<wordloom::RepeatingEngineTimer> m_link;
    bool m_hasLink = false; // started and not stopped (a paused link counts)
    CaretSpeed m_speed = CaretSpeed::normal;
    std::unique_ptr<QKeyEvent> m_heldEvent;
    std::optional<int> m_heldKeyCode;
    bool m_isDriving = false;
    bool m_movesForwardLine = false;
    double m_start = 0;
    double m_lastTick = 0;
    double m_accumulator = 0;
};

} // namespace tamb::editor
