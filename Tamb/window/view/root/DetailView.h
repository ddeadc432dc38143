#pragma once

#include "foundation/Observable.h"
#include "foundation/Uuid.h"
#include "workspace/EditorColumnSettings.h"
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
class EditorPane;
class DefaultsStore;
class EditorColumn;
class PaneContainerView;
class PaneHostView;
class PaneLayout;
class TinyPaneView;

// The editor side of a workspace window: the panes of the window's split
// tree, laid out by the pane container, each in its own host built with the
// stored editor settings. Main thread only.
class DetailView final : public QWidget {
public:
    DetailView(std::shared_ptr<AppModel> model, const DefaultsStore &defaults, PaneContentFactories factories,
               QWidget *parent = nullptr);
    ~DetailView() override;

    // The host of one pane: its column, and over it the collapsed-pane
    // placeholder while the pane is collapsed. Null for an unknown pane.
    PaneHostView *makeHost(const Uuid &paneID, QWidget *parent);

    // Called when the number of panes along the top edge changes (and once
    // at the start): the window chrome places its titles again.
    std::function<void()> repositionTitles;

    // Reads the stored editor settings again; every pane takes the new ones.
    void reloadSettings();
    const EditorColumnSettings &settings() const { return m_settings; }
    void setDarkOverride(std::optional<bool> dark);

    PaneContainerView *container() const { return m_container; }
    EditorColumn *column(const Uuid &paneID) const;
    PaneHostView *host(const Uuid &paneID) const;
    TinyPaneView *placeholder(const Uuid &paneID) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Leaf;
    void configureContainer();
    void bindPaneDrops(PaneHostView &host, const std::shared_ptr<EditorPane> &pane);
    void refreshLeaves();
    void refreshTopEdge();

    std::shared_ptr<AppModel> m_model;
    const DefaultsStore &m_defaults;
    PaneContentFactories m_factories;
    EditorColumnSettings m_settings;
    std::optional<bool> m_darkOverride;
    PaneContainerView *m_container = nullptr;
    std::map<Uuid, std::unique_ptr<Leaf>> m_leaves;
    std::optional<size_t> m_topEdgeCount;
    Connection m_changed;
};

} // namespace tamb
