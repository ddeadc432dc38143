#pragma once

#include <QScrollArea>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assistant/model/TranscriptMode.h"
#include "assistant/ui/CodeWrapState.h"
#include "assistant/ui/MessageBlock.h"
#include "assistant/ui/view/CanvasRow.h"
#include "foundation/Observable.h"

namespace tamb {

class AssistantState;
class ChatMessage;
class TranscriptCanvasView;

// A chat's transcript in its tab: one logical row per block of each
// message (and per open card body or group member), routed to a kind of
// canvas row, measured and stacked into the canvas feed. Every change of
// the chat's messages reloads the feed on the next turn of the event loop;
// a reader at the bottom stays at the bottom. Main thread.
class TranscriptView : public QScrollArea {
public:
    TranscriptView(std::shared_ptr<AssistantState> state, bool dark, QWidget *parent = nullptr);
    ~TranscriptView() override;

    void setDark(bool dark);
    TranscriptCanvasView *canvas() const { return m_canvas; }
    // Builds the feed at once (the view otherwise coalesces its reloads).
    void reloadNow();

    // A logical row: a block of a message, or a member of it (an open
    // card's body, a member of an open group).
    struct Row {
        std::string messageID;
        int index = 0;
        std::optional<int> member;
        // "b<message id>#<index>[.<member>]"
        std::string key() const;
    };
    const std::vector<Row> &rows() const { return m_rows; }

    // What one row shows.
    struct RowContext {
        MessageBlock block;
        const ChatMessage *message = nullptr;
        double gap = 0;
        std::optional<GroupBoxPosition> box;
        std::optional<int> group;
        std::string card;
        int blockIndex = 0;
    };
    std::optional<RowContext> rowContext(size_t index);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void watchMessages();
    void scheduleReload();
    std::vector<MessageBlockItem> blockItems(const ChatMessage &message);
    bool cardExpanded(const MessageBlock &block, const std::string &card, const ChatMessage &message, std::optional<int> group) const;
    bool headerOnCanvas(const MessageBlock &block, const std::string &card, const ChatMessage &message, std::optional<int> group) const;
    bool drawnBodyOnCanvas(const MessageBlock &block, const ChatMessage &message, std::optional<int> group) const;
    CanvasRow::Kind canvasKind(const RowContext &context) const;
    bool toggleCard(const std::string &rowKey);
    void toggleBubble(const std::string &rowKey);
    void showRowMenu(const std::string &rowKey, const QPoint &globalPosition);
    double textWidth() const;

    std::shared_ptr<AssistantState> m_state;
    TranscriptCanvasView *m_canvas = nullptr;
    bool m_dark = false;
    bool m_reloadScheduled = false;
    bool m_loaded = false;
    TranscriptMode m_mode = TranscriptMode::Normal;
    std::vector<Row> m_rows;
    std::map<std::string, size_t> m_rowIndexByKey;
    std::map<std::string, const ChatMessage *> m_messagesByID;
    std::map<std::string, std::vector<MessageBlockItem>> m_blocksScratch;
    // The code rows' wrap toggle.
    CodeWrapFlag m_wrapFlag;
    Connection m_stateChanged;
    std::vector<Connection> m_messageChanges;
    std::shared_ptr<TranscriptView *> m_self;
};

} // namespace tamb
