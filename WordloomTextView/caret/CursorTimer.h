#pragma once

#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

namespace wordloom {

class CursorView;
class EngineClock;
class EngineTimer;

// Blinks a set of carets together: a chain of one-shot timers on the
// engine clock toggles every registered caret between shown and hidden,
// with the shown and hidden times read from the settings at each reset.
// Carets are held weakly: one that is deleted leaves the set by itself.
// Main thread only.
class CursorTimer {
public:
    struct Cadence {
        double on = 0;
        double off = 0;
        friend bool operator==(const Cadence &, const Cadence &) = default;
    };
    static constexpr Cadence nativeCadence{0.65, 0.325};

    explicit CursorTimer(EngineClock &clock);
    ~CursorTimer();
    CursorTimer(const CursorTimer &) = delete;
    CursorTimer &operator=(const CursorTimer &) = delete;

    bool visible() const { return m_visible; }
    bool isBlinking() const;

    // Shows every caret and restarts the blink in the shown phase.
    void resetTimer();
    // Hides every caret, forgets them and stops.
    void stopTimer();
    // Adds a caret, shown or hidden as the current phase is.
    void registerCursor(CursorView *cursor);
    std::size_t registeredCount() const;

    // The cadence the settings give now; none means no blink.
    static std::optional<Cadence> resolvedCadence();

private:
    void scheduleNext(double after, Cadence cadence);
    void notifyCursors(bool animated);

    EngineClock &m_clock;
    std::shared_ptr<EngineTimer> m_timer;
    std::vector<QPointer<CursorView>> m_cursors;
    bool m_visible = true;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace wordloom
