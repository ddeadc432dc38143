#include "shell/WindowChats.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include "window/view/tabs/TabBarView.h"
#include "window/view/titles/PaneTitleView.h"

#include <algorithm>
#include <functional>

#include "shell/DockBadge.h"
#include "shell/WorkspaceWindow.h"
#include "foundation/Dispatch.h"


#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantImageStore.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/ChatListUpkeep.h"
#include "assistant/chat/PersistedChat.h"
#include "assistant/chat/WorkspaceContext.h"
#include "assistant/model/AssistantTranscripts.h"
#include "foundation/DefaultsStore.h"
#include "foundation/WhiteSpace.h"
#include "workspace-tools/mcp/WorkspaceTools.h"
#include "foundation/find/FindEngine.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "workspace/AppModel.h"
#include "settings/view/SettingsWindowController.h"
#include "assistant/accounts/AccountAddRequest.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/UsageService.h"
#include "assistant/config/AssistantSettings.h"

namespace tamb {

namespace {

// The window as a chat sees it: its folder and the tools of a chat whose
// agent does not run tools itself. Holds the window weakly.
class WindowContext final : public WorkspaceContext {
public:
    explicit WindowContext(std::weak_ptr<AppModel> model) : m_model(std::move(model)) {}

    std::optional<std::string> rootFolder() const override
    {
        auto model = m_model.lock();
        return model ? model->workspaceRoot() : std::nullopt;
    }

    std::optional<std::string> activeFileRelativePath() const override
    {
        auto model = m_model.lock();
        if (!model) return std::nullopt;
        const std::optional<std::string> url = model->panesAndTabs().activeDocumentURL();
        if (!url) return std::nullopt;
        return model->fileRows().workspaceRelativePath(*url);
    }

    bool holdsUnsavedEdits(const std::string &path) const override
    {
        auto model = m_model.lock();
        if (!model || path.empty()) return false;
        std::string absolute = path;
        if (absolute.front() != '/') {
            const std::optional<std::string> root = model->workspaceRoot();
            if (!root) return false;
            absolute = *root + "/" + absolute;
        }
        return model->persistence().hasUnsavedChanges() && model->persistence().unsavedTabsUnder(AppModel::canonicalURL(absolute));
    }

    int64_t pathResolveEpoch() override
    {
        auto model = m_model.lock();
        return model ? model->pathResolveEpoch() : 0;
    }

    std::vector<std::string> openFileRelativePaths() const override
    {
        std::vector<std::string> paths;
        auto model = m_model.lock();
        if (!model) return paths;
        for (const auto &pane : model->panesAndTabs().panesInLayoutOrder())
            for (const auto &tab : pane->tabs()) {
                if (tab->kind != TabKind::Document) continue;
                const std::optional<std::string> url = tab->fileURL();
                if (!url) continue;
                std::string path = model->fileRows().workspaceRelativePath(*url);
                if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
            }
        return paths;
    }

    void editorContextBlock(std::function<void(std::optional<std::string>)> done) override
    {
        auto model = m_model.lock();
        if (!model) {
            done(std::nullopt);
            return;
        }
        model->chatTabs().editorContextBlock(std::move(done));
    }

    void runWorkspaceTool(const std::string &name, const JSONValue &input, const std::string &root,
                          std::function<void(ToolOutcome)> done) override
    {
        WorkspaceTools::runOnMainThread(name, input, root, [done = std::move(done)](WorkspaceToolResult result) {
            done({std::move(result.text), result.isError});
        });
    }

private:
    std::weak_ptr<AppModel> m_model;
};

constexpr const char *taskWorktreeKey = "assistant.taskWorktree";
// How long a card that opened while Tamb was in the background marks its
// window as asking for attention: the one bounce of an informational request.
constexpr int attentionMilliseconds = 1500;

} // namespace

WindowChat::WindowChat(std::shared_ptr<AssistantState> state)
    : m_state(std::move(state)), m_badge(m_state->badgeChanged.connect([] {
          shell::DockBadge::shared().update();
          // The chat's tab shows its state in its icon, a pane showing only
          // the chat in the spark beside its title.
          TabBarView::refreshChatIcons();
          PaneTitleView::refreshChatSparks();
      }))
{
    m_titleShown = m_state->title();
    m_sideChat = m_state->changed.connect([this](AssistantState::Field field) {
        using F = AssistantState::Field;
        switch (field) {
        case F::GeneratedTitle: case F::SettledDraftTitle:
            m_titleShown = m_state->title();
            titleChanged.emit();
            sideChatChanged.emit();
            break;
        case F::Messages:
            // Without a generated title (none is asked for a chat whose
            // first reply failed) the chat is named by its first user line,
            // which the messages may have just brought or taken away.
            if (std::string title = m_state->title(); title != m_titleShown) {
                m_titleShown = std::move(title);
                titleChanged.emit();
            }
            sideChatChanged.emit();
            break;
        case F::IsResponding: case F::PickedAccountID:
            sideChatChanged.emit();
            break;
        default: break;
        }
    });
}

WindowChat::~WindowChat()
{
    // A closed chat no longer counts; the count is taken once the tab's
    // removal is complete.
    runOnMain([] { shell::DockBadge::shared().update(); });
}

std::string WindowChat::title() const { return m_state->title(); }

std::string WindowChat::conversationID() const { return m_state->conversationID; }

bool WindowChat::canFork() const { return m_state->canFork(); }

std::string WindowChat::sideChatTitle() const { return m_state->title(); }

std::optional<std::string> WindowChat::sideQuestionBlocker() const { return m_state->sideQuestionBlocker(); }

void WindowChat::askSideQuestion(const std::string &question, const std::vector<Earlier> &history,
                                 std::function<void(std::optional<Answer>)> done)
{
    m_state->askSideQuestion(question, history, std::move(done));
}

std::string WindowChat::persistedSessionID()
{
    if (std::optional<PersistedAssistantSession> record = m_state->persistIfChanged()) {
        AssistantTranscripts &store = m_state->hub().transcripts();
        // A chat nobody has written anything in yet gets no file; a draft,
        // a picture or a queued message is the user's work and is kept,
        // and a chat that has a file keeps it current. So does a chat that
        // says its transcript could not be read: the next launch says so.
        const bool userWork = !record->messages.empty() || record->draft || record->attachments || record->queued || record->readFailure;
        if (userWork || store.holds(record->conversationID)) store.save(std::make_shared<StoredChat>(std::move(*record)));
    }
    return m_state->conversationID;
}

void WindowChat::persistNow() { m_state->persistNow(); }

void WindowChat::endForWorkspaceSwitch()
{
    m_state->clearBackgroundWork();
    if (m_state->isResponding()) m_state->stop();
    if (auto provider = m_state->provider()) provider->endSession(m_state->conversationID);
}

std::optional<std::string> WindowChat::closeWarning() const { return m_state->closeWarning(); }

void WindowChat::screenShown() { m_state->screenShown(); }

void WindowChat::insertQuote(const std::string &block) { m_state->insertQuote(block); }

void WindowChat::focusComposer() { m_state->focusComposer(); }

void WindowChat::keepFocusOnNextShow() { m_state->composerFocus().suppressMount = true; }

void WindowChat::attachImage(std::string encoded) { m_state->attachImage(std::move(encoded)); }

void WindowChat::insertPaths(const std::vector<std::string> &paths) { m_state->insertPaths(paths); }

void WindowChat::setComposerDrop(const std::optional<ComposerDrop> &drop) { m_state->setComposerDrop(drop); }

std::optional<ProviderKind> WindowChat::sessionProvider() const { return m_state->backendSession().sessionProviderKind; }

std::optional<ProviderKind> WindowChat::accountProvider() const { return m_state->account().providerKind(); }

void WindowChat::pickAccount(const std::string &accountID) { m_state->pickAccount(accountID); }

void WindowChat::setDraft(const std::string &text) { m_state->setDraft(text); }

void WindowChat::sendMessage(const std::string &text)
{
    std::optional<std::string> quotation;
    if (const std::optional<SelectionAskContext> selection = m_state->selectionContext()) quotation = selection->quotedText();
    m_state->send(text, quotation);
}

FindEngine *WindowChat::findEngine(const std::shared_ptr<FindState> &find)
{
    // The chat's own engine: the bar outlives any one view of the chat, and
    // the view showing it now is its target.
    m_state->proseFindEngine->setFind(find);
    return m_state->proseFindEngine.get();
}

std::shared_ptr<AssistantState> WindowChat::stateOf(const AssistantTabChat *chat)
{
    const auto *ours = dynamic_cast<const WindowChat *>(chat);
    return ours ? ours->m_state : nullptr;
}

void openSideChat(AppModel &model, const std::shared_ptr<SideChatTarget> &chat, const std::string &question)
{
    SideChatState &side = model.sideChat();
    side.attach(chat);
    if (model.hooks.showSideChat) model.hooks.showSideChat();
    if (trimmed(question, WhiteSpace::Unicode).empty()) return;
    side.setDraft("");
    side.ask(question);
}

WindowChats::WindowChats(std::weak_ptr<AppModel> model, std::shared_ptr<AssistantHub> hub, DefaultsStore *defaults)
    : m_model(std::move(model)), m_hub(std::move(hub)), m_defaults(defaults),
      m_context(std::make_shared<WindowContext>(m_model))
{
    m_own = make();
    // The account store is the process's: the window made last answers
    // for it, and once that window has gone nothing does.
    AssistantAccountStore &accounts = m_hub->settings().accounts();
    accounts.runInTerminal = [model = m_model](const std::string &commandLine) {
        if (auto owner = model.lock()) owner->tools().runInTerminal(commandLine, std::nullopt, nullptr);
    };
    // Chats that follow the default account now read the new one's usage
    // and wake at its limits' resets.
    accounts.onActiveChanged = [model = m_model](const AssistantAccount &) {
        auto owner = model.lock();
        if (!owner) return;
        for (const std::shared_ptr<AssistantTabChat> &chat : owner->chatTabs().allAssistantStates())
            if (std::shared_ptr<AssistantState> state = WindowChat::stateOf(chat.get())) {
                UsageService &usage = state->usage();
                usage.scheduleExpiry();
                if (usage.read) usage.read(false, usage.pollInterval());
            }
    };
}

WindowChats::~WindowChats() = default;

std::shared_ptr<WindowChat> WindowChats::make()
{
    auto chat = std::make_shared<WindowChat>(AssistantState::make(m_hub));
    connect(chat);
    return chat;
}

void WindowChats::adopt(const std::shared_ptr<AssistantTabChat> &chat)
{
    if (auto ours = std::dynamic_pointer_cast<WindowChat>(chat)) connect(ours);
}

void WindowChats::connect(const std::shared_ptr<WindowChat> &chat)
{
    // Wiring again replaces every link to the window the chat had before.
    const std::shared_ptr<AssistantState> state = chat->state();
    std::weak_ptr<AppModel> weakModel = m_model;
    state->links().workspace = m_context;
    state->links().onPersist = [weakModel] {
        if (auto model = weakModel.lock()) model->persistence().persistAssistantSessions();
    };
    state->links().onOpenFile = [weakModel](const std::string &path) {
        if (auto model = weakModel.lock()) model->openFile(path);
    };
    // Code or output from the chat opens as a "Snippet" document that is
    // never saved, under the folder (or the temporary folder without one).
    // The chat's screen that the new tab replaces goes only once the menu
    // entry that asked is over (the pane's column defers it).
    state->links().onOpenInEditor = [weakModel](const std::string &text, const std::string &extension) {
        if (auto model = weakModel.lock()) model->panesAndTabs().openTransientDocument("Snippet", extension, text);
    };
    // A path in the transcript names a file as a link of the window's
    // document pane would; one that names none is recorded, so that the
    // transcript is built again once it may.
    state->links().onResolvePath = [weakModel](const std::string &path) {
        auto model = weakModel.lock();
        return model && model->resolveChatPath(path);
    };
    // A link of the chat resolves against the window's document pane (the
    // active pane without one) and lands where the click asked.
    const auto linkPane = [](AppModel &model) {
        std::shared_ptr<EditorPane> pane = model.activeDocumentPane();
        return pane ? pane : model.activePane();
    };
    state->links().onOpenLink = [weakModel, linkPane](const std::string &link, OpenLanding landing) {
        if (auto model = weakModel.lock()) model->openLink(link, linkPane(*model), landing);
    };
    // A file link dragged out names its file as the window resolves it
    // (never outside the workspace), and its line.
    state->links().onResolveLinkFile = [weakModel, linkPane](const std::string &link) -> std::optional<AssistantState::LinkedFile> {
        auto model = weakModel.lock();
        std::shared_ptr<EditorPane> pane = model ? linkPane(*model) : nullptr;
        if (!pane) return std::nullopt;
        const auto file = model->links().resolveFileLink(link, *pane);
        if (!file) return std::nullopt;
        AssistantState::LinkedFile linked{file->path, std::nullopt, std::nullopt, std::nullopt};
        if (file->position) {
            linked.line = file->position->line;
            linked.endLine = file->position->endLine;
            linked.column = file->position->column;
        }
        return linked;
    };
    // "/fork" copies the chat into a new tab after the active one: named
    // by its argument, or, without one, with its name to type.
    state->links().onFork = [weakModel, weakState = std::weak_ptr<AssistantState>(state)](const std::string &title) {
        auto model = weakModel.lock();
        auto source = weakState.lock();
        auto *chats = model ? dynamic_cast<WindowChats *>(model->chats.get()) : nullptr;
        if (!chats || !source) return;
        std::shared_ptr<EditorTab> tab;
        for (const auto &pane : model->panes())
            for (const auto &candidate : pane->tabs())
                if (!tab && candidate->kind == TabKind::Assistant && WindowChat::stateOf(candidate->assistantState.get()) == source)
                    tab = candidate;
        if (!tab) return;
        if (trimmed(title, WhiteSpace::Unicode).empty()) {
            model->chatTabs().forkAssistantSession(tab, model->activePane());
            return;
        }
        std::shared_ptr<AssistantTabChat> copy = chats->forkOf(*tab->assistantState, title);
        if (!copy) return;
        if (auto opened = model->chatTabs().openAssistantChat(copy, model->activePane(), true))
            if (auto forked = WindowChat::stateOf(opened->assistantState.get())) forked->persistNow();
    };
    // The chat's ways to the settings (its menu's "Assistant Settings…",
    // the empty chat's key button, "/status") open them at the section
    // they name.
    state->links().onOpenSettings = [](const std::string &section) { SettingsWindowController::shared().show(settingsSectionFromRaw(section)); };
    // "/login" signs the chat's account in there, as its "Sign In…" does.
    state->links().onSignIn = [](const std::string &accountID) {
        AccountSignInRequest::shared().request(accountID);
        SettingsWindowController::shared().show(SettingsSection::assistant);
    };
    // "/btw" and "/side" open the window's side chat on this chat and ask.
    chat->state()->links().onOpenSideChat = [weakModel, weakChat = std::weak_ptr<WindowChat>(chat)](const std::string &question) {
        auto model = weakModel.lock();
        auto target = weakChat.lock();
        if (model && target) openSideChat(*model, target, question);
    };
    // Whatever shows the tab's title watches the tab, so the tab holding
    // this chat tells of the new title.
    chat->m_titleWatch = chat->titleChanged.connect([weakModel, weakChat = std::weak_ptr<WindowChat>(chat)] {
        auto model = weakModel.lock();
        auto target = weakChat.lock();
        if (!model || !target) return;
        for (const auto &pane : model->panes())
            for (const auto &tab : pane->tabs())
                if (tab->assistantState.get() == target.get()) tab->changed.emit();
    });
    // A card that opens while the user is in another program asks for
    // attention once, for a moment (the window system marks the window, as
    // a launcher icon would bounce); in Tamb itself the card is in view.
    chat->m_attention = state->attentionRequested.connect([weakModel] {
        auto model = weakModel.lock();
        if (!model || QGuiApplication::applicationState() == Qt::ApplicationActive) return;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *window = dynamic_cast<shell::WorkspaceWindow *>(top); window && window->model() == model)
                QApplication::alert(window, attentionMilliseconds);
    });
    std::erase_if(m_made, [](const std::weak_ptr<WindowChat> &made) { return made.expired(); });
    m_made.push_back(chat);
}

std::vector<AssistantSessionSummary> WindowChats::restoreHistory(std::vector<AssistantSessionSummary> stored)
{
    std::vector<AssistantSessionSummary> kept = restrictToStoredSessions(stored, m_hub->transcripts());
    m_own->state()->restore(std::nullopt, kept);
    return kept;
}

void WindowChats::restoreHubState(const std::vector<std::string> &bookmarks, std::optional<bool> taskWorktree)
{
    m_hub->setBookmarks(std::set<std::string>(bookmarks.begin(), bookmarks.end()));
    if (!taskWorktree && m_defaults) taskWorktree = m_defaults->boolean(taskWorktreeKey);
    m_hub->setTaskWorktree(taskWorktree.value_or(false));
}

std::vector<AssistantSessionSummary> WindowChats::history() const { return m_hub->history(); }

std::vector<std::string> WindowChats::bookmarks() const
{
    return std::vector<std::string>(m_hub->bookmarks().begin(), m_hub->bookmarks().end());
}

void WindowChats::toggleBookmark(const std::string &conversationID) { m_hub->toggleBookmark(conversationID); }

bool WindowChats::taskWorktree() const { return m_hub->taskWorktree(); }

std::shared_ptr<AssistantTabChat> WindowChats::windowChat() { return m_own; }

std::shared_ptr<AssistantTabChat> WindowChats::restoreChat(const std::string &sessionID)
{
    std::string unreadable;
    std::optional<PersistedAssistantSession> record = m_hub->loadChat(sessionID, &unreadable);
    if (!record && unreadable.empty()) return nullptr;
    auto chat = make();
    // A chat whose file could not be read comes as a new chat whose error
    // line says so, not as an empty chat that hides the loss.
    if (!record) chat->state()->showReadFailure(unreadable);
    else chat->state()->restore(record);
    return chat;
}

std::shared_ptr<AssistantTabChat> WindowChats::importChat(const PersistedAssistantSession &record)
{
    auto chat = make();
    chat->state()->restore(record);
    return chat;
}

void WindowChats::flushDrafts()
{
    for (const auto &made : m_made)
        if (auto chat = made.lock()) chat->state()->flushDraftSave();
}

std::shared_ptr<AssistantTabChat> WindowChats::newChat() { return make(); }

std::shared_ptr<AssistantTabChat> WindowChats::forkOf(const AssistantTabChat &source, const std::string &title)
{
    const std::shared_ptr<AssistantState> from = WindowChat::stateOf(&source);
    if (!from || !from->canFork()) return nullptr;
    auto chat = make();
    chat->state()->restore(from->forkRecord(title));
    return chat;
}

void WindowChats::deleteStored(const std::string &conversationID)
{
    if (!AssistantTranscripts::isValidConversationID(conversationID)) return;
    std::vector<AssistantSessionSummary> history = m_hub->history();
    std::erase_if(history, [&](const AssistantSessionSummary &entry) { return entry.conversationID == conversationID; });
    m_hub->setHistory(std::move(history));
    std::set<std::string> bookmarks = m_hub->bookmarks();
    bookmarks.erase(conversationID);
    m_hub->setBookmarks(std::move(bookmarks));
    // The pictures the chat named go after its file, on the store's queue,
    // and only those no other chat names.
    AssistantTranscripts &store = m_hub->transcripts();
    const std::optional<std::string> file = store.fileURL(conversationID);
    auto keys = std::make_shared<std::set<std::string>>();
    if (file) store.afterQueuedWrites([keys, file = *file] { *keys = AssistantImageStore::keysNamedInFile(file); });
    store.remove(conversationID);
    AssistantImageStore *images = &m_hub->imageStore();
    store.afterQueuedWrites([keys, images] { images->discard(*keys); });
}

void WindowChats::renameStored(const std::string &conversationID, const std::string &text)
{
    std::optional<PersistedAssistantSession> record = m_hub->loadChat(conversationID);
    if (!record) return;
    record->title = trimmedSnippet(text);
    std::vector<AssistantSessionSummary> history = m_hub->history();
    for (AssistantSessionSummary &entry : history) {
        if (entry.conversationID != conversationID) continue;
        entry.title = record->title.value_or(std::string());
        if (record->updated) entry.updated = record->updated;
        entry.backendSessionID = record->backendSessionID;
        entry.accountID = record->accountID;
        entry.providerKind = record->providerKind.value_or("claudeCodeStreaming");
    }
    m_hub->transcripts().save(std::make_shared<StoredChat>(std::move(*record)));
    m_hub->setHistory(std::move(history));
}

} // namespace tamb
