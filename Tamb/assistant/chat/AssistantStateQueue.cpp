// The send queue as a whole: opening a queued message for editing, leaving
// the edit, and reordering by dragging.

#include <algorithm>
#include <cctype>

#include "assistant/chat/AssistantState.h"
#include "assistant/chat/AssistantStatePrivate.h"

namespace tamb {

void AssistantState::setQueuedDragFrame(ChatRect frame)
{
    if (m_presentation.setQueuedDragFrame(frame)) notify(Field::QueuedDragFrame);
}

// Builds the key under which a queued row's measured height is looked up. The leading "q" stays
// lower case while the id is upper-cased, so "ab-1" becomes "qAB-1".
std::string AssistantState::queuedRowKey(const std::string &id)
{
    std::string key = "q" + id;
    std::transform(key.begin() + 1, key.end(), key.begin() + 1, [](unsigned char c) { return char(std::toupper(c)); });
    return key;
}

bool AssistantState::beginQueuedEdit(const std::string &id)
{
    // Opening the message already under edit changes nothing, so text typed so far is not reloaded
    // over.
    if (m_sendQueue.editingQueuedID == id) return true;
    const auto has = [&] {
        return std::find_if(m_sendQueue.queued.begin(), m_sendQueue.queued.end(), [&](const PendingMessage &m) { return m.id == id; });
    };
    // Checked before the stash and the commit, so an unknown id leaves the draft and any current
    // edit alone.
    if (has() == m_sendQueue.queued.end()) return false;
    // While the history is browsed, the stash taken when browsing began is
    // the draft the user will want back.
    if (!m_composer.historyIndex) {
        m_composer.stashedDraft = m_composer.draft;
        m_composer.stashedAttachments = m_composer.attachments;
    }
    commitQueuedEdit();
    // Looked up again because the commit can change the queue, which would leave an earlier
    // iterator or index stale.
    const auto found = has();
    if (found == m_sendQueue.queued.end()) {
        // The drain sent it meanwhile.
        restoreStashedDraft();
        return false;
    }
    const PendingMessage message = *found;
    const int index = int(found - m_sendQueue.queued.begin());
    // Set before the load, so that the draft's change handling keeps the
    // browsing position of a message under edit.
    setEditingQueuedID(id);
    loadComposer(message.text, message.images);
    // History positions count the sent messages first, then the whole queue: with 5 sent messages,
    // the queued message at index 2 gets position 7.
    m_composer.historyIndex = int(sentHistory().size()) + index;
    return true;
}

// Unlike cancelQueuedEdit, this discards the stashed draft instead of putting it back, and sends
// nothing.
void AssistantState::dropQueue()
{
    setQueued({});
    setQueueHeld(false);
    setEditingQueuedID(std::nullopt);
    forgetStashedDraft();
}

bool AssistantState::cancelQueuedEdit()
{
    if (!m_sendQueue.editingQueuedID) return false;
    // The edit ends before the queue is asked to send, so the message is an ordinary queued one
    // again by then.
    setEditingQueuedID(std::nullopt);
    restoreStashedDraft();
    sendNextQueued();
    return true;
}

std::vector<PendingMessage> AssistantState::visibleQueue() const
{
    std::vector<PendingMessage> visible;
    // With no edit open the optional is empty and equals no id, so the whole queue is visible.
    for (const PendingMessage &message : m_sendQueue.queued)
        if (message.id != m_sendQueue.editingQueuedID) visible.push_back(message);
    return visible;
}

// Counts only the visible rows: two queued messages with one under edit leave one row, and nothing
// to reorder.
bool AssistantState::canReorderQueue() const { return int(m_sendQueue.queued.size()) - (m_sendQueue.editingQueuedID ? 1 : 0) > 1; }

std::vector<QueuedSlot> AssistantState::queuedSlots() const
{
    std::vector<QueuedSlot> slots;
    for (const PendingMessage &message : visibleQueue()) {
        const auto &heights = m_presentation.transcriptRowHeights();
        const auto measured = heights.find(queuedRowKey(message.id));
        slots.push_back(QueuedSlot{message.id, measured != heights.end() ? measured->second : queuedRowHeight});
    }
    return slots;
}

// Finds the landing by counting the other rows whose middle the dragged row has passed. With three
// rows 40 high and a band of 4, dragging row 0 down by 30 puts its bottom at 70; the middle at 60
// is below 66 and the one at 100 is not, so it lands before row 2.
QueuedDrag::Landing AssistantState::queuedDropLanding(int rowIndex, const std::vector<QueuedSlot> &slots,
                                                      const QueuedDrag::Landing &current, double translation)
{
    const int count = int(slots.size());
    if (rowIndex < 0 || rowIndex >= count) return QueuedDrag::Here{};
    std::vector<double> tops(slots.size());
    double top = 0;
    for (int i = 0; i < count; ++i) {
        tops[size_t(i)] = top;
        top += slots[size_t(i)].height;
    }
    std::vector<int> others;
    for (int i = 0; i < count; ++i)
        if (i != rowIndex) others.push_back(i);

    // The current landing as an index among the other rows; a landing whose id is no longer there
    // counts as the row's own place.
    int position = rowIndex;
    if (std::holds_alternative<QueuedDrag::End>(current)) {
        position = int(others.size());
    } else if (const auto *before = std::get_if<QueuedDrag::Before>(&current)) {
        for (size_t j = 0; j < others.size(); ++j)
            if (slots[size_t(others[j])].id == before->id) position = int(j);
    }

    const double draggedTop = tops[size_t(rowIndex)] + translation;
    const double draggedBottom = draggedTop + slots[size_t(rowIndex)].height;
    int above = 0;
    for (size_t j = 0; j < others.size(); ++j) {
        const int k = others[j];
        const double edge = k < rowIndex ? draggedTop : draggedBottom;
        const double middle = tops[size_t(k)] + slots[size_t(k)].height / 2;
        // The band's sign depends on the side a row is on now, so a small movement back doesn't
        // flip the landing. In the example above, row 1 then compares with 74 instead of 66.
        const double band = int(j) < position ? queuedDropBand : -queuedDropBand;
        if (middle < edge + band) ++above;
    }
    if (above == rowIndex) return QueuedDrag::Here{};
    if (above < int(others.size())) return QueuedDrag::Before{slots[size_t(others[size_t(above)])].id};
    return QueuedDrag::End{};
}

bool AssistantState::dropQueuedDrag()
{
    if (!m_sendQueue.queuedDrag) return false;
    const QueuedDrag drag = *m_sendQueue.queuedDrag;
    // The drag ends whatever the landing, even when nothing moves.
    setQueuedDrag(std::nullopt);
    if (std::holds_alternative<QueuedDrag::Here>(drag.landing)) return false;
    if (const auto *before = std::get_if<QueuedDrag::Before>(&drag.landing)) return moveQueued(drag.id, before->id);
    return moveQueued(drag.id, std::nullopt);
}

bool AssistantState::moveQueued(const std::string &id, const std::optional<std::string> &before)
{
    if (before == id) return false;
    const auto found = std::find_if(m_sendQueue.queued.begin(), m_sendQueue.queued.end(), [&](const PendingMessage &m) { return m.id == id; });
    if (found == m_sendQueue.queued.end()) return false;
    std::vector<PendingMessage> moved = m_sendQueue.queued;
    PendingMessage message = std::move(moved[size_t(found - m_sendQueue.queued.begin())]);
    moved.erase(moved.begin() + (found - m_sendQueue.queued.begin()));
    // Searched only after the erase, which invalidates iterators. No target, or one no longer
    // queued, means the end.
    auto target = moved.end();
    if (before)
        target = std::find_if(moved.begin(), moved.end(), [&](const PendingMessage &m) { return m.id == *before; });
    moved.insert(target, std::move(message));
    // Moving A before B in A, B, C gives the same order, so it reports false and leaves the queue
    // unset.
    const bool sameOrder = std::equal(moved.begin(), moved.end(), m_sendQueue.queued.begin(), m_sendQueue.queued.end(),
                                      [](const PendingMessage &a, const PendingMessage &b) { return a.id == b.id; });
    if (sameOrder) return false;
    setQueued(std::move(moved));
    return true;
}

} // namespace tamb
