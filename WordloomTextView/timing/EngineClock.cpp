/*
 * Keeps time and runs delayed work, on a real clock built from Qt timers and on a manual one that
 * moves only in advance(). A handle stops being pending before its work runs, so the work can
 * query or cancel its own handle. Frame-bound work takes two routes at once, the beat and a later
 * fallback, and the first to arrive ends the other. The repeating timer is a chain of one-shot
 * schedules.
 */
#include "WordloomTextView/timing/EngineClock.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstdint>

namespace wordloom {

EngineTimer::~EngineTimer() = default;
EngineClock::~EngineClock() = default;

namespace {

class SystemTimer final : public EngineTimer {
public:
    void cancel() override
    {
        if (timer) {
            timer->stop();
            // Deleted later, not at once, because the cancel may come from the work this timer's
            // signal is running.
            timer->deleteLater();
        }
        timer = nullptr;
    }
    bool isPending() const override { return timer && timer->isActive(); }

    // The timer deletes itself after firing, which clears this pointer, so a late cancel() finds
    // null.
    QPointer<QTimer> timer;
};

class SystemClock final : public EngineClock {
public:
    SystemClock() { m_elapsed.start(); }

    double now() const override { return double(m_elapsed.nsecsElapsed()) / 1e9; }

    std::shared_ptr<EngineTimer> schedule(double delay, std::function<void()> work) override
    {
        auto handle = std::make_shared<SystemTimer>();
        auto *timer = new QTimer();
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, work = std::move(work)]() {
            timer->deleteLater();
            work();
        });
        // Rounds to the nearest millisecond: 1/60 s becomes 17 ms. A negative delay is treated as
        // zero.
        timer->start(std::max(0, int(delay * 1000.0 + 0.5)));
        handle->timer = timer;
        return handle;
    }

private:
    QElapsedTimer m_elapsed;
};

EngineClock *g_shared = nullptr;

} // namespace

EngineClock &EngineClock::system()
{
    static SystemClock clock;
    return clock;
}

EngineClock &EngineClock::shared()
{
    return g_shared ? *g_shared : system();
}

void EngineClock::setShared(EngineClock *clock)
{
    g_shared = clock;
}

namespace {

// Work that runs once, from whichever of its two routes comes first.
class FrameWork final : public EngineTimer {
public:
    explicit FrameWork(std::function<void()> work) : m_work(std::move(work)) {}
    void run()
    {
        if (!m_work)
            return;
        // Taken out before it runs, so the other route, or a cancel from inside the work, finds
        // nothing left to run.
        const std::function<void()> work = std::move(m_work);
        m_work = nullptr;
        if (fallback)
            fallback->cancel();
        work();
    }
    void cancel() override
    {
        m_work = nullptr;
        if (fallback)
            fallback->cancel();
    }
    bool isPending() const override { return bool(m_work); }

    std::shared_ptr<EngineTimer> fallback;

private:
    std::function<void()> m_work;
};

} // namespace

std::shared_ptr<EngineTimer> EngineClock::scheduleInFrame(double delay, std::function<void()> work)
{
    if (!m_beat.carry || !m_beat.running || !m_beat.running())
        return schedule(delay, std::move(work));
    // With a delay of 0.5 s and a beat interval of 0.1 s, the fallback is due after 0.6 s.
    auto frameWork = std::make_shared<FrameWork>(std::move(work));
    // Either route runs it (and ends the other), so a handle let go still runs.
    frameWork->fallback = schedule(delay + m_beat.interval, [frameWork]() { frameWork->run(); });
    m_beat.carry(delay, [frameWork]() { frameWork->run(); });
    return frameWork;
}

// --- ManualEngineClock ---

struct ManualEngineClock::Item final : EngineTimer {
    double due = 0;
    std::uint64_t sequence = 0;
    std::function<void()> work;
    bool pending = true;

    void cancel() override
    {
        pending = false;
        work = nullptr;
    }
    bool isPending() const override { return pending; }
};

ManualEngineClock::ManualEngineClock() = default;

ManualEngineClock::~ManualEngineClock()
{
    // Handles may outlive the clock; cancelling makes them report not pending and frees what their
    // work captured.
    for (const auto &item : m_items)
        item->cancel();
}

std::shared_ptr<EngineTimer> ManualEngineClock::schedule(double delay, std::function<void()> work)
{
    auto item = std::make_shared<Item>();
    item->due = m_now + std::max(delay, 0.0);
    item->sequence = m_sequence++;
    item->work = std::move(work);
    m_items.push_back(item);
    return item;
}

void ManualEngineClock::advance(double seconds)
{
    const double target = m_now + std::max(seconds, 0.0);
    for (;;) {
        // Swept and searched anew for each item, because the work just run may have scheduled or
        // cancelled others.
        std::erase_if(m_items, [](const std::shared_ptr<Item> &item) { return !item->pending; });
        auto next = std::min_element(m_items.begin(), m_items.end(), [](const auto &a, const auto &b) {
            return a->due != b->due ? a->due < b->due : a->sequence < b->sequence;
        });
        if (next == m_items.end() || (*next)->due > target)
            break;
        std::shared_ptr<Item> item = *next;
        m_items.erase(next);
        m_now = std::max(m_now, item->due);
        item->pending = false;
        std::function<void()> work = std::move(item->work);
        if (work)
            work();
    }
    // From 1000, with items due at 1000.2 and 1000.5, advance(0.4) runs the first at 1000.2 and
    // ends at 1000.4 with the second still pending.
    m_now = target;
}

std::size_t ManualEngineClock::pendingCount() const
{
    // Cancelled items stay in the list until the next advance(), so they are filtered out here.
    return std::size_t(std::count_if(m_items.begin(), m_items.end(), [](const auto &item) { return item->pending; }));
}

// --- RepeatingEngineTimer ---

void RepeatingEngineTimer::start(EngineClock &clock, double interval, std::function<void()> work)
{
    stop();
    m_clock = &clock;
    m_interval = interval;
    m_work = std::move(work);
    m_alive = std::make_shared<bool>(true);
    scheduleNext();
}

void RepeatingEngineTimer::stop()
{
    if (m_timer)
        m_timer->cancel();
    m_timer.reset();
    m_alive.reset();
    m_work = nullptr;
}

void RepeatingEngineTimer::scheduleNext()
{
    // The callback holds a bare this. stop(), which the destructor also calls, drops the token, so
    // a callback that still fires returns before touching the object.
    std::weak_ptr<bool> alive = m_alive;
    m_timer = m_clock->schedule(m_interval, [this, alive]() {
        if (alive.expired())
            return;
        // The work may stop or restart this timer; re-arm only if it did not.
        std::shared_ptr<bool> token = alive.lock();
        if (m_work)
            m_work();
        if (!alive.expired() && m_alive == token && m_work)
            scheduleNext();
    });
}

} // namespace wordloom
