/*
 * Works out the timing of a step label's cross-fade and of a header's dimming, without a timer of
 * its own. The caller passes the time in: `offer` and `setRunning` take new input, `advance`
 * settles what is over, and the const methods compute opacities for a given moment.
 */
#include "assistant/ui/transcript/view/StepMotion.h"

#include <algorithm>

namespace tamb {

namespace {
double easeIn(double t) { return t * t; }
double easeOut(double t) { return 1 - (1 - t) * (1 - t); }
double unit(double t) { return std::clamp(t, 0.0, 1.0); }
} // namespace

double easeInOut(double t)
{
    t = unit(t);
    // Two parabolas that meet at a half: 0.25 gives 0.125 and 0.75 gives 0.875.
    return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
}

StepLabelState::StepLabelState(Step step, double now, std::string row)
    : m_shown(std::move(step))
    , m_since(now)
    , m_row(std::move(row))
{
}

void StepLabelState::offer(const Step &step, double now, const std::string &row)
{
    if (row != m_row) {
        // A recycled row shows its own step at once.
        *this = StepLabelState(step, now, row);
        return;
    }
    // Going back to the step already shown drops the one waiting, so no fade starts.
    if (step == m_shown) {
        m_waiting.reset();
        return;
    }
    m_waiting = step;
    advance(now);
}

void StepLabelState::advance(double now)
{
    if (m_fadeStart && now - *m_fadeStart >= 2 * fade) {
        m_leaving.reset();
        m_fadeStart.reset();
    }
    // A step shown since 10.0 s holds the line until 11.2 s, whatever is offered between.
    if (!m_waiting || now - m_since < minimumShow) return;
    m_leaving = m_shown;
    m_shown = *m_waiting;
    m_waiting.reset();
    m_since = now;
    m_fadeStart = now;
}

double StepLabelState::visible(double now) const
{
    if (!m_fadeStart) return 1;
    // Stays 0 for the first 0.2 s while the old title leaves; 0.3 s in, it is 0.75.
    return easeOut(unit((now - *m_fadeStart - fade) / fade));
}

double StepLabelState::leavingAlpha(double now) const
{
    if (!m_fadeStart || !m_leaving) return 0;
    return 1 - easeIn(unit((now - *m_fadeStart) / fade));
}

bool StepLabelState::moving(double now) const { return m_waiting.has_value() || (m_fadeStart && now - *m_fadeStart < 2 * fade); }

RunningHeaderState::RunningHeaderState(bool running, bool easesFinish, std::string row)
    : m_running(running)
    , m_eases(easesFinish)
    , m_lifted(running)
    , m_shimmering(running)
    , m_row(std::move(row))
{
}

void RunningHeaderState::setRunning(bool running, double now, const std::string &row)
{
    if (row != m_row) {
        *this = RunningHeaderState(running, m_eases, row);
        // The new row starts settled, without an eased finish, and keeps only the `m_eases`
        // setting.
        return;
    }
    if (running == m_running) return advance(now, row);
    m_running = running;
    if (running) {
        m_lifted = m_shimmering = true;
        m_finishStart.reset();
    } else if (!m_eases) {
        m_lifted = m_shimmering = false;
        m_finishStart.reset();
    } else {
        m_shimmering = false;
        // `m_lifted` stays true until `advance` ends the finish, which keeps the bright ink while
        // it dims.
        m_finishStart = now;
    }
}

void RunningHeaderState::advance(double now, const std::string &row)
{
    if (!m_finishStart || now - *m_finishStart < easeSeconds) return;
    // A header that runs again, or now shows another row, keeps its state.
    if (m_running || row != m_row) {
        m_finishStart.reset();
        return;
    }
    m_lifted = false;
    m_finishStart.reset();
}

double RunningHeaderState::level(double now) const
{
    if (!m_finishStart) return 1;
    // Halfway, at 0.2 s, this gives 0.8. It holds at 0.6 after the end until `advance` clears the
    // start, then returns to 1.
    return 1 - 0.4 * easeInOut(unit((now - *m_finishStart) / easeSeconds));
}

} // namespace tamb
