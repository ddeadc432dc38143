/*
 * Decides whether a new body size, queue or selection drop count is a change, and stores what it
 * accepts.
 */
#include "assistant/ui/transcript/view/TranscriptInputs.h"

#include "assistant/chat/ChatRecords.h"

#include <algorithm>

namespace tamb {

bool TranscriptInputs::setBodySize(double size)
{
    // The negated test also turns away NaN, which would never equal the stored size.
    if (!(size > 0)) return false;
    return take(m_bodySize, size);
}

bool TranscriptInputs::setQueue(Queue queued, bool held)
{
    // An empty queue becomes null first, so it matches a null one below.
    if (queued && queued->empty()) queued.reset();
    const auto sameMessages = [](const Queue &a, const Queue &b) {
        if (!a || !b) return !a == !b;
        return std::equal(a->begin(), a->end(), b->begin(), b->end(), [](const PendingMessage &x, const PendingMessage &y) {
            // Pictures are compared by id and byte count, so their data is not read through.
            return x.id == y.id && x.text == y.text && x.selection == y.selection && x.images.size() == y.images.size()
                && std::equal(x.images.begin(), x.images.end(), y.images.begin(),
                              [](const AssistantAttachment &p, const AssistantAttachment &q) { return p.id == q.id && p.data.size() == q.data.size(); });
        });
    };
    if (held == m_queueHeld && sameMessages(queued, m_queued)) return false;
    m_queued = std::move(queued);
    m_queueHeld = held;
    return true;
}

bool TranscriptInputs::takeSelectionDrop(int count)
{
    // Counts 3, 3, 4 give false, false, true.
    const bool drop = m_selectionDrop && *m_selectionDrop != count;
    m_selectionDrop = count;
    return drop;
}

} // namespace tamb
