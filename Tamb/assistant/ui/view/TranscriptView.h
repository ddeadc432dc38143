#pragma once

#include <QScrollArea>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <string>
#include <vector>

#include "assistant/model/TranscriptMode.h"
#include "assistant/ui/CodeWrapState.h"
#include "assistant/ui/MessageBlock.h"
#include "assistant/ui/TranscriptPlace.h"
#include "assistant/ui/view/CanvasRow.h"
#include "foundation/Observable.h"

class QTimer;

namespace tamb {

class AssistantState;
class ChatMessage;
class TranscriptBlockHost;
class TranscriptCanvasView;
struct SavedScroll;

// A chat's transcript in its tab: one logical row per block of each
// message (and per open card body or group member), routed to a kind of
// canvas row, measured and stacked into the canvas feed. Every change of
// the chat's messages reloads the feed on the next turn of the event loop.
// A reader at the bottom stays at the bottom, a reader scrolled up keeps
// the row under the top edge, and the chat opens where it was left. A long
// chat measures only a window of rows at first and the rest in short
// slices afterwards. Main thread.
class TranscriptView : public QScrollArea {
public:
    TranscriptView(std::shared_ptr<AssistantState> state, bool dark, QWidget *parent = nullptr);
    ~TranscriptView() override;

    void setDark(bool dark);
    TranscriptCanvasView *canvas() const { return m_canvas; }
    TranscriptBlockHost &blocks() const { return *m_blocks; }
    // Builds the feed at once (the view otherwise coalesces its reloads).
    void reloadNow();
    // Rebuilds and applies the canvas: `force` takes the reader to be at
    // the bottom; a pin keeps its row at its offset from the top edge.
    void reloadCanvas(bool force, const std::optional<RowPin> &pin);
    // The reader's place now; nothing before the first placement.
    std::optional<SavedScroll> currentPlace() const;
    // Moves the viewport's top to a canvas y at once.
    void scrollToY(double y);

    // The rows measured so far (no bounds: every row), the rows still
    // waiting for theirs, and whether the backfill has more to do.
    const LazyWindow::Bounds &lazyWindow() const { return m_window; }
    const std::set<std::string> &placeholderKeys() const { return m_placeholderKeys; }
    bool backfillPending() const;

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
    void showEvent(QShowEvent *event) override;

private:
    void watchMessages();
    void scheduleReload();
    const std::vector<MessageBlockItem> &blockItems(const ChatMessage &message);
    bool cardExpanded(const MessageBlock &block, const std::string &card, const ChatMessage &message, std::optional<int> group) const;
    bool headerOnCanvas(const MessageBlock &block, const std::string &card, const ChatMessage &message, std::optional<int> group) const;
    bool drawnBodyOnCanvas(const MessageBlock &block, const ChatMessage &message, std::optional<int> group) const;
    CanvasRow::Kind canvasKind(const RowContext &context) const;
    std::optional<CanvasRow::Kind> blockViewKind(const RowContext &context) const;
    bool toggleCard(const std::string &rowKey);
    void toggleBubble(const std::string &rowKey);
    void showRowMenu(const std::string &rowKey, const QPoint &globalPosition);
    double textWidth() const;
    double measureRow(size_t index, const std::string &key);
    enum class Placement { Initial, Pinned, Bottom };
    void applyFeed(std::vector<CanvasRow> feed, const std::optional<RowPin> &pin, Placement placement, double clipY);
    void relayoutGeometry();
    void rebuildLazyWindow(std::optional<size_t> anchor);
    void startBackfill();
    void backfillStep();
    void setScrollerHidden(bool hidden);
    std::string columnKey() const;
    std::optional<double> columnHeight(size_t index, const std::string &key) const;
    void storeHeightColumn();

    std::shared_ptr<AssistantState> m_state;
    TranscriptCanvasView *m_canvas = nullptr;
    bool m_dark = false;
    bool m_reloadScheduled = false;
    bool m_loaded = false;
    TranscriptMode m_mode = TranscriptMode::Normal;
    std::vector<Row> m_rows;
    std::vector<std::string> m_rowKeys;
    std::vector<double> m_heights;
    std::map<std::string, size_t> m_rowIndexByKey;
    std::unordered_map<std::string, const ChatMessage *> m_messagesByID;
    // The blocks of the messages met in one pass, by message id.
    std::unordered_map<std::string, const std::vector<MessageBlockItem> *> m_blocksScratch;
    struct HeldItems {
        std::string signature;
        std::optional<std::vector<MessageBlockItem>> items;
        bool used = false;
    };
    std::unordered_map<std::string, HeldItems> m_heldItems;
    // What a row was drawn from: its message's signature and the settings
    // of the view, with the kind and height that came of them.
    struct RowMemo {
        std::string signature;
        bool first = false;
        int64_t disclosure = 0;
        double width = 0;
        double bodySize = 0;
        bool dark = false;
        TranscriptMode mode = TranscriptMode::Normal;
        bool bubbleExpanded = false;
        CanvasRow::Kind kind = CanvasRow::Pending{};
        double height = 0;
        bool used = false;
        bool sameStamp(const RowMemo &other) const
        {
            return !signature.empty() && signature == other.signature && first == other.first && disclosure == other.disclosure
                && width == other.width && bodySize == other.bodySize && dark == other.dark && mode == other.mode
                && bubbleExpanded == other.bubbleExpanded;
        }
    };
    RowMemo rowStamp(size_t index) const;
    std::unordered_map<std::string, RowMemo> m_rowMemos;
    // Prose rows' text by the chunks it was made from.
    struct ProseMemo {
        std::shared_ptr<const std::vector<MarkdownChunk>> chunks;
        double size = 0;
        bool dark = false;
        QString text;
        std::shared_ptr<const AttrString> rich;
        bool used = false;
    };
    mutable std::unordered_map<const void *, ProseMemo> m_proseTexts;
    // The column stored last: its key, how many rows it held and their total height.
    struct StoredColumnStamp {
        std::string key;
        size_t count = 0;
        double total = 0;
        friend bool operator==(const StoredColumnStamp &, const StoredColumnStamp &) = default;
    };
    std::optional<StoredColumnStamp> m_storedColumn;
    // The code rows' wrap toggle.
    CodeWrapFlag m_wrapFlag;
    Connection m_stateChanged;
    std::vector<Connection> m_messageChanges;
    // The reading place: placed once, from the chat's saved place.
    bool m_settledInitialPosition = false;
    // The column width of the first measured reload and the mode of the last.
    double m_measuredWidth = 0;
    std::optional<TranscriptMode> m_measuredMode;
    LazyWindow::Bounds m_window;
    std::set<std::string> m_placeholderKeys;
    QTimer *m_backfillTimer = nullptr;
    bool m_backfillDeferred = false;
    double m_lastBackfillRefresh = 0;
    std::unique_ptr<TranscriptBlockHost> m_blocks;
    std::shared_ptr<TranscriptView *> m_self;
};

} // namespace tamb
