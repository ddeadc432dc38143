// The window's panes: activating, splitting within the window's limits,
// adding panes at outer edges, closing and pruning panes, the recent-file
// record of a focused pane, and the delayed drop highlight.

#include "workspace/AppModel.h"

#include <algorithm>
#include <map>
#include <ostream>

#include "editor/model/TabContent.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "workspace-tools/RecentLists.h"

namespace tamb {

// The pane list, layout and active ids are read from m_core but changed only through m_window's
// setters, so the methods below read m_core again after a setter to see the new state. The window
// interface is owned here through the unique_ptr, which is moved in.
AppModelPanes::AppModelPanes(AppModelCore &core, const std::shared_ptr<WorkspaceChats> &chats, const AppModelHooks &hooks,
                             std::unique_ptr<Window> window)
    : m_core(core), m_chats(chats), m_hooks(hooks), m_window(std::move(window))
{
}

AppModelPanes::~AppModelPanes() = default;

void AppModelPanes::setPaneDropTarget(std::optional<PaneDropTarget> target)
{
    // An unchanged target sends no notification, so repeated drag events over the same zone cause
    // no further updates.
    if (target == m_paneDropTarget) return;
    m_paneDropTarget = target;
    m_window->notify(AppModelProperty::PaneDropTarget);
}

// Gives text such as "PaneDropTarget(<pane id>, center)"; an edge replaces "center" when the zone
// has one, and ", outer <node id>" follows when the target is an outer edge of the layout.
std::ostream &operator<<(std::ostream &os, const PaneDropTarget &target)
{
    os << "PaneDropTarget(" << target.paneID << ", ";
    if (target.zone.edge) os << *target.zone.edge;
    else os << "center";
    if (target.outerNode) os << ", outer " << *target.outerNode;
    return os << ")";
}

// ---- Panes and focus ----

std::shared_ptr<EditorPane> AppModelPanes::pane(const Uuid &id) const
{
    // A null result also serves as the membership test: splitPane, closePane and activatePane use
    // it to turn away a pane that has already left the window.
    for (const auto &candidate : m_core.panes)
        if (candidate->id == id) return candidate;
    return nullptr;
}

std::shared_ptr<EditorPane> AppModel::activePane() const
{
    if (auto found = m_panes.pane(m_core.activePaneID)) return found;
    // An active id that matches no pane falls back to the first one. This needs a non-empty list,
    // which closePane and pruneEmptyPanes keep by never removing the last pane.
    return m_core.panes.front();
}

std::shared_ptr<EditorTab> AppModelPanes::activeTab() const { return m_window->activePane()->activeTab(); }

std::shared_ptr<EditorPane> AppModel::activeDocumentPane() const
{
    // The choice goes from the active pane, to the recorded document pane, to the first pane in
    // list order whose active tab is a document. The recorded one is checked again because its
    // pane may have closed or switched to a chat or terminal since. Null means that no pane is
    // showing a document.
    auto active = activePane();
    if (active->isDocumentActive()) return active;
    if (m_core.activeDocumentPaneID)
        if (auto recorded = m_panes.pane(*m_core.activeDocumentPaneID); recorded && recorded->isDocumentActive()) return recorded;
    for (const auto &candidate : m_core.panes)
        if (candidate->isDocumentActive()) return candidate;
    return nullptr;
}

std::shared_ptr<EditorTab> AppModelPanes::activeDocumentTab() const
{
    auto documentPane = m_window->activeDocumentPane();
    return documentPane ? documentPane->activeTab() : nullptr;
}

std::optional<std::string> AppModelPanes::activeDocumentURL() const
{
    auto documentPane = m_window->activeDocumentPane();
    return documentPane ? documentPane->openedURL() : std::nullopt;
}

std::optional<std::string> AppModelPanes::currentFileURL() const
{
    auto active = activeTab();
    // A diff names its own file, so it wins over the document pane. For other tabs, such as a chat
    // or terminal, the current file is that of the document pane, which may be another pane.
    if (active && active->kind == TabKind::Diff) return active->fileURL();
    return activeDocumentURL();
}

std::shared_ptr<EditorTab> AppModelPanes::tab(const Uuid &id) const
{
    for (const auto &candidate : m_core.panes)
        for (const auto &t : candidate->tabs())
            if (t->id == id) return t;
    return nullptr;
}

std::shared_ptr<EditorPane> AppModelPanes::paneContaining(const EditorTab &wanted) const
{
    for (const auto &candidate : m_core.panes)
        for (const auto &t : candidate->tabs())
            if (t->id == wanted.id) return candidate;
    return nullptr;
}

bool AppModelPanes::activeTabIsNonDocument() const
{
    auto active = activeTab();
    return active && active->kind != TabKind::Document;
}

std::optional<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>>
AppModel::findOpenTab(const std::string &url, const std::shared_ptr<EditorPane> &preferred) const
{
    // The pane to favour is the one passed in or, without one, the active pane. A match there is
    // returned at once; otherwise the first match in list order is the answer.
    const Uuid preferredID = preferred ? preferred->id : m_core.activePaneID;
    std::optional<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>> first;
    for (const auto &candidate : m_core.panes) {
        for (const auto &t : candidate->tabs()) {
            // A tab without a URL never equals the wanted string, so it is passed over like the
            // tabs that are not documents.
            if (t->kind != TabKind::Document || candidate->urlForTab(*t) != url) continue;
            if (candidate->id == preferredID) return std::pair(candidate, t);
            if (!first) first = std::pair(candidate, t);
            // One match is enough for a pane that isn't preferred, since a later tab in it could
            // not change the result.
            break;
        }
    }
    return first;
}

std::shared_ptr<EditorPane> AppModelPanes::adjacentPane(const std::shared_ptr<EditorPane> &from, int step) const
{
    const long count = long(m_core.panes.size());
    if (count <= 1) return nullptr;
    long index = -1;
    for (long i = 0; i < count; ++i)
        if (m_core.panes[size_t(i)] == from) index = i;
    if (index < 0) return nullptr;
    // Walks round the list in the direction of step, passing over collapsed panes, and ends with
    // null if nothing else is open. With a step of 1 or -1 each other pane is tried once.
    for (long j = 1; j < count; ++j) {
        // The remainder of a negative number is negative in C++, hence the added count. With 4
        // panes, index 0 and step -1, the first try is -1 % 4 = -1, then -1 + 4 = 3, the last
        // pane.
        const long at = (((index + j * step) % count) + count) % count;
        const auto &candidate = m_core.panes[size_t(at)];
        if (candidate == from || m_core.collapsedPanes.contains(candidate->id)) continue;
        return candidate;
    }
    return nullptr;
}

std::vector<std::shared_ptr<EditorPane>> AppModelPanes::topEdgePanes() const
{
    std::vector<std::shared_ptr<EditorPane>> result;
    for (const auto &id : m_core.layout.topEdgeLeafIDs())
        if (auto found = pane(id)) result.push_back(found);
    return result;
}

std::vector<std::shared_ptr<EditorPane>> AppModelPanes::panesInLayoutOrder(const std::vector<std::shared_ptr<EditorPane>> &extra) const
{
    std::vector<std::shared_ptr<EditorPane>> result;
    // The layout decides both order and membership: a pane whose leaf is gone drops out of the
    // result. Callers must therefore install the new layout before they build the new pane list
    // from it.
    for (const auto &id : m_core.layout.leafIDs()) {
        std::shared_ptr<EditorPane> found = pane(id);
        if (!found)
            for (const auto &candidate : extra)
                if (candidate->id == id) {
                    // A pane just made is not yet in m_core.panes, so pane() can't find it.
                    // Callers pass it in extra so that its leaf still gets a pane.
                    found = candidate;
                    break;
                }
        if (found) result.push_back(found);
    }
    return result;
}

// ---- Activation ----

void AppModel::activatePane(std::shared_ptr<EditorPane> target)
{
    // A pane that has left the window is ignored, so a late call can't make a closed pane active.
    if (!target || !m_panes.pane(target->id)) return;
    if (target->id == m_core.activePaneID) {
        // A tab switch inside the active pane still moves the document pane.
        if (target->isDocumentActive()) setActiveDocumentPaneID(target->id);
        return;
    }
    // The active id is set first, so that the title hook and the steps after it see the new pane
    // as active. The document pane moves only if the target shows a document; activating a chat
    // leaves the earlier record in place.
    setActivePaneID(target->id);
    if (target->isDocumentActive()) setActiveDocumentPaneID(target->id);
    if (hooks.refreshTitle) hooks.refreshTitle();
    setSelectedURL(m_panes.activeTabURL(*target));
    problemsFollowDocument();
}

std::optional<std::string> AppModelPanes::activeTabURL(const EditorPane &target) const
{
    auto tab = target.activeTab();
    if (!tab) return std::nullopt;
    // An untitled document reports no URL even if its pane has one open, so nothing is selected
    // for it.
    if (tab->kind == TabKind::Document) return tab->isUntitled ? std::nullopt : target.openedURL();
    return tab->fileURL();
}

void AppModelPanes::focusPaneContent(std::shared_ptr<EditorPane> target)
{
    if (!target) return;
    const auto url = activeTabURL(*target);
    // The weak pointer lets the pane close before the deferred work runs, in which case nothing is
    // selected or focused. The URL is the one shown at the time of the call, not when the work
    // runs.
    std::weak_ptr<EditorPane> weakPane = target;
    m_window->afterCurrentWork([weakPane, url, this] {
        auto focused = weakPane.lock();
        if (!focused) return;
        m_window->setSelectedURL(url);
        focused->focusActiveTab();
    });
}

void AppModelPanes::focusActivePaneEditorLater()
{
    // Whatever the tab shows takes the keyboard: a chat's composer, a
    // terminal, a preview, else the text editor.
    m_window->afterCurrentWork([this] {
        // The active pane is looked up when the work runs, so a pane activated in the meantime is
        // the one that gets the keyboard.
        if (auto active = m_window->activePane()) active->focusActiveTab();
    });
}

// ---- Splitting ----

bool AppModelPanes::paneHasRoomToSplit(const EditorPane &candidate, SplitOrientation axis) const
{
    auto frame = m_paneWindowFrames.find(candidate.id);
    // A pane with no recorded frame, or one without a positive size, has not been measured, so the
    // split is allowed rather than refused on missing data.
    if (frame == m_paneWindowFrames.end() || !(frame->second.width > 0) || !(frame->second.height > 0)) return true;
    // Each half must still hold the pane's minimum: a pane 800 wide with a minimum of 380 may
    // split, since 380 <= 400, while a minimum of 420 may not.
    if (axis == SplitOrientation::Horizontal) return candidate.minimumWidth() <= frame->second.width / 2;
    double height = frame->second.height;
    const auto top = m_core.layout.topEdgeLeafIDs();
    // A pane on the window's top edge shares its height with the title band, so the band is taken
    // off before halving.
    if (std::find(top.begin(), top.end(), candidate.id) != top.end()) height -= kTitleBandHeight;
    return candidate.minimumHeight(true) <= height * 0.5;
}

bool AppModelPanes::canSplitPane(const EditorPane &candidate, SplitOrientation axis) const
{
    if (m_core.collapsedPanes.contains(candidate.id) || m_core.panes.size() >= kMaxPanes) return false;
    const auto depth = m_core.layout.leafDepth(candidate.id);
    // No depth means that the layout has no leaf for this pane, so there is nothing to split.
    if (!depth) return false;
    if (auto parent = m_core.layout.parentSplit(candidate.id); parent && parent->axis == axis)
        return paneHasRoomToSplit(candidate, axis); // one more child: no new level
    // Splitting across the parent's axis puts the leaf inside a new split, one level deeper: a
    // leaf at depth 2 needs kMaxSplitDepth to be at least 3.
    return *depth + 1 <= kMaxSplitDepth && paneHasRoomToSplit(candidate, axis);
}

std::shared_ptr<EditorPane> AppModelPanes::splitPane(std::shared_ptr<EditorPane> target, SplitOrientation axis,
                                                     bool before, const std::optional<TabTransfer> &transfer)
{
    if (!target || !pane(target->id)) return nullptr;
    // A split made by dragging a tab is judged with that tab in mind; a plain split is judged by
    // the target pane alone.
    const bool allowed = transfer ? canSplitForTab(*target, axis, *transfer) : canSplitPane(*target, axis);
    if (!allowed) return nullptr;
    // View and tab state are saved before the layout changes, while the target still stands as the
    // user left it.
    m_window->saveFileViewState(target);
    target->saveActiveTabState();
    auto added = m_window->makePane();
    // The leaf is named by the new pane's id, so the pane is made first. If the insertion fails,
    // the pane is simply dropped and the window's layout and list stay as they were.
    auto layout = m_core.layout.insertingLeaf(target->id, axis, before, added->id);
    if (!layout) return nullptr;
    m_window->setLayout(std::move(*layout));
    // Sizes are evened out on the layout just installed, since the new leaf's parent exists only
    // there.
    m_window->setLayout(m_core.layout.equalizingParent(added->id));
    m_window->setPanes(panesInLayoutOrder({added}));
    if (m_hooks.refreshTitle) m_hooks.refreshTitle();
    m_window->persistTabs();
    return added;
}

void AppModelPanes::splitEditor(SplitOrientation axis)
{
    auto source = m_window->activePane();
    auto active = source->activeTab();
    std::shared_ptr<EditorTab> document = active && active->kind == TabKind::Document ? active : nullptr;
    if (!document) {
        const auto &tabs = source->tabs();
        // When something other than a document is active, the last document in tab order stands in
        // as the one to mirror. It is used only if the active tab is neither a chat nor a
        // terminal, as those branches come first.
        for (auto it = tabs.rbegin(); it != tabs.rend(); ++it)
            if ((*it)->kind == TabKind::Document) {
                document = *it;
                break;
            }
    }
    // The new pane goes after the source. A refused split ends here, before any tab is made.
    auto added = splitPane(source, axis, false);
    if (!added) return;
    m_window->setLaunchOpenSettled();
    if (active && active->kind == TabKind::Assistant) {
        newAssistantTab(added);
        // splitPane saved the tabs while the new pane was still empty, so they are saved again now
        // that it holds one.
        m_window->persistTabs();
    } else if (active && active->kind == TabKind::Terminal) {
        std::optional<std::string> directory;
        if (active->terminalSession) {
            directory = active->terminalSession->currentDirectory();
            // The session's current directory may be unknown; the directory it started in is then
            // used, and with neither the new terminal gets none.
            if (!directory) directory = active->terminalSession->startDirectory();
        }
        addTerminalTab(added, directory);
        m_window->persistTabs();
    } else if (document && source->urlForTab(*document)) {
        m_window->makeMirrorTab(document, source, added);
    }
    // An untitled text has no file for a second view to follow, and a pane
    // with no document has nothing to copy: the new pane stays empty, and
    // as the active one it takes the keyboard in its editor's place, so the
    // next key or Ctrl+N goes there rather than to the pane left.
    m_window->activatePane(added);
    // A new chat or terminal took the keyboard as it was added; only a
    // document, or the empty pane, waits for its view, which may not stand
    // yet. (The editor focused is the active document pane's, which, beside
    // a chat or a terminal, is another pane's.)
    if (added->isDocumentActive()) m_window->afterCurrentWork([this] { m_window->focusEditor(8); });
}

// ---- Outer edges ----

bool AppModelPanes::canAddPaneAtOuterEdge(const Uuid &nodeID, SplitEdge edge) const
{
    if (m_core.panes.size() >= kMaxPanes) return false;
    // This is a trial run: the random id stands for a pane that is never made, and the resulting
    // layout is used only to measure its depth.
    auto layout = m_core.layout.splitNode(Uuid::random(), nodeID, edge);
    return layout && layout->depth() <= kMaxSplitDepth;
}

std::shared_ptr<EditorPane> AppModelPanes::addPaneAtOuterEdge(const Uuid &nodeID, SplitEdge edge)
{
    if (!canAddPaneAtOuterEdge(nodeID, edge)) return nullptr;
    // An outer edge can belong to a node holding several panes, so the state of every pane is
    // saved, not just that of one.
    for (const auto &each : m_core.panes) {
        m_window->saveFileViewState(each);
        each->saveActiveTabState();
    }
    auto added = m_window->makePane();
    auto layout = m_core.layout.splitNode(added->id, nodeID, edge);
    if (!layout) return nullptr;
    m_window->setLayout(std::move(*layout));
    m_window->setPanes(panesInLayoutOrder({added}));
    if (m_hooks.refreshTitle) m_hooks.refreshTitle();
    m_window->persistTabs();
    return added;
}

// ---- Closing and pruning ----

void AppModelPanes::closePane(std::shared_ptr<EditorPane> closing)
{
    // The last pane can't be closed, which keeps the list non-empty for activePane.
    if (!closing || m_core.panes.size() <= 1 || !pane(closing->id)) return;
    auto removal = m_core.layout.removingLeaf(closing->id);
    if (!removal) return;
    // The layout names the neighbour that takes over the tabs and the focus. Without it nothing
    // has been changed yet, so the call can still give up.
    auto target = pane(removal->focusPaneID);
    if (!target) return;
    // The closing pane's document joins the neighbour with its history.
    if (auto shown = closing->activeTab(); shown && shown->kind == TabKind::Document) closing->keepUndoHistoryOn(*shown);
    for (const auto &each : m_core.panes) {
        m_window->saveFileViewState(each);
        each->saveActiveTabState();
    }
    // Read before any tab is moved in, so the later step can tell a neighbour that showed nothing
    // from one that keeps its own active tab.
    const bool targetHadNoActiveTab = !target->activeTabID();
    // The neighbour's tab of each document it shows (every active tab's
    // state was put back into its tab above).
    std::map<std::string, std::shared_ptr<EditorTab>> shown;
    // emplace keeps the first tab for a URL, so if the neighbour has two tabs of one file, the
    // earlier one is the twin compared.
    for (const auto &tab : target->tabs())
        if (auto url = target->urlForTab(*tab); url && tab->kind == TabKind::Document) shown.emplace(*url, tab);
    auto tabs = target->tabs();
    std::shared_ptr<EditorTab> activeInstead;
    for (const auto &tab : closing->tabs()) {
        const auto url = closing->urlForTab(*tab);
        // Only a document with a URL can have a twin. Untitled texts, chats, terminals and the
        // like always move over as they are.
        const auto twin = url && tab->kind == TabKind::Document ? shown.find(*url) : shown.end();
        if (twin == shown.end()) {
            tabs.push_back(tab);
            continue;
        }
        switch (twinKept(*closing, *tab, *target, *twin->second)) {
        // The neighbour's copy stays and the closing pane's tab is not carried over.
        case TwinKept::Resident: break;
        case TwinKept::Arriving:
            // In the place of the neighbour's copy, and shown if it was.
            if (target->isActive(*twin->second)) activeInstead = tab;
            std::replace(tabs.begin(), tabs.end(), twin->second, tab);
            // The map now points to the tab that took the place, so a further tab of the same file
            // in the closing pane is compared with it and not with the copy replaced.
            twin->second = tab;
            break;
        case TwinKept::Both: tabs.push_back(tab); break;
        }
    }
    target->setTabs(std::move(tabs));
    // The replaced tab was the one on screen, so its successor must be made active and its content
    // loaded; otherwise the pane would go on showing a tab it no longer holds.
    if (activeInstead) {
        target->setActiveTabID(activeInstead->id);
        target->stampActiveTabFocus();
        m_window->loadTabContent(*activeInstead, *target);
    }
    // The layout goes in first because panesInLayoutOrder reads it; the closing pane leaves the
    // list simply by having no leaf there.
    m_window->setLayout(std::move(removal->layout));
    m_window->setPanes(panesInLayoutOrder());
    m_window->setActivePaneID(target->id);
    if (m_core.activeDocumentPaneID == closing->id) m_window->setActiveDocumentPaneID(target->id);
    // A neighbour with nothing active now shows the first of the tabs it received. If none came,
    // it stays empty.
    if (targetHadNoActiveTab && !target->tabs().empty()) {
        auto first = target->tabs().front();
        target->setActiveTabID(first->id);
        target->stampActiveTabFocus();
        m_window->loadTabContent(*first, *target);
    }
    m_window->refreshMirroredPaths();
    if (m_hooks.refreshTitle) m_hooks.refreshTitle();
    m_window->persistTabs();
    // Focus waits for the current work to end, and by then the neighbour is the active pane.
    focusActivePaneEditorLater();
}

AppModelPanes::TwinKept AppModelPanes::twinKept(const EditorPane &from, const EditorTab &arriving, const EditorPane &in,
                                                const EditorTab &resident) const
{
    // For the document on show, the pane holds the up-to-date flag for a missing file; for other
    // tabs it is read from the tab itself.
    const auto gone = [](const EditorPane &holder, const EditorTab &tab) {
        return holder.isActive(tab) && tab.kind == TabKind::Document ? holder.fileGone() : tab.fileGone;
    };
    const auto sameText = [&] { return from.textForTab(arriving) == in.textForTab(resident); };
    // The only copy of a file gone goes only beside another such copy of it.
    if (gone(from, arriving) ? gone(in, resident) && sameText() : !m_window->tabIsDirty(arriving) || sameText())
        return TwinKept::Resident;
    if (!m_window->tabIsDirty(resident)) return TwinKept::Arriving;
    return TwinKept::Both;
}

void AppModelPanes::pruneEmptyPanes()
{
    if (m_core.panes.size() <= 1) return;
    std::vector<std::shared_ptr<EditorPane>> empty;
    for (const auto &each : m_core.panes)
        if (each->tabs().empty()) empty.push_back(each);
    if (empty.empty()) return;
    if (empty.size() < m_core.panes.size()) {
        // The leaves are removed from a working copy, each removal building on the one before, and
        // the window gets only the final layout.
        PaneLayout layout = m_core.layout;
        for (const auto &each : empty)
            if (auto removal = layout.removingLeaf(each->id)) layout = std::move(removal->layout);
        m_window->setLayout(std::move(layout));
        m_window->setPanes(panesInLayoutOrder());
        // This check relies on the pane list installed just above: a failed lookup means that the
        // active pane was among those removed.
        if (!pane(m_core.activePaneID)) {
            m_window->setActivePaneID(m_core.panes.front()->id);
            if (m_hooks.refreshTitle) m_hooks.refreshTitle();
            // The keyboard was in the pane gone, unless the tab went from
            // the sidebar (a chat deleted from the chat list, a file from
            // the tree), where it stays.
            if (!m_window->sidebarHasFocus()) focusPaneContent(m_core.panes.front());
        }
        // The document pane is repaired after the active pane, because it takes over that id,
        // which must by then name a pane still present.
        if (m_core.activeDocumentPaneID && !pane(*m_core.activeDocumentPaneID))
            m_window->setActiveDocumentPaneID(m_core.activePaneID);
        return;
    }
    // With every pane empty, one must remain: the active one if it can be found, else the first.
    // The layout is rebuilt as that single leaf.
    auto kept = pane(m_core.activePaneID);
    if (!kept) kept = m_core.panes.front();
    m_window->setPanes({kept});
    m_window->setLayout(PaneLayout::leaf(kept->id));
    if (m_hooks.refreshTitle) m_hooks.refreshTitle();
}

void AppModel::recordRecentFile(const EditorPane &focused)
{
    // A file is recorded only while the editor has the focus, a workspace is open and the pane has
    // a URL. The last two also guard the dereferences below.
    if (!focused.editorHasFocus || !m_core.root || !m_core.workspaceRoot || !focused.openedURL()) return;
    if (focused.isUntitled()) return;
    RecentLists::recordRecentFile(*m_core.services.defaults, *m_core.workspaceRoot, *focused.openedURL());
}

void AppModelPanes::setPaneWindowFrame(const Uuid &paneID, std::optional<WindowRect> frame)
{
    auto found = m_paneWindowFrames.find(paneID);
    // An empty frame forgets the pane, which paneHasRoomToSplit then treats as unmeasured.
    // Clearing a missing entry or storing an equal frame returns early and notifies nobody.
    if (!frame) {
        if (found == m_paneWindowFrames.end()) return;
        m_paneWindowFrames.erase(found);
    } else {
        if (found != m_paneWindowFrames.end() && found->second == *frame) return;
        m_paneWindowFrames[paneID] = *frame;
    }
    m_window->notify(AppModelProperty::PaneWindowFrames);
}

// ---- Drop preview ----

void AppModelPanes::setDropPreview(const std::optional<PaneDropTarget> &target)
{
    // A target equal to the one shown needs nothing, unless a change is still pending; that change
    // must then be cancelled or the highlight would soon go.
    if (target == paneDropTarget() && !m_dropPreviewWork) return;
    if (m_dropPreviewWork) {
        if (target == m_dropPreviewPending) return; // already on its way
        m_dropPreviewWork->cancel();
    }
    m_dropPreviewWork.reset();
    m_dropPreviewPending.reset();
    if (target && paneDropTarget()) {
        applyDropTarget(target); // a highlight shows: switch at once
        return;
    }
    // Only showing the first highlight and clearing it wait for the delay. From nothing, A appears
    // after the delay and a move to B switches at once; on leaving, B stays until the delay ends,
    // and coming back to B in time cancels the clearing, so it doesn't flicker.
    m_dropPreviewPending = target;
    m_window->debounce(m_dropPreviewWork, kDropPreviewDelay, [this, target] {
        m_dropPreviewWork.reset();
        m_dropPreviewPending.reset();
        applyDropTarget(target);
    });
}

void AppModelPanes::applyDropTarget(const std::optional<PaneDropTarget> &target)
{
    // Views animate every change of the observed target (ease-out, 0.12 s).
    setPaneDropTarget(target);
}

void AppModelPanes::clearDropPreview(const std::optional<Uuid> &paneID)
{
    if (paneID) {
        const auto current = dropPreviewPaneID();
        // A pane may only clear its own preview. If the drag has already reached another pane, a
        // late call from the one it left is ignored and the new highlight stays.
        if (current && *current != *paneID) return;
    }
    setDropPreview(std::nullopt);
}

void AppModelPanes::clearPaneDropTarget()
{
    // Unlike clearDropPreview, this takes the highlight away at once. The pending work is
    // cancelled first, or it could bring a highlight back afterwards.
    if (m_dropPreviewWork) m_dropPreviewWork->cancel();
    m_dropPreviewWork.reset();
    m_dropPreviewPending.reset();
    applyDropTarget(std::nullopt);
}

std::optional<Uuid> AppModelPanes::dropPreviewPaneID() const
{
    // A target still waiting counts before the one on screen. While a clearing is pending there is
    // no waiting target, so the pane still highlighted is returned.
    if (m_dropPreviewWork && m_dropPreviewPending) return m_dropPreviewPending->paneID;
    if (paneDropTarget()) return paneDropTarget()->paneID;
    return std::nullopt;
}

} // namespace tamb
