// Asking the assistant about a selection: the two ask items a text view's
// context menu offers, and quoting the selection into a chat's composer.

#include "workspace/AppModel.h"

#include "editor/model/TabContent.h"

namespace tamb {

std::vector<SelectionAskMenu::Item> AppModel::selectionAskMenuItems(const std::shared_ptr<EditorPane> &source)
{
    if (!source) return {};
    const auto provider = source->selectionAskContext();
    if (!provider) return {};
    const std::optional<SelectionAskContext> context = provider();
    // A blank selection offers no items at all, rather than items that would quote nothing.
    if (!context || context->isBlank()) return {};
    std::vector<SelectionAskMenu::Item> items;
    // The items may outlast the window or the pane, so they hold both weakly. The selection is
    // copied into each item instead: the question is about the text as it was when the menu was
    // built, even if the selection has moved since.
    std::weak_ptr<AppModel> weakModel = weak_from_this();
    std::weak_ptr<EditorPane> weakPane = source;
    for (const SelectionAskMenu::Verb &verb : SelectionAskMenu::verbs()) {
        const SelectionAskTarget target = verb.target;
        items.push_back({verb,
                         [weakModel, weakPane, asked = *context, target] {
                             // A pane that is gone arrives as null, and askAboutSelection then
                             // falls back to the active pane.
                             auto model = weakModel.lock();
                             if (model) model->chatTabs().askAboutSelection(asked, target, weakPane.lock());
                         },
                         hooks.shortcutForAction ? hooks.shortcutForAction(verb.action) : std::nullopt});
    }
    return items;
}

// Tries three choices in turn: the chat focused last, a chat that is the front tab of its pane,
// then the first chat in any pane. Null when no pane holds one.
std::shared_ptr<EditorTab> AppModelChats::preferredAssistantTab() const
{
    // The chat selected last, while a pane still holds it.
    if (m_lastFocusedAssistantTabID)
        for (const auto &candidate : m_core.panes)
            for (const auto &tab : candidate->tabs())
                if (tab->kind == TabKind::Assistant && tab->id == *m_lastFocusedAssistantTabID) return tab;
    for (const auto &candidate : m_core.panes)
        if (auto tab = candidate->activeTab(); tab && tab->kind == TabKind::Assistant) return tab;
    for (const auto &candidate : m_core.panes)
        for (const auto &tab : candidate->tabs())
            if (tab->kind == TabKind::Assistant) return tab;
    return nullptr;
}

std::shared_ptr<EditorPane> AppModelChats::assistantPaneBeside(const std::shared_ptr<EditorPane> &source)
{
    for (const auto &candidate : m_core.panes) {
        // The source is skipped so that the selection stays in view, and a collapsed pane because
        // a chat there would not be seen.
        if (candidate == source || m_core.collapsedPanes.contains(candidate->id)) continue;
        for (const auto &tab : candidate->tabs())
            if (tab->kind == TabKind::Assistant) return candidate;
    }
    // With no other chat pane open, the neighbour after the source is taken, then a new split, and
    // the source itself as the last resort.
    if (auto next = m_window->adjacentPane(source, +1)) return next;
    if (auto added = m_window->splitPane(source, SplitOrientation::Horizontal, false)) return added;
    return source;
}

void AppModelChats::askAboutSelection(const SelectionAskContext &context, SelectionAskTarget target,
                                      const std::shared_ptr<EditorPane> &source)
{
    // Looked up by id because the caller's pointer may keep alive a pane that the window has
    // already closed.
    auto from = source && m_window->pane(source->id) ? source : m_window->activePane();
    auto shown = from->activeTab();
    const bool showsChat = shown && shown->kind == TabKind::Assistant;
    std::shared_ptr<EditorTab> chat;
    if (target == SelectionAskTarget::newChat) {
        // A pane already showing a chat takes the new one as well; from a document the chat goes
        // beside it.
        chat = m_window->newAssistantTab(showsChat ? from : assistantPaneBeside(from));
    } else {
        chat = showsChat ? shown : preferredAssistantTab();
        if (!chat) chat = m_window->tabOfKind(TabKind::Assistant);
    }
    if (!chat) return;
    // The tab is brought up before the quote goes in, so the composer is on screen when it takes
    // the focus.
    m_window->revealTab(chat);
    if (chat->assistantState) {
        chat->assistantState->insertQuote(context.promptBlock());
        chat->assistantState->focusComposer();
    }
    m_window->persistTabs();
}

} // namespace tamb
