/*
 * Advances the view's glides one frame at a time, on a chain of one-shot timers or on frames lent
 * by the owner. Each frame turns its duration into a fraction of the remaining distance, applies
 * it through the selection and layout managers, then calls onFrame. The timer chain goes on while
 * a step reports activity; after that, startIfNeeded() has to begin it again.
 */
#include "WordloomTextView/timing/GlideFrameDriver.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/timing/EngineClock.h"

#include <algorithm>
#include <cmath>

namespace wordloom {

GlideFrameDriver::GlideFrameDriver(EngineClock &clock, TextSelectionManager *selectionManager, TextLayoutManager *layoutManager)
    : m_clock(clock), m_selectionManager(selectionManager), m_layoutManager(layoutManager)
{
}

GlideFrameDriver::~GlideFrameDriver()
{
    if (m_timer)
        m_timer->cancel();
}

bool GlideFrameDriver::wantsFrames() const
{
    if (m_selectionManager && (m_selectionManager->anyGlideActive() || m_selectionManager->anySelectionGlideActive()))
        return true;
    if (TextLayoutManager *layout = m_layoutManager.get())
        return !layout->fragmentGlides().empty() || layout->verticalGlide().has_value();
    return false;
}

void GlideFrameDriver::setFrameSource(std::function<void()> start, std::function<bool()> running)
{
    m_startFrames = std::move(start);
    m_framesRunning = std::move(running);
    // A frame pending on the driver's own timer is handed over to the new source. Clearing the
    // source starts nothing by itself.
    if (m_startFrames && m_timer) {
        m_timer->cancel();
        m_timer.reset();
        startIfNeeded();
    }
}

bool GlideFrameDriver::isRunning() const
{
    if (m_startFrames)
        return m_framesRunning && m_framesRunning();
    return m_timer && m_timer->isPending();
}

void GlideFrameDriver::startIfNeeded()
{
    if (isRunning() || !wantsFrames())
        return;
    if (m_startFrames)
        m_startFrames();
    else
        scheduleFrame();
}

double GlideFrameDriver::layoutGlideRate() const
{
    TextLayoutManager *layout = m_layoutManager.get();
    if (!layout)
        return 0;
    double rate = layout->movementGlideBase();
    if (layout->verticalGlide())
        rate = std::max(rate, layout->verticalGlideBase());
    return rate;
}

void GlideFrameDriver::scheduleFrame()
{
    std::weak_ptr<bool> alive = m_alive;
    m_timer = m_clock.schedule(frameInterval, [this, alive]() {
        if (alive.expired())
            return;
        m_timer.reset();
        if (stepFrame(frameInterval))
            scheduleFrame();
    });
}

bool GlideFrameDriver::stepFrame(double dt)
{
    const double rate = std::min(std::max(std::max(baseRate, 0.0), layoutGlideRate()), 1.0);
    const double interval = std::max(dt, 1.0 / 240.0);
    // A rate of 0.5 gives k = 0.5 for 1/60 s and 0.75 for 1/30 s, the same as two short frames, so
    // speed does not depend on frame rate.
    return stepGlides(1.0 - std::pow(1.0 - rate, 60.0 * interval));
}

bool GlideFrameDriver::stepGlides(double k)
{
    TextLayoutManager *layout = m_layoutManager.get();
    bool active = false;
    // The call stands left of the || so that it runs even when something is already active.
    if (m_selectionManager)
        active = m_selectionManager->advanceGlides(k) || active;
    if (layout) {
        active = layout->advanceFragmentGlides(k) || active;
        active = layout->advanceVerticalGlide(k) || active;
    }
    if (m_selectionManager) {
        // Comes after the vertical glide has advanced, so the caret follows this frame's position.
        m_selectionManager->slaveCaretToVerticalGlide();
        active = m_selectionManager->advanceSelectionGlides(k) || active;
    }
    if (onFrame)
        onFrame();
    return active;
}

} // namespace wordloom
