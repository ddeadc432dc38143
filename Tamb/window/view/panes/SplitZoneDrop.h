#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPoint>
#include <QRectF>
#include <QStringList>

#include "sidebar/SidebarItemDrag.h"
#include "window/SplitZoneLanding.h"
#include "foundation/panes/TabTransfer.h"
#include "workspace/AppModel.h"

class QDragMoveEvent;
class QEvent;
class QMimeData;
class QWidget;

namespace tamb {

// Whether the keys that turn a tab drag into a copy are held: Shift, Alt
// or Control.
bool copyModifierKeysHeld();

// The drop action that answers a drag with `operation`: ignored for none.
Qt::DropAction dropActionOf(DragOperation operation);

// Answers the drag's move with `action`: accepted as it, or ignored when
// the action is Qt::IgnoreAction.
void answerDragMove(QDragMoveEvent &event, Qt::DropAction action);

// The drop logic of one pane, owned by each view that takes drops for it
// (the pane host, the editor text view, the diff view). It decides where a
// drag would land (an edge band splits the pane, a band at the outer edge
// of a larger part of the layout adds a pane beside that node, the body
// drops into the pane), reports the zone for the preview, answers the drag
// operation and hands the drop to the right hook. It holds no model: its
// hooks are installed by bind(). Every hook is optional; an unset one
// answers false or nothing.
//
// A tab payload counts only when it was dragged out of this process; any
// other "tab" is treated as carrying nothing. Main thread only.
class SplitZoneDrop {
public:
    // Thickness of the left and right bands as a share of the pane width;
    // 0 or less switches every zone off (a pane host's controller starts
    // there until its overlay turns zones on).
    double splitZoneFraction = 0;
    bool canSplitHorizontally = false;
    bool canSplitVertically = false;

    std::function<bool(const TabTransfer &, SplitOrientation)> canSplitForTab;
    std::function<bool(const TabTransfer &, SplitEdge)> edgeChangesNothing;
    // May the tab be copied here; `newPane`: the drop makes a new pane.
    std::function<bool(const TabTransfer &, bool newPane)> canCopyTab;
    // Whether a dragged tab may land here at all (of another window's tabs,
    // only chats may); unset: every tab.
    std::function<bool(const TabTransfer &)> acceptsTab;
    // The node whose outer edge a drag at a window point crosses, given the
    // band's thickness in points.
    std::function<std::optional<Uuid>(QPoint windowPos, SplitEdge, double thickness,
                                      const std::optional<TabTransfer> &)> outerNode;
    // Answers whether the files were taken: false when the landing's pane
    // could not be made, or nothing dropped can open there.
    std::function<bool(const std::vector<std::string> &urls, const std::optional<SplitZoneLanding> &,
                       const std::optional<FileDropIntent> &)> onDropFiles;
    std::function<void(const TabTransfer &, const SplitZoneLanding &)> onDropTabNewPane;
    std::function<void(const TabTransfer &)> onDropTab;
    // A sidebar row (a chat, a terminal task) dragged onto the pane, into
    // it or (with a landing) a new pane at its edge; answers whether it was
    // taken.
    std::function<bool(const SidebarItemDrag &, const std::optional<SplitZoneLanding> &)> onDropSidebarItem;
    // Whether a sidebar row may land here at all (a task must name a saved
    // terminal task of the window); unset: chats only.
    std::function<bool(const SidebarItemDrag &)> acceptsSidebarItem;
    // The zone under the drag; none means no zone.
    std::function<void(const std::optional<DropZone> &)> onZoneChanged;
    std::function<void()> onDragExited;
    std::function<void()> onDragFinished;
    // Which tab is dragged over the body; this controller only reports none.
    std::function<void(const std::optional<TabTransfer> &)> onTabInBody;
    std::optional<Uuid> ownPaneID;

    // The outer node of the landing last reported during this drag.
    const std::optional<Uuid> &outer() const { return m_outer; }

    // File URLs, a tab of ours or a sidebar row of ours.
    static bool hasPaneDropPayload(const QMimeData &data);
    // The sidebar row a drag of this process carries; none for any other.
    static std::optional<SidebarItemDrag> sidebarItemOf(const QMimeData &data);
    // Whether a pane of the window takes the sidebar row: a chat, a run
    // task naming a saved task of the window that runs in a terminal, or a
    // skill that the window's folder knows.
    static bool paneTakes(const AppModel &model, const SidebarItemDrag &item);
    // The one way a sidebar row lands on a pane, for every pane drop target
    // (the pane body and its edges, the tab bar, the pane titles): a chat
    // opens there, a terminal task runs there, a skill runs in a new chat
    // there; `edge` (with `outerNode` for
    // the layout's outer edge) asks for a new pane. False when refused.
    static bool dropSidebarItem(AppModel &model, const SidebarItemDrag &item, const std::shared_ptr<EditorPane> &pane,
                                const std::optional<SplitEdge> &edge, const std::optional<Uuid> &outerNode);
    // What a file drop carries beyond its URLs, read in a fixed order: a
    // pane title's mode, a search match, a changed file's diff, a file link.
    static std::optional<FileDropIntent> fileDropIntentOf(const QMimeData *data);

    // One drag callback as the owning view sees it.
    struct Drag {
        const QMimeData *data = nullptr;
        QPointF position;      // in the view's coordinates (y down)
        QPoint windowPosition; // in its window's coordinates
        unsigned sourceOperations = unsigned(DragOperation::Copy) | unsigned(DragOperation::Move);
    };
    // `rect`: the part of the view that counts as the pane; `topInset`: the
    // pane area above it that counts towards the top band.
    std::optional<SplitZoneLanding> landing(const Drag &drag, const QRectF &rect, double topInset) const;
    DragOperation draggingUpdated(const Drag &drag, const std::optional<SplitZoneLanding> &landing);
    bool performDrop(const Drag &drag, const std::optional<SplitZoneLanding> &landing);
    // The drag left (false) or ended with a drop (true).
    void endDrag(bool dropped);
    // Another target inside the same view took the drag over.
    void resetZone();

    // The four callbacks of an owning view in their order: enter and move
    // answer the operation, leave ends the drag, drop lands it. Answers
    // whether the event was one of them.
    bool handleDragEvent(QEvent *event, QWidget *view, const QRectF &rect, double topInset);

    // Installs the hooks as closures over the window model and the pane,
    // both held weakly: once either is gone a hook does nothing.
    void bind(const std::shared_ptr<AppModel> &model, const std::shared_ptr<EditorPane> &pane);

private:
    std::optional<Uuid> m_outer;
};

} // namespace tamb
