#pragma once

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace tamb {

// Where a wheel event over unwrapped code goes: the code scrolls sideways
// (local), or the transcript around it scrolls (forward).
enum class CodeScrollRoute { Local, Forward };

// The phase of a wheel event: none for a mouse wheel's clicks; a trackpad
// gesture from its begin to its end, its momentum counting as part of it.
enum class WheelPhase { None, MayBegin, Began, Changed, Momentum, Ended, Cancelled };

// Decides, per gesture, whether wheel events over a code block scroll the
// code sideways or the transcript up and down, so a mostly vertical swipe
// never nudges the code and a sideways one never jerks the transcript.
// Events of a gesture are held back until its direction is clear (3 points
// of travel), then delivered in order. Owned by the code's scroller; main
// thread. `Event` is whatever the caller delivers later.
template <class Event>
class CodeScrollGate {
public:
    static constexpr double decidingTravel = 3;
    static constexpr std::size_t mostHeld = 16;

    struct Routed {
        CodeScrollRoute route = CodeScrollRoute::Forward;
        // The events held so far and then this one, in order; empty while
        // the direction is still open.
        std::vector<Event> deliver;
    };

    // `wider`: the code is wider than the space it shows in.
    Routed route(Event event, double dx, double dy, WheelPhase phase, bool wider)
    {
        if (phase == WheelPhase::None) {
            m_held.clear();
            const bool local = wider && std::abs(dx) > std::abs(dy);
            return release(local ? CodeScrollRoute::Local : CodeScrollRoute::Forward, std::move(event));
        }
        if (phase == WheelPhase::MayBegin || phase == WheelPhase::Began) {
            m_locked.reset();
            m_dx = m_dy = 0;
        }
        const bool ends = phase == WheelPhase::Ended || phase == WheelPhase::Cancelled;
        if (!m_locked && !wider) m_locked = CodeScrollRoute::Forward;
        if (!m_locked) {
            m_dx += dx;
            m_dy += dy;
            if (std::max(std::abs(m_dx), std::abs(m_dy)) >= decidingTravel)
                m_locked = std::abs(m_dx) > std::abs(m_dy) ? CodeScrollRoute::Local : CodeScrollRoute::Forward;
            else if (ends)
                return finish(CodeScrollRoute::Forward, std::move(event));
        }
        if (!m_locked) {
            if (m_held.size() == mostHeld) m_held.pop_front();
            m_held.push_back(std::move(event));
            return {CodeScrollRoute::Forward, {}};
        }
        const CodeScrollRoute route = *m_locked;
        return ends ? finish(route, std::move(event)) : release(route, std::move(event));
    }

    std::optional<CodeScrollRoute> lockedRoute() const { return m_locked; }
    std::size_t heldCount() const { return m_held.size(); }

private:
    Routed release(CodeScrollRoute route, Event event)
    {
        Routed routed{route, {}};
        for (Event &held : m_held) routed.deliver.push_back(std::move(held));
        m_held.clear();
        routed.deliver.push_back(std::move(event));
        return routed;
    }
    Routed finish(CodeScrollRoute route, Event event)
    {
        Routed routed = release(route, std::move(event));
        m_locked.reset();
        m_dx = m_dy = 0;
        return routed;
    }

    std::optional<CodeScrollRoute> m_locked;
    double m_dx = 0;
    double m_dy = 0;
    std::deque<Event> m_held;
};

} // namespace tamb
