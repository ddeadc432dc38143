#pragma once

// The window as the sidebar's Assistant mode sees it: the panes whose chat
// tabs it lists, the folder, the reveal and rename requests, and what the
// user does to the chats in the list. The model owns it and hands it to the
// mode; its bodies are in AppModelAssistantPaneWorkspace.cpp.

#include <memory>

#include "assistant/ui/chatlist/view/AssistantPaneWorkspace.h"
#include "workspace/AppModelChats.h"
#include "workspace/AppModelProperty.h"

namespace tamb {

struct AppModelCore;
class AppModelDocuments;
class AppModelPanes;
class AppModelPersistence;
class AppModelSidebar;
struct EditorWarning;

class AppModelAssistantPaneFace final : public AssistantPaneWorkspace {
public:
    // What the mode asks of the window beyond its pieces: the active pane,
    // the window's warning, and the question before a chat is deleted. The
    // model answers.
    class Window {
    public:
        virtual ~Window() = default;
        virtual std::shared_ptr<EditorPane> activePane() const = 0;
        virtual void setWarning(EditorWarning warning) = 0;
        virtual void askToDeleteChat(AppModelChats::AssistantDeletePrompt prompt) = 0;
    };

    // `changed` is the model's own, which tells of the panes, the folder and
    // the list's requests.
    AppModelAssistantPaneFace(const AppModelCore &core, AppModelChats &chats, AppModelPanes &panes, AppModelDocuments &documents,
                              AppModelPersistence &persistence, AppModelSidebar &sidebar, Signal<AppModelProperty> &changed,
                              std::unique_ptr<Window> window);
    ~AppModelAssistantPaneFace() override;
    AppModelAssistantPaneFace(const AppModelAssistantPaneFace &) = delete;
    AppModelAssistantPaneFace &operator=(const AppModelAssistantPaneFace &) = delete;

    const std::vector<std::shared_ptr<EditorPane>> &chatListPanes() const override;
    const Uuid &chatListActivePaneID() const override;
    std::optional<std::string> chatListFolder() const override;
    int chatListRevealRequest() const override;
    const std::shared_ptr<EditorTab> &chatListRenameTarget() const override;
    void clearChatListRenameTarget() override;
    Connection watchChatList(std::function<void(AssistantPaneChange)> handler) override;
    void returnKeyboardFromChatList() override;
    void newChatFromList() override;
    void closeChatTab(const std::shared_ptr<EditorTab> &tab) override;
    void saveChatList() override;
    void forkListedChat(const ListedChat &source) override;
    void revealChatTab(const std::shared_ptr<EditorTab> &tab, bool focus) override;
    void resumeListedChat(const std::string &conversationID, bool focus) override;
    std::shared_ptr<EditorTab> chatTabShowing(const std::string &conversationID) const override;
    void renameStoredChat(const std::string &conversationID, const std::string &text) override;
    void deleteListedChat(const ListedChat &target, const std::string &title, bool confirm) override;
    void openImportedChat(const PersistedAssistantSession &record, bool focus) override;
    void warnCodexConversationUnopened(const std::string &reason) override;

private:
    const AppModelCore &m_core;
    AppModelChats &m_chats;
    AppModelPanes &m_panes;
    AppModelDocuments &m_documents;
    AppModelPersistence &m_persistence;
    AppModelSidebar &m_sidebar;
    Signal<AppModelProperty> &m_changed;
    std::unique_ptr<Window> m_window;
};

} // namespace tamb
