// The window's chats: the chat the window's commands act on, and the chat
// list's opens, forks, renames and deletes of chat tabs and stored
// conversations.

#include "workspace/AppModelChats.h"

#include "workspace/AppModelCore.h"
#include "workspace/AppModelServices.h"
#include "workspace/WorkspaceFeatures.h"

#include <algorithm>

#include "assistant/chat/PersistedChat.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "editor/model/TabContent.h"
#include "foundation/Dispatch.h"

namespace tamb {

AppModelChats::AppModelChats(AppModelCore &core, const std::shared_ptr<WorkspaceChats> &chats, const AppModelHooks &hooks,
                             std::unique_ptr<Window> window)
    : m_core(core), m_chats(chats), m_hooks(hooks), m_window(std::move(window))
{
}

AppModelChats::~AppModelChats() = default;

std::shared_ptr<AssistantTabChat> AppModelChats::activeAssistantState() const
{
    auto t = m_window->activeTab();
    if (t && t->kind == TabKind::Assistant && t->assistantState) return t->assistantState;
    return m_chats ? m_chats->windowChat() : nullptr;
}

std::shared_ptr<AssistantTabChat> AppModelChats::currentAssistantState()
{
    std::shared_ptr<EditorTab> chatTab = m_window->activeTab();
    if (!chatTab || chatTab->kind != TabKind::Assistant) {
        chatTab = nullptr;
        for (const auto &candidate : m_core.panes) {
            for (const auto &t : candidate->tabs())
                if (t->kind == TabKind::Assistant) {
                    chatTab = t;
                    break;
                }
            if (chatTab) break;
        }
    }
    if (!m_chats) return chatTab ? chatTab->assistantState : nullptr;
    if (!chatTab) return m_chats->windowChat();
    if (!chatTab->assistantState) chatTab->assistantState = m_chats->newChat();
    return chatTab->assistantState;
}

std::vector<std::shared_ptr<AssistantTabChat>> AppModelChats::allAssistantStates() const
{
    std::vector<std::shared_ptr<AssistantTabChat>> states;
    if (m_chats)
        if (auto own = m_chats->windowChat()) states.push_back(own);
    for (const auto &candidate : m_core.panes)
        for (const auto &t : candidate->tabs())
            if (t->kind == TabKind::Assistant && t->assistantState &&
                std::find(states.begin(), states.end(), t->assistantState) == states.end())
                states.push_back(t->assistantState);
    return states;
}

std::shared_ptr<EditorTab> AppModelChats::assistantTabShowing(const std::string &conversationID) const
{
    if (conversationID.empty()) return nullptr;
    for (const auto &pane : m_core.panes)
        for (const auto &tab : pane->tabs())
            if (tab->kind == TabKind::Assistant && tab->assistantState && tab->assistantState->conversationID() == conversationID)
                return tab;
    return nullptr;
}

void AppModelChats::revealAssistantTab(const std::shared_ptr<EditorTab> &tab, bool focus)
{
    if (!tab) return;
    auto holder = m_window->paneContaining(*tab);
    if (!holder) return;
    // A chat brought on view without the focus leaves the keyboard where it
    // is (in the chat list): its screen must not take it when it appears.
    if (!focus && tab->assistantState && !holder->isActive(*tab)) tab->assistantState->keepFocusOnNextShow();
    // Selecting the chat that is already on view moves no focus by itself:
    // asked for, the keyboard goes into it all the same.
    const bool shown = holder == m_window->activePane() && holder->isActive(*tab);
    m_window->selectTab(holder, tab, focus);
    if (focus && shown) holder->focusActiveTab();
    m_window->revealTab(tab);
}

std::shared_ptr<EditorTab> AppModelChats::resumeAssistantSession(const std::string &conversationID, std::shared_ptr<EditorPane> pane,
                                                                 bool focus)
{
    if (auto shown = assistantTabShowing(conversationID)) {
        revealAssistantTab(shown, focus);
        return shown;
    }
    if (!m_chats) return nullptr;
    if (!pane) pane = m_window->activePane();
    std::shared_ptr<AssistantTabChat> chat = m_chats->restoreChat(conversationID);
    if (!chat) return nullptr;
    return openAssistantChat(std::move(chat), pane, focus);
}

std::shared_ptr<EditorTab> AppModelChats::openAssistantChat(std::shared_ptr<AssistantTabChat> chat, std::shared_ptr<EditorPane> pane,
                                                            bool focus)
{
    if (!chat) return nullptr;
    if (!pane) pane = m_window->activePane();
    if (!focus) chat->keepFocusOnNextShow();
    auto tab = m_window->makeAssistantTab(std::move(chat));
    m_window->insertTab(pane, tab);
    m_window->dropPristineUntitledTab(tab);
    m_window->selectTab(pane, tab, focus);
    m_window->persistTabs();
    return tab;
}

std::shared_ptr<EditorTab> AppModelChats::openImportedAssistantSession(const PersistedAssistantSession &record, bool focus)
{
    if (auto shown = assistantTabShowing(record.conversationID)) {
        revealAssistantTab(shown, focus);
        return shown;
    }
    if (!m_chats) return nullptr;
    for (const AssistantSessionSummary &entry : m_chats->history())
        if (!record.conversationID.empty() && entry.conversationID == record.conversationID)
            if (auto resumed = resumeAssistantSession(record.conversationID, m_window->activePane(), focus)) return resumed;
    return openAssistantChat(m_chats->importChat(record), m_window->activePane(), focus);
}

std::shared_ptr<EditorTab> AppModelChats::forkAssistantSession(const std::variant<std::shared_ptr<EditorTab>, std::string> &source,
                                                               std::shared_ptr<EditorPane> pane)
{
    if (!m_hooks.forkAssistantTab) return nullptr;
    if (!pane) pane = m_window->activePane();
    std::shared_ptr<EditorTab> from;
    if (const auto *tab = std::get_if<std::shared_ptr<EditorTab>>(&source)) {
        from = *tab;
    } else if (!(from = assistantTabShowing(std::get<std::string>(source)))) {
        // A stored chat forks from its record, read into a chat no tab shows.
        std::shared_ptr<AssistantTabChat> stored = m_chats ? m_chats->restoreChat(std::get<std::string>(source)) : nullptr;
        if (!stored) return nullptr;
        from = m_window->makeAssistantTab(std::move(stored));
    }
    if (!from || !from->assistantState || !from->assistantState->canFork()) return nullptr;
    auto fork = m_hooks.forkAssistantTab(from, pane);
    if (fork) setAssistantRenameTarget(fork);
    return fork;
}

void AppModelChats::deleteAssistantTab(std::shared_ptr<EditorTab> tab)
{
    if (!tab || !m_window->paneContaining(*tab)) return;
    const std::string conversationID = tab->assistantState ? tab->assistantState->conversationID() : std::string();
    // Deleted from the chat list, where the keyboard stays: the chat shown
    // in its place, which its pane shows as the tab closes, does not take
    // it into its composer.
    const std::shared_ptr<EditorPane> holder = m_window->paneContaining(*tab);
    if (const std::shared_ptr<EditorTab> next = holder->isActive(*tab) ? holder->tabShownAfterRemoving(*tab) : nullptr;
        next && next->kind == TabKind::Assistant && next->assistantState)
        next->assistantState->keepFocusOnNextShow();
    // The close saves the chat and ends its turn and agent on the next turn
    // of the main queue; the stored conversation goes only after that, so
    // no late save of the live chat brings it back.
    m_window->closeTab(tab);
    if (conversationID.empty()) return;
    m_core.services.mainQueue->async([this, life = m_window->lifetime(), conversationID] {
        auto alive = life.lock();
        if (!alive || !m_chats || assistantTabShowing(conversationID)) return;
        m_chats->deleteStored(conversationID);
        m_window->persistAssistantSessions();
    });
}

void AppModelChats::deleteAssistantSession(const std::string &conversationID)
{
    if (auto shown = assistantTabShowing(conversationID)) {
        deleteAssistantTab(shown);
        return;
    }
    if (!m_chats) return;
    m_chats->deleteStored(conversationID);
    m_window->persistAssistantSessions();
}

void AppModelChats::deleteAssistantTarget(const AssistantDeletePrompt &prompt)
{
    if (const auto *tab = std::get_if<std::shared_ptr<EditorTab>>(&prompt.target)) deleteAssistantTab(*tab);
    else deleteAssistantSession(std::get<std::string>(prompt.target));
}

void AppModelChats::renameAssistantSession(const std::string &conversationID, const std::string &text)
{
    if (!m_chats) return;
    m_chats->renameStored(conversationID, text);
    m_window->persistAssistantSessions();
}

void AppModelChats::setAssistantRenameTarget(std::shared_ptr<EditorTab> tab)
{
    if (tab == m_assistantRenameTarget) return;
    m_assistantRenameTarget = std::move(tab);
    m_window->notify(AppModelProperty::AssistantRenameTarget);
}

} // namespace tamb
