#include "workspace/AppModel.h"

#include "assistant/chat/PersistedChat.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "editor/model/TabContent.h"
#include "foundation/Dispatch.h"

namespace tamb {

std::shared_ptr<EditorTab> AppModel::assistantTabShowing(const std::string &conversationID) const
{
    if (conversationID.empty()) return nullptr;
    for (const auto &pane : m_panes)
        for (const auto &tab : pane->tabs())
            if (tab->kind == TabKind::Assistant && tab->assistantState && tab->assistantState->conversationID() == conversationID)
                return tab;
    return nullptr;
}

void AppModel::revealAssistantTab(const std::shared_ptr<EditorTab> &tab, bool focus)
{
    if (!tab) return;
    auto holder = paneContaining(*tab);
    if (!holder) return;
    // A chat brought on view without the focus leaves the keyboard where it
    // is (in the chat list): its screen must not take it when it appears.
    if (!focus && tab->assistantState && !holder->isActive(*tab)) tab->assistantState->keepFocusOnNextShow();
    // Selecting the chat that is already on view moves no focus by itself:
    // asked for, the keyboard goes into it all the same.
    const bool shown = holder == activePane() && holder->isActive(*tab);
    selectTab(holder, tab, focus);
    if (focus && shown) holder->focusActiveTab();
    revealTab(tab);
}

std::shared_ptr<EditorTab> AppModel::resumeAssistantSession(const std::string &conversationID, std::shared_ptr<EditorPane> pane,
                                                            bool focus)
{
    if (auto shown = assistantTabShowing(conversationID)) {
        revealAssistantTab(shown, focus);
        return shown;
    }
    if (!chats) return nullptr;
    if (!pane) pane = activePane();
    std::shared_ptr<AssistantTabChat> chat = chats->restoreChat(conversationID);
    if (!chat) return nullptr;
    return openAssistantChat(std::move(chat), pane, focus);
}

std::shared_ptr<EditorTab> AppModel::openAssistantChat(std::shared_ptr<AssistantTabChat> chat, std::shared_ptr<EditorPane> pane,
                                                       bool focus)
{
    if (!chat) return nullptr;
    if (!pane) pane = activePane();
    if (!focus) chat->keepFocusOnNextShow();
    auto tab = makeAssistantTab(std::move(chat));
    insertTab(pane, tab);
    dropPristineUntitledTab(tab);
    selectTab(pane, tab, focus);
    persistTabs();
    return tab;
}

std::shared_ptr<EditorTab> AppModel::openImportedAssistantSession(const PersistedAssistantSession &record, bool focus)
{
    if (auto shown = assistantTabShowing(record.conversationID)) {
        revealAssistantTab(shown, focus);
        return shown;
    }
    if (!chats) return nullptr;
    for (const AssistantSessionSummary &entry : chats->history())
        if (!record.conversationID.empty() && entry.conversationID == record.conversationID)
            if (auto resumed = resumeAssistantSession(record.conversationID, activePane(), focus)) return resumed;
    return openAssistantChat(chats->importChat(record), activePane(), focus);
}

std::shared_ptr<EditorTab> AppModel::forkAssistantSession(const std::variant<std::shared_ptr<EditorTab>, std::string> &source,
                                                          std::shared_ptr<EditorPane> pane)
{
    if (!hooks.forkAssistantTab) return nullptr;
    if (!pane) pane = activePane();
    std::shared_ptr<EditorTab> from;
    if (const auto *tab = std::get_if<std::shared_ptr<EditorTab>>(&source)) {
        from = *tab;
    } else if (!(from = assistantTabShowing(std::get<std::string>(source)))) {
        // A stored chat forks from its record, read into a chat no tab shows.
        std::shared_ptr<AssistantTabChat> stored = chats ? chats->restoreChat(std::get<std::string>(source)) : nullptr;
        if (!stored) return nullptr;
        from = makeAssistantTab(std::move(stored));
    }
    if (!from || !from->assistantState || !from->assistantState->canFork()) return nullptr;
    auto fork = hooks.forkAssistantTab(from, pane);
    if (fork) setAssistantRenameTarget(fork);
    return fork;
}

void AppModel::deleteAssistantTab(std::shared_ptr<EditorTab> tab)
{
    if (!tab || !paneContaining(*tab)) return;
    const std::string conversationID = tab->assistantState ? tab->assistantState->conversationID() : std::string();
    // The close saves the chat and ends its turn and agent on the next turn
    // of the main queue; the stored conversation goes only after that, so
    // no late save of the live chat brings it back.
    closeTab(tab);
    if (conversationID.empty()) return;
    m_services.mainQueue->async([weak = weak_from_this(), conversationID] {
        auto model = weak.lock();
        if (!model || !model->chats || model->assistantTabShowing(conversationID)) return;
        model->chats->deleteStored(conversationID);
        model->persistAssistantSessions();
    });
}

void AppModel::deleteAssistantSession(const std::string &conversationID)
{
    if (auto shown = assistantTabShowing(conversationID)) {
        deleteAssistantTab(shown);
        return;
    }
    if (!chats) return;
    chats->deleteStored(conversationID);
    persistAssistantSessions();
}

void AppModel::deleteAssistantTarget(const AssistantDeletePrompt &prompt)
{
    if (const auto *tab = std::get_if<std::shared_ptr<EditorTab>>(&prompt.target)) deleteAssistantTab(*tab);
    else deleteAssistantSession(std::get<std::string>(prompt.target));
}

void AppModel::renameAssistantSession(const std::string &conversationID, const std::string &text)
{
    if (!chats) return;
    chats->renameStored(conversationID, text);
    persistAssistantSessions();
}

void AppModel::setAssistantRenameTarget(std::shared_ptr<EditorTab> tab)
{
    if (tab == m_assistantRenameTarget) return;
    m_assistantRenameTarget = std::move(tab);
    notify(Property::AssistantRenameTarget);
}

} // namespace tamb
