/*
 * Turns a drag over a pane's title into a landing, a preview and finally a drop. While the drag
 * moves, update() asks landing() for the place, shows it through the model and answers the drop
 * action. perform() works the place out again from the drop's own position and then hands the
 * payload to the model. The state kept between calls is the pane whose tab bar was asked for a
 * gap, which clearGap() closes when the drag leaves, ends or drops.
 */
#include "window/view/titles/TitleDrops.h"

#include "editor/model/EditorPane.h"
#include "window/view/panes/PaneContainerView.h"
#include "window/view/panes/SplitZoneDrop.h"
#include "workspace/AppModel.h"

#include <QtCore/QMimeData>
#include <QtGui/QGuiApplication>

namespace tamb {

namespace {

// A hook set on the model answers in place of the keyboard; the keys are read only without one.
bool copyModifierHeld(const AppModel &model)
{
    if (model.hooks.copyModifierHeld) return model.hooks.copyModifierHeld();
    return copyModifierKeysHeld();
}

// A zone without an edge stands for the pane itself, and update() tells the two cases apart by
// zone.edge.
DropZone zoneOf(const std::optional<SplitZoneLanding> &landing)
{
    return landing ? DropZone{landing->edge} : DropZone{};
}

} // namespace

std::optional<SplitZoneLanding> TitleDropTarget::landing(const Drag &drag, const std::optional<TabTransfer> &tab)
{
    if (!drag.model || !drag.pane) return std::nullopt;
    AppModel &model = *drag.model;
    // Over its own title's name a tab goes nowhere.
    if (tab && tab->paneID == drag.pane->id && drag.nameRect &&
        drag.nameRect->adjusted(-8, -8, 8, 8).contains(drag.windowPos))
        return std::nullopt;
    if (drag.zoneWidth > 0 && drag.container) {
        // The order settles corners: where left and top are both in reach, left wins. With a
        // zoneWidth of 400 the sides reach 100, while the top reaches the full zoneHeight.
        for (SplitEdge edge : {SplitEdge::Left, SplitEdge::Right, SplitEdge::Top}) {
            const double reach = edge == SplitEdge::Top ? drag.zoneHeight : drag.zoneWidth * 0.25;
            const std::optional<Uuid> node = drag.container->outerNode(edge, drag.windowPos, reach);
            // A refused edge moves on to the next instead of ending the search, so a point in a
            // corner can still land at the top when the left takes no pane.
            if (!node || !model.panesAndTabs().canAddPaneAtOuterEdge(*node, edge)) continue;
            if (tab && model.panesAndTabs().outerEdgeChangesNothing(*tab, *node, edge)) continue;
            return SplitZoneLanding{edge, node};
        }
    }
    // A tab whose split would change nothing is not refused: the empty result makes the pane
    // itself the landing.
    if (tab && model.panesAndTabs().edgeChangesNothing(*tab, *drag.pane, SplitEdge::Top, TabCopyDecision::WithModifier))
        return std::nullopt;
    const bool splits = tab ? model.panesAndTabs().canSplitForTab(*drag.pane, SplitOrientation::Vertical, *tab)
                            : model.panesAndTabs().canSplitPane(*drag.pane, SplitOrientation::Vertical);
    if (!splits) return std::nullopt;
    return SplitZoneLanding{SplitEdge::Top, std::nullopt};
}

void TitleDropTarget::clearGap()
{
    // The pane is held weakly and may be gone by now; then only the memory of it is dropped.
    if (const std::shared_ptr<EditorPane> gapped = m_gapped.lock(); gapped && gapped->reserveEndGap)
        gapped->reserveEndGap(std::nullopt);
    m_gapped.reset();
    // This flag is static and outlives the object, so it is lowered even when no gap was open.
    TabDragImage::dropCanCopy = false;
}

Qt::DropAction TitleDropTarget::update(const Drag &drag)
{
    // An incomplete drag still has to take down what an earlier move put up, as far as there is a
    // model to ask.
    if (!drag.model || !drag.pane || !drag.data) {
        clearGap();
        if (drag.model) drag.model->panesAndTabs().setDropPreview(std::nullopt);
        return Qt::IgnoreAction;
    }
    AppModel &model = *drag.model;
    const std::optional<TabTransfer> tab = TabTransfer::fromMimeData(*drag.data);
    const std::optional<SplitZoneLanding> landed = landing(drag, tab);
    const DropZone zone = zoneOf(landed);
    const PaneDropTarget target{drag.pane->id, zone, landed ? landed->outerNode : std::nullopt};
    if (!tab) {
        const std::optional<SidebarItemDrag> item = SplitZoneDrop::sidebarItemOf(*drag.data);
        // Without a tab, the payload must hold file URLs or a sidebar item that a pane takes;
        // otherwise the preview goes and the drag is refused.
        if (fileURLsFromMimeData(*drag.data).empty() && !(item && SplitZoneDrop::paneTakes(model, *item))) {
            model.panesAndTabs().setDropPreview(std::nullopt);
            return Qt::IgnoreAction;
        }
        model.panesAndTabs().setDropPreview(target);
        return Qt::CopyAction;
    }
    std::optional<PaneDropTarget> shown = target;
    if (!zone.edge) {
        // A tab over its own pane with no edge to land on would stay where it is, so neither gap
        // nor preview is shown.
        if (tab->paneID == drag.pane->id) {
            clearGap();
            shown.reset();
        } else {
            // The pane's tab bar opens a gap of the tab's width at its end.
            if (const auto gapped = m_gapped.lock(); gapped && gapped != drag.pane && gapped->reserveEndGap)
                gapped->reserveEndGap(std::nullopt);
            // Remembered so that a later move to another pane, or the end of the drag, can close
            // this gap again.
            m_gapped = drag.pane;
            if (drag.pane->reserveEndGap) drag.pane->reserveEndGap(tab->width);
        }
    } else {
        clearGap();
    }
    model.panesAndTabs().setDropPreview(shown);
    const std::shared_ptr<EditorPane> source = model.panesAndTabs().pane(tab->paneID);
    // The last condition rules out a copy into the tab's own pane; a split beside that pane may
    // still copy.
    const bool copyAllowed = model.panesAndTabs().tabDragCopies(*tab, TabCopyDecision::WhenPossible) && !(!zone.edge && source == drag.pane);
    unsigned operations = 0;
    // Only what the drag source offers is passed on: a source that allows just a move yields the
    // Move bit alone, whatever keys are held.
    if (drag.possible & Qt::CopyAction) operations |= unsigned(DragOperation::Copy);
    if (drag.possible & Qt::MoveAction) operations |= unsigned(DragOperation::Move);
    return dropActionOf(tabDragOperation(copyAllowed, operations, copyModifierHeld(model)));
}

bool TitleDropTarget::perform(const Drag &drag)
{
    // Closes the gap of the pane dropped on even if m_gapped does not name it; clearGap() then
    // handles the remembered one. Both, and the preview, go before the checks below, so a refused
    // drop leaves nothing on screen either.
    if (drag.pane && drag.pane->reserveEndGap) drag.pane->reserveEndGap(std::nullopt);
    clearGap();
    if (drag.model) drag.model->panesAndTabs().clearPaneDropTarget();
    if (!drag.model || !drag.pane || !drag.data) return false;
    AppModel &model = *drag.model;
    const std::optional<TabTransfer> tab = TabTransfer::fromMimeData(*drag.data);
    const std::optional<SplitZoneLanding> landed = landing(drag, tab);
    if (tab) {
        if (!landed) {
            // A drop on a title lands at the end of the pane's tabs.
            if (drag.pane->dropReservedTab) {
                drag.pane->dropReservedTab(*tab);
                return true;
            }
            return model.panesAndTabs().dropTab(*tab, drag.pane, TabCopyDecision::WithModifier);
        }
        return model.panesAndTabs().moveTabToNewSplit(*tab, drag.pane, landed->edge, landed->outerNode, TabCopyDecision::WithModifier);
    }
    // Asked before the file URLs, so a payload that carries both is handled as a sidebar item.
    if (const std::optional<SidebarItemDrag> item = SplitZoneDrop::sidebarItemOf(*drag.data))
        return SplitZoneDrop::dropSidebarItem(model, *item, drag.pane,
                                              landed ? std::optional<SplitEdge>(landed->edge) : std::nullopt,
                                              landed ? landed->outerNode : std::nullopt);
    const std::vector<std::string> urls = fileURLsFromMimeData(*drag.data);
    if (urls.empty()) return false;
    if (!landed) {
        for (const std::string &url : urls) model.fileOpens().openFileInPane(url, drag.pane);
        return true;
    }
    const SplitEdge edge = landed->edge;
    // Left and right split horizontally, top vertically. Without an outer node landing() gives
    // only Top, so splitPane() gets Vertical and true here.
    const SplitOrientation axis =
        edge == SplitEdge::Left || edge == SplitEdge::Right ? SplitOrientation::Horizontal : SplitOrientation::Vertical;
    const std::shared_ptr<EditorPane> made = landed->outerNode
                                                 ? model.panesAndTabs().addPaneAtOuterEdge(*landed->outerNode, edge)
                                                 : model.panesAndTabs().splitPane(drag.pane, axis, edge == SplitEdge::Left || edge == SplitEdge::Top);
    // No pane could be made at that edge: the drop is refused rather than
    // reported as taken.
    if (!made) return false;
    model.settleLaunchOpen();
    for (const std::string &url : urls) model.fileOpens().openFileInPane(url, made);
    if (model.hooks.refreshTitle) model.hooks.refreshTitle();
    // Runs once after the loop, not once for each file.
    model.persistence().persistTabs();
    return true;
}

// Works without a model too: the gap is closed in either case, and only the preview needs the
// model.
void TitleDropTarget::exited(const std::shared_ptr<AppModel> &model, std::optional<Uuid> paneID)
{
    clearGap();
    if (model) model->panesAndTabs().clearDropPreview(paneID);
}

void TitleDropTarget::ended(const std::shared_ptr<AppModel> &model)
{
    clearGap();
    if (model) model->panesAndTabs().clearPaneDropTarget();
}

} // namespace tamb
