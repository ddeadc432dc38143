#pragma once

#include "foundation/Observable.h"
#include "foundation/Uuid.h"
#include "window/root/EditorColumnSettings.h"
#include "window/root/WindowFrameMath.h"
#include "window/view/root/PaneContent.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tamb {

class AppModel;
class DefaultsStore;
class EditorColumn;
class PaneHostView;
class PaneLayout;
class TinyPaneView;

// The editor side of a workspace window: the panes of the window's split
// tree, each in its own host, built with the stored editor settings. The
// pane container lays the hosts out; it gets them from makeHost(). Until a
// container is installed the column shows the active pane's host alone.
// Main thread only.
class DetailView final : public QWidget {
public:
    // Makes the widget that lays out the window's panes, asking the detail
    // view for one host per pane.
    using PaneContainerFactory = std::function<QWidget *(DetailView &detail, QWidget *parent)>;

    DetailView(std::shared_ptr<AppModel> model, const DefaultsStore &defaults, PaneContentFactories factories,
               QWidget *parent = nullptr);
    ~DetailView() override;

    void setPaneContainerFactory(PaneContainerFactory factory);
    // The host of one pane: its column, and over it the collapsed-pane
    // placeholder while the pane is collapsed. Null for an unknown pane.
    PaneHostView *makeHost(const Uuid &paneID, QWidget *parent);

    // Called when the number of panes along the top edge changes (and once
    // at the start): the window chrome places its titles again.
    std::function<void()> repositionTitles;
    // The pane frames in window coordinates, as the columns report them.
    const std::map<Uuid, FrameRect> &paneWindowFrames() const { return m_paneWindowFrames; }

    // Reads the stored editor settings again; every pane takes the new ones.
    void reloadSettings();
    const EditorColumnSettings &settings() const { return m_settings; }
    void setDarkOverride(std::optional<bool> dark);

    EditorColumn *column(const Uuid &paneID) const;
    PaneHostView *host(const Uuid &paneID) const;
    TinyPaneView *placeholder(const Uuid &paneID) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Leaf;
    void refreshLeaves();
    void refreshTopEdge();
    void showFallback();

    std::shared_ptr<AppModel> m_model;
    const DefaultsStore &m_defaults;
    PaneContentFactories m_factories;
    EditorColumnSettings m_settings;
    std::optional<bool> m_darkOverride;
    PaneContainerFactory m_containerFactory;
    QPointer<QWidget> m_container;
    std::map<Uuid, std::unique_ptr<Leaf>> m_leaves;
    std::map<Uuid, FrameRect> m_paneWindowFrames;
    std::optional<size_t> m_topEdgeCount;
    Connection m_changed;
};

// The pane ids along the bottom edge of a layout, and along its leading
// (left) edge.
std::vector<Uuid> bottomEdgePaneIDs(const PaneLayout &layout);
std::vector<Uuid> leadingEdgePaneIDs(const PaneLayout &layout);

} // namespace tamb
