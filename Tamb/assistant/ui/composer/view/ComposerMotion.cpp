/*
 * Drives a timed animation as a chain of single-shot clock callbacks on the main queue, each tick
 * booking the next until the duration has passed. Starting or stopping raises a shared generation
 * number, which voids ticks booked earlier. A weak handle covers a motion destroyed in the
 * meantime.
 */
#include "assistant/ui/composer/view/ComposerMotion.h"

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"

#include <utility>

namespace tamb {

namespace {

constexpr auto frameInterval = std::chrono::microseconds(16667);

Clock::Duration secondsToDuration(double seconds)
{
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds));
}

} // namespace

ComposerMotion::ComposerMotion(Clock *clock) : m_clock(clock), m_self(std::make_shared<ComposerMotion *>(this)) {}

ComposerMotion::~ComposerMotion()
{
    stop();
    m_self.reset();
}

Clock &ComposerMotion::clock() const { return m_clock ? *m_clock : Clock::system(); }

std::shared_ptr<WorkItem> ComposerMotion::after(Clock *clock, double seconds, std::function<void()> work)
{
    return (clock ? *clock : Clock::system()).schedule(secondsToDuration(seconds), mainQueue(), std::move(work));
}

void ComposerMotion::start(double seconds, std::function<void(double elapsed)> frame)
{
    stop();
    // A zero or negative length still gives one frame, an interval later, called with 0.
    m_duration = std::max(seconds, 0.0);
    m_started = clock().now();
    m_frame = std::move(frame);
    scheduleFrame();
}

void ComposerMotion::stop()
{
    // Turns away a tick that still arrives after the cancel below.
    ++m_generation;
    if (m_next) m_next->cancel();
    m_next.reset();
}

void ComposerMotion::scheduleFrame()
{
    std::weak_ptr<ComposerMotion *> weak = m_self;
    const unsigned generation = m_generation;
    m_next = clock().schedule(frameInterval, mainQueue(), [weak, generation] {
        if (const auto self = weak.lock()) (*self)->tick(generation);
    });
}

void ComposerMotion::tick(unsigned generation)
{
    if (generation != m_generation) return;
    const double elapsed = std::chrono::duration<double>(clock().now() - m_started).count();
    const bool done = elapsed >= m_duration;
    // Settled before the frame is called, so running() is already false in the last frame and a
    // start() made inside it is not overwritten.
    if (done) m_next.reset();
    else scheduleFrame();
    // The frame may start the motion again or stop it; it runs on a copy.
    const std::function<void(double)> frame = m_frame;
    // With a duration of 0.15, a tick at 0.16 reports 0.15.
    if (frame) frame(done ? m_duration : elapsed);
}

} // namespace tamb
