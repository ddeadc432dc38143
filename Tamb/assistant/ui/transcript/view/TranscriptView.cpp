#include "assistant/ui/transcript/view/TranscriptView.h"
#include "assistant/ui/transcript/view/TranscriptViewPrivate.h"
#include "look/scroll/ChromeInsetScrollView.h"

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
#include "assistant/ui/transcript/ProseBlocks.h"
#include "assistant/ui/transcript/TranscriptRowLog.h"
#include "assistant/ui/transcript/TranscriptText.h"
#include "assistant/ui/composer/view/QueuedBubblesView.h"
#include "assistant/ui/markdown/MarkdownRenderCache.h"
#include "assistant/ui/markdown/ProseText.h"
#include "assistant/ui/blocks/AssistantOpenActions.h"
#include "assistant/ui/markdown/UserBubbleText.h"
#include "assistant/ui/blocks/BlockView.h"
#include "assistant/ui/blocks/BlockViews.h"
#include "assistant/ui/chatview/ChatScreenLayout.h"
#include "assistant/ui/chatview/StatusGlyph.h"
#include "assistant/ui/chatview/StatusStripViews.h"
#include "assistant/ui/blocks/CodeColouring.h"
#include "assistant/ui/transcript/view/TranscriptBlockHost.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/blocks/CodeRowView.h"
#include "assistant/ui/transcript/view/TranscriptCells.h"
#include "editor/find/ProseMatching.h"
#include "foundation/find/FindEngine.h"
#include "foundation/find/FindState.h"
#include "look/palette/EditorPalette.h"
#include "foundation/DefaultsStore.h"
#include "foundation/PerfLog.h"

#include <QApplication>
#include <QPointer>
#include <QUrl>
#include <QWheelEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>
#include <sys/stat.h>
#include <cmath>
#include <cstdio>

namespace tamb {

// The transcript as the chat's find engine sees it: its rows' segments,
// searched off the main thread; their matches drawn by the canvas (its own
// rows) and by the block views (their segments).
class TranscriptView::FindTarget final : public ProseFindTarget {
public:
    explicit FindTarget(TranscriptView *view) : m_view(view) {}

    void matches(const ProseQuery &query, std::function<void(ProseFindAnswer)> done) override { m_view->searchRows(query, std::move(done)); }
    void reveal(const ProseMatch &match) override { m_view->revealMatch(match); }
    void repaintFindHighlights() override { m_view->applyFindHighlights(); }
    // The find bar closed: the keyboard goes back to the composer, where
    // the next key is the user's message (the transcript takes no typing).
    void focusText() override
    {
        if (const std::shared_ptr<const AssistantOpenActions> &open = m_view->m_blocks->openActions()) open->focusComposer();
    }
    std::optional<std::string> selectedText() const override
    {
        if (const auto text = m_view->m_canvas->selectedText()) return text->toStdString();
        return std::nullopt;
    }

private:
    TranscriptView *m_view;
};

std::string TranscriptView::Row::key() const
{
    switch (kind) {
    case Kind::Status: return "s" + messageID;
    case Kind::Queued: return AssistantState::queuedRowKey(messageID);
    case Kind::Resume: return "resume";
    case Kind::Block: break;
    }
    return blockRowKey(messageID, index, member);
}

TranscriptView::TranscriptView(std::shared_ptr<AssistantState> state, bool dark, QWidget *parent)
    : QScrollArea(parent)
    , m_state(std::move(state))
    , m_canvas(new TranscriptCanvasView)
    , m_backfill(this, [this] { backfillStep(); })
    , m_blocks(std::make_unique<TranscriptBlockHost>(m_canvas))
    , m_reveal(this, [this] { revealTimerFired(); })
    , m_follow(this, [this] { glideTick(); }, [this] { toggleHoldTimerFired(); })
    , m_self(std::make_shared<TranscriptView *>(this))
{
    m_clock = monotonicSeconds;
    // The viewport is the transcript's background (before the canvas goes into it).
    setViewport(m_clip = new TranscriptClipView);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { clipScrolled(); });
    // A held scroll bar is a live scroll.
    connect(verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] { liveScrollWillStart(); });
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] { liveScrollDidEnd(); });
    setFrameShape(QFrame::NoFrame);
    // The scroll itself paints no focus: it is no stop of Tab, nor does a
    // click take the keyboard to it. Its keys come from the text it holds,
    // which passes on what it does not use.
    setFocusPolicy(Qt::NoFocus);
    // Rows that scroll under chrome of the view's own stay clickable there.
    ChromeInsetScrollView::install(*this);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(m_canvas);
    // The scroll area has the canvas's ground filled before each paint of
    // it; the canvas fills it itself with its rows, so a frame of a mark
    // over it (a glyph's spin, a caret) opens one painter on it, not two.
    m_canvas->setAttribute(Qt::WA_OpaquePaintEvent);
    setDark(dark);
    m_canvas->onHeaderClick = [this](std::string key) { return toggleCard(key); }; // by value: the toggle rebuilds the rows the key came from
    // A click on the resting status glyph goes to the end at once.
    m_canvas->onStatusClick = [this] {
        scrollToY(bottomScrollY());
        m_follow.setFollowing(true);
        placeStatusStrip();
    };
    m_canvas->onBubbleClick = [this](const std::string &key) { toggleBubble(key); };
    m_canvas->onRowMenu = [this](const std::string &key, const QPoint &at, const std::optional<QString> &selection,
                                 const std::optional<QString> &link,
                                 const TranscriptCanvasView::MenuLead &lead) { showRowMenu(key, at, selection, link, lead); };
    m_canvas->onHostedCopy = [this](const std::string &key) { return rowCopyText(key); };
    // A press in the transcript puts the find bar's highlights away; the bar stays.
    m_canvas->onPress = [this] {
        if (!m_state || !m_state->proseFindEngine) return;
        if (const std::shared_ptr<FindState> find = m_state->proseFindEngine->find()) find->hideHighlights();
    };
    m_canvas->onLink = [this](const QString &target, bool otherPane) { openLink(target, otherPane); };
    // Cells revealed while find shows its matches draw them at once.
    m_canvas->onIslandsChanged = [this] {
        if (!m_state || !m_state->proseFindEngine->highlightsShown()) return;
        for (const auto &island : m_canvas->islands())
            if (island.view) island.view->update();
    };
    m_canvas->resolveLinkFile = [this](const std::string &link) { return linkFile(link); };
    // Commit hashes resolve where the chat's open actions say (none: no hover).
    m_canvas->commitHover = [this]() -> std::shared_ptr<const CommitHoverSource> {
        const std::shared_ptr<const AssistantOpenActions> &open = m_blocks->openActions();
        return open && open->commitHover ? std::make_shared<const CommitHoverSource>(*open->commitHover) : nullptr;
    };
    // While a selection is dragged on the canvas (or a live cell over it)
    // the view does not follow.
    m_hooks.holdGestures(TranscriptTextGesture::posted().connect([this](TranscriptTextGesture::Kind kind, const QObject *sender) {
        if (sender != m_canvas) return;
        if (kind == TranscriptTextGesture::Kind::began) {
            endGlide(false);
            m_follow.setHeld(true);
        } else if (kind == TranscriptTextGesture::Kind::ended) {
            m_follow.setHeld(false);
            m_follow.setFollowing(isNearBottom());
            placeStatusStrip();
        }
    }));
    m_canvas->onAutoscroll = [this](double delta) { verticalScrollBar()->setValue(verticalScrollBar()->value() + int(std::round(delta))); };
    {
        std::weak_ptr<TranscriptView *> weak = m_self;
        m_blocks->setRelayout([weak] {
            if (auto self = weak.lock(); self && *self) (*self)->reloadAllRows();
        });
        m_canvas->onCodeRowHover = [weak](const std::optional<std::string> &key) {
            if (auto self = weak.lock(); self && *self) (*self)->activateCodeIsland(key);
        };
        m_canvas->onCodeScrolled = [weak](const std::string &key, double) {
            if (const auto self = weak.lock(); self && *self) (*self)->saveCodeOffset(key);
        };
    }
    if (m_state) {
        m_hooks.holdChat(m_state->changed.connect([this](AssistantState::Field field) {
            if (field == AssistantState::Field::Messages) {
                watchMessages();
                forgetLeftMessages();
            }
            if (field == AssistantState::Field::ExpandedUserBubbles) forgetToggledBubbleHeights();
            if (field == AssistantState::Field::Messages || field == AssistantState::Field::ExpandedUserBubbles) {
                m_demand.reloadAll();
                scheduleReload();
            }
        }));
        m_hooks.holdProseMade(finishedProseMade().connect([this](const std::string &id) {
            if (!m_messages.has(id)) return;
            // The blocks it holds for the reply are asked for again.
            m_memos.reaskHeld(id);
            m_demand.messageChanged(id);
            scheduleReload();
        }));
        m_messages.hearBubbles(m_state->expandedUserBubbles());
        m_find.setTarget(std::make_shared<FindTarget>(this));
        if (!m_state->proseFindEngine->beep) m_state->proseFindEngine->beep = [] { QApplication::beep(); };
        std::weak_ptr<TranscriptView *> weak = m_self;
        m_state->presentation().transcriptDiagnostics() = [weak]() -> JSONValue {
            if (auto self = weak.lock(); self && *self) return (*self)->diagnostics();
            return JSONValue();
        };
    }
    watchMessages();
    if (m_state) {
        std::weak_ptr<TranscriptView *> weak = m_self;
        m_state->presentation().placeStatusGlyph() = [weak] {
            if (auto self = weak.lock(); self && *self) (*self)->placeStatusStrip();
        };
        m_state->presentation().currentScrollPlace() = [weak]() -> std::optional<SavedScroll> {
            if (auto self = weak.lock(); self && *self) return (*self)->currentPlace();
            return std::nullopt;
        };
    }
    reloadNow();
    // Searched from now on; an open find looks at these rows at once.
    if (m_state) m_state->proseFindEngine->setTarget(m_find.target());
}

TranscriptView::~TranscriptView()
{
    // The chat keeps the reader's place for its next mount. A chat another
    // screen shows already has that screen's place and hooks.
    if (m_state) {
        if (!chatShownElsewhere()) {
            if (const auto place = currentPlace()) m_state->presentation().savedScroll() = *place;
            m_state->presentation().currentScrollPlace() = nullptr;
            m_state->presentation().transcriptDiagnostics() = nullptr;
            m_state->presentation().placeStatusGlyph() = nullptr;
        }
        lowerStatusStrip();
        if (m_state->proseFindEngine->target() == m_find.target()) m_state->proseFindEngine->setTarget({});
    }
    *m_self = nullptr;
}

void TranscriptView::setDark(bool dark)
{
    const bool changed = dark != m_dark;
    m_dark = dark;
    QPalette colours = palette();
    colours.setColor(QPalette::Window, EditorPalette::background(dark));
    setPalette(colours);
    viewport()->setAutoFillBackground(true);
    viewport()->setPalette(colours);
    m_canvas->setDark(dark);
    // A live code row's plate takes the new appearance with the drawn ones.
    for (const auto &[key, cell] : m_islands.cells())
        if (auto *code = dynamic_cast<CodeRowCell *>(cell)) {
            code->refreshBoxColor();
            code->textView()->update();
        }
    // The sticky glyph's wash is the editor's background: it takes the new
    // one where it stands, as nothing else makes it again.
    if (changed && m_state && !chatShownElsewhere())
        if (StatusGlyphLayerView *layer = StatusGlyphLayerView::attachedTo(m_state.get()))
            for (auto *sticky : layer->host(StatusGlyphLayerView::Slot::Glyph)->findChildren<StickyStatusView *>(Qt::FindDirectChildrenOnly))
                sticky->wash()->setCanvasColour(EditorPalette::background(dark));
    // The rows' texts carry their appearance's colours: they are made again.
    if (changed && m_loaded) {
        m_demand.reloadAll();
        scheduleReload();
    }
}

void TranscriptView::watchMessages()
{
    if (!m_state) {
        m_hooks.unwatchMessages();
        return;
    }
    m_hooks.watchMessages(m_state->messages(), [this](const std::string &id) {
        m_demand.messageChanged(id);
        scheduleReload();
    });
}

void TranscriptView::forgetLeftMessages()
{
    // The rows stay as they are until the reload the change asked for,
    // which a hidden or minimised view puts off; meanwhile a row of a
    // message that left the chat shows nothing rather than what is gone.
    m_messages.endPass();
    m_messages.keepOnly(m_state->messages());
}

void TranscriptView::reloadAllRows()
{
    // What changed (a block's wrapping, a block view's own layout) may be
    // in any message, not only in the reply whose change waits to be taken in.
    m_demand.reloadAll();
    reloadNow();
}

void TranscriptView::scheduleReload()
{
    // The reload lowers the flag as it takes the rows in.
    if (!m_demand.schedule()) return;
    aTurnLater(*this, m_self, [](TranscriptView &view) {
        // What asked for this turn may have been taken in place meanwhile:
        // with nothing changed since, the rows stay as they are.
        if (view.m_loaded && view.m_demand.nothingChanged()) {
            view.m_demand.reloadRuns();
            view.m_counters.skippedReload();
            view.fillPendingRows();
            return;
        }
        view.reloadNow();
    });
}

void TranscriptView::resizeEvent(QResizeEvent *event)
{
    // A reader at the end for the old height stays there at once: the
    // reload comes a turn later, and until then the strip would drop to its
    // glyph at the foot, as if the reader had scrolled away.
    QScrollBar *bar = verticalScrollBar();
    const bool stick = m_loaded && !m_follow.held() && !m_follow.liveScrolling() && bar->value() >= bar->maximum() - 4;
    QScrollArea::resizeEvent(event);
    // The viewport's resizes come here too; those of a scroller swap are the swapper's.
    if (m_swappingScroller) return;
    if (event->size() != event->oldSize()) {
        if (stick && bar->value() != bar->maximum()) scrollToY(bottomScrollY());
        m_demand.reloadAll();
        scheduleReload();
    }
    else m_canvas->resize(viewport()->width(), m_canvas->height());
}

void TranscriptView::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    m_demand.reloadAll();
    scheduleReload();
    if (m_backfill.waiting()) startBackfill();
    // A minimised window puts reloads and the reveal off until it is back.
    if (QWidget *top = window(); top != m_deferred.watchedWindow()) {
        if (QObject *before = m_deferred.watch(top)) before->removeEventFilter(this);
        top->installEventFilter(this);
    }
}

bool TranscriptView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_deferred.watchedWindow() && event->type() == QEvent::WindowStateChange && !isWindowObscured()) {
        aTurnLater(*this, m_self, [](TranscriptView &view) {
            view.flushDeferredWork();
            view.startRevealTimer();
        });
    }
    return QScrollArea::eventFilter(watched, event);
}

bool TranscriptView::viewportEvent(QEvent *event)
{
    // A press that reaches the viewport is one no row took.
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) m_clip->backgroundPressed();
    // The scroller coming or going changes the column's width.
    if (event->type() == QEvent::Resize && !m_swappingScroller) {
        const auto *resize = static_cast<QResizeEvent *>(event);
        if (resize->size().width() != resize->oldSize().width()) {
            m_demand.reloadAll();
            scheduleReload();
        }
    }
    return QScrollArea::viewportEvent(event);
}

void TranscriptView::wheelEvent(QWheelEvent *event)
{
    // A wheel gesture with phases is a live scroll from its start to its end.
    if (event->phase() == Qt::ScrollBegin) liveScrollWillStart();
    // While rows still wait for their heights, those the step can reach are
    // measured first: the step then moves over real rows, as far as it
    // would once every row is measured, and shows them measured.
    if (m_lazy.anyWaiting()) {
        const QScrollBar *bar = verticalScrollBar();
        const double lines = std::abs(event->angleDelta().y()) / 120.0 * QApplication::wheelScrollLines() * bar->singleStep();
        const double pixels = std::abs(event->pixelDelta().y());
        realiseRowsInReach(std::max({lines, pixels, double(bar->pageStep())}));
    }
    QScrollArea::wheelEvent(event);
    if (event->phase() == Qt::ScrollEnd) liveScrollDidEnd();
}

bool TranscriptView::isWindowObscured() const
{
    const QWidget *top = window();
    return top && (top->windowState() & Qt::WindowMinimized);
}

void TranscriptView::flushDeferredWork()
{
    // The owed reload, as the reloads put off asked for it: to the end if
    // any of them went there, at the latest pin if one was given.
    const std::optional<DeferredReload::Owed> owed = m_deferred.take();
    if (!owed) return;
    m_demand.reloadAll();
    const bool force = owed->force;
    const std::optional<RowPin> pin = owed->pin;
    if (m_state) m_state->proseFindEngine->scheduleRefresh();
    if (m_follow.evaluationScheduled()) evaluateFollow();
    reloadCanvas(force, pin);
}

double TranscriptView::textWidth() const
{
    // The canvas's body size is already the reading size (the editor's
    // size plus 2), so the measure is 120 characters of it; the column
    // adds its margins to it and is never wider than the view. Full
    // width, or a pane narrower than the measure, gives the column the
    // whole view, its margins inside it.
    const double room = std::max(0.0, double(viewport()->width()));
    if (m_inputs.fullWidth()) return room;
    const double cap = std::round(m_canvas->bodySize() * 0.47 * 120) + 2 * TranscriptCanvasView::columnMargin;
    return std::min(room, cap);
}

bool TranscriptView::widthless() const { return textWidth() <= 1; }

const std::vector<MessageBlockItem> &TranscriptView::blockItems(const ChatMessage &message)
{
    if (const auto *met = m_messages.blocksMet(message.id())) return *met;
    // The view holds each message's blocks while its signature holds, so a
    // long chat outgrowing the shared memo does not rebuild every message at
    // every reload.
    std::string signature = messageRenderSignature(message, m_mode, m_memos.builtPaused(), false);
    HeldItems &held = m_memos.held(message.id());
    held.used = true;
    if (!held.items || held.signature != signature) {
        // A delta copies only the items after those that stayed.
        if (!held.items) held.items.emplace();
        const size_t unchanged = refreshMessageBlockItems(message, m_mode, m_memos.builtPaused(), *held.items, held.revision);
        held.unchangedSinceRefresh = std::min(held.unchangedSinceRefresh, unchanged);
        std::string before = std::exchange(held.signature, signature);
        if (m_state) {
            auto &stored = m_state->presentation().blockCounts()[message.id()];
            if (unchanged > 0 && stored.signature == before && stored.slots) {
                // The places of the items that stayed stay too.
                std::vector<GroupSlot> &slots = *stored.slots;
                slots.erase(std::partition_point(slots.begin(), slots.end(), [&](const GroupSlot &slot) { return size_t(slot.blockIndex) < unchanged; }),
                            slots.end());
                for (GroupSlot &slot : transcriptRows(*held.items, message, m_mode, unchanged)) slots.push_back(std::move(slot));
                stored.signature = std::move(signature);
                stored.count = int(held.items->size());
            } else {
                AssistantState::BlockCount count{std::move(signature), int(held.items->size()), transcriptRows(*held.items, message, m_mode)};
                if (!(stored == count)) stored = std::move(count);
            }
        }
    }
    m_messages.meet(message.id(), &*held.items);
    return *held.items;
}

TranscriptView::CardDisclosure TranscriptView::cardDisclosure(const MessageBlock &block, const std::string &card, const ChatMessage &message,
                                                              std::optional<int> group) const
{
    if (const auto *box = block.as<MessageBlock::Group>()) return {joinStateKey("m" + message.id(), groupStateID(box->ordinal, box->members)), false};
    const auto *single = block.as<MessageBlock::Item>();
    if (!single) return {};
    // Reasoning shown in full is open whatever was chosen for its card.
    if (single->item.kind() == DisplayItem::Kind::Thinking && m_mode == TranscriptMode::Thinking) return {{}, true};
    if (card.empty()) return {};
    // A findings card starts open in every mode.
    return {joinStateKey(cardStateID(card, message.id(), group), "block"),
            m_mode == TranscriptMode::Verbose || single->item.kind() == DisplayItem::Kind::Findings};
}

bool TranscriptView::cardExpanded(const MessageBlock &block, const std::string &card, const ChatMessage &message, std::optional<int> group) const
{
    const CardDisclosure disclosure = cardDisclosure(block, card, message, group);
    return DisclosureState::value(disclosure.key).value_or(disclosure.automatic);
}

bool TranscriptView::drawnBodyOnCanvas(const MessageBlock &block, const ChatMessage &message, std::optional<int> group) const
{
    const auto *single = block.as<MessageBlock::Item>();
    if (group || !single) return false;
    if (single->item.kind() == DisplayItem::Kind::Thinking && m_mode == TranscriptMode::Thinking) return false;
    const auto body = single->item.drawnBody();
    if (!body) return false;
    if (body->as<DisplayItem::DrawnBody::Prose>()) return !isStreamingTailBlock(block, &message);
    return !message.isStreaming();
}

bool TranscriptView::bodyRowShown(const MessageBlock &block, const ChatMessage &message) const
{
    if (drawnBodyOnCanvas(block, message, std::nullopt)) return true;
    // An open card shows its body while the turn still runs: a tool's or
    // sub-agent's "Running…", then its output as soon as it comes; an
    // edit's diff; a read's lines. Only the reasoning still growing waits.
    const auto *single = block.as<MessageBlock::Item>();
    return single && !single->item.as<DisplayItem::Thinking>() && single->item.drawnBody();
}

bool TranscriptView::headerOnCanvas(const MessageBlock &block, const std::string &card, const ChatMessage &message, std::optional<int> group) const
{
    if (!isCardBlock(block)) return false;
    if (cardExpanded(block, card, message, group)) {
        const auto *single = block.as<MessageBlock::Item>();
        // An open member of an open group is its own view: its header with
        // its body under it, inside the group's box.
        if (group && single) return false;
        // An open tool or sub-agent card keeps its own live header while the
        // turn runs, as a folded one does: lifted and shimmering while its
        // call runs, then easing to rest.
        if (single && message.isStreaming() && (single->item.as<DisplayItem::Tool>() || single->item.as<DisplayItem::Agent>())) return false;
        return true;
    }
    if (drawnBodyOnCanvas(block, message, group)) return true;
    if (holdsRunningTool(block)) return false;
    if (!group && message.isStreaming()) return false;
    return true;
}

double TranscriptView::firstRowGap(const ChatMessage &message, size_t index) const
{
    if (index == 0) return 0;
    // A user's message stands further apart: above it, and above what
    // follows it.
    const double rhythm = MessageRow::rhythmSize();
    bool user = message.role() == Role::User;
    if (!user && index - 1 < m_rows.size() && m_rows[index - 1].isBlock())
        if (const auto above = m_messages.find(m_rows[index - 1].messageID); above)
            user = above->role() == Role::User;
    return user ? rhythm * 12 / 7 : rhythm;
}

std::optional<TranscriptView::RowContext> TranscriptView::rowContext(size_t index)
{
    if (index >= m_rows.size() || !m_rows[index].isBlock()) return std::nullopt;
    const Row &row = m_rows[index];
    const std::string key = index < m_rowKeys.size() ? m_rowKeys[index] : row.key();
    const auto found = m_messages.find(row.messageID);
    if (!found) return std::nullopt;
    const ChatMessage &message = *found;
    const std::vector<MessageBlockItem> &items = blockItems(message);
    if (row.index < 0 || size_t(row.index) >= items.size()) return std::nullopt;
    const MessageBlockItem &item = items[size_t(row.index)];
    const std::string firstCard = item.cards.empty() ? std::string() : item.cards.front();
    if (!row.member) {
        double gap = item.gapBefore;
        if (row.index == 0) gap = firstRowGap(message, index);
        // A run that goes on from the one above takes back what rounding
        // that row up to whole points added under its text, so the two
        // read as one text.
        else if (item.continuesRunAbove && index > 0) gap = std::max(0.0, gap - proseResidue(index - 1));
        return RowContext{item.block, &message, gap, std::nullopt, std::nullopt, firstCard, row.index, key};
    }
    if (const auto *single = item.block.as<MessageBlock::Item>()) {
        auto body = single->item.drawnBody();
        if (*row.member != 0 || !body) return std::nullopt;
        MessageBlock shown;
        if (const auto *code = body->as<DisplayItem::DrawnBody::Code>()) shown = {MessageBlock::Code{std::nullopt, truncatedToolOutput(code->text.pieces().span()), {}}};
        else if (const auto *prose = body->as<DisplayItem::DrawnBody::Prose>()) shown = {MessageBlock::ReasoningBody{prose->text}};
        else if (const auto *diff = body->as<DisplayItem::DrawnBody::Diff>()) shown = {MessageBlock::DiffBody{diff->diff, diff->url}};
        else if (auto *read = std::get_if<DisplayItem::DrawnBody::Read>(&body->value)) shown = {MessageBlock::ReadBody{read->url, read->content.text()}};
        else if (const auto *findings = body->as<DisplayItem::DrawnBody::Findings>()) shown = {MessageBlock::FindingsBody{findings->findings}};
        RowContext::BodyFace face = RowContext::BodyFace::Code;
        if (const auto *report = body->as<DisplayItem::DrawnBody::Report>()) {
            shown = {MessageBlock::Code{std::nullopt, report->text, {}}};
            face = report->placeholder ? RowContext::BodyFace::Placeholder : RowContext::BodyFace::Report;
        } else if (const auto *tool = single->item.as<DisplayItem::Tool>(); tool && toolOutputIsProse(tool->name)) {
            face = RowContext::BodyFace::Words;
        }
        return RowContext{std::move(shown), &message, cardBodyGap, std::nullopt, std::nullopt, firstCard, row.index, key, face, &single->item};
    }
    if (const auto *group = item.block.as<MessageBlock::Group>()) {
        const int member = *row.member;
        if (member < 0 || size_t(member) >= group->members.size()) return std::nullopt;
        const size_t count = group->members.size();
        const GroupBoxPosition box = count == 1 ? GroupBoxPosition::Only
            : member == 0                       ? GroupBoxPosition::First
            : size_t(member) + 1 == count       ? GroupBoxPosition::Last
                                                : GroupBoxPosition::Middle;
        const std::string card = size_t(member) < item.cards.size() ? item.cards[size_t(member)] : std::string();
        return RowContext{{MessageBlock::Item{group->members[size_t(member)]}}, &message, member == 0 ? cardBodyGap : 0, box, group->ordinal, card, row.index, key};
    }
    return std::nullopt;
}

std::optional<TranscriptView::LinkFile> TranscriptView::linkFile(const std::string &link) const
{
    std::optional<LinkFile> file = m_blocks->openActions()->resolveLinkFile(link);
    // Only a file that is there, and a regular one, leaves as a file: never
    // a folder, a device or a pipe.
    struct stat info {};
    if (!file || ::stat(file->path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return file;
}

std::unique_ptr<QMimeData> TranscriptView::linkDragData(const QString &link) const
{
    const std::optional<LinkFile> file = linkFile(link.toStdString());
    if (!file) return nullptr;
    return LinkTextView::linkDragData({QUrl::fromLocalFile(QString::fromStdString(file->path)), file->record, QPixmap()});
}

void TranscriptView::reloadNow()
{
    m_demand.reloadRuns();
    // The first placement is never put off.
    if (m_anchor.placed() && isVisible() && isWindowObscured()) {
        m_deferred.putOff();
        return;
    }
    // The rows change: an open find looks again once the burst settles.
    if (m_state) m_state->proseFindEngine->scheduleRefresh();
    if (m_follow.evaluationScheduled()) evaluateFollow();
    if (m_demand.onlyMessagesChanged() && refreshLiveMessage()) {
        // Rows the reader scrolled near while the refresh was on its way.
        fillPendingRows();
        return;
    }
    reloadCanvas(false, std::nullopt);
}

void TranscriptView::reloadCanvas(bool force, const std::optional<RowPin> &givenPin)
{
    m_demand.reloadRuns();
    // A window no one can see reloads once it is back, as these asked; the
    // commit of a swap already under way is never put off.
    if (m_anchor.placed() && !m_swap.committing() && isVisible() && isWindowObscured()) {
        m_deferred.putOff(force, givenPin);
        return;
    }
    m_memos.clearSettledRuns();
    // Rows the backfill measured are remembered by their memos: the new
    // feed takes them from there.
    m_lazy.clearMeasured();
    m_column.rowsChanged();
    // A view not on screen has no viewport to measure for; showing it reloads.
    if (!isVisible()) return;
    QElapsedTimer reloadClock;
    reloadClock.start();
    // A message of the user's that this view has not seen starts a new turn.
    bool newUserTurn = false;
    if (m_state && !m_state->messages().empty()) {
        const ChatMessage &last = *m_state->messages().back();
        newUserTurn = m_loaded && last.role() == Role::User && !m_messages.known(last.id());
    }
    if (m_state) m_messages.knowAll(m_state->messages());
    QScrollBar *bar = verticalScrollBar();
    const double clipHeight = viewport()->height();
    const double clipY = bar->value();
    const double frameHeight = m_loaded ? m_canvas->height() : 0;
    // A reader dragging a selection is never at the bottom: the text under
    // the pointer stays where it is though the drag began at the end.
    const bool atBottom =
        force || (!m_canvas->selectionDragging() && (frameHeight < 1 || clipY >= std::max(frameHeight - clipHeight, 0.0) - 4));
    const bool initial = isVisible() && clipHeight > 1 && !m_anchor.placed();

    // The mode, the reading size and whether a card holds the turn, as the screen gives them.
    m_mode = m_inputs.mode();
    m_memos.setBuiltPaused(m_inputs.paused());
    const double bodySize = m_inputs.bodySize();
    MessageRow::setRhythmSize(bodySize + 2);
    // The gaps between a message's blocks are set in lines of the reading
    // size: a new size builds them again.
    m_memos.takeRhythm(bodySize + 2);
    m_canvas->setBodySize(bodySize + 2);
    // A new layout drops what live cells reported under the old one.
    m_hostedHeights.takeLayout(std::to_string(measureWidth()) + "|" + std::to_string(bodySize) + "|" + std::to_string(int(m_mode)) + (m_dark ? "|d" : "|l"));
    // The heights the chat keeps by row key hold for one column width, mode
    // and reading size: a new layout puts them aside and measures its rows
    // anew, and a change back to the layout before takes those up again.
    const auto rowHeightsKey = [&](double column) {
        return std::to_string(std::lround(column)) + "|" + std::string(rawValue(m_mode)) + "|" + std::to_string(bodySize);
    };
    if (m_state && !widthless())
        if (std::string key = rowHeightsKey(textWidth()); key != m_state->presentation().transcriptRowHeightKey()) {
            std::optional<ChatPresentation::RowHeights> previous = std::exchange(m_state->presentation().transcriptRowHeightsPrev(), std::nullopt);
            if (!m_state->presentation().transcriptRowHeights().empty())
                m_state->presentation().transcriptRowHeightsPrev() =
                    ChatPresentation::RowHeights{std::move(m_state->presentation().transcriptRowHeightKey()), std::move(m_state->presentation().transcriptRowHeights())};
            m_state->presentation().transcriptRowHeights() = previous && previous->key == key ? std::move(previous->heights) : std::map<std::string, double>();
            m_state->presentation().transcriptRowHeightKey() = std::move(key);
        }

    // The row under the top edge, taken before the rows change.
    std::optional<RowPin> pin;
    if (initial) {
        if (m_state && m_state->presentation().savedScroll().rowKey)
            pin = rowPin(*m_state->presentation().savedScroll().rowKey, m_state->presentation().savedScroll().rowOffset, m_state->presentation().savedScroll().mode.value_or(m_mode));
    } else if (givenPin) {
        pin = givenPin;
    } else if (!atBottom || m_measureWindow.modeChanged(m_mode)) {
        if (const auto row = m_canvas->rowAt(clipY)) pin = rowPin(row->first, clipY - row->second, m_mode);
    }

    m_rows.clear();
    m_rowKeys.clear();
    m_rowIndexByKey.clear();
    m_messages.clear();
    m_messages.endPass();
    m_memos.setLaidTailShape(0);
    if (m_state) {
        for (const auto &message : m_state->messages()) {
            m_messages.add(*message);
            appendRows(*message, m_rows);
        }
        if (!m_state->messages().empty()) m_memos.setLaidTailShape(blockShapeHash(blockItems(*m_state->messages().back())));
        appendTrailingRows(m_rows);
    }
    m_memos.sweepHeld();
    for (size_t index = 0; index < m_rows.size(); ++index) {
        m_rowKeys.push_back(m_rows[index].key());
        m_rowIndexByKey.emplace(m_rowKeys.back(), index);
    }
    m_queueStamps.clear();
    for (size_t tail = trailingRowsStart(), index = tail; index < m_rows.size(); ++index)
        if (m_rows[index].kind == Row::Kind::Queued)
            if (const PendingMessage *message = queuedMessage(m_rows[index].messageID))
                m_queueStamps.note(m_rowKeys[index], QueuedRowStamps::signatureOf(*message, index == tail));
    // A row under the top edge that left (a streaming tail settling into
    // prose) hands the pin to the nearest earlier row that stayed, so the
    // reader's text stays where it was.
    if (pin && !initial && !givenPin && !m_rowIndexByKey.count(pin->key)) {
        const auto &old = m_canvas->feed();
        const auto top = m_canvas->rowIndexAt(clipY);
        for (size_t index = top ? *top + 1 : 0; index-- > 0;) {
            if (!m_rowIndexByKey.count(old[index].key)) continue;
            if (const auto position = m_canvas->rowPosition(old[index].key)) pin = rowPin(old[index].key, clipY - position->first, m_mode);
            break;
        }
    }
    const double width = textWidth();
    const auto resolved = [&]() -> std::optional<ResolvedPin> {
        if (!pin) return std::nullopt;
        return resolvePin(*pin, m_mode, m_rowKeys, m_rowIndexByKey);
    };

    // The first measured reload and every change of mode measure a window
    // of rows; the rest wait for the backfill.
    const MeasureWindow::Reload measures = m_measureWindow.reloadAt(width, m_mode, !m_rows.empty());
    if (measures == MeasureWindow::Reload::First) {
        // A chat opening at a saved place measures around that row, so the
        // place is taken among real heights.
        const auto anchor = initial ? resolved() : std::nullopt;
        rebuildLazyWindow(anchor ? std::optional<size_t>(anchor->row) : std::nullopt, anchor ? anchor->offset : 0);
        startBackfill();
    } else if (measures == MeasureWindow::Reload::Again) {
        const auto anchor = atBottom && !givenPin ? std::nullopt : resolved();
        rebuildLazyWindow(anchor ? std::optional<size_t>(anchor->row) : std::nullopt, anchor ? anchor->offset : 0);
        startBackfill();
    } else {
        // Rows that left drop their pending measurement.
        m_lazy.keepPlaceholders([&](const std::string &key) { return m_rowIndexByKey.count(key) > 0; });
        // A saved place met only now, in a window measured before the
        // viewport had a height, is taken among the real heights of the
        // rows it shows.
        if (initial && m_lazy.anyWaiting())
            if (const auto anchor = resolved())
                measurePlaceholders(anchor->row, std::max(0.0, anchor->offset) + LazyWindow::budget(clipHeight, std::nullopt));
    }
    m_measureWindow.measuredIn(m_mode);

    // The window's scroller may have changed the column's width. The
    // window measured its rows in the column they are shown in: the kept
    // heights are that column's.
    const double feedWidth = textWidth();
    if (m_state && !m_state->presentation().transcriptRowHeightKey().empty() && feedWidth != width && feedWidth > 1)
        m_state->presentation().transcriptRowHeightKey() = rowHeightsKey(feedWidth);
    // Every row gets its height; what a row draws is built only near the
    // place the viewport lands at, and the fill pass builds the others as
    // they come near it.
    std::vector<CanvasRow> feed;
    feed.reserve(m_rows.size());
    // The kinds built on the way to a height, by row index.
    std::unordered_map<size_t, CanvasRow::Kind> built;
    QElapsedTimer measuring;
    measuring.start();
    for (size_t index = 0; index < m_rows.size(); ++index) {
        std::optional<CanvasRow::Kind> kind;
        feed.push_back(feedRow(index, feedWidth, rowRealised(index), &kind));
        if (kind) built.emplace(index, std::move(*kind));
        // Rows that cost more than a frame to measure: a window of them is
        // measured instead, around the reader's place, and the backfill
        // measures the rest a step at a time. What was measured so far is
        // remembered by the rows' memos.
        if (m_lazy.window().boundary == LazyWindow::none && index + 1 < m_rows.size() && feedWidth > 1
            && double(measuring.nsecsElapsed()) / 1e6 > measureBudgetMilliseconds) {
            const auto anchor = atBottom && !givenPin ? std::nullopt : resolved();
            rebuildLazyWindow(anchor ? std::optional<size_t>(anchor->row) : std::nullopt, anchor ? anchor->offset : 0);
            startBackfill();
            if (m_lazy.window().boundary == LazyWindow::none) continue;
            feed.clear();
            built.clear();
            index = size_t(-1);
        }
    }
    const auto buildNear = [&](std::vector<CanvasRow> &rows, double top, double bottom) {
        auto it = std::partition_point(rows.begin(), rows.end(), [&](const CanvasRow &row) { return row.y + row.height < top; });
        for (; it != rows.end() && it->y <= bottom; ++it) {
            if (!std::holds_alternative<CanvasRow::Pending>(it->kind) || m_lazy.waits(it->key)) continue;
            const size_t index = size_t(it - rows.begin());
            if (const auto found = built.find(index); found != built.end()) {
                it->kind = std::move(found->second);
                hostLiveCode(*it);
            } else {
                it->kind = feedRow(index, feedWidth, rowRealised(index)).kind;
            }
        }
    };
    const Placement placement = initial ? Placement::Initial : givenPin || !atBottom ? Placement::Pinned : Placement::Bottom;
    // A reload while an earlier one waits for its cells (or the commit's)
    // shows them at once. The cells are synced once, for the feed and
    // place this reload settles on.
    const bool showAtOnce = m_swap.reloadStarts();
    const bool mayHold = !initial && m_loaded && m_anchor.placed() && !showAtOnce && m_canvas->hasDrawn();
    applyFeed(std::move(feed), pin, placement, clipY, mayHold, buildNear);
    built.clear();
    m_memos.sweepRows();
    m_messages.endPass();
    m_blocks->sweep([this](const std::string &row) { return m_rowIndexByKey.count(row) > 0; });
    m_memos.sweepProseTexts();
    if (initial) {
        m_anchor.markPlaced();
        m_follow.setFollowing(isNearBottom());
    } else if (newUserTurn) {
        // The user sent a message: the view goes to the end, gliding from afar.
        m_follow.setFollowing(true);
        if (verticalScrollBar()->value() < bottomScrollY() - 4) glideToBottom();
    } else if (followActive() && !givenPin) {
        scrollToY(bottomScrollY());
    }
    storeHeightColumn();
    m_demand.pictured(feedSettings());
    m_counters.fullReload();
    // The anchor's step reveals the first placement; a reveal request
    // waiting since before it is served after it.
    afterRowsChanged();
    if (initial) revealRequestChanged();
    placeStatusStrip();
    m_swap.reloadEnds();
    // At the first placement the cells are put in place before the canvas
    // ever drew; while they are not ready the whole canvas stays unseen,
    // so the chat never shows a frame without them.
    syncIslandCells(showAtOnce, initial);
    if (initial && !m_canvas->preparedIslands().empty()) {
        m_swap.holdUnseen();
        m_canvas->setAlphaValue(0);
    }
    // Cells new to the canvas wait unseen: a turn later the same reload runs
    // again, with the heights they reported meanwhile, and shows them.
    if (m_swap.cellsWaitForCommit(showAtOnce)) {
        aTurnLater(*this, m_self, [force, givenPin](TranscriptView &view) { view.commitCanvasSwap(force, givenPin); });
    }
    fillPendingRows();
    const double elapsed = double(reloadClock.nsecsElapsed()) / 1e6;
    m_counters.reloadTook(elapsed);
}

void TranscriptView::fillPendingRows()
{
    // A reload on its way builds these rows from the chat as it is now.
    if (!m_canvas || m_swap.reloading() || !m_loaded || m_demand.scheduled()) return;
    const auto &feed = m_canvas->feed();
    const double clipHeight = viewport()->height();
    std::vector<size_t> near = m_canvas->pendingRowsNear(double(verticalScrollBar()->value()), clipHeight, std::max(clipHeight, canvasContentMargin));
    // Rows still waiting for their measurement are the backfill's.
    std::erase_if(near, [&](size_t index) { return index >= m_rows.size() || feed[index].key != m_rowKeys[index] || m_lazy.waits(m_rowKeys[index]); });
    const size_t batch = std::min(near.size(), canvasFillBudget);
    if (batch < near.size())
        onceATurnLater(*this, m_owed, OwedTurns::Turn::CanvasFill, m_self, [](TranscriptView &view) {
            if (view.m_canvas) view.fillPendingRows();
        });
    if (batch == 0) return;
    const double width = textWidth();
    const double top = verticalScrollBar()->value(), offset = m_canvas->bottomOffset();
    // Rows built outside the viewport are painted when they come into it.
    bool inView = false;
    std::vector<TranscriptCanvasView::KindUpdate> updates;
    updates.reserve(batch);
    for (size_t at = 0; at < batch; ++at) {
        const size_t index = near[at];
        inView = inView || (feed[index].y + offset + feed[index].height >= top && feed[index].y + offset <= top + clipHeight);
        updates.push_back({index, m_rowKeys[index], feedRow(index, width, rowRealised(index)).kind});
    }
    m_messages.endPass();
    m_canvas->replaceRowKinds(std::move(updates), inView);
    syncIslandCells();
}

void TranscriptView::appendRows(const ChatMessage &message, std::vector<Row> &rows, size_t fromItem)
{
    const std::vector<MessageBlockItem> &items = blockItems(message);
    for (size_t index = fromItem; index < items.size(); ++index) {
        rows.push_back({message.id(), int(index), std::nullopt});
        const MessageBlockItem &item = items[index];
        const std::string card = item.cards.empty() ? std::string() : item.cards.front();
        if (const auto *group = item.block.as<MessageBlock::Group>()) {
            if (cardExpanded(item.block, card, message, std::nullopt))
                for (size_t member = 0; member < group->members.size(); ++member) rows.push_back({message.id(), int(index), int(member)});
        } else if (item.block.as<MessageBlock::Item>() && isCardBlock(item.block) && cardExpanded(item.block, card, message, std::nullopt)
                   && bodyRowShown(item.block, message)) {
            rows.push_back({message.id(), int(index), 0});
        }
    }
}

bool TranscriptView::rowRealised(size_t index) const
{
    return m_lazy.realised(index, m_rows.size());
}

CanvasRow TranscriptView::feedRow(size_t index, double width, bool realised, std::optional<CanvasRow::Kind> *deferred)
{
    const std::string &key = m_rowKeys[index];
    CanvasRow row{key, 0, 0, CanvasRow::Pending{}};
    if (m_rows[index].kind == Row::Kind::Queued || m_rows[index].kind == Row::Kind::Resume) {
        // A live cell shows the row; the canvas only keeps its place.
        row.kind = CanvasRow::Hosted{false, {}, 0, false, true};
        row.height = measureHostedRow(index, width);
        // The drag's landing reads the queued rows' heights.
        if (m_state && m_rows[index].kind == Row::Kind::Queued) m_state->presentation().transcriptRowHeights()[key] = row.height;
        return row;
    }
    if (m_rows[index].kind == Row::Kind::Status) {
        // The row keeps the strip's place; the canvas draws a resting
        // glyph only once the turn no longer runs.
        row.kind = statusKind();
        row.height = widthless() ? statusRowFallbackHeight : statusTopPadding() + statusStripHeight;
        return row;
    }
    if (m_lazy.waits(key)) {
        row.height = LazyWindow::placeholderRowHeight;
        return row;
    }
    // A row outside the measured window with a known height needs nothing built yet.
    if (deferred && !realised)
        if (const auto height = columnHeight(index, key)) {
            row.height = *height;
            return row;
        }
    // A row drawn from the same message signature under the same
    // settings keeps its kind and height. The signature of a streaming
    // reply changes with every delta, but its settled paragraphs do not:
    // they keep theirs by the chunks they are made of, so a delta costs
    // what the reply's tail costs, not what the whole reply does.
    RowMemo stamp = rowStamp(index);
    std::optional<RowContext> context;
    if (realised)
        if (const auto message = m_messages.find(m_rows[index].messageID);
            message && message->isStreaming()) {
            context = rowContext(index);
            if (const auto *prose = context ? context->block.as<MessageBlock::ProseRun>() : nullptr; prose && prose->chunks) {
                char identity[64];
                std::snprintf(identity, sizeof identity, "prose|%p|%g", static_cast<const void *>(prose->chunks.get()), context->gap);
                stamp.signature = identity;
                stamp.content = prose->chunks;
            }
        }
    // A code row's memo, or an open member's, holds while its block wraps as it did.
    const auto wrapHolds = [](const RowMemo &memo) {
        return memo.codeWrapKey.empty() || memo.codeWrapped == CodeWrapState::isWrapped(memo.codeWrapKey);
    };
    bool tail = false;
    if (RowMemo *memo = m_memos.findRow(key); realised && memo && memo->sameStamp(stamp) && wrapHolds(*memo)) {
        if (!deferred) row.kind = memo->kind;
        row.height = memo->height;
        memo->used = true;
    } else if (context || (context = rowContext(index))) {
        const bool timed = perfLogEnabled();
        QElapsedTimer took;
        if (timed) took.start();
        row.kind = canvasKind(*context);
        std::optional<double> known = realised ? std::nullopt : columnHeight(index, key);
        // A row a live cell shows, outside the window, takes the height
        // stored for it; the cell reports its own once it is shown.
        if (!realised && !known && m_state && std::holds_alternative<CanvasRow::Block>(row.kind))
            if (const auto stored = m_state->presentation().transcriptRowHeights().find(key); stored != m_state->presentation().transcriptRowHeights().end()) known = stored->second;
        row.height = known ? *known : widthless() ? blockRowFallbackHeight : rowHeight(key, row.kind, width);
        if (timed && std::holds_alternative<CanvasRow::Block>(row.kind)) noteHostedMeasure(index, key, double(took.nsecsElapsed()) / 1e6, row.height);
        // A streaming tail shows what the reveal let out, and streaming
        // code grows: they are routed every time. A code row keeps the wrap
        // key its memo is checked against, since the process-wide wrap
        // state says nothing when it changes.
        const MessageBlock::Kind block = context->block.kind();
        tail = block == MessageBlock::Kind::StreamingTail;
        if (realised && block != MessageBlock::Kind::StreamingTail && block != MessageBlock::Kind::StreamingCode) {
            RowMemo &memo = m_memos.row(key);
            memo = stamp;
            memo.kind = row.kind;
            memo.height = row.height;
            memo.used = true;
            memo.codeWrapKey = std::holds_alternative<CanvasRow::Code>(row.kind) || std::holds_alternative<CanvasRow::Block>(row.kind)
                ? wrapKeyOf(*context)
                : std::string();
            memo.codeWrapped = !memo.codeWrapKey.empty() && CodeWrapState::isWrapped(memo.codeWrapKey);
        }
    }
    // A row no longer drawn as a streaming tail (a paragraph that settled)
    // has nothing left to reveal, and find reads its own text: its reveal
    // entry goes, so the reveal's steps stay as few as the live tails
    // however many paragraphs a reply settles.
    if (!tail) m_reveal.forgetRender(key);
    if (deferred) {
        if (!std::holds_alternative<CanvasRow::Pending>(row.kind)) *deferred = std::exchange(row.kind, CanvasRow::Pending{});
        return row;
    }
    hostLiveCode(row);
    return row;
}

TranscriptView::FeedSettings TranscriptView::feedSettings() const
{
    FeedSettings settings{measureWidth(), m_canvas->bodySize(), m_dark, m_mode, DisclosureState::generation(), 0, {}};
    if (m_state) {
        settings.messageCount = m_state->messages().size();
        if (!m_state->messages().empty()) settings.lastMessageID = m_state->messages().back()->id();
    }
    return settings;
}

bool TranscriptView::refreshLiveMessage()
{
    if (!m_loaded || !isVisible() || !m_state || m_state->messages().empty()) return false;
    // Only the last message changed, under the same settings, with every row measured.
    const ChatMessage &last = *m_state->messages().back();
    if (!m_demand.onlyChanged(last.id())) return false;
    if (m_lazy.window().boundary != LazyWindow::none || m_lazy.anyWaiting() || m_heights.size() != m_rows.size()) return false;
    if (m_mode != m_inputs.mode() || m_memos.builtPaused() != m_inputs.paused()) return false;
    if (!m_demand.sameSettings(feedSettings())) return false;
    m_demand.refreshedInPlace();
    m_column.rowsChanged();
    // The rows after the messages are made again with the last message's.
    size_t first = trailingRowsStart();
    while (first > 0 && m_rows[first - 1].messageID == last.id()) --first;
    const size_t oldCount = m_rows.size() - first;
    m_messages.add(last);
    m_messages.endPass();
    // The settled paragraphs of a streaming reply keep their blocks from one
    // delta to the next: their rows stay as they are, and only the rows from
    // the first block that changed are made again, so a delta costs what
    // the reply's end costs however long the reply has grown.
    const std::vector<MessageBlockItem> &items = blockItems(last);
    m_memos.setLaidTailShape(blockShapeHash(items));
    std::vector<RowBuildMemos::SettledRunRow> &settled = m_memos.settledRuns(last.id());
    // The items that stayed since the last refresh keep their rows unread;
    // the walk checks only those after them.
    HeldItems &held = m_memos.held(last.id());
    size_t kept = std::min({settled.size(), items.size(), held.unchangedSinceRefresh});
    held.unchangedSinceRefresh = std::numeric_limits<size_t>::max();
    while (kept < settled.size() && kept < items.size() && first + kept < m_rows.size() && RowBuildMemos::sameSettledRun(settled[kept], items[kept])) {
        const Row &row = m_rows[first + kept];
        if (!row.isBlock() || row.member || row.index != int(kept)) break;
        ++kept;
    }
    settled.resize(kept);
    const size_t keep = first + kept;
    std::vector<std::string> left(m_rowKeys.begin() + std::ptrdiff_t(keep), m_rowKeys.end());
    for (size_t index = keep; index < m_rows.size(); ++index) m_rowIndexByKey.erase(m_rowKeys[index]);
    m_rows.resize(keep);
    m_rowKeys.resize(keep);
    m_heights.resize(keep);
    appendRows(last, m_rows, kept);
    appendTrailingRows(m_rows);
    for (size_t index = keep; index < m_rows.size(); ++index) {
        m_rowKeys.push_back(m_rows[index].key());
        m_rowIndexByKey.emplace(m_rowKeys.back(), index);
    }
    // The new rows take longer than a frame to measure and many are left:
    // a reload measures a window of them and leaves the rest to the
    // backfill. A few rows left are cheaper measured here than the reload
    // that would build every row again.
    const auto handToWindow = [&] {
        m_measureWindow.windowNext();
        m_demand.reloadAll();
        reloadCanvas(false, std::nullopt);
        return true;
    };
    // Many new rows of a message of megabytes (a reply of one long line, an
    // output of a megabyte) go to the window at once: measured from the
    // message's top, rows off screen would take the whole budget in the
    // turn that also builds and shows the window, and the window leaves
    // them to the backfill anyway.
    if (m_rows.size() - keep > liveWindowRows && messageContentBytes(last) > heavyRowBytes) return handToWindow();
    const double width = textWidth();
    std::vector<CanvasRow> rows;
    rows.reserve(m_rows.size() - keep);
    QElapsedTimer measuring;
    measuring.start();
    for (size_t index = keep; index < m_rows.size(); ++index) {
        rows.push_back(feedRow(index, width, true));
        m_heights.push_back(rows.back().height);
        if (m_rows.size() - index > liveWindowRows && double(measuring.nsecsElapsed()) / 1e6 > measureBudgetMilliseconds) return handToWindow();
    }
    for (size_t index = kept; index < items.size() && first + index < m_rows.size(); ++index) {
        const Row &row = m_rows[first + index];
        if (!row.isBlock() || row.member || row.index != int(index)) break;
        // A closed block of code keeps its row while the blocks before and
        // at it stay as they were; it has no chunks to be known again by.
        if (items[index].block.as<MessageBlock::Code>()) {
            settled.push_back({nullptr, items[index].gapBefore, items[index].continuesRunAbove});
            continue;
        }
        const auto *run = items[index].block.as<MessageBlock::ProseRun>();
        if (!run || !run->chunks) break;
        settled.push_back({run->chunks, items[index].gapBefore, items[index].continuesRunAbove});
    }
    m_messages.endPass();
    spliceFeed(keep, oldCount - kept, std::move(rows));
    m_counters.inPlaceRefresh();
    afterRowsChanged(&left);
    return true;
}

void TranscriptView::spliceFeed(size_t from, size_t count, std::vector<CanvasRow> rows)
{
    QScrollBar *bar = verticalScrollBar();
    const double clipHeight = viewport()->height();
    const double clipY = bar->value();
    // The row under the top edge holds its place unless the view follows.
    std::optional<std::pair<std::string, double>> pin;
    if (!followActive())
        if (const auto row = m_canvas->rowAt(clipY)) pin = std::pair{row->first, clipY - row->second};
    const bool was = m_follow.markOwnScroll(true);
    const auto changed = m_canvas->spliceRows(from, count, std::move(rows), clipHeight);
    if (changed) {
        const double content = std::max(m_canvas->contentHeight(), clipHeight);
        if (m_canvas->width() != viewport()->width() || m_canvas->height() != int(std::ceil(content)))
            m_canvas->resize(viewport()->width(), int(std::ceil(content)));
        bar->setRange(0, int(std::ceil(content - clipHeight)));
        if (followActive()) {
            scrollToY(bottomScrollY());
        } else if (pin) {
            if (const auto position = m_canvas->rowPosition(pin->first)) scrollToY(std::min(bottomScrollY(), position->first + pin->second));
        }
    }
    m_follow.markOwnScroll(was);
    placeStatusStrip();
    syncIslandCells();
}

void TranscriptView::refreshStatusRow()
{
    if (!m_loaded || m_rows.empty() || m_rows.back().kind != Row::Kind::Status || m_heights.size() != m_rows.size()) return;
    const size_t index = m_rows.size() - 1;
    const auto &feed = m_canvas->feed();
    if (feed.size() != m_rows.size()) return;
    CanvasRow row = feedRow(index, textWidth(), true);
    if (row.kind == feed.back().kind && row.height == feed.back().height) return;
    m_heights[index] = row.height;
    spliceFeed(index, 1, {std::move(row)});
}

void TranscriptView::afterRowsChanged(const std::vector<std::string> *left)
{
    // Reveal entries of rows that left go; a view adopts the tails streamed
    // before it existed as shown. A delta names the few rows that may have
    // left, so its cost does not grow with the paragraphs a reply settled.
    const auto hasRow = [this](const std::string &key) { return m_rowIndexByKey.count(key) > 0; };
    if (left) m_reveal.forgetRows(*left, hasRow);
    else m_reveal.forgetRowsNotThere(hasRow);
    if (m_loaded && m_reveal.adoptTails()) {
        std::vector<size_t> rows;
        for (const std::string &key : m_reveal.tailKeys())
            if (const auto found = m_rowIndexByKey.find(key); found != m_rowIndexByKey.end()) rows.push_back(found->second);
        for (size_t index : rows) spliceFeed(index, 1, {feedRow(index, textWidth(), true)});
        m_messages.endPass();
    }
    startRevealTimer();
    if (m_state && !m_state->proseFindEngine->matches().empty()) applyFindHighlights();
    // A reveal request that waited for its message's rows is served once
    // they are laid out, with the reader where the layout left them.
    if (m_anchor.requestWaitsForRows()) revealRequestChanged();
    unreadAnchorStep();
}

void TranscriptView::startRevealTimer() { m_reveal.startIfHidden(m_clock()); }

bool TranscriptView::revealRunning() const { return m_reveal.running(); }

int TranscriptView::revealedLength(const std::string &key) const { return m_reveal.revealedLength(key); }

void TranscriptView::setMode(TranscriptMode mode)
{
    if (!m_inputs.setMode(mode)) return;
    // Every row is built again at the new detail level.
    if (!m_loaded) return;
    m_demand.reloadAll();
    scheduleReload();
}

void TranscriptView::setBodySize(double size)
{
    if (!m_inputs.setBodySize(size)) return;
    // Every row is measured again at the new size.
    if (!m_loaded) return;
    m_demand.reloadAll();
    scheduleReload();
}

void TranscriptView::setQueue(Queue queued, bool held)
{
    if (!m_inputs.setQueue(std::move(queued), held)) return;
    // Only the rows of the queue (and the status row's padding) follow it.
    refreshQueueRows();
    placeStatusStrip();
}

void TranscriptView::setPendingUnreadAnchor(std::optional<std::string> id)
{
    if (!m_inputs.setPendingUnreadAnchor(std::move(id))) return;
    unreadAnchorStep();
}

void TranscriptView::setRevealAnchorRequest(std::optional<std::string> id)
{
    if (!m_inputs.setRevealAnchorRequest(std::move(id))) return;
    revealRequestChanged();
}

void TranscriptView::setWindowKey(bool key)
{
    if (!m_inputs.setWindowKey(key)) return;
    // An unread reply on screen is seen once its window comes to the front.
    if (key) checkUnreadAnchorSeen();
}

void TranscriptView::setPaneActive(bool active)
{
    if (!m_inputs.setPaneActive(active)) return;
    if (active) checkUnreadAnchorSeen();
}

void TranscriptView::setSelectionDrop(int count)
{
    // The first count is where the chat stands; each later one drops the selection.
    if (m_inputs.takeSelectionDrop(count)) m_canvas->setSelection(std::nullopt, std::nullopt);
}

void TranscriptView::setFullWidth(bool full)
{
    if (!m_inputs.setFullWidth(full)) return;
    if (!m_loaded) return;
    m_demand.reloadAll();
    scheduleReload();
}

void TranscriptView::setResizing(bool resizing)
{
    if (!m_inputs.setResizing(resizing)) return;
    if (!resizing && m_backfill.waiting() && isVisible()) startBackfill();
}

void TranscriptView::setResponding(bool responding)
{
    if (!m_inputs.setResponding(responding)) return;
    startRevealTimer();
    refreshStatusRow();
    placeStatusStrip();
    // The resume row shows only while no turn runs.
    refreshQueueRows();
    placeStatusStrip();
}

void TranscriptView::setPaused(bool paused)
{
    if (!m_inputs.setPaused(paused)) return;
    refreshStatusRow();
    placeStatusStrip();
    // While a card holds the turn no text of the reply is still arriving:
    // its last paragraph is drawn settled and whole, and streams again
    // once the card is answered.
    if (!m_loaded) return;
    m_demand.reloadAll();
    scheduleReload();
}

void TranscriptView::setWorkingInBackground(bool working)
{
    if (!m_inputs.setWorkingInBackground(working)) return;
    refreshStatusRow();
    placeStatusStrip();
}

bool TranscriptView::turnIsLive() const
{
    if (!m_state || paused()) return false;
    if (m_inputs.responding()) return true;
    if (m_inputs.statusMessageID())
        if (const auto status = m_messages.find(*m_inputs.statusMessageID()); status && status->isStreaming())
            return true;
    const auto &messages = m_state->messages();
    return !messages.empty() && messages.back()->isStreaming();
}

double TranscriptView::statusTopPadding() const
{
    if (hasVisibleQueue()) return queuedRowGap;
    return m_mode == TranscriptMode::Summary ? 13 : 20;
}

CanvasRow::Kind TranscriptView::statusKind() const
{
    if (turnIsLive() || workingInBackground()) return CanvasRow::Hosted{};
    return CanvasRow::Status{statusTopPadding()};
}

void TranscriptView::revealTimerFired()
{
    // The timer only wakes the view; the step is due by the view's clock,
    // as the glide's is, so a stalled or injected clock holds the reveal.
    if (!m_reveal.due(m_clock())) return;
    revealTick();
}

void TranscriptView::revealTick()
{
    m_counters.revealTick();
    // Out of step, or nobody to see it: no progress this tick.
    if (m_heights.size() != m_rows.size() || isWindowObscured() || !m_loaded) return;
    const bool live = turnIsLive();
    const auto hasRow = [this](const std::string &key) {
        const auto index = m_rowIndexByKey.find(key);
        return index != m_rowIndexByKey.end() && index->second < m_rows.size();
    };
    const auto isTail = [this](const std::string &key) {
        const auto context = rowContext(m_rowIndexByKey.at(key));
        return context && context->block.kind() == MessageBlock::Kind::StreamingTail;
    };
    const StreamingReveal::Step step = m_reveal.step(live, hasRow, isTail);
    std::vector<size_t> changed;
    for (const std::string &key : step.moved) changed.push_back(m_rowIndexByKey.at(key));
    const bool pending = step.pending;
    if (!changed.empty()) {
        const double width = textWidth();
        for (size_t index : changed) {
            CanvasRow row = feedRow(index, width, true);
            m_heights[index] = row.height;
            spliceFeed(index, 1, {std::move(row)});
        }
    }
    m_messages.endPass();
    // A live turn keeps the timer for its next burst.
    if (!pending && !live) m_reveal.stop();
}

void TranscriptView::applyFeed(std::vector<CanvasRow> feed, const std::optional<RowPin> &pin, Placement placement, double clipY, bool mayHold,
                               const BuildNear &buildNear)
{
    const double clipHeight = viewport()->height();
    m_heights.clear();
    // The chrome over the view's top is the room before the first row:
    // the transcript's start scrolls clear of it.
    double y = m_inputs.topInset();
    for (CanvasRow &row : feed) {
        row.y = y;
        y += row.height;
        m_heights.push_back(row.height);
    }
    m_queueStamps.setAppliedInset(queueRowsInset());
    // The rows' heights end the content; below them lies only the chrome's
    // inset (and the queue's room), which the end scrolls clear of.
    const double contentHeight = y + m_inputs.bottomInset() + m_queueStamps.appliedInset();
    const double bottomOffset = std::max(clipHeight - contentHeight, 0.0);
    const double bottomTarget = std::max(std::max(contentHeight, clipHeight) - clipHeight, 0.0);

    // Where the viewport goes: the saved place at the first placement, a
    // pinned row, the bottom for a reader who was there, else the row that
    // was under the top edge.
    const auto pinned = [&]() -> std::optional<double> {
        const auto row = pin ? resolvePin(*pin, m_mode, m_rowKeys, m_rowIndexByKey) : std::nullopt;
        if (!row) return std::nullopt;
        std::vector<double> heights = m_heights;
        heights.insert(heights.begin(), m_inputs.topInset());
        return pinnedScrollY(heights, bottomOffset, bottomTarget, {row->row + 1, row->offset});
    };
    double target = bottomTarget;
    if (placement == Placement::Initial) target = pinned().value_or(bottomTarget);
    else if (placement == Placement::Pinned) target = pinned().value_or(std::min(bottomTarget, clipY));
    target = std::max(target, 0.0);
    // The rows around where the viewport lands, a margin of at least a
    // viewport's height each way, are built; the rest wait for the fill pass.
    const double margin = std::max(clipHeight, canvasContentMargin);
    if (buildNear) buildNear(feed, target - margin - bottomOffset, target + clipHeight + margin - bottomOffset);
    // Cells new to the canvas would show a turn after their rows: the
    // reader goes on seeing the frame before until they are ready.
    if (mayHold && cellsWouldArrive(feed, bottomOffset, target, clipHeight)) holdFrame();

    const bool was = m_follow.markOwnScroll(true);
    m_canvas->setFeed(std::move(feed), contentHeight, textWidth(), clipHeight);
    m_canvas->resize(viewport()->width(), int(std::ceil(std::max(contentHeight, clipHeight))));
    verticalScrollBar()->setRange(0, int(std::ceil(std::max(contentHeight, clipHeight) - clipHeight)));
    scrollToY(target);
    m_follow.markOwnScroll(was);
    m_loaded = true;
}

namespace {

// The frame the reader saw, laid over the viewport while a reload's new
// cells get ready under it. It takes no input: what lies under it is the
// transcript as it is now.
class HeldFrame : public QWidget {
public:
    HeldFrame(QPixmap frame, QWidget *parent)
        : QWidget(parent)
        , m_frame(std::move(frame))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.drawPixmap(0, 0, m_frame);
    }

private:
    QPixmap m_frame;
};

} // namespace

bool TranscriptView::cellsWouldArrive(const std::vector<CanvasRow> &feed, double offset, double top, double clipHeight) const
{
    for (const auto &row : TranscriptCanvasView::islandRowsNear(feed, offset, top, clipHeight)) {
        const TranscriptRowCellBase *cell = m_islands.find(row.key);
        if (!cell || cell->isHidden() || cell->parentWidget() != m_canvas) return true;
        // A live code cell kept for a row that is no longer code gives way
        // to a cell of its own, new to the canvas like any other.
        const auto *hosted = std::get_if<CanvasRow::Hosted>(&feed[row.index].kind);
        if (dynamic_cast<const CodeRowCell *>(cell) && !(hosted && hosted->code)) return true;
    }
    return false;
}

void TranscriptView::holdFrame()
{
    if (m_swap.heldFrame()) return;
    auto *frame = new HeldFrame(viewport()->grab(), viewport());
    frame->setGeometry(viewport()->rect());
    frame->show();
    frame->raise();
    m_swap.holdFrame(frame);
}

void TranscriptView::commitCanvasSwap(bool force, const std::optional<RowPin> &pin)
{
    m_swap.commitStarts();
    if (!m_canvas) return;
    m_swap.commitRuns();
    if (m_loaded && isVisible() && m_canvas->feed().size() == m_rows.size() && m_heights.size() == m_rows.size()) {
        // The held reload built every row; since then only the new cells
        // reported their heights (anything else that changed asked for a
        // reload of its own). Those rows restack in place, the reader held
        // where the held reload put them, and the cells show.
        takeReportedHeights();
        relayoutGeometry();
        syncIslandCells(true);
    } else {
        m_demand.reloadAll();
        reloadCanvas(force, pin);
    }
    // The commit shows what it brought even where its reload could not
    // run (a view no longer shown): nothing stays behind the held frame.
    m_swap.commitEnds();
    endCanvasSwap();
}

void TranscriptView::endCanvasSwap()
{
    const std::optional<QWidget *> ended = m_swap.end();
    if (!ended) return;
    if (QWidget *frame = *ended) {
        frame->hide();
        frame->deleteLater();
    }
    m_canvas->setAlphaValue(1);
}

void TranscriptView::relayoutGeometry()
{
    // Rows the backfill measured since the last picture take their kind
    // and height in place; everything else stays as it is, and so does the
    // reader. The rows after the first that moved are restacked, nothing
    // is built or set again.
    std::vector<std::pair<size_t, CanvasRow>> measured = m_lazy.takeMeasured();
    if (measured.empty()) return;
    const std::vector<CanvasRow> &feed = m_canvas->feed();
    if (feed.size() != m_rows.size() || m_heights.size() != m_rows.size()) {
        reloadCanvas(false, std::nullopt);
        return;
    }
    QScrollBar *bar = verticalScrollBar();
    const double clipY = bar->value();
    const double clipHeight = viewport()->height();
    const bool atBottom = clipY >= bottomScrollY() - 4;
    std::optional<std::pair<std::string, double>> pin;
    if (!atBottom)
        if (const auto row = m_canvas->rowAt(clipY)) pin = std::pair{row->first, clipY - row->second};
    std::vector<TranscriptCanvasView::KindUpdate> updates;
    updates.reserve(measured.size());
    for (auto &[index, row] : measured) {
        if (index >= m_rows.size() || m_rowKeys[index] != row.key) continue;
        m_heights[index] = row.height;
        updates.push_back({index, std::move(row.key), std::move(row.kind)});
    }
    m_canvas->replaceRowKinds(std::move(updates), false);
    const bool was = m_follow.markOwnScroll(true);
    m_canvas->applyRowHeights(m_heights, true, clipHeight);
    const double content = std::max(m_canvas->contentHeight(), clipHeight);
    if (m_canvas->width() != viewport()->width() || m_canvas->height() != int(std::ceil(content)))
        m_canvas->resize(viewport()->width(), int(std::ceil(content)));
    bar->setRange(0, int(std::ceil(content - clipHeight)));
    if (atBottom) {
        scrollToY(bottomScrollY());
    } else if (pin) {
        if (const auto position = m_canvas->rowPosition(pin->first)) scrollToY(std::min(bottomScrollY(), position->first + pin->second));
    }
    m_follow.markOwnScroll(was);
    keepToggledEndClear();
    m_canvas->update();
    placeStatusStrip();
    syncIslandCells();
    fillPendingRows();
}

bool TranscriptView::toggleCard(const std::string &rowKey)
{
    const auto found = m_rowIndexByKey.find(rowKey);
    if (found == m_rowIndexByKey.end()) return false;
    const auto context = rowContext(found->second);
    m_messages.endPass();
    if (!context) return false;
    std::string key;
    if (const auto *group = context->block.as<MessageBlock::Group>())
        key = joinStateKey("m" + context->message->id(), groupStateID(group->ordinal, group->members));
    else if (!context->card.empty())
        key = joinStateKey(cardStateID(context->card, context->message->id(), context->group), "block");
    if (key.empty()) return false;
    const bool expanding = !cardExpanded(context->block, context->card, *context->message, context->group);
    DisclosureState::set(key, expanding);
    // A header a block view shows folds through that view, which tells its
    // row's follow release; a header the canvas draws tells the transcript.
    const auto &feed = m_canvas->feed();
    const auto *hosted = found->second < feed.size() ? std::get_if<CanvasRow::Block>(&feed[found->second].kind) : nullptr;
    if (hosted && hosted->view) hosted->view->toggled(expanding);
    else disclosureToggled(expanding, {});
    // The toggled row keeps its place on screen.
    std::optional<RowPin> pin;
    if (const auto position = m_canvas->rowPosition(rowKey)) pin = rowPin(rowKey, verticalScrollBar()->value() - position->first, m_mode);
    m_toggledAtEnd.reset();
    if (verticalScrollBar()->value() >= bottomScrollY() - 4) m_toggledAtEnd = rowKey;
    m_demand.reloadAll();
    reloadCanvas(false, pin);
    keepToggledEndClear();
    return true;
}

void TranscriptView::keepToggledEndClear()
{
    if (!m_toggledAtEnd) return;
    const auto toggled = m_canvas->rowPosition(*m_toggledAtEnd);
    if (!toggled) {
        m_toggledAtEnd.reset();
        return;
    }
    std::optional<std::pair<double, double>> last;
    for (size_t index = m_rows.size(); index-- > 0 && !last;)
        if (m_rows[index].isBlock() && index < m_rowKeys.size()) last = m_canvas->rowPosition(m_rowKeys[index]);
    if (!last) return;
    const double y = verticalScrollBar()->value();
    const double bottom = bottomScrollY();
    // At the end already, or the end below the viewport, where the reader
    // scrolls to it: the row stays.
    if (y >= bottom - 0.5 || last->first + last->second > y + viewport()->height()) return;
    const double target = std::min(bottom, toggled->first - m_inputs.topInset());
    if (target <= y) return;
    const bool was = m_follow.markOwnScroll(true);
    scrollToY(target);
    m_follow.markOwnScroll(was);
}

void TranscriptView::forgetToggledBubbleHeights()
{
    // A message whose bubble folded or unfolded, here or in another view of
    // the chat, is measured again: its kept heights and live cells go.
    const std::set<std::string> toggled = m_messages.toggledBubbles(m_state->expandedUserBubbles());
    if (toggled.empty()) return;
    for (size_t index = 0; index < m_rows.size() && index < m_rowKeys.size(); ++index)
        if (m_rows[index].isBlock() && toggled.count(m_rows[index].messageID)) {
            m_state->presentation().transcriptRowHeights().erase(m_rowKeys[index]);
            retireIslandCell(m_rowKeys[index]);
        }
}

void TranscriptView::toggleBubble(const std::string &rowKey)
{
    const auto found = m_rowIndexByKey.find(rowKey);
    if (found == m_rowIndexByKey.end() || !m_state) return;
    std::set<std::string> expanded = m_state->expandedUserBubbles();
    const std::string &id = m_rows[found->second].messageID;
    if (!expanded.erase(id)) expanded.insert(id);
    // A bubble that unfolds or folds is built anew: its cell waits as a spare.
    retireIslandCell(rowKey);
    m_state->setExpandedUserBubbles(std::move(expanded));
}

} // namespace tamb
