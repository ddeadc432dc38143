// The window model as the sidebar's Assistant mode sees it.

#include "workspace/AppModel.h"

namespace tamb {

const std::vector<std::shared_ptr<EditorPane>> &AppModelAssistantPaneFace::chatListPanes() const { return model().panes(); }

const Uuid &AppModelAssistantPaneFace::chatListActivePaneID() const { return model().activePaneID(); }

std::optional<std::string> AppModelAssistantPaneFace::chatListFolder() const { return model().workspaceFolder(); }

int AppModelAssistantPaneFace::chatListRevealRequest() const { return model().sidebar().assistantRevealRequest(); }

const std::shared_ptr<EditorTab> &AppModelAssistantPaneFace::chatListRenameTarget() const { return model().chatTabs().assistantRenameTarget(); }

void AppModelAssistantPaneFace::clearChatListRenameTarget() { model().chatTabs().setAssistantRenameTarget(nullptr); }

Connection AppModelAssistantPaneFace::watchChatList(std::function<void(AssistantPaneChange)> handler)
{
    return model().changed.connect([handler = std::move(handler)](AppModel::Property property) {
        switch (property) {
        case AppModel::Property::Panes: handler(AssistantPaneChange::Panes); break;
        case AppModel::Property::ActivePaneID: handler(AssistantPaneChange::ActivePane); break;
        case AppModel::Property::Root: handler(AssistantPaneChange::Root); break;
        case AppModel::Property::AssistantRevealRequest: handler(AssistantPaneChange::RevealRequest); break;
        case AppModel::Property::AssistantRenameTarget: handler(AssistantPaneChange::RenameTarget); break;
        default: break;
        }
    });
}

void AppModelAssistantPaneFace::returnKeyboardFromChatList() { model().sidebar().focusActiveTabSoon(); }

void AppModelAssistantPaneFace::newChatFromList()
{
    model().panesAndTabs().newAssistantTab(model().activePane());
    model().persistence().persistTabs();
}

void AppModelAssistantPaneFace::closeChatTab(const std::shared_ptr<EditorTab> &tab) { model().documents().requestCloseTabs({tab}); }

void AppModelAssistantPaneFace::saveChatList() { model().persistence().persistAssistantSessions(); }

void AppModelAssistantPaneFace::forkListedChat(const ListedChat &source) { model().chatTabs().forkAssistantSession(source, model().activePane()); }

void AppModelAssistantPaneFace::revealChatTab(const std::shared_ptr<EditorTab> &tab, bool focus) { model().chatTabs().revealAssistantTab(tab, focus); }

void AppModelAssistantPaneFace::resumeListedChat(const std::string &conversationID, bool focus)
{
    if (!model().chatTabs().resumeAssistantSession(conversationID, model().activePane(), focus))
        model().setWarning(EditorWarning::make("Couldn\u2019t open the chat: its transcript can\u2019t be read"));
}

std::shared_ptr<EditorTab> AppModelAssistantPaneFace::chatTabShowing(const std::string &conversationID) const
{
    return model().chatTabs().assistantTabShowing(conversationID);
}

void AppModelAssistantPaneFace::renameStoredChat(const std::string &conversationID, const std::string &text)
{
    model().chatTabs().renameAssistantSession(conversationID, text);
}

void AppModelAssistantPaneFace::deleteListedChat(const ListedChat &target, const std::string &title, bool confirm)
{
    AppModel::AssistantDeletePrompt prompt;
    prompt.target = target;
    prompt.title = title;
    if (confirm) model().updatePrompts([&](AppModel::Prompts &prompts) { prompts.assistantDelete = prompt; });
    else model().chatTabs().deleteAssistantTarget(prompt);
}

void AppModelAssistantPaneFace::openImportedChat(const PersistedAssistantSession &record, bool focus)
{
    model().chatTabs().openImportedAssistantSession(record, focus);
}

void AppModelAssistantPaneFace::warnCodexConversationUnopened(const std::string &reason)
{
    model().setWarning(EditorWarning::make("Couldn\u2019t open Codex conversation: " + reason));
}

} // namespace tamb
