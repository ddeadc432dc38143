/*
 * Decides where a drag over a pane would land and carries out the drop. Qt drag events enter at
 * handleDragEvent, which packs them into a Drag, asks landing() for a split edge, and hands both
 * to draggingUpdated while hovering or to performDrop on release. Both try files first, then a
 * tab, then a sidebar item, so mixed payloads are treated alike. Effects on the model go through
 * callbacks that bind() installs. The outer node of the current landing is kept in m_outer, which
 * must be set before onZoneChanged runs, because the preview reads it there.
 */
#include "window/view/panes/SplitZoneDrop.h"

#include <filesystem>

#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QWidget>

#include "assistant/ui/markdown/AssistantDrags.h"
#include "git/diff/GitChangeDrag.h"
#include "window/EditorModeDrag.h"
#include "window/view/panes/PaneContainerView.h"
#include "workspace-tools/search/SearchMatchDrag.h"

namespace tamb {

namespace {

std::optional<TabTransfer> tabOf(const QMimeData *data)
{
    return data ? TabTransfer::fromMimeData(*data) : std::nullopt;
}

std::vector<std::string> filesOf(const QMimeData *data)
{
    return data ? fileURLsFromMimeData(*data) : std::vector<std::string>{};
}

// Copy and Move are carried over and other Qt actions are dropped, so a source that offers nothing
// but a link yields 0.
unsigned operationsOf(Qt::DropActions actions)
{
    unsigned mask = 0;
    if (actions & Qt::CopyAction) mask |= unsigned(DragOperation::Copy);
    if (actions & Qt::MoveAction) mask |= unsigned(DragOperation::Move);
    return mask;
}

// A file link dragged out of assistant text carries where it points: the
// file opens there.
std::optional<FileDropIntent> linkIntentOf(const QMimeData *data)
{
    const std::optional<AssistantLinkDrag> link = AssistantLinkDrag::fromDraggingInfo(data);
    if (!link) return std::nullopt;
    FileDropIntent location;
    location.kind = FileDropIntent::Kind::Location;
    location.path = link->path;
    location.line = int(std::min<int64_t>(link->line, INT32_MAX));
    location.column = int(std::min<int64_t>(link->column, INT32_MAX));
    if (link->endLine) location.endLine = int(std::min<int64_t>(*link->endLine, INT32_MAX));
    return location;
}

// Opens dropped files in a pane, in order. A plain open reuses the pane's
// clean active document tab, so with several files each later one would
// replace the one before and only the last would stay: when several come
// together, each file not open yet gets a tab of its own.
void openDroppedFiles(AppModel &model, const std::shared_ptr<EditorPane> &pane, const std::vector<std::string> &urls,
                      const std::optional<FileDropIntent> &intent)
{
    for (const std::string &url : urls) {
        const std::string canon = AppModel::canonicalURL(url);
        const bool intentForThis = intent && AppModel::canonicalURL(intent->path) == canon;
        // Say a, b and c are dropped, the intent names b, and c is already open in the pane. Then
        // b and c go through openFileInPane, which receives the intent, and a gets a new tab. A
        // single file takes the first path too, so it may reuse the active tab.
        if (urls.size() == 1 || intentForThis || model.findOpenTab(canon, pane)) {
            model.fileOpens().openFileInPane(url, pane, intent);
            continue;
        }
        AppModel::OpenRequest request;
        request.newTab = true;
        request.focusEditor = true;
        request.pane = pane;
        model.openFile(canon, request);
    }
}

// The dropped paths an open can show: folders and paths that are gone open
// nothing, so they must not earn a new pane.
std::vector<std::string> openablePaths(const std::vector<std::string> &urls)
{
    std::vector<std::string> kept;
    for (const std::string &url : urls) {
        std::error_code error;
        // The error_code overload reports a failed lookup as false instead of throwing, so an
        // unreadable path is skipped like a missing one. Symbolic links are followed, so a link to
        // a regular file is kept.
        if (std::filesystem::is_regular_file(url, error)) kept.push_back(url);
    }
    return kept;
}

} // namespace

// Asks the window system for the keys held right now. The state remembered from key events can be
// out of date during a drag, when the application may not receive them.
bool copyModifierKeysHeld()
{
    return bool(QGuiApplication::queryKeyboardModifiers() & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier));
}

Qt::DropAction dropActionOf(DragOperation operation)
{
    switch (operation) {
    case DragOperation::Copy: return Qt::CopyAction;
    case DragOperation::Move: return Qt::MoveAction;
    case DragOperation::None: break;
    }
    return Qt::IgnoreAction;
}

// IgnoreAction means refusal. For the other actions the choice is set before accepting, so the
// drag source learns which one would take place.
void answerDragMove(QDragMoveEvent &event, Qt::DropAction action)
{
    if (action == Qt::IgnoreAction) {
        event.ignore();
        return;
    }
    event.setDropAction(action);
    event.accept();
}

// Tests for the same three kinds of payload that draggingUpdated and performDrop handle. A new
// kind must be added here as well, or handleDragEvent ignores the drag before it reaches them.
bool SplitZoneDrop::hasPaneDropPayload(const QMimeData &data)
{
    if (!fileURLsFromMimeData(data).empty() || TabTransfer::fromMimeData(data).has_value()) return true;
    return sidebarItemOf(data).has_value();
}

std::optional<SidebarItemDrag> SplitZoneDrop::sidebarItemOf(const QMimeData &data)
{
    return SidebarItemDrag::fromDragData([&](std::string_view type) -> std::optional<std::string> {
        // The type name is a string_view, which need not end in a null character, so its length is
        // passed along.
        const QString format = QString::fromLatin1(type.data(), qsizetype(type.size()));
        if (!data.hasFormat(format)) return std::nullopt;
        return data.data(format).toStdString();
    });
}

// A chat session is accepted whatever the model holds. A task must have an id that parses, be
// saved in this model and be set to show in the terminal. A skill must match one the model knows.
// The hover check and the drop both use this, so the highlight and the outcome follow one rule.
bool SplitZoneDrop::paneTakes(const AppModel &model, const SidebarItemDrag &item)
{
    if (std::holds_alternative<AssistantSessionDrag>(item.payload)) return true;
    if (const auto *task = std::get_if<RunTaskDrag>(&item.payload)) {
        const std::optional<Uuid> id = Uuid::parse(task->taskID);
        const RunTask *saved = id ? model.tools().runTask(*id) : nullptr;
        return saved && saved->showInTerminal;
    }
    // A skill of this window's folder.
    if (const auto *skill = std::get_if<SkillDrag>(&item.payload)) return skill->match(model.chatTabs().knownSkills()) != nullptr;
    return false;
}

bool SplitZoneDrop::dropSidebarItem(AppModel &model, const SidebarItemDrag &item, const std::shared_ptr<EditorPane> &pane,
                                    const std::optional<SplitEdge> &edge, const std::optional<Uuid> &outerNode)
{
    // Checked again at the drop, because the task or skill may have changed or gone since the drag
    // was last over the pane.
    if (!pane || !paneTakes(model, item)) return false;
    if (const auto *chat = std::get_if<AssistantSessionDrag>(&item.payload))
        return model.panesAndTabs().dropSidebarItemInSplit(chat->conversationID, pane, edge, outerNode);
    if (const auto *task = std::get_if<RunTaskDrag>(&item.payload))
        return model.tools().runDroppedTask(task->taskID, pane, DropZone{edge}, outerNode);
    if (const auto *skill = std::get_if<SkillDrag>(&item.payload)) return model.chatTabs().runDroppedSkill(*skill, pane, DropZone{edge}, outerNode);
    return false;
}

// Builds the query for splitZoneLanding from the drag and this controller's settings. The
// rectangle and the position must be in the same view coordinates. No result means that no split
// applies, which the callers treat as the pane's body.
std::optional<SplitZoneLanding> SplitZoneDrop::landing(const Drag &drag, const QRectF &rect, double topInset) const
{
    const std::optional<TabTransfer> tab = tabOf(drag.data);
    SplitZoneQuery query;
    query.rect = {rect.x(), rect.y(), rect.width(), rect.height()};
    query.point = {drag.position.x(), drag.position.y()};
    query.flipped = true;
    query.topInset = topInset;
    query.splitZoneFraction = splitZoneFraction;
    query.canSplitHorizontally = canSplitHorizontally;
    query.canSplitVertically = canSplitVertically;
    query.tabDragged = tab.has_value();
    // The optional questions are filled in only when their callback is set. These lambdas hold
    // references to the drag and to the local tab, so the query must not outlive this call. The
    // outer node is looked up by window position, because the container it belongs to is larger
    // than this view.
    if (outerNode)
        query.outerNode = [&](SplitEdge edge, double thickness) {
            return outerNode(drag.windowPosition, edge, thickness, tab);
        };
    if (tab && canSplitForTab)
        query.canSplitForTab = [&](SplitOrientation orientation) { return canSplitForTab(*tab, orientation); };
    if (tab && edgeChangesNothing)
        query.edgeChangesNothing = [&](SplitEdge edge) { return edgeChangesNothing(*tab, edge); };
    return splitZoneLanding(query);
}

// Answers one hover step: it reports the zone to highlight and returns the operation to show. A
// refused drag reports no zone, which removes the highlight left by an earlier step.
DragOperation SplitZoneDrop::draggingUpdated(const Drag &drag, const std::optional<SplitZoneLanding> &landing)
{
    const DropZone zone = landing ? DropZone{landing->edge} : DropZone{};
    // Set before any report below, because the onZoneChanged handler from bind() reads m_outer
    // when it builds the preview target. In the other order the preview would show the outer node
    // of the previous move.
    m_outer = landing ? landing->outerNode : std::nullopt;
    auto report = [&](const std::optional<DropZone> &reported) {
        if (onZoneChanged) onZoneChanged(reported);
        if (onTabInBody) onTabInBody(std::nullopt);
    };
    if (!filesOf(drag.data).empty()) {
        report(zone);
        return DragOperation::Copy;
    }
    if (const std::optional<TabTransfer> tab = tabOf(drag.data)) {
        if (acceptsTab && !acceptsTab(*tab)) {
            report(std::nullopt);
            return DragOperation::None;
        }
        // A tab over its own pane's body shows no preview.
        const bool ownBody = !zone.edge && ownPaneID && *ownPaneID == tab->paneID;
        report(ownBody ? std::nullopt : std::optional<DropZone>(zone));
        // A landing means the tab would get a new pane, which lets it be copied even when dragged
        // over its own pane. The modifier keys are read on each move, so pressing one in mid-drag
        // changes the operation at the next move.
        const bool copyAllowed = canCopyTab && canCopyTab(*tab, landing.has_value());
        return tabDragOperation(copyAllowed, drag.sourceOperations, copyModifierKeysHeld());
    }
    if (const std::optional<SidebarItemDrag> item = drag.data ? sidebarItemOf(*drag.data) : std::nullopt) {
        // Without a callback just chat sessions are taken, since tasks and skills need a model to
        // check them against.
        const bool taken = acceptsSidebarItem ? acceptsSidebarItem(*item) : std::holds_alternative<AssistantSessionDrag>(item->payload);
        if (taken) {
            report(zone);
            return DragOperation::Copy;
        }
    }
    report(std::nullopt);
    return DragOperation::None;
}

namespace {

// The drag record of type `Drag` the data carries under its pasteboard
// type, decoded; nothing when it carries none or one that does not decode.
template<class Drag>
std::optional<Drag> carriedDrag(const QMimeData *data)
{
    const QString type = QString::fromLatin1(Drag::pasteboardType.data(), qsizetype(Drag::pasteboardType.size()));
    if (!data || !data->hasFormat(type)) return std::nullopt;
    // The bytes stay in a named local because the view given to decode points into them.
    const QByteArray json = data->data(type);
    return Drag::decode(std::string_view(json.constData(), size_t(json.size())));
}

// The place a dragged search match names, carried beside its file.
std::optional<FileDropIntent> searchMatchIntent(const QMimeData *data)
{
    const std::optional<SearchMatchDrag> match = carriedDrag<SearchMatchDrag>(data);
    if (!match) return std::nullopt;
    FileDropIntent intent;
    intent.kind = FileDropIntent::Kind::Match;
    intent.path = match->path;
    intent.line = int(match->line);
    intent.column = int(match->column);
    intent.length = int(match->length);
    intent.lineText = match->lineText;
    return intent;
}

// A changed file dragged from a changes list of this process: the diff it
// showed. The base is checked where the diff opens.
std::optional<FileDropIntent> gitChangeIntent(const QMimeData *data)
{
    const std::optional<GitChangeDrag> change = carriedDrag<GitChangeDrag>(data);
    if (!change) return std::nullopt;
    FileDropIntent intent;
    intent.kind = FileDropIntent::Kind::Diff;
    intent.path = change->path;
    intent.base = change->base;
    return intent;
}

// A mode dragged out of a pane title: the file in that mode.
std::optional<FileDropIntent> modeIntent(const QMimeData *data)
{
    const std::optional<EditorModeDrag> drag = data ? EditorModeDrag::read(*data) : std::nullopt;
    if (!drag) return std::nullopt;
    FileDropIntent intent;
    intent.kind = FileDropIntent::Kind::Mode;
    intent.path = drag->path;
    intent.mode = drag->mode;
    intent.base = drag->base;
    return intent;
}

} // namespace

std::optional<FileDropIntent> SplitZoneDrop::fileDropIntentOf(const QMimeData *data)
{
    // The first reader with a payload decides: a drag that carries a mode
    // and a changed file's diff opens the mode.
    if (std::optional<FileDropIntent> mode = modeIntent(data)) return mode;
    if (std::optional<FileDropIntent> match = searchMatchIntent(data)) return match;
    if (std::optional<FileDropIntent> change = gitChangeIntent(data)) return change;
    return linkIntentOf(data);
}

bool SplitZoneDrop::performDrop(const Drag &drag, const std::optional<SplitZoneLanding> &landing)
{
    // Clears the highlight and m_outer before the model is changed. The landing was worked out by
    // the caller and comes in as an argument, so the reset doesn't touch it.
    endDrag(true);
    const std::vector<std::string> files = filesOf(drag.data);
    if (!files.empty()) return onDropFiles && onDropFiles(files, landing, fileDropIntentOf(drag.data));
    if (const std::optional<TabTransfer> tab = tabOf(drag.data)) {
        // Once past this check a tab drop counts as taken, because the tab handlers installed by
        // bind() return nothing to report.
        if (acceptsTab && !acceptsTab(*tab)) return false;
        if (!landing) {
            if (onDropTab) onDropTab(*tab);
        } else if (onDropTabNewPane) {
            onDropTabNewPane(*tab, *landing);
        }
        return true;
    }
    if (const std::optional<SidebarItemDrag> item = drag.data ? sidebarItemOf(*drag.data) : std::nullopt)
        return onDropSidebarItem && onDropSidebarItem(*item, landing);
    return false;
}

// A finished drop and a drag that leaves go to different callbacks: as bind() sets them, the first
// clears the drop target for the whole model, the second passes this pane's id with its request.
// The end gap and the copy flag are reset in both cases.
void SplitZoneDrop::endDrag(bool dropped)
{
    m_outer.reset();
    if (dropped) {
        if (onDragFinished) onDragFinished();
    } else if (onDragExited) {
        onDragExited();
    }
    if (onTabInBody) onTabInBody(std::nullopt);
    TabDragImage::dropCanCopy = false;
}

// Unlike endDrag, this reports an empty zone, which the handler from bind() turns into an empty
// preview without naming a pane.
void SplitZoneDrop::resetZone()
{
    m_outer.reset();
    if (onZoneChanged) onZoneChanged(std::nullopt);
    if (onTabInBody) onTabInBody(std::nullopt);
    TabDragImage::dropCanCopy = false;
}

// Returns true for the drag events it answers, refused ones included, and false for other events,
// which are left to the caller. The rectangle must be in the coordinates of the view, as the
// event's position is.
bool SplitZoneDrop::handleDragEvent(QEvent *event, QWidget *view, const QRectF &rect, double topInset)
{
    auto dragOf = [&](const QDropEvent *e) {
        Drag drag;
        drag.data = e->mimeData();
        drag.position = e->position();
        drag.windowPosition = view->mapTo(view->window(), e->position().toPoint());
        drag.sourceOperations = operationsOf(e->possibleActions());
        return drag;
    };
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // One cast serves both cases, since QDragEnterEvent derives from QDragMoveEvent.
        auto *move = static_cast<QDragMoveEvent *>(event);
        if (!move->mimeData() || !hasPaneDropPayload(*move->mimeData())) {
            move->ignore();
            return true;
        }
        const Drag drag = dragOf(move);
        const DragOperation operation = draggingUpdated(drag, landing(drag, rect, topInset));
        if (operation == DragOperation::None) {
            move->ignore();
        } else {
            move->setDropAction(dropActionOf(operation));
            move->accept();
        }
        return true;
    }
    case QEvent::DragLeave:
        endDrag(false);
        return true;
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const Drag drag = dragOf(drop);
        // The landing is worked out again from the position of the drop, not taken from the last
        // move. It is computed before performDrop runs and resets the drag state.
        if (performDrop(drag, landing(drag, rect, topInset))) drop->acceptProposedAction();
        else drop->ignore();
        return true;
    }
    default: return false;
    }
}

// Installs the callbacks that connect this controller to one pane of one model; a later call
// replaces them. They hold weak pointers, so a drop handler left in place keeps neither alive, and
// each locks what it needs when it runs. If the model is gone, questions are answered with no and
// actions do nothing.
void SplitZoneDrop::bind(const std::shared_ptr<AppModel> &model, const std::shared_ptr<EditorPane> &pane)
{
    ownPaneID = pane ? std::optional<Uuid>(pane->id) : std::nullopt;
    const std::weak_ptr<AppModel> weakModel = model;
    const std::weak_ptr<EditorPane> weakPane = pane;

    onDropFiles = [weakModel, weakPane](const std::vector<std::string> &urls,
                                        const std::optional<SplitZoneLanding> &landing,
                                        const std::optional<FileDropIntent> &intent) {
        const auto m = weakModel.lock();
        const auto p = weakPane.lock();
        if (!m || !p) return false;
        // Without a landing the files open in the pane itself, and the drop counts as taken
        // whatever the paths are. The filter for openable paths below applies when a new pane
        // would be made.
        if (!landing) {
            openDroppedFiles(*m, p, urls, intent);
            return true;
        }
        const std::vector<std::string> openable = openablePaths(urls);
        if (openable.empty()) return false; // no pane that would stay empty
        const std::shared_ptr<EditorPane> added =
            landing->outerNode ? m->panesAndTabs().addPaneAtOuterEdge(*landing->outerNode, landing->edge)
                               : m->panesAndTabs().splitPane(p, axisOf(landing->edge), isLeadingEdge(landing->edge));
        // No pane for the files: none of them is opened, and the drop is
        // refused, so the source keeps what it dragged.
        if (!added) return false;
        openDroppedFiles(*m, added, openable, intent);
        if (m->hooks.refreshTitle) m->hooks.refreshTitle();
        m->persistence().persistTabs();
        return true;
    };
    // Tells whether a copy is possible, not whether it will be made: the modifier keys are weighed
    // later, in draggingUpdated.
    canCopyTab = [weakModel, weakPane](const TabTransfer &tab, bool newPane) {
        const auto m = weakModel.lock();
        const auto p = weakPane.lock();
        if (!m || !p || !m->panesAndTabs().tabDragCopies(tab, TabCopyDecision::WhenPossible)) return false;
        if (newPane) return true;
        const std::shared_ptr<EditorPane> source = m->panesAndTabs().pane(tab.paneID);
        // In the body, a tab from this same pane can't be copied, as it is already there. A source
        // pane the model doesn't hold belongs to another window, so that tab may be.
        return !source || source->id != p->id;
    };
    acceptsTab = [weakModel](const TabTransfer &tab) {
        const auto m = weakModel.lock();
        // Takes a tab whose pane is in this model, and otherwise asks whether one from another
        // window is welcome.
        return m && (m->panesAndTabs().pane(tab.paneID) || m->panesAndTabs().acceptsTabFromOtherWindow(tab));
    };
    canSplitForTab = [weakModel, weakPane](const TabTransfer &tab, SplitOrientation orientation) {
        const auto m = weakModel.lock();
        const auto p = weakPane.lock();
        return m && p && m->panesAndTabs().canSplitForTab(*p, orientation, tab);
    };
    edgeChangesNothing = [weakModel, weakPane](const TabTransfer &tab, SplitEdge edge) {
        const auto m = weakModel.lock();
        const auto p = weakPane.lock();
        return m && p && m->panesAndTabs().edgeChangesNothing(tab, *p, edge, TabCopyDecision::WithModifier);
    };
    outerNode = [weakModel](QPoint windowPos, SplitEdge edge, double thickness,
                            const std::optional<TabTransfer> &tab) -> std::optional<Uuid> {
        const auto m = weakModel.lock();
        if (!m) return std::nullopt;
        PaneContainerView *container = PaneContainerView::containerOf(*m);
        if (!container) return std::nullopt;
        const std::optional<Uuid> node = container->outerNode(edge, windowPos, thickness);
        // A node the container finds is still turned down if no pane can be added at that edge.
        // For tabs it is also turned down if the move would leave the layout as it is; files and
        // sidebar items carry no tab and skip that second test.
        if (!node || !m->panesAndTabs().canAddPaneAtOuterEdge(*node, edge)) return std::nullopt;
        if (tab && m->panesAndTabs().outerEdgeChangesNothing(*tab, *node, edge)) return std::nullopt;
        return node;
    };
    onDropTabNewPane = [weakModel, weakPane](const TabTransfer &tab, const SplitZoneLanding &landing) {
        const auto m = weakModel.lock();
        const auto p = weakPane.lock();
        if (m && p) m->panesAndTabs().moveTabToNewSplit(tab, p, landing.edge, landing.outerNode, TabCopyDecision::WithModifier);
    };
    onDropSidebarItem = [weakModel, weakPane](const SidebarItemDrag &item, const std::optional<SplitZoneLanding> &landing) {
        const auto m = weakModel.lock();
        const auto p = weakPane.lock();
        if (!m || !p) return false;
        // No landing is passed on as no edge and no outer node, which stands for the body of the
        // pane.
        return dropSidebarItem(*m, item, p, landing ? std::optional<SplitEdge>(landing->edge) : std::nullopt,
                               landing ? landing->outerNode : std::nullopt);
    };
    acceptsSidebarItem = [weakModel](const SidebarItemDrag &item) {
        const auto m = weakModel.lock();
        return m && paneTakes(*m, item);
    };
    onDropTab = [weakModel, weakPane](const TabTransfer &tab) {
        const auto p = weakPane.lock();
        const auto m = weakModel.lock();
        if (!m || !p) return;
        // The tab bar has opened a gap for it: it lands there.
        if (p->dropReservedTab) p->dropReservedTab(tab);
        else m->panesAndTabs().dropTab(tab, p, TabCopyDecision::WithModifier);
    };
    // Captures this to read m_outer at the time of the call, so the controller must stay at the
    // same address and outlive its use of the callback. An empty zone sets an empty preview.
    onZoneChanged = [this, weakModel, weakPane](const std::optional<DropZone> &zone) {
        const auto m = weakModel.lock();
        const auto p = weakPane.lock();
        if (!m || !p) return;
        std::optional<PaneDropTarget> target;
        if (zone) target = PaneDropTarget{p->id, *zone, m_outer};
        m->panesAndTabs().setDropPreview(target);
    };
    onDragExited = [weakModel, weakPane] {
        const auto m = weakModel.lock();
        if (!m) return;
        const auto p = weakPane.lock();
        // Goes on even when the pane is gone, passing no id, so that a preview is not left behind
        // by a pane closed during the drag.
        m->panesAndTabs().clearDropPreview(p ? std::optional<Uuid>(p->id) : std::nullopt);
    };
    onDragFinished = [weakModel] {
        if (const auto m = weakModel.lock()) m->panesAndTabs().clearPaneDropTarget();
    };
    // Passes the tab's width to the pane as the gap to reserve, or none when there is no tab. A
    // pane without the reserveEndGap hook is left alone.
    onTabInBody = [weakPane](const std::optional<TabTransfer> &tab) {
        const auto p = weakPane.lock();
        if (p && p->reserveEndGap) p->reserveEndGap(tab ? std::optional<double>(tab->width) : std::nullopt);
    };
}

} // namespace tamb
