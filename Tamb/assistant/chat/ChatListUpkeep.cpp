/*
 * Helpers that keep a chat's lists in shape: scheduled rows sorted by next time, recent sessions
 * cut to those with a stored transcript, and the shifts of queued rows during a drag. They share
 * no state; the sort works in place, while the other two return new values and leave their input
 * untouched.
 */
#include "assistant/chat/ChatListUpkeep.h"

#include <algorithm>
#include <limits>

#include "assistant/model/AssistantTranscripts.h"

namespace tamb {

void sortByNextFire(std::vector<AssistantBackgroundTask> &rows)
{
    const auto key = [](const AssistantBackgroundTask &row) {
        // Infinity puts rows without a time last, and the stable sort keeps them in their given
        // order.
        return row.firesAt ? row.firesAt->sinceReferenceDate : std::numeric_limits<double>::infinity();
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const AssistantBackgroundTask &a, const AssistantBackgroundTask &b) { return key(a) < key(b); });
}

std::vector<AssistantSessionSummary> restrictToStoredSessions(const std::vector<AssistantSessionSummary> &history,
                                                              const AssistantTranscripts &store)
{
    if (!store.folder()) return history;
    const auto stored = store.storedIDs();
    // An unreadable store is not an empty one: filtering by it would drop every entry.
    if (!stored) return history;
    std::vector<AssistantSessionSummary> kept;
    for (const AssistantSessionSummary &entry : history)
        if (stored->count(entry.conversationID)) kept.push_back(entry);
    return kept;
}

std::map<std::string, double> queuedDragOffsets(const std::string &draggedID, const QueuedDrag::Landing &landing,
                                                const std::vector<QueuedSlot> &slots)
{
    const auto dragged = std::find_if(slots.begin(), slots.end(), [&](const QueuedSlot &slot) { return slot.id == draggedID; });
    if (dragged == slots.end()) return {};
    std::vector<QueuedSlot> order = slots;
    const QueuedSlot moving = *dragged;
    // The copy has the same order as slots, so the index found there is valid here. With the
    // dragged row out, landing before itself finds nothing and moves nothing.
    order.erase(order.begin() + (dragged - slots.begin()));
    size_t landingIndex = 0;
    if (const auto *before = std::get_if<QueuedDrag::Before>(&landing)) {
        const auto found = std::find_if(order.begin(), order.end(), [&](const QueuedSlot &slot) { return slot.id == before->id; });
        if (found == order.end()) return {};
        landingIndex = size_t(found - order.begin());
    } else if (std::holds_alternative<QueuedDrag::Here>(landing)) {
        return {};
    } else {
        landingIndex = order.size();
    }
    order.insert(order.begin() + long(landingIndex), moving);
    std::map<std::string, double> oldOffsets;
    double offset = 0;
    for (const QueuedSlot &slot : slots) {
        oldOffsets[slot.id] = offset;
        offset += slot.height;
    }
    std::map<std::string, double> moves;
    offset = 0;
    for (const QueuedSlot &slot : order) {
        // With heights A 20, B 30, C 40 and A dragged to the end, B goes from 20 to 0 and C from
        // 50 to 30, so both get -20. The dragged row never gets an entry.
        if (slot.id != draggedID && offset != oldOffsets[slot.id]) moves[slot.id] = offset - oldOffsets[slot.id];
        offset += slot.height;
    }
    return moves;
}

} // namespace tamb
