#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <QPointer>
#include <QWidget>

#include "workspace/AppModel.h"
#include "window/OuterDrop.h"
#include "window/PaneGeometry.h"
#include "foundation/panes/PaneLayout.h"

namespace tamb {

class AppModel;
class DividerHandleView;
class EditorPane;
class OuterDropPreviewView;

// The editor area of a workspace window: lays the window's pane tree out
// as one host widget per pane and one divider handle per gap, with a
// 40-point title band at the top, and shows the outer drop preview.
//
// Host and handle widgets are kept by pane id and gap across tree changes,
// so a pane's content keeps its identity. Panes that come out smaller than
// their minimum size are shown collapsed: their host goes inert and the
// model learns the set one event-loop turn after the layout pass.
//
// Main thread only. The model is held weakly; with it gone, hosts stop
// being synchronised but frames are still laid out.
class PaneContainerView final : public QWidget {
public:
    // How the window content makes and refreshes the host of one pane. The
    // container owns the hosts it is given (as children).
    struct HostFactory {
        std::function<QWidget *(const std::shared_ptr<EditorPane> &pane, const LeafInfo &info)> make;
        std::function<void(QWidget *host, const std::shared_ptr<EditorPane> &pane, const LeafInfo &info)> update;
        // A collapsed pane's host takes no input. Unset: the host becomes
        // transparent to the mouse.
        std::function<void(QWidget *host, bool inert)> setInert;
    };

    explicit PaneContainerView(QWidget *parent = nullptr);
    ~PaneContainerView() override;

    // The container a model is shown in.
    static PaneContainerView *containerOf(const AppModel &model);

    // What the window content calls on every update: takes the model and
    // tree, drops live weights unless a divider drag is running, brings the
    // hosts in line (a host made shows where the pass will put it), asks
    // for a layout pass and shows or hides the outer drop preview for
    // `outerDrop`.
    void configure(const std::shared_ptr<AppModel> &model, const PaneLayout &tree, double bottomInset,
                   const std::optional<PaneDropTarget> &outerDrop, bool outerFadesUnderSidebar, HostFactory factory);
    void syncHosts(double bottomInset);
    // One layout pass now (frames, handles, collapsed panes).
    void layoutPanes();
    void requestLayout();

    const PaneLayout &tree() const { return m_tree; }
    PaneRect paneArea() const;
    QWidget *hostView(const Uuid &paneID) const;
    // The host under a point in container coordinates.
    QWidget *hostAt(const QPoint &pos) const;
    // The left edge of the index-th top-edge pane in `view`'s coordinates,
    // plus the sidebar slide's shift.
    std::optional<double> topEdgeLeafX(int index, const QWidget *view) const;

    // Divider drags.
    void beginDividerDrag();
    void setLiveFraction(const HandleKey &key, double fraction);
    double snapTarget(bool vertical, const HandleKey &key, double position) const;
    void equalizeSplit(const Uuid &splitID);
    void commitLiveWeights();
    bool dragInProgress() const { return m_dragInProgress; }
    const LiveWeights &liveWeights() const { return m_liveWeights; }

    // Outer drops.
    std::optional<PaneRect> rectOfSplit(const Uuid &splitID) const;
    PaneRect rectIncludingTitleBand(const PaneRect &rect) const;
    std::vector<OuterCrossing> crossings(SplitEdge edge) const;
    std::optional<Uuid> outerNode(SplitEdge edge, const QPoint &windowPos, double reach) const;
    void showOuterDrop(const std::optional<std::pair<Uuid, SplitEdge>> &target, bool fadeUnderSidebar);
    OuterDropPreviewView *outerPreview();

    const std::set<Uuid> &collapsedLeaves() const { return m_collapsedLeaves; }
    const std::map<HandleKey, DividerHandleView *> &handles() const { return m_handles; }
    const std::map<Uuid, QPointer<QWidget>> &hosts() const { return m_hosts; }
    // Called after every layout pass (the title strip places its titles).
    std::function<void()> repositionTitles;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double detentOf(const PaneLayout &node, bool vertical) const;
    void applyCollapsed(const std::set<Uuid> &collapsed);
    void releaseFocusFromCollapsed();
    // The collapsed pane whose host holds `focus`, if any.
    std::optional<Uuid> collapsedHostHolding(const QWidget *focus) const;
    void raiseHandles();
    void setHostInert(QWidget *host, bool inert);

    std::weak_ptr<AppModel> m_model;
    PaneLayout m_tree;
    HostFactory m_factory;
    std::map<Uuid, QPointer<QWidget>> m_hosts;
    LiveWeights m_liveWeights;
    std::map<HandleKey, DividerHandleView *> m_handles;
    std::set<Uuid> m_topLeafIDs;
    OuterDropPreviewView *m_outerPreview = nullptr;
    std::set<Uuid> m_collapsedLeaves;
    bool m_dragInProgress = false;
    bool m_layoutRequested = false;
};

} // namespace tamb
