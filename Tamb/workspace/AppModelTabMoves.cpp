// Tabs moving and copying between panes: drops on a pane, drops that make a
// new pane, reordering, the menu's move to the other pane, and the questions
// the drop zones ask while a tab hovers.

#include "workspace/AppModel.h"

#include <algorithm>

#include "editor/model/TabContent.h"

namespace tamb {

namespace {

bool isConversationID(const std::string &id)
{
    if (id.empty() || id.size() > 64) return false;
    return std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// The document tab of `pane` that shows `url`, by the pane's own rule (its
// live document for the active tab).
std::shared_ptr<EditorTab> documentShowing(const EditorPane &pane, const std::optional<std::string> &url)
{
    if (!url) return nullptr;
    for (const auto &tab : pane.tabs())
        if (tab->kind == TabKind::Document && pane.urlForTab(*tab) == url) return tab;
    return nullptr;
}

} // namespace

std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>> AppModelPanes::draggedTab(const TabTransfer &transfer) const
{
    auto source = pane(transfer.paneID);
    if (!source) return {};
    for (const auto &tab : source->tabs())
        if (tab->id == transfer.tabID) return {source, tab};
    return {};
}

bool AppModelPanes::canDuplicateTab(const EditorTab &tab) const
{
    switch (tab.kind) {
    case TabKind::Document: {
        auto holder = paneContaining(tab);
        return holder && holder->urlForTab(tab).has_value();
    }
    case TabKind::Terminal: return true;
    case TabKind::Assistant:
        return tab.assistantState && tab.assistantState->canFork();
    case TabKind::Diff: return tab.diffSpec.has_value();
    }
    return false;
}

bool AppModelPanes::tabDragCopies(const TabTransfer &transfer, TabCopyDecision decision) const
{
    if (decision == TabCopyDecision::Never) return false;
    if (decision == TabCopyDecision::WithModifier && !m_window->copyModifierHeld()) return false;
    auto [source, tab] = draggedTab(transfer);
    return tab && canDuplicateTab(*tab);
}

void AppModelPanes::moveTab(std::shared_ptr<EditorTab> tab, std::shared_ptr<EditorPane> target,
                            std::optional<size_t> index)
{
    if (!tab || !target || !pane(target->id)) return;
    auto source = paneContaining(*tab);
    if (!source || source == target) return;
    // A document the target already shows is not brought twice: the dragged
    // copy closes and the target's own tab comes forward, or the dragged
    // copy takes the place of the target's (see twinKept), which closes
    // once the dragged copy is in, so that the target never goes empty.
    std::shared_ptr<EditorTab> replaced;
    if (auto existing = tab->kind == TabKind::Document ? documentShowing(*target, source->urlForTab(*tab)) : nullptr) {
        switch (twinKept(*source, *tab, *target, *existing)) {
        case TwinKept::Resident:
            // The target's tab comes forward first, with the keyboard: the
            // close then empties a pane that is no longer the active one,
            // and hands the keyboard and the tree's mark to no other pane.
            m_window->selectTab(target, existing, true);
            m_window->closeTab(tab);
            return;
        case TwinKept::Arriving: {
            const auto &tabs = target->tabs();
            if (!index) index = size_t(std::find(tabs.begin(), tabs.end(), existing) - tabs.begin());
            replaced = existing;
            break;
        }
        case TwinKept::Both: break;
        }
    }
    auto blank = reusableBlankTab(*target, *tab);
    const bool wasActive = source->isActive(*tab);
    if (wasActive) {
        m_window->saveFileViewState(source);
        // The editor stays with the pane: the document's history goes with
        // its tab, for the editor of the pane it lands in.
        if (tab->kind == TabKind::Document) source->keepUndoHistoryOn(*tab);
        source->saveActiveTabState();
    }
    const auto &sourceTabs = source->tabs();
    if (std::find(sourceTabs.begin(), sourceTabs.end(), tab) == sourceTabs.end()) return;
    removeTabFrom(source, *tab, wasActive);
    takeArrivingTab(tab, target, index, blank);
    if (replaced) m_window->closeTab(replaced);
    pruneEmptyPanes();
    m_window->refreshMirroredPaths();
    m_window->persistTabs();
    focusActivePaneEditorLater();
}

void AppModelPanes::removeTabFrom(const std::shared_ptr<EditorPane> &source, const EditorTab &tab, bool wasActive)
{
    auto next = source->removeTab(tab);
    if (!wasActive) return;
    if (next) {
        // The tab shown in its place is not where the user looks (the moved
        // tab is): a chat there does not take the keyboard into its
        // composer as it shows.
        if (next->kind == TabKind::Assistant && next->assistantState) next->assistantState->keepFocusOnNextShow();
        source->setActiveTabID(next->id);
        source->stampActiveTabFocus();
        m_window->loadTabContent(*next, *source);
    } else {
        source->clearDocument();
        source->setActiveTabID(std::nullopt);
    }
}

void AppModelPanes::takeArrivingTab(const std::shared_ptr<EditorTab> &tab, const std::shared_ptr<EditorPane> &target,
                                    std::optional<size_t> index, const std::shared_ptr<EditorTab> &blank)
{
    auto tabs = target->tabs();
    size_t at = tabs.size();
    if (index) at = std::min(*index, tabs.size());
    else if (auto active = target->activeTabIndex()) at = *active + 1;
    tabs.insert(tabs.begin() + long(at), tab);
    target->setTabs(std::move(tabs));
    // The arriving tab becomes the target's live tab.
    m_window->saveFileViewState(target);
    target->saveActiveTabState();
    target->setActiveTabID(tab->id);
    target->stampActiveTabFocus();
    m_window->activatePane(target);
    m_window->loadTabContent(*tab, *target);
    if (blank) m_window->closeTab(blank);
}

std::shared_ptr<EditorTab> AppModelPanes::duplicateTab(std::shared_ptr<EditorTab> tab,
                                                       std::shared_ptr<EditorPane> target,
                                                       std::optional<size_t> index)
{
    if (!tab || !target) return nullptr;
    auto source = paneContaining(*tab);
    if (!source) return nullptr;
    std::shared_ptr<EditorTab> copy;
    switch (tab->kind) {
    case TabKind::Assistant:
        if (!tab->assistantState || !tab->assistantState->canFork()) return nullptr;
        if (m_hooks.forkAssistantTab) copy = m_hooks.forkAssistantTab(tab, target);
        break;
    case TabKind::Diff:
        if (!tab->diffSpec) return nullptr;
        copy = m_window->openDiff(*tab->diffSpec, target);
        break;
    case TabKind::Terminal: {
        std::optional<std::string> directory;
        if (tab->terminalSession) {
            directory = tab->terminalSession->currentDirectory();
            if (!directory) directory = tab->terminalSession->startDirectory();
        }
        copy = addTerminalTab(target, directory);
        break;
    }
    case TabKind::Document: {
        const auto url = source->urlForTab(*tab);
        if (!url) return nullptr;
        if (auto existing = documentShowing(*target, url)) {
            m_window->selectTab(target, existing, true);
            return existing;
        }
        if (source->isActive(*tab)) {
            m_window->saveFileViewState(source);
            source->saveActiveTabState();
        }
        copy = m_window->makeMirrorTab(tab, source, target);
        break;
    }
    }
    if (!copy) return nullptr;
    if (index) {
        reorderTab(copy->id, target, *index);
        m_window->persistTabs();
    }
    return copy;
}

void AppModelPanes::reorderTab(const Uuid &tabID, std::shared_ptr<EditorPane> holder, size_t index)
{
    if (!holder) return;
    auto tabs = holder->tabs();
    auto found = std::find_if(tabs.begin(), tabs.end(), [&](const auto &t) { return t->id == tabID; });
    if (found == tabs.end()) return;
    auto moving = *found;
    tabs.erase(found);
    tabs.insert(tabs.begin() + long(std::min(index, tabs.size())), moving);
    if (tabs != holder->tabs()) holder->setTabs(std::move(tabs));
}

void AppModelPanes::moveTabWithinPane(std::shared_ptr<EditorTab> tab, size_t offset)
{
    if (!tab) return;
    auto holder = paneContaining(*tab);
    if (!holder) return;
    auto tabs = holder->tabs();
    auto found = std::find(tabs.begin(), tabs.end(), tab);
    if (found == tabs.end()) return;
    const size_t i = size_t(found - tabs.begin());
    if (offset == i || offset == i + 1) return;
    offset = std::min(offset, tabs.size());
    tabs.erase(found);
    tabs.insert(tabs.begin() + long(offset > i ? offset - 1 : offset), tab);
    holder->setTabs(std::move(tabs));
    m_window->persistTabs();
}

bool AppModelPanes::dropTab(const TabTransfer &transfer, std::shared_ptr<EditorPane> target,
                            TabCopyDecision decision)
{
    auto [source, tab] = draggedTab(transfer);
    // A chat tab of another window comes over, to the end.
    if (!tab && target) return receiveTabFromOtherWindow(transfer, target, target->tabs().size());
    if (!tab || !target) return false;
    if (source == target) {
        moveTabWithinPane(tab, target->tabs().size());
        return true;
    }
    if (tabDragCopies(transfer, decision) && duplicateTab(tab, target, target->tabs().size())) return true;
    moveTab(tab, target, target->tabs().size());
    return true;
}

void AppModelPanes::moveTabToOtherPane(std::shared_ptr<EditorTab> tab)
{
    if (!tab) return;
    auto holder = paneContaining(*tab);
    if (!holder) return;
    auto other = m_core.panes.size() == 1 ? splitPane(holder, SplitOrientation::Horizontal, false)
                                     : adjacentPane(holder, +1);
    if (other) moveTab(tab, other);
}

void AppModelPanes::moveActiveTabToOtherPane()
{
    if (auto tab = m_window->activePane()->activeTab()) moveTabToOtherPane(tab);
}

bool AppModelPanes::canSplitForTab(const EditorPane &target, SplitOrientation axis, const TabTransfer &transfer) const
{
    if (canSplitPane(target, axis)) return true;
    if (tabDragCopies(transfer, TabCopyDecision::WithModifier)) return false; // a copy needs one more pane
    if (m_core.collapsedPanes.contains(target.id) || !paneHasRoomToSplit(target, axis)) return false;
    auto source = pane(transfer.paneID);
    if (!source || source->id == target.id || source->tabs().size() != 1 ||
        source->tabs().front()->id != transfer.tabID)
        return false;
    auto removal = m_core.layout.removingLeaf(source->id);
    if (!removal) return false;
    const PaneLayout &without = removal->layout;
    if (!without.leafDepth(target.id)) return false;
    const Uuid added = Uuid::random();
    std::optional<PaneLayout> with;
    if (auto parent = without.parentSplit(target.id); parent && parent->axis == axis)
        with = without.insertingIntoSplit(added, target.id, parent->splitID, false);
    if (!with)
        with = without.replacingLeaf(target.id, PaneLayout::makeSplit(Uuid::random(), axis, {0.5, 0.5},
                                                                      {PaneLayout::leaf(target.id),
                                                                       PaneLayout::leaf(added)}));
    // The source's removal and the new pane cancel out in the pane count.
    return with->depth() <= kMaxSplitDepth && m_core.panes.size() <= kMaxPanes;
}

bool AppModelPanes::edgeChangesNothing(const TabTransfer &transfer, const EditorPane &target, SplitEdge edge,
                                       TabCopyDecision decision) const
{
    if (tabDragCopies(transfer, decision)) return false;
    auto source = pane(transfer.paneID);
    if (!source || source->tabs().size() != 1 || source->tabs().front()->id != transfer.tabID) return false;
    if (source->id == target.id) return true;
    auto removal = m_core.layout.removingLeaf(source->id);
    if (!removal) return false;
    auto moved = removal->layout.insertingLeaf(target.id, axisOf(edge), isLeadingEdge(edge), source->id);
    return moved && m_core.layout.sameShape(*moved);
}

bool AppModelPanes::outerEdgeChangesNothing(const TabTransfer &transfer, const Uuid &nodeID, SplitEdge edge) const
{
    if (m_window->copyModifierHeld()) {
        auto [source, tab] = draggedTab(transfer);
        if (tab && canDuplicateTab(*tab)) return false;
    }
    auto source = pane(transfer.paneID);
    if (!source || source->tabs().size() != 1 || source->tabs().front()->id != transfer.tabID) return false;
    auto removal = m_core.layout.removingLeaf(source->id);
    if (!removal) return false;
    auto moved = removal->layout.splitNode(source->id, nodeID, edge);
    return moved && m_core.layout.sameShape(*moved);
}

// ---- Drops into new splits ----

bool AppModelPanes::moveTabToNewSplit(const TabTransfer &transfer, std::shared_ptr<EditorPane> target,
                                      SplitEdge edge, const std::optional<Uuid> &outerNode, TabCopyDecision decision)
{
    if (!target) return false;
    const bool copies = tabDragCopies(transfer, decision);
    auto [source, tab] = draggedTab(transfer);
    if (!source || !tab) return false;
    // Moving a pane's only tab into a split of that same pane would leave
    // an empty pane behind.
    if (!copies && !outerNode && source == target && source->tabs().size() < 2) return false;
    std::shared_ptr<EditorPane> added =
        outerNode ? addPaneAtOuterEdge(*outerNode, edge)
                  : splitPane(target, axisOf(edge), isLeadingEdge(edge), transfer);
    if (!added) return false;
    std::shared_ptr<EditorTab> placed;
    if (copies) placed = duplicateTab(tab, added);
    if (!placed) moveTab(tab, added);
    if (added->tabs().empty()) {
        // Nothing arrived (the tab went elsewhere, e.g. to an existing tab of
        // its file): no empty pane is left behind.
        pruneEmptyPanes();
        m_window->persistTabs();
        return false;
    }
    return true;
}

bool AppModelPanes::dropSidebarItemInSplit(const std::string &conversationID, std::shared_ptr<EditorPane> target,
                                           std::optional<SplitEdge> edge, const std::optional<Uuid> &outerNode)
{
    if (!target || !isConversationID(conversationID)) return false;
    for (const auto &holder : std::vector(m_core.panes)) {
        for (auto tab : holder->tabs()) {
            if (tab->kind != TabKind::Assistant || !tab->assistantState) continue;
            if (tab->assistantState->conversationID() != conversationID) continue;
            TabTransfer transfer{tab->id, holder->id, 0};
            if (!edge) {
                if (holder != target) moveTab(tab, target);
                revealTab(tab);
                return true;
            }
            return moveTabToNewSplit(transfer, target, *edge, outerNode, TabCopyDecision::WithModifier);
        }
    }
    const std::shared_ptr<EditorPane> destination = m_window->paneForDrop(target, edge, outerNode);
    if (!destination) return false;
    std::shared_ptr<EditorTab> resumed;
    if (m_hooks.resumeAssistantSession) resumed = m_hooks.resumeAssistantSession(conversationID, destination);
    else resumed = m_window->resumeAssistantSession(conversationID, destination, true);
    if (!resumed && destination != target) {
        // The conversation could not be restored: the new pane goes again.
        pruneEmptyPanes();
        m_window->persistTabs();
    }
    return resumed != nullptr;
}

// ---- Tabs between windows ----

std::vector<AppModel *> &AppModel::liveModels()
{
    static std::vector<AppModel *> models;
    return models;
}

AppModel *AppModelPanes::otherWindowHolding(const TabTransfer &transfer) const
{
    if (pane(transfer.paneID)) return nullptr;
    for (AppModel *other : AppModel::liveModels())
        if (&other->panesAndTabs() != this && other->panesAndTabs().draggedTab(transfer).second) return other;
    return nullptr;
}

bool AppModelPanes::acceptsTabFromOtherWindow(const TabTransfer &transfer) const
{
    AppModel *other = otherWindowHolding(transfer);
    const std::shared_ptr<EditorTab> tab = other ? other->panesAndTabs().draggedTab(transfer).second : nullptr;
    return tab && tab->kind == TabKind::Assistant && tab->assistantState;
}

std::shared_ptr<EditorTab> AppModelPanes::releaseTabToOtherWindow(const TabTransfer &transfer)
{
    auto [source, tab] = draggedTab(transfer);
    if (!source || !tab || tab->kind != TabKind::Assistant || !tab->assistantState) return nullptr;
    const bool wasActive = source->isActive(*tab);
    if (wasActive) {
        m_window->saveFileViewState(source);
        source->saveActiveTabState();
    }
    removeTabFrom(source, *tab, wasActive);
    pruneEmptyPanes();
    m_window->persistTabs();
    m_window->persistAssistantSessions();
    return tab;
}

bool AppModelPanes::receiveTabFromOtherWindow(const TabTransfer &transfer, std::shared_ptr<EditorPane> target,
                                              std::optional<size_t> index)
{
    if (!target || !pane(target->id) || !acceptsTabFromOtherWindow(transfer)) return false;
    const std::shared_ptr<EditorTab> tab = otherWindowHolding(transfer)->panesAndTabs().releaseTabToOtherWindow(transfer);
    if (!tab) return false;
    // The chat now reads this window's folder and opens its links here.
    if (m_chats) m_chats->adopt(tab->assistantState);
    takeArrivingTab(tab, target, index, reusableBlankTab(*target, *tab));
    m_window->persistTabs();
    m_window->persistAssistantSessions();
    focusActivePaneEditorLater();
    return true;
}

} // namespace tamb
