#include "editor/commands/HeldKeyRepeater.h"

#include "editor/view/EditorTextView.h"

#include "WordloomTextView/timing/EngineClock.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QStyleHints>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace tamb::editor {

namespace {

// Qt tells the repeat rate but not the delay before it; half a second is
// the X server's and most desktops' default.
constexpr double kDefaultRepeatDelay = 0.5;

double systemRepeatInterval()
{
    const int rate = qApp ? QGuiApplication::styleHints()->keyboardAutoRepeatRate() : 30;
    return rate > 0 ? 1.0 / rate : 1.0 / 30;
}

} // namespace

HeldKeyRepeater::HeldKeyRepeater(QWidget *view, Dispatch dispatch, wordloom::EngineClock &clock)
    : repeatDelay([] { return kDefaultRepeatDelay; })
    , repeatInterval(systemRepeatInterval)
    , m_view(view)
    , m_dispatch(std::move(dispatch))
    , m_clock(clock)
    , m_link(std::make_unique<wordloom::RepeatingEngineTimer>())
{
}

HeldKeyRepeater::~HeldKeyRepeater() = default;

bool HeldKeyRepeater::isRunning() const
{
    return m_link->isActive();
}

void HeldKeyRepeater::start(const QKeyEvent &event)
{
    if (!m_view) return;
    m_heldKeyCode = event.key();
    m_heldEvent.reset(static_cast<QKeyEvent *>(event.clone()));
    m_movesForwardLine = event.key() == Qt::Key_Right;
    m_start = m_clock.now();
    m_lastTick = 0;
    m_accumulator = 0;
    // The timer object lives as long as the repeater: a dispatch may stop
    // the hold from inside the timer's own work.
    m_hasLink = true;
    m_link->start(m_clock, kFrameInterval, [this] { tick(); });
}

void HeldKeyRepeater::tick()
{
    if (!m_heldEvent) {
        // Paused, not stopped: the hold's end is reported by stop() alone.
        m_link->stop();
        return;
    }
    const double delay = repeatDelay ? repeatDelay() : kDefaultRepeatDelay;
    const double interval = repeatInterval ? repeatInterval() : systemRepeatInterval();
    const double now = m_clock.now();
    if (now - m_start < delay) return;

    const double reference = m_lastTick != 0 ? m_lastTick : std::max(m_start + delay, now - kMaxElapsed);
    const double elapsed = std::clamp(now - reference, 0.0, kMaxElapsed);
    m_lastTick = now;

    const double rate = 1.0 / std::max(interval, 0.01);
    const bool slow = m_heldEvent->modifiers().testFlag(Qt::AltModifier);
    double multiplier;
    if (m_speed == CaretSpeed::normal) {
        multiplier = slow ? 1.0 : 1.6;
    } else if (slow) {
        multiplier = 1.6;
    } else {
        const double t = now - m_start - delay;
        multiplier = 2.4 + std::min(t / 0.6, 1.0) * 0.8;
    }
    m_accumulator += elapsed * rate * multiplier;
    int count = static_cast<int>(std::trunc(m_accumulator));
    if (count < 1) return;
    if (count >= kMaxRepetitionsPerTick) count = kMaxRepetitionsPerTick;
    m_accumulator = std::min(m_accumulator - count, 1.0);

    m_isDriving = true;
    // A dispatch may stop the hold (the caret reached the end): keep the
    // event alive for the rest of this tick.
    const std::unique_ptr<QKeyEvent> event(static_cast<QKeyEvent *>(m_heldEvent->clone()));
    for (int i = 0; i < count && m_heldEvent; ++i) m_dispatch(*event);
    m_isDriving = false;
}

void HeldKeyRepeater::stop()
{
    const bool wasRunning = m_hasLink;
    m_link->stop();
    m_hasLink = false;
    m_heldKeyCode.reset();
    m_heldEvent.reset();
    m_lastTick = 0;
    m_accumulator = 0;
    if (wasRunning && onEnded) onEnded();
}

HeldKeyRepeatFactory HeldKeyRepeater::factory()
{
    return [](EditorTextView &view, HeldKeyRepeat::Dispatch dispatch) -> std::unique_ptr<HeldKeyRepeat> {
        return std::make_unique<HeldKeyRepeater>(&view, std::move(dispatch), view.clock());
    };
}

} // namespace tamb::editor
