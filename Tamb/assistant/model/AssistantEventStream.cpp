#include "assistant/model/AssistantEventStream.h"

#include "foundation/Dispatch.h"

#include <chrono>
#include <deque>
#include <mutex>

namespace tamb {

struct AssistantEventStream::Private {
    mutable std::mutex mutex;
    std::deque<AssistantEvent> buffer;
    bool ended = false;      // producer finished or failed, or consumer cancelled
    bool cancelled = false;
    bool endDelivered = false;
    bool deliveryScheduled = false;
    std::optional<AssistantError> failure;
    std::function<void(Termination)> onTermination;
    EventHandler onEvent;
    EndHandler onEnd;
    // Held through the queue's handle: a consumer whose queue is gone
    // simply receives nothing more, nothing touches the dead queue.
    std::shared_ptr<DispatchQueue::Handle> queue;
};

std::shared_ptr<AssistantEventStream> AssistantEventStream::make()
{
    return std::shared_ptr<AssistantEventStream>(new AssistantEventStream());
}

AssistantEventStream::AssistantEventStream() : d(std::make_unique<Private>()) {}
AssistantEventStream::~AssistantEventStream() = default;

bool AssistantEventStream::yield(AssistantEvent event)
{
    {
        std::lock_guard lock(d->mutex);
        if (d->ended) return false;
        d->buffer.push_back(std::move(event));
    }
    scheduleDelivery();
    return true;
}

void AssistantEventStream::finish()
{
    terminate(Termination::Finished, std::nullopt);
}

void AssistantEventStream::fail(AssistantError error)
{
    terminate(Termination::Failed, std::move(error));
}

bool AssistantEventStream::isTerminated() const
{
    std::lock_guard lock(d->mutex);
    return d->ended;
}

void AssistantEventStream::setOnTermination(std::function<void(Termination)> handler)
{
    std::lock_guard lock(d->mutex);
    d->onTermination = std::move(handler);
}

void AssistantEventStream::terminate(Termination how, std::optional<AssistantError> failure)
{
    std::function<void(Termination)> handler;
    {
        std::lock_guard lock(d->mutex);
        if (d->ended) return;
        d->ended = true;
        if (how == Termination::Cancelled) {
            d->cancelled = true;
            d->buffer.clear();
        }
        d->failure = std::move(failure);
        handler = std::move(d->onTermination);
    }
    if (handler) handler(how);
    if (how != Termination::Cancelled) scheduleDelivery();
}

void AssistantEventStream::consume(EventHandler onEvent, EndHandler onEnd, DispatchQueue *queue)
{
    {
        std::lock_guard lock(d->mutex);
        d->onEvent = std::move(onEvent);
        d->onEnd = std::move(onEnd);
        d->queue = (queue ? queue : &mainQueue())->handle();
    }
    scheduleDelivery();
}

void AssistantEventStream::cancel()
{
    terminate(Termination::Cancelled, std::nullopt);
    std::lock_guard lock(d->mutex);
    d->onEvent = nullptr;
    d->onEnd = nullptr;
}

void AssistantEventStream::scheduleDelivery()
{
    std::shared_ptr<DispatchQueue::Handle> queue;
    {
        std::lock_guard lock(d->mutex);
        if (!d->queue || d->deliveryScheduled || d->cancelled) return;
        if (d->buffer.empty() && (!d->ended || d->endDelivered)) return;
        d->deliveryScheduled = true;
        queue = d->queue;
    }
    // The stream stays alive until its queued delivery has run.
    if (!DispatchQueue::asyncIfAlive(queue, [self = shared_from_this()] { self->deliver(); })) {
        std::lock_guard lock(d->mutex);
        d->deliveryScheduled = false;
    }
}

void AssistantEventStream::deliver()
{
    // A burst of events is handed over in slices: once a slice has taken
    // its time, the rest waits for the queue's next turn, so that the
    // consumer's queue (the main thread) paints and reads input between
    // slices instead of applying thousands of events in one go.
    const auto sliceEnds = std::chrono::steady_clock::now() + deliverySlice;
    while (true) {
        AssistantEvent event;
        EventHandler onEvent;
        EndHandler onEnd;
        std::optional<AssistantError> failure;
        bool ending = false;
        bool resume = false;
        std::shared_ptr<DispatchQueue::Handle> queue;
        {
            std::lock_guard lock(d->mutex);
            if (d->cancelled) {
                d->deliveryScheduled = false;
                return;
            }
            if (!d->buffer.empty() && std::chrono::steady_clock::now() >= sliceEnds) {
                queue = d->queue;
                resume = true;
            } else if (d->buffer.empty()) {
                d->deliveryScheduled = false;
                if (!d->ended || d->endDelivered) return;
                d->endDelivered = true;
                onEnd = std::move(d->onEnd);
                d->onEvent = nullptr;
                failure = d->failure;
                ending = true;
            } else {
                event = std::move(d->buffer.front());
                d->buffer.pop_front();
                onEvent = d->onEvent;
            }
        }
        // The delivery stays scheduled: the next slice is on its way.
        if (resume) {
            if (DispatchQueue::asyncIfAlive(queue, [self = shared_from_this()] { self->deliver(); })) return;
            std::lock_guard lock(d->mutex);
            d->deliveryScheduled = false;
            return;
        }
        // Handlers run without the lock: they may yield or cancel.
        if (ending) {
            if (onEnd) onEnd(failure);
            return;
        }
        if (onEvent) onEvent(std::move(event));
    }
}

std::vector<AssistantEvent> AssistantEventStream::takeBuffered()
{
    std::lock_guard lock(d->mutex);
    std::vector<AssistantEvent> events(std::make_move_iterator(d->buffer.begin()), std::make_move_iterator(d->buffer.end()));
    d->buffer.clear();
    return events;
}

std::optional<std::optional<AssistantError>> AssistantEventStream::endState() const
{
    std::lock_guard lock(d->mutex);
    if (!d->ended || d->cancelled) return std::nullopt;
    return d->failure;
}

} // namespace tamb
