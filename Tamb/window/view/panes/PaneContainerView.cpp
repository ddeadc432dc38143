/*
 * Keeps one host widget per pane and one handle per gap in step with a pane tree, and places them
 * in layout passes. New state comes in through configure, which brings the hosts in line at once
 * and posts a single request for the pass; a resize runs the pass directly. Each pass places hosts
 * and handles, restacks them if needed and works out which panes are collapsed, which in turn may
 * move the keyboard elsewhere. Divider drags work on live weights that override those of the tree
 * until they are written to the model. Outer drops are worked out from the placements the handles
 * kept from the last pass.
 */
#include "window/view/panes/PaneContainerView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <cmath>

#include "foundation/ChangedField.h"
#include "foundation/view/FieldFocus.h"
#include "window/view/panes/DividerHandleView.h"
#include "window/view/panes/OuterDropPreviewView.h"
#include "window/view/panes/PaneMinimums.h"
#include "workspace/AppModel.h"

namespace tamb {

namespace {

// The container each model is shown in. Entries of models or containers
// that are gone are skipped and pruned.
struct ModelContainer {
    // Tells whether the model still lives. The address alone can't, since a new model may get the
    // address of one that is gone.
    std::weak_ptr<AppModel> model;
    // Only compared, never followed.
    const AppModel *key = nullptr;
    QPointer<PaneContainerView> container;
};
std::vector<ModelContainer> &modelContainers()
{
    static std::vector<ModelContainer> table;
    return table;
}

void registerContainer(const std::shared_ptr<AppModel> &model, PaneContainerView *container)
{
    auto &table = modelContainers();
    // Besides dead entries this removes those of the same model and of the same container, so a
    // model has one container at most and a container one model, the latest pair winning.
    std::erase_if(table, [&](const ModelContainer &e) {
        return e.model.expired() || !e.container || e.key == model.get() || e.container == container;
    });
    table.push_back({model, model.get(), container});
}

// Rounds outwards to whole points: x 10.4 with width 20.2 becomes 10 to 31, so no fraction of the
// frame is lost.
QRect toQRect(const PaneRect &r) { return QRectF(r.x, r.y, r.width, r.height).toAlignedRect(); }

} // namespace

// Until the first configure the tree is a single leaf with a random id, which has no host.
PaneContainerView::PaneContainerView(QWidget *parent)
    : QWidget(parent), m_tree(PaneLayout::leaf(Uuid::random()))
{
    // A collapsed pane shows only its label over content nobody sees: what
    // gives that content the keyboard (an open bringing a tab forward there,
    // Ctrl+1 in the active pane while it is collapsed) has it moved on once
    // the handler is done, as a collapse moves it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && now->window() == window() && collapsedHostHolding(now))
            QMetaObject::invokeMethod(this, [this] { releaseFocusFromCollapsed(); }, Qt::QueuedConnection);
    });
}

PaneContainerView::~PaneContainerView() = default;

PaneContainerView *PaneContainerView::containerOf(const AppModel &model)
{
    for (const ModelContainer &entry : modelContainers())
        if (entry.key == &model && !entry.model.expired() && entry.container) return entry.container.data();
    return nullptr;
}

void PaneContainerView::configure(const std::shared_ptr<AppModel> &model, const PaneLayout &tree, double bottomInset,
                                  const std::optional<PaneDropTarget> &outerDrop, bool outerFadesUnderSidebar,
                                  HostFactory factory)
{
    m_model = model;
    if (model) registerContainer(model, this);
    m_tree = tree;
    m_factory = std::move(factory);
    // Outside a drag the incoming tree carries the weights that count. During one, an update must
    // not throw the divider back to the model's weights. This comes before the hosts are
    // synchronised, since placing a new host reads the live weights.
    if (!m_dragInProgress) m_liveWeights.clear();
    syncHosts(bottomInset);
    requestLayout();
    std::optional<std::pair<Uuid, SplitEdge>> target;
    if (outerDrop && outerDrop->outerNode && outerDrop->zone.edge)
        target = std::make_pair(*outerDrop->outerNode, *outerDrop->zone.edge);
    showOuterDrop(target, outerFadesUnderSidebar);
}

// Removes the hosts of panes that left the tree, then walks the leaves in tree order, refreshing
// hosts that exist and making those that don't. Without a model or a make function nothing
// changes, not even hosts whose panes are gone.
void PaneContainerView::syncHosts(double bottomInset)
{
    const std::shared_ptr<AppModel> model = m_model.lock();
    if (!model || !m_factory.make) return;
    // Where the layout pass asked for will put the hosts made here.
    std::optional<PaneLayoutPass> pass;
    const std::map<Uuid, LeafInfo> info = collectLeafInfo(m_tree, bottomInset);
    const std::vector<Uuid> ids = m_tree.leafIDs();
    const std::set<Uuid> idSet(ids.begin(), ids.end());
    for (auto it = m_hosts.begin(); it != m_hosts.end();) {
        if (idSet.count(it->first)) {
            ++it;
            continue;
        }
        if (QWidget *host = it->second.data()) {
            // Deletion waits for the event loop, so the host is hidden now to stop it from showing
            // and taking input meanwhile.
            host->hide();
            host->deleteLater(); // leaves the widget tree on the next turn
        }
        it = m_hosts.erase(it);
    }

    QWidget *previous = nullptr;
    for (const Uuid &id : ids) {
        const std::shared_ptr<EditorPane> pane = model->panesAndTabs().pane(id);
        const auto leafInfo = info.find(id);
        if (!pane || leafInfo == info.end()) continue;
        QWidget *host = nullptr;
        // A host deleted elsewhere leaves a null pointer in the map and is made anew.
        if (auto existing = m_hosts.find(id); existing != m_hosts.end() && existing->second) {
            host = existing->second.data();
            if (m_factory.update) m_factory.update(host, pane, leafInfo->second);
        } else {
            host = m_factory.make(pane, leafInfo->second);
            if (!host) continue;
            // The new child goes to the top of the stack, above the handles, which is why its
            // place is sought below.
            host->setParent(this);
            // Directly above the previous host, or below everything else.
            QWidget *above = nullptr;
            const QObjectList &kids = children();
            // Children are listed from the bottom up, so the widget after the previous host is the
            // one to go under. With A, C and a handle listed and A as the previous host, B goes
            // under C. With no previous host, the first widget listed is taken and the new host
            // lands at the bottom.
            bool afterPrevious = previous == nullptr;
            for (QObject *kid : kids) {
                auto *widget = qobject_cast<QWidget *>(kid);
                if (!widget || widget == host) continue;
                if (afterPrevious) {
                    above = widget;
                    break;
                }
                if (widget == previous) afterPrevious = true;
            }
            if (above) host->stackUnder(above);
            // A host just made has the default size of a widget of its own
            // until the pass places it: the window's next frame, asked for
            // before that pass, would draw the pane, its tabs and its text at
            // that size. It shows where the pass will put it.
            if (!pass) pass = tamb::layoutPanes(m_tree, paneArea(), m_liveWeights, paneMinimumsLookup(m_model));
            // The pass is worked out at most once per call, from the same tree, area and live
            // weights that the real layout pass reads.
            for (const LeafPlacement &leaf : pass->leaves)
                if (leaf.paneID == id) host->setGeometry(toQRect(leaf.hostFrame));
            host->show();
            m_hosts[id] = host;
        }
        // The set is that of the last layout pass. A host made for a pane already in it must go
        // inert here, because the next pass does nothing about inertness when the set is
        // unchanged.
        setHostInert(host, m_collapsedLeaves.count(id) > 0);
        previous = host;
    }
}

void PaneContainerView::setHostInert(QWidget *host, bool inert)
{
    if (m_factory.setInert) m_factory.setInert(host, inert);
    else host->setAttribute(Qt::WA_TransparentForMouseEvents, inert);
}

PaneRect PaneContainerView::paneArea() const
{
    return tamb::paneArea({0, 0, double(width()), double(height())});
}

double PaneContainerView::detentOf(const PaneLayout &node, bool vertical) const
{
    // Reads the top leaves stored by the last layout pass, so it reflects that pass and not a tree
    // set since.
    return paneDetent(node, vertical, m_topLeafIDs, paneMinimumsLookup(m_model));
}

void PaneContainerView::requestLayout()
{
    // Any number of requests before the event is delivered end in one pass.
    if (m_layoutRequested) return;
    m_layoutRequested = true;
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

bool PaneContainerView::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest) {
        // A resize may have run the pass after the event was posted. The flag is clear then, and
        // the late event does nothing.
        if (m_layoutRequested) layoutPanes();
        return true;
    }
    return QWidget::event(event);
}

void PaneContainerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPanes();
}

// Frames come first, then handles, stacking and the collapsed set, so the titles placed at the end
// find everything in position.
void PaneContainerView::layoutPanes()
{
    // Cleared before the work, so that a request made during the pass posts a new event and isn't
    // lost.
    m_layoutRequested = false;
    const PaneLayoutPass pass = tamb::layoutPanes(m_tree, paneArea(), m_liveWeights, paneMinimumsLookup(m_model));
    m_topLeafIDs = std::set<Uuid>(pass.topLeafIDs.begin(), pass.topLeafIDs.end());

    for (const LeafPlacement &leaf : pass.leaves) {
        auto host = m_hosts.find(leaf.paneID);
        if (host != m_hosts.end() && host->second) host->second->setGeometry(toQRect(leaf.hostFrame));
    }

    std::set<HandleKey> seen;
    for (const DividerPlacement &divider : pass.dividers) {
        seen.insert(divider.key);
        // Looking up a new gap inserts a null entry, which the next lines fill.
        DividerHandleView *&handle = m_handles[divider.key];
        if (!handle) {
            handle = new DividerHandleView(this, divider.key);
            handle->show();
        }
        handle->setPlacement(divider);
        // Whole points at or before the exact frame, which the handle keeps
        // for its line and its arithmetic.
        handle->setGeometry(int(std::floor(divider.frame.x)), int(std::floor(divider.frame.y)),
                            int(std::ceil(divider.frame.width)), int(std::ceil(divider.frame.height)));
        handle->update();
    }
    for (auto it = m_handles.begin(); it != m_handles.end();) {
        if (seen.count(it->first)) {
            ++it;
            continue;
        }
        // The map holds plain pointers, so the widget and its entry go together.
        delete it->second;
        it = m_handles.erase(it);
    }
    raiseHandles();
    update();
    applyCollapsed(pass.collapsed);
    if (repositionTitles) repositionTitles();
}

// Brings the handles above the hosts, and the drop preview above both, but only when the order is
// broken, so an ordinary pass restacks nothing.
void PaneContainerView::raiseHandles()
{
    // From the top down, past the preview: every handle must come before
    // the first other widget.
    bool sawOther = false, inOrder = true;
    const QObjectList &kids = children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        auto *widget = qobject_cast<QWidget *>(*it);
        // The preview may lie above the handles and doesn't count. From the top, preview, handle,
        // handle, host is in order; handle, host, handle is not.
        if (!widget || widget == m_outerPreview) continue;
        if (dynamic_cast<DividerHandleView *>(widget)) {
            if (sawOther) {
                inOrder = false;
                break;
            }
        } else {
            sawOther = true;
        }
    }
    if (inOrder) return;
    for (auto &[key, handle] : m_handles) handle->raise();
    if (m_outerPreview) m_outerPreview->raise();
}

// Acts only when the set differs from the stored one. The new set is stored before the focus
// check, which reads it.
void PaneContainerView::applyCollapsed(const std::set<Uuid> &collapsed)
{
    if (!storeIfChanged(m_collapsedLeaves, collapsed)) return;
    for (auto &[id, host] : m_hosts)
        if (host) setHostInert(host.data(), collapsed.count(id) > 0);
    releaseFocusFromCollapsed();
    // The queued call carries a weak model and its own copy of the set, so what the model does in
    // response runs after this pass has ended, or not at all if the model is gone.
    std::weak_ptr<AppModel> weakModel = m_model;
    QMetaObject::invokeMethod(
        this,
        [weakModel, collapsed] {
            if (auto model = weakModel.lock()) model->setCollapsedPanes(collapsed);
        },
        Qt::QueuedConnection);
}

std::optional<Uuid> PaneContainerView::collapsedHostHolding(const QWidget *focus) const
{
    // A widget is not its own ancestor, so the host itself is compared separately.
    for (const auto &[id, host] : m_hosts)
        if (host && m_collapsedLeaves.count(id) && (host == focus || host->isAncestorOf(focus))) return id;
    return std::nullopt;
}

// Takes the keyboard out of a collapsed pane and finds it a new place. Does nothing when the focus
// is in another window or in a pane that shows. If no pane can take it, it stays with the window.
void PaneContainerView::releaseFocusFromCollapsed()
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus || focus->window() != window()) return;
    const std::optional<Uuid> collapsedID = collapsedHostHolding(focus);
    if (!collapsedID) return;
    focus->clearFocus();
    // The window holds the keyboard in the meantime. The queued call below relies on that: focus
    // on any other widget means something took it.
    window()->setFocus(Qt::OtherFocusReason);
    const std::shared_ptr<AppModel> model = m_model.lock();
    if (!model) return;
    // The keyboard goes to the active pane when it shows, else to the first
    // pane that does, which becomes the active one.
    const Uuid active = model->activePaneID();
    if (active != *collapsedID && !m_collapsedLeaves.count(active)) {
        if (const std::shared_ptr<EditorPane> pane = model->panesAndTabs().pane(active)) pane->focusActiveTab();
        return;
    }
    // With A active, collapsed and holding the keyboard, B collapsed and C showing, C is chosen
    // and becomes active on a later turn.
    for (const Uuid &id : m_tree.leafIDs()) {
        if (id == *collapsedID || m_collapsedLeaves.count(id)) continue;
        if (!model->panesAndTabs().pane(id)) return;
        std::weak_ptr<AppModel> weakModel = model;
        // Noted now and compared in the queued call: a different count means a field asked for the
        // keyboard in between.
        const quint64 fieldsAsked = fieldFocusRequests(*window());
        QMetaObject::invokeMethod(
            this,
            [this, weakModel, id, fieldsAsked] {
                const std::shared_ptr<AppModel> live = weakModel.lock();
                if (!live) return;
                // What took the keyboard meanwhile keeps it, and so does a
                // field that asked for it and takes it on a later turn: the
                // collapse may come of the very command that gave it
                // (Ctrl+Shift+F widening the sidebar for its search field).
                if (QWidget *now = QApplication::focusWidget(); now && now != window()) return;
                if (fieldFocusRequests(*window()) != fieldsAsked) return;
                if (const std::shared_ptr<EditorPane> pane = live->panesAndTabs().pane(id)) {
                    live->activatePane(pane);
                    pane->focusActiveTab();
                }
            },
            Qt::QueuedConnection);
        return;
    }
}

QWidget *PaneContainerView::hostView(const Uuid &paneID) const
{
    auto found = m_hosts.find(paneID);
    return found == m_hosts.end() ? nullptr : found->second.data();
}

QWidget *PaneContainerView::hostAt(const QPoint &pos) const
{
    for (const auto &[id, host] : m_hosts)
        if (host && !host->isHidden() && host->geometry().contains(pos)) return host.data();
    return nullptr;
}

std::optional<double> PaneContainerView::topEdgeLeafX(int index, const QWidget *view) const
{
    const std::vector<Uuid> top = m_tree.topEdgeLeafIDs();
    if (index < 0 || size_t(index) >= top.size() || !view) return std::nullopt;
    // Goes through global coordinates, as the host and the view need share no parent but the
    // window. No value comes back for an index out of range, a missing host or a view in another
    // window.
    QWidget *host = hostView(top[size_t(index)]);
    if (!host || view->window() != window()) return std::nullopt;
    const QPoint global = host->mapToGlobal(QPoint(0, 0));
    return view->mapFromGlobal(global).x();
}

// ---- Divider drags ----

void PaneContainerView::beginDividerDrag()
{
    // While this is set, configure leaves the live weights alone.
    m_dragInProgress = true;
    if (auto model = m_model.lock()) model->setPanesResizing(true);
}

void PaneContainerView::setLiveFraction(const HandleKey &key, double fraction)
{
    std::optional<std::vector<double>> weights;
    // Goes on from the live weights, so moving one gap of a split keeps earlier live changes to
    // its others. A split the tree doesn't know is ignored.
    if (auto live = m_liveWeights.find(key.nodeID); live != m_liveWeights.end()) weights = live->second;
    else weights = m_tree.splitWeights(key.nodeID);
    if (!weights) return;
    m_liveWeights[key.nodeID] = weightsWithFraction(std::move(*weights), key.gap, fraction);
    requestLayout();
}

double PaneContainerView::snapTarget(bool vertical, const HandleKey &key, double position) const
{
    std::vector<DividerLine> lines;
    lines.reserve(m_handles.size());
    for (const auto &[handleKey, handle] : m_handles) {
        // Compares where the dividers were placed by the last pass. A vertical handle is located
        // by its y, any other by its x.
        const PaneRect &frame = handle->placement().frame;
        lines.push_back({handleKey.nodeID, handle->vertical(), handle->vertical() ? frame.midY() : frame.midX()});
    }
    return dividerSnapTarget(lines, vertical, key.nodeID, position);
}

void PaneContainerView::equalizeSplit(const Uuid &splitID)
{
    const std::shared_ptr<AppModel> model = m_model.lock();
    if (!model) return;
    const std::optional<std::vector<double>> weights = m_tree.splitWeights(splitID);
    if (!weights) return;
    // Equal shares that add up to 1: three parts get a third each. Set as live weights, they show
    // with the next pass without waiting for the model's update.
    m_liveWeights[splitID] = std::vector<double>(weights->size(), 1.0 / double(weights->size()));
    requestLayout();
    const PaneLayout &current = model->layout();
    // The model's layout may have moved on from the tree shown here, so the split is looked up
    // again and its own number of parts is used.
    if (const std::optional<std::vector<double>> own = current.splitWeights(splitID))
        model->setLayout(current.settingWeights(splitID, std::vector<double>(own->size(), 1.0 / double(own->size()))));
    model->persistence().noteSplitWeightsChanged();
}

void PaneContainerView::commitLiveWeights()
{
    const std::shared_ptr<AppModel> model = m_model.lock();
    if (!model) return;
    m_dragInProgress = false;
    model->setPanesResizing(false);
    // The weights go into the model's present layout, not the tree shown here, so other changes to
    // the model's tree survive. The live weights stay in place until the next configure, so a pass
    // in between doesn't jump back to the old ones.
    PaneLayout layout = model->layout();
    for (const auto &[splitID, weights] : m_liveWeights) layout = layout.settingWeights(splitID, weights);
    model->setLayout(std::move(layout));
    model->persistence().noteSplitWeightsChanged();
}

// ---- Outer drops ----

std::optional<PaneRect> PaneContainerView::rectOfSplit(const Uuid &splitID) const
{
    // Any handle of the split will do, as each keeps the rectangle of its whole node. A split that
    // no layout pass has placed yet gives none.
    for (const auto &[key, handle] : m_handles)
        if (key.nodeID == splitID) return handle->placement().nodeRect;
    return std::nullopt;
}

PaneRect PaneContainerView::rectIncludingTitleBand(const PaneRect &rect) const
{
    return tamb::rectIncludingTitleBand(rect, paneArea());
}

std::vector<OuterCrossing> PaneContainerView::crossings(SplitEdge edge) const
{
    std::vector<DividerPlacement> dividers;
    dividers.reserve(m_handles.size());
    // Uses the placements of the last layout pass, so the crossings match the dividers on screen.
    for (const auto &[key, handle] : m_handles) dividers.push_back(handle->placement());
    return outerCrossings(edge, paneArea(), dividers, m_tree,
                          [this](const PaneLayout &node, bool vertical) { return detentOf(node, vertical); });
}

std::optional<Uuid> PaneContainerView::outerNode(SplitEdge edge, const QPoint &windowPos, double reach) const
{
    if (!window()->isVisible()) return std::nullopt; // not on screen
    const QPoint p = mapFrom(window(), windowPos);
    return outerNodeAt(edge, {double(p.x()), double(p.y())}, reach, paneArea(), crossings(edge));
}

OuterDropPreviewView *PaneContainerView::outerPreview()
{
    // Made on first use and then kept as a child of the container.
    if (!m_outerPreview) {
        m_outerPreview = new OuterDropPreviewView(this);
        m_outerPreview->show();
        m_outerPreview->raise();
    }
    return m_outerPreview;
}

void PaneContainerView::showOuterDrop(const std::optional<std::pair<Uuid, SplitEdge>> &target, bool fadeUnderSidebar)
{
    std::optional<PaneRect> rect;
    if (target) rect = rectOfSplit(target->first);
    // The handles may still be those of the previous tree, since configure comes here before the
    // posted pass has run. The split must therefore exist in the present tree too.
    if (rect && m_tree.splitWeights(target->first)) {
        OuterDropPreviewView *preview = outerPreview();
        preview->setGeometry(toQRect(rectIncludingTitleBand(*rect)));
        // Hosts made since the last time may lie above the preview.
        preview->raise();
        preview->setContent(DropZone{target->second}, fadeUnderSidebar);
        return;
    }
    // The geometry is left alone, so the highlight fades out where it was.
    outerPreview()->setContent(std::nullopt, false);
}

} // namespace tamb
