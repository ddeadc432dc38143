#include "foundation/Clock.h"

#include "foundation/Dispatch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace tamb {

Clock::~Clock() = default;

namespace {

double wallSecondsSinceReferenceDate()
{
    const auto sinceUnix = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch());
    return sinceUnix.count() - kReferenceDateUnixOffset;
}

struct Scheduled {
    Clock::TimePoint due;
    uint64_t sequence = 0;
    std::shared_ptr<WorkItem> item;
    std::shared_ptr<DispatchQueue::Handle> queue;
};

// Earliest due first; equal due times keep scheduling order.
struct LaterFirst {
    bool operator()(const Scheduled &a, const Scheduled &b) const
    {
        if (a.due != b.due) return a.due > b.due;
        return a.sequence > b.sequence;
    }
};

// One timer thread with a deadline heap serves every delayed item of the
// process; it only hands due items to their queues, never runs them.
class SystemClock final : public Clock {
public:
    explicit SystemClock(std::atomic<size_t> *wakes = nullptr) : m_wakes(wakes) {}
    ~SystemClock() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable()) m_thread.join();
    }

    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    double secondsSinceReferenceDate() const override { return wallSecondsSinceReferenceDate(); }

    std::shared_ptr<WorkItem> schedule(Duration delay, DispatchQueue &queue, std::function<void()> work) override
    {
        auto item = std::make_shared<WorkItem>(std::move(work));
        bool first = false;
        {
            std::lock_guard lock(m_mutex);
            if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
            const uint64_t sequence = m_nextSequence++;
            m_heap.push(Scheduled{now() + std::max(delay, Duration::zero()), sequence, item, queue.handle()});
            first = m_heap.top().sequence == sequence;
        }
        // The thread sleeps until the earliest item is due, so only an item
        // due before every other one needs it awake: a later one (a debounce
        // put off again, its earlier item cancelled) waits its turn.
        if (first) {
            if (m_wakes) ++*m_wakes;
            m_wake.notify_one();
        }
        return item;
    }

private:
    void run()
    {
        setCurrentThreadName("org.tamb.timer");
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            if (m_heap.empty()) {
                m_wake.wait(lock);
                continue;
            }
            const TimePoint due = m_heap.top().due;
            if (now() < due) {
                m_wake.wait_until(lock, due);
                continue;
            }
            Scheduled next = m_heap.top();
            m_heap.pop();
            if (next.item->isCancelled()) continue;
            lock.unlock();
            // A queue destroyed meanwhile drops the item.
            DispatchQueue::asyncIfAlive(next.queue, [item = std::move(next.item)] { item->perform(); });
            lock.lock();
        }
    }

    std::atomic<size_t> *m_wakes;
    bool m_stopping = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::priority_queue<Scheduled, std::vector<Scheduled>, LaterFirst> m_heap;
    uint64_t m_nextSequence = 0;
    std::thread m_thread;
};

} // namespace

Clock &Clock::system()
{
    // Never destroyed: its thread may be waiting when the process exits.
    static SystemClock *clock = new SystemClock;
    return *clock;
}

std::unique_ptr<Clock> makeSystemClock(std::atomic<size_t> *wakes)
{
    return std::make_unique<SystemClock>(wakes);
}

// --- ManualClock ------------------------------------------------------------------

struct ManualClock::Private {
    mutable std::mutex mutex;
    TimePoint now{std::chrono::hours(1)};
    // Wall time is derived from the monotonic time, so that stepping never
    // accumulates rounding: wallBase at wallAnchor, plus what passed since.
    double wallBase = wallSecondsSinceReferenceDate();
    TimePoint wallAnchor{std::chrono::hours(1)};
    double wallLocked() const { return wallBase + std::chrono::duration<double>(now - wallAnchor).count(); }
    std::vector<Scheduled> entries; // unsorted; advance() picks the earliest
    uint64_t nextSequence = 0;
};

ManualClock::ManualClock() : d(std::make_unique<Private>()) {}
ManualClock::~ManualClock() = default;

Clock::TimePoint ManualClock::now() const
{
    std::lock_guard lock(d->mutex);
    return d->now;
}

double ManualClock::secondsSinceReferenceDate() const
{
    std::lock_guard lock(d->mutex);
    return d->wallLocked();
}

void ManualClock::setWallTime(double secondsSinceReferenceDate)
{
    std::lock_guard lock(d->mutex);
    d->wallBase = secondsSinceReferenceDate;
    d->wallAnchor = d->now;
}

std::shared_ptr<WorkItem> ManualClock::schedule(Duration delay, DispatchQueue &queue, std::function<void()> work)
{
    auto item = std::make_shared<WorkItem>(std::move(work));
    std::lock_guard lock(d->mutex);
    d->entries.push_back(Scheduled{d->now + std::max(delay, Duration::zero()), d->nextSequence++, item, queue.handle()});
    return item;
}

size_t ManualClock::pendingCount() const
{
    std::lock_guard lock(d->mutex);
    return size_t(std::count_if(d->entries.begin(), d->entries.end(),
                                [](const Scheduled &e) { return !e.item->isCancelled(); }));
}

void ManualClock::advance(Duration by)
{
    by = std::max(by, Duration::zero());
    std::unique_lock lock(d->mutex);
    const TimePoint target = d->now + by;
    for (;;) {
        std::erase_if(d->entries, [](const Scheduled &e) { return e.item->isCancelled(); });
        auto next = std::min_element(d->entries.begin(), d->entries.end(), [](const Scheduled &a, const Scheduled &b) {
            return LaterFirst{}(b, a);
        });
        if (next == d->entries.end() || next->due > target) break;
        Scheduled due = std::move(*next);
        d->entries.erase(next);
        if (due.due > d->now) d->now = due.due;
        lock.unlock();
        DispatchQueue *target = DispatchQueue::queueOf(due.queue);
        if (!target) {
            // Its queue is gone: the item is dropped.
        } else if (dynamic_cast<ImmediateQueue *>(target) || (target == &mainQueue() && isMainThread())) {
            due.item->perform();
        } else {
            DispatchQueue::asyncIfAlive(due.queue, [item = due.item] { item->perform(); });
        }
        lock.lock();
    }
    if (target > d->now) d->now = target;
}

} // namespace tamb
