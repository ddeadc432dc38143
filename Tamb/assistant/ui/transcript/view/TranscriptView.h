#pragma once

#include <QRectF>
#include <QScrollArea>

#include <functional>
#include <unordered_set>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <string>
#include <vector>

#include "assistant/model/TranscriptMode.h"
#include "assistant/ui/transcript/CodeWrapState.h"
#include "assistant/ui/transcript/ProseFindEngine.h"
#include "assistant/ui/transcript/MessageBlock.h"
#include "assistant/ui/transcript/TranscriptPlace.h"
#include "assistant/ui/markdown/AssistantDrags.h"
#include "assistant/ui/blocks/AssistantOpenActions.h"
#include "assistant/ui/transcript/view/BackfillPacing.h"
#include "assistant/ui/transcript/view/CanvasRow.h"
#include "assistant/ui/transcript/view/CanvasSwap.h"
#include "assistant/ui/transcript/view/CodeIslandState.h"
#include "assistant/ui/transcript/view/DeferredReload.h"
#include "assistant/ui/transcript/view/FeedDemand.h"
#include "assistant/ui/transcript/view/FindSegments.h"
#include "assistant/ui/transcript/view/HeightColumnDraft.h"
#include "assistant/ui/transcript/view/HostedHeights.h"
#include "assistant/ui/transcript/view/IslandCells.h"
#include "assistant/ui/transcript/view/LazyRows.h"
#include "assistant/ui/transcript/view/MeasureWindow.h"
#include "assistant/ui/transcript/view/OwedTurns.h"
#include "assistant/ui/transcript/view/PreparedReads.h"
#include "assistant/ui/transcript/view/QueuedRowStamps.h"
#include "assistant/ui/transcript/view/RowBuildMemos.h"
#include "assistant/ui/transcript/view/RowMessages.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptCells.h"
#include "assistant/ui/transcript/view/TranscriptCounters.h"
#include "assistant/ui/transcript/view/ScrollFollow.h"
#include "assistant/ui/transcript/view/StatusStripState.h"
#include "assistant/ui/transcript/view/StreamingReveal.h"
#include "assistant/ui/transcript/view/TranscriptHooks.h"
#include "assistant/ui/transcript/view/TranscriptInputs.h"
#include "assistant/ui/transcript/view/UnreadAnchorState.h"
#include "foundation/JSONValue.h"
#include "foundation/Observable.h"

class QMenu;
class QMimeData;
class QTimer;

namespace tamb {

class AssistantState;
class ChatMessage;
struct CommitHoverSource;
struct PendingMessage;
class TranscriptBlockHost;
class TranscriptCanvasView;
class TranscriptClipView;
class TranscriptRowCellBase;
class TranscriptCell;
class CodeRowCell;
struct BlockMenuItem;
class QueuedBubbleView;
class QueuedResumeRowView;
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

    // What the transcript asks of the window it sits in goes through the
    // chat's open actions (`blocks().openActions()`): links (only web, mail
    // or file targets reach them), the files they name, and code opened in
    // the editor.
    using LinkFile = AssistantLinkFile;
    // The file a link names for a drag: only a regular file that is there.
    std::optional<LinkFile> linkFile(const std::string &link) const;
    // The payload a file link leaves with when dragged: its file and, when
    // it names a line, its record; none for a link that names no file.
    std::unique_ptr<QMimeData> linkDragData(const QString &link) const;

    // The clock of the reveal and the glides, in seconds (tests set their own).
    void setClock(std::function<double()> clock) { m_clock = std::move(clock); }
    // Runs one step of the streaming reveal now.
    void revealTick();
    bool revealRunning() const;
    // How much of each streaming tail row's text is shown, by row key.
    int revealedLength(const std::string &key) const;
    // Whether the running turn still produces text: no card waits for the
    // user, and it responds, or the status message or the last message streams.
    bool turnIsLive() const;
    // What the chat's screen derives from the chat for the transcript, by
    // its rules (ChatScreenLayout.h), as it names the status message: the
    // agent responds; a card waits for the user (a question or a permission
    // request); background work runs; the room kept above an unread reply
    // the chat opens at. Nothing is live, paused or working until it says.
    void setResponding(bool responding);
    void setPaused(bool paused);
    void setWorkingInBackground(bool working);
    void setUnreadTopContext(double points) { m_inputs.setUnreadTopContext(points); }
    bool responding() const { return m_inputs.responding(); }
    bool paused() const { return m_inputs.paused(); }
    // The agent works on in the background and nothing waits for the user.
    bool workingInBackground() const { return m_inputs.workingInBackground(); }
    double unreadTopContext() const { return m_inputs.unreadTopContext(); }
    // The rest of what the chat's screen gives the transcript, as it
    // derives it from the chat and the settings; the transcript reads none
    // of these from anywhere else. The detail level the rows are built at
    // (the stored mode, where the chat's provider offers it); the reading
    // size ("editorFontSize"); the queued messages without the one the
    // composer edits, and whether the queue is held; the chat's unread
    // anchor and its reveal request; whether the chat's window is the key
    // one and its pane the active one; the count of the chat's selection
    // drops, each new one of which clears the selection. Each change acts
    // at once: a reload, the queue's rows, the anchor's step, the request.
    void setMode(TranscriptMode mode);
    void setBodySize(double size);
    using Queue = TranscriptInputs::Queue;
    void setQueue(Queue queued, bool held);
    void setPendingUnreadAnchor(std::optional<std::string> id);
    void setRevealAnchorRequest(std::optional<std::string> id);
    void setWindowKey(bool key);
    void setPaneActive(bool active);
    void setSelectionDrop(int count);
    // The column spans the whole width rather than a reading measure.
    void setFullWidth(bool full);
    // The window or the panes are being resized live: the backfill waits
    // until that ends, so the rows are not measured at passing widths.
    void setResizing(bool resizing);
    bool fullWidth() const { return m_inputs.fullWidth(); }
    bool resizing() const { return m_inputs.resizing(); }
    TranscriptMode modeInput() const { return m_inputs.mode(); }
    double bodySizeInput() const { return m_inputs.bodySize(); }
    const Queue &queue() const { return m_inputs.queue(); }
    bool queueHeld() const { return m_inputs.queueHeld(); }
    const std::optional<std::string> &pendingUnreadAnchor() const { return m_inputs.pendingUnreadAnchor(); }
    const std::optional<std::string> &revealAnchorRequest() const { return m_inputs.revealAnchorRequest(); }
    bool windowKey() const { return m_inputs.windowKey(); }
    bool paneActive() const { return m_inputs.paneActive(); }
    // The message whose turn status the last row shows, as the chat's
    // screen names it; none (no status row) until it names one.
    void setStatusMessageID(std::optional<std::string> id);
    const std::optional<std::string> &statusMessageID() const { return m_inputs.statusMessageID(); }

    // Follow-to-bottom: true while the reader keeps to the end.
    bool following() const { return m_follow.following(); }
    bool liveScrolling() const { return m_follow.liveScrolling(); }
    bool gliding() const { return m_follow.gliding(); }
    void glideTick();

    // Find in the transcript: the chat's ProseFindEngine searches this view
    // while it shows the chat. Each row offers its searchable segments (a
    // canvas row its whole text under the empty id, an edit's diff and a
    // read a segment per line, "diff<i>" (the first 400) and "read<i>", a
    // tool's output "body"; a block view its own pieces); they are searched
    // off the main thread, capped.
    static constexpr size_t findMatchCap = 5000;
    static constexpr int findDiffLineLimit = 400;
    // Scrolls a match into view, with a margin.
    void revealMatch(const ProseMatch &match);
    // The chat's find target while this view shows it.
    class FindTarget;
    // The searchable segments of each row, by row key (a snapshot).
    std::vector<std::pair<std::string, std::vector<ProseSegment>>> findSnapshot();

    // The reader's first unread reply: the view opens there once, in the
    // window's active pane. The first call after the first placement
    // reveals the transcript; an anchor that comes later is applied a
    // turn after it came (`scheduleUnreadAnchor`), once the rows of the
    // same change are built.
    void applyUnreadAnchor();
    void scheduleUnreadAnchor();
    // The transcript has been positioned once; one turn after that the
    // mount has settled, and only from then on are scrolls taken as the
    // reader's (a scroll the first layout makes never stops following).
    bool hasRevealed() const { return m_anchor.revealed(); }
    bool mountSettled() const { return m_anchor.mountSettled(); }
    bool hasSettledInitialPosition() const { return m_anchor.positionSettled(); }
    // Another part of the app asks to show one message: the view goes
    // there (a glide, or a jump when it is close) when the reader is at
    // the end; otherwise it stays and the request waits as the chat's
    // unread anchor. The request is cleared on the next turn either way.
    void applyRevealRequest(const std::string &messageID);

    // The diagnostics report: where the reader is and where the content
    // ends, every stored row height against a fresh measurement
    // ("heights"), the visible rows' ink against the height they reserved
    // ("ink", within `inkTolerance` points, the last `recentInkFindings`
    // of them), live cells that cannot be seen or stand wrong and block
    // views that want another height ("cards"), header rows drawn with the
    // wrong group box ("boxes"), and the view's counters. Measuring may
    // fill the typeset caches; nothing else changes.
    JSONValue diagnostics();
    static constexpr double inkTolerance = 6;
    static constexpr size_t recentInkFindings = 6;

    void setDark(bool dark);
    // What the chat's screen derives for the transcript. A new streaming
    // tick refreshes the live message. A card that comes to wait while the
    // reader follows the end keeps the reader there when the room under
    // the rows grows for it; a card replacing another, or a live scroll,
    // drops that.
    void setStreamingTick(int64_t tick);
    int64_t streamingTick() const { return m_inputs.streamingTick(); }
    void setAwaitingCardID(std::optional<std::string> id);
    const std::optional<std::string> &awaitingCardID() const { return m_inputs.awaitingCardID(); }
    bool awaitingCardBottomReveal() const { return m_follow.cardRevealPending(); }
    // Room kept under the last row for what floats over the transcript's
    // lower edge (the chat's pills), so the end of a reply scrolls clear.
    void setBottomInset(double inset);
    // The height of the window's chrome over the transcript's top: the
    // first row starts below it, an unread reply and a found match land
    // below it, and the turn status strip never stands under it.
    void setTopInset(double inset);
    double topInset() const { return m_inputs.topInset(); }
    double bottomInset() const { return m_inputs.bottomInset(); }
    // The bottom of the last row in viewport coordinates; none without rows.
    std::optional<double> lastRowBottom() const;
    TranscriptCanvasView *canvas() const { return m_canvas; }
    // The viewport: the transcript's background, with its press callbacks.
    TranscriptClipView *clipView() const { return m_clip; }
    // The live cells of the queued rows, in the rows' order, and of the
    // resume row (none while it is not a row).
    std::vector<QueuedBubbleView *> queuedBubbles() const;
    QueuedResumeRowView *resumeRow() const;
    // Room kept under the queued messages of a chat without a message (so
    // without a status row, whose room they would otherwise share).
    static constexpr double queuedInset = 38;
    TranscriptBlockHost &blocks() const { return *m_blocks; }
    // The detail level the rows were last built at: the stored mode, unless
    // the chat's provider does not offer it.
    TranscriptMode mode() const { return m_mode; }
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
    const LazyWindow::Bounds &lazyWindow() const { return m_lazy.window(); }
    const std::set<std::string> &placeholderKeys() const { return m_lazy.placeholders(); }
    bool backfillPending() const;
    // The backfill stopped to be taken up again: the view went off screen,
    // or a live resize runs.
    bool backfillWaiting() const { return m_backfill.waiting(); }
    // A large read's row is put together on the code colouring's workers
    // before a backfill step realises it: how many were, and how many a
    // backfill step still put together on the main thread. The longest
    // backfill step so far, in milliseconds (benchmarks).
    size_t readsPreparedOnWorkers() const { return m_counters.readsPreparedOnWorkers(); }
    size_t largeReadsBuiltInBackfill() const { return m_counters.largeReadsBuiltInBackfill(); }
    double longestBackfillStep() const { return m_counters.longestBackfillStep(); }

    // A logical row: a block of a message, or a member of it (an open
    // card's body, a member of an open group); after the messages the
    // "Resume" row of a held queue, one row per queued message (its id in
    // `messageID`), and the turn's status row under the last message.
    struct Row {
        enum class Kind { Block, Status, Queued, Resume };
        std::string messageID;
        int index = 0;
        std::optional<int> member;
        Kind kind = Kind::Block;
        bool isBlock() const { return kind == Kind::Block; }
        // "b<message id>#<index>[.<member>]", "s<message id>" for the
        // status row, "q<queued id>" (upper case) and "resume"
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
        std::string rowKey;
        // How a card's body is set: program output on the code plate; a
        // tool's output that reads as words, in proportional type; a
        // sub-agent's report as prose; the words standing for a report
        // not there, faint.
        enum class BodyFace { Code, Words, Report, Placeholder };
        BodyFace face = BodyFace::Code;
        // The card a body row shows the body of (in the message's items).
        const DisplayItem *bodyOf = nullptr;
    };
    std::optional<RowContext> rowContext(size_t index);
    // Where a block view of a member of an open group stands in its row,
    // by its place in the group's box and the rows' rhythm (the reading
    // size): the gap above, then its insets (no view).
    static CanvasRow::Block memberInsets(GroupBoxPosition position, double rhythmSize);

    // The performance log's names for a row: the kind its hosted timings
    // are summed under ("?" for a row whose message is gone) and a short
    // account of it (its key when there is nothing better).
    std::string rowKindLabel(size_t index);
    std::string rowLogDescription(size_t index);
    using HostedTiming = TranscriptCounters::HostedTiming;
    // With the performance log on: how many hosted rows of each kind were
    // measured and how long that took; a row slower than 40 ms is logged.
    const std::map<std::string, HostedTiming> &perfHostedByKind() const { return m_counters.hostedByKind(); }

    // The turn status strip over the status row. The live strip and glyph
    // are not drawn by the canvas: they sit in the chat's status layer,
    // over the row when it is fully visible, lifted to the visible foot
    // when the reader is at the end and the row is just below it, or only
    // the glyph, sticky at the foot, while a live turn's row is scrolled
    // away. Re-placed after every scroll, layout and feed change.
    void placeStatusStrip();
    void lowerStatusStrip();
    // Another screen of the chat holds its status layer: the tab moved to
    // another pane or window, and this transcript waits to go with the
    // screen it left. That layer, the chat's lifted marks and the hooks the
    // chat calls are the other screen's, and this transcript leaves them be.
    bool chatShownElsewhere() const;
    // Where the chat's floating pills begin, from the left edge of a strip
    // frame in window coordinates; none when they do not overlap it.
    std::optional<double> pillsFadePoint(const QRectF &stripFrame) const;
    // A tap on the lifted strip or the sticky glyph: back to the end, gliding.
    void statusTapped();
    bool statusGlyphLifted() const { return m_strip.glyphLifted(); }
    bool statusStatsLifted() const { return m_strip.statsLifted(); }
    // The strip stands away from its row (lifted, or the sticky glyph).
    bool statusHeld() const { return m_strip.held(); }
    // The top padding of the status row: less room under queued messages
    // and in summary mode.
    double statusTopPadding() const;
    static constexpr double statusStripHeight = 28;
    // The heights rows take while the column has no width to measure them
    // in (a pane squeezed to nothing): nothing is laid out, and the first
    // width the view gets measures every row again.
    static constexpr double blockRowFallbackHeight = 30;
    static constexpr double statusRowFallbackHeight = 50;
    static constexpr double queuedRowFallbackHeight = 44;
    static constexpr double resumeRowFallbackHeight = 22;
    // The column has no width: its rows take the fallback heights.
    bool widthless() const;
    static constexpr double statusWidthFallback = 64;

    // Islands: the live cells laid over the canvas. A row drawn by a block
    // view shows in a `TranscriptCell` while it is near the visible band;
    // the code row under the pointer that scrolls sideways shows in a
    // `CodeRowCell` (its text, selectable and scrolled by the cell), its
    // feed row hosted meanwhile. Cells whose rows leave wait as spares,
    // reused first by the row they showed, the oldest beyond 8 hosted and
    // 4 code cells dropped.
    static constexpr size_t canvasIslandSpareCap = 8;
    static constexpr size_t canvasCodeSpareCap = 4;
    static constexpr size_t codeScrollOffsetCap = CodeIslandState::offsetCap;
    const IslandCells::Cells &islandCells() const { return m_islands.cells(); }
    const IslandCells::Spares &islandSpares() const { return m_islands.spares(); }
    // `force`: cells new to the canvas show at once, without being put in
    // place a turn ahead of their reveal. `beforeFirstDraw`: they are put
    // in place even before the canvas first drew (the first placement).
    void syncIslandCells(bool force = false, bool beforeFirstDraw = false);
    // A reload whose new cells are not ready yet is swapped in behind what
    // the reader saw: the frame before it stays on screen (at the first
    // placement, nothing: the canvas is unseen) until those cells show
    // with it. Held from the reload to that reveal.
    bool canvasSwapPending() const { return m_swap.pending(); }
    QWidget *heldFrame() const { return m_swap.heldFrame(); }
    // The swap's second half, a turn after the reload that held: the same
    // reload again, now applied whole with its cells shown.
    void commitCanvasSwap(bool force, const std::optional<RowPin> &pin);
    // The code row shown live: the pointer came to rest on it (none: it left code rows).
    void activateCodeIsland(const std::optional<std::string> &key);
    const std::optional<std::string> &activeCodeIslandKey() const { return m_codeIsland.activeKey(); }
    // Sideways offsets of code rows kept across rebuilds and widths, with
    // the length of the text they were kept for; emptied past 200.
    using CodeScroll = CodeIslandState::CodeScroll;
    const std::unordered_map<std::string, CodeScroll> &codeScrollOffsets() const { return m_codeIsland.offsets(); }
    void saveCodeOffset(const std::string &key);
    // Keeps a live code cell's offset, as its scroll view reports it.
    void saveCodeOffset(const CodeRowCell &cell);
    // A live cell's report of the height its row wants: whole points, and
    // within one fold generation a row only grows, so a view settling
    // through a smaller height does not shrink it.
    void recordHostedHeight(double height, const std::string &key);
    int64_t toggleBump() const { return m_hostedHeights.foldGeneration(); }
    int64_t measureGeneration() const { return m_hostedHeights.generation(); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchMessages();
    // Drops the messages that left the chat from the rows' lookup.
    void forgetLeftMessages();
    void scheduleReload();
    // Builds every row again now, whatever else waits.
    void reloadAllRows();
    const std::vector<MessageBlockItem> &blockItems(const ChatMessage &message);
    // A card's key in the disclosure store (empty: the store does not
    // decide it) and its state while the store holds none.
    struct CardDisclosure {
        std::string key;
        bool automatic = false;
    };
    CardDisclosure cardDisclosure(const MessageBlock &block, const std::string &card, const ChatMessage &message, std::optional<int> group) const;
    bool cardExpanded(const MessageBlock &block, const std::string &card, const ChatMessage &message, std::optional<int> group) const;
    bool headerOnCanvas(const MessageBlock &block, const std::string &card, const ChatMessage &message, std::optional<int> group) const;
    bool drawnBodyOnCanvas(const MessageBlock &block, const ChatMessage &message, std::optional<int> group) const;
    // Whether an open card's body follows its header: its drawn body, or a
    // tool's output (or what stands for it) while the reply still streams.
    bool bodyRowShown(const MessageBlock &block, const ChatMessage &message) const;
    CanvasRow::Kind canvasKind(const RowContext &context) const;
    // The key under which a code, diff or read row's wrapping is kept; empty for other rows.
    static std::string wrapKeyOf(const RowContext &context);
    CanvasRow::Kind reasoningProse(const std::string &text, bool hoisted, double gap, double indent) const;
    std::optional<CanvasRow::Kind> blockViewKind(const RowContext &context) const;
    bool toggleCard(const std::string &rowKey);
    // A card toggled with the chat's end in view keeps its row where it
    // was, unless that leaves the chat's last line under the composer and
    // the pills (the end in the viewport, the view short of it): the view
    // then goes down as far as brings it above them, never so far that the
    // toggled row goes under the top chrome. Kept for the layouts the
    // toggle brings, until the reader scrolls.
    void keepToggledEndClear();
    // Something of the transcript folded, opened or wrapped: a header the
    // canvas draws (no key), or a row's own view or block menu (its key,
    // through the row's follow release). Opening holds following a moment.
    void disclosureToggled(bool expanding, const std::string &key);
    // The toggled row's kept heights go, so it is measured again.
    void rowToggled(const std::string &key);
    void releaseToggleHold();
    void toggleHoldTimerFired();
    // The follow release a row's views and toggles are given.
    std::function<void(bool)> releaseScrollFollow(const std::string &rowKey) const;
    void toggleBubble(const std::string &rowKey);
    void forgetToggledBubbleHeights();
    void showRowMenu(const std::string &rowKey, const QPoint &globalPosition, const std::optional<QString> &selection,
                     const std::optional<QString> &link, const std::function<void(QMenu &)> &lead);
    std::optional<QString> rowCopyText(const std::string &rowKey);
    // The block's own entries of a row's menu (a code row's, a tool header's).
    std::vector<BlockMenuItem> blockMenuItems(const RowContext &context);
    void openLink(const QString &target, bool otherPane);
    // Rebuilds only the rows of the last message when nothing else changed.
    bool refreshLiveMessage();
    // Puts rebuilt rows into the canvas, keeping the reader's place.
    void spliceFeed(size_t from, size_t count, std::vector<CanvasRow> rows);
    // `deferred`: the row is given only its height, its kind left pending;
    // whatever kind had to be built for the height is handed back there.
    CanvasRow feedRow(size_t index, double width, bool realised, std::optional<CanvasRow::Kind> *deferred = nullptr);
    // Whether a row lies inside the window of measured rows.
    bool rowRealised(size_t index) const;
    // Builds the rows not built yet near the viewport (within the margin),
    // the nearest first, a batch at a time; another turn takes the rest.
    void fillPendingRows();
    static constexpr double canvasContentMargin = 2000;
    static constexpr size_t canvasFillBudget = 12;
    // The rows of a message's blocks from `fromItem` on.
    void appendRows(const ChatMessage &message, std::vector<Row> &rows, size_t fromItem = 0);
    // `left`: the only keys that may have left the rows (all may, without it).
    void afterRowsChanged(const std::vector<std::string> *left = nullptr);
    void startRevealTimer();
    void revealTimerFired();
    bool isWindowObscured() const;
    void flushDeferredWork();
    CanvasRow::Kind statusKind() const;
    // The status row follows the turn (live or resting) and the queue (its padding) in place.
    void refreshStatusRow();
    void statusWidthReported(double width, bool strip);
    bool followActive() const { return m_follow.active(); }
    bool isNearBottom() const;
    void clipScrolled();
    void evaluateFollow();
    void liveScrollWillStart();
    void liveScrollDidEnd();
    void glideToBottom();
    void startGlide(double from);
    // A glide to a row takes the row's place as it stands now.
    void retargetGlide();
    void endGlide(bool settle);
    void revealRequestChanged();
    double bottomScrollY() const;
    void applyFindHighlights();
    void searchRows(const ProseQuery &query, std::function<void(ProseFindAnswer)> done);
    void checkUnreadAnchorSeen();
    // How far below the viewport's top an unread reply's first row lands:
    // under the chrome, with some earlier text above it.
    double anchorOffset() const;
    // Where the view scrolls to show a reply whose first row begins at
    // `rowTop`: that row near the top, a little of what came before above
    // it; or the end, when the whole reply fits there (its first row below
    // the top chrome, its last above the composer).
    double replyStartScrollY(double rowTop) const;
    // The row of the card toggled with the chat's end in view.
    std::optional<std::string> m_toggledAtEnd;
    void consumeUnreadAnchor(const std::string &anchor);
    // After a change of the rows or of the chat's anchor: an anchor not
    // applied yet is applied (at once before the first reveal, else a turn
    // later); then whether it has been seen.
    void unreadAnchorStep();
    std::optional<size_t> replyStartRow(const std::string &messageID);
    double textWidth() const;
    // The width rows are measured in: the column's measure, or 0 while it has none.
    double measureWidth() const { return widthless() ? 0 : TranscriptCanvasView::measureOf(textWidth()); }
    double measureRow(size_t index, const std::string &key);
    // The room above a message's first row, at row `index`.
    double firstRowGap(const ChatMessage &message, size_t index) const;
    enum class Placement { Initial, Pinned, Bottom };
    // `mayHold`: when the feed brings cells new to the canvas into view, the
    // frame on screen is held over the viewport until they show.
    // `buildNear` builds the rows of the feed that meet [top, bottom] (in
    // the feed's own y) once the place the viewport lands at is known.
    using BuildNear = std::function<void(std::vector<CanvasRow> &feed, double top, double bottom)>;
    void applyFeed(std::vector<CanvasRow> feed, const std::optional<RowPin> &pin, Placement placement, double clipY, bool mayHold,
                   const BuildNear &buildNear);
    bool cellsWouldArrive(const std::vector<CanvasRow> &feed, double offset, double top, double clipHeight) const;
    void holdFrame();
    void endCanvasSwap();
    void relayoutGeometry();
    // The rows after the messages: "Resume", the queued messages, the status.
    void appendTrailingRows(std::vector<Row> &rows) const;
    // Where those rows begin (the row count when there are none).
    size_t trailingRowsStart() const;
    // The queue changed: only its rows (and the status row's padding) are made again.
    void refreshQueueRows();
    // The height of a status, queued or resume row, as its live cell (or
    // the status strip) shows it: what the cell hosts, measured at the
    // column's width (`width`: another width); the kind's fallback height
    // while the column has none, or when the content has no height.
    double measureHostedRow(size_t index, std::optional<double> width = std::nullopt);
    // The height of a block row of that kind at a width; a block view's
    // row is as tall as its live cell shows it, in whole points.
    double rowHeight(const std::string &key, const CanvasRow::Kind &kind, double width);
    // What rounding the prose row at `index` up to whole points added under it.
    double proseResidue(size_t index) const;
    // What the live cell of a queued or resume row hosts, given its widget.
    TranscriptCell::Content hostedCellContent(size_t index);
    double queuedRowTopPadding(size_t index) const;
    const PendingMessage *queuedMessage(const std::string &id) const;
    bool hasVisibleQueue() const;
    bool resumeShown() const;
    double queueRowsInset() const;
    void rebuildLazyWindow(std::optional<size_t> anchor, double anchorOffset = 0);
    // A row's height for the lazy window's walks and the placeholders
    // measured around a row: a row the canvas draws, by the typesetter
    // that draws it; a status row, its strip; any other row, its stored
    // height or else its measured one, which is stored. `estimating`: a
    // stored height counts though the row still waits for its measurement.
    double windowRowHeight(size_t index, bool estimating);
    // Measures the placeholder rows up from `around` and then down from
    // the row after it, each way until the heights reach `budget`; whether
    // any placeholder was measured.
    bool measurePlaceholders(size_t around, double budget);
    // Realises a placeholder row as the backfill does (its kind and height
    // wait among the backfill's measured rows for the next geometry pass); false for a row
    // that was no placeholder.
    bool realisePlaceholder(size_t index, double width);
    // Realises the placeholders a scroll from the current place may bring
    // into view: the rows under the viewport and `reach` points above and
    // below it, by their real heights. The geometry then takes them in,
    // keeping the row at the top edge where it is. Whether any was realised.
    bool realiseRowsInReach(double reach);
    // The same from a row: `into` points below its top, `up` points above
    // that and `down` below it.
    bool realiseRowsAround(size_t row, double into, double up, double down);
    void startBackfill();
    void backfillStep();
    void setScrollerHidden(bool hidden);
    std::string columnKey() const;
    std::optional<double> columnHeight(size_t index, const std::string &key) const;
    // Whether the stored column may hold a block row's height: not for a
    // message's own code block that scrolls sideways (its wrapping may
    // change before the height is taken again), nor for a row whose blocks
    // are not known.
    bool columnKeepsRow(const Row &row) const;
    void storeHeightColumn();
    void storeHeightColumnInSlices();
    // One slice of the column: true once it is stored (or needs no storing).
    bool storeHeightColumnStep(size_t rows);
    static constexpr size_t columnSliceRows = 1000;

    std::shared_ptr<AssistantState> m_state;
    // What the chat's screen last told the transcript.
    TranscriptInputs m_inputs;
    TranscriptCanvasView *m_canvas = nullptr;
    TranscriptClipView *m_clip = nullptr;
    // What each queued row was last made from (a change remakes that row)
    // and the room last kept under the queue.
    QueuedRowStamps m_queueStamps;
    bool m_dark = false;
    bool m_loaded = false;
    TranscriptMode m_mode = TranscriptMode::Normal;
    std::vector<Row> m_rows;
    std::vector<std::string> m_rowKeys;
    std::vector<double> m_heights;
    std::map<std::string, size_t> m_rowIndexByKey;
    // The messages the rows are built from, their blocks met in a pass,
    // the messages the last reload saw and the bubbles the rows heard of.
    RowMessages m_messages;
    // What the rows were last built from: held blocks, row memos, prose texts.
    RowBuildMemos m_memos;
    using HeldItems = RowBuildMemos::HeldItems;
    using RowMemo = RowBuildMemos::RowMemo;
    using ProseMemo = RowBuildMemos::ProseMemo;
    RowMemo rowStamp(size_t index) const;
    // The stored column of heights as it is put together, and the rows' generation.
    HeightColumnDraft m_column;
    // The code rows' wrap toggle.
    CodeWrapFlag m_wrapFlag;
    // The chat's, its messages', the gestures' and the huge replies' hooks.
    TranscriptHooks m_hooks;
    // The reading place and the unread anchor.
    UnreadAnchorState m_anchor;
    // The column width of the first measured reload and the mode of the last.
    MeasureWindow m_measureWindow;
    // The window of measured rows, the placeholders, and what the backfill measured.
    LazyRows m_lazy;
    // The backfill's steps.
    BackfillPacing m_backfill;
    bool m_swappingScroller = false;
    // What a large read's row is made of, put together off the main thread
    // from the read's output. Taken once.
    using PreparedRead = PreparedReads::Read;
    void prepareRead(const std::string &rowKey, const std::string &content, const std::string &url);
    std::shared_ptr<PreparedRead> takePreparedRead(const std::string &rowKey, const std::string &content, const std::string &url) const;
    mutable PreparedReads m_preparedReads;
    std::unique_ptr<TranscriptBlockHost> m_blocks;
    std::function<double()> m_clock;
    // What the next picture must build again.
    FeedDemand m_demand;
    using FeedSettings = FeedDemand::Settings;
    FeedSettings feedSettings() const;
    // The streaming reveal of the tail rows (drawn from const paths).
    mutable StreamingReveal m_reveal;
    // Following and glides.
    ScrollFollow m_follow;
    // Work put off while the window is minimised.
    DeferredReload m_deferred;
    // Find: the target the chat's engine searches, the search running, and
    // where the canvas rows' segments start.
    FindSegments m_find;
    // Counters for the diagnostics (counted from const paths too).
    mutable TranscriptCounters m_counters;
    void noteHostedMeasure(size_t index, const std::string &key, double milliseconds, double height);
    // The status strip's placement.
    StatusStripState m_strip;
    std::shared_ptr<TranscriptView *> m_self;
    // Islands.
    std::vector<TranscriptCanvasView::Island> realiseIslandCells(const std::vector<TranscriptCanvasView::IslandRow> &rows);
    void retireIslandCell(const std::string &key);
    TranscriptCell *configureHostedCell(TranscriptCell *cell, size_t index);
    CodeRowCell *configureCodeCell(TranscriptRowCellBase *candidate, size_t index);
    // A kept live code cell takes its row's code again once that changed (a streaming fence).
    void refreshCodeCell(CodeRowCell *cell, size_t index);
    // The code a live code row shows: its drawn kind.
    std::optional<CanvasRow::Code> liveCode(size_t index);
    // The live code row's kind in the feed while its cell shows it.
    void hostLiveCode(CanvasRow &row);
    bool islandCellIsStale(TranscriptRowCellBase *cell, size_t index) const;
    std::optional<std::string> rowDescription(const std::string &key);
    double storedCodeOffset(const std::string &key, size_t length) const;
    void scheduleHeightReload();
    // The heights live cells reported, as rows for the next restack.
    void takeReportedHeights();
    // The live cells over the canvas and their spares.
    IslandCells m_islands;
    // The code row shown live and the code rows' sideways offsets.
    CodeIslandState m_codeIsland;
    // What live cells report of their rows' heights.
    HostedHeights m_hostedHeights;
    // The follow-up turns asked for: a restack, a reveal of cells, a fill.
    OwedTurns m_owed;
    // The canvas swap.
    CanvasSwap m_swap;
    void scheduleIslandReveal();
};

} // namespace tamb
