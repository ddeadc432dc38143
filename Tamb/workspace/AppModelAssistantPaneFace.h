#pragma once

// The window model as the sidebar's Assistant mode sees it: the face the view's room declares,
// implemented over the model's own members (in AppModelAssistantPaneWorkspace.cpp).

#include "workspace/AppModelPart.h"
#include "assistant/ui/chatlist/view/AssistantPaneWorkspace.h"

namespace tamb {

class AppModel;

class AppModelAssistantPaneFace : public AssistantPaneWorkspace,
                                  public AppModelPart<AppModelAssistantPaneFace> {
public:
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
};

} // namespace tamb
