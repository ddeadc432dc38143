/*
 * Pairs key-downs with insertions, oldest first, and keeps the timed pairs in a bounded queue.
 */
#include "editor/view/TypingLatency.h"

#include "foundation/Clock.h"

namespace tamb {

TypingLatency::TypingLatency(Clock &clock) : m_clock(clock) {}

TypingLatency &TypingLatency::shared()
{
    static TypingLatency latency(Clock::system());
    return latency;
}

void TypingLatency::setEnabled(bool enabled)
{
    m_enabled = enabled;
    m_pending.clear();
    m_samples.clear();
    m_unmatched = 0;
}

void TypingLatency::markKeyDown()
{
    if (!m_enabled) return;
    // When full, the longest-waiting key-down is dropped, so later insertions pair with newer
    // keys.
    if (m_pending.size() == maxPending) m_pending.pop_front();
    m_pending.push_back(m_clock.now());
}

void TypingLatency::markInsertion(int64_t count)
{
    if (!m_enabled) return;
    // An insertion with no key-down waiting is counted but yields no sample.
    if (m_pending.empty()) {
        ++m_unmatched;
        return;
    }
    const auto keyDown = m_pending.front();
    m_pending.pop_front();
    if (m_samples.size() == maxSamples) m_samples.pop_front();
    m_samples.push_back({keyDown, m_clock.now(), count});
}

} // namespace tamb
