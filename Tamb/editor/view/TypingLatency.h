#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace tamb {

class Clock;

// Typing latency: how long after a key went down its characters reached
// the text. The key-down side queues a sample; the editor marks each
// insertion, which takes the oldest waiting sample. Does nothing while off.
// Main thread only.
class TypingLatency {
public:
    struct Sample {
        std::chrono::steady_clock::time_point keyDown;
        std::chrono::steady_clock::time_point inserted;
        int64_t characters = 0;
        std::chrono::nanoseconds latency() const { return inserted - keyDown; }
    };

    // At most this many key-downs wait, and this many samples are kept: a
    // key that never inserts, or a long session, cannot grow them.
    static constexpr size_t maxPending = 64;
    static constexpr size_t maxSamples = 4096;

    explicit TypingLatency(Clock &clock);
    static TypingLatency &shared();

    bool isEnabled() const { return m_enabled; }
    // Turning it on or off starts over.
    void setEnabled(bool enabled);

    void markKeyDown();
    // `count` characters (grapheme clusters) went into the text.
    void markInsertion(int64_t count);

    const std::deque<Sample> &samples() const { return m_samples; }
    size_t pendingCount() const { return m_pending.size(); }
    int64_t unmatchedInsertions() const { return m_unmatched; }

private:
    Clock &m_clock;
    bool m_enabled = false;
    std::deque<std::chrono::steady_clock::time_point> m_pending;
    std::deque<Sample> m_samples;
    int64_t m_unmatched = 0;
};

} // namespace tamb
