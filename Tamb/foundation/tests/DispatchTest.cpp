#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/testing/EventLoop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tamb {

namespace {

// Runs the Qt event loop until `done` holds; the bound only stops a broken
// test from hanging.
template<class Predicate>
bool pumpMainUntil(Predicate done, std::chrono::seconds bound = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

std::string currentThreadName()
{
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// Posted by a static initialiser, before main() made the application.
std::atomic<bool> g_postedBeforeApplicationRan{false};
std::atomic<bool> g_postedBeforeApplicationOnMain{false};
const bool g_postedBeforeApplication = [] {
    runOnMain([] {
        g_postedBeforeApplicationOnMain = isMainThread();
        g_postedBeforeApplicationRan = true;
    });
    return true;
}();

} // namespace

TEST(MainQueue, WorkPostedBeforeTheApplicationRunsOnceItExists)
{
    ASSERT_TRUE(g_postedBeforeApplication);
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    ASSERT_TRUE(pumpMainUntil([] { return g_postedBeforeApplicationRan.load(); }));
    EXPECT_TRUE(g_postedBeforeApplicationOnMain);
}

TEST(MainQueue, BackgroundWorkIsPostedToTheMainThreadInOrder)
{
    ASSERT_TRUE(isMainThread());
    std::vector<int> order;
    std::atomic<int> done{0};
    std::thread worker([&] {
        EXPECT_FALSE(isMainThread());
        for (int i = 0; i < 100; ++i)
            runOnMain([&, i] {
                EXPECT_TRUE(isMainThread());
                order.push_back(i);
                ++done;
            });
    });
    worker.join();
    ASSERT_TRUE(pumpMainUntil([&] { return done == 100; }));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[size_t(i)], i);
}

TEST(MainQueue, InlineOnlyWhenAskedAndAlreadyOnMain)
{
    bool ran = false;
    runOnMain([&] { ran = true; }, true);
    EXPECT_TRUE(ran);
    ran = false;
    runOnMain([&] { ran = true; });
    EXPECT_FALSE(ran); // posted: runs on a later turn
    ASSERT_TRUE(pumpMainUntil([&] { return ran; }));
    EXPECT_EQ(mainQueue().label(), "org.tamb.main");
}

TEST(MainQueue, AnExceptionInPostedWorkDoesNotEscapeTheEventLoop)
{
    bool after = false;
    runOnMain([] { throw std::runtime_error("posted failure"); });
    runOnMain([&] { after = true; });
    ASSERT_TRUE(pumpMainUntil([&] { return after; }));
}

TEST(SerialQueue, RunsInSubmissionOrderOnItsOwnNamedThread)
{
    SerialQueue queue("org.tamb.test.serial");
    std::vector<int> order;
    std::string name;
    bool current = false;
    for (int i = 0; i < 200; ++i) queue.async([&, i] { order.push_back(i); });
    queue.async([&] {
        name = currentThreadName();
        current = queue.isCurrent();
    });
    queue.waitUntilIdleBlocking();
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[size_t(i)], i);
    EXPECT_EQ(name, "org.tamb.test.s"); // 15 bytes, the Linux limit
    EXPECT_TRUE(current);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_EQ(queue.label(), "org.tamb.test.serial");
}

namespace {

// The ids of this process's threads.
std::set<pid_t> threadIds()
{
    std::set<pid_t> ids;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) ids.insert(pid_t(std::stoi(task.path().filename())));
    return ids;
}

std::string threadName(pid_t id)
{
    std::ifstream comm("/proc/self/task/" + std::to_string(id) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Runs `work` on a thread of its own, `niceAbove` above the caller's nice
// value, and waits for it. The thread may not lower a nice value, as a
// user's threads may not, even when the tests run as root: what it starts
// cannot get the main thread's priority back.
void onAnotherThread(int niceAbove, const std::function<void()> &work)
{
    const int nice = std::min(::getpriority(PRIO_PROCESS, 0) + niceAbove, 19);
    std::thread([&] {
        ::setpriority(PRIO_PROCESS, 0, nice);
        // Capabilities are the calling thread's own, and a thread it starts
        // takes them as they are.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        if (::syscall(SYS_capget, &header, data) == 0) {
            data[CAP_TO_INDEX(CAP_SYS_NICE)].effective &= ~CAP_TO_MASK(CAP_SYS_NICE);
            data[CAP_TO_INDEX(CAP_SYS_NICE)].permitted &= ~CAP_TO_MASK(CAP_SYS_NICE);
            ::syscall(SYS_capset, &header, data);
        }
        work();
    }).join();
}

} // namespace

TEST(SerialQueue, DestructorFinishesQueuedWork)
{
    const struct {
        const char *name;
        bool madeOnMain;
        bool queuedOnMain;
    } rows[] = {
        {"made and given work on the main thread", true, true},
        {"made on the main thread, given its first work by another that destroys it", true, false},
        {"made on another thread, given work on the main thread", false, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Each round destroys the queue as soon as it has work, while the
        // work's thread may still be starting.
        for (int round = 0; round < 40; ++round) {
            std::atomic<int> ran{0};
            std::unique_ptr<SerialQueue> queue;
            if (row.madeOnMain) queue = std::make_unique<SerialQueue>("org.tamb.test.drain");
            else onAnotherThread(0, [&] { queue = std::make_unique<SerialQueue>("org.tamb.test.drain"); });
            const auto give = [&] {
                for (int i = 0; i < 50; ++i) queue->async([&] { ++ran; });
            };
            if (row.queuedOnMain) give();
            else onAnotherThread(5, [&] {
                give();
                queue.reset();
            });
            queue.reset();
            ASSERT_EQ(ran, 50) << "round " << round;
        }
    }
}

// A queue made on the main thread has no thread until its first work, and
// its work runs at the priority the queue was made with, even when a thread
// below the window gave that work (a thread may not raise its own priority
// back, so such a thread cannot start a worker of the main thread's).
TEST(SerialQueue, StartsItsThreadWithItsFirstWorkAtThePriorityItWasMadeWith)
{
    const int own = ::getpriority(PRIO_PROCESS, 0);
    const struct {
        const char *name;
        bool madeOnMain;
        int firstWorkNiceAbove; // -1: from the main thread
        WorkerPriority priority;
    } rows[] = {
        {"made on main, first work from main", true, -1, WorkerPriority::asMain},
        {"made on main, first work from a thread below the window", true, 5, WorkerPriority::asMain},
        {"made on main, first work from a thread as main", true, 0, WorkerPriority::asMain},
        {"below the window, first work from main", true, -1, WorkerPriority::belowWindow},
        {"below the window, first work from a thread further below", true, 7, WorkerPriority::belowWindow},
        {"made on another thread", false, -1, WorkerPriority::asMain},
    };
    // The first queue made on the main thread makes the process's one
    // thread that starts the others.
    SerialQueue first("org.tamb.test.first");
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::set<pid_t> before = threadIds();
        std::unique_ptr<SerialQueue> queue;
        if (row.madeOnMain) queue = std::make_unique<SerialQueue>("org.tamb.test.start", row.priority);
        else onAnotherThread(0, [&] { queue = std::make_unique<SerialQueue>("org.tamb.test.start", row.priority); });
        const auto added = [&] {
            std::vector<pid_t> ids;
            for (pid_t id : threadIds())
                if (!before.count(id)) ids.push_back(id);
            return ids;
        };
        EXPECT_EQ(added().size(), row.madeOnMain ? 0u : 1u) << "threads made with the queue";
        std::promise<std::pair<int, bool>> seen;
        const auto give = [&] { queue->async([&] { seen.set_value({::getpriority(PRIO_PROCESS, 0), queue->isCurrent()}); }); };
        if (row.firstWorkNiceAbove < 0) give();
        else onAnotherThread(row.firstWorkNiceAbove, give);
        const auto [nice, current] = seen.get_future().get();
        EXPECT_EQ(nice, row.priority == WorkerPriority::belowWindow ? std::max(own, 5) : own);
        EXPECT_TRUE(current);
        EXPECT_FALSE(queue->isCurrent());
        const std::vector<pid_t> worker = added();
        ASSERT_EQ(worker.size(), 1u) << "threads once it has work";
        EXPECT_EQ(threadName(worker[0]), "org.tamb.test.s");
        queue.reset();
        // The join returns as the thread exits; the system lists it a moment longer.
        EXPECT_TRUE(testing::runUntil([&] { return !std::filesystem::exists("/proc/self/task/" + std::to_string(worker[0])); }))
            << "the destroyed queue's thread ended";
    }
}

TEST(SerialQueue, SurvivesAnExceptionAndCancelledItemsDoNotRun)
{
    SerialQueue queue("org.tamb.test.throw");
    std::atomic<int> ran{0};
    queue.async([] { throw std::logic_error("boom"); });
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    queue.async([opened] { opened.wait(); });
    auto cancelled = queue.asyncItem([&] { ran += 100; });
    auto kept = queue.asyncItem([&] { ++ran; });
    cancelled->cancel();
    gate.set_value();
    queue.waitUntilIdleBlocking();
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(cancelled->isCancelled());
}

TEST(WorkItem, PerformsAtMostOnce)
{
    int calls = 0;
    WorkItem item([&] { ++calls; });
    item.perform();
    item.perform();
    EXPECT_EQ(calls, 1);
}

TEST(OperationQueue, NeverRunsMoreThanItsCapAtOnce)
{
    OperationQueue queue("org.tamb.test.ops", 3);
    EXPECT_EQ(queue.maxConcurrentOperationCount(), 3);
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0, peak = 0, finished = 0;
    bool release = false;
    for (int i = 0; i < 12; ++i)
        queue.async([&] {
            std::unique_lock lock(mutex);
            peak = std::max(peak, ++running);
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
            --running;
            ++finished;
        });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return running == 3; }));
        release = true;
        changed.notify_all();
    }
    queue.waitUntilIdleBlocking();
    EXPECT_EQ(peak, 3);
    EXPECT_EQ(finished, 12);
}

// Making a thread waits while another thread loads a library, and the
// launch loads Qt's plugins on a worker: the threads the main thread's work
// calls for are made by another thread, never by the main thread. A thread
// takes the processors its maker may use, so with the main thread pinned to
// one processor meanwhile, a worker it made would run pinned too.
TEST(SharedQueues, TheMainThreadsWorkHasItsThreadsMadeElsewhere)
{
    ASSERT_TRUE(isMainThread());
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    ASSERT_GT(CPU_COUNT(&all), 1) << "one processor cannot tell who made a thread";
    // The first queue made on the main thread makes the one thread that
    // makes the others, while the main thread may use every processor.
    SerialQueue first("org.tamb.test.first");
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    SerialQueue serial("org.tamb.test.made");
    OperationQueue operations("org.tamb.test.made", 3);
    const struct {
        const char *name;
        DispatchQueue &queue;
    } rows[] = {{"a serial queue's first work", serial}, {"an operation queue's first work", operations}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
        std::promise<int> seen;
        row.queue.async([&seen] {
            cpu_set_t own;
            ::sched_getaffinity(0, sizeof own, &own);
            seen.set_value(CPU_COUNT(&own));
        });
        const int processors = seen.get_future().get();
        ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
        EXPECT_EQ(processors, CPU_COUNT(&all));
    }
}

// An operation queue's workers run at the priority the queue was made with,
// whichever thread's work made them: a worker of a queue that starts
// programs (as the main thread), first called for by a thread below the
// window, would otherwise run below it for good, and every program it
// started with it.
TEST(OperationQueue, ItsWorkersRunAtThePriorityItWasMadeWithWhoeverCalledForThem)
{
    const int own = ::getpriority(PRIO_PROCESS, 0);
    const struct {
        const char *name;
        int firstWorkNiceAbove; // -1: from the main thread
        WorkerPriority priority;
        int expected; // nice above the main thread's
    } rows[] = {
        {"as main, first work from main", -1, WorkerPriority::asMain, 0},
        {"as main, first work from a thread below the window", 5, WorkerPriority::asMain, 0},
        {"below the window, first work from main", -1, WorkerPriority::belowWindow, std::max(own, 5) - own},
        {"below the window, first work from a thread further below", 7, WorkerPriority::belowWindow, std::max(own, 5) - own},
    };
    // The first queue made on the main thread makes the process's one
    // thread that starts the others.
    SerialQueue first("org.tamb.test.first");
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        OperationQueue queue("org.tamb.test.nice", 2, row.priority);
        std::promise<int> seen;
        const auto give = [&] { queue.async([&] { seen.set_value(::getpriority(PRIO_PROCESS, 0)); }); };
        if (row.firstWorkNiceAbove < 0) give();
        else onAnotherThread(row.firstWorkNiceAbove, give);
        EXPECT_EQ(seen.get_future().get(), own + row.expected);
    }
}

TEST(OperationQueue, DestructorFinishesQueuedWorkWhileItsThreadsStart)
{
    for (int round = 0; round < 40; ++round) {
        std::atomic<int> ran{0};
        {
            OperationQueue queue("org.tamb.test.drain", 3);
            for (int i = 0; i < 50; ++i) queue.async([&] { ++ran; });
        }
        ASSERT_EQ(ran, 50) << "round " << round;
    }
}

TEST(OperationQueue, StartsInSubmissionOrder)
{
    OperationQueue queue("org.tamb.test.fifo", 1);
    std::vector<int> order;
    for (int i = 0; i < 20; ++i) queue.async([&, i] { order.push_back(i); });
    queue.waitUntilIdleBlocking();
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(order[size_t(i)], i);
}

// A prefetch waits behind every ordinary item that is ready when a worker
// frees up, whichever came first; among themselves they keep their order.
TEST(OperationQueue, StartsLowPriorityItemsAfterTheOrdinaryOnesWaiting)
{
    OperationQueue queue("org.tamb.test.low", 1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    std::vector<std::string> order;
    queue.async([&, released] {
        started.set_value();
        released.wait();
    });
    started.get_future().wait();
    queue.asyncAtLowPriority([&] { order.push_back("prefetch 1"); });
    queue.async([&] { order.push_back("load 1"); });
    queue.asyncAtLowPriority([&] { order.push_back("prefetch 2"); });
    queue.async([&] { order.push_back("load 2"); });
    release.set_value();
    queue.waitUntilIdleBlocking();
    EXPECT_EQ(order, (std::vector<std::string>{"load 1", "load 2", "prefetch 1", "prefetch 2"}));
}

namespace {

// A worker thread held inside a signal handler, as a busy machine holds a
// low-priority thread it has woken but not yet given a processor: the
// thread stays where the signal found it (waiting for work) until let go.
class HeldThread {
public:
    explicit HeldThread(pid_t thread) : m_thread(thread)
    {
        if (::pipe(s_entered) != 0 || ::pipe(s_release) != 0) throw std::runtime_error("no pipes");
        struct sigaction action {};
        action.sa_handler = [](int) {
            char byte = 1;
            (void)!::write(s_entered[1], &byte, 1);
            (void)!::read(s_release[0], &byte, 1);
        };
        sigemptyset(&action.sa_mask);
        ::sigaction(signal(), &action, &m_previous);
        ::syscall(SYS_tgkill, ::getpid(), m_thread, signal());
        char byte = 0;
        (void)!::read(s_entered[0], &byte, 1);
    }
    ~HeldThread()
    {
        release();
        ::sigaction(signal(), &m_previous, nullptr);
        for (int fd : {s_entered[0], s_entered[1], s_release[0], s_release[1]}) ::close(fd);
    }
    void release()
    {
        if (std::exchange(m_released, true)) return;
        char byte = 1;
        (void)!::write(s_release[1], &byte, 1);
    }

private:
    static int signal() { return SIGRTMIN + 5; }
    static inline int s_entered[2] = {-1, -1};
    static inline int s_release[2] = {-1, -1};
    pid_t m_thread;
    struct sigaction m_previous {};
    bool m_released = false;
};

// Whether the thread sleeps in a futex wait (waiting for work), from /proc.
bool sleepsInFutexWait(pid_t thread)
{
    std::ifstream syscall("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    syscall >> number;
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    return number == SYS_futex && close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'S';
}

} // namespace

// A submission returns at once even while a worker it woke has not run
// yet: the main thread posts to the compute queue, whose threads run below
// it, and must never wait for the scheduler to give one of them a turn.
TEST(OperationQueue, ASubmissionNeverWaitsForAWokenWorkerToRun)
{
    OperationQueue queue("org.tamb.test.wake", 2);
    std::atomic<pid_t> first{0}, second{0};
    std::promise<void> releaseFirst, releaseSecond, firstDone;
    std::shared_future<void> firstReleased = releaseFirst.get_future().share();
    std::shared_future<void> secondReleased = releaseSecond.get_future().share();
    queue.async([&, firstReleased] {
        first = pid_t(::syscall(SYS_gettid));
        firstReleased.wait();
        firstDone.set_value();
    });
    queue.async([&, secondReleased] {
        second = pid_t(::syscall(SYS_gettid));
        secondReleased.wait();
    });
    ASSERT_TRUE(testing::runUntil([&] { return first != 0 && second != 0; }));
    ASSERT_NE(first.load(), second.load());
    releaseFirst.set_value();
    firstDone.get_future().wait();
    // The first worker waits for work and is held there; the next item
    // wakes it, but it cannot run, so the second worker takes that item
    // once its own is done, and then waits for work too.
    ASSERT_TRUE(testing::runUntil([&] { return sleepsInFutexWait(first); }));
    HeldThread held(first);
    std::atomic<bool> firstItemRan{false}, lastItemRan{false};
    queue.async([&] { firstItemRan = true; });
    releaseSecond.set_value();
    ASSERT_TRUE(testing::runUntil([&] { return firstItemRan.load(); }));
    ASSERT_TRUE(testing::runUntil([&] { return sleepsInFutexWait(second); }));
    // Another submission, with the woken worker still held.
    auto submitted = std::async(std::launch::async, [&] { queue.async([&] { lastItemRan = true; }); });
    const bool returned = submitted.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    held.release();
    submitted.wait();
    EXPECT_TRUE(returned) << "the submission waited for the held worker to run";
    queue.waitUntilIdleBlocking();
    EXPECT_TRUE(lastItemRan);
}

TEST(SharedQueues, LimitsFollowTheProcessorCount)
{
    struct Row {
        int cores, subprocess, compute;
    };
    for (const Row row : {Row{1, 2, 2}, Row{2, 2, 2}, Row{3, 2, 2}, Row{4, 3, 2}, Row{8, 7, 4}, Row{10, 9, 5}, Row{64, 63, 32}}) {
        EXPECT_EQ(subprocessQueueLimit(row.cores), row.subprocess) << row.cores;
        EXPECT_EQ(computeQueueLimit(row.cores), row.compute) << row.cores;
    }
    EXPECT_EQ(subprocessQueue().maxConcurrentOperationCount(), subprocessQueueLimit(activeProcessorCount()));
    EXPECT_EQ(computeQueue().label(), "org.tamb.compute");
    EXPECT_EQ(subprocessQueue().label(), "org.tamb.subprocess");
}

// On a busy machine the window's frames come before the work queued below
// them: the scheduler sees those queues' threads at a higher nice than the
// thread that made them, and the others at the same.
TEST(SharedQueues, QueuesBelowTheWindowRunTheirWorkAtALowerPriority)
{
    const int own = ::getpriority(PRIO_PROCESS, 0);
    const auto niceOf = [](DispatchQueue &queue) {
        std::promise<int> seen;
        queue.async([&seen] { seen.set_value(::getpriority(PRIO_PROCESS, 0)); });
        return seen.get_future().get();
    };
    SerialQueue serialBelow("org.tamb.test.below", WorkerPriority::belowWindow);
    SerialQueue serialAsMain("org.tamb.test.main");
    OperationQueue operationsBelow("org.tamb.test.below", 3, WorkerPriority::belowWindow);
    OperationQueue operationsAsMain("org.tamb.test.main", 3);
    const struct {
        const char *name;
        DispatchQueue &queue;
        bool below;
    } rows[] = {
        {"a serial queue below the window", serialBelow, true},
        {"a serial queue as the main thread", serialAsMain, false},
        {"an operation queue below the window", operationsBelow, true},
        {"an operation queue as the main thread", operationsAsMain, false},
        {"org.tamb.compute", computeQueue(), true},
        {"org.tamb.subprocess (its programs take its priority)", subprocessQueue(), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(niceOf(row.queue), row.below ? std::max(own, 5) : own);
    }
}

TEST(SharedQueues, FirstTouchFromTwoThreadsGivesOneQueue)
{
    OperationQueue *seen[2] = {};
    std::promise<void> start;
    auto go = start.get_future().share();
    std::thread a([&] { go.wait(); seen[0] = &computeQueue(); });
    std::thread b([&] { go.wait(); seen[1] = &computeQueue(); });
    start.set_value();
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    std::atomic<bool> ran{false};
    computeQueue().async([&] { ran = true; });
    computeQueue().waitUntilIdleBlocking();
    EXPECT_TRUE(ran);
}

TEST(LargeStackThread, RunsWithA512KiBStack)
{
    std::promise<size_t> stackSize;
    auto result = stackSize.get_future();
    detachLargeStackThread([&stackSize] {
        pthread_attr_t attributes;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstacksize(&attributes, &size);
            pthread_attr_destroy(&attributes);
        }
        // A deep-ish frame proves the stack is usable, not just declared.
        volatile char scratch[64 * 1024];
        scratch[0] = 1;
        scratch[sizeof scratch - 1] = scratch[0];
        stackSize.set_value(size);
    });
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(result.get(), kLargeStackSize);
}

// --- clocks ------------------------------------------------------------------------

TEST(ManualClock, FiresDueItemsInDueOrderAndMovesTime)
{
    ManualClock clock;
    ImmediateQueue queue;
    std::vector<std::string> log;
    const auto start = clock.now();
    clock.setWallTime(1000.0);
    clock.schedule(std::chrono::milliseconds(300), queue, [&] { log.push_back("300@" + std::to_string((clock.now() - start).count() / 1000000)); });
    clock.schedule(std::chrono::milliseconds(100), queue, [&] { log.push_back("100a"); });
    clock.schedule(std::chrono::milliseconds(100), queue, [&] { log.push_back("100b"); });
    clock.schedule(std::chrono::milliseconds(500), queue, [&] { log.push_back("500"); });
    EXPECT_EQ(clock.pendingCount(), 4u);

    clock.advance(std::chrono::milliseconds(99));
    EXPECT_TRUE(log.empty());
    clock.advance(std::chrono::milliseconds(250));
    EXPECT_EQ(log, (std::vector<std::string>{"100a", "100b", "300@300"}));
    EXPECT_EQ(clock.now() - start, std::chrono::milliseconds(349));
    EXPECT_NEAR(clock.secondsSinceReferenceDate(), 1000.349, 1e-9);
    EXPECT_EQ(clock.pendingCount(), 1u);
    clock.setWallTime(5.0);
    EXPECT_EQ(clock.secondsSinceReferenceDate(), 5.0);
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_NEAR(clock.secondsSinceReferenceDate(), 5.5, 1e-9);
}

TEST(ManualClock, CancelledItemsNeverFire)
{
    ManualClock clock;
    ImmediateQueue queue;
    int calls = 0;
    auto item = queue.asyncAfter(std::chrono::seconds(1), [&] { ++calls; }, &clock);
    auto other = queue.asyncAfter(std::chrono::seconds(1), [&] { calls += 10; }, &clock);
    item->cancel();
    EXPECT_EQ(clock.pendingCount(), 1u);
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(calls, 10);
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST(ManualClock, WorkScheduledByFiredWorkFiresInTheSameAdvance)
{
    ManualClock clock;
    ImmediateQueue queue;
    std::vector<int> log;
    std::function<void(int)> chain = [&](int n) {
        log.push_back(n);
        if (n < 5) clock.schedule(std::chrono::milliseconds(100), queue, [&chain, n] { chain(n + 1); });
    };
    clock.schedule(std::chrono::milliseconds(100), queue, [&] { chain(1); });
    clock.advance(std::chrono::milliseconds(350));
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
    clock.advance(std::chrono::seconds(10));
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(ManualClock, MainQueueItemsRunInsideAdvanceOnTheMainThread)
{
    ASSERT_TRUE(isMainThread());
    ManualClock clock;
    bool ran = false;
    mainQueue().asyncAfter(std::chrono::milliseconds(500), [&] { ran = true; }, &clock);
    clock.advance(std::chrono::milliseconds(499));
    EXPECT_FALSE(ran);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(ran);
}

TEST(ManualClock, OtherQueuesGetTheWorkSubmitted)
{
    ManualClock clock;
    SerialQueue queue("org.tamb.test.clock");
    std::atomic<bool> onQueue{false};
    queue.asyncAfter(std::chrono::seconds(1), [&] { onQueue = queue.isCurrent(); }, &clock);
    clock.advance(std::chrono::seconds(1));
    queue.waitUntilIdleBlocking();
    EXPECT_TRUE(onQueue);

    // From a background thread, a main-queue item is posted, not run inline.
    bool ranOnMain = false;
    mainQueue().asyncAfter(std::chrono::seconds(1), [&] { ranOnMain = isMainThread(); }, &clock);
    std::thread([&] { clock.advance(std::chrono::seconds(1)); }).join();
    EXPECT_FALSE(ranOnMain);
    ASSERT_TRUE(pumpMainUntil([&] { return ranOnMain; }));
}

TEST(ManualClock, ItemsOfADestroyedQueueAreDropped)
{
    ManualClock clock;
    std::atomic<int> ran{0};
    {
        SerialQueue queue("org.tamb.test.gone");
        queue.asyncAfter(std::chrono::seconds(1), [&] { ++ran; }, &clock);
    }
    {
        ImmediateQueue immediate;
        immediate.asyncAfter(std::chrono::seconds(1), [&] { ++ran; }, &clock);
    }
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(ran, 0);
}

TEST(SystemClock, ItemsOfADestroyedQueueAreDropped)
{
    std::atomic<int> ran{0};
    {
        SerialQueue queue("org.tamb.test.gone");
        queue.asyncAfter(std::chrono::milliseconds(30), [&] { ++ran; });
    }
    // A later item on a live queue proves the timer got past the dead one.
    SerialQueue live("org.tamb.test.live");
    std::promise<void> fired;
    live.asyncAfter(std::chrono::milliseconds(60), [&] { fired.set_value(); });
    ASSERT_EQ(fired.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(ran, 0);
}

TEST(SystemClock, DelayedWorkRunsAndCancelledWorkDoesNot)
{
    SerialQueue queue("org.tamb.test.timer");
    std::atomic<int> cancelledRuns{0};
    std::promise<std::chrono::steady_clock::time_point> fired;
    auto firedAt = fired.get_future();
    const auto start = std::chrono::steady_clock::now();
    auto cancelled = queue.asyncAfter(std::chrono::milliseconds(20), [&] { ++cancelledRuns; });
    queue.asyncAfter(std::chrono::milliseconds(60), [&] { fired.set_value(std::chrono::steady_clock::now()); });
    cancelled->cancel();
    ASSERT_EQ(firedAt.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_GE(firedAt.get() - start, std::chrono::milliseconds(60));
    queue.waitUntilIdleBlocking();
    EXPECT_EQ(cancelledRuns, 0);
    EXPECT_GT(Clock::system().secondsSinceReferenceDate(), 7e8); // after 2023
}

// A real clock's timer thread sleeps until its earliest item is due:
// scheduling wakes it only for an item due before every other one, never
// for a later one (a debounce put off key after key), and every item still
// fires, in due order and not before its time.
TEST(SystemClock, OnlyAnItemDueFirstWakesTheTimerAndEveryItemStillFires)
{
    using namespace std::chrono_literals;
    std::atomic<size_t> wakes{0};
    ImmediateQueue queue;
    std::mutex mutex;
    std::vector<std::pair<int, bool>> fired; // id, not before its time
    std::promise<void> allFired;
    auto clock = makeSystemClock(&wakes);
    auto record = [&](int id, Clock::Duration delay) {
        const Clock::TimePoint due = clock->now() + delay;
        return clock->schedule(delay, queue, [&, id, due] {
            std::lock_guard lock(mutex);
            fired.emplace_back(id, clock->now() >= due);
            if (fired.size() == 4) allFired.set_value();
        });
    };
    auto far = record(90, 1h);
    EXPECT_EQ(wakes, 1u) << "the first item";
    auto farther = record(91, 2h);
    EXPECT_EQ(wakes, 1u) << "an item due after the earliest";
    std::shared_ptr<WorkItem> debounce;
    for (int key = 0; key < 20; ++key) {
        if (debounce) debounce->cancel();
        debounce = record(92, 1h + std::chrono::seconds(key));
    }
    EXPECT_EQ(wakes, 1u) << "a debounce put off key after key";

    record(3, 600ms);
    EXPECT_EQ(wakes, 2u) << "due before every other item";
    record(4, 800ms);
    EXPECT_EQ(wakes, 2u);
    record(1, 200ms);
    EXPECT_EQ(wakes, 3u);
    // The earliest item cancelled: a later one still fires when due.
    record(0, 100ms)->cancel();
    EXPECT_EQ(wakes, 4u);
    record(2, 400ms);
    EXPECT_EQ(wakes, 4u);

    ASSERT_EQ(allFired.get_future().wait_for(10s), std::future_status::ready);
    for (const auto &item : {far, farther, debounce}) item->cancel();
    clock.reset();
    EXPECT_EQ(fired, (std::vector<std::pair<int, bool>>{{1, true}, {2, true}, {3, true}, {4, true}}));
}

} // namespace tamb
