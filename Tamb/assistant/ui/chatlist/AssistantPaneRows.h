#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "assistant/model/AssistantSessionSummary.h"
#include "assistant/ui/chatlist/AssistantSessionRow.h"

namespace tamb {

// What the assistant pane reads of its window to build the chat list, taken
// in one go so the rows follow from plain values.
struct AssistantPaneState {
    struct OpenChat {
        Uuid tabID;
        int pane = 0;              // index in the window's pane order
        bool paneActiveTab = false; // the pane's selected tab
        std::string title;         // the chat's title; empty: untitled
        std::string userMessageText;
        std::optional<AssistantStateTint> tint;
        bool working = false;
        std::string conversationID;
        std::optional<std::string> backendSessionID;
        bool canFork = false;
        bool titleIsTyped = false;
    };
    std::vector<OpenChat> open; // pane order, then tab order
    std::optional<int> activePane;
    // The pane showing the chat whose composer has the keyboard.
    std::optional<int> focusedComposerPane;
    // The stored chats, read where they are kept: the state is taken and
    // made into rows in one turn, and there may be thousands of them.
    std::span<const AssistantSessionSummary> history;
    std::set<std::string> bookmarks;
    std::string filter;
    bool bookmarkedCollapsed = false;
    bool recentCollapsed = false;
    std::vector<CodexConversationReference> codexConversations;
    // accountID ":" conversation id of the Codex conversation being opened.
    std::optional<std::string> openingCodexConversation;
    Date now;
};

namespace AssistantPaneRows {

inline constexpr const char *untitled = "New chat";

// "Open" with the open chats, "Bookmarked" and "Recent" (stored chats and
// the Codex conversations not already shown, newest first), filtered.
std::vector<AssistantSessionRow> build(const AssistantPaneState &state);
// The Codex conversations that no stored or open chat stands for, each once.
std::vector<CodexConversationReference> unlistedCodexConversations(const AssistantPaneState &state);
// Whether there is any chat to list, the filter aside.
bool hasAnythingToList(const AssistantPaneState &state);
// "No sessions", "No matching chats", or nothing.
std::optional<std::string> emptyLabel(const AssistantPaneState &state, const std::vector<AssistantSessionRow> &rows);
// "now" under a minute (or in the future), else the short age.
std::string ageLabel(Date date, Date now);

} // namespace AssistantPaneRows

} // namespace tamb
