/*
 * Keeps a set of carets blinking in step by flipping one shared flag and pushing it to them.
 * resetTimer starts the chain, and each firing flips the flag and books the next firing, so the
 * blink runs until the timer is cancelled. Registering a caret only gives it the current phase and
 * starts no timer.
 */
#include "WordloomTextView/caret/CursorTimer.h"

#include "WordloomTextView/caret/CursorView.h"
#include "WordloomTextView/settings/EngineDefaults.h"
#include "WordloomTextView/timing/EngineClock.h"

#include <algorithm>

namespace wordloom {

CursorTimer::CursorTimer(EngineClock &clock) : m_clock(clock) {}

CursorTimer::~CursorTimer()
{
    if (m_timer)
        m_timer->cancel();
    m_timer.reset();
    m_cursors.clear();
}

bool CursorTimer::isBlinking() const
{
    return m_timer && m_timer->isPending();
}

std::size_t CursorTimer::registeredCount() const
{
    return std::size_t(std::count_if(m_cursors.begin(), m_cursors.end(), [](const auto &cursor) { return !cursor.isNull(); }));
}

std::optional<CursorTimer::Cadence> CursorTimer::resolvedCadence()
{
    const std::optional<double> on = EngineDefaults::number("NSTextInsertionPointBlinkPeriodOn");
    const std::optional<double> off = EngineDefaults::number("NSTextInsertionPointBlinkPeriodOff");
    // Zero or less in either setting turns blinking off. With just one set, the other falls back
    // to 0.5 s: on = 800 alone gives 0.8 and 0.5.
    if ((on && *on <= 0) || (off && *off <= 0))
        return std::nullopt;
    if (!on && !off)
        return nativeCadence;
    return Cadence{on ? *on / 1000.0 : 0.5, off ? *off / 1000.0 : 0.5};
}

void CursorTimer::resetTimer()
{
    if (m_timer)
        m_timer->cancel();
    m_timer.reset();
    // The carets are shown before the cadence is looked up, so with blinking off they stay
    // steadily visible.
    m_visible = true;
    notifyCursors(false);
    if (const auto cadence = resolvedCadence())
        scheduleNext(cadence->on, *cadence);
}

void CursorTimer::stopTimer()
{
    m_visible = false;
    for (const QPointer<CursorView> &cursor : m_cursors) {
        if (cursor)
            cursor->setBlink(false, false);
    }
    m_cursors.clear();
    if (m_timer)
        m_timer->cancel();
    m_timer.reset();
}

void CursorTimer::registerCursor(CursorView *cursor)
{
    if (!cursor)
        return;
    std::erase_if(m_cursors, [](const auto &existing) { return existing.isNull(); });
    if (std::none_of(m_cursors.begin(), m_cursors.end(), [&](const auto &existing) { return existing == cursor; }))
        m_cursors.emplace_back(cursor);
    cursor->setBlink(m_visible, false);
}

void CursorTimer::scheduleNext(double after, Cadence cadence)
{
    // The token expires with this object, so a late callback returns before it touches a member.
    std::weak_ptr<bool> alive = m_alive;
    m_timer = m_clock.schedule(after, [this, alive, cadence]() {
        if (alive.expired())
            return;
        m_visible = !m_visible;
        notifyCursors(true);
        // The cadence travels by value from firing to firing, so a changed setting counts from the
        // next resetTimer.
        scheduleNext(m_visible ? cadence.on : cadence.off, cadence);
    });
}

void CursorTimer::notifyCursors(bool animated)
{
    std::erase_if(m_cursors, [](const auto &existing) { return existing.isNull(); });
    for (const QPointer<CursorView> &cursor : m_cursors)
        cursor->setBlink(m_visible, animated);
}

} // namespace wordloom
