/*
 * Measures how well the main thread keeps up with frames and turns the last second into figures, a
 * severity level and a line of text. A timer fires tick, which takes the busy time gained since
 * the previous tick from the event-loop tracker, stores the frame in a ring and, at intervals,
 * reduces the ring to a reading for the callback. The sampler and the busy baseline are renewed
 * together on start and resume, or the next frame would be charged with time from before the gap.
 * No state here is locked, so one thread must own it all.
 */
#include "foundation/FrameMeter.h"
#include "foundation/ChangedField.h"
#include "foundation/DecimalText.h"

#include <string>

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace tamb {

// ---- Reading ----

int FrameMeterReading::level() const
{
    if (frames < 1 || activePct < 10) return 0;
    if (activeP50OverBudget > 1.5) return 2;
    // Integer division: with 60 frames the limit is 15, so the 16th drop turns the level to 2.
    if (dropped > frames / 4) return 2;
    if (activeP50OverBudget > 1.15) return 1;
    // Below 200 frames a fortieth would be under 5, so a fixed allowance of 5 drops applies; at
    // 200 both rules agree.
    if (frames < 200 && dropped > 5) return 1;
    if (frames >= 200 && dropped > frames / 40) return 1;
    return 0;
}

std::string FrameMeterReading::summary() const
{
    if (frames < 1) return "\u2014";
    char text[96];
    int length = 0;
    // The blanks are as wide as "%3d dropped · ", so the rest of the line stays put when drops
    // come and go.
    if (dropped < 1) length += std::snprintf(text + length, sizeof text - length, "              ");
    else length += std::snprintf(text + length, sizeof text - length, "%3d dropped \u00b7 ", std::min(dropped, 999));
    if (busyMs >= 100) length += std::snprintf(text + length, sizeof text - length, "99+ ");
    else {
        // Its point is a point in every locale.
        std::string busy = fixedDecimal(busyMs, 1);
        if (busy.size() < 4) busy.insert(0, 4 - busy.size(), ' ');
        length += std::snprintf(text + length, sizeof text - length, "%s", busy.c_str());
    }
    std::snprintf(text + length, sizeof text - length, "ms \u00b7 %03.0ffps", std::min(fps, 999.0));
    return text;
}

// ---- Sampler ----

FrameMeterSampler::FrameMeterSampler() { m_budgets.fill(1.0 / 60); }

void FrameMeterSampler::reset()
{
    m_head = 0;
    m_count = 0;
    m_lastTime = 0;
}

void FrameMeterSampler::record(double time, double budget, double busy)
{
    if (budget > 0) m_budget = budget;
    // A delta needs an earlier reference, and zero stands for none. Storing only forward steps
    // keeps every interval positive, so the sum and the ratios stay meaningful.
    if (!(m_lastTime > 0) || !(time > m_lastTime)) {
        m_lastTime = time;
        return;
    }
    m_times[size_t(m_head)] = time;
    m_deltas[size_t(m_head)] = time - m_lastTime;
    m_budgets[size_t(m_head)] = m_budget;
    m_busies[size_t(m_head)] = busy;
    m_head = (m_head + 1) % capacity;
    m_count = std::min(m_count + 1, capacity);
    m_lastTime = time;
}

FrameMeterReading FrameMeterSampler::reading(double now)
{
    FrameMeterReading result;
    int frames = 0, active = 0, dropped = 0;
    double sum = 0;
    for (int k = 0; k < m_count; ++k) {
        // Walks from newest to oldest, wrapping below zero: with the head at 0, k = 0 gives slot
        // 255.
        const size_t slot = size_t(((m_head - 1 - k) % capacity + capacity) % capacity);
        if (m_times[slot] < now - 1.0) break;
        const double interval = m_deltas[slot], budget = m_budgets[slot], busy = m_busies[slot];
        m_scratch[size_t(frames)] = interval * 1000;
        m_scratchBusy[size_t(frames)] = busy * 1000;
        sum += interval;
        // Only frames with real work count as active. A 100 ms interval with 10 ms busy passes the
        // budget test at 60 Hz (over 2.5 ms) but not the interval test (20 ms), so an idle gap is
        // not taken for dropped frames.
        if (busy > 0.15 * budget && busy > 0.2 * interval) {
            m_scratchRatio[size_t(active++)] = budget > 0 ? interval / budget : 1;
            // Intervals are differences of timestamps: a hair of slack keeps
            // 2.5 budgets from reading as 2.4999….
            if (budget > 0) dropped += std::max(int(std::round(interval / budget + 1e-9)) - 1, 0);
        }
        ++frames;
    }
    result.budgetMs = m_budget * 1000;
    if (frames == 0) return result;
    // The ranks a sort would give, found in place by selection: what a
    // sorted prefix holds at those places, in linear time.
    const auto rank = [](auto begin, int count, int index) {
        // Reorders the scratch array, which is harmless between ranks because the same values stay
        // within the range. The index must be below count.
        std::nth_element(begin, begin + index, begin + count);
        return *(begin + index);
    };
    const int p95 = std::min(frames - 1, int(std::floor(frames * 0.95)));
    result.maxMs = rank(m_scratch.begin(), frames, frames - 1);
    result.p95Ms = rank(m_scratch.begin(), frames, p95);
    result.p50Ms = rank(m_scratch.begin(), frames, frames / 2);
    result.busyMs = rank(m_scratchBusy.begin(), frames, frames / 2);
    result.activeP50OverBudget = active > 0 ? rank(m_scratchRatio.begin(), active, active / 2) : 0;
    // Divides by the summed intervals, not by one second: 30 frames covering 0.6 s read as 50 fps.
    result.fps = sum > 0 ? frames / sum : 0;
    result.activePct = double(active) / frames * 100;
    result.frames = frames;
    result.dropped = dropped;
    return result;
}

// ---- Busy tracker ----

struct MainThreadBusyTracker::Private {
    QMetaObject::Connection awake, blocking;
    bool tracking = false;
    double awakeSince = 0;
    double total = 0;
};

MainThreadBusyTracker::MainThreadBusyTracker() : d(std::make_unique<Private>()) {}
// The connected lambdas hold a raw pointer to the private state, so they must be disconnected
// before it is freed.
MainThreadBusyTracker::~MainThreadBusyTracker() { stop(); }

void MainThreadBusyTracker::start()
{
    if (d->tracking) return;
    QAbstractEventDispatcher *dispatcher = QCoreApplication::instance() ? QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread()) : nullptr;
    d->tracking = true;
    d->total = 0;
    // The main thread runs now.
    d->awakeSince = FrameMeter::mediaTime();
    // Without a dispatcher nothing marks the loop as asleep, so all time from here on counts as
    // busy.
    if (!dispatcher) return;
    Private *state = d.get();
    d->awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, [state] { state->awakeSince = FrameMeter::mediaTime(); });
    d->blocking = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [state] {
        // Zero means asleep, so a second block without a wake between adds nothing.
        if (state->awakeSince > 0) state->total += FrameMeter::mediaTime() - state->awakeSince;
        state->awakeSince = 0;
    });
}

void MainThreadBusyTracker::stop()
{
    QObject::disconnect(d->awake);
    QObject::disconnect(d->blocking);
    d->tracking = false;
    d->awakeSince = 0;
    d->total = 0;
}

bool MainThreadBusyTracker::tracking() const { return d->tracking; }

double MainThreadBusyTracker::currentBusy() const
{
    // Adds the stretch still open, so a call made while the loop is awake includes the time up to
    // now.
    return d->total + (d->awakeSince > 0 ? FrameMeter::mediaTime() - d->awakeSince : 0);
}

// ---- Meter ----

struct FrameMeter::Link {
    QTimer timer;
};

FrameMeter::FrameMeter() = default;
// Defined here because the unique_ptr needs the complete Link to delete it.
FrameMeter::~FrameMeter() = default;

double FrameMeter::mediaTime()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

bool FrameMeter::running() const { return m_link && !m_paused; }

void FrameMeter::start(double interval)
{
    if (m_link) {
        setPaused(false);
        return;
    }
    m_interval = interval > 0 ? interval : 1.0 / 60;
    m_sampler.reset();
    m_busy.start();
    m_lastBusy = m_busy.currentBusy();
    m_link = std::make_unique<Link>();
    m_link->timer.setTimerType(Qt::PreciseTimer);
    // The timer takes whole milliseconds, so 1/60 s becomes 17, while ticks still carry the exact
    // interval as budget. The floor of 1 avoids a zero interval, which would fire on every turn of
    // the loop.
    m_link->timer.setInterval(std::max(1, int(std::lround(m_interval * 1000))));
    QObject::connect(&m_link->timer, &QTimer::timeout, &m_link->timer, [this] { tick(mediaTime(), m_interval); });
    m_paused = false;
    m_link->timer.start();
}

void FrameMeter::stop()
{
    m_link.reset();
    m_paused = false;
    m_busy.stop();
    m_lastBusy = 0;
    m_sampler.reset();
    publishEmpty();
}

void FrameMeter::setPaused(bool paused)
{
    if (!m_link || paused == m_paused) return;
    m_paused = paused;
    if (paused) {
        m_link->timer.stop();
        m_sampler.reset();
        publishEmpty();
    } else {
        m_sampler.reset();
        // The tracker kept counting through the pause; a fresh baseline keeps that time out of the
        // next frame.
        m_lastBusy = m_busy.currentBusy();
        m_link->timer.start();
    }
}

void FrameMeter::publishEmpty()
{
    m_reading = FrameMeterReading{};
    if (onReading) onReading(m_reading);
}

void FrameMeter::tick(double time, double budget)
{
    const double busy = m_busy.currentBusy();
    // The total falls back when the tracker is restarted through busyTracker, hence the clamp at
    // zero.
    const double spent = std::max(busy - m_lastBusy, 0.0);
    m_lastBusy = busy;
    m_sampler.record(time, budget, spent);
    // Every frame is recorded before this check, so throttling thins out the readings and not the
    // samples.
    if (time - m_lastPublish < publishInterval) return;
    m_lastPublish = time;
    const FrameMeterReading next = m_sampler.reading(time);
    if (storeIfChanged(m_reading, next)) if (onReading) onReading(m_reading);
}

} // namespace tamb
