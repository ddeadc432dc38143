#include "foundation/ChildSearch.h"
#include "assistant/ui/chatview/AssistantChatView.h"
#include "foundation/ChangedField.h"

#include "assistant/ui/transcript/ProsePressRecords.h"
#include "assistant/ui/chatview/ChatChrome.h"

#include "assistant/ui/cards/CardBandView.h"
#include "assistant/ui/cards/PermissionCard.h"

#include <QtCore/QTimer>
#include <QtGui/QScreen>
#include <QtGui/QMouseEvent>
#include <QtGui/QMoveEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>
#include <cmath>

#include <utility>

#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "agents/AgentCLIAvailability.h"
#include "assistant/accounts/AgentCLIVersions.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/CLIUpdateCheck.h"
#include "assistant/accounts/UsageService.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/config/SlashCommandCatalog.h"
#include "assistant/model/ChatMessage.h"
#include "foundation/ask/SelectionAskContext.h"
#include "assistant/ui/composer/view/ComposerTextView.h"
#include "assistant/ui/composer/view/ComposerView.h"
#include "assistant/ui/composer/view/QueuedBubblesView.h"
#include "assistant/chat/WorkspaceContext.h"
#include "assistant/ui/blocks/AssistantOpenActions.h"
#include "assistant/ui/chatview/ChatChromeMetrics.h"
#include "assistant/ui/chatview/StatusGlyph.h"
#include "assistant/ui/transcript/view/TranscriptBlockHost.h"
#include "foundation/Uuid.h"
#include "assistant/ui/chatview/ChatEmptyState.h"
#include "assistant/ui/chatview/ChatPillRow.h"
#include "assistant/ui/chatview/ChatScreenLayout.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptCells.h"
#include "assistant/ui/transcript/view/TranscriptView.h"
#include "assistant/ui/chatview/StatusStripViews.h"
#include "assistant/ui/chatview/TurnStatusStrip.h"
#include "assistant/ui/chatview/UsagePopover.h"
#include "foundation/view/PopoverAdjusters.h"
#include "look/palette/EditorPalette.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/SettingsDefaults.h"
#include "look/glass/ChromeFade.h"
#include "look/glass/PillFade.h"

namespace tamb {

namespace {

// Fades the content of a chat whose pane is not the active one: the
// editor's canvas laid over it at 15 %, as the content at 85 % opacity
// would show. It takes no clicks.
class PaneDimmer final : public QWidget {
public:
    explicit PaneDimmer(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    bool dark = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor canvas = EditorPalette::background(dark);
        canvas.setAlphaF(0.15);
        painter.fillRect(rect(), canvas);
    }
};

// The fade behind the bottom chrome: the transcript scrolling towards the
// composer fades into the editor's canvas, from 16 points above the chrome
// down. It takes no clicks.
class ChromeFadeView final : public QWidget {
public:
    explicit ChromeFadeView(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("chromeFade"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    ChromeFade fade;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        fade.paint(painter, QRectF(rect()));
    }
};

} // namespace

// The chat's notice: a capsule with an info mark and one line of text. It
// takes no clicks, so the pointer reaches what lies under it.
class AssistantChatView::NoticePill final : public QWidget {
public:
    explicit NoticePill(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("noticePill"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QString text;
    bool dark = false;
    double bodySize = 12;
    int maxWidth = 0; // 0: none

    QFont textFont() const
    {
        QFont font = this->font();
        font.setPixelSize(int(bodySize + 1));
        return font;
    }
    int naturalWidth() const { return 7 + 14 + 5 + QFontMetrics(textFont()).horizontalAdvance(text) + 8; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // The pill chrome: the editor's canvas, under the glass's tint of
        // that canvas (no blur here), with a hairline edge.
        painter.setBrush(EditorPalette::background(dark));
        painter.setPen(QPen(dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 26), 1));
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        // The info mark, in the accent colour.
        const QRectF mark(7, (height() - 14) / 2.0, 14, 14);
        painter.setPen(Qt::NoPen);
        painter.setBrush(EditorPalette::accentColor(dark));
        painter.drawEllipse(mark);
        painter.setPen(QPen(Qt::white, 1.6));
        painter.drawLine(QPointF(mark.center().x(), mark.top() + 6), QPointF(mark.center().x(), mark.bottom() - 3));
        painter.drawPoint(QPointF(mark.center().x(), mark.top() + 3.8));
        QColor ink = EditorPalette::resolvedLabelColor(dark);
        ink.setAlphaF(0.85);
        painter.setPen(ink);
        painter.setFont(textFont());
        const QRectF line(7 + 14 + 5, 0, width() - (7 + 14 + 5) - 8, height());
        painter.drawText(line, Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetrics(textFont()).elidedText(text, Qt::ElideRight, int(line.width())));
    }
};

AssistantChatView::AssistantChatView(std::shared_ptr<AssistantState> state, Host host, DefaultsStore *defaults, bool dark,
                                     QWidget *parent)
    : QWidget(parent)
    , m_state(std::move(state))
    , m_host(std::move(host))
    , m_defaults(defaults)
    , m_dark(dark)
{
    setObjectName(QStringLiteral("assistantChat"));

    // The bottom chrome: the band of cards, the queued messages, the
    // composer. The pill row floats above it, over the transcript.
    m_chrome = new QWidget(this);
    m_chrome->setObjectName(QStringLiteral("bottomChrome"));
    auto *chrome = new QVBoxLayout(m_chrome);
    chrome->setContentsMargins(0, 0, 0, 0);
    chrome->setSpacing(0);
    m_bandSlot = new QVBoxLayout;
    m_bandSlot->setContentsMargins(0, 0, 0, 0);
    m_bandSlot->setSpacing(0);
    chrome->addLayout(m_bandSlot);
    m_band = new CardBandView(m_state, defaults, dark, m_chrome);
    m_band->setTopInset(topInset());
    {
        std::weak_ptr<AssistantState> weakChat = m_state;
        m_band->resolvePath = [weakChat](const std::string &path) {
            auto chat = weakChat.lock();
            return chat && chat->links().onResolvePath && chat->links().onResolvePath(path);
        };
        m_band->openLink = [weakChat](const std::string &link) {
            if (auto chat = weakChat.lock(); chat && chat->links().onOpenLink) chat->links().onOpenLink(link, OpenLanding::here);
        };
        m_band->markLinks();
    }
    m_bandSlot->addWidget(m_band);
    // A card that comes, goes or grows changes the chrome's height, which
    // this screen places by hand.
    m_chrome->installEventFilter(this);
    m_composer = new ComposerView(m_state, defaults, dark, m_chrome);
    // The composer that takes the keyboard makes the chat's pane the
    // window's active one, while the chat is still shown there: the news
    // of the keyboard comes a turn late, and a screen whose tab has moved
    // on since makes no pane active.
    m_composer->stillShown = m_host.showsTab;
    m_composer->onFocusChange = [activate = m_host.activatePane, shown = m_host.showsTab](bool focused) {
        if (focused && activate && (!shown || shown())) activate();
    };
    chrome->addWidget(m_composer);
    // A plan approval first in line takes the composer's place, with 8
    // points below it.
    const auto followBand = [this, chrome] {
        const bool plan = m_band->planApprovalFirst();
        // A plan card that takes the place of the composer with the
        // keyboard in it takes the keyboard too, on the card itself and not
        // on one of its buttons: what the user goes on typing for the
        // composer reaches no answer.
        QWidget *focused = window()->focusWidget();
        const bool composerHadKeyboard = focused && (focused == m_composer || m_composer->isAncestorOf(focused));
        m_composer->setVisible(!plan);
        chrome->setContentsMargins(0, 0, 0, plan ? 8 : 0);
        if (plan && composerHadKeyboard && m_band->permissionCard()) m_band->permissionCard()->holdKeyboard();
        orderTabs();
    };
    m_band->onCardsPlaced = followBand;
    followBand();
    m_composer->textView()->installEventFilter(this);

    // The chat actions act on the chat, its window and its pane, all held
    // weakly: after the tab closes they do nothing.
    std::weak_ptr<AssistantState> weak = m_state;
    ChatActions actions;
    actions.canReset = [weak] {
        auto chat = weak.lock();
        return chat && !chat->messages().empty();
    };
    actions.mode = [weak] {
        auto chat = weak.lock();
        return chat ? chat_screen::shownTranscriptMode(chat->hub().settings().transcriptMode, chat->providerKind())
                    : TranscriptMode::Normal;
    };
    actions.modeOptions = [weak] {
        auto chat = weak.lock();
        return chat ? chat_screen::offeredTranscriptModes(chat->providerKind()) : std::vector<TranscriptMode>();
    };
    actions.newChat = [weak] {
        auto chat = weak.lock();
        if (!chat) return;
        // The conversation is saved (and its Recent entry updated) before
        // the tab starts afresh.
        chat->persistNow();
        chat->clearConversation();
    };
    actions.newTab = m_host.newAssistantTab ? m_host.newAssistantTab : [] {};
    actions.setMode = [weak](TranscriptMode mode) {
        if (auto chat = weak.lock()) chat->hub().settings().setTranscriptMode(mode);
    };
    actions.openSettings = m_host.openAssistantSettings ? m_host.openAssistantSettings : [weak] {
        if (auto chat = weak.lock(); chat && chat->links().onOpenSettings) chat->links().onOpenSettings("assistant");
    };
    m_dim = new PaneDimmer(this);
    static_cast<PaneDimmer *>(m_dim)->dark = dark;
    m_fade = new ChromeFadeView(this);
    static_cast<ChromeFadeView *>(m_fade)->fade = chromeFade(dark);
    m_pills = new ChatPillRow(m_state, std::move(actions), [this] { toggleUsage(); }, this);
    m_pills->setDark(dark);
    // The pills move within their row as the background-work pill opens or
    // grows; the turn's strip, which gives way where they begin, follows.
    m_pills->onPillsMoved = [this] { followPillsFrame(); };
    // Over the whole content: the chip of a dragged queued message.
    m_ghost = new QueuedDragGhost(m_state, dark, this);

    // The status glyph's overlay: the transcript lifts its status strip
    // and glyph here, over everything else of the screen.
    m_statusLayer = new StatusGlyphLayerView(this);
    m_statusLayer->attach(m_state);

    // While the window is resized live, the transcript keeps its width and
    // takes the new one once the resize ends.
    m_liveResize = new LiveResizeReporter(
        this,
        [this](bool resizing) {
            m_windowResizing = resizing;
            pushTranscriptInputs();
            if (!resizing) settleResize();
        },
        m_host.clock ? *m_host.clock : Clock::system());

    m_stateChanged = m_state->changed.connect([this](AssistantState::Field field) { stateChanged(int(field)); });
    watchLastMessage();
    if (m_host.observeWindow)
        m_windowChanged = m_host.observeWindow([this] {
            refreshPaneActivity();
            // Whether this is the window's foremost chat (where the
            // stale-agent card shows) may have moved.
            m_band->refresh();
            // Files came or went: the rows resolve their paths again.
            if (m_host.resolveGeneration && m_host.resolveGeneration() != m_resolveGeneration) {
                installOpenActions();
                if (m_transcript) m_transcript->reloadNow();
            }
            const bool panes = m_host.panesResizing && m_host.panesResizing();
            if (panes != m_lastPanesResizing) {
                m_lastPanesResizing = panes;
                pushTranscriptInputs();
                if (!panes) settleResize();
            }
        });
    // The chat's catalogs stay fresh while it is on screen: its slash
    // commands when their context or the shared catalog moves on, its
    // lineups and the outdated-agent prompt when an agent was updated.
    m_catalogGeneration = SlashCommandCatalog::shared().generation();
    m_catalogChanged = SlashCommandCatalog::shared().changed.connect([this] {
        const int generation = SlashCommandCatalog::shared().generation();
        if (!storeIfChanged(m_catalogGeneration, generation)) return;
        refreshSlashCommands(true);
    });
    // Another transcript mode shows at once, in every chat of the window.
    m_modeChanged = m_state->hub().settings().transcriptModeChanged.connect([this] {
        pushTranscriptInputs();
        if (m_transcript) m_transcript->reloadNow();
    });
    // Another text size, or the full width, sets the transcript again at
    // once, and the reading column that follows it.
    if (m_defaults)
        m_fontSizeChanged = m_defaults->observeChanges([this](const std::string &key) {
            if (key != "editorFontSize" && key != "assistantFullWidthTranscript") return;
            pushTranscriptInputs();
            relayout();
        });
    if (CLIUpdateCheck *updates = m_state->hub().environment().updates)
        m_agentUpdates = updates->versions().updatesChanged.connect([this](long long) {
            m_state->refreshCodexLineup();
            m_state->recheckOutdatedCLI();
        });
    showContent();

    const bool takesFocus = !m_state->composerFocus().suppressMount;
    m_state->composerFocus().suppressMount = false;
    if (takesFocus && (!m_host.isPaneActive || m_host.isPaneActive())) m_state->focusComposer();
    registerHooks();
    runLaunchRefresh();
}

AssistantChatView::~AssistantChatView()
{
    m_stateChanged.reset();
    m_lastMessageChanged.reset();
    m_windowChanged.reset();
    m_fontSizeChanged.reset();
    // The pills are deleted after this view's members, the chat among
    // them: their last moves as they go are told to no one.
    m_pills->onPillsMoved = nullptr;
    // The popover closes with its tab.
    if (m_popover) m_popover->deleteLater();
    unregisterHooks();
}

QWidget *AssistantChatView::content() const
{
    if (m_transcript) return m_transcript;
    return m_empty;
}

double AssistantChatView::bodySize() const { return m_defaults ? editorFontSize(*m_defaults) : kDefaultEditorFontSize; }

bool AssistantChatView::fullWidthTranscript() const
{
    return m_defaults && boolDefault(*m_defaults, "assistantFullWidthTranscript", false);
}

TranscriptMode AssistantChatView::transcriptMode() const
{
    return chat_screen::shownTranscriptMode(m_state->hub().settings().transcriptMode, m_state->providerKind());
}

bool AssistantChatView::resizing() const { return m_windowResizing || (m_host.panesResizing && m_host.panesResizing()); }

std::optional<double> AssistantChatView::readingWidth() const
{
    return chat_screen::readingWidth(m_transcriptWidth, m_liveWidth, bodySize(), fullWidthTranscript());
}

void AssistantChatView::setDark(bool dark)
{
    m_dark = dark;
    m_composer->setDark(dark);
    m_band->setDark(dark);
    m_pills->setDark(dark);
    m_ghost->setDark(dark);
    static_cast<PaneDimmer *>(m_dim)->dark = dark;
    static_cast<ChromeFadeView *>(m_fade)->fade = chromeFade(dark);
    m_fade->update();
    if (m_transcript) m_transcript->setDark(dark);
    if (m_empty) m_empty->setDark(dark);
}

void AssistantChatView::stateChanged(int field)
{
    // The transcript's inputs first: the room a new card takes is measured
    // below, and the transcript must know of the card by then.
    if (AssistantState::Field(field) == AssistantState::Field::Messages) watchLastMessage();
    const AssistantState::Field changed = AssistantState::Field(field);
    pushTranscriptInputs(changed == AssistantState::Field::Queued || changed == AssistantState::Field::EditingQueuedID
                         || changed == AssistantState::Field::QueueHeld);
    switch (AssistantState::Field(field)) {
    case AssistantState::Field::Messages: showContent(); break;
    case AssistantState::Field::ExpandedUserBubbles: installOpenActions(); break;
    case AssistantState::Field::Queued: showContent(); break;
    case AssistantState::Field::Attachments:
    case AssistantState::Field::PendingPermissions:
    case AssistantState::Field::PendingQuestion:
    case AssistantState::Field::NoticeText:
        relayout();
        break;
    case AssistantState::Field::PickedAccountID:
        refreshSlashCommands(false);
        break;
    case AssistantState::Field::OpenUsageTick:
        // A row asked for the usage popover, on the account it names: it
        // opens (or stays open), reads afresh, and may open the context.
        if (!showUsage()) openUsage();
        m_state->refreshPopoverUsage(true);
        if (m_state->expandContextOnUsageOpen() && m_popover) m_popover->setShowContextBreakdown(true);
        break;
    default: break;
    }
    placeStatusStrip();
}

// The last message's streaming moves the transcript's tick.
void AssistantChatView::watchLastMessage()
{
    m_lastMessageChanged.reset();
    const std::vector<std::shared_ptr<ChatMessage>> &messages = m_state->messages();
    if (messages.empty()) return;
    m_lastMessageChanged = messages.back()->changed.connect([this](ChatMessage::Property) { pushTurnInputs(); });
}

void AssistantChatView::pushTranscriptInputs(bool queue)
{
    if (!m_transcript) return;
    m_transcript->setMode(transcriptMode());
    m_transcript->setBodySize(bodySize());
    if (m_ghost) m_ghost->setBodySize(bodySize());
    m_transcript->setFullWidth(fullWidthTranscript());
    m_transcript->setResizing(resizing());
    if (queue) m_transcript->setQueue(std::make_shared<const std::vector<PendingMessage>>(m_state->visibleQueue()), m_state->queueHeld());
    pushTurnInputs();
    // The window's and the pane's state before the unread anchor: an anchor
    // set as the window goes to the back is judged by where the reader is
    // now, not where they were, or it would count as seen at once.
    m_transcript->setWindowKey(m_state->isWindowKey);
    m_transcript->setPaneActive(m_state->isPaneActive);
    m_transcript->setPendingUnreadAnchor(m_state->unreadAnchorID());
    m_transcript->setRevealAnchorRequest(m_state->revealAnchorRequest());
    m_transcript->setSelectionDrop(m_state->selectionDropCount());
}

void AssistantChatView::pushTurnInputs()
{
    if (!m_transcript) return;
    const std::vector<std::shared_ptr<ChatMessage>> &messages = m_state->messages();
    m_transcript->setStatusMessageID(chat_screen::statusMessageID(messages));
    m_transcript->setStreamingTick(chat_screen::streamingTick(messages.empty() ? nullptr : &messages.back()->content()));
    m_transcript->setAwaitingCardID(chat_screen::awaitingCardID(m_state->pendingPermissions(), m_state->pendingQuestion()));
    m_transcript->setUnreadTopContext(chat_screen::unreadTopContext(bodySize()));
    m_transcript->setPaused(chat_screen::paused(m_state->pendingPermissions(), m_state->pendingQuestion()));
    m_transcript->setWorkingInBackground(!m_state->backgroundWork().tasks.empty());
    m_transcript->setResponding(m_state->isResponding());
}


// The transcript while the chat has messages, else the empty state; the
// transcript is made with the first message and goes when the chat is
// cleared. Queued messages need the transcript too, whose rows they join:
// a chat cleared mid-turn, or one whose first turn has not written a
// message yet, still shows its queue to edit, reorder and remove.
void AssistantChatView::showContent()
{
    const bool empty = m_state->messages().empty() && m_state->queued().empty();
    if (empty && !m_empty) {
        delete m_transcript;
        m_transcript = nullptr;
        m_empty = new ChatEmptyStateView(m_state, topInset(), this);
        m_empty->setDark(m_dark);
        m_empty->installEventFilter(this);
        m_empty->lower();
        m_empty->show();
    } else if (!empty && !m_transcript) {
        delete m_empty;
        m_empty = nullptr;
        m_transcript = new TranscriptView(m_state, m_dark, this);
        m_transcript->canvas()->installEventFilter(this);
        // A press on the transcript's background (one no row took) activates
        // the pane, then is the content's tap: it focuses the composer unless
        // the content just handled a click itself.
        m_transcript->clipView()->onBackgroundActivate = [this] {
            if (m_host.activatePane) m_host.activatePane();
        };
        m_transcript->clipView()->onBackgroundClick = [this] { tap(); };
        installOpenActions();
        pushTranscriptInputs(true);
        m_transcript->lower();
        m_transcript->show();
    }
    relayout();
}

double AssistantChatView::topInset() const { return std::max(0.0, m_host.topInset - (parentWidget() ? y() : 0)); }

void AssistantChatView::setColumnTopInset(double topInset)
{
    if (topInset == m_host.topInset) return;
    m_host.topInset = topInset;
    relayout();
}

void AssistantChatView::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    relayout();
}

void AssistantChatView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWidth(width());
}

void AssistantChatView::applyWidth(double width)
{
    m_liveWidth = width;
    if (!(resizing() && m_transcriptWidth != 0)) m_transcriptWidth = width;
    relayout();
}

void AssistantChatView::settleResize()
{
    if (resizing()) return;
    m_transcriptWidth = m_liveWidth;
    relayout();
    if (m_composer) m_composer->liveResizeEnded();
}

void AssistantChatView::relayout()
{
    const int fullWidth = width();
    const int fullHeight = height();
    if (fullWidth <= 0 || fullHeight <= 0) return;
    const double chromeOver = topInset();
    m_band->setTopInset(chromeOver);
    if (m_empty) m_empty->setTopInset(chromeOver);
    m_band->setAvailableHeight(fullHeight);
    const std::optional<double> reading = readingWidth();
    const int chromeWidth = reading ? std::min(fullWidth, int(*reading)) : fullWidth;
    const int chromeX = (fullWidth - chromeWidth) / 2;

    // The composer's field grows until the pills and the window's chrome
    // would be crowded out.
    const double lineHeight = QFontMetricsF(m_composer->textView()->font()).lineSpacing();
    if (const std::optional<double> field = chat_screen::composerFieldMaximum(
            fullHeight, chromeOver, !m_state->attachments().empty(), lineHeight))
        m_composer->setMaxFieldHeight(*field);
    const int chromeHeight = std::min(fullHeight, m_chrome->layout()->heightForWidth(chromeWidth) > 0
                                                      ? m_chrome->layout()->heightForWidth(chromeWidth)
                                                      : m_chrome->sizeHint().height());
    m_chrome->setGeometry(chromeX, fullHeight - chromeHeight, chromeWidth, chromeHeight);

    // The transcript fills the whole area, at its frozen width while a
    // resize goes on, and scrolls under the chrome, which fades it out; the
    // empty state keeps above the chrome.
    const int transcriptWidth = m_transcriptWidth > 0 ? int(m_transcriptWidth) : fullWidth;
    if (m_transcript) {
        m_transcript->setGeometry(0, 0, transcriptWidth, fullHeight);
        m_transcript->setTopInset(chromeOver);
    }
    if (m_empty) m_empty->setGeometry(0, 0, transcriptWidth, fullHeight - chromeHeight);

    // The pills hang above the chrome, on its trailing side, 2 above its top.
    const QSize pills = m_pills->sizeHint();
    // The transcript's end scrolls clear of the chrome and the 2 under the
    // pills, which take no room of their own: they float over the status
    // row's room (never over the text above it), and the turn's strip fades
    // out where they begin.
    if (m_transcript) m_transcript->setBottomInset(chat_screen::transcriptBottomInset(chromeHeight + pillsGap));
    const int rowWidth = std::max(0, chromeWidth - 12 - int(assistantPillsTrailingInset));
    m_pills->setGeometry(chromeX + 12, fullHeight - chromeHeight - pillsGap - pills.height(), rowWidth, pills.height());
    m_pills->raise();
    if (m_notice) m_notice->raise();
    m_statusLayer->setGeometry(rect());
    m_statusLayer->raise();
    m_ghost->setGeometry(rect());
    m_ghost->raise();
    followPillsFrame();
    placeNotice(chromeX, chromeWidth, fullHeight - chromeHeight - 2);
    m_dim->setGeometry(content() ? content()->geometry() : QRect());
    m_dim->raise();
    m_fade->setGeometry(0, fullHeight - chromeHeight - chromeFadeReach, fullWidth, chromeHeight + chromeFadeReach);
    m_fade->raise();
    m_chrome->raise();
    m_pills->raise();
    if (m_notice) m_notice->raise();
    m_statusLayer->setGeometry(rect());
    m_statusLayer->raise();
    placeStatusStrip();
}

void AssistantChatView::followPillsFrame()
{
    const QRect frame = m_pills->pillsRect().translated(m_pills->mapTo(window(), QPoint(0, 0)));
    const ChatRect pillsFrame{double(frame.x()), double(frame.y()), double(frame.width()), double(frame.height())};
    if (pillsFrame == m_state->presentation().floatingPillsFrame()) return;
    m_state->presentation().floatingPillsFrame() = pillsFrame;
    // The status glyph moves clear of the pills.
    if (m_state->presentation().placeStatusGlyph()) m_state->presentation().placeStatusGlyph()();
}

TurnStatusContent *AssistantChatView::statusStrip() const
{
    if (!m_statusLayer->isShowing(StatusGlyphLayerView::Slot::Strip)) return nullptr;
    const auto *strip = findChildOfType<LiftedStatusStripView>(m_statusLayer->host(StatusGlyphLayerView::Slot::Strip), Qt::FindDirectChildrenOnly);
    return strip ? strip->content() : nullptr;
}

// The transcript places the strip; the screen asks again when the pills
// or the layer moved.
void AssistantChatView::placeStatusStrip()
{
    if (m_state->presentation().placeStatusGlyph()) m_state->presentation().placeStatusGlyph()();
}

void AssistantChatView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    registerHooks();
    relayout();
}

void AssistantChatView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A screen hidden with its window (minimised, another space) stays the
    // pane's front content; only a screen that leaves its window lets go.
    if (!window()->isVisible()) return;
    unregisterHooks();
}

bool AssistantChatView::event(QEvent *event)
{
    // The chat knows whether its window is the key window. Only the window
    // itself hears of an activation change; its widgets get the window's
    // activation and deactivation.
    if ((event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) && m_hooksRegistered) {
        m_state->isWindowKey = window()->isActiveWindow();
        pushTranscriptInputs();
    }
    return QWidget::event(event);
}

void AssistantChatView::registerHooks()
{
    if (m_hooksRegistered) return;
    m_hooksRegistered = true;
    std::weak_ptr<AssistantState> weak = m_state;
    if (m_host.registerFocus)
        m_host.registerFocus([weak] {
            if (auto chat = weak.lock()) chat->focusComposer();
        });
    if (m_host.registerSelectionSource)
        m_host.registerSelectionSource([weak]() -> std::optional<SelectionAskContext> {
            auto chat = weak.lock();
            return chat ? chat->selectionContext() : std::nullopt;
        });
    m_state->isViewing = true;
    m_state->isWindowKey = window()->isActiveWindow();
    refreshPaneActivity();
    pushTranscriptInputs();
}

void AssistantChatView::unregisterHooks()
{
    if (!m_hooksRegistered) return;
    m_hooksRegistered = false;
    if (m_host.unregisterFocus) m_host.unregisterFocus();
    if (m_host.unregisterSelectionSource) m_host.unregisterSelectionSource();
    m_state->isViewing = false;
    // The chat opens where it was left.
    if (m_state->presentation().currentScrollPlace())
        if (std::optional<SavedScroll> place = m_state->presentation().currentScrollPlace()()) m_state->presentation().savedScroll() = *place;
}

void AssistantChatView::refreshPaneActivity()
{
    const bool active = !m_host.isPaneActive || m_host.isPaneActive();
    m_state->isPaneActive = active;
    // A chat in a pane that is not the active one is dimmed.
    m_dim->setVisible(!active);
    pushTranscriptInputs();
}

bool AssistantChatView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_chrome) {
        if (event->type() == QEvent::LayoutRequest) relayout();
        return QWidget::eventFilter(watched, event);
    }
    if (m_composer && watched == m_composer->textView()) {
        // The rows the transcript shows now ("Resume") join the order
        // before the key moves the keyboard.
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab) orderTabs();
        }
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() != QEvent::MouseButtonRelease || static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
        return QWidget::eventFilter(watched, event);
    // The canvas's release of a press it left to the background was the
    // background's tap already; any other is a tap, which a press the
    // content took for itself (a link, a picture, a selection) has marked
    // consumed.
    if (m_transcript && watched == m_transcript->canvas() && m_transcript->canvas()->pressPassedOn()) return QWidget::eventFilter(watched, event);
    tap();
    return QWidget::eventFilter(watched, event);
}

void AssistantChatView::orderTabs()
{
    std::vector<QWidget *> chain{m_composer->textView()};
    // Each card's controls in reading order, the cards in the band's order.
    const auto reading = [](QWidget *within, std::vector<QWidget *> controls) {
        std::stable_sort(controls.begin(), controls.end(), [within](QWidget *a, QWidget *b) {
            const QPoint pa = a->mapTo(within, QPoint(0, 0)), pb = b->mapTo(within, QPoint(0, 0));
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
        return controls;
    };
    if (QLayout *cards = m_band->layout())
        for (int index = 0; index < cards->count(); ++index) {
            QWidget *card = cards->itemAt(index)->widget();
            if (!card) continue;
            // The controls Tab stops at: each shows a ring while it has the
            // keyboard and acts on Space or Return.
            std::vector<QWidget *> controls;
            for (QWidget *child : card->findChildren<QWidget *>())
                if ((child->focusPolicy() & Qt::TabFocus) && child->isVisibleTo(card)) controls.push_back(child);
            for (QWidget *control : reading(card, std::move(controls))) chain.push_back(control);
        }
    if (m_transcript)
        if (QWidget *resume = m_transcript->resumeRow()) chain.push_back(resume);
    for (size_t index = 1; index < chain.size(); ++index) QWidget::setTabOrder(chain[index - 1], chain[index]);
}

// A tap on the chat's content gives the keyboard to the composer, unless
// the content just handled a click itself.
void AssistantChatView::tap()
{
    if (std::optional<double> stamp = std::exchange(ProsePressRecords::consumedPressTime(), std::nullopt))
        if (ProsePressRecords::uptime() - *stamp < handledClickGuard) return;
    m_state->focusComposer();
}

namespace {

// The message id a bubble's fold link names ("x-assistant-bubble:<uuid>"),
// when the link is one.
std::optional<std::string> bubbleLinkID(const std::string &link)
{
    static constexpr std::string_view prefix = "x-assistant-bubble:";
    if (link.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::string id = link.substr(prefix.size());
    if (!Uuid::parse(id)) return std::nullopt;
    return id;
}

} // namespace

std::shared_ptr<const AssistantOpenActions> AssistantChatView::openActions() const
{
    auto actions = std::make_shared<AssistantOpenActions>();
    std::weak_ptr<AssistantState> weak = m_state;
    actions->toolCall.isLive = [weak](const std::string &id) {
        auto chat = weak.lock();
        return chat && chat->isResponding() && chat->isRunningForegroundTool(id);
    };
    actions->toolCall.background = [weak](const std::string &id) {
        if (auto chat = weak.lock()) chat->backgroundRunningTasks(id);
    };
    actions->toolCall.stop = [weak](const std::string &id) {
        if (auto chat = weak.lock()) chat->stopForegroundTask(id);
    };
    actions->openFile = [weak](const std::string &path) {
        if (auto chat = weak.lock(); chat && chat->links().onOpenFile) chat->links().onOpenFile(path);
    };
    actions->openInEditor = [weak](const std::string &text, const std::string &extension) {
        if (auto chat = weak.lock(); chat && chat->links().onOpenInEditor) chat->links().onOpenInEditor(text, extension);
    };
    actions->openUsage = [weak](const std::optional<std::string> &accountID) {
        if (auto chat = weak.lock()) chat->openUsagePopover(false, accountID);
    };
    actions->resumeAfterLimit = [weak] {
        if (auto chat = weak.lock()) chat->send("resume please", std::nullopt, std::vector<AssistantAttachment>());
    };
    actions->canResumeAfterLimit = [weak](const std::string &messageID) {
        auto chat = weak.lock();
        return chat && chat->canResumeAfterLimit(messageID);
    };
    actions->openLink = [weak](const std::string &link, OpenLanding landing) {
        auto chat = weak.lock();
        if (!chat) return;
        // A bubble's fold link folds or unfolds the bubble; it opens nothing.
        if (std::optional<std::string> id = bubbleLinkID(link)) {
            std::set<std::string> expanded = chat->expandedUserBubbles();
            if (!expanded.erase(*id)) expanded.insert(*id);
            chat->setExpandedUserBubbles(std::move(expanded));
            return;
        }
        if (chat->links().onOpenLink) chat->links().onOpenLink(link, landing);
    };
    // A bubble's fold link names no file, whatever follows its prefix; a
    // file link leaves with the record of the line it names.
    actions->resolveLinkFile = [weak](const std::string &link) -> std::optional<AssistantLinkFile> {
        auto chat = weak.lock();
        if (!chat || bubbleLinkID(link) || !chat->links().onResolveLinkFile) return std::nullopt;
        const std::optional<AssistantState::LinkedFile> file = chat->links().onResolveLinkFile(link);
        if (!file) return std::nullopt;
        std::optional<AssistantLinkDrag::Location> location;
        if (file->line) location = AssistantLinkDrag::Location{*file->line, file->endLine, file->column};
        return AssistantLinkFile{file->path, AssistantLinkDrag::make(file->path, location)};
    };
    actions->resolvePath = [weak](const std::string &path) {
        auto chat = weak.lock();
        return chat && chat->links().onResolvePath && chat->links().onResolvePath(path);
    };
    if (auto workspace = m_state->links().workspace.lock()) actions->resolveToken = workspace->rootFolder().value_or(std::string());
    // Commit hashes resolve in the workspace's repository and open in the
    // window; a chat without a workspace folder has none to look them up in.
    if (!actions->resolveToken.empty())
        actions->commitHover = CommitHoverSource{actions->resolveToken, [show = m_host.showCommit, root = actions->resolveToken](const BlameCommit &commit) {
                                                     if (show) show(commit, root);
                                                 }};
    actions->resolveGeneration = m_host.resolveGeneration ? m_host.resolveGeneration() : 0;
    m_resolveGeneration = actions->resolveGeneration;
    actions->focusComposer = [weak] {
        if (auto chat = weak.lock()) chat->focusComposer();
    };
    actions->activatePane = m_host.activatePane ? m_host.activatePane : [] {};
    if (m_host.selectionAskItems) actions->selectionAskItems = m_host.selectionAskItems;
    if (m_host.linkMenuItems) actions->linkMenuItems = m_host.linkMenuItems;
    actions->expandedBubbles = m_state->expandedUserBubbles();
    return actions;
}

void AssistantChatView::installOpenActions()
{
    if (m_transcript) m_transcript->blocks().setOpenActions(openActions());
}

// Asks the shared catalog for the commands of the chat's context. A chat
// that runs its agent through a runner signs in there; only a local agent
// gets the account's token, which the probe hands to the agent in its
// environment.
void AssistantChatView::refreshSlashCommands(bool force)
{
    const SlashCommandCatalog::Context context = m_state->slashCommandContext();
    const std::string key = context.root.value_or("") + "\n" + std::string(rawValue(context.provider)) + "\n" + context.accountID
        + "\n" + context.configDir.value_or("") + "\n" + context.runnerKey;
    if (!force && m_slashContextKey == key) return;
    m_slashContextKey = key;
    const AssistantAccount account = m_state->account();
    const std::string runnerCommand =
        m_state->backendSession().sessionRunner ? m_state->backendSession().sessionRunner->command : account.command.value_or(std::string());
    std::optional<std::string> token;
    if (runnerCommand.empty()) token = m_state->launchCredential().second.tokenValue();
    SlashCommandCatalog::shared().refresh(context, token, runnerCommand);
}

// Each time the screen comes up: the outdated-agent prompt, the installed
// agents, the model lineups, the accounts when their sign-in labels are
// half a minute old, the agents' releases (the update check asks the
// network once a day) and the plan usage, the latter no older than a
// minute on a plan read only in part, ten minutes otherwise.
void AssistantChatView::runLaunchRefresh()
{
    refreshSlashCommands(false);
    m_state->recheckOutdatedCLI();
    if (AgentCLIAvailability *availability = m_state->hub().settings().availability()) availability->refresh();
    m_state->refreshCodexLineup();
    AssistantAccountStore &accounts = m_state->hub().settings().accounts();
    const std::optional<double> probed = accounts.lastLabelProbe();
    if (!probed || Clock::system().secondsSinceReferenceDate() - *probed >= accountLabelsMaxAge) accounts.refresh();
    if (CLIUpdateCheck *updates = m_state->hub().environment().updates) updates->checkForUpdates(false);
    AssistantHub::chatScreenShown();
    UsageService &usage = m_state->usage();
    if (usage.read) usage.read(false, usage.pollInterval());
}

QWidget *AssistantChatView::noticePill() const { return m_notice && m_noticeFade->shown() ? m_notice : nullptr; }

double AssistantChatView::noticeOpacity() const { return m_noticeFade ? m_noticeFade->opacity() : 0; }

// The notice sits on the pills' line, beside them, when it fits there;
// otherwise, and always while a reply streams, it is lifted 33 above them.
void AssistantChatView::placeNotice(int chromeX, int chromeWidth, int rowBottom)
{
    const std::optional<std::string> &text = m_state->noticeText();
    if (!text) {
        // It fades out where it stood.
        if (m_noticeFade) m_noticeFade->fadeTo(false);
        return;
    }
    if (!m_notice) {
        m_notice = new NoticePill(this);
        m_noticeFade = new PillFade(m_notice, noticeFadeInMilliseconds, noticeFadeOutMilliseconds);
    }
    m_notice->text = QString::fromStdString(*text);
    m_notice->dark = m_dark;
    m_notice->bodySize = bodySize();
    const std::vector<std::shared_ptr<ChatMessage>> &messages = m_state->messages();
    const bool liveReply = !messages.empty() && m_state->pendingPermissions().empty() && !m_state->pendingQuestion()
        && (messages.back()->isStreaming() || messages.back()->streamedLive());
    const chat_screen::NoticePlacement placement =
        chat_screen::noticePlacement(readingWidth(), m_state->presentation().floatingPillsFrame().width, liveReply);
    const int natural = m_notice->naturalWidth();
    const int height = int(assistantPillHeight);
    m_noticeInline = placement.trailing && natural <= chromeWidth - placement.leading - *placement.trailing;
    if (m_noticeInline) {
        m_notice->setGeometry(chromeX + int(placement.leading), rowBottom - height, natural, height);
    } else {
        const int width = std::min(natural, int(placement.liftedMaxWidth));
        m_notice->setGeometry(chromeX + 13, rowBottom - height - 33, width, height);
    }
    m_noticeFade->fadeTo(m_notice->width() > 0);
    m_notice->update();
}

ChromeFade AssistantChatView::chromeFade(bool dark)
{
    ChromeFade fade;
    fade.edge = ChromeFade::Edge::Bottom;
    fade.canvas = EditorPalette::background(dark);
    fade.peak = 0.94;
    fade.rampHeight = assistantComposerFadeRamp;
    return fade;
}

bool AssistantChatView::dimmed() const { return !m_dim->isHidden(); }

void AssistantChatView::toggleUsage()
{
    // The gauge shows the chat's own account.
    m_state->clearUsagePopoverAccount();
    if (showUsage()) {
        closeUsage();
        return;
    }
    openUsage();
    m_state->refreshPopoverUsage(false);
}

bool AssistantChatView::showUsage() const { return m_popover && m_popover->isVisible(); }

void AssistantChatView::openUsage()
{
    // One closing still on its way out goes now, without undoing the
    // account this opening shows.
    if (m_popover) {
        QObject::disconnect(m_popover, nullptr, this, nullptr);
        delete m_popover.data();
    }
    auto *popover = new UsagePopover(m_state, m_dark, this);
    m_popover = popover;
    popover->setAttribute(Qt::WA_DeleteOnClose);
    // It stays while the user works in other windows, and closes on a press
    // in this one; the gauge's own press toggles it.
    new PopoverBehaviorSetter(popover, m_pills);
    const QPoint anchor = m_pills->mapToGlobal(m_pills->capsuleRect().topLeft());
    const QSize size = popover->sizeHint();
    QPoint at(anchor.x(), anchor.y() - size.height() - 6);
    if (window() && at.y() < window()->geometry().top()) at.setY(anchor.y() + int(assistantPillHeight) + 6);
    popover->setGrowsUpwards(at.y() < anchor.y());
    // Its leading edge at the pill's, unless that would run it off the
    // window or its screen: a window against the screen's edge keeps it whole.
    popover->move(keptOnWindow(at, QSize(std::max(popover->width(), size.width()), size.height()), this));
    std::weak_ptr<AssistantState> weak = m_state;
    connect(popover, &QObject::destroyed, this, [weak] {
        // The next opening starts collapsed and on the chat's own account.
        if (auto chat = weak.lock()) chat->clearUsagePopoverAccount();
    });
    popover->show();
}

void AssistantChatView::closeUsage()
{
    if (m_popover) m_popover->close();
}

} // namespace tamb
