#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tamb {

class Clock;

// A unit of work that can be cancelled before it runs. Cancelling after it
// started has no effect on the running call.
class WorkItem {
public:
    explicit WorkItem(std::function<void()> work);
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }
    // Runs the work unless cancelled; runs it at most once.
    void perform();

private:
    std::function<void()> m_work;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_performed{false};
};

// Where work runs. Thread-safe: any thread may submit.
class DispatchQueue {
public:
    DispatchQueue();
    virtual ~DispatchQueue();
    virtual void async(std::function<void()> work) = 0;
    // Work that waits while other work is ready (a prefetch): queues that
    // run several items start every ordinary item before it. Elsewhere the
    // same as async.
    virtual void asyncAtLowPriority(std::function<void()> work) { async(std::move(work)); }
    virtual const std::string &label() const = 0;

    // Submits a cancellable item.
    std::shared_ptr<WorkItem> asyncItem(std::function<void()> work);
    // Runs `work` on this queue after `delay` on `clock` (system clock when
    // null), unless cancelled first. When the queue is destroyed before the
    // item falls due, the item is dropped, never run.
    std::shared_ptr<WorkItem> asyncAfter(std::chrono::nanoseconds delay, std::function<void()> work, Clock *clock = nullptr);

    // A handle that outlives the queue, for code that submits later (the
    // clocks): submitting through it after the queue is gone does nothing.
    class Handle;
    std::shared_ptr<Handle> handle() const { return m_handle; }
    // Submits through a handle; false (and `work` dropped) when the queue
    // has been destroyed.
    static bool asyncIfAlive(const std::shared_ptr<Handle> &handle, std::function<void()> work);
    // The queue behind a handle while it lives (for identity checks only).
    static DispatchQueue *queueOf(const std::shared_ptr<Handle> &handle);

protected:
    // Every queue's destructor calls this first, so that no late submission
    // reaches a half-destroyed queue. Safe to call twice.
    void retire();

private:
    std::shared_ptr<Handle> m_handle;
};

// How a queue's threads stand against the main thread for a processor.
// `belowWindow`: when both are ready on a busy machine, the window's work
// (the main thread's frames) goes first; a thread a third as likely to run
// (nice 5 on Linux). A program started from such a thread would inherit
// that, so the queues that start programs keep `asMain`.
enum class WorkerPriority { asMain, belowWindow };

// One worker thread, named after the label ("org.tamb.*", cut to the 15
// bytes a Linux thread name holds), running items in submission order. A
// queue made on the main thread has its thread started with its first work,
// by a helper thread; it runs at the priority of the thread that made the
// queue, whichever thread gave that work. The destructor finishes queued
// work, then joins. An exception escaping an item is logged and does not
// stop the queue.
class SerialQueue final : public DispatchQueue {
public:
    explicit SerialQueue(std::string label, WorkerPriority priority = WorkerPriority::asMain);
    ~SerialQueue() override;
    void async(std::function<void()> work) override;
    const std::string &label() const override;
    // Blocks the caller until everything submitted so far has run.
    void waitUntilIdleBlocking();
    bool isCurrent() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Up to maxConcurrent items at once, on threads of its own, started as work
// calls for them (those the main thread's work calls for by a helper thread,
// never by the main thread) and running at the priority of the thread that
// made the queue, whichever thread's work called for them; FIFO start order,
// low-priority items after every ordinary one waiting.
class OperationQueue final : public DispatchQueue {
public:
    OperationQueue(std::string label, int maxConcurrent, WorkerPriority priority = WorkerPriority::asMain);
    ~OperationQueue() override;
    void async(std::function<void()> work) override;
    void asyncAtLowPriority(std::function<void()> work) override;
    const std::string &label() const override;
    int maxConcurrentOperationCount() const;
    void waitUntilIdleBlocking();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Runs work at once, on the submitting thread. For tests (a ManualClock
// then runs its items inside advance()) and for callers that are already
// where the work must run.
class ImmediateQueue final : public DispatchQueue {
public:
    explicit ImmediateQueue(std::string label = "org.tamb.immediate");
    ~ImmediateQueue() override;
    void async(std::function<void()> work) override;
    const std::string &label() const override;

private:
    std::string m_label;
};

// The Qt main thread (the main actor). Work posted before a QCoreApplication
// exists is queued and runs once the event loop turns.
DispatchQueue &mainQueue();
bool isMainThread();
// Posts to the main thread; runs inline when already on it and `inlineIfMain`.
void runOnMain(std::function<void()> work, bool inlineIfMain = false);

// Shared work queues: child-process work and heavy computation.
// subprocess: max(cores - 1, 2); compute: 2 below 4 cores, else cores / 2.
OperationQueue &subprocessQueue();
OperationQueue &computeQueue();
int subprocessQueueLimit(int activeProcessorCount);
// CPUs this process may run on (its affinity mask), at least 1.
int activeProcessorCount();
// Names the calling thread (at most 15 bytes are kept, as Linux allows).
void setCurrentThreadName(const std::string &name);
int computeQueueLimit(int activeProcessorCount);

// Lets go of `value` on the compute queue, at low priority: a large
// structure (a server's thousands of completions) freed on the main thread
// costs the key that replaced it.
template<typename T>
void releaseOffMainThread(T value)
{
    computeQueue().asyncAtLowPriority([held = std::make_shared<T>(std::move(value))]() mutable { held.reset(); });
}

// A detached thread with a 512 KiB stack running `work`; waits for nothing.
inline constexpr size_t kLargeStackSize = 524288;
void detachLargeStackThread(std::function<void()> work);

} // namespace tamb
