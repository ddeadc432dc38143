// The window's panes: activating, splitting within the window's limits,
// adding panes at outer edges, closing and pruning panes, the recent-file
// record of a focused pane, and the delayed drop highlight.

#include "workspace/AppModel.h"

#include <algorithm>
#include <ostream>

#include "editor/model/TabContent.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "workspace-tools/RecentLists.h"

namespace tamb {

std::ostream &operator<<(std::ostream &os, const PaneDropTarget &target)
{
    os << "PaneDropTarget(" << target.paneID << ", ";
    if (target.zone.edge) os << *target.zone.edge;
    else os << "center";
    if (target.outerNode) os << ", outer " << *target.outerNode;
    return os << ")";
}

// ---- Activation ----

void AppModel::activatePane(std::shared_ptr<EditorPane> target)
{
    if (!target || !pane(target->id)) return;
    if (target->id == m_activePaneID) {
        // A tab switch inside the active pane still moves the document pane.
        if (target->isDocumentActive()) setActiveDocumentPaneID(target->id);
        return;
    }
    setActivePaneID(target->id);
    if (target->isDocumentActive()) setActiveDocumentPaneID(target->id);
    if (hooks.refreshTitle) hooks.refreshTitle();
    setSelectedURL(activeTabURL(*target));
    problemsFollowDocument();
}

std::optional<std::string> AppModel::activeTabURL(const EditorPane &target) const
{
    auto tab = target.activeTab();
    if (!tab) return std::nullopt;
    if (tab->kind == TabKind::Document) return tab->isUntitled ? std::nullopt : target.openedURL();
    return tab->fileURL();
}

void AppModel::focusPaneContent(std::shared_ptr<EditorPane> target)
{
    if (!target) return;
    const auto url = activeTabURL(*target);
    std::weak_ptr<EditorPane> weakPane = target;
    afterCurrentWork([weakPane, url](AppModel &model) {
        auto focused = weakPane.lock();
        if (!focused) return;
        model.setSelectedURL(url);
        focused->focusActiveTab();
    });
}

void AppModel::focusActivePaneEditorLater()
{
    afterCurrentWork([](AppModel &model) {
        auto active = model.activePane();
        if (active && active->focusEditor) active->focusEditor();
    });
}

// ---- Splitting ----

bool AppModel::paneHasRoomToSplit(const EditorPane &candidate, SplitOrientation axis) const
{
    auto frame = m_paneWindowFrames.find(candidate.id);
    if (frame == m_paneWindowFrames.end() || !(frame->second.width > 0) || !(frame->second.height > 0)) return true;
    if (axis == SplitOrientation::Horizontal) return candidate.minimumWidth() <= frame->second.width / 2;
    double height = frame->second.height;
    const auto top = m_layout.topEdgeLeafIDs();
    if (std::find(top.begin(), top.end(), candidate.id) != top.end()) height -= kTitleBandHeight;
    return candidate.minimumHeight(true) <= height * 0.5;
}

bool AppModel::canSplitPane(const EditorPane &candidate, SplitOrientation axis) const
{
    if (m_collapsedPanes.contains(candidate.id) || m_panes.size() >= kMaxPanes) return false;
    const auto depth = m_layout.leafDepth(candidate.id);
    if (!depth) return false;
    if (auto parent = m_layout.parentSplit(candidate.id); parent && parent->axis == axis)
        return paneHasRoomToSplit(candidate, axis); // one more child: no new level
    return *depth + 1 <= kMaxSplitDepth && paneHasRoomToSplit(candidate, axis);
}

std::shared_ptr<EditorPane> AppModel::splitPane(std::shared_ptr<EditorPane> target, SplitOrientation axis,
                                                bool before, const std::optional<TabTransfer> &transfer)
{
    if (!target || !pane(target->id)) return nullptr;
    const bool allowed = transfer ? canSplitForTab(*target, axis, *transfer) : canSplitPane(*target, axis);
    if (!allowed) return nullptr;
    saveFileViewState(target);
    target->saveActiveTabState();
    auto added = makePane();
    auto layout = m_layout.insertingLeaf(target->id, axis, before, added->id);
    if (!layout) return nullptr;
    setLayout(std::move(*layout));
    setLayout(m_layout.equalizingParent(added->id));
    setPanes(panesInLayoutOrder({added}));
    if (hooks.refreshTitle) hooks.refreshTitle();
    persistTabs();
    return added;
}

void AppModel::splitEditor(SplitOrientation axis)
{
    auto source = activePane();
    auto active = source->activeTab();
    std::shared_ptr<EditorTab> document = active && active->kind == TabKind::Document ? active : nullptr;
    if (!document) {
        const auto &tabs = source->tabs();
        for (auto it = tabs.rbegin(); it != tabs.rend(); ++it)
            if ((*it)->kind == TabKind::Document) {
                document = *it;
                break;
            }
    }
    auto added = splitPane(source, axis, false);
    if (!added) return;
    setLaunchOpenSettled();
    if (active && active->kind == TabKind::Assistant) {
        newAssistantTab(added);
        persistTabs();
    } else if (active && active->kind == TabKind::Terminal) {
        std::optional<std::string> directory;
        if (active->terminalSession) {
            directory = active->terminalSession->currentDirectory();
            if (!directory) directory = active->terminalSession->startDirectory();
        }
        addTerminalTab(added, directory);
        persistTabs();
    } else if (document && source->urlForTab(*document)) {
        makeMirrorTab(document, source, added);
    }
    activatePane(added);
    afterCurrentWork([](AppModel &model) { model.focusEditor(8); });
}

// ---- Outer edges ----

bool AppModel::canAddPaneAtOuterEdge(const Uuid &nodeID, SplitEdge edge) const
{
    if (m_panes.size() >= kMaxPanes) return false;
    auto layout = m_layout.splitNode(Uuid::random(), nodeID, edge);
    return layout && layout->depth() <= kMaxSplitDepth;
}

std::shared_ptr<EditorPane> AppModel::addPaneAtOuterEdge(const Uuid &nodeID, SplitEdge edge)
{
    if (!canAddPaneAtOuterEdge(nodeID, edge)) return nullptr;
    for (const auto &each : m_panes) {
        saveFileViewState(each);
        each->saveActiveTabState();
    }
    auto added = makePane();
    auto layout = m_layout.splitNode(added->id, nodeID, edge);
    if (!layout) return nullptr;
    setLayout(std::move(*layout));
    setPanes(panesInLayoutOrder({added}));
    if (hooks.refreshTitle) hooks.refreshTitle();
    persistTabs();
    return added;
}

// ---- Closing and pruning ----

void AppModel::closePane(std::shared_ptr<EditorPane> closing)
{
    if (!closing || m_panes.size() <= 1 || !pane(closing->id)) return;
    auto removal = m_layout.removingLeaf(closing->id);
    if (!removal) return;
    auto target = pane(removal->focusPaneID);
    if (!target) return;
    for (const auto &each : m_panes) {
        saveFileViewState(each);
        each->saveActiveTabState();
    }
    const bool targetHadNoActiveTab = !target->activeTabID();
    std::set<std::string> shown;
    for (const auto &tab : target->tabs())
        if (auto url = target->urlForTab(*tab)) shown.insert(*url);
    auto tabs = target->tabs();
    for (const auto &tab : closing->tabs()) {
        const auto url = closing->urlForTab(*tab);
        // A duplicate of a file the neighbour shows goes, unless its own
        // text holds edits: those would be lost with it.
        if (url && shown.contains(*url) && !tab->isDirty()) continue;
        tabs.push_back(tab);
    }
    target->setTabs(std::move(tabs));
    setLayout(std::move(removal->layout));
    setPanes(panesInLayoutOrder());
    setActivePaneID(target->id);
    if (m_activeDocumentPaneID == closing->id) setActiveDocumentPaneID(target->id);
    if (targetHadNoActiveTab && !target->tabs().empty()) {
        auto first = target->tabs().front();
        target->setActiveTabID(first->id);
        target->stampActiveTabFocus();
        loadTabContent(*first, *target);
    }
    refreshMirroredPaths();
    if (hooks.refreshTitle) hooks.refreshTitle();
    persistTabs();
    focusActivePaneEditorLater();
}

void AppModel::pruneEmptyPanes()
{
    if (m_panes.size() <= 1) return;
    std::vector<std::shared_ptr<EditorPane>> empty;
    for (const auto &each : m_panes)
        if (each->tabs().empty()) empty.push_back(each);
    if (empty.empty()) return;
    if (empty.size() < m_panes.size()) {
        PaneLayout layout = m_layout;
        for (const auto &each : empty)
            if (auto removal = layout.removingLeaf(each->id)) layout = std::move(removal->layout);
        setLayout(std::move(layout));
        setPanes(panesInLayoutOrder());
        if (!pane(m_activePaneID)) {
            setActivePaneID(m_panes.front()->id);
            if (hooks.refreshTitle) hooks.refreshTitle();
            focusPaneContent(m_panes.front());
        }
        if (m_activeDocumentPaneID && !pane(*m_activeDocumentPaneID)) setActiveDocumentPaneID(m_activePaneID);
        return;
    }
    auto kept = pane(m_activePaneID);
    if (!kept) kept = m_panes.front();
    setPanes({kept});
    setLayout(PaneLayout::leaf(kept->id));
    if (hooks.refreshTitle) hooks.refreshTitle();
}

void AppModel::recordRecentFile(const EditorPane &focused)
{
    if (!focused.editorHasFocus || !m_root || !m_workspaceRoot || !focused.openedURL()) return;
    if (focused.isUntitled()) return;
    RecentLists::recordRecentFile(*m_services.defaults, *m_workspaceRoot, *focused.openedURL());
}

void AppModel::setPaneWindowFrame(const Uuid &paneID, std::optional<WindowRect> frame)
{
    auto found = m_paneWindowFrames.find(paneID);
    if (!frame) {
        if (found == m_paneWindowFrames.end()) return;
        m_paneWindowFrames.erase(found);
    } else {
        if (found != m_paneWindowFrames.end() && found->second == *frame) return;
        m_paneWindowFrames[paneID] = *frame;
    }
    notify(Property::PaneWindowFrames);
}

// ---- Drop preview ----

void AppModel::setDropPreview(const std::optional<PaneDropTarget> &target)
{
    if (target == m_paneDropTarget && !m_dropPreviewWork) return;
    if (m_dropPreviewWork) {
        if (target == m_dropPreviewPending) return; // already on its way
        m_dropPreviewWork->cancel();
    }
    m_dropPreviewWork.reset();
    m_dropPreviewPending.reset();
    if (target && m_paneDropTarget) {
        applyDropTarget(target); // a highlight shows: switch at once
        return;
    }
    m_dropPreviewPending = target;
    debounce(m_dropPreviewWork, kDropPreviewDelay, [target](AppModel &model) {
        model.m_dropPreviewWork.reset();
        model.m_dropPreviewPending.reset();
        model.applyDropTarget(target);
    });
}

void AppModel::applyDropTarget(const std::optional<PaneDropTarget> &target)
{
    // Views animate every change of the observed target (ease-out, 0.12 s).
    setPaneDropTarget(target);
}

void AppModel::clearDropPreview(const std::optional<Uuid> &paneID)
{
    if (paneID) {
        const auto current = dropPreviewPaneID();
        if (current && *current != *paneID) return;
    }
    setDropPreview(std::nullopt);
}

void AppModel::clearPaneDropTarget()
{
    if (m_dropPreviewWork) m_dropPreviewWork->cancel();
    m_dropPreviewWork.reset();
    m_dropPreviewPending.reset();
    applyDropTarget(std::nullopt);
}

std::optional<Uuid> AppModel::dropPreviewPaneID() const
{
    if (m_dropPreviewWork && m_dropPreviewPending) return m_dropPreviewPending->paneID;
    if (m_paneDropTarget) return m_paneDropTarget->paneID;
    return std::nullopt;
}

} // namespace tamb
