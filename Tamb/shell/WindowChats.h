#pragma once

#include "foundation/Observable.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assistant/ui/side/SideChatState.h"
#include "editor/model/TabContent.h"
#include "workspace/WorkspaceFeatures.h"

namespace tamb {

class AppModel;
class AssistantHub;
class AssistantState;
class DefaultsStore;
class WorkspaceContext;

// A chat as its tab holds it: the chat engine's state of one conversation.
class WindowChat final : public AssistantTabChat, public SideChatTarget {
public:
    explicit WindowChat(std::shared_ptr<AssistantState> state);
    ~WindowChat() override;

    const std::shared_ptr<AssistantState> &state() const { return m_state; }

    std::string title() const override;
    std::string conversationID() const override;
    bool canFork() const override;
    // Saves the transcript when it changed since its last save.
    std::string persistedSessionID() override;
    void persistNow() override;
    // Ends the chat's watches, its turn and its agent session.
    void endForWorkspaceSwitch() override;
    std::optional<std::string> closeWarning() const override;
    void screenShown() override;
    void insertQuote(const std::string &block) override;
    void focusComposer() override;
    void keepFocusOnNextShow() override;
    void attachImage(std::string encoded) override;
    void insertPaths(const std::vector<std::string> &paths) override;
    void setComposerDrop(const std::optional<ComposerDrop> &drop) override;
    std::optional<ProviderKind> sessionProvider() const override;
    std::optional<ProviderKind> accountProvider() const override;
    void pickAccount(const std::string &accountID) override;
    void setDraft(const std::string &text) override;
    void sendMessage(const std::string &text) override;
    // Find in the chat's transcript, through whichever view shows it now.
    FindEngine *findEngine(const std::shared_ptr<FindState> &find) override;

    std::string sideChatTitle() const override;
    std::optional<std::string> sideQuestionBlocker() const override;
    void askSideQuestion(const std::string &question, const std::vector<Earlier> &history,
                         std::function<void(std::optional<Answer>)> done) override;

    // The chat behind a tab's view of it; null for any other kind.
    static std::shared_ptr<AssistantState> stateOf(const AssistantTabChat *chat);

    // The chat's title changed: its tab, the pane's title and the window's
    // title show the new one.
    Signal<> titleChanged;

private:
    std::shared_ptr<AssistantState> m_state;
    // The launcher badge follows the chat's waiting for the user.
    Connection m_badge;
    // The side chat follows the chat's title and readiness.
    Connection m_sideChat;
    // The chat's tab follows its title.
    Connection m_titleWatch;
    // The title the chat's tab was last told of.
    std::string m_titleShown;
    // The chat's first card, while the user is in another program, asks
    // for the user's attention for the chat's window.
    Connection m_attention;
    friend class WindowChats;
};

// Shows the window's side chat on `chat` (a new chat starts it afresh) and
// asks `question` when it is not blank.
void openSideChat(AppModel &model, const std::shared_ptr<SideChatTarget> &chat, const std::string &question);

// The chats of one window over the chat engine: the window's hub (its
// Recent list, bookmarks and task-worktree choice), the window's own chat,
// and every chat the window makes, each wired to the window model.
class WindowChats final : public WorkspaceChats {
public:
    // `defaults` gives the task-worktree fallback; may be null.
    WindowChats(std::weak_ptr<AppModel> model, std::shared_ptr<AssistantHub> hub, DefaultsStore *defaults);
    ~WindowChats() override;

    std::vector<AssistantSessionSummary> restoreHistory(std::vector<AssistantSessionSummary> stored) override;
    void restoreHubState(const std::vector<std::string> &bookmarks, std::optional<bool> taskWorktree) override;
    std::vector<AssistantSessionSummary> history() const override;
    std::vector<std::string> bookmarks() const override;
    void toggleBookmark(const std::string &conversationID) override;
    bool taskWorktree() const override;
    std::shared_ptr<AssistantTabChat> windowChat() override;
    std::shared_ptr<AssistantTabChat> restoreChat(const std::string &sessionID) override;
    std::shared_ptr<AssistantTabChat> importChat(const PersistedAssistantSession &record) override;
    void flushDrafts() override;
    std::shared_ptr<AssistantTabChat> newChat() override;
    void deleteStored(const std::string &conversationID) override;
    // A new chat that continues a copy of the source chat up to its last
    // stable point; null when the source cannot be forked.
    // A copy of the chat up to its last settled reply; a non-blank title
    // becomes the copy's title.
    std::shared_ptr<AssistantTabChat> forkOf(const AssistantTabChat &source, const std::string &title = {});
    void renameStored(const std::string &conversationID, const std::string &text) override;
    void adopt(const std::shared_ptr<AssistantTabChat> &chat) override;

    AssistantHub &hub() const { return *m_hub; }

private:
    std::shared_ptr<WindowChat> make();
    // Links a chat to this window: its folder, its callbacks, its title.
    void connect(const std::shared_ptr<WindowChat> &chat);

    std::weak_ptr<AppModel> m_model;
    std::shared_ptr<AssistantHub> m_hub;
    DefaultsStore *m_defaults;
    // The window as its chats see it; they hold it weakly.
    std::shared_ptr<WorkspaceContext> m_context;
    std::shared_ptr<WindowChat> m_own;
    // Every chat made here, for the draft flush; the tabs own them.
    std::vector<std::weak_ptr<WindowChat>> m_made;
};

} // namespace tamb
