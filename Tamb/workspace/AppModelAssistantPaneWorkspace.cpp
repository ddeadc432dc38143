// The window as the sidebar's Assistant mode sees it.

#include "workspace/AppModelAssistantPaneFace.h"

#include "editor/model/EditorWarning.h"
#include "workspace/AppModelCore.h"
#include "workspace/AppModelDocuments.h"
#include "workspace/AppModelPanes.h"
#include "workspace/AppModelPersistence.h"
#include "workspace/AppModelSidebar.h"

namespace tamb {

// Passes the chat list's questions and actions on to the pieces of the window that do the work; it
// keeps no list state of its own. Answers are read live from the core, the sidebar and the chats.
// Actions that need a pane ask the window for the active one at the moment of the call. Changes
// come back through the window's one property signal, which watchChatList narrows to what the list
// follows. The pieces are held by reference, so they must outlive this object.
AppModelAssistantPaneFace::AppModelAssistantPaneFace(const AppModelCore &core, AppModelChats &chats, AppModelPanes &panes,
                                                     AppModelDocuments &documents, AppModelPersistence &persistence,
                                                     AppModelSidebar &sidebar, Signal<AppModelProperty> &changed,
                                                     std::unique_ptr<Window> window)
    : m_core(core), m_chats(chats), m_panes(panes), m_documents(documents), m_persistence(persistence), m_sidebar(sidebar),
      m_changed(changed), m_window(std::move(window))
{
}

AppModelAssistantPaneFace::~AppModelAssistantPaneFace() = default;

// Hands out the core's own vector, not a copy: a caller that adds or removes panes while looping
// over it must copy it first.
const std::vector<std::shared_ptr<EditorPane>> &AppModelAssistantPaneFace::chatListPanes() const { return m_core.panes; }

const Uuid &AppModelAssistantPaneFace::chatListActivePaneID() const { return m_core.activePaneID; }

std::optional<std::string> AppModelAssistantPaneFace::chatListFolder() const { return m_core.workspaceRoot; }

int AppModelAssistantPaneFace::chatListRevealRequest() const { return m_sidebar.assistantRevealRequest(); }

const std::shared_ptr<EditorTab> &AppModelAssistantPaneFace::chatListRenameTarget() const { return m_chats.assistantRenameTarget(); }

// Clearing notifies like setting does, so a watcher gets RenameTarget with a null target; clearing
// twice notifies once.
void AppModelAssistantPaneFace::clearChatListRenameTarget() { m_chats.setAssistantRenameTarget(nullptr); }

Connection AppModelAssistantPaneFace::watchChatList(std::function<void(AssistantPaneChange)> handler)
{
    // The signal carries every window property. One without a case here never reaches the list, so
    // a new property it should follow needs its own case.
    return m_changed.connect([handler = std::move(handler)](AppModelProperty property) {
        switch (property) {
        case AppModelProperty::Panes: handler(AssistantPaneChange::Panes); break;
        case AppModelProperty::ActivePaneID: handler(AssistantPaneChange::ActivePane); break;
        case AppModelProperty::Root: handler(AssistantPaneChange::Root); break;
        case AppModelProperty::AssistantRevealRequest: handler(AssistantPaneChange::RevealRequest); break;
        case AppModelProperty::AssistantRenameTarget: handler(AssistantPaneChange::RenameTarget); break;
        default: break;
        }
    });
}

void AppModelAssistantPaneFace::returnKeyboardFromChatList() { m_sidebar.focusActiveTabSoon(); }

void AppModelAssistantPaneFace::newChatFromList()
{
    m_panes.newAssistantTab(m_window->activePane());
    m_persistence.persistTabs();
}

void AppModelAssistantPaneFace::closeChatTab(const std::shared_ptr<EditorTab> &tab) { m_documents.requestCloseTabs({tab}); }

void AppModelAssistantPaneFace::saveChatList() { m_persistence.persistAssistantSessions(); }

// A successful fork becomes the rename target, which reaches the list again as a RenameTarget
// change.
void AppModelAssistantPaneFace::forkListedChat(const ListedChat &source) { m_chats.forkAssistantSession(source, m_window->activePane()); }

void AppModelAssistantPaneFace::revealChatTab(const std::shared_ptr<EditorTab> &tab, bool focus) { m_chats.revealAssistantTab(tab, focus); }

void AppModelAssistantPaneFace::resumeListedChat(const std::string &conversationID, bool focus)
{
    // A chat that a tab already shows is revealed where it is, and the active pane passed here
    // goes unused.
    if (!m_chats.resumeAssistantSession(conversationID, m_window->activePane(), focus))
        m_window->setWarning(EditorWarning::make("Couldn\u2019t open the chat: its transcript can\u2019t be read"));
}

std::shared_ptr<EditorTab> AppModelAssistantPaneFace::chatTabShowing(const std::string &conversationID) const
{
    return m_chats.assistantTabShowing(conversationID);
}

void AppModelAssistantPaneFace::renameStoredChat(const std::string &conversationID, const std::string &text)
{
    m_chats.renameAssistantSession(conversationID, text);
}

void AppModelAssistantPaneFace::deleteListedChat(const ListedChat &target, const std::string &title, bool confirm)
{
    AppModelChats::AssistantDeletePrompt prompt;
    prompt.target = target;
    prompt.title = title;
    // Without the question the delete starts at once. For an open chat the tab closes first and
    // its stored conversation goes on a later turn of the main queue.
    if (confirm) m_window->askToDeleteChat(std::move(prompt));
    else m_chats.deleteAssistantTarget(prompt);
}

void AppModelAssistantPaneFace::openImportedChat(const PersistedAssistantSession &record, bool focus)
{
    // When a tab already shows the record's conversation, that tab is revealed and nothing is
    // imported.
    m_chats.openImportedAssistantSession(record, focus);
}

void AppModelAssistantPaneFace::warnCodexConversationUnopened(const std::string &reason)
{
    // The reason is shown to the user word for word.
    m_window->setWarning(EditorWarning::make("Couldn\u2019t open Codex conversation: " + reason));
}

} // namespace tamb
