#include "foundation/Dispatch.h"

#include "foundation/Clock.h"
#include "foundation/Log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tamb {

namespace {

// Work items run on threads nobody joins with an exception in mind: an
// escaping exception would end the process, so it is logged instead.
void runGuarded(const std::function<void()> &work, const std::string &label)
{
    try {
        work();
    } catch (...) {
        const auto exception = std::current_exception();
        Log::app().error("uncaught " + exceptionName(exception) + " in work on " + label + ": " + exceptionReason(exception));
    }
}

} // namespace

namespace {

// On Linux the nice value is the calling thread's own (PRIO_PROCESS, 0).
// 5 gives a weight of 335 against the main thread's 1024.
constexpr int belowWindowNice = 5;

// The nice value a queue's worker runs at: its maker's, or below the window
// from it.
int workerNice(int makerNice, WorkerPriority priority)
{
    return priority == WorkerPriority::belowWindow ? std::max(makerNice, belowWindowNice) : makerNice;
}

// Called by a worker as it starts. It may lack the right to lower its nice
// value (raise its priority), which is why a worker is started by a thread
// at its queue's priority or above.
void takeWorkerPriority(int makerNice, WorkerPriority priority)
{
    const int nice = workerNice(makerNice, priority);
    if (::getpriority(PRIO_PROCESS, 0) != nice) ::setpriority(PRIO_PROCESS, 0, nice);
}

} // namespace

void setCurrentThreadName(const std::string &name)
{
    std::string shortName = name.substr(0, 15);
    pthread_setname_np(pthread_self(), shortName.c_str());
}

int activeProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(online) : 1;
}

// --- WorkItem / DispatchQueue ------------------------------------------------------

WorkItem::WorkItem(std::function<void()> work) : m_work(std::move(work)) {}

void WorkItem::perform()
{
    if (isCancelled()) return;
    if (m_performed.exchange(true)) return;
    auto work = std::move(m_work);
    m_work = nullptr;
    if (work) work();
}

class DispatchQueue::Handle {
public:
    explicit Handle(DispatchQueue *queue) : queue(queue) {}
    // Recursive: work submitted to an ImmediateQueue runs inside async(),
    // and may itself submit to (or destroy) that queue.
    std::recursive_mutex mutex;
    DispatchQueue *queue;
};

DispatchQueue::DispatchQueue() : m_handle(std::make_shared<Handle>(this)) {}

DispatchQueue::~DispatchQueue() { retire(); }

void DispatchQueue::retire()
{
    std::lock_guard lock(m_handle->mutex);
    m_handle->queue = nullptr;
}

bool DispatchQueue::asyncIfAlive(const std::shared_ptr<Handle> &handle, std::function<void()> work)
{
    if (!handle) return false;
    std::lock_guard lock(handle->mutex);
    if (!handle->queue) return false;
    handle->queue->async(std::move(work));
    return true;
}

DispatchQueue *DispatchQueue::queueOf(const std::shared_ptr<Handle> &handle)
{
    if (!handle) return nullptr;
    std::lock_guard lock(handle->mutex);
    return handle->queue;
}

std::shared_ptr<WorkItem> DispatchQueue::asyncItem(std::function<void()> work)
{
    auto item = std::make_shared<WorkItem>(std::move(work));
    async([item] { item->perform(); });
    return item;
}

std::shared_ptr<WorkItem> DispatchQueue::asyncAfter(std::chrono::nanoseconds delay, std::function<void()> work, Clock *clock)
{
    Clock &target = clock ? *clock : Clock::system();
    return target.schedule(delay, *this, std::move(work));
}

// --- ImmediateQueue ------------------------------------------------------------------

ImmediateQueue::ImmediateQueue(std::string label) : m_label(std::move(label)) {}

ImmediateQueue::~ImmediateQueue() { retire(); }

void ImmediateQueue::async(std::function<void()> work)
{
    if (work) work();
}

const std::string &ImmediateQueue::label() const { return m_label; }

// --- SerialQueue -----------------------------------------------------------------------

namespace {

// The serial queue whose worker is the calling thread (its private state).
thread_local const void *currentSerialQueue = nullptr;

// Starts the workers of queues made on the main thread, and those the main
// thread's work calls for. Making a thread waits while another thread loads
// a library (the C library's lock of thread-local storage), and the launch
// loads Qt's image plugins on a worker while the main thread sets up: each
// thread it made then held it up to a millisecond. And a thread inherits
// the nice value of the one that makes it, while a worker may not lower its
// own: a queue that runs as the main thread cannot be started by a thread
// below the window's priority. Made by the main thread with the first
// queue that needs it; never destroyed.
class WorkerStarter {
public:
    // Made by the first call, on the main thread, so that it runs at the
    // main thread's priority.
    static WorkerStarter &shared()
    {
        static WorkerStarter *starter = [] {
            auto *made = new WorkerStarter;
            s_made.store(made, std::memory_order_release);
            return made;
        }();
        return *starter;
    }
    // The starter once the main thread has made it; none before.
    static WorkerStarter *made() { return s_made.load(std::memory_order_acquire); }

    void start(std::function<void()> start)
    {
        {
            std::lock_guard lock(m_mutex);
            m_starts.push_back(std::move(start));
        }
        m_wake.notify_one();
    }

private:
    WorkerStarter()
    {
        std::thread([this] {
            setCurrentThreadName("org.tamb.starter");
            std::unique_lock lock(m_mutex);
            for (;;) {
                m_wake.wait(lock, [&] { return !m_starts.empty(); });
                auto start = std::move(m_starts.front());
                m_starts.pop_front();
                lock.unlock();
                runGuarded(start, "org.tamb.starter");
                start = nullptr;
                lock.lock();
            }
        }).detach();
    }

    static inline std::atomic<WorkerStarter *> s_made{nullptr};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_starts;
};

} // namespace

struct SerialQueue::Private {
    std::string label;
    WorkerPriority priority = WorkerPriority::asMain;
    // The nice value of the thread that made the queue: its worker runs at
    // it (or below the window from it), whichever thread starts it.
    int makerNice = 0;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::condition_variable started;
    std::deque<std::function<void()>> items;
    bool busy = false;
    bool stopping = false;
    bool starting = false; // asked of the starter, not yet started
    std::thread worker;

    // Under `mutex`.
    void startWorker()
    {
        worker = std::thread([this] { run(); });
    }

    void run()
    {
        currentSerialQueue = this;
        setCurrentThreadName(label);
        takeWorkerPriority(makerNice, priority);
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stopping || !items.empty(); });
            if (items.empty()) {
                if (stopping) return;
                continue;
            }
            auto work = std::move(items.front());
            items.pop_front();
            busy = true;
            lock.unlock();
            runGuarded(work, label);
            work = nullptr; // captures die off the lock too
            lock.lock();
            busy = false;
            if (items.empty()) idle.notify_all();
        }
    }
};

SerialQueue::SerialQueue(std::string label, WorkerPriority priority) : d(std::make_unique<Private>())
{
    d->label = std::move(label);
    d->priority = priority;
    d->makerNice = ::getpriority(PRIO_PROCESS, 0);
    // A queue made on the main thread has its worker started with its
    // first work, by the starter: a launch makes a dozen queues before its
    // first frame, most of them idle long after it, and each thread the
    // main thread made then took it a fifth of a millisecond or more.
    if (isMainThread()) {
        (void)WorkerStarter::shared();
        return;
    }
    std::lock_guard lock(d->mutex);
    d->startWorker();
}

SerialQueue::~SerialQueue()
{
    retire();
    {
        std::unique_lock lock(d->mutex);
        d->stopping = true;
        // Work given while the starter has yet to start the worker is run
        // too.
        d->started.wait(lock, [&] { return !d->starting; });
        if (!d->worker.joinable()) return; // never given work
    }
    d->wake.notify_all();
    if (isCurrent()) {
        // Destroyed from its own work: it cannot join itself.
        d->worker.detach();
        // Keep the private state alive for the thread still inside run().
        (void)d.release();
        return;
    }
    d->worker.join();
}

void SerialQueue::async(std::function<void()> work)
{
    {
        std::lock_guard lock(d->mutex);
        d->items.push_back(std::move(work));
        if (!d->worker.joinable() && !d->starting) {
            // The new worker takes the lock after this and finds the item.
            d->starting = true;
            WorkerStarter::shared().start([p = d.get()] {
                std::lock_guard lock(p->mutex);
                p->starting = false;
                p->started.notify_all();
                // A worker that cannot start is tried again by the next work.
                p->startWorker();
            });
            return;
        }
    }
    d->wake.notify_one();
}

const std::string &SerialQueue::label() const { return d->label; }

void SerialQueue::waitUntilIdleBlocking()
{
    if (isCurrent()) return; // waiting for itself would never end
    std::unique_lock lock(d->mutex);
    d->idle.wait(lock, [&] { return d->items.empty() && !d->busy; });
}

bool SerialQueue::isCurrent() const { return currentSerialQueue == d.get(); }

// --- OperationQueue ---------------------------------------------------------------------

struct OperationQueue::Private {
    // A worker thread waits on a wake of its own: a condition variable
    // shared by several waiters makes the C library's signal wait, inside
    // the submitter's call, until every waiter it woke before has run, and
    // these run below the window's priority, so a burst of submissions from
    // the main thread held its frame until a busy machine gave such a
    // worker a processor. A wake with one waiter, signalled once until that
    // waiter is back, never waits.
    struct Worker {
        std::condition_variable wake;
        bool signalled = false;
        std::thread thread;
    };

    std::string label;
    int maxConcurrent = 1;
    WorkerPriority priority = WorkerPriority::asMain;
    // The nice value of the thread that made the queue: its workers run at
    // it (or below the window from it), whichever thread's work made them.
    int makerNice = 0;
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<std::function<void()>> items;
    std::deque<std::function<void()>> lowItems;
    std::vector<std::unique_ptr<Worker>> workers;
    // Workers waiting for work and not yet woken, the last to wait last.
    std::vector<Worker *> waiting;
    int running = 0;
    bool stopping = false;
    int starting = 0; // workers the starter has yet to start
    std::condition_variable started;

    // Puts `work` at the end of `queue` (`items` or `lowItems`) and wakes a
    // worker. Threads are started on demand, never more than the cap; idle
    // ones stay for the next burst.
    void enqueue(std::deque<std::function<void()>> &queue, std::function<void()> work)
    {
        Worker *woken = nullptr;
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(work));
            if (!waiting.empty()) {
                woken = waiting.back();
                waiting.pop_back();
                woken->signalled = true;
            } else if (int(workers.size()) < maxConcurrent) {
                auto worker = std::make_unique<Worker>();
                Worker *added = worker.get();
                workers.push_back(std::move(worker));
                // A thread below the queue's priority cannot make a worker
                // at it (the worker could not raise itself back), so the
                // starter makes that one too, once the main thread has made
                // the starter.
                WorkerStarter *starter = isMainThread() ? &WorkerStarter::shared()
                                         : ::getpriority(PRIO_PROCESS, 0) > workerNice(makerNice, priority) ? WorkerStarter::made()
                                                                                                              : nullptr;
                if (starter) {
                    ++starting;
                    starter->start([this, added] {
                        std::lock_guard lock(mutex);
                        --starting;
                        started.notify_all();
                        added->thread = std::thread([this, added] { run(*added); });
                    });
                } else {
                    added->thread = std::thread([this, added] { run(*added); });
                }
            }
        }
        if (woken) woken->wake.notify_one();
    }

    void run(Worker &self)
    {
        setCurrentThreadName(label);
        takeWorkerPriority(makerNice, priority);
        std::unique_lock lock(mutex);
        for (;;) {
            while (!stopping && items.empty() && lowItems.empty()) {
                self.signalled = false;
                waiting.push_back(&self);
                self.wake.wait(lock, [&] { return self.signalled || stopping; });
                if (!self.signalled) waiting.erase(std::find(waiting.begin(), waiting.end(), &self));
            }
            if (items.empty() && lowItems.empty()) return; // stopping, nothing left
            std::deque<std::function<void()>> &from = items.empty() ? lowItems : items;
            auto work = std::move(from.front());
            from.pop_front();
            ++running;
            lock.unlock();
            runGuarded(work, label);
            work = nullptr;
            lock.lock();
            --running;
            if (items.empty() && lowItems.empty() && running == 0) idle.notify_all();
        }
    }
};

OperationQueue::OperationQueue(std::string label, int maxConcurrent, WorkerPriority priority) : d(std::make_unique<Private>())
{
    d->label = std::move(label);
    d->maxConcurrent = std::max(1, maxConcurrent);
    d->priority = priority;
    d->makerNice = ::getpriority(PRIO_PROCESS, 0);
    if (isMainThread()) (void)WorkerStarter::shared();
}

OperationQueue::~OperationQueue()
{
    retire();
    {
        std::unique_lock lock(d->mutex);
        d->stopping = true;
        d->started.wait(lock, [&] { return d->starting == 0; });
    }
    for (auto &worker : d->workers) worker->wake.notify_one();
    for (auto &worker : d->workers) {
        if (worker->thread.get_id() == std::this_thread::get_id()) worker->thread.detach();
        else if (worker->thread.joinable()) worker->thread.join(); // not, when it could not start
    }
}

void OperationQueue::async(std::function<void()> work)
{
    d->enqueue(d->items, std::move(work));
}

void OperationQueue::asyncAtLowPriority(std::function<void()> work)
{
    d->enqueue(d->lowItems, std::move(work));
}

const std::string &OperationQueue::label() const { return d->label; }

int OperationQueue::maxConcurrentOperationCount() const { return d->maxConcurrent; }

void OperationQueue::waitUntilIdleBlocking()
{
    std::unique_lock lock(d->mutex);
    d->idle.wait(lock, [&] { return d->items.empty() && d->lowItems.empty() && d->running == 0; });
}

// --- main queue ---------------------------------------------------------------------------

namespace {

class MainQueue final : public DispatchQueue {
public:
    void async(std::function<void()> work) override
    {
        std::lock_guard lock(m_mutex);
        m_pending.push_back(std::move(work));
        flushLocked();
    }

    const std::string &label() const override { return m_label; }

    // Hands everything waiting to the application's event loop, in order.
    void flush()
    {
        std::lock_guard lock(m_mutex);
        flushLocked();
    }

private:
    void flushLocked()
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app) return; // kept until an application exists
        for (auto &work : m_pending) {
            QMetaObject::invokeMethod(
                app, [work = std::move(work)] { runGuarded(work, "org.tamb.main"); }, Qt::QueuedConnection);
        }
        m_pending.clear();
    }

    std::mutex m_mutex;
    std::vector<std::function<void()>> m_pending;
    const std::string m_label = "org.tamb.main";
};

MainQueue &mainQueueInstance()
{
    static MainQueue *queue = new MainQueue;
    return *queue;
}

void flushMainQueueAtStartup()
{
    mainQueueInstance().flush();
}

} // namespace

// Work posted before the application existed goes out as soon as it is made.
Q_COREAPP_STARTUP_FUNCTION(flushMainQueueAtStartup)

DispatchQueue &mainQueue() { return mainQueueInstance(); }

bool isMainThread()
{
    if (QCoreApplication *app = QCoreApplication::instance()) return QThread::currentThread() == app->thread();
    return ::syscall(SYS_gettid) == ::getpid();
}

void runOnMain(std::function<void()> work, bool inlineIfMain)
{
    if (inlineIfMain && isMainThread()) {
        runGuarded(work, "org.tamb.main");
        return;
    }
    mainQueue().async(std::move(work));
}

// --- shared queues ----------------------------------------------------------------------

int subprocessQueueLimit(int activeProcessorCount) { return std::max(activeProcessorCount - 1, 2); }

int computeQueueLimit(int activeProcessorCount) { return activeProcessorCount < 4 ? 2 : activeProcessorCount / 2; }

OperationQueue &subprocessQueue()
{
    // Never destroyed: work may still be submitted while the process exits.
    static OperationQueue *queue = new OperationQueue("org.tamb.subprocess", subprocessQueueLimit(activeProcessorCount()));
    return *queue;
}

OperationQueue &computeQueue()
{
    // Decodes, query compilations and parses, some of them only ahead of
    // need (the tabs behind a restored one): on a busy machine they wait
    // while the window draws.
    static OperationQueue *queue =
        new OperationQueue("org.tamb.compute", computeQueueLimit(activeProcessorCount()), WorkerPriority::belowWindow);
    return *queue;
}

namespace {

void *largeStackThreadMain(void *argument)
{
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()> *>(argument));
    runGuarded(*work, "large-stack thread");
    return nullptr;
}

} // namespace

void detachLargeStackThread(std::function<void()> work)
{
    auto boxed = std::make_unique<std::function<void()>>(std::move(work));
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kLargeStackSize);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, &largeStackThreadMain, boxed.get());
    pthread_attr_destroy(&attributes);
    if (error == 0) {
        (void)boxed.release();
        return;
    }
    Log::app().error(std::string("could not start a large-stack thread: ") + std::strerror(error));
    // The work still has to happen; a default thread has a larger stack.
    std::thread([work = std::move(*boxed)] { runGuarded(work, "large-stack thread"); }).detach();
}

} // namespace tamb
