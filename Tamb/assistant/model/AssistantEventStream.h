#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "assistant/model/AssistantEvent.h"
#include "assistant/model/TurnStatus.h"

namespace tamb {

class DispatchQueue;

// The event stream of one turn: a thread-safe channel with an unbounded
// buffer, so a producer never waits for the consumer. The producer yields
// events from any thread and ends the stream exactly once, normally or with
// a failure; the consumer receives events in order on its queue (the main
// queue by default) and may cancel, which runs the producer's termination
// handler. Held by shared_ptr on both sides.
class AssistantEventStream : public std::enable_shared_from_this<AssistantEventStream> {
public:
    // The longest the consumer's queue spends handing events over in one
    // turn; what is left is handed over in its next turn.
    static constexpr std::chrono::milliseconds deliverySlice{8};

    enum class Termination { Finished, Failed, Cancelled };
    using EventHandler = std::function<void(AssistantEvent &&)>;
    using EndHandler = std::function<void(const std::optional<AssistantError> &failure)>;

    static std::shared_ptr<AssistantEventStream> make();
    ~AssistantEventStream();

    // Producer side (any thread). yield() answers false once the stream has
    // ended or was cancelled; the event is then dropped.
    bool yield(AssistantEvent event);
    void finish();
    void fail(AssistantError error);
    bool isTerminated() const;
    // Runs once when the stream ends for any reason, on the thread that
    // ended it. Set before the stream can end.
    void setOnTermination(std::function<void(Termination)> handler);

    // Consumer side. Events buffered before the consumer arrived are
    // delivered first. `onEnd` runs once after the last event. Once the
    // queue is destroyed nothing more is delivered.
    void consume(EventHandler onEvent, EndHandler onEnd, DispatchQueue *queue = nullptr);
    // The consumer stops listening: buffered events are dropped, nothing more
    // is delivered, and the producer's termination handler runs.
    void cancel();

    // For tests: takes what is buffered now.
    std::vector<AssistantEvent> takeBuffered();
    std::optional<std::optional<AssistantError>> endState() const; // set once ended

private:
    AssistantEventStream();
    void scheduleDelivery();
    void deliver();
    void terminate(Termination how, std::optional<AssistantError> failure);

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tamb
