#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assistant/model/AssistantSessionSummary.h"
#include "foundation/Uuid.h"
#include "workspace-tools/search/WorkspaceSearchFeature.h"

namespace tamb {

class AssistantTabChat;
struct PersistedAssistantSession;
class TerminalTabSession;

// The window's chats as the window model uses them: the window's own chat,
// the hub's Recent list, bookmarks and task-worktree choice, and the chats
// of restored tabs. The chat engine implements it.
class WorkspaceChats {
public:
    virtual ~WorkspaceChats() = default;
    // Keeps the entries whose transcript still exists, restores the
    // window's own chat with them (the hub's history) and returns them.
    virtual std::vector<AssistantSessionSummary> restoreHistory(std::vector<AssistantSessionSummary> stored) = 0;
    // Bookmarks and the task-worktree choice of the hub; an absent choice
    // falls back to the application's setting.
    virtual void restoreHubState(const std::vector<std::string> &bookmarks, std::optional<bool> taskWorktree) = 0;
    virtual std::vector<AssistantSessionSummary> history() const = 0;
    virtual std::vector<std::string> bookmarks() const = 0;
    // Bookmarks a stored conversation, or takes its bookmark away.
    virtual void toggleBookmark(const std::string &conversationID) = 0;
    virtual bool taskWorktree() const = 0;
    // The window's own chat, shown by assistant tabs without a chat of their own.
    virtual std::shared_ptr<AssistantTabChat> windowChat() = 0;
    // A new chat restored from the stored conversation, wired to the
    // window; null when the conversation has no stored snapshot. A snapshot
    // that could not be read gives a new chat whose error line says so.
    virtual std::shared_ptr<AssistantTabChat> restoreChat(const std::string &sessionID) = 0;
    // A new chat restored from a record read elsewhere (another agent's
    // own conversation), wired to the window; null when it cannot be.
    virtual std::shared_ptr<AssistantTabChat> importChat(const PersistedAssistantSession &) { return nullptr; }
    // Saves every chat's pending draft now.
    virtual void flushDrafts() = 0;
    // A new, empty chat of the window's hub, wired to the window.
    virtual std::shared_ptr<AssistantTabChat> newChat() = 0;
    // Forgets a stored conversation: its Recent entry, its bookmark, its
    // transcript and the images no other chat names. Only for a chat no
    // tab shows and whose agent has ended.
    virtual void deleteStored(const std::string &) {}
    // Retitles a stored conversation (trimmed, at most 200 characters) and
    // its Recent entry; nothing when its transcript cannot be read.
    virtual void renameStored(const std::string &, const std::string &) {}
    // Wires a chat that arrived from another window to this one, in place
    // of its old window.
    virtual void adopt(const std::shared_ptr<AssistantTabChat> &) {}
};

// Makes the session of a terminal tab. The terminal subsystem provides it;
// `restored` asks it to adopt the shell the session keeper still holds
// under that id, sized `columns` x `rows`.
struct TerminalSessionRequest {
    std::optional<std::string> workingDirectory;
    Uuid id;
    bool restored = false;
    std::optional<int> columns;
    std::optional<int> rows;
    std::optional<std::string> title;
    std::optional<std::string> workspaceRoot;
    std::string callerLabel;
};
using TerminalSessionFactory = std::function<std::shared_ptr<TerminalTabSession>(const TerminalSessionRequest &)>;

} // namespace tamb
