/*
 * Builds the chat list of one sidebar pane and carries out what the user does in it. Signals from
 * the window model, hub, editor panes and open chats all lead to scheduleRefresh(), which queues
 * one refresh(); that takes a snapshot with state(), has AssistantPaneRows turn it into rows and
 * hands those to the list. User actions go the other way, to the model or hub, whose changes come
 * back as signals. Codex conversations are listed asynchronously, one account after another.
 * Callbacks that may outlive the pane hold a weak pointer to m_alive and return once it has
 * expired.
 */
#include "assistant/ui/chatlist/view/AssistantPaneView.h"
#include "foundation/ChangedField.h"
#include "foundation/view/PlainText.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimer>
#include <QtWidgets/QLabel>

#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/PersistedChat.h"
#include "assistant/codex/CodexConversations.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/model/AssistantLog.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/model/AssistantTranscripts.h"
#include "assistant/ui/chatlist/view/AssistantSessionsListView.h"
#include "assistant/ui/chatview/StatusGlyph.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/WhiteSpace.h"
#include "sidebar/view/SidebarFilterField.h"
#include "look/lists/SidebarStyle.h"
#include "assistant/ui/chatlist/view/AssistantPaneWorkspace.h"

namespace tamb {

namespace {

// The chat changes that can change its row: title, ink, fork ability.
bool changesRow(AssistantState::Field field)
{
    using F = AssistantState::Field;
    // This list has to keep up with what state() reads from a chat. A field left out does not
    // rebuild the list by itself, so its row stays old until some other change or the clock tick
    // refreshes it.
    switch (field) {
    case F::Messages: case F::IsResponding: case F::PendingPermissions: case F::PendingQuestion: case F::BackgroundWork:
    case F::ForegroundWork: case F::SettledDraftTitle: case F::GeneratedTitle: case F::NeedsAction: case F::StablePoint:
    case F::ErrorText: case F::AuthFailure: case F::UnreadAnchorID:
        return true;
    default: return false;
    }
}

} // namespace

// Children and callbacks are set up before observe() and the first refresh(), because both use
// them. The opening lines are fetched last, since that work finishes later and the list can
// already be shown without them.
AssistantPaneView::AssistantPaneView(std::shared_ptr<AssistantPaneWorkspace> model, AssistantPaneServices services, QWidget *parent)
    : QWidget(parent), m_model(std::move(model)), m_services(std::move(services)), m_clockTick(new QTimer(this))
{
    setObjectName(QStringLiteral("assistantPane"));
    // The rows run on under the filter at the pane's foot, fading there, and
    // scroll far enough for the last one to clear it.
    m_list = new AssistantSessionsListView(this);
    m_list->setInsets(topInset, bareInset);
    m_emptyHolder = SidebarStyle::emptyStateLabel(QStringLiteral("No sessions"), topInset, this);
    m_emptyHolder->setObjectName(QStringLiteral("assistantPaneEmpty"));
    // The label is raised above the list, so it has to let clicks and scrolling through to the
    // rows beneath.
    m_emptyHolder->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The holder is what gets placed, shown and hidden; refresh() writes the text into the label
    // inside it.
    m_empty = m_emptyHolder->findChild<QLabel *>();
    m_filter = new SidebarFilterField(SidebarFilterField::Foot::Card, QStringLiteral("Filter chats"), this);
    placeChildren();

    // The hub holds the filter text and the pane keeps no copy: state() reads it back from the
    // hub, and refresh() brings the field in line with it.
    m_filter->onTextChanged = [this](const QString &text) {
        if (AssistantHub *hub = m_services.hub ? m_services.hub() : nullptr) hub->setSessionFilter(text.toStdString());
    };
    // Escape in the list or an empty filter gives the keyboard back to the
    // active pane's tab.
    m_filter->onEscape = [this] { m_model->returnKeyboardFromChatList(); };

    AssistantSessionsListView::Callbacks &callbacks = m_list->callbacks;
    callbacks.onSelect = [this](const AssistantSessionRow &row, bool focus) { onSelect(row, focus); };
    callbacks.onNew = [this] {
        m_model->newChatFromList();
    };
    // These strings must equal the section titles that the rows carry; a fold of a section with
    // another title is not stored.
    callbacks.onSectionFold = [this](const std::string &title, bool folded) {
        if (title == "Bookmarked") setCollapsed(bookmarkedCollapsedKey, folded);
        else if (title == "Recent") setCollapsed(recentCollapsedKey, folded);
    };
    // The callbacks carry a tab's id, not the tab, and look it up when they run. A tab closed
    // since the rows were built is not found, and nothing happens.
    callbacks.onCloseTab = [this](const Uuid &id) {
        if (auto tab = tabOf(id)) m_model->closeChatTab(tab);
    };
    // A Codex row has no conversation id here, so conversationOf() gives an empty string and the
    // toggle is ignored. The list is saved right after the toggle, so the bookmark does not wait
    // for a later save.
    callbacks.onToggleBookmark = [this](const AssistantSessionRow &row) {
        const std::string id = conversationOf(row);
        AssistantHub *hub = m_services.hub ? m_services.hub() : nullptr;
        if (id.empty() || !hub) return;
        hub->toggleBookmark(id);
        m_model->saveChatList();
    };
    callbacks.onRename = [this](const AssistantSessionRow &row, const std::string &text) { onRename(row, text); };
    callbacks.onDelete = [this](const AssistantSessionRow &row, bool confirm) { onDelete(row, confirm); };
    // An open chat is forked through its tab, a stored one through its conversation id. A Codex
    // row is neither, so nothing happens for it.
    callbacks.onFork = [this](const AssistantSessionRow &row) {
        if (const auto *open = row.openTab()) {
            if (auto tab = tabOf(open->tabID)) m_model->forkListedChat(tab);
        } else if (const auto *recent = row.recent()) {
            m_model->forkListedChat(recent->conversationID);
        }
    };
    callbacks.onEscape = [this] { m_model->returnKeyboardFromChatList(); };
    // A filter change that starts in the list goes to both the field and the hub, so the two show
    // the same text.
    callbacks.onFilterChange = [this](const std::string &text) {
        m_filter->setText(QString::fromStdString(text));
        if (AssistantHub *hub = m_services.hub ? m_services.hub() : nullptr) hub->setSessionFilter(text);
    };

    // Relative times move on.
    m_clockTick->setInterval(30000);
    // Nothing else may change while the pane is idle, so the tick makes state() read the clock
    // again. The interval is in milliseconds: 30000 is a rebuild every 30 seconds.
    connect(m_clockTick, &QTimer::timeout, this, [this] { scheduleRefresh(); });
    m_clockTick->start();

    // Requests made before the pane existed count as handled, because the reveal() below already
    // answers them. This must be read before observe() starts comparing against it.
    m_handledRevealRequest = m_model->chatListRevealRequest();
    observe();
    refresh();
    m_list->reveal();
    fillOpenings();
}

// Runs once, from the constructor. The ids are gathered on the main thread, the transcripts are
// read on the compute queue, and the result is applied back on the main thread.
void AssistantPaneView::fillOpenings()
{
    AssistantHub *hub = m_services.hub ? m_services.hub() : nullptr;
    if (!hub) return;
    std::vector<std::string> ids = hub->idsWithoutOpening();
    if (ids.empty()) return;
    // Transcripts are read off the main thread; the lines come back only
    // while the pane is still there.
    AssistantTranscripts *store = &hub->transcripts();
    std::weak_ptr<bool> alive = m_alive;
    computeQueue().async([this, store, ids = std::move(ids), alive] {
        std::map<std::string, std::string> openings = store->openings(ids);
        runOnMain([this, alive, openings = std::move(openings)] {
            if (alive.expired()) return;
            // The hub is asked for again, because it may be gone by the time the transcripts are
            // read. The chat list is saved only when applyOpenings() returns true.
            AssistantHub *current = m_services.hub ? m_services.hub() : nullptr;
            if (current && current->applyOpenings(openings)) m_model->saveChatList();
        });
    });
}

AssistantPaneView::~AssistantPaneView() { *m_alive = false; }

void AssistantPaneView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

// The list takes the whole pane, while the empty label stops above a visible filter. In a pane 600
// high with a filter of 35, the label covers 0 to 565 and the filter starts at 565. Raising the
// label first and the filter second leaves the filter on top.
void AssistantPaneView::placeChildren()
{
    const int filterHeight = std::max(m_filter->sizeHint().height(), m_filter->minimumHeight());
    // isVisibleTo() tells whether the filter would show once the pane does, so the layout is also
    // right before the pane is first on screen.
    const int foot = m_filter->isVisibleTo(this) ? filterHeight : 0;
    m_list->setGeometry(rect());
    m_emptyHolder->setGeometry(0, 0, width(), std::max(0, height() - foot));
    m_filter->setGeometry(0, height() - filterHeight, width(), filterHeight);
    m_emptyHolder->raise();
    m_filter->raise();
}

// Replaces the subscriptions to the window, hub and panes as one set, so calling it again does not
// double them. Those to the open chats are kept apart and remade by refresh().
void AssistantPaneView::observe()
{
    m_connections.clear();
    m_connections.push_back(m_model->watchChatList([this](AssistantPaneWorkspace::AssistantPaneChange change) {
        using P = AssistantPaneWorkspace::AssistantPaneChange;
        if (change == P::Panes) observe();
        if (change == P::Panes || change == P::ActivePane || change == P::Root) scheduleRefresh();
        // The request is a number compared with the last one handled, so the same request is not
        // answered twice. The reveal waits for the next turn of the event loop.
        if (change == P::RevealRequest && m_model->chatListRevealRequest() != m_handledRevealRequest) {
            m_handledRevealRequest = m_model->chatListRevealRequest();
            std::weak_ptr<bool> alive = m_alive;
            QTimer::singleShot(0, this, [this, alive] {
                if (!alive.expired()) m_list->reveal();
            });
        }
        // refresh() clears the target itself; a change that leaves no target is ignored here, so
        // that clearing does not cause another rebuild.
        if (change == P::RenameTarget && m_model->chatListRenameTarget()) scheduleRefresh();
    }));
    if (AssistantHub *hub = m_services.hub ? m_services.hub() : nullptr) {
        m_connections.push_back(hub->changed.connect([this](AssistantHub::Field field) {
            if (field != AssistantHub::Field::TaskWorktree) scheduleRefresh();
        }));
        // A Codex account added, removed or pointed elsewhere lists again.
        m_connections.push_back(hub->settings().accounts().changed.connect([this] { scheduleRefresh(); }));
    }
    // These cover the panes that exist now. A Panes change runs observe() again, which picks up
    // the new ones.
    for (const auto &pane : m_model->chatListPanes()) {
        m_connections.push_back(pane->tabsChanged.connect([this] { scheduleRefresh(); }));
        m_connections.push_back(pane->activeTabChanged.connect([this] { scheduleRefresh(); }));
    }
}

// Joins a burst of changes into one rebuild: three signals in the same turn queue one timer,
// because the second and third find the flag set.
void AssistantPaneView::scheduleRefresh()
{
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    std::weak_ptr<bool> alive = m_alive;
    QTimer::singleShot(0, this, [this, alive] {
        // A direct refresh() in the meantime clears the flag, so the queued one has nothing left
        // to do and is dropped.
        if (alive.expired() || !m_refreshQueued) return;
        refresh();
    });
}

// Gathers a plain snapshot, so the row builder needs neither the hub nor the tabs. Each unset
// service just leaves its fields at their defaults, except the clock, which falls back to the
// system time.
AssistantPaneState AssistantPaneView::state() const
{
    AssistantPaneState state;
    // Milliseconds become seconds with the fraction kept: 1500 gives 1.5.
    state.now = m_services.now ? m_services.now() : Date::fromUnix(double(QDateTime::currentMSecsSinceEpoch()) / 1000);
    AssistantHub *hub = m_services.hub ? m_services.hub() : nullptr;
    if (hub) {
        state.history = hub->history();
        state.bookmarks = hub->bookmarks();
        state.filter = hub->sessionFilter();
    }
    state.codexConversations = m_codexConversations;
    state.openingCodexConversation = m_openingCodexConversation;
    if (m_services.defaults) {
        state.recentCollapsed = m_services.defaults->boolean(recentCollapsedKey);
        state.bookmarkedCollapsed = m_services.defaults->boolean(bookmarkedCollapsedKey);
    }
    const auto &panes = m_model->chatListPanes();
    for (size_t paneIndex = 0; paneIndex < panes.size(); ++paneIndex) {
        const auto &pane = panes[paneIndex];
        if (pane->id == m_model->chatListActivePaneID()) state.activePane = int(paneIndex);
        for (const auto &tab : pane->tabs()) {
            // Tabs of other kinds are skipped, but their panes still count, so the pane index
            // remains the position in the window.
            if (tab->kind != TabKind::Assistant) continue;
            AssistantPaneState::OpenChat chat;
            chat.tabID = tab->id;
            chat.pane = int(paneIndex);
            chat.paneActiveTab = pane->isActive(*tab);
            // A tab with no chat behind it is still added below, with its id, pane and active mark
            // but no title or conversation.
            if (auto live = m_services.chatOf ? m_services.chatOf(tab) : nullptr) {
                chat.title = live->title();
                chat.userMessageText = live->userMessageText(Role::User).value_or(std::string());
                chat.tint = live->tint();
                chat.working = assistantShimmering(*live);
                chat.conversationID = live->conversationID;
                chat.backendSessionID = live->backendSession().backendSessionID;
                chat.canFork = live->canFork();
                chat.titleIsTyped = live->isUntitled();
            }
            state.open.push_back(std::move(chat));
        }
    }
    return state;
}

// The snapshot is taken once and the rows, the empty label and the filter's visibility all come
// from it, so they agree with one another.
void AssistantPaneView::refresh()
{
    m_refreshQueued = false;
    // Comes before state(), so that a listing emptied because there is no folder is already gone
    // from the snapshot.
    listCodexConversationsIfNeeded();
    const AssistantPaneState current = state();
    // Each open chat's changes can change its row.
    m_tabConnections.clear();
    // Remade on each refresh, so chats opened since the last one are followed and closed ones let
    // go. The handler only schedules, which keeps this vector from being cleared while a chat is
    // still delivering its signal.
    for (const auto &pane : m_model->chatListPanes())
        for (const auto &tab : pane->tabs())
            if (tab->kind == TabKind::Assistant)
                if (auto live = m_services.chatOf ? m_services.chatOf(tab) : nullptr)
                    m_tabConnections.push_back(live->changed.connect([this](AssistantState::Field field) {
                        if (changesRow(field)) scheduleRefresh();
                    }));
    std::vector<AssistantSessionRow> rows = AssistantPaneRows::build(current);
    // The label is worked out from the rows here, before they are moved into the list below.
    const std::optional<std::string> label = AssistantPaneRows::emptyLabel(current, rows);
    const bool anything = AssistantPaneRows::hasAnythingToList(current);
    m_list->sidebarListFilter = current.filter;
    m_list->setInsets(topInset, anything ? footInset : bareInset);
    m_list->applyRows(std::move(rows));
    // Written only when it differs, so text the user has just typed, which the hub already has, is
    // not set again.
    if (m_filter->text().toStdString() != current.filter) m_filter->setText(QString::fromStdString(current.filter));
    m_filter->setVisible(anything);
    if (label) setPlainText(m_empty, QString::fromStdString(*label));
    m_emptyHolder->setVisible(label.has_value());
    placeChildren();
    if (const auto &target = m_model->chatListRenameTarget()) {
        // The id is copied first, because clearing the target may empty what the reference points
        // to. The rename starts a turn later, when the list already holds the new rows.
        const Uuid id = target->id;
        m_model->clearChatListRenameTarget();
        std::weak_ptr<bool> alive = m_alive;
        QTimer::singleShot(0, this, [this, alive, id] {
            if (!alive.expired()) m_list->renameTab(id);
        });
    }
}

std::shared_ptr<EditorTab> AssistantPaneView::tabOf(const Uuid &id) const
{
    for (const auto &pane : m_model->chatListPanes())
        for (const auto &tab : pane->tabs())
            if (tab->id == id) return tab;
    return nullptr;
}

// A stored row carries its id; an open one is looked up through its tab and live chat. The result
// is empty for a Codex row, a closed tab or a tab without a chat, and callers must check for that.
std::string AssistantPaneView::conversationOf(const AssistantSessionRow &row) const
{
    if (const auto *recent = row.recent()) return recent->conversationID;
    if (const auto *open = row.openTab()) {
        auto tab = tabOf(open->tabID);
        auto live = tab && m_services.chatOf ? m_services.chatOf(tab) : nullptr;
        return live ? live->conversationID : std::string();
    }
    return {};
}

void AssistantPaneView::onSelect(const AssistantSessionRow &row, bool focus)
{
    if (const auto *open = row.openTab()) {
        if (auto tab = tabOf(open->tabID)) m_model->revealChatTab(tab, focus);
    } else if (const auto *recent = row.recent()) {
        m_model->resumeListedChat(recent->conversationID, focus);
    } else if (const auto *codex = row.codex()) {
        openCodexConversation(*codex, focus);
    }
}

void AssistantPaneView::onRename(const AssistantSessionRow &row, const std::string &text)
{
    std::shared_ptr<EditorTab> tab;
    if (const auto *open = row.openTab()) tab = tabOf(open->tabID);
    else if (const auto *recent = row.recent()) tab = m_model->chatTabShowing(recent->conversationID);
    else return;
    if (!tab) {
        // A stored chat no tab shows: its transcript is retitled.
        m_model->renameStoredChat(row.recent()->conversationID, text);
        return;
    }
    // A chat a tab shows is retitled live, so its own next save cannot undo
    // the new title; a running turn is left to run.
    auto live = m_services.chatOf ? m_services.chatOf(tab) : nullptr;
    if (!live) return;
    live->setGeneratedTitle(trimmedSnippet(text));
    // A chat that is still loading is not written from here.
    if (!live->loading && live->links().onPersist) live->links().onPersist();
    // The chat may be listed under Recent or Bookmarked as well: that row
    // takes the new title now, not when the chat is next saved on closing.
    if (AssistantHub *hub = m_services.hub ? m_services.hub() : nullptr) {
        // Works on a copy and hands it back only if a title differed, so an unchanged history is
        // not set again.
        std::vector<AssistantSessionSummary> history = hub->history();
        bool renamed = false;
        for (AssistantSessionSummary &entry : history)
            if (entry.conversationID == live->conversationID && entry.title != live->title()) {
                entry.title = live->title();
                renamed = true;
            }
        if (renamed) hub->setHistory(std::move(history));
    }
    m_model->saveChatList();
}

// The target is a tab for an open row and a conversation id for a stored one. A stored chat may
// also be open in a tab, which is looked up so that a running turn is noticed there too. The
// caller's wish to confirm can be strengthened here but not dropped.
void AssistantPaneView::onDelete(const AssistantSessionRow &row, bool confirm)
{
    AssistantPaneWorkspace::ListedChat target;
    std::shared_ptr<EditorTab> tab;
    if (const auto *open = row.openTab()) {
        tab = tabOf(open->tabID);
        if (!tab) return;
        target = tab;
    } else if (const auto *recent = row.recent()) {
        target = recent->conversationID;
        tab = m_model->chatTabShowing(recent->conversationID);
    } else {
        return;
    }
    // A chat whose turn is running is never deleted without asking.
    auto live = tab && m_services.chatOf ? m_services.chatOf(tab) : nullptr;
    if (live && live->isResponding()) confirm = true;
    m_model->deleteListedChat(target, row.title, confirm);
}

// The key names everything a listing depends on. Folder /src/app with account a, which has no
// directory or command, and account b with command codex2 gives /src/app, a line break, then
// a||;b||codex2. Without a hub it is just the folder and the line break.
std::string AssistantPaneView::codexListingKey() const
{
    std::string key = m_model->chatListFolder().value_or(std::string());
    key += "\n";
    AssistantHub *hub = m_services.hub ? m_services.hub() : nullptr;
    if (!hub) return key;
    bool first = true;
    for (const AssistantAccount &account : hub->settings().accounts().accountsOfKinds({ProviderKind::Codex})) {
        if (!first) key += ";";
        first = false;
        key += account.id + "|" + account.configDir.value_or("") + "|" + account.command.value_or("");
    }
    return key;
}

void AssistantPaneView::listCodexConversationsIfNeeded()
{
    AssistantHub *hub = m_services.hub ? m_services.hub() : nullptr;
    if (!hub) return;
    const std::string key = codexListingKey();
    // Every refresh comes through here, so an unchanged key has to stop it. The stored key starts
    // unset, which makes the first call with a hub start a listing.
    if (!storeIfChanged(m_codexKey, key)) return;
    // Raised before the folder is checked, so that closing the folder also stops a listing under
    // way.
    const int generation = ++m_codexGeneration;
    const std::optional<std::string> folder = m_model->chatListFolder();
    if (!folder) {
        // The superseded listing returns without touching this flag, so it has to be reset here.
        m_codexListing = false;
        m_codexConversations.clear();
        scheduleRefresh();
        return;
    }
    if (hub->backfillSummaries()) m_model->saveChatList();
    // The conversations listed before stay in place until the new listing is complete.
    m_codexListing = true;
    listNextCodexAccount(generation, hub->settings().accounts().accountsOfKinds({ProviderKind::Codex}), *folder, {});
}

void AssistantPaneView::listNextCodexAccount(int generation, std::vector<AssistantAccount> accounts, std::string folder,
                                             std::vector<CodexConversationReference> listed)
{
    // A newer listing (the folder or the accounts changed) supersedes this one.
    if (generation != m_codexGeneration) return;
    AssistantHub *hub = m_services.hub ? m_services.hub() : nullptr;
    // Results are published once, after the last account. If the hub has gone meanwhile, what was
    // gathered so far is published.
    if (accounts.empty() || !hub) {
        m_codexListing = false;
        m_codexConversations = std::move(listed);
        scheduleRefresh();
        return;
    }
    // Accounts are taken from the front, one per call, and the callback calls this method again
    // with the rest. With two conversations for the first account and three for the second, the
    // final list has five, the first account's leading.
    const AssistantAccount account = accounts.front();
    accounts.erase(accounts.begin());
    std::weak_ptr<bool> alive = m_alive;
    listCodexConversations(account, hub->settings().accounts(), folder,
                           [this, alive, generation, account, accounts = std::move(accounts), folder,
                            listed = std::move(listed)](Result<std::vector<CodexConversationSummary>> result) mutable {
                               if (alive.expired()) return;
                               if (result) {
                                   for (CodexConversationSummary &summary : *result)
                                       listed.push_back(CodexConversationReference{account.id, std::move(summary)});
                               } else {
                                   // A failing account is logged and passed over, so the others
                                   // are still listed.
                                   assistantLog("codex history " + account.id + ": " + result.error().message);
                               }
                               listNextCodexAccount(generation, std::move(accounts), std::move(folder), std::move(listed));
                           });
}

void AssistantPaneView::openCodexConversation(const CodexConversationReference &reference, bool focus)
{
    // One conversation opens at a time.
    if (m_openingCodexConversation) return;
    AssistantHub *hub = m_services.hub ? m_services.hub() : nullptr;
    if (!hub) return;
    const AssistantAccount *account = hub->settings().accounts().account(reference.accountID);
    if (!account) return;
    // Set before loading starts, so a second click is turned away and the snapshot can tell the
    // rows which conversation is opening. The callback keeps nothing of the reference, since the
    // rows may be rebuilt before it runs.
    m_openingCodexConversation = reference.identity();
    scheduleRefresh();
    std::weak_ptr<bool> alive = m_alive;
    loadCodexConversation(reference.conversation, *account, hub->settings().accounts(),
                          [this, alive, focus](Result<PersistedAssistantSession> loaded) {
                              if (alive.expired()) return;
                              if (loaded) {
                                  m_model->openImportedChat(*loaded, focus);
                              } else {
                                  m_model->warnCodexConversationUnopened(loaded.error().message);
                              }
                              // Cleared after success and failure alike; otherwise no further
                              // conversation could be opened.
                              m_openingCodexConversation.reset();
                              scheduleRefresh();
                          });
}

void AssistantPaneView::setCollapsed(const char *key, bool folded)
{
    // Without a settings store the fold is not remembered, and state() leaves both sections at
    // their default.
    if (m_services.defaults) m_services.defaults->setBool(key, folded);
}

} // namespace tamb
