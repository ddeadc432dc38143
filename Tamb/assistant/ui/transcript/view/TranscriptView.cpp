#include "assistant/ui/transcript/view/TranscriptView.h"
#include "window/view/chrome/ChromeInsetScrollView.h"
#include "window/tabs/TabBarGeometry.h"

#include "assistant/ui/transcript/view/LinkTextView.h"
#include "assistant/ui/transcript/view/MarkdownProse.h"

#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/ChatRecords.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/model/ChatMessage.h"
#include "assistant/ui/background/BackgroundWork.h"
#include "assistant/ui/transcript/BubbleFold.h"
#include "assistant/ui/transcript/CodeWrapState.h"
#include "assistant/ui/transcript/DisclosureState.h"
#include "assistant/ui/transcript/GroupSummary.h"
#include "assistant/ui/transcript/MessageBlockItems.h"
#include "assistant/ui/transcript/MessageRenderSignature.h"
#include "assistant/ui/transcript/MessageRow.h"
#include "assistant/ui/transcript/TranscriptRowLog.h"
#include "assistant/ui/transcript/TranscriptText.h"
#include "assistant/ui/composer/view/QueuedBubblesView.h"
#include "assistant/ui/markdown/MarkdownRenderCache.h"
#include "assistant/ui/markdown/ProseBlockText.h"
#include "assistant/ui/markdown/ProseMeasurements.h"
#include "assistant/ui/markdown/ProseText.h"
#include "assistant/ui/blocks/AssistantOpenActions.h"
#include "assistant/ui/markdown/UserBubbleText.h"
#include "assistant/ui/blocks/BlockView.h"
#include "assistant/ui/blocks/BlockViews.h"
#include "assistant/ui/chatview/ChatScreenLayout.h"
#include "assistant/ui/blocks/CodeColouring.h"
#include "assistant/ui/transcript/view/MarkdownProse.h"
#include "assistant/ui/transcript/view/TranscriptBlockHost.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/blocks/CodeRowView.h"
#include "assistant/ui/transcript/view/TranscriptCells.h"
#include "editor/find/ProseMatching.h"
#include "foundation/find/FindEngine.h"
#include "foundation/find/FindState.h"
#include "look/palette/EditorPalette.h"
#include "foundation/Dispatch.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Graphemes.h"
#include "foundation/PerfLog.h"
#include "foundation/Uuid.h"

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>
#include <QUrl>
#include <QWheelEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QScreen>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <limits>
#include <utility>
#include <sys/stat.h>
#include <cmath>
#include <cstdio>

namespace tamb {

namespace {

// Rows of a message with more text than this are built in a backfill step
// of their own, and a read's output this long is put together off the main
// thread before the backfill realises its row.
constexpr size_t heavyRowBytes = 256 * 1024;
// The most a reload or a live refresh spends measuring rows in one turn of
// the main loop; past it, a window of rows is measured and the backfill
// measures the others in steps of their own.
constexpr double measureBudgetMilliseconds = 20;
// The fewest rows left unmeasured for which a live refresh past its budget
// hands them over to a reload's window.
constexpr size_t liveWindowRows = 32;
constexpr double cardBodyGap = 4;
// Above a queued message that is not the next in line, and above the
// status row under queued messages.
constexpr double queuedRowGap = 8;
constexpr double followTolerance = 16;
constexpr double glideDuration = 0.3;
constexpr double glideSpan = 1.25;
constexpr double glideFloor = 12;


QString qt(const std::string &text) { return QString::fromStdString(text); }

double monotonicSeconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

std::string todoText(const std::vector<TodoItem> &items)
{
    std::string text;
    for (const TodoItem &item : items) {
        if (!text.empty()) text += '\n';
        switch (item.status) {
        case TodoItem::Status::Pending: text += "\xE2\x98\x90 "; break;
        case TodoItem::Status::InProgress: text += "\xE2\x97\x90 "; break;
        case TodoItem::Status::Completed: text += "\xE2\x98\x91 "; break;
        }
        text += item.text;
    }
    return text;
}

std::string headerText(const MessageBlock &block)
{
    if (const auto *group = block.as<MessageBlock::Group>()) return groupSummaryPhrase(group->members);
    const auto *single = block.as<MessageBlock::Item>();
    if (!single) return {};
    const DisplayItem &item = single->item;
    if (item.as<DisplayItem::Tool>() || item.as<DisplayItem::Edit>() || item.as<DisplayItem::Read>() || item.as<DisplayItem::Thinking>()
        || item.as<DisplayItem::Findings>() || item.as<DisplayItem::Agent>()) {
        CardHeaderText header = cardHeaderText(item);
        // An empty subtitle leaves the title alone, without a blank after it.
        if (header.subtitle && header.subtitle->empty()) header.subtitle.reset();
        return header.line();
    }
    if (const auto *questions = item.as<DisplayItem::Questions>()) {
        std::string text;
        for (const AnsweredQuestion &question : questions->questions) {
            if (!text.empty()) text += '\n';
            text += question.question + "  " + (question.chosen.empty() ? std::string("Skipped") : question.chosen.front());
        }
        return text;
    }
    return item.rowKey();
}

bool holdsRunningTool(const MessageBlock &block)
{
    const auto running = [](const DisplayItem &item) {
        const auto *tool = item.as<DisplayItem::Tool>();
        return tool && tool->running;
    };
    if (const auto *single = block.as<MessageBlock::Item>()) return running(single->item);
    if (const auto *group = block.as<MessageBlock::Group>())
        return std::any_of(group->members.begin(), group->members.end(), running);
    return false;
}

bool isCardBlock(const MessageBlock &block)
{
    if (block.as<MessageBlock::Group>()) return true;
    const auto *single = block.as<MessageBlock::Item>();
    if (!single) return false;
    switch (single->item.kind()) {
    case DisplayItem::Kind::Thinking:
    case DisplayItem::Kind::Tool:
    case DisplayItem::Kind::Edit:
    case DisplayItem::Kind::Read:
    case DisplayItem::Kind::Findings:
    case DisplayItem::Kind::Agent: return true;
    default: return false;
    }
}

} // namespace

// The transcript as the chat's find engine sees it: its rows' segments,
// searched off the main thread; their matches drawn by the canvas (its own
// rows) and by the block views (their segments).
class TranscriptView::FindTarget final : public ProseFindTarget {
public:
    explicit FindTarget(TranscriptView *view) : m_view(view) {}

    void matches(const ProseQuery &query, std::function<void(ProseFindAnswer)> done) override { m_view->searchRows(query, std::move(done)); }
    void reveal(const ProseMatch &match) override { m_view->revealMatch(match); }
    void repaintFindHighlights() override { m_view->applyFindHighlights(); }
    void focusText() override { m_view->m_canvas->setFocus(Qt::OtherFocusReason); }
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
    , m_backfillTimer(new QTimer(this))
    , m_blocks(std::make_unique<TranscriptBlockHost>(m_canvas))
    , m_self(std::make_shared<TranscriptView *>(this))
{
    m_clock = monotonicSeconds;
    m_backfillTimer->setSingleShot(true);
    connect(m_backfillTimer, &QTimer::timeout, this, [this] { backfillStep(); });
    m_revealTimer = new QTimer(this);
    // Named so that the diagnostics and the tests can tell it from the glide's.
    m_revealTimer->setObjectName(QStringLiteral("transcript.reveal"));
    m_revealTimer->setTimerType(Qt::PreciseTimer);
    m_revealTimer->setInterval(int(std::lround(revealInterval * 1000)));
    connect(m_revealTimer, &QTimer::timeout, this, [this] { revealTimerFired(); });
    m_glideTimer = new QTimer(this);
    m_glideTimer->setTimerType(Qt::PreciseTimer);
    m_glideTimer->setInterval(8);
    connect(m_glideTimer, &QTimer::timeout, this, [this] { glideTick(); });
    m_toggleHoldTimer = new QTimer(this);
    m_toggleHoldTimer->setSingleShot(true);
    connect(m_toggleHoldTimer, &QTimer::timeout, this, [this] { toggleHoldTimerFired(); });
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
    setDark(dark);
    m_canvas->onHeaderClick = [this](std::string key) { return toggleCard(key); }; // by value: the toggle rebuilds the rows the key came from
    // A click on the resting status glyph goes to the end at once.
    m_canvas->onStatusClick = [this] {
        scrollToY(bottomScrollY());
        m_following = true;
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
    m_textGestures = TranscriptTextGesture::posted().connect([this](TranscriptTextGesture::Kind kind, const QObject *sender) {
        if (sender != m_canvas) return;
        if (kind == TranscriptTextGesture::Kind::began) {
            endGlide(false);
            m_followHeld = true;
        } else if (kind == TranscriptTextGesture::Kind::ended) {
            m_followHeld = false;
            m_following = isNearBottom();
            placeStatusStrip();
        }
    });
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
        m_stateChanged = m_state->changed.connect([this](AssistantState::Field field) {
            if (field == AssistantState::Field::Messages) {
                watchMessages();
                forgetLeftMessages();
            }
            if (field == AssistantState::Field::ExpandedUserBubbles) forgetToggledBubbleHeights();
            if (field == AssistantState::Field::Messages || field == AssistantState::Field::ExpandedUserBubbles) {
                m_fullReload = true;
                scheduleReload();
            }
        });
        m_lastExpandedBubbles = m_state->expandedUserBubbles();
        m_findTarget = std::make_shared<FindTarget>(this);
        if (!m_state->proseFindEngine->beep) m_state->proseFindEngine->beep = [] { QApplication::beep(); };
        std::weak_ptr<TranscriptView *> weak = m_self;
        m_state->transcriptDiagnostics = [weak]() -> JSONValue {
            if (auto self = weak.lock(); self && *self) return (*self)->diagnostics();
            return JSONValue();
        };
    }
    watchMessages();
    if (m_state) {
        std::weak_ptr<TranscriptView *> weak = m_self;
        m_state->placeStatusGlyph = [weak] {
            if (auto self = weak.lock(); self && *self) (*self)->placeStatusStrip();
        };
        m_state->currentScrollPlace = [weak]() -> std::optional<SavedScroll> {
            if (auto self = weak.lock(); self && *self) return (*self)->currentPlace();
            return std::nullopt;
        };
    }
    reloadNow();
    // Searched from now on; an open find looks at these rows at once.
    if (m_state) m_state->proseFindEngine->setTarget(m_findTarget);
}

TranscriptView::~TranscriptView()
{
    // The chat keeps the reader's place for its next mount. A chat another
    // screen shows already has that screen's place and hooks.
    if (m_state) {
        if (!chatShownElsewhere()) {
            if (const auto place = currentPlace()) m_state->savedScroll = *place;
            m_state->currentScrollPlace = nullptr;
            m_state->transcriptDiagnostics = nullptr;
            m_state->placeStatusGlyph = nullptr;
        }
        lowerStatusStrip();
        if (m_state->proseFindEngine->target() == m_findTarget) m_state->proseFindEngine->setTarget({});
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
    for (const auto &[key, cell] : m_islandCells)
        if (auto *code = dynamic_cast<CodeRowCell *>(cell)) {
            code->refreshBoxColor();
            code->textView()->update();
        }
    // The rows' texts carry their appearance's colours: they are made again.
    if (changed && m_loaded) {
        m_fullReload = true;
        scheduleReload();
    }
}

void TranscriptView::watchMessages()
{
    m_messageChanges.clear();
    if (!m_state) return;
    for (const auto &message : m_state->messages())
        m_messageChanges.push_back(message->changed.connect([this, id = message->id()](ChatMessage::Property) {
            m_dirtyMessages.insert(id);
            scheduleReload();
        }));
}

void TranscriptView::forgetLeftMessages()
{
    // The rows stay as they are until the reload the change asked for,
    // which a hidden or minimised view puts off; meanwhile a row of a
    // message that left the chat shows nothing rather than what is gone.
    m_blocksScratch.clear();
    std::unordered_map<std::string, const ChatMessage *> staying;
    for (const auto &message : m_state->messages())
        if (m_messagesByID.count(message->id())) staying.emplace(message->id(), message.get());
    m_messagesByID = std::move(staying);
}

void TranscriptView::reloadAllRows()
{
    // What changed (a block's wrapping, a block view's own layout) may be
    // in any message, not only in the reply whose change waits to be taken in.
    m_fullReload = true;
    reloadNow();
}

void TranscriptView::scheduleReload()
{
    if (m_reloadScheduled) return;
    m_reloadScheduled = true;
    std::weak_ptr<TranscriptView *> weak = m_self;
    QTimer::singleShot(0, this, [weak] {
        auto self = weak.lock();
        if (!self || !*self) return;
        // What asked for this turn may have been taken in place meanwhile:
        // with nothing changed since, the rows stay as they are.
        TranscriptView *view = *self;
        if (view->m_loaded && !view->m_fullReload && view->m_dirtyMessages.empty()) {
            view->m_reloadScheduled = false;
            ++view->m_skippedReloads;
            view->fillPendingRows();
            return;
        }
        view->reloadNow();
    });
}

void TranscriptView::resizeEvent(QResizeEvent *event)
{
    // A reader at the end for the old height stays there at once: the
    // reload comes a turn later, and until then the strip would drop to its
    // glyph at the foot, as if the reader had scrolled away.
    QScrollBar *bar = verticalScrollBar();
    const bool stick = m_loaded && !m_followHeld && !m_liveScrolling && bar->value() >= bar->maximum() - 4;
    QScrollArea::resizeEvent(event);
    // The viewport's resizes come here too; those of a scroller swap are the swapper's.
    if (m_swappingScroller) return;
    if (event->size() != event->oldSize()) {
        if (stick && bar->value() != bar->maximum()) scrollToY(bottomScrollY());
        m_fullReload = true;
        scheduleReload();
    }
    else m_canvas->resize(viewport()->width(), m_canvas->height());
}

void TranscriptView::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    m_fullReload = true;
    scheduleReload();
    if (m_backfillDeferred) startBackfill();
    // A minimised window puts reloads and the reveal off until it is back.
    if (QWidget *top = window(); top != m_watchedWindow) {
        if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = top;
        top->installEventFilter(this);
    }
}

bool TranscriptView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::WindowStateChange && !isWindowObscured()) {
        std::weak_ptr<TranscriptView *> weak = m_self;
        QTimer::singleShot(0, this, [weak] {
            if (auto self = weak.lock(); self && *self) {
                (*self)->flushDeferredWork();
                (*self)->startRevealTimer();
            }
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
            m_fullReload = true;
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
    if (!m_placeholderKeys.empty()) {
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
    if (!m_reloadDeferred) return;
    m_reloadDeferred = false;
    m_fullReload = true;
    // The owed reload, as the reloads put off asked for it: to the end if
    // any of them went there, at the latest pin if one was given.
    const bool force = std::exchange(m_deferredForce, false);
    const std::optional<RowPin> pin = std::exchange(m_deferredPin, std::nullopt);
    if (m_state) m_state->proseFindEngine->scheduleRefresh();
    if (m_followEvalScheduled) evaluateFollow();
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
    if (m_fullWidth) return room;
    const double cap = std::round(m_canvas->bodySize() * 0.47 * 120) + 2 * TranscriptCanvasView::columnMargin;
    return std::min(room, cap);
}

bool TranscriptView::widthless() const { return textWidth() <= 1; }

const std::vector<MessageBlockItem> &TranscriptView::blockItems(const ChatMessage &message)
{
    if (auto found = m_blocksScratch.find(message.id()); found != m_blocksScratch.end()) return *found->second;
    // The view holds each message's blocks while its signature holds, so a
    // long chat outgrowing the shared memo does not rebuild every message at
    // every reload.
    std::string signature = messageRenderSignature(message, m_mode, m_rowsPaused, false);
    HeldItems &held = m_heldItems[message.id()];
    held.used = true;
    if (!held.items || held.signature != signature) {
        // A delta copies only the items after those that stayed.
        if (!held.items) held.items.emplace();
        const size_t unchanged = refreshMessageBlockItems(message, m_mode, m_rowsPaused, *held.items, held.revision);
        held.unchangedSinceRefresh = std::min(held.unchangedSinceRefresh, unchanged);
        std::string before = std::exchange(held.signature, signature);
        if (m_state) {
            auto &stored = m_state->blockCounts[message.id()];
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
    m_blocksScratch.emplace(message.id(), &*held.items);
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
    // An open member of an open group is its own view: its header with its
    // body under it, inside the group's box.
    if (cardExpanded(block, card, message, group)) return !(group && block.as<MessageBlock::Item>());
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
        if (const auto above = m_messagesByID.find(m_rows[index - 1].messageID); above != m_messagesByID.end())
            user = above->second->role() == Role::User;
    return user ? rhythm * 12 / 7 : rhythm;
}

std::optional<TranscriptView::RowContext> TranscriptView::rowContext(size_t index)
{
    if (index >= m_rows.size() || !m_rows[index].isBlock()) return std::nullopt;
    const Row &row = m_rows[index];
    const std::string key = index < m_rowKeys.size() ? m_rowKeys[index] : row.key();
    const auto found = m_messagesByID.find(row.messageID);
    if (found == m_messagesByID.end()) return std::nullopt;
    const ChatMessage &message = *found->second;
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
        if (const auto *code = body->as<DisplayItem::DrawnBody::Code>()) shown = {MessageBlock::Code{std::nullopt, truncatedToolOutput(code->text), {}}};
        else if (const auto *prose = body->as<DisplayItem::DrawnBody::Prose>()) shown = {MessageBlock::ReasoningBody{prose->text}};
        else if (const auto *diff = body->as<DisplayItem::DrawnBody::Diff>()) shown = {MessageBlock::DiffBody{diff->diff, diff->url}};
        else if (auto *read = std::get_if<DisplayItem::DrawnBody::Read>(&body->value)) shown = {MessageBlock::ReadBody{read->url, std::move(read->content)}};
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

CanvasRow::Kind TranscriptView::reasoningProse(const std::string &text, bool hoisted, double gap, double indent) const
{
    // The reasoning's paragraphs as markdown in their faint ink; its plain
    // characters are what the canvas selects and finds.
    auto rich = reasoningBodyText(text, m_canvas->bodySize() - 2, hoisted, m_dark, m_blocks->openActions()->renderToken());
    if (!rich) return CanvasRow::Prose{QString(), gap, 0, false, 0, indent, {}};
    QString plain = rich->text();
    const double trim = firstLineExtraLeading(*rich);
    return CanvasRow::Prose{std::move(plain), gap, trim, false, 0, indent, std::move(rich)};
}

std::string TranscriptView::wrapKeyOf(const RowContext &context)
{
    switch (context.block.kind()) {
    // A fence still streaming keeps the wrap choice it will have once closed.
    case MessageBlock::Kind::Code:
    case MessageBlock::Kind::StreamingCode: return codeWrapKey(context.message->id(), context.blockIndex);
    case MessageBlock::Kind::DiffBody:
    case MessageBlock::Kind::ReadBody: return disclosureBodyKey(joinStateKey(cardStateID(context.card, context.message->id(), context.group), "block"));
    // A member of an open group shows its own body, under its card's key.
    case MessageBlock::Kind::Item:
        if (!context.box) return {};
        return disclosureBodyKey(joinStateKey(cardStateID(context.card, context.message->id(), context.group), "block"));
    default: return {};
    }
}

CanvasRow::Kind TranscriptView::canvasKind(const RowContext &context) const
{
    if (auto hosted = blockViewKind(context)) return std::move(*hosted);
    if (const auto *output = context.block.as<MessageBlock::Code>(); output && context.face != RowContext::BodyFace::Code) {
        const double bodySize = m_canvas->bodySize() - 2;
        std::shared_ptr<const AttrString> rich;
        switch (context.face) {
        case RowContext::BodyFace::Words: rich = toolOutputProseText(qt(output->text), m_dark, bodySize); break;
        default: rich = agentPlaceholderText(qt(output->text), m_dark, bodySize); break;
        }
        QString plain = rich->text();
        const double trim = firstLineExtraLeading(*rich);
        return CanvasRow::Prose{std::move(plain), context.gap, trim, false, 0, 0, std::move(rich)};
    }
    const MessageBlock &block = context.block;
    const ChatMessage &message = *context.message;
    const double gap = context.gap;
    const auto code = [&](QString shown, const std::string &wrapKey, double indent, std::shared_ptr<const CodeColours> colours = nullptr,
                          double gutter = 0) -> CanvasRow::Kind {
        if (colours) {
            QPointer<TranscriptCanvasView> canvas = m_canvas;
            auto landed = std::make_shared<CodeColours>(*colours);
            landed->landed = [canvas] {
                if (canvas) canvas->update();
            };
            colours = std::move(landed);
        }
        const double offset = storedCodeOffset(context.rowKey, size_t(shown.size()));
        return CanvasRow::Code{std::move(shown), gap, indent, !CodeWrapState::isWrapped(wrapKey), offset, std::move(colours), gutter};
    };
    const std::string bodyWrapKey = wrapKeyOf(context);
    switch (block.kind()) {
    case MessageBlock::Kind::Seam: {
        return CanvasRow::Divider{qt(seamDividerLabel(block.as<MessageBlock::Seam>()->seam)), gap};
    }
    case MessageBlock::Kind::Code: {
        const auto &value = *block.as<MessageBlock::Code>();
        const double indent = listItemIndent(value.columns, m_canvas->bodySize());
        QString shown = qt(value.text);
        auto colours = fenceColours(shown, value.language, m_dark);
        CanvasRow::Kind row = code(std::move(shown), wrapKeyOf(context), indent, std::move(colours));
        // A tool's output (a card's body) sets its lines a point apart; a fence's touch.
        if (context.bodyOf) std::get<CanvasRow::Code>(row).lineGap = 1;
        return row;
    }
    case MessageBlock::Kind::StreamingCode: return code(qt(block.as<MessageBlock::StreamingCode>()->text), wrapKeyOf(context), 0);
    case MessageBlock::Kind::DiffBody: {
        // Its first 400 lines behind their prefixes, and how many more it has.
        // Each line pads itself on both sides, and the note of the rest
        // is set apart under them.
        const EditDiff &diff = block.as<MessageBlock::DiffBody>()->diff;
        CanvasRow::Kind row = code(editDiffRowText(diff.lines), bodyWrapKey, 0, diffColours(diff.lines, m_dark));
        auto &shown = std::get<CanvasRow::Code>(row);
        shown.sidePadding = EditDiffBox::hPadding;
        shown.endPadding = EditDiffBox::vPadding;
        shown.note = diff.lines.size() > kEditDiffMostLines;
        shown.washesFollowText = true;
        return row;
    }
    case MessageBlock::Kind::ReadBody: {
        // The lines are the row's text; their numbers hang in a gutter before them.
        const auto &read = *block.as<MessageBlock::ReadBody>();
        QString shown;
        double gutter = 0;
        std::shared_ptr<const CodeColours> colours;
        if (const auto prepared = takePreparedRead(context.rowKey, read.content, read.url)) {
            gutter = numberedCodeIndent(prepared->labelLengths, m_canvas->codeSize());
            colours = readColours(std::move(prepared->numbers), std::move(prepared->text), read.url, m_dark, std::move(prepared->coloursKey));
            shown = std::move(prepared->shown);
        } else {
            if (m_inBackfillStep && read.content.size() > heavyRowBytes) ++m_largeReadsBuiltInBackfill;
            ReadRows rows = readRows(read.content);
            gutter = numberedCodeIndent(rows.numbers, m_canvas->codeSize());
            shown = qt(rows.text);
            colours = readColours(std::move(rows.numbers), std::move(rows.text), read.url, m_dark);
        }
        CanvasRow::Kind row = code(std::move(shown), bodyWrapKey, 0, std::move(colours), gutter);
        // The rows stand a point apart (a wrapped row's own lines do not).
        std::get<CanvasRow::Code>(row).rowGap = 1;
        return row;
    }
    case MessageBlock::Kind::ProseRun: {
        // The run's text is the prose run view's own, under its run key in
        // the shared render cache; its attributes are drawn once the shared
        // typesetter comes.
        const auto &run = *block.as<MessageBlock::ProseRun>();
        const double size = m_canvas->bodySize();
        // Images and file links resolve against the chat's folder.
        const auto &open = m_blocks->openActions();
        std::string key = ProseRun::runKey(run.cacheKeySeed, size, size * 0.32, *open, m_dark);
        // The memo holds the chunks it was made from, so their address
        // cannot pass to other chunks while the entry lives.
        ProseMemo &memo = m_proseTexts[run.chunks.get()];
        if (memo.chunks != run.chunks || memo.key != key) {
            auto rich = ProseRun::text({run.chunks, size, size * 0.32, std::nullopt, key}, *open, m_dark);
            memo = {run.chunks, std::move(key), rich->text(), std::move(rich), false};
        }
        memo.used = true;
        // A row that goes on from the one above keeps its first line's
        // leading, so the line stands a line's pitch under the one it
        // follows; a paragraph after the one above also takes the room
        // the text puts between two paragraphs (the size less the spacing
        // between lines).
        const double trim = run.setsItsOwnGap() ? 0 : firstLineExtraLeading(*memo.rich);
        const double room = run.followsParagraph ? std::max(size - size * 0.32, 0.0) : 0;
        return CanvasRow::Prose{memo.text, gap + room, trim, false, 0, 0, memo.rich, run.continuesLine, run.continuesParagraph};
    }
    case MessageBlock::Kind::StreamingTail: {
        // The tail is reply prose as it arrives (its inline markdown, a lone
        // list item as a list), rendered again only when its text or style
        // changed, and shown as far as the reveal has let its rendered
        // characters out.
        const std::string &source = block.as<MessageBlock::StreamingTail>()->text;
        const auto &open = m_blocks->openActions();
        const double size = m_canvas->bodySize();
        const std::string signature = std::to_string(size) + "|" + std::to_string(size * 0.32) + (m_dark ? "|dark|" : "|light|") + open->resolveToken;
        const auto render = [&] {
            return std::make_shared<const AttrString>(proseBlockText(
                source, open->resolvePath, open->resolveToken.empty() ? std::nullopt : std::optional<std::string>(open->resolveToken), std::nullopt,
                size, size * 0.32));
        };
        const auto prose = [gap](std::shared_ptr<const AttrString> text) {
            QString plain = text->text();
            const double trim = firstLineExtraLeading(*text);
            return CanvasRow::Prose{std::move(plain), gap, trim, false, 0, 0, std::move(text)};
        };
        if (context.rowKey.empty()) return prose(render());
        StreamingRender &held = m_streamingRenders[context.rowKey];
        // The slice shown before a delta: the delta's text is not let out
        // yet, so the same reach usually cuts the same characters again.
        std::shared_ptr<const AttrString> before;
        if (!held.full || held.source != source || held.signature != signature) {
            before = std::move(held.slice);
            held.full = render();
            held.source = source;
            held.signature = signature;
            held.bridged = held.full->text();
            held.slice = held.full;
        }
        int &shown = m_revealedLengths[context.rowKey];
        // A tail that ends its line has nothing more coming for it: it shows whole.
        if (!source.empty() && source.back() == '\n') shown = int(held.full->length());
        shown = std::min(shown, int(held.bridged.size()));
        if (shown >= held.full->length()) return prose(held.full);
        // The same reach gives the same slice, which the canvas keeps set.
        if (!held.slice || held.slice->length() != shown) {
            // A slice equal to the one shown is that one, so the canvas
            // finds its row unchanged and neither lays it out nor draws it again.
            AttrString cut = held.full->mid({0, shown});
            held.slice = before && *before == cut ? std::move(before) : std::make_shared<const AttrString>(std::move(cut));
        }
        return prose(held.slice);
    }
    case MessageBlock::Kind::ReasoningBody:
        // Under the chevron's column: a rhythm's width.
        return reasoningProse(block.as<MessageBlock::ReasoningBody>()->text, false, gap, std::round(m_canvas->bodySize() - 1) + 1);
    case MessageBlock::Kind::SummaryLine: {
        // The message in a line or two of prose: its markdown rendered, its
        // line breaks read as spaces, once per text, size and appearance.
        const auto &open = m_blocks->openActions();
        const double size = m_canvas->bodySize();
        auto rich = summaryLineText(messageSummaryText(message), open->renderToken(), open->resolvePath, m_dark, size, size * 0.32);
        QString plain = rich->text();
        const double trim = firstLineExtraLeading(*rich);
        return CanvasRow::Prose{std::move(plain), gap, trim, false, 2, 0, std::move(rich)};
    }
    case MessageBlock::Kind::UserBubble: {
        const std::string text = messagePlainText(message);
        if (m_mode == TranscriptMode::Summary || text.empty()) return CanvasRow::Hosted{false, qt(text), gap};
        // The text wraps in four fifths of the column less its margins, at
        // most a reading measure, less the bubble's own padding.
        const double room = textWidth() - 40;
        const double width = std::max(UserBubbleWidth::width(room, m_canvas->bodySize() - 2) - 2 * UserBubbleWidth::hPadding, 1.0);
        // The user's markdown in the bubble's colour; past 20 wrapped lines
        // or 2,000 characters folded behind "Show N more lines", which
        // becomes "Show less" once unfolded.
        UserBubbleFold fold;
        fold.expanded = m_state && m_state->expandedUserBubbles().count(message.id());
        // The fold counts lines at the column's width less the bubble's
        // margins, as the bubble's text wraps inside them.
        const BubbleWrapWidths widths = bubbleWrapWidths(std::max(room, 0.0), m_canvas->bodySize());
        fold.foldable = bubbleVisualLineCount(text, widths) > MessageRow::collapsedBubbleLines || graphemeCount(text) > MessageRow::collapsedBubbleChars;
        if (fold.foldable) {
            const CollapsedBubble folded = collapsedBubbleText(text, widths);
            fold.head = folded.head;
            fold.hiddenLines = folded.hiddenLines;
            fold.proseColumns = widths.prose;
        }
        const auto &open = m_blocks->openActions();
        const double size = m_canvas->bodySize();
        auto rich = userBubbleText(text, Uuid::parse(message.id()).value_or(Uuid()), fold, open->renderToken(),
                                   open->resolveToken.empty() ? std::nullopt : std::optional<std::string>(open->resolveToken), size, size * 0.32,
                                   open->resolvePath, m_dark);
        std::vector<CanvasRow::ImageTile> tiles;
        for (const std::string &image : messageImageBlocks(message)) tiles.push_back({image, std::nullopt, QSizeF(56, 56)});
        QString plain = rich->text();
        const double trim = firstLineExtraLeading(*rich);
        return CanvasRow::Bubble{std::move(plain), width, gap, trim, std::move(tiles), std::move(rich)};
    }
    case MessageBlock::Kind::Item: {
        const DisplayItem &item = block.as<MessageBlock::Item>()->item;
        if (const auto *thinking = item.as<DisplayItem::Thinking>();
            thinking && m_mode == TranscriptMode::Thinking && !isStreamingTailBlock(block, &message))
            return reasoningProse(thinking->text, true, gap, 0);
        if (const auto *todos = item.as<DisplayItem::Todos>()) return CanvasRow::Prose{qt(todoText(todos->items)), gap, 0, false, 0, 0, {}};
        if (const auto *images = item.as<DisplayItem::Image>()) {
            if (images->images.empty()) return CanvasRow::Hosted{true, {}, gap};
            std::vector<CanvasRow::ImageTile> tiles;
            for (const std::string &image : images->images) tiles.push_back({image, std::nullopt, QSizeF(120, 90)});
            return CanvasRow::Images{std::move(tiles), gap};
        }
        [[fallthrough]];
    }
    case MessageBlock::Kind::Group: {
        const std::string text = headerText(block);
        if (!headerOnCanvas(block, context.card, message, context.group)) return CanvasRow::Hosted{false, qt(text), gap};
        std::optional<QString> chip;
        std::string symbol;
        int subtitleAt = -1, countsAt = -1;
        bool failed = false;
        if (const auto *single = block.as<MessageBlock::Item>()) {
            const CardHeaderText header = cardHeaderText(single->item);
            if (header.pill) chip = qt(*header.pill);
            symbol = header.symbol;
            failed = header.error;
            // Where the faint subtitle and the counts start in the line the header reads.
            if (header.subtitle && !header.subtitle->empty()) subtitleAt = int(qt(header.title).size()) + 1;
            if (header.counts) {
                // The counts follow the title and subtitle after two spaces.
                CardHeaderText before = header;
                before.counts.reset();
                countsAt = int(qt(before.line()).size()) + 2;
            }
        }
        CanvasRow::Header header{qt(text), gap, cardExpanded(block, context.card, message, context.group), chip, context.box, symbol};
        header.subtitleAt = subtitleAt;
        header.countsAt = countsAt;
        header.failed = failed;
        return header;
    }
    case MessageBlock::Kind::BackgroundTask: {
        const BackgroundTaskNotice &notice = block.as<MessageBlock::BackgroundTask>()->notice;
        const auto stats = BackgroundTaskRow::statsLine(notice);
        return CanvasRow::Hosted{false, qt(BackgroundTaskRow::title(notice) + (stats ? "\n" + *stats : std::string())), gap};
    }
    case MessageBlock::Kind::PeerMessage: {
        const PeerMessage &peer = block.as<MessageBlock::Peer>()->message;
        return CanvasRow::Hosted{false, qt(peer.title() + "\n" + peer.text), gap};
    }
    case MessageBlock::Kind::Wakeup: return CanvasRow::Hosted{false, qt(wakeupText(block.as<MessageBlock::Wakeup>()->notice)), gap};
    case MessageBlock::Kind::Failure: return CanvasRow::Hosted{false, qt(block.as<MessageBlock::Failure>()->failure.text), gap};
    case MessageBlock::Kind::FindingsBody: {
        std::string text;
        for (const Finding &finding : block.as<MessageBlock::FindingsBody>()->findings)
            text += (text.empty() ? "" : "\n") + finding.summary + "\n" + findingLocation(finding).toStdString()
                + (finding.failureScenario ? "\n" + *finding.failureScenario : std::string());
        return CanvasRow::Hosted{false, qt(text), gap};
    }
    }
    return CanvasRow::Pending{};
}

void TranscriptView::reloadNow()
{
    m_reloadScheduled = false;
    // The first placement is never put off.
    if (m_settledInitialPosition && isVisible() && isWindowObscured()) {
        m_reloadDeferred = true;
        return;
    }
    // The rows change: an open find looks again once the burst settles.
    if (m_state) m_state->proseFindEngine->scheduleRefresh();
    if (m_followEvalScheduled) evaluateFollow();
    if (!m_fullReload && !m_dirtyMessages.empty() && refreshLiveMessage()) {
        // Rows the reader scrolled near while the refresh was on its way.
        fillPendingRows();
        return;
    }
    reloadCanvas(false, std::nullopt);
}

std::optional<CanvasRow::Kind> TranscriptView::blockViewKind(const RowContext &context) const
{
    // A sub-agent's report is markdown prose inside its card, its fences
    // code blocks of their own: the card's item makes the body's view.
    const bool report = context.face == RowContext::BodyFace::Report && context.bodyOf;
    const std::optional<MessageBlock> reportBlock = report ? std::optional<MessageBlock>(MessageBlock{MessageBlock::Item{*context.bodyOf}}) : std::nullopt;
    const MessageBlock &block = report ? *reportBlock : context.block;
    const ChatMessage &message = *context.message;
    switch (block.kind()) {
    // Code, reads and diffs are the canvas's own text (selectable, found).
    case MessageBlock::Kind::Code:
    case MessageBlock::Kind::StreamingCode:
    case MessageBlock::Kind::DiffBody:
    case MessageBlock::Kind::ReadBody: return std::nullopt;
    // So is the user's bubble, except in summary mode or without text,
    // where it is its own view.
    case MessageBlock::Kind::UserBubble:
        if (m_mode != TranscriptMode::Summary && !messagePlainText(message).empty()) return std::nullopt;
        break;
    // Prose, settled or streaming, is the canvas's own text as well.
    case MessageBlock::Kind::ProseRun:
    case MessageBlock::Kind::StreamingTail: return std::nullopt;
    // Headers the canvas draws (finished cards) stay there; the rest are hosted.
    case MessageBlock::Kind::Group:
        if (headerOnCanvas(block, context.card, message, context.group)) return std::nullopt;
        break;
    case MessageBlock::Kind::Item:
        if (!report && !block.as<MessageBlock::Item>()->item.as<DisplayItem::Todos>() && headerOnCanvas(block, context.card, message, context.group))
            return std::nullopt;
        break;
    default: break;
    }
    if (const auto *single = block.as<MessageBlock::Item>()) {
        const DisplayItem &item = single->item;
        // Reasoning shown as prose and images stay the canvas's own; reply
        // text handed over whole is markdown prose through the dispatch.
        if (item.as<DisplayItem::Thinking>() && m_mode == TranscriptMode::Thinking && !isStreamingTailBlock(block, &message)) return std::nullopt;
        if (item.as<DisplayItem::Image>()) return std::nullopt;
    }
    BlockViewContext view;
    view.dark = m_dark;
    view.bodySize = m_canvas->bodySize() - 2;
    view.mode = m_mode;
    view.messageID = message.id();
    view.blockIndex = context.blockIndex;
    view.streaming = message.isStreaming();
    view.cardContent = report;
    // The disclosure scope of the message, and of the group for a member of one.
    view.scope = disclosureScope(message.id(), context.box ? context.group : std::nullopt);
    view.stateID = context.card;
    // A view's motion follows its row, whatever view the row shows.
    view.rowIdentity = context.rowKey;
    view.releaseScrollFollow = releaseScrollFollow(context.rowKey);
    if (m_state) view.find = {m_state->proseFindEngine, context.rowKey};
    // The view reads its card's state from the store itself, under the
    // card's key; the automatic state stands while the store holds none.
    if (block.as<MessageBlock::Item>() || block.as<MessageBlock::Group>()) {
        CardDisclosure disclosure = cardDisclosure(block, context.card, message, context.group);
        view.disclosureKey = std::move(disclosure.key);
        view.expanded = disclosure.automatic;
    }
    view.groupBox = context.box;
    bool wrapped = false;
    if (const auto *single = block.as<MessageBlock::Item>()) {
        // A call's output, and an open member's code body, wrap or scroll
        // sideways as their block chooses. The view makes the key from its
        // scope: a member's under its card's key, a call's output as a code
        // block of the message.
        wrapped = (context.box || single->item.as<DisplayItem::Tool>()) && CodeWrapState::isWrapped(view.wrapKey());
        std::weak_ptr<TranscriptView *> weak = m_self;
        view.setWrapped = [weak](const std::string &key, bool on) {
            if (key.empty()) return;
            if (auto self = weak.lock(); self && *self) {
                (*self)->m_wrapFlag.setWrapped(on, key);
                (*self)->reloadAllRows();
            }
        };
    }
    if (block.as<MessageBlock::Peer>() || block.as<MessageBlock::Failure>() || report) {
        // A notice's code blocks wrap or scroll sideways each as it chooses,
        // under keys of their own: the row is measured again on a change.
        std::weak_ptr<TranscriptView *> weak = m_self;
        view.setWrapped = [weak, rowKey = context.rowKey](const std::string &key, bool on) {
            if (key.empty()) return;
            if (auto self = weak.lock(); self && *self) {
                (*self)->m_wrapFlag.setWrapped(on, key);
                (*self)->m_rowMemos.erase(rowKey);
                (*self)->reloadAllRows();
            }
        };
    }
    if (block.as<MessageBlock::UserBubble>()) {
        view.expanded = m_state && m_state->expandedUserBubbles().count(message.id());
        view.bubbleFoldWidth = std::max(textWidth() - 40, 0.0);
        std::weak_ptr<TranscriptView *> weak = m_self;
        const std::string key = blockRowKey(message.id(), context.blockIndex, std::nullopt);
        view.toggleBubble = [weak, key] {
            if (auto self = weak.lock(); self && *self) (*self)->toggleBubble(key);
        };
    }
    // The message's text is put together only when asked for: a streaming
    // reply would otherwise join its whole text for every row at every delta.
    auto open = std::make_shared<AssistantOpenActions>(*m_blocks->openActions());
    open->copyMessage = [weakState = std::weak_ptr<AssistantState>(m_state), id = message.id()] {
        const auto state = weakState.lock();
        if (!state) return;
        for (const auto &shown : state->messages())
            if (shown->id() == id) {
                QGuiApplication::clipboard()->setText(QString::fromStdString(messageCopyText(*shown)));
                return;
            }
    };
    if (m_state) open->expandedBubbles = m_state->expandedUserBubbles();
    view.open = std::move(open);
    // A row's view holds while its message renders the same under the same settings.
    std::string signature;
    if (const auto held = m_heldItems.find(message.id()); held != m_heldItems.end()) signature = held->second.signature;
    const std::string identity = message.id() + "#" + std::to_string(context.blockIndex) + "|" + context.card + "|"
        + std::to_string(int(block.kind())) + (context.box ? "|member" : "") + (report ? "|body" : "");
    const std::string stamp = signature + "|" + std::to_string(view.bodySize) + (m_dark ? "|dark" : "|light") + "|"
        + std::to_string(int(m_mode)) + (view.isExpanded() ? "|open" : "|closed") + "|" + std::to_string(DisclosureState::generation())
        + (view.bubbleFoldWidth ? "|w" + std::to_string(*view.bubbleFoldWidth) : std::string())
        + (context.box ? "|box" + std::to_string(int(*context.box)) : std::string())
        + (wrapped ? "|wrapped" : "");
    auto shown = m_blocks->view(identity, stamp, block, message, std::move(view));
    if (!shown) return std::nullopt;
    CanvasRow::Block row{std::move(shown), context.gap};
    if (const auto *code = block.as<MessageBlock::Code>()) row.indent = listItemIndent(code->columns, m_canvas->bodySize());
    if (context.box) {
        const CanvasRow::Block insets = memberInsets(*context.box, MessageRow::rhythmSize());
        row.gap = insets.gap;
        row.indent = insets.indent;
        row.trailing = insets.trailing;
        row.top = insets.top;
        row.bottom = insets.bottom;
    }
    return row;
}

CanvasRow::Block TranscriptView::memberInsets(GroupBoxPosition position, double rhythmSize)
{
    // A member of an open group stands inside the group's box: past the
    // chevron column at the rhythm's size (the box's leading edge) and 10
    // more on the leading side, 10 on the trailing,
    // 6 over it and 10 under the box's last member (6 between members);
    // the first member sits 4 under the group's header, each later one 1
    // under the member before it.
    const bool opens = position == GroupBoxPosition::Only || position == GroupBoxPosition::First;
    const bool closes = position == GroupBoxPosition::Only || position == GroupBoxPosition::Last;
    CanvasRow::Block insets;
    insets.gap = opens ? 4 : 1;
    insets.indent = TranscriptCanvasView::chevronColumnWidth(rhythmSize) + 10;
    insets.trailing = 10;
    insets.top = 6;
    insets.bottom = closes ? 10 : 6;
    return insets;
}

TranscriptView::RowMemo TranscriptView::rowStamp(size_t index) const
{
    RowMemo stamp;
    const Row &row = m_rows[index];
    if (const auto held = m_heldItems.find(row.messageID); held != m_heldItems.end()) stamp.signature = held->second.signature;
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
    const double exact = m_canvas->measuredHeight(key, kind, width);
    if (std::holds_alternative<CanvasRow::Prose>(kind)) m_exactProseHeights[key] = exact;
    else m_exactProseHeights.erase(key);
    return std::ceil(exact);
}

double TranscriptView::proseResidue(size_t index) const
{
    if (index >= m_rowKeys.size() || m_placeholderKeys.count(m_rowKeys[index])) return 0;
    const auto exact = m_exactProseHeights.find(m_rowKeys[index]);
    return exact == m_exactProseHeights.end() ? 0 : std::ceil(exact->second) - exact->second;
}

void TranscriptView::noteHostedMeasure(size_t index, const std::string &key, double milliseconds, double height)
{
    HostedTiming &timing = m_perfHostedByKind[rowKindLabel(index)];
    ++timing.count;
    timing.milliseconds += milliseconds;
    if (milliseconds > 40) perfLog([&] { return measuredHeightLogLine(int(index), key, milliseconds, height, rowLogDescription(index)); });
}

std::string TranscriptView::rowKindLabel(size_t index)
{
    if (index >= m_rows.size()) return "?";
    const Row &row = m_rows[index];
    if (row.kind == Row::Kind::Status) return "status";
    if (row.kind == Row::Kind::Queued) return "queued";
    if (row.kind == Row::Kind::Resume) return "resume";
    const auto message = m_messagesByID.find(row.messageID);
    if (message == m_messagesByID.end()) return "?";
    const std::vector<MessageBlockItem> &items = blockItems(*message->second);
    if (row.index < 0 || size_t(row.index) >= items.size()) return "?";
    return blockKindLabel(items[size_t(row.index)].block);
}

std::string TranscriptView::rowLogDescription(size_t index)
{
    if (index >= m_rows.size()) return {};
    const Row &row = m_rows[index];
    const auto message = m_messagesByID.find(row.messageID);
    if (!row.isBlock() || message == m_messagesByID.end()) return row.key();
    const std::vector<MessageBlockItem> &items = blockItems(*message->second);
    if (row.index < 0 || size_t(row.index) >= items.size()) return row.key();
    return blockLogDescription(items[size_t(row.index)].block, *message->second);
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
    if (!m_state || !m_state->transcriptHeightColumn || index >= m_rows.size() || !m_rows[index].isBlock()) return std::nullopt;
    const AssistantState::HeightColumn &column = *m_state->transcriptHeightColumn;
    if (column.key != columnKey()) return std::nullopt;
    const auto height = column.heights.find(key);
    if (height == column.heights.end()) return std::nullopt;
    // A height holds only while its message renders as it did when measured.
    const auto message = m_messagesByID.find(m_rows[index].messageID);
    const auto signature = column.signatures.find(m_rows[index].messageID);
    if (message == m_messagesByID.end() || signature == column.signatures.end()) return std::nullopt;
    // A code block's height holds only while it wraps: one that scrolls
    // sideways (never stored so, or unwrapped since) is measured.
    if (!columnKeepsRow(m_rows[index])) return std::nullopt;
    if (messageRenderSignature(*message->second, m_mode, m_rowsPaused, false) != signature->second) return std::nullopt;
    return height->second;
}

bool TranscriptView::columnKeepsRow(const Row &row) const
{
    if (!row.isBlock()) return false;
    if (row.member) return true;
    const auto held = m_heldItems.find(row.messageID);
    if (held == m_heldItems.end() || !held->second.items) return false;
    const std::vector<MessageBlockItem> &items = *held->second.items;
    if (row.index < 0 || size_t(row.index) >= items.size()) return false;
    const MessageBlock::Kind kind = items[size_t(row.index)].block.kind();
    if (kind != MessageBlock::Kind::Code && kind != MessageBlock::Kind::StreamingCode) return true;
    return CodeWrapState::isWrapped(codeWrapKey(row.messageID, row.index));
}

bool TranscriptView::messageHasImage(const ChatMessage &message)
{
    if (const auto known = m_messageImageMemo.find(message.id()); known != m_messageImageMemo.end()) return known->second;
    const bool image = message.hasInlineImages();
    // A settled message's text no longer changes: its verdict is kept.
    if (!message.isStreaming()) m_messageImageMemo.emplace(message.id(), image);
    return image;
}

void TranscriptView::storeHeightColumn()
{
    m_columnDraft.reset();
    // Fallback heights are no measurements to open the chat with.
    if (!m_state || m_rows.empty() || !m_placeholderKeys.empty() || m_heights.size() != m_rows.size() || widthless()) return;
    // The same key, count and total as the column stored last: nothing to write.
    StoredColumnStamp stamp{columnKey(), 0, 0};
    for (size_t index = 0; index < m_rows.size(); ++index) {
        const auto message = m_messagesByID.find(m_rows[index].messageID);
        if (!m_rows[index].isBlock() || message == m_messagesByID.end() || message->second->isStreaming()) continue;
        ++stamp.count;
        stamp.total += m_heights[index];
    }
    if (stamp.count == 0 || stamp == m_storedColumn) return;
    while (!storeHeightColumnStep(std::numeric_limits<size_t>::max())) {
    }
}

void TranscriptView::storeHeightColumnInSlices()
{
    m_columnDraft.reset();
    std::weak_ptr<TranscriptView *> weak = m_self;
    // A long chat's column is put together a few thousand rows a turn.
    // Rows that change meanwhile end the slices: the reload that changed
    // them stores its own column.
    struct Slice {
        static void next(std::weak_ptr<TranscriptView *> weak, uint64_t generation)
        {
            QTimer::singleShot(0, [weak, generation] {
                auto self = weak.lock();
                if (!self || !*self || (*self)->m_rowsGeneration != generation) return;
                if (!(*self)->storeHeightColumnStep(columnSliceRows)) next(weak, generation);
            });
        }
    };
    Slice::next(weak, m_rowsGeneration);
}

bool TranscriptView::storeHeightColumnStep(size_t rows)
{
    // The rows changed since the draft began: the next reload stores them.
    if (m_columnDraft && m_columnDraft->generation != m_rowsGeneration) m_columnDraft.reset();
    if (!m_columnDraft) {
        if (!m_state || m_rows.empty() || !m_placeholderKeys.empty() || m_heights.size() != m_rows.size() || widthless()) return true;
        m_columnDraft = ColumnDraft{m_rowsGeneration, 0, {columnKey(), 0, 0}, {}, {}};
        m_columnDraft->heights.reserve(m_rows.size());
    }
    ColumnDraft &draft = *m_columnDraft;
    const size_t end = std::min(m_rows.size(), rows == std::numeric_limits<size_t>::max() ? m_rows.size() : draft.next + rows);
    // Rows of one message lie together: it is looked up once for them.
    const ChatMessage *message = nullptr;
    const std::string *messageID = nullptr;
    for (size_t index = draft.next; index < end; ++index) {
        const Row &row = m_rows[index];
        if (!row.isBlock()) continue;
        if (!messageID || *messageID != row.messageID) {
            const auto found = m_messagesByID.find(row.messageID);
            message = found == m_messagesByID.end() ? nullptr : found->second;
            messageID = &row.messageID;
        }
        if (!message || message->isStreaming()) continue;
        ++draft.stamp.count;
        draft.stamp.total += m_heights[index];
        // A picture's height is its file's, which may differ by the next
        // mount; a code block that scrolls sideways may wrap by then.
        if (messageHasImage(*message)) continue;
        if (!columnKeepsRow(row)) continue;
        auto [signature, added] = draft.signatures.try_emplace(row.messageID);
        // The signature the view's blocks of the message were built under.
        if (added) {
            const auto held = m_heldItems.find(row.messageID);
            signature->second = held != m_heldItems.end() && held->second.items ? held->second.signature
                                                                                 : messageRenderSignature(*message, m_mode, m_rowsPaused, false);
        }
        draft.heights[m_rowKeys[index]] = m_heights[index];
    }
    draft.next = end;
    if (end < m_rows.size()) return false;
    // The same key, count and total as the column stored last: nothing to write.
    ColumnDraft done = std::move(*m_columnDraft);
    m_columnDraft.reset();
    if (done.stamp.count == 0 || done.stamp == m_storedColumn || done.heights.empty()) return true;
    m_storedColumn = done.stamp;
    const auto &stored = m_state->transcriptHeightColumn;
    if (stored && stored->key == done.stamp.key && stored->heights == done.heights && stored->signatures == done.signatures) return true;
    m_state->transcriptHeightColumn = AssistantState::HeightColumn{done.stamp.key, std::move(done.heights), std::move(done.signatures)};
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
    m_backfillTimer->stop();
    m_placeholderKeys.clear();
    std::optional<double> screenHeight;
    if (const QScreen *shown = screen()) screenHeight = shown->availableGeometry().height();
    const double budget = LazyWindow::budget(double(viewport()->height()), screenHeight);
    // A row outside the window keeps a height it is known by: the stored
    // column's, or one stored for a row the canvas does not draw.
    const auto known = [&](size_t index) -> std::optional<double> {
        const std::string &key = m_rowKeys[index];
        if (const auto height = columnHeight(index, key)) return height;
        if (!m_state) return std::nullopt;
        const auto stored = m_state->transcriptRowHeights.find(key);
        if (stored == m_state->transcriptRowHeights.end()) return std::nullopt;
        const Row &row = m_rows[index];
        if (row.kind == Row::Kind::Queued || row.kind == Row::Kind::Resume) return stored->second;
        const auto memo = m_rowMemos.find(key);
        if (row.isBlock() && memo != m_rowMemos.end() && std::holds_alternative<CanvasRow::Block>(memo->second.kind)) return stored->second;
        return std::nullopt;
    };
    const auto estimate = [&](size_t index) { return windowRowHeight(index, true); };
    const auto measure = [&](size_t index) { return windowRowHeight(index, false); };
    const double width = textWidth();
    m_window = LazyWindow::build(m_rows.size(), anchor, budget, estimate, measure, anchorOffset);
    if (m_window == LazyWindow::Bounds{}) {
        setScrollerHidden(false);
        return;
    }
    setScrollerHidden(true);
    // A chat that now needs a scroller it did not have measures its window
    // again in the column it will be shown in (the scroller's room narrows it).
    if (textWidth() != width) m_window = LazyWindow::build(m_rows.size(), anchor, budget, estimate, measure, anchorOffset);
    const size_t tail = std::min(m_rows.size(), m_window.tail);
    for (size_t index = 0; index < m_rows.size(); ++index) {
        if (index >= m_window.boundary && index < tail) continue;
        if (!known(index)) m_placeholderKeys.insert(m_rowKeys[index]);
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
    if (m_state && (estimating || !m_placeholderKeys.count(key)))
        if (const auto stored = m_state->transcriptRowHeights.find(key); stored != m_state->transcriptRowHeights.end()) return stored->second;
    const double height = measureRow(index, key);
    // A fallback is no measurement to keep.
    if (m_state && !widthless()) m_state->transcriptRowHeights[key] = height;
    return height;
}

bool TranscriptView::measurePlaceholders(size_t around, double budget)
{
    if (around >= m_rows.size() || !(budget > 0)) return false;
    bool measured = false;
    const auto take = [&](size_t index) {
        const double height = windowRowHeight(index, false);
        const std::string &key = m_rowKeys[index];
        if (m_placeholderKeys.erase(key)) {
            if (m_state) m_state->transcriptRowHeights[key] = std::ceil(height);
            measured = true;
        }
        return std::ceil(height);
    };
    double sum = 0;
    for (size_t index = around + 1; index-- > 0 && sum < budget;) sum += take(index);
    sum = 0;
    for (size_t index = around + 1; index < m_rows.size() && sum < budget; ++index) sum += take(index);
    m_blocksScratch.clear();
    return measured;
}

namespace {

size_t messageContentBytes(const ChatMessage &message)
{
    size_t bytes = 0;
    for (const ContentBlock &block : message.content()) {
        if (const auto *text = block.as<ContentBlock::Text>()) bytes += text->text.size();
        else if (const auto *thinking = block.as<ContentBlock::Thinking>()) bytes += thinking->text.size();
        else if (const auto *result = block.as<ContentBlock::ToolResult>()) bytes += result->content.size();
    }
    return bytes;
}

} // namespace

bool TranscriptView::realisePlaceholder(size_t index, double width)
{
    if (index >= m_rows.size()) return false;
    const std::string &key = m_rowKeys[index];
    if (!m_placeholderKeys.erase(key)) return false;
    CanvasRow row = feedRow(index, width, true);
    // Off screen: its text is set again if it is ever drawn.
    m_canvas->releaseTypeset(key);
    if (m_state) m_state->transcriptRowHeights[key] = std::ceil(row.height);
    m_backfilled.push_back({index, std::move(row)});
    return true;
}

bool TranscriptView::realiseRowsInReach(double reach)
{
    if (m_placeholderKeys.empty() || !m_loaded || m_canvasReloading || m_rows.empty()) return false;
    // Rows the backfill realised since its last refresh take their heights
    // first: they are drawn squashed until then.
    if (!m_backfilled.empty()) relayoutGeometry();
    const auto &feed = m_canvas->feed();
    if (feed.size() != m_rows.size()) return false;
    const double clipY = verticalScrollBar()->value();
    const double local = clipY - m_canvas->bottomOffset();
    const size_t top = m_canvas->rowIndexAt(clipY).value_or(local < 0 ? 0 : m_rows.size() - 1);
    return realiseRowsAround(top, std::max(0.0, local - feed[top].y), reach, double(viewport()->height()) + reach);
}

bool TranscriptView::realiseRowsAround(size_t row, double into, double up, double down)
{
    if (m_placeholderKeys.empty() || !m_loaded || row >= m_rows.size()) return false;
    const auto &feed = m_canvas->feed();
    if (feed.size() != m_rows.size() || m_heights.size() != m_rows.size()) return false;
    const double width = textWidth();
    bool realised = false;
    const auto heightOf = [&](size_t index) {
        if (realisePlaceholder(index, width)) {
            realised = true;
            return m_backfilled.back().second.height;
        }
        return feed[index].height;
    };
    double above = -into;
    for (size_t index = row; index-- > 0 && above < up;) above += heightOf(index);
    double below = -into;
    for (size_t index = row; index < m_rows.size() && below < down; ++index) below += heightOf(index);
    m_blocksScratch.clear();
    if (realised) relayoutGeometry();
    return realised;
}

bool TranscriptView::backfillPending() const { return m_backfillTimer->isActive() || m_backfillDeferred; }

void TranscriptView::startBackfill()
{
    if (m_window.boundary == LazyWindow::none || m_window.spansEverything(m_rows.size())) return;
    m_backfillDeferred = false;
    m_lastBackfillRefresh = monotonicSeconds();
    m_backfillTimer->start(int(LazyWindow::startDelaySeconds * 1000));
}

void TranscriptView::backfillStep()
{
    if (m_resizing) {
        // Taken up again once the resize ends, at the width it ends at.
        m_backfillDeferred = true;
        return;
    }
    if (TabBarGeometry::glideInFlight()) {
        // The tab bar glides a tab into view: its frames go first, and the
        // work waits a step.
        m_backfillTimer->start(int(LazyWindow::stepSeconds * 1000));
        return;
    }
    if (!isVisible()) {
        // A view outside any window takes the work up again when shown.
        m_backfillDeferred = true;
        return;
    }
    // A refresh of the picture is a step of its own, so a step never runs
    // both its budget of rows and the restack of every row after them.
    if (m_backfillRefreshDue) {
        m_backfillRefreshDue = false;
        relayoutGeometry();
        m_backfillTimer->start(int(LazyWindow::stepSeconds * 1000));
        return;
    }
    QElapsedTimer clock;
    clock.start();
    m_inBackfillStep = true;
    const auto stepEnds = qScopeGuard([&] {
        m_inBackfillStep = false;
        m_longestBackfillStep = std::max(m_longestBackfillStep, double(clock.nsecsElapsed()) / 1e6);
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
        if (!realisedAny || !m_placeholderKeys.count(m_rowKeys[index])) return false;
        const auto message = m_messagesByID.find(m_rows[index].messageID);
        return message != m_messagesByID.end() && messageContentBytes(*message->second) > heavyRowBytes;
    };
    // A large read's row waits for its pieces: the step that comes to it
    // asks the workers for them and ends, and a step after they land
    // realises the row in its place, so no step reads the whole output.
    const auto readWaits = [&](size_t index) {
        const std::string &key = m_rowKeys[index];
        if (!m_placeholderKeys.count(key)) return false;
        if (key == m_preparingReadKey) return true;
        if (m_preparedRead && m_preparedRead->rowKey == key && m_preparedRead->dark == m_dark) return false;
        const auto message = m_messagesByID.find(m_rows[index].messageID);
        if (message == m_messagesByID.end() || messageContentBytes(*message->second) <= heavyRowBytes) return false;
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
        if (m_window.tail < m_rows.size()) {
            if (waitsForItsOwnStep(m_window.tail) || readWaits(m_window.tail)) break;
            realise(m_window.tail);
            ++m_window.tail;
        } else if (m_window.boundary >= 1 && m_window.boundary != LazyWindow::none) {
            if (waitsForItsOwnStep(m_window.boundary - 1) || readWaits(m_window.boundary - 1)) break;
            --m_window.boundary;
            realise(m_window.boundary);
        } else {
            break;
        }
        if (clock.nsecsElapsed() >= qint64(LazyWindow::chunkBudgetSeconds * 1e9)) break;
    }
    m_blocksScratch.clear();
    if (m_window.spansEverything(m_rows.size())) {
        // Every row is measured.
        m_window = LazyWindow::Bounds{};
        m_placeholderKeys.clear();
        m_preparedRead.reset();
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
    const double now = monotonicSeconds();
    if (now - m_lastBackfillRefresh > LazyWindow::refreshSeconds) {
        m_lastBackfillRefresh = now;
        m_backfillRefreshDue = true;
    }
    m_backfillTimer->start(int(LazyWindow::stepSeconds * 1000));
}

void TranscriptView::prepareRead(const std::string &rowKey, const std::string &content, const std::string &url)
{
    m_preparingReadKey = rowKey;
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
            if (view->m_preparingReadKey == prepared->rowKey) view->m_preparingReadKey.clear();
            view->m_preparedRead = prepared;
            ++view->m_readsPreparedOnWorkers;
        });
    });
}

std::shared_ptr<TranscriptView::PreparedRead> TranscriptView::takePreparedRead(const std::string &rowKey, const std::string &content,
                                                                               const std::string &url) const
{
    if (!m_preparedRead || m_preparedRead->rowKey != rowKey || m_preparedRead->dark != m_dark || m_preparedRead->url != url
        || m_preparedRead->content != content)
        return nullptr;
    return std::exchange(m_preparedRead, nullptr);
}

std::optional<SavedScroll> TranscriptView::currentPlace() const
{
    const double clipHeight = viewport()->height();
    // A place passed through by a glide or the view's own scroll is not the reader's.
    if (!m_settledInitialPosition || clipHeight <= 1 || m_glideFrom || m_programmaticScroll) return std::nullopt;
    const QScrollBar *bar = verticalScrollBar();
    const double clipY = bar->value();
    SavedScroll place;
    if (clipY >= bar->maximum() - 4) return place;
    const auto row = m_canvas->rowAt(clipY);
    if (!row) return place;
    place.atBottom = false;
    place.rowKey = row->first;
    place.rowOffset = clipY - row->second;
    place.mode = m_mode;
    return place;
}

void TranscriptView::scrollToY(double y)
{
    if (viewport()->height() <= 1) return;
    // The view's own scrolls are not the reader's: they never stop following.
    const bool was = m_programmaticScroll;
    m_programmaticScroll = true;
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(int(std::round(y)));
    m_programmaticScroll = was;
}

double TranscriptView::bottomScrollY() const { return std::max(0, verticalScrollBar()->maximum()); }

bool TranscriptView::isNearBottom() const
{
    const QScrollBar *bar = verticalScrollBar();
    if (bar->maximum() <= 0) return true;
    return bar->value() >= bar->maximum() - followTolerance;
}

void TranscriptView::clipScrolled()
{
    // Any other move of the reader's (keys, a drag) that brings rows still
    // waiting for their heights into view measures them before they show.
    if (!m_programmaticScroll && !m_placeholderKeys.empty()) realiseRowsInReach(0);
    checkUnreadAnchorSeen();
    placeStatusStrip();
    // The held frame cannot scroll: the reader's scroll shows the cells now.
    if (!m_programmaticScroll) m_cellsAwaitCommit = false;
    syncIslandCells();
    fillPendingRows();
    if (m_programmaticScroll || !m_mountSettled) return;
    // The reader scrolled: a running glide stops where it is, and following
    // is decided once for a burst of scroll steps.
    endGlide(false);
    // A step that leaves the end stops following at once, and a card's
    // pending reveal with it: a layout landing before the evaluation (the
    // band growing for a card, a height report) would otherwise take the
    // reader back to the end they just left.
    if (!m_liveScrolling && !isNearBottom()) {
        m_following = false;
        m_awaitingCardBottomReveal = false;
    }
    if (m_followEvalScheduled) return;
    m_followEvalScheduled = true;
    std::weak_ptr<TranscriptView *> weak = m_self;
    QTimer::singleShot(0, this, [weak] {
        if (auto self = weak.lock(); self && *self) (*self)->evaluateFollow();
    });
}

void TranscriptView::evaluateFollow()
{
    if (!m_followEvalScheduled) return;
    m_followEvalScheduled = false;
    if (!m_liveScrolling) m_following = isNearBottom();
    placeStatusStrip();
    checkUnreadAnchorSeen();
}

void TranscriptView::liveScrollWillStart()
{
    endGlide(false);
    m_awaitingCardBottomReveal = false;
    m_liveScrolling = true;
    placeStatusStrip();
}

void TranscriptView::liveScrollDidEnd()
{
    if (!m_liveScrolling) return;
    m_liveScrolling = false;
    m_following = isNearBottom();
    flushDeferredWork();
    if (followActive()) scrollToY(bottomScrollY());
    placeStatusStrip();
}

void TranscriptView::glideToBottom()
{
    m_glideTarget.reset();
    QScrollBar *bar = verticalScrollBar();
    const double target = bottomScrollY();
    double from = bar->value();
    const double clipHeight = viewport()->height();
    // A glide never spans more than 1.25 clip heights: from farther, jump first.
    if (clipHeight * glideSpan < target - from) {
        from = target - glideSpan * clipHeight;
        scrollToY(from);
    }
    if (target - from <= glideFloor) {
        scrollToY(target);
        return;
    }
    startGlide(from);
}

void TranscriptView::startGlide(double from)
{
    m_followHeld = true;
    m_glideFrom = from;
    m_glideStarted = m_clock();
    m_glideTimer->start();
}

void TranscriptView::glideTick()
{
    if (!m_glideFrom) {
        endGlide(true);
        return;
    }
    const double t = std::min((m_clock() - m_glideStarted) / glideDuration, 1.0);
    const double e = (1 - t) * (1 - t) * (1 - t);
    // The end is taken again at every step, so content that grows meanwhile
    // is reached; a glide to a row goes where the row was when it began.
    const double target = m_glideTarget ? std::min(*m_glideTarget, bottomScrollY()) : bottomScrollY();
    scrollToY(*m_glideFrom + (1 - e) * (target - *m_glideFrom));
    if (t >= 1) endGlide(true);
}

void TranscriptView::endGlide(bool settle)
{
    m_glideTimer->stop();
    if (!m_glideFrom) return;
    m_glideFrom.reset();
    m_followHeld = false;
    const std::optional<double> rowTarget = std::exchange(m_glideTarget, std::nullopt);
    if (settle && rowTarget) {
        scrollToY(std::min(*rowTarget, bottomScrollY()));
        m_following = isNearBottom();
        checkUnreadAnchorSeen();
    } else if (settle) {
        m_following = true;
        scrollToY(bottomScrollY());
    }
    placeStatusStrip();
}

void TranscriptView::applyRevealRequest(const std::string &messageID)
{
    m_appliedRevealRequest = messageID;
    // A reader away from the end keeps their place: the request waits as
    // the chat's unread anchor instead.
    bool skipped = m_hasRevealed && verticalScrollBar()->value() < bottomScrollY() - 4;
    if (!skipped) {
        const auto row = replyStartRow(messageID);
        const auto position = row ? m_canvas->rowPosition(m_rowKeys[*row]) : std::nullopt;
        if (!position) {
            skipped = true;
        } else {
            const double target = std::max(0.0, std::min(bottomScrollY(), position->first - anchorOffset()));
            const double from = verticalScrollBar()->value();
            endGlide(false);
            if (std::abs(target - from) <= glideFloor) {
                scrollToY(target);
                m_following = isNearBottom();
            } else {
                m_glideTarget = target;
                startGlide(from);
            }
        }
    }
    std::weak_ptr<TranscriptView *> weak = m_self;
    QTimer::singleShot(0, this, [weak, skipped] {
        auto self = weak.lock();
        if (!self || !*self || !(*self)->m_state) return;
        AssistantState &state = *(*self)->m_state;
        if (skipped) state.setUnreadAnchorID((*self)->m_revealAnchorRequest);
        state.setRevealAnchorRequest(std::nullopt);
    });
}

void TranscriptView::revealRequestChanged()
{
    const auto &request = m_revealAnchorRequest;
    if (!request) {
        m_appliedRevealRequest.reset();
        return;
    }
    // Served once the reader's place is known.
    if (!m_settledInitialPosition || request == m_appliedRevealRequest) return;
    applyRevealRequest(*request);
}

void TranscriptView::setTopInset(double inset)
{
    inset = std::max(0.0, inset);
    if (inset == m_topInset) return;
    m_topInset = inset;
    // The rows start below the chrome; the reader keeps their place.
    if (m_loaded) reloadCanvas(false, std::nullopt);
    placeStatusStrip();
}

double TranscriptView::anchorOffset() const { return m_topInset + m_unreadTopContext; }

void TranscriptView::setBottomInset(double inset)
{
    inset = std::max(0.0, inset);
    if (inset == m_bottomInset) return;
    const double old = m_bottomInset;
    m_bottomInset = inset;
    // A card that came while the reader followed the end keeps the reader
    // there as the room grows for it, even from a little above the end.
    const bool reveal = m_awaitingCardBottomReveal && inset > old + 0.5;
    if (reveal) m_awaitingCardBottomReveal = false;
    // A reader at the end stays there, now clear of the inset.
    if (m_loaded) reloadCanvas(reveal, std::nullopt);
}

void TranscriptView::setStreamingTick(int64_t tick)
{
    if (tick == m_streamingTick) return;
    m_streamingTick = tick;
    if (!m_state || m_state->messages().empty()) return;
    m_dirtyMessages.insert(m_state->messages().back()->id());
    scheduleReload();
}

void TranscriptView::setAwaitingCardID(std::optional<std::string> id)
{
    if (id == m_awaitingCardID) return;
    m_awaitingCardBottomReveal = !m_awaitingCardID && id && m_following && !m_followHeld && !m_liveScrolling;
    m_awaitingCardID = std::move(id);
}

std::optional<double> TranscriptView::lastRowBottom() const
{
    const std::vector<CanvasRow> &feed = m_canvas->feed();
    if (feed.empty()) return std::nullopt;
    const auto position = m_canvas->rowPosition(feed.back().key);
    if (!position) return std::nullopt;
    return m_canvas->mapTo(viewport(), QPointF(0, position->first + position->second)).y();
}

void TranscriptView::reloadCanvas(bool force, const std::optional<RowPin> &givenPin)
{
    m_reloadScheduled = false;
    // A window no one can see reloads once it is back, as these asked; the
    // commit of a swap already under way is never put off.
    if (m_settledInitialPosition && !m_canvasSwapCommitting && isVisible() && isWindowObscured()) {
        m_reloadDeferred = true;
        m_deferredForce = m_deferredForce || force;
        if (givenPin) m_deferredPin = givenPin;
        return;
    }
    m_settledRows.clear();
    // Rows the backfill measured are remembered by their memos: the new
    // feed takes them from there.
    m_backfilled.clear();
    ++m_rowsGeneration;
    // A view not on screen has no viewport to measure for; showing it reloads.
    if (!isVisible()) return;
    QElapsedTimer reloadClock;
    reloadClock.start();
    // A message of the user's that this view has not seen starts a new turn.
    bool newUserTurn = false;
    if (m_state && !m_state->messages().empty()) {
        const ChatMessage &last = *m_state->messages().back();
        newUserTurn = m_loaded && last.role() == Role::User && !m_knownMessageIDs.count(last.id());
    }
    if (m_state) {
        m_knownMessageIDs.clear();
        for (const auto &message : m_state->messages()) m_knownMessageIDs.insert(message->id());
    }
    QScrollBar *bar = verticalScrollBar();
    const double clipHeight = viewport()->height();
    const double clipY = bar->value();
    const double frameHeight = m_loaded ? m_canvas->height() : 0;
    // A reader dragging a selection is never at the bottom: the text under
    // the pointer stays where it is though the drag began at the end.
    const bool atBottom =
        force || (!m_canvas->selectionDragging() && (frameHeight < 1 || clipY >= std::max(frameHeight - clipHeight, 0.0) - 4));
    const bool initial = isVisible() && clipHeight > 1 && !m_settledInitialPosition;

    // The mode, the reading size and whether a card holds the turn, as the screen gives them.
    m_mode = m_modeInput;
    m_rowsPaused = m_paused;
    const double bodySize = m_bodySizeInput;
    MessageRow::setRhythmSize(bodySize + 2);
    // The gaps between a message's blocks are set in lines of the reading
    // size: a new size builds them again.
    if (m_heldRhythm != bodySize + 2) {
        m_heldRhythm = bodySize + 2;
        m_heldItems.clear();
    }
    m_canvas->setBodySize(bodySize + 2);
    // A new layout drops what live cells reported under the old one.
    if (std::string layout = std::to_string(measureWidth()) + "|" + std::to_string(bodySize) + "|" + std::to_string(int(m_mode)) + (m_dark ? "|d" : "|l");
        layout != m_measureLayoutKey) {
        m_measureLayoutKey = std::move(layout);
        m_blockShapes.clear();
        m_measuredBump.clear();
        ++m_measureGeneration;
    }
    // The heights the chat keeps by row key hold for one column width, mode
    // and reading size: a new layout puts them aside and measures its rows
    // anew, and a change back to the layout before takes those up again.
    const auto rowHeightsKey = [&](double column) {
        return std::to_string(std::lround(column)) + "|" + std::string(rawValue(m_mode)) + "|" + std::to_string(bodySize);
    };
    if (m_state && !widthless())
        if (std::string key = rowHeightsKey(textWidth()); key != m_state->transcriptRowHeightKey) {
            std::optional<AssistantState::RowHeights> previous = std::exchange(m_state->transcriptRowHeightsPrev, std::nullopt);
            if (!m_state->transcriptRowHeights.empty())
                m_state->transcriptRowHeightsPrev =
                    AssistantState::RowHeights{std::move(m_state->transcriptRowHeightKey), std::move(m_state->transcriptRowHeights)};
            m_state->transcriptRowHeights = previous && previous->key == key ? std::move(previous->heights) : std::map<std::string, double>();
            m_state->transcriptRowHeightKey = std::move(key);
        }

    // The row under the top edge, taken before the rows change.
    std::optional<RowPin> pin;
    if (initial) {
        if (m_state && m_state->savedScroll.rowKey)
            pin = rowPin(*m_state->savedScroll.rowKey, m_state->savedScroll.rowOffset, m_state->savedScroll.mode.value_or(m_mode));
    } else if (givenPin) {
        pin = givenPin;
    } else if (!atBottom || (m_measuredMode && *m_measuredMode != m_mode)) {
        if (const auto row = m_canvas->rowAt(clipY)) pin = rowPin(row->first, clipY - row->second, m_mode);
    }

    m_rows.clear();
    m_rowKeys.clear();
    m_rowIndexByKey.clear();
    m_messagesByID.clear();
    m_blocksScratch.clear();
    m_laidTailShape = 0;
    if (m_state) {
        for (const auto &message : m_state->messages()) {
            m_messagesByID[message->id()] = message.get();
            appendRows(*message, m_rows);
        }
        if (!m_state->messages().empty()) m_laidTailShape = blockShapeHash(blockItems(*m_state->messages().back()));
        appendTrailingRows(m_rows);
    }
    for (auto it = m_heldItems.begin(); it != m_heldItems.end();) {
        if (!it->second.used) {
            it = m_heldItems.erase(it);
        } else {
            it->second.used = false;
            ++it;
        }
    }
    for (size_t index = 0; index < m_rows.size(); ++index) {
        m_rowKeys.push_back(m_rows[index].key());
        m_rowIndexByKey.emplace(m_rowKeys.back(), index);
    }
    m_queuedSignatures.clear();
    for (size_t tail = trailingRowsStart(), index = tail; index < m_rows.size(); ++index)
        if (m_rows[index].kind == Row::Kind::Queued)
            if (const PendingMessage *message = queuedMessage(m_rows[index].messageID))
                m_queuedSignatures[m_rowKeys[index]] = queuedSignature(*message, index == tail);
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
    if (m_measuredWidth == 0 && width > 1 && !m_rows.empty()) {
        // A chat opening at a saved place measures around that row, so the
        // place is taken among real heights.
        m_measuredWidth = width;
        const auto anchor = initial ? resolved() : std::nullopt;
        rebuildLazyWindow(anchor ? std::optional<size_t>(anchor->row) : std::nullopt, anchor ? anchor->offset : 0);
        startBackfill();
    } else if (((m_measuredMode && *m_measuredMode != m_mode) || std::exchange(m_measureWindowNext, false)) && width > 1 && !m_rows.empty()) {
        const auto anchor = atBottom && !givenPin ? std::nullopt : resolved();
        rebuildLazyWindow(anchor ? std::optional<size_t>(anchor->row) : std::nullopt, anchor ? anchor->offset : 0);
        startBackfill();
    } else {
        // Rows that left drop their pending measurement.
        for (auto it = m_placeholderKeys.begin(); it != m_placeholderKeys.end();)
            it = m_rowIndexByKey.count(*it) ? std::next(it) : m_placeholderKeys.erase(it);
        // A saved place met only now, in a window measured before the
        // viewport had a height, is taken among the real heights of the
        // rows it shows.
        if (initial && !m_placeholderKeys.empty())
            if (const auto anchor = resolved())
                measurePlaceholders(anchor->row, std::max(0.0, anchor->offset) + LazyWindow::budget(clipHeight, std::nullopt));
    }
    m_measuredMode = m_mode;

    // The window's scroller may have changed the column's width. The
    // window measured its rows in the column they are shown in: the kept
    // heights are that column's.
    const double feedWidth = textWidth();
    if (m_state && !m_state->transcriptRowHeightKey.empty() && feedWidth != width && feedWidth > 1)
        m_state->transcriptRowHeightKey = rowHeightsKey(feedWidth);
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
        if (m_window.boundary == LazyWindow::none && index + 1 < m_rows.size() && feedWidth > 1
            && double(measuring.nsecsElapsed()) / 1e6 > measureBudgetMilliseconds) {
            const auto anchor = atBottom && !givenPin ? std::nullopt : resolved();
            rebuildLazyWindow(anchor ? std::optional<size_t>(anchor->row) : std::nullopt, anchor ? anchor->offset : 0);
            startBackfill();
            if (m_window.boundary == LazyWindow::none) continue;
            feed.clear();
            built.clear();
            index = size_t(-1);
        }
    }
    const auto buildNear = [&](std::vector<CanvasRow> &rows, double top, double bottom) {
        auto it = std::partition_point(rows.begin(), rows.end(), [&](const CanvasRow &row) { return row.y + row.height < top; });
        for (; it != rows.end() && it->y <= bottom; ++it) {
            if (!std::holds_alternative<CanvasRow::Pending>(it->kind) || m_placeholderKeys.count(it->key)) continue;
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
    // A reload while an earlier one waits for its cells shows them at once.
    const bool swapWaiting = m_canvasSwapPending;
    // This reload shows whatever cells wait, at once.
    const bool showAtOnce = swapWaiting || m_canvasSwapCommitting;
    m_cellsAwaitCommit = false;
    const bool mayHold = !initial && m_loaded && m_settledInitialPosition && !showAtOnce && m_canvas->hasDrawn();
    // The cells are synced once, for the feed and place this reload settles on.
    m_canvasReloading = true;
    applyFeed(std::move(feed), pin, placement, clipY, mayHold, buildNear);
    built.clear();
    for (auto it = m_rowMemos.begin(); it != m_rowMemos.end();) {
        if (!it->second.used) {
            m_exactProseHeights.erase(it->first);
            it = m_rowMemos.erase(it);
        } else {
            it->second.used = false;
            ++it;
        }
    }
    m_blocksScratch.clear();
    m_blocks->sweep([this](const std::string &row) { return m_rowIndexByKey.count(row) > 0; });
    for (auto it = m_proseTexts.begin(); it != m_proseTexts.end();) {
        if (!it->second.used) {
            it = m_proseTexts.erase(it);
        } else {
            it->second.used = false;
            ++it;
        }
    }
    if (initial) {
        m_settledInitialPosition = true;
        m_following = isNearBottom();
    } else if (newUserTurn) {
        // The user sent a message: the view goes to the end, gliding from afar.
        m_following = true;
        if (verticalScrollBar()->value() < bottomScrollY() - 4) glideToBottom();
    } else if (followActive() && !givenPin) {
        scrollToY(bottomScrollY());
    }
    storeHeightColumn();
    m_feedSettings = feedSettings();
    m_fullReload = false;
    m_dirtyMessages.clear();
    ++m_fullReloads;
    // The anchor's step reveals the first placement; a reveal request
    // waiting since before it is served after it.
    afterRowsChanged();
    if (initial) revealRequestChanged();
    placeStatusStrip();
    m_canvasReloading = false;
    // At the first placement the cells are put in place before the canvas
    // ever drew; while they are not ready the whole canvas stays unseen,
    // so the chat never shows a frame without them.
    syncIslandCells(showAtOnce, initial);
    if (initial && !m_canvas->preparedIslands().empty()) {
        m_canvasSwapPending = true;
        m_canvas->setAlphaValue(0);
    }
    // Cells new to the canvas wait unseen: a turn later the same reload runs
    // again, with the heights they reported meanwhile, and shows them.
    if (m_canvasSwapPending && !showAtOnce) {
        m_cellsAwaitCommit = true;
        std::weak_ptr<TranscriptView *> weak = m_self;
        QTimer::singleShot(0, this, [weak, force, givenPin] {
            if (const auto self = weak.lock(); self && *self) (*self)->commitCanvasSwap(force, givenPin);
        });
    }
    fillPendingRows();
    const double elapsed = double(reloadClock.nsecsElapsed()) / 1e6;
    m_lastReloadMilliseconds = elapsed;
    m_longestReloadMilliseconds = std::max(m_longestReloadMilliseconds, elapsed);
}

void TranscriptView::fillPendingRows()
{
    // A reload on its way builds these rows from the chat as it is now.
    if (!m_canvas || m_canvasReloading || !m_loaded || m_reloadScheduled) return;
    const auto &feed = m_canvas->feed();
    const double clipHeight = viewport()->height();
    std::vector<size_t> near = m_canvas->pendingRowsNear(double(verticalScrollBar()->value()), clipHeight, std::max(clipHeight, canvasContentMargin));
    // Rows still waiting for their measurement are the backfill's.
    std::erase_if(near, [&](size_t index) { return index >= m_rows.size() || feed[index].key != m_rowKeys[index] || m_placeholderKeys.count(m_rowKeys[index]); });
    const size_t batch = std::min(near.size(), canvasFillBudget);
    if (batch < near.size() && !m_canvasFillFollowUpScheduled) {
        m_canvasFillFollowUpScheduled = true;
        std::weak_ptr<TranscriptView *> weak = m_self;
        QTimer::singleShot(0, this, [weak] {
            const auto self = weak.lock();
            if (!self || !*self) return;
            (*self)->m_canvasFillFollowUpScheduled = false;
            if ((*self)->m_canvas) (*self)->fillPendingRows();
        });
    }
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
    m_blocksScratch.clear();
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

// A settled prose run that a delta left as it was: the same chunks in the same place.
bool TranscriptView::sameSettledRun(const SettledRunRow &before, const MessageBlockItem &now)
{
    const auto *run = now.block.as<MessageBlock::ProseRun>();
    return run && run->chunks && before.chunks == run->chunks && before.gap == now.gapBefore && before.continues == now.continuesRunAbove;
}

bool TranscriptView::rowRealised(size_t index) const
{
    return m_window.boundary == LazyWindow::none || (index >= m_window.boundary && index < std::min(m_window.tail, m_rows.size()));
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
        if (m_state && m_rows[index].kind == Row::Kind::Queued) m_state->transcriptRowHeights[key] = row.height;
        return row;
    }
    if (m_rows[index].kind == Row::Kind::Status) {
        // The row keeps the strip's place; the canvas draws a resting
        // glyph only once the turn no longer runs.
        row.kind = statusKind();
        row.height = widthless() ? statusRowFallbackHeight : statusTopPadding() + statusStripHeight;
        return row;
    }
    if (m_placeholderKeys.count(key)) {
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
        if (const auto message = m_messagesByID.find(m_rows[index].messageID);
            message != m_messagesByID.end() && message->second->isStreaming()) {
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
    if (const auto memo = m_rowMemos.find(key);
        realised && memo != m_rowMemos.end() && memo->second.sameStamp(stamp) && wrapHolds(memo->second)) {
        if (!deferred) row.kind = memo->second.kind;
        row.height = memo->second.height;
        memo->second.used = true;
    } else if (context || (context = rowContext(index))) {
        const bool timed = perfLogEnabled();
        QElapsedTimer took;
        if (timed) took.start();
        row.kind = canvasKind(*context);
        std::optional<double> known = realised ? std::nullopt : columnHeight(index, key);
        // A row a live cell shows, outside the window, takes the height
        // stored for it; the cell reports its own once it is shown.
        if (!realised && !known && m_state && std::holds_alternative<CanvasRow::Block>(row.kind))
            if (const auto stored = m_state->transcriptRowHeights.find(key); stored != m_state->transcriptRowHeights.end()) known = stored->second;
        row.height = known ? *known : widthless() ? blockRowFallbackHeight : rowHeight(key, row.kind, width);
        if (timed && std::holds_alternative<CanvasRow::Block>(row.kind)) noteHostedMeasure(index, key, double(took.nsecsElapsed()) / 1e6, row.height);
        // A streaming tail shows what the reveal let out, and streaming
        // code grows: they are routed every time. A code row keeps the wrap
        // key its memo is checked against, since the process-wide wrap
        // state says nothing when it changes.
        const MessageBlock::Kind block = context->block.kind();
        tail = block == MessageBlock::Kind::StreamingTail;
        if (realised && block != MessageBlock::Kind::StreamingTail && block != MessageBlock::Kind::StreamingCode) {
            RowMemo &memo = m_rowMemos[key];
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
    if (!tail && !m_streamingRenders.empty()) m_streamingRenders.erase(key);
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
    for (const std::string &id : m_dirtyMessages)
        if (id != last.id()) return false;
    if (m_window.boundary != LazyWindow::none || !m_placeholderKeys.empty() || m_heights.size() != m_rows.size()) return false;
    if (m_mode != m_modeInput || m_rowsPaused != m_paused) return false;
    if (!(feedSettings() == m_feedSettings)) return false;
    m_dirtyMessages.clear();
    ++m_rowsGeneration;
    // The rows after the messages are made again with the last message's.
    size_t first = trailingRowsStart();
    while (first > 0 && m_rows[first - 1].messageID == last.id()) --first;
    const size_t oldCount = m_rows.size() - first;
    m_messagesByID[last.id()] = &last;
    m_blocksScratch.clear();
    // The settled paragraphs of a streaming reply keep their blocks from one
    // delta to the next: their rows stay as they are, and only the rows from
    // the first block that changed are made again, so a delta costs what
    // the reply's end costs however long the reply has grown.
    const std::vector<MessageBlockItem> &items = blockItems(last);
    m_laidTailShape = blockShapeHash(items);
    if (m_settledRowsOf != last.id()) m_settledRows.clear();
    m_settledRowsOf = last.id();
    // The items that stayed since the last refresh keep their rows unread;
    // the walk checks only those after them.
    HeldItems &held = m_heldItems[last.id()];
    size_t kept = std::min({m_settledRows.size(), items.size(), held.unchangedSinceRefresh});
    held.unchangedSinceRefresh = std::numeric_limits<size_t>::max();
    while (kept < m_settledRows.size() && kept < items.size() && first + kept < m_rows.size() && sameSettledRun(m_settledRows[kept], items[kept])) {
        const Row &row = m_rows[first + kept];
        if (!row.isBlock() || row.member || row.index != int(kept)) break;
        ++kept;
    }
    m_settledRows.resize(kept);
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
    const double width = textWidth();
    std::vector<CanvasRow> rows;
    rows.reserve(m_rows.size() - keep);
    QElapsedTimer measuring;
    measuring.start();
    for (size_t index = keep; index < m_rows.size(); ++index) {
        rows.push_back(feedRow(index, width, true));
        m_heights.push_back(rows.back().height);
        // The new rows take longer than a frame to measure and many are
        // left: a reload measures a window of them and leaves the rest to
        // the backfill. A few rows left are cheaper measured here than the
        // reload that would build every row again.
        if (m_rows.size() - index > liveWindowRows && double(measuring.nsecsElapsed()) / 1e6 > measureBudgetMilliseconds) {
            m_measureWindowNext = true;
            m_fullReload = true;
            reloadCanvas(false, std::nullopt);
            return true;
        }
    }
    for (size_t index = kept; index < items.size() && first + index < m_rows.size(); ++index) {
        const Row &row = m_rows[first + index];
        if (!row.isBlock() || row.member || row.index != int(index)) break;
        // A closed block of code keeps its row while the blocks before and
        // at it stay as they were; it has no chunks to be known again by.
        if (items[index].block.as<MessageBlock::Code>()) {
            m_settledRows.push_back({nullptr, items[index].gapBefore, items[index].continuesRunAbove});
            continue;
        }
        const auto *run = items[index].block.as<MessageBlock::ProseRun>();
        if (!run || !run->chunks) break;
        m_settledRows.push_back({run->chunks, items[index].gapBefore, items[index].continuesRunAbove});
    }
    m_blocksScratch.clear();
    spliceFeed(keep, oldCount - kept, std::move(rows));
    ++m_inPlaceRefreshes;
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
    const bool was = m_programmaticScroll;
    m_programmaticScroll = true;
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
    m_programmaticScroll = was;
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
    if (left) {
        for (const std::string &key : *left)
            if (!m_rowIndexByKey.count(key)) {
                m_revealedLengths.erase(key);
                m_streamingRenders.erase(key);
            }
    } else {
        for (auto it = m_revealedLengths.begin(); it != m_revealedLengths.end();)
            it = m_rowIndexByKey.count(it->first) ? std::next(it) : m_revealedLengths.erase(it);
        for (auto it = m_streamingRenders.begin(); it != m_streamingRenders.end();)
            it = m_rowIndexByKey.count(it->first) ? std::next(it) : m_streamingRenders.erase(it);
    }
    if (!m_adoptedTails && m_loaded) {
        m_adoptedTails = true;
        bool shown = false;
        for (const auto &[key, render] : m_streamingRenders) {
            if (m_revealedLengths[key] < render.bridged.size()) shown = true;
            m_revealedLengths[key] = int(render.bridged.size());
        }
        if (shown) {
            std::vector<size_t> rows;
            for (const auto &[key, render] : m_streamingRenders)
                if (const auto found = m_rowIndexByKey.find(key); found != m_rowIndexByKey.end()) rows.push_back(found->second);
            for (size_t index : rows) spliceFeed(index, 1, {feedRow(index, textWidth(), true)});
            m_blocksScratch.clear();
        }
    }
    startRevealTimer();
    if (m_state && !m_state->proseFindEngine->matches().empty()) applyFindHighlights();
    unreadAnchorStep();
}

void TranscriptView::startRevealTimer()
{
    if (m_revealTimer->isActive()) return;
    for (const auto &[key, render] : m_streamingRenders) {
        const auto shown = m_revealedLengths.find(key);
        if (shown == m_revealedLengths.end() || shown->second < render.bridged.size()) {
            m_nextRevealStep = m_clock() + revealInterval;
            m_revealTimer->start();
            return;
        }
    }
}

bool TranscriptView::revealRunning() const { return m_revealTimer->isActive(); }

int TranscriptView::revealedLength(const std::string &key) const
{
    const auto found = m_revealedLengths.find(key);
    return found == m_revealedLengths.end() ? 0 : found->second;
}

void TranscriptView::setMode(TranscriptMode mode)
{
    if (mode == m_modeInput) return;
    m_modeInput = mode;
    // Every row is built again at the new detail level.
    if (!m_loaded) return;
    m_fullReload = true;
    scheduleReload();
}

void TranscriptView::setBodySize(double size)
{
    if (size == m_bodySizeInput || !(size > 0)) return;
    m_bodySizeInput = size;
    // Every row is measured again at the new size.
    if (!m_loaded) return;
    m_fullReload = true;
    scheduleReload();
}

void TranscriptView::setQueue(Queue queued, bool held)
{
    if (queued && queued->empty()) queued.reset();
    const auto sameMessages = [](const Queue &a, const Queue &b) {
        if (!a || !b) return !a == !b;
        return std::equal(a->begin(), a->end(), b->begin(), b->end(), [](const PendingMessage &x, const PendingMessage &y) {
            return x.id == y.id && x.text == y.text && x.selection == y.selection && x.images.size() == y.images.size()
                && std::equal(x.images.begin(), x.images.end(), y.images.begin(),
                              [](const AssistantAttachment &p, const AssistantAttachment &q) { return p.id == q.id && p.data.size() == q.data.size(); });
        });
    };
    if (held == m_queueHeld && sameMessages(queued, m_queued)) return;
    m_queued = std::move(queued);
    m_queueHeld = held;
    // Only the rows of the queue (and the status row's padding) follow it.
    refreshQueueRows();
    placeStatusStrip();
}

void TranscriptView::setPendingUnreadAnchor(std::optional<std::string> id)
{
    if (id == m_pendingUnreadAnchor) return;
    m_pendingUnreadAnchor = std::move(id);
    unreadAnchorStep();
}

void TranscriptView::setRevealAnchorRequest(std::optional<std::string> id)
{
    if (id == m_revealAnchorRequest) return;
    m_revealAnchorRequest = std::move(id);
    revealRequestChanged();
}

void TranscriptView::setWindowKey(bool key)
{
    if (key == m_windowKey) return;
    m_windowKey = key;
    // An unread reply on screen is seen once its window comes to the front.
    if (key) checkUnreadAnchorSeen();
}

void TranscriptView::setPaneActive(bool active)
{
    if (active == m_paneActive) return;
    m_paneActive = active;
    if (active) checkUnreadAnchorSeen();
}

void TranscriptView::setSelectionDrop(int count)
{
    // The first count is where the chat stands; each later one drops the selection.
    const bool drop = m_selectionDrop && *m_selectionDrop != count;
    m_selectionDrop = count;
    if (drop) m_canvas->setSelection(std::nullopt, std::nullopt);
}

void TranscriptView::setFullWidth(bool full)
{
    if (full == m_fullWidth) return;
    m_fullWidth = full;
    if (!m_loaded) return;
    m_fullReload = true;
    scheduleReload();
}

void TranscriptView::setResizing(bool resizing)
{
    if (resizing == m_resizing) return;
    m_resizing = resizing;
    if (!resizing && m_backfillDeferred && isVisible()) startBackfill();
}

void TranscriptView::setResponding(bool responding)
{
    if (responding == m_responding) return;
    m_responding = responding;
    startRevealTimer();
    refreshStatusRow();
    placeStatusStrip();
    // The resume row shows only while no turn runs.
    refreshQueueRows();
    placeStatusStrip();
}

void TranscriptView::setPaused(bool paused)
{
    if (paused == m_paused) return;
    m_paused = paused;
    refreshStatusRow();
    placeStatusStrip();
    // While a card holds the turn no text of the reply is still arriving:
    // its last paragraph is drawn settled and whole, and streams again
    // once the card is answered.
    if (!m_loaded) return;
    m_fullReload = true;
    scheduleReload();
}

void TranscriptView::setWorkingInBackground(bool working)
{
    if (working == m_workingInBackground) return;
    m_workingInBackground = working;
    refreshStatusRow();
    placeStatusStrip();
}

bool TranscriptView::turnIsLive() const
{
    if (!m_state || paused()) return false;
    if (m_responding) return true;
    if (m_statusMessageID)
        if (const auto status = m_messagesByID.find(*m_statusMessageID); status != m_messagesByID.end() && status->second->isStreaming())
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
    // A little slack keeps a timer that fires a hair early from skipping.
    const double now = m_clock();
    if (now < m_nextRevealStep - revealSlack) return;
    m_nextRevealStep = now + revealInterval;
    revealTick();
}

void TranscriptView::revealTick()
{
    ++m_revealTicks;
    // Out of step, or nobody to see it: no progress this tick.
    if (m_heights.size() != m_rows.size() || isWindowObscured() || !m_loaded) return;
    constexpr int largestBacklog = 2000;
    constexpr int stepDivisor = 20;
    const bool live = turnIsLive();
    std::vector<size_t> changed;
    bool pending = false;
    for (auto entry = m_streamingRenders.begin(); entry != m_streamingRenders.end();) {
        const std::string &key = entry->first;
        const QString &full = entry->second.bridged;
        const auto index = m_rowIndexByKey.find(key);
        if (index == m_rowIndexByKey.end() || index->second >= m_rows.size()) {
            ++entry;
            continue;
        }
        const int target = int(full.size());
        const int shown = std::min(revealedLength(key), target);
        // The hidden backlog never exceeds 2,000 units: older text shows at once.
        const int floor = std::max(shown, target - largestBacklog);
        const int remaining = target - floor;
        if (remaining <= 0) {
            ++entry;
            continue;
        }
        const auto context = rowContext(index->second);
        if (!context || context->block.kind() != MessageBlock::Kind::StreamingTail) {
            // A tail that settled shows whole; should its row turn into a
            // tail again, drawing it makes the entry anew.
            entry = m_streamingRenders.erase(entry);
            continue;
        }
        int step = (remaining + stepDivisor - 1) / stepDivisor;
        if (!live) step *= 4;
        step = std::max(1, std::min(step, remaining));
        const int end = floor + step;
        int length = end;
        if (end < target) {
            // Cut back to just after the last space, tab or line feed in the step.
            for (int at = end - 1; at >= floor; --at) {
                const QChar c = full.at(at);
                if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
                    length = at + 1;
                    break;
                }
            }
        }
        m_revealedLengths[key] = length;
        changed.push_back(index->second);
        if (length < target) pending = true;
        ++entry;
    }
    if (!changed.empty()) {
        const double width = textWidth();
        for (size_t index : changed) {
            CanvasRow row = feedRow(index, width, true);
            m_heights[index] = row.height;
            spliceFeed(index, 1, {std::move(row)});
        }
    }
    m_blocksScratch.clear();
    // A live turn keeps the timer for its next burst.
    if (!pending && !live) m_revealTimer->stop();
}

void TranscriptView::applyFeed(std::vector<CanvasRow> feed, const std::optional<RowPin> &pin, Placement placement, double clipY, bool mayHold,
                               const BuildNear &buildNear)
{
    const double clipHeight = viewport()->height();
    m_heights.clear();
    // The chrome over the view's top is the room before the first row:
    // the transcript's start scrolls clear of it.
    double y = m_topInset;
    for (CanvasRow &row : feed) {
        row.y = y;
        y += row.height;
        m_heights.push_back(row.height);
    }
    m_appliedQueueInset = queueRowsInset();
    // The rows' heights end the content; below them lies only the chrome's
    // inset (and the queue's room), which the end scrolls clear of.
    const double contentHeight = y + m_bottomInset + m_appliedQueueInset;
    const double bottomOffset = std::max(clipHeight - contentHeight, 0.0);
    const double bottomTarget = std::max(std::max(contentHeight, clipHeight) - clipHeight, 0.0);

    // Where the viewport goes: the saved place at the first placement, a
    // pinned row, the bottom for a reader who was there, else the row that
    // was under the top edge.
    const auto pinned = [&]() -> std::optional<double> {
        const auto row = pin ? resolvePin(*pin, m_mode, m_rowKeys, m_rowIndexByKey) : std::nullopt;
        if (!row) return std::nullopt;
        std::vector<double> heights = m_heights;
        heights.insert(heights.begin(), m_topInset);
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

    const bool was = m_programmaticScroll;
    m_programmaticScroll = true;
    m_canvas->setFeed(std::move(feed), contentHeight, textWidth(), clipHeight);
    m_canvas->resize(viewport()->width(), int(std::ceil(std::max(contentHeight, clipHeight))));
    verticalScrollBar()->setRange(0, int(std::ceil(std::max(contentHeight, clipHeight) - clipHeight)));
    scrollToY(target);
    m_programmaticScroll = was;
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
        const auto found = m_islandCells.find(row.key);
        if (found == m_islandCells.end() || found->second->isHidden() || found->second->parentWidget() != m_canvas) return true;
        // A live code cell kept for a row that is no longer code gives way
        // to a cell of its own, new to the canvas like any other.
        const auto *hosted = std::get_if<CanvasRow::Hosted>(&feed[row.index].kind);
        if (dynamic_cast<const CodeRowCell *>(found->second) && !(hosted && hosted->code)) return true;
    }
    return false;
}

void TranscriptView::holdFrame()
{
    if (m_heldFrame) return;
    auto *frame = new HeldFrame(viewport()->grab(), viewport());
    frame->setGeometry(viewport()->rect());
    frame->show();
    frame->raise();
    m_heldFrame = frame;
    m_canvasSwapPending = true;
}

void TranscriptView::commitCanvasSwap(bool force, const std::optional<RowPin> &pin)
{
    m_canvasSwapPending = false;
    m_cellsAwaitCommit = false;
    if (!m_canvas) return;
    m_canvasSwapCommitting = true;
    if (m_loaded && isVisible() && m_canvas->feed().size() == m_rows.size() && m_heights.size() == m_rows.size()) {
        // The held reload built every row; since then only the new cells
        // reported their heights (anything else that changed asked for a
        // reload of its own). Those rows restack in place, the reader held
        // where the held reload put them, and the cells show.
        takeReportedHeights();
        relayoutGeometry();
        syncIslandCells(true);
    } else {
        m_fullReload = true;
        reloadCanvas(force, pin);
    }
    m_canvasSwapCommitting = false;
    // The commit shows what it brought even where its reload could not
    // run (a view no longer shown): nothing stays behind the held frame.
    m_canvasSwapPending = true;
    endCanvasSwap();
}

void TranscriptView::endCanvasSwap()
{
    m_cellsAwaitCommit = false;
    if (!m_canvasSwapPending) return;
    m_canvasSwapPending = false;
    if (QWidget *frame = std::exchange(m_heldFrame, nullptr)) {
        frame->hide();
        frame->deleteLater();
    }
    m_canvas->setAlphaValue(1);
}

std::vector<QueuedBubbleView *> TranscriptView::queuedBubbles() const
{
    std::vector<QueuedBubbleView *> cells;
    const size_t tail = trailingRowsStart();
    for (size_t index = tail; index < m_rows.size(); ++index)
        if (m_rows[index].kind == Row::Kind::Queued)
            if (const auto found = m_islandCells.find(m_rowKeys[index]); found != m_islandCells.end())
                if (const auto *cell = dynamic_cast<TranscriptCell *>(found->second))
                    if (auto *bubble = dynamic_cast<QueuedBubbleView *>(cell->widget())) cells.push_back(bubble);
    return cells;
}

QueuedResumeRowView *TranscriptView::resumeRow() const
{
    const auto found = m_islandCells.find("resume");
    if (found == m_islandCells.end()) return nullptr;
    const auto *cell = dynamic_cast<TranscriptCell *>(found->second);
    return cell ? dynamic_cast<QueuedResumeRowView *>(cell->widget()) : nullptr;
}

const PendingMessage *TranscriptView::queuedMessage(const std::string &id) const
{
    if (!m_queued) return nullptr;
    for (const PendingMessage &message : *m_queued)
        if (message.id == id) return &message;
    return nullptr;
}

bool TranscriptView::hasVisibleQueue() const { return m_queued && !m_queued->empty(); }

bool TranscriptView::resumeShown() const { return m_queueHeld && hasVisibleQueue() && !m_responding; }

double TranscriptView::queueRowsInset() const
{
    // Queued messages without a status row under them keep its room.
    return hasVisibleQueue() && !statusMessageID() ? queuedInset : 0;
}

void TranscriptView::setStatusMessageID(std::optional<std::string> id)
{
    if (id == m_statusMessageID) return;
    m_statusMessageID = std::move(id);
    // The status row comes, goes or moves to another message; the reload
    // places the strip over it.
    if (!m_loaded) return;
    m_fullReload = true;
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
    if (m_queued)
        for (const PendingMessage &message : *m_queued) rows.push_back({message.id, 0, std::nullopt, Row::Kind::Queued});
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

std::string TranscriptView::queuedSignature(const PendingMessage &message, bool next)
{
    const QString text = QString::fromStdString(message.text);
    return std::to_string(message.images.size()) + "|" + std::to_string(text.size()) + ":" + std::to_string(qHash(text)) + "|"
        + (next ? "true" : "false");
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
        const std::string &signature = signatures[key] = queuedSignature(*message, index == 0);
        if (const auto stored = m_queuedSignatures.find(key); stored != m_queuedSignatures.end() && stored->second != signature) {
            m_state->transcriptRowHeights.erase(key);
            retireIslandCell(key);
            changed = true;
        }
    }
    m_queuedSignatures = std::move(signatures);
    const bool insetChanged = queueRowsInset() != m_appliedQueueInset;
    const bool inStep = m_heights.size() == m_rows.size() && m_canvas->feed().size() == m_rows.size() && m_window.boundary == LazyWindow::none;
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
    ++m_rowsGeneration;
    spliceFeed(tail, oldCount, std::move(feed));
    afterRowsChanged(&left);
}

void TranscriptView::relayoutGeometry()
{
    // Rows the backfill measured since the last picture take their kind
    // and height in place; everything else stays as it is, and so does the
    // reader. The rows after the first that moved are restacked, nothing
    // is built or set again.
    std::vector<std::pair<size_t, CanvasRow>> measured = std::exchange(m_backfilled, {});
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
    const bool was = m_programmaticScroll;
    m_programmaticScroll = true;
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
    m_programmaticScroll = was;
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
    m_blocksScratch.clear();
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
    m_fullReload = true;
    reloadCanvas(false, pin);
    return true;
}

void TranscriptView::forgetToggledBubbleHeights()
{
    // A message whose bubble folded or unfolded, here or in another view of
    // the chat, is measured again: its kept heights and live cells go.
    const std::set<std::string> &now = m_state->expandedUserBubbles();
    std::set<std::string> toggled;
    std::set_symmetric_difference(now.begin(), now.end(), m_lastExpandedBubbles.begin(), m_lastExpandedBubbles.end(),
                                  std::inserter(toggled, toggled.end()));
    m_lastExpandedBubbles = now;
    if (toggled.empty()) return;
    for (size_t index = 0; index < m_rows.size() && index < m_rowKeys.size(); ++index)
        if (m_rows[index].isBlock() && toggled.count(m_rows[index].messageID)) {
            m_state->transcriptRowHeights.erase(m_rowKeys[index]);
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

namespace {

// The text after an edit: its context and added lines.
std::string diffNewText(const EditDiff &diff)
{
    std::string text;
    bool first = true;
    for (const EditDiff::Line &line : diff.lines) {
        if (line.kind == EditDiff::LineKind::Remove) continue;
        if (!first) text += '\n';
        text += line.text;
        first = false;
    }
    return text;
}

void copyText(const std::string &text) { QGuiApplication::clipboard()->setText(QString::fromStdString(text)); }

} // namespace

void TranscriptView::showRowMenu(const std::string &rowKey, const QPoint &globalPosition, const std::optional<QString> &selection,
                                 const std::optional<QString> &link, const std::function<void(QMenu &)> &lead)
{
    const auto found = m_rowIndexByKey.find(rowKey);
    if (found == m_rowIndexByKey.end()) return;
    const auto context = rowContext(found->second);
    m_blocksScratch.clear();
    // The entries are gathered here, and shown in the canvas's menu; they
    // answer to this one while it lives.
    QMenu menu;
    std::weak_ptr<TranscriptView *> weak = m_self;
    // The chat's own entries: what a link offers in the window, and asking
    // the assistant about the selection, first.
    const std::shared_ptr<const AssistantOpenActions> &open = m_blocks->openActions();
    const auto adopt = [&menu](const QList<QAction *> &actions) {
        for (QAction *action : actions) {
            action->setParent(&menu);
            menu.addAction(action);
        }
        return !actions.isEmpty();
    };
    if (lead) {
        lead(menu);
    } else if (link) {
        const QString target = *link;
        if (!(open && adopt(open->linkMenuItems(target.toStdString())))) {
            menu.addAction(QStringLiteral("Open Link"), [weak, target] {
                if (auto self = weak.lock(); self && *self) (*self)->openLink(target, false);
            });
            menu.addAction(QStringLiteral("Copy Link"), [target] { QGuiApplication::clipboard()->setText(target); });
        }
    } else if (selection) {
        if (open && adopt(open->selectionAskItems())) menu.addSeparator();
        const QString text = *selection;
        QAction *copy = menu.addAction(QStringLiteral("Copy"), [text] { QGuiApplication::clipboard()->setText(text); });
        copy->setObjectName(QStringLiteral("edit-copy"));
    }
    stripStandardTextMenuItems(menu);
    // Then the block's entries, merged into it.
    std::vector<BlockMenuItem> items;
    const std::vector<CanvasRow> &feed = m_canvas->feed();
    const CanvasRow *row = nullptr;
    for (const CanvasRow &candidate : feed)
        if (candidate.key == rowKey) row = &candidate;
    std::shared_ptr<AssistantBlockView> blockView;
    if (row)
        if (const auto *hosted = std::get_if<CanvasRow::Block>(&row->kind)) blockView = hosted->view;
    if (blockView) items = blockView->menuItems();
    else if (context) items = blockMenuItems(*context);
    QMenu tail;
    if (lead && !menu.isEmpty() && !items.empty()) {
        // Over a picture its entries keep the top: the block's follow
        // after a separator.
        mergeBlockMenuItems(tail, items, false);
    } else {
        // After a text menu's Copy, or, over a link (whose menu has no Copy
        // of its text), at the top above a separator.
        mergeBlockMenuItems(menu, items, false);
    }
    const auto shown = TranscriptCanvasView::makeMenu(this, menu.actions(), tail.actions());
    // The block draws its open state while its menu shows.
    if (blockView) blockView->setMenuOpen(true);
    if (!items.empty()) m_canvas->setMenuRow(rowKey);
    m_canvas->update();
    if (!shown->isEmpty()) shown->exec(globalPosition);
    if (blockView) blockView->setMenuOpen(false);
    // The menu ran its own event loop: the chat may have closed meanwhile.
    if (const auto self = weak.lock(); !self || !*self) return;
    m_canvas->setMenuRow(std::nullopt);
    m_canvas->update();
}

std::vector<BlockMenuItem> TranscriptView::blockMenuItems(const RowContext &row)
{
    const RowContext *context = &row;
    std::vector<BlockMenuItem> items;
    std::weak_ptr<TranscriptView *> weak = m_self;
    const std::shared_ptr<const AssistantOpenActions> &open = m_blocks->openActions();
    const MessageBlock &block = context->block;
    std::optional<std::string> blockText;
    std::optional<std::string> language;
    std::optional<std::string> fileURL;
    bool wraps = false;
    // A tool's wrap entry, after the call's own entries: its output's wrap choice.
    const auto toolWrapEntry = [&](const std::string &wrapKey) {
        const bool wrapped = !wrapKey.empty() && m_wrapFlag.isWrapped(wrapKey);
        items.push_back(BlockMenuItem::toggle(QStringLiteral("Wrap Lines"), "arrow.turn.down.left", wrapped, [weak, wrapKey, wrapped] {
            if (wrapKey.empty()) return;
            if (auto self = weak.lock(); self && *self) {
                (*self)->m_wrapFlag.setWrapped(!wrapped, wrapKey);
                (*self)->reloadAllRows();
            }
        }));
    };
    // A tool's output is its block's body: it offers the call's entries, as
    // its header does, and the wrap toggle when it is program output.
    if (const auto *tool = context->bodyOf ? context->bodyOf->as<DisplayItem::Tool>() : nullptr; tool && open && block.as<MessageBlock::Code>()) {
        items = toolCallMenuItems(tool->call.get(), tool->name, QString::fromStdString(tool->result.value_or(tool->title)), *open);
        if (context->face == RowContext::BodyFace::Code) toolWrapEntry(wrapKeyOf(*context));
        return items;
    }
    if (const auto *code = block.as<MessageBlock::Code>()) {
        blockText = code->text;
        language = code->language.value_or("");
        wraps = true;
    } else if (const auto *streaming = block.as<MessageBlock::StreamingCode>()) {
        blockText = streaming->text;
        language = std::string();
        wraps = true;
    } else if (const auto *diff = block.as<MessageBlock::DiffBody>()) {
        blockText = diffNewText(diff->diff);
        fileURL = diff->url;
        wraps = true;
    } else if (const auto *read = block.as<MessageBlock::ReadBody>()) {
        const auto [numbers, lines] = stripReadLineNumbers(read->content);
        std::string text;
        for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
        blockText = text;
        fileURL = read->url;
        wraps = true;
    } else if (const auto *single = block.as<MessageBlock::Item>()) {
        if (const auto *thinking = single->item.as<DisplayItem::Thinking>()) blockText = thinking->text;
        // A tool's header drawn on the canvas offers the call's own menu, as its view would.
        if (const auto *tool = single->item.as<DisplayItem::Tool>(); tool && open) {
            items = toolCallMenuItems(tool->call.get(), tool->name, QString::fromStdString(tool->result.value_or(tool->title)), *open);
            // Program output wraps or scrolls as its body row chooses: a
            // card's body row is keyed as a code block of the message.
            const auto body = single->item.drawnBody();
            if (body && body->as<DisplayItem::DrawnBody::Code>() && !toolOutputIsProse(tool->name))
                toolWrapEntry(context->box ? wrapKeyOf(*context) : codeWrapKey(context->message->id(), context->blockIndex));
        }
    }
    if (blockText) {
        const std::string text = *blockText;
        items.push_back(BlockMenuItem::plain(QStringLiteral("Copy"), "doc.on.doc", [text] { copyText(text); }));
    }
    if (language && open) {
        const std::string text = *blockText;
        const std::string extension = fenceLanguageExtension(*language).value_or("txt");
        items.push_back(BlockMenuItem::plain(QStringLiteral("Open in Editor"), "arrow.up.forward.square", [open, text, extension] {
            if (open->openInEditor) open->openInEditor(text, extension);
        }));
    }
    if (fileURL && !fileURL->empty()) {
        const QString target = QString::fromStdString(*fileURL);
        items.push_back(BlockMenuItem::plain(QStringLiteral("Open File"), "doc.text", [weak, target] {
            if (auto self = weak.lock(); self && *self) (*self)->openLink(target, false);
        }));
    }
    if (wraps) {
        const auto *code = block.as<MessageBlock::Code>();
        const std::string wrapKey = code || block.as<MessageBlock::StreamingCode>() ? codeWrapKey(context->message->id(), context->blockIndex)
            : disclosureBodyKey(joinStateKey(cardStateID(context->card, context->message->id(), context->group), "block"));
        const bool wrapped = !wrapKey.empty() && m_wrapFlag.isWrapped(wrapKey);
        // The toggle releases its row's following, as a block view's own does.
        items.push_back(BlockMenuItem::toggle(QStringLiteral("Wrap Lines"), "arrow.turn.down.left", wrapKey.empty() || wrapped,
                                              [weak, wrapKey, wrapped, rowKey = context->rowKey] {
            if (wrapKey.empty()) return;
            if (auto self = weak.lock(); self && *self) {
                CodeWrapFlag((*self)->releaseScrollFollow(rowKey)).setWrapped(!wrapped, wrapKey);
                (*self)->reloadAllRows();
            }
        }));
    }
    const bool toolItem = block.as<MessageBlock::Item>() && block.as<MessageBlock::Item>()->item.as<DisplayItem::Tool>();
    if (!toolItem) {
        const std::string copy = messageCopyText(*context->message);
        items.push_back(BlockMenuItem::plain(QStringLiteral("Copy Message"), "text.bubble", [copy] { copyText(copy); }));
    }
    return items;
}

std::optional<QString> TranscriptView::rowCopyText(const std::string &rowKey)
{
    const auto found = m_rowIndexByKey.find(rowKey);
    if (found == m_rowIndexByKey.end()) return std::nullopt;
    const auto context = rowContext(found->second);
    m_blocksScratch.clear();
    if (!context) return std::nullopt;
    const CanvasRow::Kind kind = canvasKind(*context);
    if (const auto *header = std::get_if<CanvasRow::Header>(&kind)) return header->text;
    if (const auto *hosted = std::get_if<CanvasRow::Hosted>(&kind)) return hosted->text;
    if (const auto *divider = std::get_if<CanvasRow::Divider>(&kind)) return divider->text;
    if (const auto *prose = std::get_if<CanvasRow::Prose>(&kind)) return prose->text;
    if (const auto *bubble = std::get_if<CanvasRow::Bubble>(&kind); bubble && !bubble->text.isEmpty()) return bubble->text;
    if (const auto *code = std::get_if<CanvasRow::Code>(&kind)) return code->text;
    if (const auto *block = std::get_if<CanvasRow::Block>(&kind)) return block->view->plainText();
    return std::nullopt;
}

void TranscriptView::openLink(const QString &target, bool otherPane)
{
    // Only web, mail and file targets leave the transcript; a file opens in
    // the editor, never runs.
    const QUrl url(target);
    const QString scheme = url.scheme().toLower();
    const bool allowed = scheme.isEmpty() || scheme == QLatin1String("http") || scheme == QLatin1String("https")
        || scheme == QLatin1String("mailto") || scheme == QLatin1String("file");
    if (!allowed) return;
    m_blocks->openActions()->openLink(target.toStdString(), otherPane ? OpenLanding::otherPane : OpenLanding::here);
}

std::vector<std::pair<std::string, std::vector<ProseSegment>>> TranscriptView::findSnapshot()
{
    std::vector<std::pair<std::string, std::vector<ProseSegment>>> rows;
    rows.reserve(m_rows.size());
    m_findSegmentStarts.clear();
    const auto &feed = m_canvas->feed();
    const auto units = [](const QString &text) { return std::u16string(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size())); };
    for (size_t index = 0; index < m_rows.size(); ++index) {
        const bool pending = index < feed.size() && std::holds_alternative<CanvasRow::Pending>(feed[index].kind);
        std::optional<CanvasRow::Kind> built;
        if (pending)
            if (const auto context = rowContext(index)) built = canvasKind(*context);
        const CanvasRow::Kind *kind = built ? &*built : index < feed.size() ? &feed[index].kind : nullptr;
        // A block view offers its own pieces, which it draws its matches in.
        if (const auto *block = kind ? std::get_if<CanvasRow::Block>(kind) : nullptr; block && block->view) {
            rows.emplace_back(m_rowKeys[index], block->view->findSegments());
            continue;
        }
        // Drawn rows offer the text they draw; the others what they copy.
        std::optional<QString> text = index < feed.size() && !pending ? m_canvas->rowText(index) : std::nullopt;
        if (const auto found = m_streamingRenders.find(m_rowKeys[index]); found != m_streamingRenders.end()) text = found->second.bridged;
        if (!text && index < feed.size() && !pending) text = rowCopyText(m_rowKeys[index]);
        if (!text && built) {
            if (const auto *prose = std::get_if<CanvasRow::Prose>(kind)) text = prose->text;
            else if (const auto *code = std::get_if<CanvasRow::Code>(kind)) text = code->text;
            else if (const auto *bubble = std::get_if<CanvasRow::Bubble>(kind)) text = bubble->text;
            else if (const auto *hosted = std::get_if<CanvasRow::Hosted>(kind)) text = hosted->text;
            else if (const auto *header = std::get_if<CanvasRow::Header>(kind)) text = header->text;
        }
        std::vector<ProseSegment> segments;
        if (text && !text->isEmpty()) {
            const auto context = m_rows[index].member ? rowContext(index) : std::nullopt;
            const MessageBlock *body = context ? &context->block : nullptr;
            if (body && (body->as<MessageBlock::DiffBody>() || body->as<MessageBlock::ReadBody>())) {
                // A line each: an edit's diff in its first 400 lines only
                // (its note of the rest is not searched), a read in all.
                const bool diff = body->as<MessageBlock::DiffBody>();
                const size_t limit = diff ? std::min<size_t>(body->as<MessageBlock::DiffBody>()->diff.lines.size(), findDiffLineLimit)
                                          : std::numeric_limits<size_t>::max();
                auto &starts = m_findSegmentStarts[m_rowKeys[index]];
                qsizetype at = 0;
                for (size_t line = 0; line < limit && at <= text->size(); ++line) {
                    qsizetype end = text->indexOf(QLatin1Char('\n'), at);
                    if (end < 0) end = text->size();
                    const std::string id = (diff ? "diff" : "read") + std::to_string(line);
                    starts[id] = int(at);
                    segments.push_back({id, units(text->mid(at, end - at))});
                    at = end + 1;
                }
            } else if (body && (body->as<MessageBlock::Code>() || body->as<MessageBlock::ReasoningBody>())) {
                // A tool's output, or thinking opened under its heading.
                m_findSegmentStarts[m_rowKeys[index]]["body"] = 0;
                segments.push_back({"body", units(*text)});
            } else {
                segments.push_back({std::string(), units(*text)});
            }
        }
        rows.emplace_back(m_rowKeys[index], std::move(segments));
    }
    m_blocksScratch.clear();
    return rows;
}

void TranscriptView::searchRows(const ProseQuery &query, std::function<void(ProseFindAnswer)> done)
{
    // A new search cancels the one before it.
    const int generation = ++*m_findGeneration;
    std::weak_ptr<int> current = m_findGeneration;
    if (query.text.empty() || m_rows.empty()) {
        done({});
        return;
    }
    auto rows = std::make_shared<std::vector<std::pair<std::string, std::vector<ProseSegment>>>>(findSnapshot());
    // A row that goes on with the line the row above ends in is searched
    // with it as one text, so a match may run across the cut.
    // What joins a row to the row above when it goes on with its line (nothing) or its paragraph (a line feed); none: it stands alone.
    auto joinsAbove = std::make_shared<std::vector<std::optional<char16_t>>>(rows->size());
    for (size_t index = 1; index < rows->size() && index < m_rows.size(); ++index) {
        if (!m_rows[index].isBlock() || m_rows[index].member || m_rows[index].messageID != m_rows[index - 1].messageID) continue;
        const auto found = m_messagesByID.find(m_rows[index].messageID);
        if (found == m_messagesByID.end()) continue;
        const std::vector<MessageBlockItem> &items = blockItems(*found->second);
        if (m_rows[index].index < 0 || size_t(m_rows[index].index) >= items.size()) continue;
        const auto *run = items[size_t(m_rows[index].index)].block.as<MessageBlock::ProseRun>();
        const auto plain = [&](size_t at) { return (*rows)[at].second.size() == 1 && (*rows)[at].second.front().id.empty(); };
        if (run && run->continuesAbove() && plain(index) && plain(index - 1)) (*joinsAbove)[index] = run->continuesParagraph ? u'\n' : u'\0';
    }
    m_blocksScratch.clear();
    QThreadPool::globalInstance()->start([rows, joinsAbove, query, generation, current, done = std::move(done)] {
        const auto cancelled = [&] {
            const auto live = current.lock();
            return !live || *live != generation;
        };
        ProseFindAnswer answer;
        // One matcher for every row: a pattern compiles once; composed and
        // decomposed letters match alike; empty pattern matches are skipped.
        const ProseMatcher matcher(query);
        if (!matcher.isValid()) rows->clear();
        for (size_t index = 0; index < rows->size() && !answer.capped; ++index) {
            if (index % 64 == 0 && cancelled()) return;
            if (index + 1 < rows->size() && (*joinsAbove)[index + 1] && (*rows)[index].second.size() == 1) {
                // The rows of one cut line: their text as one, each match
                // given to the row it starts in (its part there marked).
                std::u16string joined;
                std::vector<size_t> starts;
                size_t last = index;
                for (;; ++last) {
                    if (last > index && *(*joinsAbove)[last] != u'\0') joined += *(*joinsAbove)[last];
                    starts.push_back(joined.size());
                    joined += (*rows)[last].second.front().text;
                    if (last + 1 >= rows->size() || !(*joinsAbove)[last + 1]) break;
                }
                for (const ProseRange &range : matcher.ranges(joined, findMatchCap - answer.matches.size(), false)) {
                    size_t row = index + size_t(std::upper_bound(starts.begin(), starts.end(), size_t(range.location)) - starts.begin()) - 1;
                    size_t from = range.location - starts[row - index], length = range.length;
                    // A match from the line feed between two rows starts in the lower one.
                    if (from >= (*rows)[row].second.front().text.size() && row < last) {
                        length -= std::min(length, starts[row + 1 - index] - range.location);
                        ++row;
                        from = 0;
                    }
                    length = std::min(length, (*rows)[row].second.front().text.size() - std::min(from, (*rows)[row].second.front().text.size()));
                    answer.matches.push_back({(*rows)[row].first, row, std::string(), {from, length}});
                }
                if (answer.matches.size() >= findMatchCap) answer.capped = true;
                index = last;
                continue;
            }
            const auto &[key, segments] = (*rows)[index];
            for (const ProseSegment &segment : segments) {
                const size_t room = findMatchCap - answer.matches.size();
                for (const ProseRange &range : matcher.ranges(segment.text, room, false)) answer.matches.push_back({key, index, segment.id, range});
                if (answer.matches.size() >= findMatchCap) {
                    answer.capped = true;
                    break;
                }
            }
        }
        QMetaObject::invokeMethod(qApp, [answer = std::move(answer), generation, current, done] {
            const auto live = current.lock();
            if (!live || *live != generation) return;
            done(answer);
        }, Qt::QueuedConnection);
    });
}

void TranscriptView::applyFindHighlights()
{
    // The canvas marks its own rows' matches; block views find theirs again
    // as they draw, so they are drawn again as well.
    std::unordered_map<std::string, std::vector<TranscriptCanvasView::Highlight>> highlights;
    if (m_state && m_state->proseFindEngine->highlightsShown()) {
        const ProseFindEngine &engine = *m_state->proseFindEngine;
        const auto &matches = engine.matches();
        for (size_t index = 0; index < matches.size(); ++index) {
            const ProseMatch &match = matches[index];
            const auto start = findSegmentStart(match.rowKey, match.segment);
            if (!start) continue;
            highlights[match.rowKey].push_back({*start + int(match.range.location), int(match.range.length), engine.currentIndex() == int(index)});
        }
    }
    m_canvas->setFindHighlights(std::move(highlights));
    m_canvas->update();
}

std::optional<int> TranscriptView::findSegmentStart(const std::string &rowKey, const std::string &segment) const
{
    // The empty id is a canvas row's whole text; other ids of canvas rows
    // were placed by the snapshot, and the rest belong to block views.
    if (segment.empty()) return 0;
    const auto row = m_findSegmentStarts.find(rowKey);
    if (row == m_findSegmentStarts.end()) return std::nullopt;
    const auto found = row->second.find(segment);
    if (found == row->second.end()) return std::nullopt;
    return found->second;
}

void TranscriptView::revealMatch(const ProseMatch &match)
{
    // Rows still waiting for their measurement around the match are
    // measured first, a screen's height each way, so the match and what
    // the reader sees around it land at their real places.
    if (!m_placeholderKeys.empty())
        if (const auto found = m_rowIndexByKey.find(match.rowKey); found != m_rowIndexByKey.end())
            if (measurePlaceholders(found->second, double(viewport()->height()))) reloadCanvas(false, std::nullopt);
    // A row far from where the reader was is built before its text is asked
    // where the match lies: the reveal lands on the match, not the row's top.
    if (const auto found = m_rowIndexByKey.find(match.rowKey); found != m_rowIndexByKey.end()) {
        const size_t index = found->second;
        const auto &feed = m_canvas->feed();
        if (index < feed.size() && index < m_rows.size() && feed[index].key == m_rowKeys[index] && !m_placeholderKeys.count(match.rowKey)
            && std::holds_alternative<CanvasRow::Pending>(feed[index].kind)) {
            m_canvas->replaceRowKinds({{index, m_rowKeys[index], feedRow(index, textWidth(), rowRealised(index)).kind}}, false);
            m_blocksScratch.clear();
            syncIslandCells();
        }
    }
    const auto position = m_canvas->rowPosition(match.rowKey);
    if (!position) return;
    QRectF target(0, position->first, 0, std::min(position->second, 60.0));
    if (const auto start = findSegmentStart(match.rowKey, match.segment)) {
        if (const auto rect = m_canvas->rangeRect(match.rowKey, *start + int(match.range.location), int(match.range.length))) target = *rect;
    } else if (const auto found = m_rowIndexByKey.find(match.rowKey); found != m_rowIndexByKey.end() && found->second < m_canvas->feed().size()) {
        // A block view's piece, where the view placed it.
        if (const auto *block = std::get_if<CanvasRow::Block>(&m_canvas->feed()[found->second].kind); block && block->view)
            if (const auto rect = block->view->segmentRect(match.segment, m_canvas->measure() - block->indent))
                target = rect->translated(0, position->first + block->gap);
    }
    // Already in view with 8 points to spare: no scroll. Otherwise the match
    // goes 30 % of the way down, at most 140 points below the top. The
    // window's chrome over the view's top and the composer's band over its
    // foot hide what lies under them, so only the height between counts.
    const double top = verticalScrollBar()->value() + m_topInset;
    const double usable = viewport()->height() - m_topInset - m_bottomInset;
    if (target.top() >= top + 8 && target.bottom() <= top + usable - 8) return;
    const double y = target.top() - m_topInset - (usable >= 0 ? std::min(usable * 0.3, 140.0) : 0.0);
    m_following = false;
    scrollToY(std::max(0.0, std::min(bottomScrollY(), y)));
}

std::optional<size_t> TranscriptView::replyStartRow(const std::string &messageID)
{
    // Where the reply begins: after the message's last tool, edit, read,
    // agent or group card (at that card when nothing follows it), else its
    // first row.
    std::optional<size_t> first, start, lastCard;
    bool afterCard = false;
    for (size_t index = 0; index < m_rows.size(); ++index) {
        if (m_rows[index].messageID != messageID) {
            if (first) break;
            continue;
        }
        if (m_rows[index].member || !m_rows[index].isBlock()) continue;
        if (!first) first = index;
        if (afterCard) {
            start = index;
            afterCard = false;
        }
        const auto context = rowContext(index);
        if (!context) continue;
        const MessageBlock &block = context->block;
        const auto *single = block.as<MessageBlock::Item>();
        const bool card = block.as<MessageBlock::Group>()
            || (single
                && (single->item.as<DisplayItem::Tool>() || single->item.as<DisplayItem::Edit>() || single->item.as<DisplayItem::Read>()
                    || single->item.as<DisplayItem::Agent>()));
        if (card) {
            afterCard = true;
            start.reset();
            lastCard = index;
        }
    }
    m_blocksScratch.clear();
    if (afterCard) start = lastCard;
    return start ? start : first;
}

void TranscriptView::unreadAnchorStep()
{
    if (!m_state) return;
    const std::optional<std::string> anchor = m_pendingUnreadAnchor;
    // An anchor taken away makes the next one new, even for the same message.
    if (!anchor) {
        m_appliedUnreadAnchor.reset();
        m_consumedAnchor.reset();
    }
    // Before the first reveal the anchor is the first placement's, taken at
    // once; after it, an anchor set in the middle of a change is applied a
    // turn later, once the rows of the same change (its message) exist.
    if (!m_hasRevealed) {
        if (m_settledInitialPosition) applyUnreadAnchor();
    } else if (anchor && anchor != m_appliedUnreadAnchor) {
        scheduleUnreadAnchor();
    }
    checkUnreadAnchorSeen();
}

void TranscriptView::scheduleUnreadAnchor()
{
    if (m_unreadAnchorScheduled) return;
    m_unreadAnchorScheduled = true;
    std::weak_ptr<TranscriptView *> weak = m_self;
    QTimer::singleShot(0, this, [weak] {
        const auto self = weak.lock();
        if (!self || !*self) return;
        (*self)->m_unreadAnchorScheduled = false;
        (*self)->applyUnreadAnchor();
    });
}

void TranscriptView::applyUnreadAnchor()
{
    // The first unread reply is put near the top: at the first placement,
    // or later only for a reader who is at the end.
    if (!m_state || !m_settledInitialPosition || viewport()->height() <= 1) return;
    const std::optional<std::string> anchor = m_pendingUnreadAnchor;
    if (anchor && m_appliedUnreadAnchor != anchor)
        if (const auto row = replyStartRow(*anchor)) {
            // A reveal request for the same message does the scrolling itself.
            const bool explicitRequest = m_revealAnchorRequest == anchor || m_appliedRevealRequest == anchor;
            const bool awayFromEnd = m_hasRevealed && verticalScrollBar()->value() < bottomScrollY() - 4;
            // The rows the reply lands among are measured first, so it lands
            // among them at their real heights.
            if (!explicitRequest && !awayFromEnd) realiseRowsAround(*row, 0, anchorOffset(), double(viewport()->height()));
            if (!explicitRequest && !awayFromEnd)
                if (const auto position = m_canvas->rowPosition(m_rowKeys[*row])) {
                    const bool wasFollowing = std::exchange(m_following, false);
                    if (wasFollowing) placeStatusStrip();
                    scrollToY(std::max(0.0, std::min(bottomScrollY(), position->first - anchorOffset())));
                    m_following = isNearBottom();
                }
            // Applied whether or not the view moved: a reader left where they
            // were chose their place.
            m_appliedUnreadAnchor = anchor;
        }
    m_hasSettledInitialPosition = true;
    checkUnreadAnchorSeen();
    const bool firstReveal = !std::exchange(m_hasRevealed, true);
    placeStatusStrip();
    if (!firstReveal) return;
    // The scrolls of the mount's own turn (the first layout, the first
    // placement) are not the reader's: they are taken as such a turn later.
    std::weak_ptr<TranscriptView *> weak = m_self;
    QTimer::singleShot(0, this, [weak] {
        if (const auto self = weak.lock(); self && *self) (*self)->m_mountSettled = true;
    });
}

void TranscriptView::checkUnreadAnchorSeen()
{
    if (!m_state || m_seenConsumePending) return;
    const std::optional<std::string> &pending = m_pendingUnreadAnchor;
    if (!pending || m_consumedAnchor == pending) return;
    const std::string anchor = *pending;
    // An anchor whose message left the chat can never be seen: it goes at
    // once, or the chat would wait for its reader until the next send.
    const auto &messages = m_state->messages();
    if (std::none_of(messages.begin(), messages.end(), [&](const auto &message) { return message->id() == anchor; })) {
        consumeUnreadAnchor(anchor);
        return;
    }
    // Seen only by a reader in the key window's active pane, as the chat knows them.
    if (!m_windowKey || !m_paneActive) return;
    // Applied: the reader was put there, or chose to stay where they were.
    if (m_appliedUnreadAnchor == anchor) {
        consumeUnreadAnchor(anchor);
        return;
    }
    const auto row = replyStartRow(anchor);
    if (!row) {
        // A message without rows of its own has nothing left to show.
        if (!m_rows.empty()) consumeUnreadAnchor(anchor);
        return;
    }
    const auto position = m_canvas->rowPosition(m_rowKeys[*row]);
    const double clipY = verticalScrollBar()->value();
    if (position && position->first >= clipY && position->first <= clipY + viewport()->height()) consumeUnreadAnchor(anchor);
}

void TranscriptView::consumeUnreadAnchor(const std::string &anchor)
{
    m_consumedAnchor = anchor;
    m_seenConsumePending = true;
    // Cleared a turn later: the clear is heard by observers that may still
    // be on the stack of this update.
    std::weak_ptr<TranscriptView *> weak = m_self;
    QTimer::singleShot(0, this, [weak, anchor] {
        auto self = weak.lock();
        if (!self || !*self) return;
        (*self)->m_seenConsumePending = false;
        // An anchor set since is another reader's news: it stays.
        if ((*self)->m_state && (*self)->m_pendingUnreadAnchor == anchor) (*self)->m_state->setUnreadAnchorID(std::nullopt);
    });
}

namespace {

int64_t whole(double value) { return std::isfinite(value) ? int64_t(std::llround(value)) : 0; }

// The length of the text a canvas row of this kind draws, when it draws one.
std::optional<qsizetype> kindTextLength(const CanvasRow::Kind &kind)
{
    if (const auto *prose = std::get_if<CanvasRow::Prose>(&kind)) return prose->text.size();
    if (const auto *bubble = std::get_if<CanvasRow::Bubble>(&kind)) return bubble->text.size();
    if (const auto *code = std::get_if<CanvasRow::Code>(&kind)) return code->text.size();
    return std::nullopt;
}

// Where a row's stored height comes from when nothing can be measured.

} // namespace

JSONValue TranscriptView::diagnostics()
{
    JSONValue::Object report;
    // Where the reader is and where the content ends.
    const QScrollBar *bar = verticalScrollBar();
    const double clipY = bar->value();
    const double clipHeight = viewport()->height();
    const double bottomOrigin = bottomScrollY();
    const std::vector<CanvasRow> &feed = m_canvas->feed();
    const double contentBottom = feed.empty() ? 0 : feed.back().y + feed.back().height + m_canvas->bottomOffset();
    report["mount"] = JSONValue("canvas");
    report["rows"] = JSONValue(int64_t(m_rows.size()));
    report["clipY"] = JSONValue(whole(clipY));
    report["bottomOrigin"] = JSONValue(whole(bottomOrigin));
    report["insetTop"] = JSONValue(whole(m_topInset));
    report["insetBottom"] = JSONValue(whole(m_bottomInset));
    report["atBottom"] = JSONValue(clipY >= bottomOrigin - 4);
    JSONValue::Object exact;
    exact["clipY"] = JSONValue(clipY);
    exact["bottomOrigin"] = JSONValue(bottomOrigin);
    exact["insetTop"] = JSONValue(m_topInset);
    exact["insetBottom"] = JSONValue(m_bottomInset);
    report["exact"] = JSONValue(std::move(exact));
    report["extent"] = JSONValue(int64_t(m_canvas->height()));
    report["contentBottom"] = JSONValue(whole(contentBottom));
    report["hiddenBelow"] = JSONValue(whole(contentBottom - (bottomOrigin + clipHeight - m_bottomInset)));

    // Every stored height against a fresh measurement of its row.
    JSONValue::Object heights;
    if (!m_rows.empty()) {
        JSONValue::Array fractional;
        JSONValue::Array mismatches;
        int64_t fractionalCount = 0;
        int64_t mismatchCount = 0;
        int64_t shortBy = 0;
        int64_t measured = 0;
        double freshTotal = 0;
        for (size_t index = 0; index < m_rows.size() && index < m_heights.size(); ++index) {
            const std::string &key = m_rowKeys[index];
            const double stored = m_heights[index];
            if (std::isnan(stored) || m_placeholderKeys.count(key)) continue;
            ++measured;
            if (stored != std::floor(stored)) {
                ++fractionalCount;
                if (fractional.size() < 8)
                    fractional.push_back(JSONValue::object({{"row", JSONValue(int64_t(index))}, {"key", JSONValue(key)}, {"height", JSONValue(stored)}}));
            }
            const double fresh = std::ceil(measureRow(index, key));
            freshTotal += fresh;
            if (std::abs(fresh - stored) > 0.5) {
                ++mismatchCount;
                shortBy += whole(fresh) - whole(stored);
                if (mismatches.size() < 12)
                    mismatches.push_back(JSONValue::object({{"row", JSONValue(int64_t(index))},
                                                            {"key", JSONValue(key)},
                                                            {"stored", JSONValue(whole(stored))},
                                                            {"fresh", JSONValue(whole(fresh))},
                                                            {"short", JSONValue(whole(fresh) - whole(stored))}}));
            }
        }
        m_blocksScratch.clear();
        heights["mismatch"] = JSONValue(mismatchCount);
        // The name the window's diagnostics text reads the count under.
        heights["mismatched"] = JSONValue(mismatchCount);
        heights["shortBy"] = JSONValue(shortBy);
        heights["measured"] = JSONValue(measured);
        heights["fractional"] = JSONValue(fractionalCount);
        heights["fractionalRows"] = JSONValue(std::move(fractional));
        heights["freshTotal"] = JSONValue(whole(freshTotal));
        heights["rows"] = JSONValue(std::move(mismatches));
    }
    report["heights"] = JSONValue(std::move(heights));

    // The visible rows' ink against the height they reserved; live cells
    // that cannot be seen, stand off their rows or want another height;
    // and the block views drawn without a cell that want another height.
    const TranscriptCanvasView::LayoutAudit audit = m_canvas->auditLayout(clipY, clipY + clipHeight, inkTolerance);
    JSONValue::Array cards;
    std::set<std::string> reported;
    for (const auto &island : m_canvas->islandDiagnostics()) {
        JSONValue::Object entry;
        if (island.row) {
            entry["row"] = JSONValue(int64_t(*island.row));
            entry["rowHeight"] = JSONValue(int64_t(island.rowHeight));
        }
        entry["key"] = JSONValue(island.key);
        if (island.viewWants) entry["viewWants"] = JSONValue(int64_t(*island.viewWants));
        if (island.slack) entry["slack"] = JSONValue(int64_t(*island.slack));
        if (!island.why.empty()) entry["why"] = JSONValue(island.why);
        cards.push_back(JSONValue(std::move(entry)));
        reported.insert(island.key);
    }
    for (const auto &misfit : audit.cards)
        if (!reported.count(misfit.key))
            cards.push_back(JSONValue::object({{"row", JSONValue(int64_t(misfit.row))},
                                               {"key", JSONValue(misfit.key)},
                                               {"rowHeight", JSONValue(int64_t(misfit.rowHeight))},
                                               {"viewWants", JSONValue(int64_t(misfit.viewWants))},
                                               {"slack", JSONValue(int64_t(misfit.rowHeight - misfit.viewWants))}}));
    report["cards"] = JSONValue(std::move(cards));

    // Header rows drawn with another group box than their row's place in its group.
    JSONValue::Array boxes;
    const auto boxName = [](const std::optional<GroupBoxPosition> &box) { return box ? std::string(rawValue(*box)) : std::string("none"); };
    // And live cells showing another box than their row's.
    for (size_t index = 0; index < feed.size() && index < m_rows.size(); ++index) {
        const auto *header = std::get_if<CanvasRow::Header>(&feed[index].kind);
        const auto cell = m_islandCells.find(feed[index].key);
        const auto *hosted = cell == m_islandCells.end() ? nullptr : dynamic_cast<TranscriptCell *>(cell->second);
        if (!header && !hosted) continue;
        const auto context = rowContext(index);
        if (!context) continue;
        const std::string expected = boxName(context->box);
        const auto check = [&](const char *half, const std::string &draws) {
            if (draws != expected)
                boxes.push_back(JSONValue::object({{"row", JSONValue(int64_t(index))},
                                                   {"key", JSONValue(feed[index].key)},
                                                   {"half", JSONValue(half)},
                                                   {"draws", JSONValue(draws)},
                                                   {"expected", JSONValue(expected)}}));
        };
        if (header) check("drawn", boxName(header->box));
        if (hosted) check("island", boxName(hosted->groupBox()));
    }
    m_blocksScratch.clear();
    report["boxes"] = JSONValue(std::move(boxes));

    report["islandCount"] = JSONValue(int64_t(m_islandCells.size()));

    // The last few rows whose ink misses their room, each with what it is
    // drawn from now and how the reply's blocks stand.
    JSONValue::Object tail;
    if (m_state && !m_state->messages().empty()) {
        const std::vector<MessageBlockItem> &items = blockItems(*m_state->messages().back());
        JSONValue::Array shapes;
        int64_t tailIndex = -1;
        for (size_t index = 0; index < items.size(); ++index) {
            shapes.push_back(JSONValue(blockShape(items[index].block)));
            if (items[index].block.kind() == MessageBlock::Kind::StreamingTail) tailIndex = int64_t(index);
        }
        tail["tailItems"] = JSONValue(std::move(shapes));
        tail["tailSig"] = JSONValue(blockShapeHash(items));
        tail["lastTailSig"] = JSONValue(m_laidTailShape);
        tail["tailIndex"] = JSONValue(tailIndex);
    }
    JSONValue::Array ink;
    const size_t recent = std::min<size_t>(audit.ink.size(), recentInkFindings);
    for (auto finding = audit.ink.end() - std::ptrdiff_t(recent); finding != audit.ink.end(); ++finding) {
        JSONValue::Object entry;
        entry["row"] = JSONValue(int64_t(finding->row));
        entry["key"] = JSONValue(finding->key);
        entry["reserved"] = JSONValue(whole(finding->reserved));
        entry["ink"] = JSONValue(whole(finding->ink));
        entry["slack"] = JSONValue(whole(finding->slack));
        if (finding->drawnLength >= 0) entry["drawnLen"] = JSONValue(int64_t(finding->drawnLength));
        if (finding->fallback) entry["fallback"] = JSONValue(true);
        if (!finding->why.empty()) entry["why"] = JSONValue(finding->why);
        if (finding->row < m_rows.size()) {
            // What the row is drawn from now.
            const auto context = rowContext(finding->row);
            entry["block"] = JSONValue(context ? blockDiagnosticLabel(context->block, *context->message) : std::string("none"));
            if (context) {
                const CanvasRow::Kind kind = canvasKind(*context);
                if (const auto length = kindTextLength(kind)) entry["freshLen"] = JSONValue(int64_t(*length));
            }
            const auto revealed = m_revealedLengths.find(finding->key);
            entry["revealed"] = JSONValue(int64_t(revealed == m_revealedLengths.end() ? -1 : revealed->second));
            const auto arrived = m_streamingRenders.find(finding->key);
            entry["arrived"] = JSONValue(int64_t(arrived == m_streamingRenders.end() ? -1 : arrived->second.bridged.size()));
            for (const auto &[key, value] : tail) entry[key] = value;
        }
        ink.push_back(JSONValue(std::move(entry)));
    }
    m_blocksScratch.clear();
    report["ink"] = JSONValue(std::move(ink));
    report["inkSkipped"] = JSONValue(int64_t(audit.skipped));
    // The measure rows are set in, and the one the canvas draws them in.
    report["measureWidth"] = JSONValue(whole(TranscriptCanvasView::measureOf(textWidth())));
    report["drawWidth"] = JSONValue(whole(m_canvas->measure()));

    // The view's own counters.
    report["feedRows"] = JSONValue(int64_t(feed.size()));
    report["placeholders"] = JSONValue(int64_t(m_placeholderKeys.size()));
    report["following"] = JSONValue(m_following);
    report["followHeld"] = JSONValue(m_followHeld);
    report["liveScrolling"] = JSONValue(m_liveScrolling);
    report["columnWidth"] = JSONValue(textWidth());
    report["contentHeight"] = JSONValue(m_canvas->contentHeight());
    report["fullReloads"] = JSONValue(m_fullReloads);
    report["inPlaceRefreshes"] = JSONValue(m_inPlaceRefreshes);
    report["revealTicks"] = JSONValue(m_revealTicks);
    report["skippedReloads"] = JSONValue(m_skippedReloads);
    JSONValue::Object hosted;
    for (const auto &[label, timing] : m_perfHostedByKind) {
        JSONValue::Object entry;
        entry["count"] = JSONValue(timing.count);
        entry["ms"] = JSONValue(timing.milliseconds);
        hosted[label] = JSONValue::object(std::move(entry));
    }
    report["perfHostedByKind"] = JSONValue::object(std::move(hosted));
    report["revealRunning"] = JSONValue(m_revealTimer->isActive());
    report["lastReloadMs"] = JSONValue(m_lastReloadMilliseconds);
    report["longestReloadMs"] = JSONValue(m_longestReloadMilliseconds);
    report["findMatches"] = JSONValue(int64_t(m_state ? m_state->proseFindEngine->matches().size() : 0));

    // Where the viewport and the rows in it are, in the window's own
    // coordinates: what a pointer on the screen meets.
    const auto inWindow = [&](const QRectF &rect) {
        const QPoint topLeft = viewport()->mapTo(window(), rect.topLeft().toPoint());
        return JSONValue::object({{"x", JSONValue(int64_t(topLeft.x()))},
                                  {"y", JSONValue(int64_t(topLeft.y()))},
                                  {"width", JSONValue(whole(rect.width()))},
                                  {"height", JSONValue(whole(rect.height()))}});
    };
    report["viewportInWindow"] = inWindow(QRectF(0, 0, viewport()->width(), viewport()->height()));
    JSONValue::Array inView;
    const double left = m_canvas->mapTo(viewport(), QPoint(0, 0)).x() + m_canvas->columnLeft();
    // From the first row that reaches below the clip's top: in a chat
    // shorter than its view the top lies in the margin above every row.
    const double clipTop = clipY - m_canvas->bottomOffset();
    const auto first = std::partition_point(feed.begin(), feed.end(), [&](const CanvasRow &row) { return row.y + row.height <= clipTop; });
    for (size_t index = size_t(first - feed.begin()); index < feed.size(); ++index) {
        const double top = feed[index].y + m_canvas->bottomOffset() - clipY;
        if (top >= clipHeight) break;
        static const char *const kinds[] = {"prose", "bubble", "code", "header", "divider", "images", "status", "hosted", "pending", "block"};
        JSONValue entry = inWindow(QRectF(left, top, m_canvas->columnWidth(), feed[index].height));
        entry["key"] = JSONValue(feed[index].key);
        entry["kind"] = JSONValue(kinds[feed[index].kind.index()]);
        // What the row shows: its block, and for a row a block view
        // draws, that view's own account of itself.
        if (index < m_rows.size()) entry["block"] = JSONValue(rowLogDescription(index));
        if (const auto *block = std::get_if<CanvasRow::Block>(&feed[index].kind); block && block->view)
            entry["view"] = JSONValue(block->view->describe());
        inView.push_back(std::move(entry));
    }
    m_blocksScratch.clear();
    report["rowsInView"] = JSONValue(std::move(inView));
    return JSONValue(std::move(report));
}

} // namespace tamb
