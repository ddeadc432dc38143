// The transcript view: measuring rows, the stored column of heights, the
// lazy window of measured rows and the backfill that measures the rest.

#include "assistant/ui/transcript/view/TranscriptView.h"
#include "assistant/ui/transcript/view/TranscriptViewPrivate.h"

#include "foundation/TabGlides.h"
#include "assistant/ui/transcript/view/LinkTextView.h"
#include "assistant/ui/transcript/view/MarkdownProse.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/ChatRecords.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/model/ChatMessage.h"
#include "assistant/ui/background/BackgroundWork.h"
#include "assistant/ui/transcript/CodeWrapState.h"
#include "assistant/ui/transcript/DisclosureState.h"
#include "assistant/ui/transcript/MessageBlockItems.h"
#include "assistant/ui/transcript/MessageRenderSignature.h"
#include "assistant/ui/transcript/MessageRow.h"
#include "assistant/ui/transcript/TranscriptRowLog.h"
#include "assistant/ui/transcript/TranscriptText.h"
#include "assistant/ui/composer/view/QueuedBubblesView.h"
#include "assistant/ui/markdown/MarkdownRenderCache.h"
#include "assistant/ui/markdown/ProseText.h"
#include "assistant/ui/blocks/AssistantOpenActions.h"
#include "assistant/ui/blocks/BlockView.h"
#include "assistant/ui/blocks/BlockViews.h"
#include "assistant/ui/chatview/ChatScreenLayout.h"
#include "assistant/ui/blocks/CodeColouring.h"
#include "assistant/ui/transcript/view/TranscriptBlockHost.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/blocks/CodeRowView.h"
#include "assistant/ui/transcript/view/TranscriptCells.h"
#include "editor/find/ProseMatching.h"
#include "foundation/find/FindEngine.h"
#include "foundation/find/FindState.h"
#include "foundation/Dispatch.h"
#include "foundation/DefaultsStore.h"
#include "foundation/PerfLog.h"
#include "foundation/Uuid.h"

#include <QUrl>
#include <QElapsedTimer>
#include <QScreen>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>
#include <cmath>

namespace tamb {

TranscriptView::RowMemo TranscriptView::rowStamp(size_t index) const
{
    RowMemo stamp;
    const Row &row = m_rows[index];
    if (const HeldItems *held = m_memos.findHeld(row.messageID)) stamp.signature = held->signature;
    stamp.first = index == 0;
    stamp.disclosure = DisclosureState::generation();
    stamp.width = measureWidth();
    stamp.bodySize = m_canvas->bodySize();
    stamp.dark = m_dark;
    stamp.mode = m_mode;
    if (m_state) stamp.bubbleExpanded = m_state->expandedUserBubbles().count(row.messageID) > 0;
    stamp.renderToken = m_blocks->openActions()->renderToken();
    return stamp;
}

double TranscriptView::measureRow(size_t index, const std::string &key)
{
    if (!m_rows[index].isBlock()) return measureHostedRow(index);
    if (widthless()) return blockRowFallbackHeight;
    const auto context = rowContext(index);
    if (!context) return 0;
    const bool timed = perfLogEnabled();
    QElapsedTimer took;
    if (timed) took.start();
    const CanvasRow::Kind kind = canvasKind(*context);
    const double height = rowHeight(key, kind, textWidth());
    if (timed && std::holds_alternative<CanvasRow::Block>(kind)) noteHostedMeasure(index, key, double(took.nsecsElapsed()) / 1e6, height);
    return height;
}

double TranscriptView::rowHeight(const std::string &key, const CanvasRow::Kind &kind, double width)
{
    // A row a block view draws is as tall as its live cell shows it: the
    // view's height in its insets, in whole points; a view with no height
    // to give takes the fallback.
    if (const auto *block = std::get_if<CanvasRow::Block>(&kind)) {
        const double height = std::ceil(block->height(TranscriptCanvasView::measureOf(width)));
        return height > 1 ? height : blockRowFallbackHeight;
    }
    // Rows stand on whole points: the fraction goes below the row. A prose
    // row keeps its exact height, for a run that goes on under it.
    m_counters.rowMeasured();
    const double exact = m_canvas->measuredHeight(key, kind, width);
    m_memos.noteExactHeight(key, std::holds_alternative<CanvasRow::Prose>(kind) ? std::optional<double>(exact) : std::nullopt);
    return std::ceil(exact);
}

double TranscriptView::proseResidue(size_t index) const
{
    if (index >= m_rowKeys.size() || m_lazy.waits(m_rowKeys[index])) return 0;
    return m_memos.residue(m_rowKeys[index]);
}

void TranscriptView::noteHostedMeasure(size_t index, const std::string &key, double milliseconds, double height)
{
    m_counters.hostedMeasured(rowKindLabel(index), milliseconds);
    if (milliseconds > 40) perfLog([&] { return measuredHeightLogLine(int(index), key, milliseconds, height, rowLogDescription(index)); });
}

std::string TranscriptView::rowKindLabel(size_t index)
{
    if (index >= m_rows.size()) return "?";
    const Row &row = m_rows[index];
    if (row.kind == Row::Kind::Status) return "status";
    if (row.kind == Row::Kind::Queued) return "queued";
    if (row.kind == Row::Kind::Resume) return "resume";
    const auto message = m_messages.find(row.messageID);
    if (!message) return "?";
    const std::vector<MessageBlockItem> &items = blockItems(*message);
    if (row.index < 0 || size_t(row.index) >= items.size()) return "?";
    return blockKindLabel(items[size_t(row.index)].block);
}

std::string TranscriptView::rowLogDescription(size_t index)
{
    if (index >= m_rows.size()) return {};
    const Row &row = m_rows[index];
    const auto message = m_messages.find(row.messageID);
    if (!row.isBlock() || !message) return row.key();
    const std::vector<MessageBlockItem> &items = blockItems(*message);
    if (row.index < 0 || size_t(row.index) >= items.size()) return row.key();
    return blockLogDescription(items[size_t(row.index)].block, *message);
}

std::string TranscriptView::columnKey() const
{
    size_t bubbles = 0;
    if (m_state)
        for (const std::string &id : m_state->expandedUserBubbles()) bubbles = bubbles * 31 + std::hash<std::string>()(id);
    return std::to_string(measureWidth()) + "|" + std::to_string(int(m_mode)) + "|" + std::to_string(m_canvas->bodySize()) + "|"
        + std::to_string(bubbles);
}

std::optional<double> TranscriptView::columnHeight(size_t index, const std::string &key) const
{
    if (!m_state || !m_state->presentation().transcriptHeightColumn() || index >= m_rows.size() || !m_rows[index].isBlock()) return std::nullopt;
    const ChatPresentation::HeightColumn &column = *m_state->presentation().transcriptHeightColumn();
    if (column.key != columnKey()) return std::nullopt;
    const auto height = column.heights.find(key);
    if (height == column.heights.end()) return std::nullopt;
    // A height holds only while its message renders as it did when measured.
    const auto message = m_messages.find(m_rows[index].messageID);
    const auto signature = column.signatures.find(m_rows[index].messageID);
    if (!message || signature == column.signatures.end()) return std::nullopt;
    // A code block's height holds only while it wraps: one that scrolls
    // sideways (never stored so, or unwrapped since) is measured.
    if (!columnKeepsRow(m_rows[index])) return std::nullopt;
    if (messageRenderSignature(*message, m_mode, m_memos.builtPaused(), false) != signature->second) return std::nullopt;
    return height->second;
}

bool TranscriptView::columnKeepsRow(const Row &row) const
{
    if (!row.isBlock()) return false;
    if (row.member) return true;
    const HeldItems *held = m_memos.findHeld(row.messageID);
    if (!held || !held->items) return false;
    const std::vector<MessageBlockItem> &items = *held->items;
    if (row.index < 0 || size_t(row.index) >= items.size()) return false;
    const MessageBlock::Kind kind = items[size_t(row.index)].block.kind();
    if (kind != MessageBlock::Kind::Code && kind != MessageBlock::Kind::StreamingCode) return true;
    return CodeWrapState::isWrapped(codeWrapKey(row.messageID, row.index));
}

void TranscriptView::storeHeightColumn()
{
    m_column.drop();
    // Fallback heights are no measurements to open the chat with.
    if (!m_state || m_rows.empty() || m_lazy.anyWaiting() || m_heights.size() != m_rows.size() || widthless()) return;
    // The same key, count and total as the column stored last: nothing to write.
    HeightColumnDraft::Stamp stamp{columnKey(), 0, 0};
    for (size_t index = 0; index < m_rows.size(); ++index) {
        const auto message = m_messages.find(m_rows[index].messageID);
        if (!m_rows[index].isBlock() || !message || message->isStreaming()) continue;
        ++stamp.count;
        stamp.total += m_heights[index];
    }
    if (stamp.count == 0 || m_column.storedAs(stamp)) return;
    while (!storeHeightColumnStep(std::numeric_limits<size_t>::max())) {
    }
}

void TranscriptView::storeHeightColumnInSlices()
{
    m_column.drop();
    std::weak_ptr<TranscriptView *> weak = m_self;
    // A long chat's column is put together a few thousand rows a turn.
    // Rows that change meanwhile end the slices: the reload that changed
    // them stores its own column.
    struct Slice {
        static void next(std::weak_ptr<TranscriptView *> weak, uint64_t generation)
        {
            QTimer::singleShot(0, [weak, generation] {
                auto self = weak.lock();
                if (!self || !*self || (*self)->m_column.generation() != generation) return;
                if (!(*self)->storeHeightColumnStep(columnSliceRows)) next(weak, generation);
            });
        }
    };
    Slice::next(weak, m_column.generation());
}

bool TranscriptView::storeHeightColumnStep(size_t rows)
{
    // The rows changed since the draft began: the next reload stores them.
    HeightColumnDraft::Draft *current = m_column.current();
    if (!current) {
        if (!m_state || m_rows.empty() || m_lazy.anyWaiting() || m_heights.size() != m_rows.size() || widthless()) return true;
        current = &m_column.begin(columnKey(), m_rows.size());
    }
    HeightColumnDraft::Draft &draft = *current;
    const size_t end = std::min(m_rows.size(), rows == std::numeric_limits<size_t>::max() ? m_rows.size() : draft.next + rows);
    // Rows of one message lie together: it is looked up once for them.
    const ChatMessage *message = nullptr;
    const std::string *messageID = nullptr;
    for (size_t index = draft.next; index < end; ++index) {
        const Row &row = m_rows[index];
        if (!row.isBlock()) continue;
        if (!messageID || *messageID != row.messageID) {
            message = m_messages.find(row.messageID);
            messageID = &row.messageID;
        }
        if (!message || message->isStreaming()) continue;
        ++draft.stamp.count;
        draft.stamp.total += m_heights[index];
        // A picture's height is its file's, which may differ by the next
        // mount; a code block that scrolls sideways may wrap by then.
        if (m_memos.messageHasImage(*message)) continue;
        if (!columnKeepsRow(row)) continue;
        auto [signature, added] = draft.signatures.try_emplace(row.messageID);
        // The signature the view's blocks of the message were built under.
        if (added) {
            const HeldItems *held = m_memos.findHeld(row.messageID);
            signature->second = held && held->items ? held->signature : messageRenderSignature(*message, m_mode, m_memos.builtPaused(), false);
        }
        draft.heights[m_rowKeys[index]] = m_heights[index];
    }
    draft.next = end;
    if (end < m_rows.size()) return false;
    // The same key, count and total as the column stored last: nothing to write.
    std::optional<HeightColumnDraft::Draft> finished = m_column.finish();
    if (!finished) return true;
    HeightColumnDraft::Draft &done = *finished;
    const auto &stored = m_state->presentation().transcriptHeightColumn();
    if (stored && stored->key == done.stamp.key && stored->heights == done.heights && stored->signatures == done.signatures) return true;
    m_state->presentation().transcriptHeightColumn() = ChatPresentation::HeightColumn{done.stamp.key, std::move(done.heights), std::move(done.signatures)};
    return true;
}

void TranscriptView::setScrollerHidden(bool hidden)
{
    const Qt::ScrollBarPolicy policy = hidden ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    if (verticalScrollBarPolicy() == policy) return;
    // The scroller's room stays while it is hidden, so the column keeps its
    // width: the rows the backfill measures keep their heights when the
    // scroller comes back, instead of every row being set again.
    const bool overlay = style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, verticalScrollBar());
    const int room = hidden && !overlay ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar()) : 0;
    // The viewport passes through other widths on the way; where it ends
    // is the caller's to take.
    m_swappingScroller = true;
    setViewportMargins(0, 0, room, 0);
    setVerticalScrollBarPolicy(policy);
    m_swappingScroller = false;
}

void TranscriptView::rebuildLazyWindow(std::optional<size_t> anchor, double anchorOffset)
{
    m_backfill.stop();
    m_lazy.clearPlaceholders();
    std::optional<double> screenHeight;
    if (const QScreen *shown = screen()) screenHeight = shown->availableGeometry().height();
    const double budget = LazyWindow::budget(double(viewport()->height()), screenHeight);
    // A row outside the window keeps a height it is known by: the stored
    // column's, or one stored for a row the canvas does not draw.
    const auto known = [&](size_t index) -> std::optional<double> {
        const std::string &key = m_rowKeys[index];
        if (const auto height = columnHeight(index, key)) return height;
        if (!m_state) return std::nullopt;
        const auto stored = m_state->presentation().transcriptRowHeights().find(key);
        if (stored == m_state->presentation().transcriptRowHeights().end()) return std::nullopt;
        const Row &row = m_rows[index];
        if (row.kind == Row::Kind::Queued || row.kind == Row::Kind::Resume) return stored->second;
        const RowMemo *memo = m_memos.findRow(key);
        if (row.isBlock() && memo && std::holds_alternative<CanvasRow::Block>(memo->kind)) return stored->second;
        return std::nullopt;
    };
    const auto estimate = [&](size_t index) { return windowRowHeight(index, true); };
    const auto measure = [&](size_t index) { return windowRowHeight(index, false); };
    const double width = textWidth();
    m_lazy.setWindow(LazyWindow::build(m_rows.size(), anchor, budget, estimate, measure, anchorOffset));
    if (m_lazy.window() == LazyWindow::Bounds{}) {
        setScrollerHidden(false);
        return;
    }
    setScrollerHidden(true);
    // A chat that now needs a scroller it did not have measures its window
    // again in the column it will be shown in (the scroller's room narrows it).
    if (textWidth() != width) m_lazy.setWindow(LazyWindow::build(m_rows.size(), anchor, budget, estimate, measure, anchorOffset));
    const size_t tail = std::min(m_rows.size(), m_lazy.window().tail);
    for (size_t index = 0; index < m_rows.size(); ++index) {
        if (index >= m_lazy.window().boundary && index < tail) continue;
        if (!known(index)) m_lazy.addPlaceholder(m_rowKeys[index]);
    }
}

double TranscriptView::windowRowHeight(size_t index, bool estimating)
{
    if (index >= m_rows.size()) return 0;
    const Row &row = m_rows[index];
    const std::string &key = m_rowKeys[index];
    if (row.kind == Row::Kind::Status) return measureHostedRow(index);
    // Drawn: its gap, its box's chrome and its text at the column's width,
    // from the typesetter's cache where it holds the text already. A
    // stored height is not asked: the text is what the row shows.
    if (row.isBlock() && !widthless())
        if (const auto context = rowContext(index)) {
            const CanvasRow::Kind kind = canvasKind(*context);
            if (!std::holds_alternative<CanvasRow::Block>(kind)) return rowHeight(key, kind, textWidth());
        }
    if (m_state && (estimating || !m_lazy.waits(key)))
        if (const auto stored = m_state->presentation().transcriptRowHeights().find(key); stored != m_state->presentation().transcriptRowHeights().end()) return stored->second;
    const double height = measureRow(index, key);
    // A fallback is no measurement to keep.
    if (m_state && !widthless()) m_state->presentation().transcriptRowHeights()[key] = height;
    return height;
}

bool TranscriptView::measurePlaceholders(size_t around, double budget)
{
    if (around >= m_rows.size() || !(budget > 0)) return false;
    bool measured = false;
    const auto take = [&](size_t index) {
        const double height = windowRowHeight(index, false);
        const std::string &key = m_rowKeys[index];
        if (m_lazy.realise(key)) {
            if (m_state) m_state->presentation().transcriptRowHeights()[key] = std::ceil(height);
            measured = true;
        }
        return std::ceil(height);
    };
    double sum = 0;
    for (size_t index = around + 1; index-- > 0 && sum < budget;) sum += take(index);
    sum = 0;
    for (size_t index = around + 1; index < m_rows.size() && sum < budget; ++index) sum += take(index);
    m_messages.endPass();
    return measured;
}

bool TranscriptView::realisePlaceholder(size_t index, double width)
{
    if (index >= m_rows.size()) return false;
    const std::string &key = m_rowKeys[index];
    if (!m_lazy.realise(key)) return false;
    CanvasRow row = feedRow(index, width, true);
    // Off screen: its text is set again if it is ever drawn.
    m_canvas->releaseTypeset(key);
    if (m_state) m_state->presentation().transcriptRowHeights()[key] = std::ceil(row.height);
    m_lazy.measured(index, std::move(row));
    return true;
}

bool TranscriptView::realiseRowsInReach(double reach)
{
    if (!m_lazy.anyWaiting() || !m_loaded || m_swap.reloading() || m_rows.empty()) return false;
    // Rows the backfill realised since its last refresh take their heights
    // first: they are drawn squashed until then.
    if (m_lazy.anyMeasured()) relayoutGeometry();
    const auto &feed = m_canvas->feed();
    if (feed.size() != m_rows.size()) return false;
    const double clipY = verticalScrollBar()->value();
    const double local = clipY - m_canvas->bottomOffset();
    const size_t top = m_canvas->rowIndexAt(clipY).value_or(local < 0 ? 0 : m_rows.size() - 1);
    return realiseRowsAround(top, std::max(0.0, local - feed[top].y), reach, double(viewport()->height()) + reach);
}

bool TranscriptView::realiseRowsAround(size_t row, double into, double up, double down)
{
    if (!m_lazy.anyWaiting() || !m_loaded || row >= m_rows.size()) return false;
    const auto &feed = m_canvas->feed();
    if (feed.size() != m_rows.size() || m_heights.size() != m_rows.size()) return false;
    const double width = textWidth();
    bool realised = false;
    const auto heightOf = [&](size_t index) {
        if (realisePlaceholder(index, width)) {
            realised = true;
            return m_lazy.lastMeasured().height;
        }
        return feed[index].height;
    };
    double above = -into;
    for (size_t index = row; index-- > 0 && above < up;) above += heightOf(index);
    double below = -into;
    for (size_t index = row; index < m_rows.size() && below < down; ++index) below += heightOf(index);
    m_messages.endPass();
    if (realised) relayoutGeometry();
    return realised;
}

bool TranscriptView::backfillPending() const { return m_backfill.pending(); }

void TranscriptView::startBackfill()
{
    if (m_lazy.window().boundary == LazyWindow::none || m_lazy.window().spansEverything(m_rows.size())) return;
    m_backfill.start(monotonicSeconds());
}

void TranscriptView::backfillStep()
{
    if (m_inputs.resizing()) {
        // Taken up again once the resize ends, at the width it ends at.
        m_backfill.wait();
        return;
    }
    if (TabGlides::running() > 0) {
        // The tab bar glides a tab into view: its frames go first, and the
        // work waits a step.
        m_backfill.stepAgain();
        return;
    }
    if (!isVisible()) {
        // A view outside any window takes the work up again when shown.
        m_backfill.wait();
        return;
    }
    // A refresh of the picture is a step of its own, so a step never runs
    // both its budget of rows and the restack of every row after them.
    if (m_backfill.takeRefresh()) {
        relayoutGeometry();
        m_backfill.stepAgain();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    m_backfill.setInStep(true);
    const auto stepEnds = qScopeGuard([&] {
        m_backfill.setInStep(false);
        m_counters.backfillStepTook(double(clock.nsecsElapsed()) / 1e6);
    });
    // A row measured here is built as the feed builds it, so its kind and
    // height are remembered and the picture takes them without setting its
    // text again.
    const double width = textWidth();
    bool realisedAny = false;
    // A row of a message carrying a long output (a megabyte's read) costs
    // a step's whole budget to build: it starts a step of its own rather
    // than running on past one.
    const auto waitsForItsOwnStep = [&](size_t index) {
        if (!realisedAny || !m_lazy.waits(m_rowKeys[index])) return false;
        const auto message = m_messages.find(m_rows[index].messageID);
        return message && messageContentBytes(*message) > heavyRowBytes;
    };
    // A large read's row waits for its pieces: the step that comes to it
    // asks the workers for them and ends, and a step after they land
    // realises the row in its place, so no step reads the whole output.
    const auto readWaits = [&](size_t index) {
        const std::string &key = m_rowKeys[index];
        if (!m_lazy.waits(key)) return false;
        if (m_preparedReads.isPreparing(key)) return true;
        if (m_preparedReads.readyFor(key, m_dark)) return false;
        const auto message = m_messages.find(m_rows[index].messageID);
        if (!message || messageContentBytes(*message) <= heavyRowBytes) return false;
        const auto context = rowContext(index);
        const auto *read = context ? context->block.as<MessageBlock::ReadBody>() : nullptr;
        if (!read || read->content.size() <= heavyRowBytes) return false;
        prepareRead(key, read->content, read->url);
        return true;
    };
    const auto realise = [&](size_t index) {
        if (realisePlaceholder(index, width)) realisedAny = true;
    };
    // The rows below the window first, top down; then the rows above it,
    // bottom up.
    for (;;) {
        if (m_lazy.window().tail < m_rows.size()) {
            if (waitsForItsOwnStep(m_lazy.window().tail) || readWaits(m_lazy.window().tail)) break;
            realise(m_lazy.window().tail);
            m_lazy.growTail();
        } else if (m_lazy.window().boundary >= 1 && m_lazy.window().boundary != LazyWindow::none) {
            if (waitsForItsOwnStep(m_lazy.window().boundary - 1) || readWaits(m_lazy.window().boundary - 1)) break;
            m_lazy.growHead();
            realise(m_lazy.window().boundary);
        } else {
            break;
        }
        if (clock.nsecsElapsed() >= qint64(LazyWindow::chunkBudgetSeconds * 1e9)) break;
    }
    m_messages.endPass();
    if (m_lazy.window().spansEverything(m_rows.size())) {
        // Every row is measured.
        m_lazy.setWindow(LazyWindow::Bounds{});
        m_lazy.clearPlaceholders();
        m_preparedReads.drop();
        setScrollerHidden(false);
        // Rows that shrank so far that no scroller is needed widen the column.
        if (textWidth() != width) {
            reloadCanvas(false, std::nullopt);
            return;
        }
        // The reload that ends the backfill is taken in place: the rows
        // are those the window was built for (any change of them reloads),
        // so their heights applied under the reader's place give the
        // picture a full reload would, without a long chat's feed built
        // again in one task of a tenth of a second.
        relayoutGeometry();
        // The column, for the chat's next mount, is put together on turns of its own.
        storeHeightColumnInSlices();
        return;
    }
    m_backfill.rowsStepEnded(monotonicSeconds());
}

void TranscriptView::prepareRead(const std::string &rowKey, const std::string &content, const std::string &url)
{
    m_preparedReads.preparing(rowKey);
    std::weak_ptr<TranscriptView *> weak = m_self;
    auto prepared = std::make_shared<PreparedRead>();
    prepared->rowKey = rowKey;
    prepared->content = content;
    prepared->url = url;
    prepared->dark = m_dark;
    CodeColouring::shared().prepare([weak, prepared] {
        ReadRows rows = readRows(prepared->content);
        prepared->shown = QString::fromStdString(rows.text);
        prepared->coloursKey = readColoursKey(rows.numbers, rows.text, prepared->url, prepared->dark);
        // The code font gives every character one cell: numbers of one
        // length are one width, so the gutter measures one of each length.
        for (const std::string &number : rows.numbers)
            if (std::none_of(prepared->labelLengths.begin(), prepared->labelLengths.end(),
                             [&](const std::string &label) { return label.size() == number.size(); }))
                prepared->labelLengths.push_back(number);
        prepared->numbers = std::move(rows.numbers);
        prepared->text = std::move(rows.text);
        runOnMain([weak, prepared] {
            auto self = weak.lock();
            if (!self || !*self) return;
            TranscriptView *view = *self;
            view->m_preparedReads.arrived(prepared);
            view->m_counters.readPreparedOnWorkers();
        });
    });
}

std::shared_ptr<TranscriptView::PreparedRead> TranscriptView::takePreparedRead(const std::string &rowKey, const std::string &content,
                                                                               const std::string &url) const
{
    return m_preparedReads.take(rowKey, content, url, m_dark);
}

} // namespace tamb
