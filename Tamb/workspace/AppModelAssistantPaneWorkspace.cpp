// The window model as the sidebar's Assistant mode sees it.

#include "workspace/AppModel.h"

namespace tamb {

const std::vector<std::shared_ptr<EditorPane>> &AppModel::chatListPanes() const { return panes(); }

const Uuid &AppModel::chatListActivePaneID() const { return activePaneID(); }

std::optional<std::string> AppModel::chatListFolder() const { return workspaceFolder(); }

int AppModel::chatListRevealRequest() const { return assistantRevealRequest(); }

const std::shared_ptr<EditorTab> &AppModel::chatListRenameTarget() const { return assistantRenameTarget(); }

void AppModel::clearChatListRenameTarget() { setAssistantRenameTarget(nullptr); }

Connection AppModel::watchChatList(std::function<void(AssistantPaneChange)> handler)
{
    return changed.connect([handler = std::move(handler)](Property property) {
        switch (property) {
        case Property::Panes: handler(AssistantPaneChange::Panes); break;
        case Property::ActivePaneID: handler(AssistantPaneChange::ActivePane); break;
        case Property::Root: handler(AssistantPaneChange::Root); break;
        case Property::AssistantRevealRequest: handler(AssistantPaneChange::RevealRequest); break;
        case Property::AssistantRenameTarget: handler(AssistantPaneChange::RenameTarget); break;
        default: break;
        }
    });
}

void AppModel::returnKeyboardFromChatList() { focusActiveTabSoon(); }

void AppModel::newChatFromList()
{
    newAssistantTab(activePane());
    persistTabs();
}

void AppModel::closeChatTab(const std::shared_ptr<EditorTab> &tab) { requestCloseTabs({tab}); }

void AppModel::saveChatList() { persistAssistantSessions(); }

void AppModel::forkListedChat(const ListedChat &source) { forkAssistantSession(source, activePane()); }

void AppModel::revealChatTab(const std::shared_ptr<EditorTab> &tab, bool focus) { revealAssistantTab(tab, focus); }

void AppModel::resumeListedChat(const std::string &conversationID, bool focus)
{
    if (!resumeAssistantSession(conversationID, activePane(), focus))
        setWarning(EditorWarning::make("Couldn\u2019t open the chat: its transcript can\u2019t be read"));
}

std::shared_ptr<EditorTab> AppModel::chatTabShowing(const std::string &conversationID) const { return assistantTabShowing(conversationID); }

void AppModel::renameStoredChat(const std::string &conversationID, const std::string &text) { renameAssistantSession(conversationID, text); }

void AppModel::deleteListedChat(const ListedChat &target, const std::string &title, bool confirm)
{
    AssistantDeletePrompt prompt;
    prompt.target = target;
    prompt.title = title;
    if (confirm) updatePrompts([&](Prompts &prompts) { prompts.assistantDelete = prompt; });
    else deleteAssistantTarget(prompt);
}

void AppModel::openImportedChat(const PersistedAssistantSession &record, bool focus) { openImportedAssistantSession(record, focus); }

void AppModel::warnCodexConversationUnopened(const std::string &reason)
{
    setWarning(EditorWarning::make("Couldn\u2019t open Codex conversation: " + reason));
}

} // namespace tamb
