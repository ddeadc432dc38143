// The transcript's islands: the live cells laid over its canvas, their
// pool, the code row made live under the pointer, the sideways offsets
// kept for code rows, and the heights live cells report.

#include "assistant/ui/transcript/view/TranscriptView.h"

#include "assistant/chat/AssistantState.h"
#include "assistant/ui/composer/view/QueuedBubblesView.h"
#include "assistant/ui/blocks/AssistantOpenActions.h"
#include "assistant/ui/blocks/BlockView.h"
#include "assistant/ui/transcript/view/TranscriptBlockHost.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/blocks/CodeRowView.h"
#include "assistant/ui/transcript/view/TranscriptCells.h"
#include "assistant/ui/transcript/view/TranscriptViewPrivate.h"
#include "assistant/ui/transcript/TranscriptRowLog.h"
#include "foundation/PerfLog.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace tamb {

namespace {

// The feed row of the code row shown live: hosted by its cell.
bool isLiveCode(const CanvasRow &row)
{
    const auto *hosted = std::get_if<CanvasRow::Hosted>(&row.kind);
    return hosted && hosted->code;
}

} // namespace

void TranscriptView::syncIslandCells(bool force, bool beforeFirstDraw)
{
    // A reload applying its feed syncs the cells itself once it is in place.
    if (!m_canvas || !m_loaded || m_swap.reloading()) return;
    QScrollBar *bar = verticalScrollBar();
    std::vector<TranscriptCanvasView::IslandRow> rows = m_canvas->visibleIslandRows(double(bar->value()), double(viewport()->height()));
    // The live code row, while it is near the visible band and still code.
    if (m_codeIsland.activeKey())
        if (const auto found = m_rowIndexByKey.find(*m_codeIsland.activeKey()); found != m_rowIndexByKey.end() && found->second < m_canvas->feed().size()) {
            const CanvasRow &row = m_canvas->feed()[found->second];
            const double top = row.y + m_canvas->bottomOffset();
            const bool near = top < bar->value() + viewport()->height() + 800 && top + row.height > bar->value() - 800;
            // A selection dragged out of the cell keeps it however far the
            // transcript scrolls meanwhile: the drag is the cell's.
            const auto *cell = dynamic_cast<CodeRowCell *>(m_islands.find(*m_codeIsland.activeKey()));
            const bool dragged = cell && cell->textView()->dragging();
            if ((near || dragged) && isLiveCode(row)) {
                const auto at = std::find_if(rows.begin(), rows.end(), [&](const auto &island) { return island.index > found->second; });
                rows.insert(at, {found->second, row.key, row.y, row.height});
            }
        }
    // Cells put in place ahead of their reveal are revealed by the next pass.
    bool same = rows.size() == m_islands.cells().size() && m_canvas->preparedIslands().empty();
    for (const auto &row : rows) same = same && m_islands.find(row.key);
    if (same) {
        // The same rows: a cell takes its row's view again when the row was
        // rebuilt, or is made again when its row changed what it is.
        for (const auto &row : rows)
            if (islandCellIsStale(m_islands.cells().at(row.key), row.index)) {
                same = false;
                break;
            }
        if (same) {
            const auto &feed = m_canvas->feed();
            for (const auto &row : rows) {
                if (auto *code = dynamic_cast<CodeRowCell *>(m_islands.cells().at(row.key))) {
                    refreshCodeCell(code, row.index);
                    continue;
                }
                auto *cell = dynamic_cast<TranscriptCell *>(m_islands.cells().at(row.key));
                if (!cell) continue;
                if (!m_rows[row.index].isBlock()) {
                    if (cell->contentStamp() != hostedCellContent(row.index).stamp || cell->contentWidth() != measureWidth())
                        configureHostedCell(cell, row.index);
                    continue;
                }
                const auto *block = std::get_if<CanvasRow::Block>(&feed[row.index].kind);
                if (!block || *block != cell->rootBlock() || cell->contentWidth() != measureWidth()) configureHostedCell(cell, row.index);
            }
            m_messages.endPass();
            // No cell waits: a reload held for them is on screen whole.
            endCanvasSwap();
            return;
        }
    }
    // A live code cell whose row is no longer code leaves its row undrawn
    // until the row's own cell shows: outside a held reload that cell shows
    // at once.
    const bool codeLeaves = !m_swap.pending() && std::any_of(rows.begin(), rows.end(), [&](const TranscriptCanvasView::IslandRow &row) {
        return dynamic_cast<CodeRowCell *>(m_islands.find(row.key)) && row.index < m_canvas->feed().size()
            && !isLiveCode(m_canvas->feed()[row.index]);
    });
    std::vector<TranscriptCanvasView::Island> placements = realiseIslandCells(rows);
    m_messages.endPass();
    // A cell new to the canvas stands laid out at its row, drawing nothing,
    // for a turn: the height it reports is taken first, so it never shows
    // at its row's old size. The canvas draws the row meanwhile.
    // The live code row shows its cell at once: its height is the drawn
    // row's, and the canvas no longer draws the row.
    const bool codeArrives = std::any_of(placements.begin(), placements.end(), [](const TranscriptCanvasView::Island &island) {
        return island.view && dynamic_cast<CodeRowCell *>(island.view.data()) && island.view->isHidden();
    });
    if (!force && !codeArrives && !codeLeaves && m_canvas->prepareIslands(placements, beforeFirstDraw)) {
        scheduleIslandReveal();
        return;
    }
    m_canvas->updateIslands(std::move(placements));
    // The cells a held reload waited for show now, with the feed they came with.
    endCanvasSwap();
}

void TranscriptView::scheduleIslandReveal()
{
    onceATurnLater(*this, m_owed, OwedTurns::Turn::IslandReveal, m_self, [](TranscriptView &view) {
        // Cells put in place for a held reload show with its commit.
        if (view.m_swap.cellsAwaitCommit()) return;
        // A height a prepared cell reported restacks the rows first; that
        // relayout syncs the cells and reveals them at their new places.
        if (view.m_owed.owed(OwedTurns::Turn::HeightReload)) return;
        view.syncIslandCells(true);
    });
}

std::vector<TranscriptCanvasView::Island> TranscriptView::realiseIslandCells(const std::vector<TranscriptCanvasView::IslandRow> &rows)
{
    std::unordered_set<std::string> wanted;
    for (const auto &row : rows) wanted.insert(row.key);
    const IslandCells::Cells before = m_islands.cells();
    for (const auto &[key, cell] : before) {
        if (wanted.count(key)) continue;
        if (auto *code = dynamic_cast<CodeRowCell *>(cell)) saveCodeOffset(*code);
        m_islands.spare(key, cell);
    }
    std::unordered_map<std::string, TranscriptRowCellBase *> cells;
    std::vector<TranscriptCanvasView::Island> placements;
    const auto &feed = m_canvas->feed();
    for (const auto &row : rows) {
        if (row.index >= m_rows.size() || row.index >= feed.size()) continue;
        TranscriptRowCellBase *cell = nullptr;
        const auto kept = before.find(row.key);
        if (kept != before.end() && !islandCellIsStale(kept->second, row.index)) {
            cell = kept->second;
            if (auto *hosted = dynamic_cast<TranscriptCell *>(cell)) configureHostedCell(hosted, row.index);
            else if (auto *code = dynamic_cast<CodeRowCell *>(cell)) refreshCodeCell(code, row.index);
        } else {
            TranscriptRowCellBase *candidate = kept != before.end() ? kept->second : m_islands.takeSpare(row.key);
            if (isLiveCode(feed[row.index])) {
                cell = configureCodeCell(candidate, row.index);
                if (candidate && candidate != cell) m_islands.dispose(candidate);
            } else {
                auto *hosted = dynamic_cast<TranscriptCell *>(candidate);
                if (candidate && !hosted) m_islands.dispose(candidate);
                cell = configureHostedCell(hosted, row.index);
            }
        }
        cells[row.key] = cell;
        placements.push_back({cell, row.key, row.y, row.height});
    }
    m_islands.trimSpares(canvasIslandSpareCap, false);
    m_islands.trimSpares(canvasCodeSpareCap, true);
    m_islands.show(std::move(cells));
    return placements;
}

bool TranscriptView::islandCellIsStale(TranscriptRowCellBase *cell, size_t index) const
{
    const auto &feed = m_canvas->feed();
    if (index >= feed.size()) return true;
    // A cell of the other class than its row now needs.
    if (isLiveCode(feed[index]) != bool(dynamic_cast<CodeRowCell *>(cell))) return true;
    auto *hosted = dynamic_cast<TranscriptCell *>(cell);
    if (!hosted || index >= m_rows.size() || !m_rows[index].member) return false;
    // A member whose place in its group's box changed.
    std::optional<GroupBoxPosition> box;
    if (const auto context = const_cast<TranscriptView *>(this)->rowContext(index)) box = context->box;
    return hosted->groupBox() != box;
}

void TranscriptView::retireIslandCell(const std::string &key)
{
    TranscriptRowCellBase *cell = m_islands.find(key);
    if (!cell) return;
    if (auto *code = dynamic_cast<CodeRowCell *>(cell)) saveCodeOffset(*code);
    m_islands.retire(key);
}

TranscriptCell *TranscriptView::configureHostedCell(TranscriptCell *cell, size_t index)
{
    if (!cell) cell = new TranscriptCell(m_canvas);
    const CanvasRow &row = m_canvas->feed()[index];
    const auto *block = std::get_if<CanvasRow::Block>(&row.kind);
    const std::string &key = m_rowKeys[index];
    const bool sameRow = cell->rowKey() == key;
    cell->setRowKey(key);
    cell->setContentWidth(measureWidth());
    std::optional<GroupBoxPosition> box;
    if (m_rows[index].member)
        if (const auto context = rowContext(index)) box = context->box;
    // The outline opens 4 under its group's header and runs on unbroken
    // between members (a later member's own gap of 1 lies inside it).
    cell->setGroupBox(box, box && (*box == GroupBoxPosition::Only || *box == GroupBoxPosition::First) ? 4 : 0);
    // A report speaks for the row the cell shows now and for the heights
    // of this layout; one from before either changed is dropped.
    if (!sameRow || (!cell->root() && !cell->widget()) || cell->reportGeneration != m_hostedHeights.generation()) {
        cell->reportGeneration = m_hostedHeights.generation();
        std::weak_ptr<TranscriptView *> weak = m_self;
        QPointer<TranscriptCell> guard = cell;
        // Reports come while the cell paints or lays out: they are taken
        // on the next turn, never in the middle of a pass over the rows.
        cell->heights().setReport([weak, guard, key, generation = m_hostedHeights.generation()](double height) {
            QTimer::singleShot(0, guard, [weak, guard, key, generation, height] {
                if (!guard || guard->rowKey() != key) return;
                const auto self = weak.lock();
                if (!self || !*self || (*self)->m_hostedHeights.generation() != generation) return;
                (*self)->recordHostedHeight(height, key);
            });
        });
    }
    // With the performance log on, a cell slow to take its row is named.
    const bool timed = perfLogEnabled();
    QElapsedTimer took;
    if (timed) took.start();
    const Row::Kind kind = m_rows[index].kind;
    if (kind == Row::Kind::Queued || kind == Row::Kind::Resume) {
        // A queued message or "Resume": the cell keeps the widget it has
        // for that kind of row, so a bubble being pressed stays the same one.
        QWidget *widget = cell->widget();
        auto *bubble = dynamic_cast<QueuedBubbleView *>(widget);
        auto *resume = dynamic_cast<QueuedResumeRowView *>(widget);
        if (kind == Row::Kind::Queued && !bubble) widget = bubble = new QueuedBubbleView(m_state, m_canvas);
        if (kind == Row::Kind::Resume && !resume) widget = new QueuedResumeRowView(m_state, m_canvas);
        const PendingMessage *message = kind == Row::Kind::Queued ? queuedMessage(m_rows[index].messageID) : nullptr;
        cell->setWidget(widget, hostedCellContent(index));
        if (bubble && message) bubble->setMessage(*message, m_inputs.bodySize());
    } else if (block) {
        cell->setRoot(*block);
    } else {
        cell->setRoot({});
    }
    if (timed)
        if (const double milliseconds = double(took.nsecsElapsed()) / 1e6; milliseconds > 40)
            perfLog([&] { return hostedRenderLogLine(int(index), key, milliseconds, rowLogDescription(index)); });
    // A cell taken from the spares shows whole again; one new to the canvas
    // is then put in place unseen until its reveal.
    cell->setAlpha(1);
    return cell;
}

CodeRowCell *TranscriptView::configureCodeCell(TranscriptRowCellBase *candidate, size_t index)
{
    auto *cell = dynamic_cast<CodeRowCell *>(candidate);
    if (!cell) cell = m_islands.takeCodeSpare();
    if (!cell) cell = new CodeRowCell(m_canvas);
    const std::string key = m_canvas->feed()[index].key;
    const std::optional<CanvasRow::Code> code = liveCode(index);
    cell->setRowKey(key);
    cell->setAlpha(1);
    if (!code) return cell;
    cell->setBoxPlace(code->gap, code->indent);
    cell->refreshBoxColor();
    cell->setWrapped(*code, !code->scrolls);
    cell->contentSource = code->text;
    // Back where it was left, while its code is the same length.
    if (const double offset = storedCodeOffset(key, size_t(code->text.size())); offset > 0.5) cell->scrollTo(offset);
    std::weak_ptr<TranscriptView *> weak = m_self;
    cell->menuItems = [weak, key]() -> std::vector<BlockMenuItem> {
        const auto self = weak.lock();
        if (!self || !*self) return {};
        TranscriptView &view = **self;
        const auto found = view.m_rowIndexByKey.find(key);
        if (found == view.m_rowIndexByKey.end()) return {};
        const auto context = view.rowContext(found->second);
        std::vector<BlockMenuItem> items = context ? view.blockMenuItems(*context) : std::vector<BlockMenuItem>();
        view.m_messages.endPass();
        return items;
    };
    cell->onMenu = [weak, key](const QPoint &at) {
        const auto self = weak.lock();
        if (!self || !*self) return;
        const TranscriptCanvasView *canvas = (*self)->m_canvas;
        (*self)->showRowMenu(key, at, canvas->selectedText(), std::nullopt, {});
    };
    // A press activates the chat's pane; a click that selects nothing goes on to its composer.
    const std::shared_ptr<const AssistantOpenActions> &open = m_blocks->openActions();
    cell->onActivate = open ? open->activatePane : std::function<void()>();
    cell->onClick = open ? open->focusComposer : std::function<void()>();
    return cell;
}

void TranscriptView::refreshCodeCell(CodeRowCell *cell, size_t index)
{
    if (index >= m_canvas->feed().size() || !isLiveCode(m_canvas->feed()[index])) return;
    const std::optional<CanvasRow::Code> code = liveCode(index);
    if (!code) return;
    // The same code, colours and place: nothing to do (the offset is the
    // cell's own). The code is one shared text while it is unchanged, so a
    // scroll over a long read does not read it through.
    const CanvasRow::Code &shown = cell->code();
    const bool sameText = shown.text.size() == code->text.size() && (shown.text.constData() == code->text.constData() || shown.text == code->text);
    const bool sameColours = shown.colours == code->colours || (shown.colours && code->colours && *shown.colours == *code->colours);
    if (cell->rowKey() == m_canvas->feed()[index].key && sameText && sameColours && shown.gap == code->gap && shown.indent == code->indent
        && shown.scrolls == code->scrolls && shown.gutter == code->gutter)
        return;
    configureCodeCell(cell, index);
}

std::optional<CanvasRow::Code> TranscriptView::liveCode(size_t index)
{
    if (index >= m_rowKeys.size()) return std::nullopt;
    if (auto active = m_codeIsland.activeCode(m_rowKeys[index])) return active;
    const auto context = rowContext(index);
    if (!context) return std::nullopt;
    CanvasRow::Kind kind = canvasKind(*context);
    if (auto *code = std::get_if<CanvasRow::Code>(&kind)) return std::move(*code);
    return std::nullopt;
}

void TranscriptView::hostLiveCode(CanvasRow &row)
{
    if (!m_codeIsland.isActive(row.key)) return;
    const auto *code = std::get_if<CanvasRow::Code>(&row.kind);
    // Wrapped code never goes live: the canvas draws it whole.
    if (!code || !code->scrolls) return;
    m_codeIsland.setActiveCode(*code);
    row.kind = CanvasRow::Hosted{false, code->text, code->gap, true};
}

double TranscriptView::storedCodeOffset(const std::string &key, size_t length) const
{
    return m_codeIsland.storedOffset(key, length);
}

void TranscriptView::saveCodeOffset(const std::string &key)
{
    if (key.empty() || !m_canvas) return;
    const auto index = m_rowIndexByKey.find(key);
    if (index == m_rowIndexByKey.end() || index->second >= m_canvas->feed().size()) return;
    const auto *code = std::get_if<CanvasRow::Code>(&m_canvas->feed()[index->second].kind);
    if (!code) return;
    const double offset = std::clamp(m_canvas->codeScrollOffset(key), 0.0, m_canvas->codeScrollRange(key));
    m_codeIsland.keepOffset(key, offset, size_t(code->text.size()));
}

void TranscriptView::saveCodeOffset(const CodeRowCell &cell)
{
    if (cell.rowKey().empty() || cell.code().text.isNull()) return;
    const CodeScrollView::Metrics metrics = cell.scrollMetrics();
    const double offset = std::min(std::max(0.0, metrics.document - metrics.viewport), std::max(0.0, metrics.offset));
    m_codeIsland.keepOffset(cell.rowKey(), offset, size_t(cell.code().text.size()));
}

void TranscriptView::activateCodeIsland(const std::optional<std::string> &key)
{
    if (key == m_codeIsland.activeKey()) return;
    if (m_codeIsland.activeKey())
        if (auto *code = dynamic_cast<CodeRowCell *>(m_islands.find(*m_codeIsland.activeKey()))) saveCodeOffset(*code);
    const std::optional<std::string> old = m_codeIsland.activate(key);
    if (!m_canvas || !m_loaded) return;
    // The old row is drawn again at its kept offset, the new one hosted by its cell.
    std::vector<TranscriptCanvasView::KindUpdate> updates;
    const auto &feed = m_canvas->feed();
    for (const std::optional<std::string> &which : {old, key}) {
        if (!which) continue;
        const auto found = m_rowIndexByKey.find(*which);
        if (found == m_rowIndexByKey.end() || found->second >= feed.size() || feed[found->second].key != *which) continue;
        if (std::holds_alternative<CanvasRow::Pending>(feed[found->second].kind)) continue;
        CanvasRow row = feedRow(found->second, textWidth(), true);
        // A row's kept kind may be older than the offset its cell left.
        if (auto *code = std::get_if<CanvasRow::Code>(&row.kind); code && code->scrolls)
            code->offsetX = storedCodeOffset(*which, size_t(code->text.size()));
        updates.push_back({found->second, *which, std::move(row.kind)});
    }
    m_messages.endPass();
    m_canvas->replaceRowKinds(std::move(updates), true);
    syncIslandCells();
}

TranscriptCell::Content TranscriptView::hostedCellContent(size_t index)
{
    TranscriptCell::Content content;
    if (index >= m_rows.size()) return content;
    const Row &row = m_rows[index];
    const double top = queuedRowTopPadding(index);
    if (row.kind == Row::Kind::Resume) {
        content.top = top;
        content.height = [](double) { return double(QueuedResumeRowView::buttonSize().height()); };
        // At the column's trailing edge, reaching a little past it.
        content.place = [](QWidget &widget, const QRect &box) {
            const QSize size = QueuedResumeRowView::buttonSize();
            widget.setGeometry(box.left() + box.width() + QueuedResumeRowView::trailingOverhang - size.width(), box.top(), size.width(),
                               size.height());
        };
        content.stamp = "resume|" + std::to_string(top);
        return content;
    }
    if (row.kind != Row::Kind::Queued) return content;
    const PendingMessage *message = queuedMessage(row.messageID);
    // A message that left the queue: the empty row.
    if (!message) {
        content.height = [](double) { return 0.0; };
        return content;
    }
    const double bodySize = m_inputs.bodySize();
    content.top = top;
    // Read from the queue the screen gave when asked: a message's pictures are not copied.
    content.height = [queued = m_inputs.queue(), id = message->id, bodySize](double width) {
        if (!queued) return 0.0;
        for (const PendingMessage &pending : *queued)
            if (pending.id == id) return QueuedBubbleView::bubbleHeight(pending, width, bodySize);
        return 0.0;
    };
    content.place = [](QWidget &widget, const QRect &box) {
        if (auto *bubble = dynamic_cast<QueuedBubbleView *>(&widget)) bubble->setHome(QRect(box.left(), box.top(), box.width(), std::max(1, box.height())));
    };
    content.stamp = QueuedRowStamps::signatureOf(*message, index == trailingRowsStart()) + "|" + std::to_string(top) + "|" + std::to_string(bodySize);
    return content;
}

double TranscriptView::measureHostedRow(size_t index, std::optional<double> width)
{
    if (index >= m_rows.size()) return blockRowFallbackHeight;
    const Row::Kind kind = m_rows[index].kind;
    const double fallback = kind == Row::Kind::Status ? statusRowFallbackHeight
        : kind == Row::Kind::Queued                   ? queuedRowFallbackHeight
        : kind == Row::Kind::Resume                   ? resumeRowFallbackHeight
                                                      : blockRowFallbackHeight;
    if (widthless()) return fallback;
    const double column = width ? TranscriptCanvasView::measureOf(*width) : measureWidth();
    const bool timed = perfLogEnabled();
    QElapsedTimer took;
    if (timed) took.start();
    double height = 0;
    switch (kind) {
    // The strip's frame under its top padding.
    case Row::Kind::Status: height = statusTopPadding() + statusStripHeight; break;
    // The cell's own sum, at the width its cell lays the content out in.
    case Row::Kind::Queued:
    case Row::Kind::Resume: height = TranscriptCell::contentHeight(hostedCellContent(index), column); break;
    // Block rows take their kind's height (`rowHeight`).
    case Row::Kind::Block: break;
    }
    height = std::ceil(height);
    if (timed && kind != Row::Kind::Block) noteHostedMeasure(index, m_rowKeys[index], double(took.nsecsElapsed()) / 1e6, height);
    return height > 1 ? height : fallback;
}

std::optional<std::string> TranscriptView::rowDescription(const std::string &key)
{
    const auto index = m_rowIndexByKey.find(key);
    if (index == m_rowIndexByKey.end()) return std::nullopt;
    const auto context = rowContext(index->second);
    if (!context) return std::nullopt;
    std::string shape = context->block.rowKey();
    if (context->box) shape += "|box:" + std::string(rawValue(*context->box));
    return shape;
}

void TranscriptView::recordHostedHeight(double height, const std::string &key)
{
    double reported = std::ceil(height);
    // Without a width the rows hold their fallback heights until one comes.
    if (!(reported > 1 && reported < 1000000) || widthless()) return;
    const bool wasPlaceholder = m_lazy.waits(key);
    bool shapeChanged = false;
    if (const auto shape = rowDescription(key)) shapeChanged = m_hostedHeights.shapeChanged(key, *shape);
    m_messages.endPass();
    const auto index = m_rowIndexByKey.find(key);
    std::optional<double> stored;
    if (index != m_rowIndexByKey.end() && index->second < m_heights.size() && !std::isnan(m_heights[index->second])) stored = m_heights[index->second];
    reported = m_hostedHeights.keptHeight(key, reported, stored, shapeChanged);
    if (stored && !wasPlaceholder && std::abs(*stored - reported) < 0.5) return;
    if (m_state) m_state->presentation().transcriptRowHeights()[key] = reported;
    if (index == m_rowIndexByKey.end()) return;
    // The row keeps the height through the next rebuild while it renders as it does.
    if (RowMemo *memo = m_memos.findRow(key)) memo->height = reported;
    m_hostedHeights.report(index->second, reported);
    scheduleHeightReload();
}

std::function<void(bool)> TranscriptView::releaseScrollFollow(const std::string &rowKey) const
{
    std::weak_ptr<TranscriptView *> weak = m_self;
    return [weak, rowKey](bool state) {
        if (const auto self = weak.lock(); self && *self) (*self)->disclosureToggled(state, rowKey);
    };
}

void TranscriptView::disclosureToggled(bool expanding, const std::string &key)
{
    // A fold lets every hosted row report a smaller height once.
    m_hostedHeights.folded();
    rowToggled(key);
    if (m_state) m_state->proseFindEngine->scheduleRefresh();
    if (!expanding) return;
    // An opening does not pull a following view down for a moment.
    m_follow.holdForToggle(m_clock());
}

void TranscriptView::toggleHoldTimerFired()
{
    // A clock that has not got there yet (a stalled or injected one) is
    // looked at again a frame later.
    if (!m_follow.toggleHoldDue(m_clock())) return;
    releaseToggleHold();
}

void TranscriptView::rowToggled(const std::string &key)
{
    if (key.empty() || !m_canvas) return;
    const auto index = m_rowIndexByKey.find(key);
    if (index == m_rowIndexByKey.end()) return;
    // The reload that follows measures it afresh; its shown height stays
    // meanwhile, so nothing restacked before then meets an unknown one.
    if (m_state) m_state->presentation().transcriptRowHeights().erase(key);
    m_memos.forgetRow(key);
}

void TranscriptView::releaseToggleHold()
{
    // A glide or a selection drag holds following on its own account.
    if (m_follow.gliding() || m_canvas->selectionDragging()) return;
    m_follow.setHeld(false);
    const bool following = isNearBottom();
    if (following == m_follow.following()) return;
    m_follow.setFollowing(following);
    placeStatusStrip();
}

void TranscriptView::takeReportedHeights()
{
    const auto &feed = m_canvas->feed();
    for (const auto &[index, height] : m_hostedHeights.takeReports()) {
        if (index >= feed.size() || index >= m_rowKeys.size() || feed[index].key != m_rowKeys[index]) continue;
        CanvasRow row = feed[index];
        row.height = height;
        m_lazy.measured(index, std::move(row));
    }
}

void TranscriptView::scheduleHeightReload()
{
    if (!m_canvas) return;
    onceATurnLater(*this, m_owed, OwedTurns::Turn::HeightReload, m_self, [](TranscriptView &view) {
        // A held reload's commit takes these heights with its cells.
        if (view.m_swap.cellsAwaitCommit()) return;
        // The rows restack from the first that changed, the reader held in place.
        view.takeReportedHeights();
        view.relayoutGeometry();
        // Cells waiting for their reveal show now, whether or not a row moved.
        if (!view.m_canvas->preparedIslands().empty()) view.syncIslandCells(true);
    });
}

} // namespace tamb
