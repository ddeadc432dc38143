/*
 * Holds bytes that arrive less than one interval after the last delivery and releases them as one
 * batch; append, fire and the end of output all deliver through flush, which alone moves the
 * delivery time.
 */
#include "run/OutputCoalescer.h"

namespace tamb {

std::optional<std::string> OutputCoalescer::append(std::string_view bytes, TimePoint now)
{
    m_pending.append(bytes);
    if (m_lastDelivery && now - *m_lastDelivery < m_interval) return std::nullopt;
    return flush(now);
}

std::optional<OutputCoalescer::TimePoint> OutputCoalescer::dueAt() const
{
    if (m_pending.empty()) return std::nullopt;
    // Only bytes held back wait: they came within the interval after a
    // delivery.
    return m_lastDelivery ? *m_lastDelivery + m_interval : TimePoint{};
}

std::optional<std::string> OutputCoalescer::fire(TimePoint now)
{
    const std::optional<TimePoint> due = dueAt();
    if (!due || now < *due) return std::nullopt;
    return flush(now);
}

std::optional<std::string> OutputCoalescer::flush(TimePoint now)
{
    if (m_pending.empty()) return std::nullopt;
    m_lastDelivery = now;
    std::string batch;
    // Swapping leaves m_pending empty, so dueAt answers none until more bytes come.
    batch.swap(m_pending);
    return batch;
}

} // namespace tamb
