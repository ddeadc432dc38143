// The transcript view: the rows of queued messages and the resume row
// under the transcript.

#include "assistant/ui/transcript/view/TranscriptView.h"
#include "assistant/ui/transcript/view/TranscriptViewPrivate.h"

#include "assistant/ui/transcript/view/MarkdownProse.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/ChatRecords.h"
#include "assistant/model/ChatMessage.h"
#include "assistant/ui/transcript/MessageRow.h"
#include "assistant/ui/composer/view/QueuedBubblesView.h"
#include "assistant/ui/markdown/ProseText.h"
#include "assistant/ui/blocks/BlockView.h"
#include "assistant/ui/blocks/BlockViews.h"
#include "assistant/ui/chatview/ChatScreenLayout.h"
#include "assistant/ui/blocks/CodeColouring.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptCells.h"
#include "editor/find/ProseMatching.h"
#include "foundation/PerfLog.h"

#include <QScrollBar>

#include <algorithm>
#include <iterator>
#include <utility>

namespace tamb {

std::vector<QueuedBubbleView *> TranscriptView::queuedBubbles() const
{
    std::vector<QueuedBubbleView *> cells;
    const size_t tail = trailingRowsStart();
    for (size_t index = tail; index < m_rows.size(); ++index)
        if (m_rows[index].kind == Row::Kind::Queued)
            if (const auto *cell = dynamic_cast<TranscriptCell *>(m_islands.find(m_rowKeys[index])))
                    if (auto *bubble = dynamic_cast<QueuedBubbleView *>(cell->widget())) cells.push_back(bubble);
    return cells;
}

QueuedResumeRowView *TranscriptView::resumeRow() const
{
    const auto *cell = dynamic_cast<TranscriptCell *>(m_islands.find("resume"));
    return cell ? dynamic_cast<QueuedResumeRowView *>(cell->widget()) : nullptr;
}

const PendingMessage *TranscriptView::queuedMessage(const std::string &id) const
{
    if (!m_inputs.queue()) return nullptr;
    for (const PendingMessage &message : *m_inputs.queue())
        if (message.id == id) return &message;
    return nullptr;
}

bool TranscriptView::hasVisibleQueue() const { return m_inputs.queue() && !m_inputs.queue()->empty(); }

bool TranscriptView::resumeShown() const { return m_inputs.queueHeld() && hasVisibleQueue() && !m_inputs.responding(); }

double TranscriptView::queueRowsInset() const
{
    // Queued messages without a status row under them keep its room.
    return hasVisibleQueue() && !statusMessageID() ? queuedInset : 0;
}

void TranscriptView::setStatusMessageID(std::optional<std::string> id)
{
    if (!m_inputs.setStatusMessageID(std::move(id))) return;
    // The status row comes, goes or moves to another message; the reload
    // places the strip over it.
    if (!m_loaded) return;
    m_demand.reloadAll();
    scheduleReload();
}

size_t TranscriptView::trailingRowsStart() const
{
    size_t tail = m_rows.size();
    while (tail > 0 && !m_rows[tail - 1].isBlock()) --tail;
    return tail;
}

void TranscriptView::appendTrailingRows(std::vector<Row> &rows) const
{
    if (!m_state) return;
    if (resumeShown()) rows.push_back({std::string(), 0, std::nullopt, Row::Kind::Resume});
    if (m_inputs.queue())
        for (const PendingMessage &message : *m_inputs.queue()) rows.push_back({message.id, 0, std::nullopt, Row::Kind::Queued});
    // The turn's status keeps the last row of the chat.
    if (auto status = statusMessageID()) rows.push_back({std::move(*status), 0, std::nullopt, Row::Kind::Status});
}

double TranscriptView::queuedRowTopPadding(size_t index) const
{
    const double spacing = m_mode == TranscriptMode::Summary ? 13 : 20;
    if (m_rows[index].kind == Row::Kind::Resume) return spacing;
    // The next message to go gets the room of a new turn; the others, and
    // all of them under "Resume", follow closely.
    const bool next = index == 0 || m_rows[index - 1].isBlock();
    return next ? spacing : queuedRowGap;
}

void TranscriptView::refreshQueueRows()
{
    if (!m_loaded || !m_state) return;
    // The rows the messages end with, and what the queue now makes of them.
    const size_t tail = trailingRowsStart();
    const size_t oldCount = m_rows.size() - tail;
    std::vector<Row> fresh;
    appendTrailingRows(fresh);
    const auto sameRow = [](const Row &a, const Row &b) {
        return a.kind == b.kind && a.messageID == b.messageID && a.index == b.index && a.member == b.member;
    };
    bool changed = fresh.size() != oldCount;
    for (size_t index = 0; !changed && index < fresh.size(); ++index) changed = !sameRow(fresh[index], m_rows[tail + index]);
    // A queued message whose content changed is measured again.
    std::map<std::string, std::string> signatures;
    for (size_t index = 0; index < fresh.size(); ++index) {
        if (fresh[index].kind != Row::Kind::Queued) continue;
        const PendingMessage *message = queuedMessage(fresh[index].messageID);
        if (!message) continue;
        const std::string key = fresh[index].key();
        // Only the first row after the messages is the next in line ("Resume" comes before the rest).
        const std::string &signature = signatures[key] = QueuedRowStamps::signatureOf(*message, index == 0);
        if (m_queueStamps.changed(key, signature)) {
            m_state->presentation().transcriptRowHeights().erase(key);
            retireIslandCell(key);
            changed = true;
        }
    }
    m_queueStamps.replace(std::move(signatures));
    const bool insetChanged = queueRowsInset() != m_queueStamps.appliedInset();
    const bool inStep = m_heights.size() == m_rows.size() && m_canvas->feed().size() == m_rows.size() && m_lazy.window().boundary == LazyWindow::none;
    if (insetChanged || (changed && !inStep)) {
        // The room under the rows changed: a reader at the end stays there.
        const double clipY = verticalScrollBar()->value();
        reloadCanvas(clipY >= bottomScrollY() - 4, std::nullopt);
        return;
    }
    if (!changed) {
        syncIslandCells();
        return;
    }
    // Only the queue's rows and the status row under them are made again.
    std::vector<std::string> left(m_rowKeys.begin() + std::ptrdiff_t(tail), m_rowKeys.end());
    for (size_t index = tail; index < m_rows.size(); ++index) m_rowIndexByKey.erase(m_rowKeys[index]);
    m_rows.resize(tail);
    m_rowKeys.resize(tail);
    m_heights.resize(tail);
    for (Row &row : fresh) {
        m_rows.push_back(std::move(row));
        m_rowKeys.push_back(m_rows.back().key());
        m_rowIndexByKey.emplace(m_rowKeys.back(), m_rows.size() - 1);
    }
    const double width = textWidth();
    std::vector<CanvasRow> feed;
    for (size_t index = tail; index < m_rows.size(); ++index) {
        feed.push_back(feedRow(index, width, true));
        m_heights.push_back(feed.back().height);
    }
    m_column.rowsChanged();
    spliceFeed(tail, oldCount, std::move(feed));
    afterRowsChanged(&left);
}

} // namespace tamb
