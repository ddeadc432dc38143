#pragma once

#include <optional>
#include <string>
#include <vector>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agents/ProviderKind.h"
#include "assistant/ui/composer/ComposerDrop.h"
#include "foundation/Uuid.h"
#include "terminal/TerminalTabSession.h"

namespace tamb {

class FindEngine;
class FindState;

// What an assistant tab holds of its chat. The chat engine's state
// implements it; the tab and the window model see only this.
class AssistantTabChat {
public:
    virtual ~AssistantTabChat() = default;
    virtual std::string title() const = 0;
    // Saves the chat's transcript when it changed since its last save, and
    // gives the conversation id the tab should store.
    virtual std::string persistedSessionID() = 0;
    // Saves the chat now and puts it at the top of the window's Recent
    // list (nothing for a chat without messages); the tab is closing.
    virtual void persistNow() {}
    // Cancels background watches and ends the agent session (the window
    // switches folders).
    virtual void endForWorkspaceSwitch() = 0;
    // What closing the tab would stop or leave unread, as the question
    // before it closes says it; none when the tab closes without asking.
    virtual std::optional<std::string> closeWarning() const { return std::nullopt; }
    // The stored conversation the chat continues; empty before it has one.
    // Reads only: nothing is saved.
    virtual std::string conversationID() const { return {}; }
    // Whether a copy of the chat can start from it (it has messages and is
    // idle or has a stable point to fork from).
    virtual bool canFork() const { return false; }
    // No title was generated and no message sent yet.
    virtual bool isUntitled() const { return title().empty(); }
    // The transcript's find engine reporting to `find`.
    virtual FindEngine *findEngine(const std::shared_ptr<FindState> &) { return nullptr; }
    // The chat's screen came on view: what it shows of the agent (its
    // version, its models, its usage) is checked again.
    virtual void screenShown() {}
    // Appends a quoted block to the composer's draft, after an empty line
    // (one undo step, "Insert Quote"); nothing for an empty block.
    virtual void insertQuote(const std::string &) {}
    // Puts the keyboard focus in the chat's composer.
    virtual void focusComposer() {}
    // The chat's screen, when it next comes on view, leaves the keyboard
    // where it is (a chat opened from a list that keeps it) instead of
    // taking it into the composer.
    virtual void keepFocusOnNextShow() {}
    // Attaches an encoded picture dropped on the chat (decoded and scaled
    // off the main thread; left out past the chat's attachment limit).
    virtual void attachImage(std::string) {}
    // Mentions dropped files in the composer's draft.
    virtual void insertPaths(const std::vector<std::string> &) {}
    // What a drag over the chat's pane would do in its composer; none when
    // the drag left or ended.
    virtual void setComposerDrop(const std::optional<ComposerDrop> &) {}

    // ---- Running a skill in the chat (the window model decides what goes
    // where).
    // The provider of the chat's agent session, once it has one.
    virtual std::optional<ProviderKind> sessionProvider() const { return std::nullopt; }
    // The provider of the chat's account (an account that names none, or
    // an unknown one: Claude Code); none for a chat without accounts.
    virtual std::optional<ProviderKind> accountProvider() const { return std::nullopt; }
    // Switches the chat to the account when the account store has it and
    // it differs from the chat's (the chat says when the change applies).
    virtual void pickAccount(const std::string &) {}
    // Replaces the composer's draft.
    virtual void setDraft(const std::string &) {}
    // Sends a message, with the transcript's selected text quoted when
    // there is a selection.
    virtual void sendMessage(const std::string &) {}
};

} // namespace tamb
