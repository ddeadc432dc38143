#pragma once

#include "foundation/Observable.h"
#include "foundation/Uuid.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tamb {

class EditorPane;
class EditorTab;
struct PersistedAssistantSession;

// What the sidebar's Assistant mode needs of its window's model: the panes
// whose chat tabs it lists, the folder, the reveal and rename requests, and
// what the user does to the chats in the list. The workspace model
// implements it; the mode depends on nothing more of it. Main thread only.
class AssistantPaneWorkspace {
public:
    // What changed, as the Assistant mode hears of it.
    enum class AssistantPaneChange { Panes, ActivePane, Root, RevealRequest, RenameTarget };
    // An open chat's tab, or a stored conversation's id.
    using ListedChat = std::variant<std::shared_ptr<EditorTab>, std::string>;

    virtual ~AssistantPaneWorkspace() = default;

    virtual const std::vector<std::shared_ptr<EditorPane>> &chatListPanes() const = 0;
    virtual const Uuid &chatListActivePaneID() const = 0;
    // The open folder (none without one).
    virtual std::optional<std::string> chatListFolder() const = 0;
    // Raised by one with each request to show the list's current chat.
    virtual int chatListRevealRequest() const = 0;
    // The tab of a chat the list should start renaming (a fresh fork).
    virtual const std::shared_ptr<EditorTab> &chatListRenameTarget() const = 0;
    virtual void clearChatListRenameTarget() = 0;
    // A call with each change of the panes, the active pane, the folder or
    // the two requests.
    virtual Connection watchChatList(std::function<void(AssistantPaneChange)> handler) = 0;

    // The keyboard back to the active pane's tab, on a later turn.
    virtual void returnKeyboardFromChatList() = 0;
    // A new chat tab in the active pane; the tabs are saved.
    virtual void newChatFromList() = 0;
    virtual void closeChatTab(const std::shared_ptr<EditorTab> &tab) = 0;
    // Saves the window's chats (bookmarks, titles, openings).
    virtual void saveChatList() = 0;
    virtual void forkListedChat(const ListedChat &source) = 0;
    virtual void revealChatTab(const std::shared_ptr<EditorTab> &tab, bool focus) = 0;
    // A stored conversation in the active pane; a warning when it cannot be read.
    virtual void resumeListedChat(const std::string &conversationID, bool focus) = 0;
    virtual std::shared_ptr<EditorTab> chatTabShowing(const std::string &conversationID) const = 0;
    virtual void renameStoredChat(const std::string &conversationID, const std::string &text) = 0;
    // Deletes the chat; with `confirm`, after asking the user with its title.
    virtual void deleteListedChat(const ListedChat &target, const std::string &title, bool confirm) = 0;
    virtual void openImportedChat(const PersistedAssistantSession &record, bool focus) = 0;
    // The window's warning that a Codex conversation could not be opened.
    virtual void warnCodexConversationUnopened(const std::string &reason) = 0;
};

} // namespace tamb
