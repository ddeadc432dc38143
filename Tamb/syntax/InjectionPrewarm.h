#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>

namespace tamb {
class Clock;
class DispatchQueue;
class WorkItem;
} // namespace tamb

namespace tamb::syntax {

// Where an embedded text's tree is kept: (kind, start, language, nested
// language), kind "" for a plain block, "combined" for a language's group,
// "nested" for a block inside one. Trees are keyed by the block's start and
// language, never by a hash, so two blocks never share a tree.
using InjectedTreeKey = std::tuple<std::string, int64_t, std::string, std::string>;

// The chain of steps that parses embedded texts in the background ahead of
// need, at most one step scheduled and one parse in flight: whether a step
// is on its way, the clock that times the steps and the queue that runs the
// parses (the system clock and a serial queue of its own unless set), the
// texts whose parse gave no tree (not tried again until the next tree), and
// the count of plain blocks among the injection blocks, kept for the check
// whether a step is needed.
class InjectionPrewarm {
public:
    InjectionPrewarm() = default;
    ~InjectionPrewarm();
    InjectionPrewarm(const InjectionPrewarm &) = delete;
    InjectionPrewarm &operator=(const InjectionPrewarm &) = delete;

    // For tests.
    void setEnvironment(Clock &clock, std::shared_ptr<DispatchQueue> queue);
    // A step is scheduled, or its parse is in flight.
    bool scheduled() const { return m_scheduled; }
    // Schedules `step` after the pause between steps, or at once with
    // `now` (in place of a step still waiting for its pause).
    void schedule(std::function<void()> step, bool now = false);
    // A step waits for its pause (no parse is in flight).
    bool stepWaiting() const { return m_step != nullptr; }
    // The scheduled step has come due (the chain goes on until `finished`).
    void stepDue() { m_step.reset(); }
    // The chain stops here; the next full pass may start it again.
    void finished() { m_scheduled = false; }
    // The queue the parses run on.
    DispatchQueue &queue();
    // Cancels a scheduled step and waits for a parse in flight, whose result
    // then finds no one.
    void stop();

    bool failed(const InjectedTreeKey &key) const { return m_failed.count(key) > 0; }
    void noteFailed(const InjectedTreeKey &key) { m_failed.insert(key); }
    void forgetFailures() { m_failed.clear(); }

    // How many of the blocks of `blocksStamp` are not combined, when known.
    std::optional<size_t> uncombinedBlocks(uint64_t blocksStamp) const;
    void setUncombinedBlocks(uint64_t blocksStamp, size_t count) { m_uncombined = UncombinedBlocks{blocksStamp, count}; }
    // Blocks read by the checks for a step to start.
    void countBlocksRead(size_t count) { m_blocksRead += count; }
    uint64_t blocksRead() const { return m_blocksRead; }

private:
    struct UncombinedBlocks {
        uint64_t blocksStamp = 0;
        size_t count = 0;
    };

    bool m_scheduled = false;
    Clock *m_clock = nullptr;
    std::shared_ptr<DispatchQueue> m_queue;
    std::shared_ptr<WorkItem> m_step;
    std::set<InjectedTreeKey> m_failed;
    std::optional<UncombinedBlocks> m_uncombined;
    uint64_t m_blocksRead = 0;
};

} // namespace tamb::syntax
