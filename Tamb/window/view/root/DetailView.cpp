#include "window/view/root/DetailView.h"

#include "editor/model/EditorPane.h"
#include "window/view/root/EditorColumn.h"
#include "window/view/root/PaneHostView.h"
#include "window/view/root/TinyPaneView.h"
#include "workspace/AppModel.h"

#include <algorithm>

namespace tamb {

namespace {

void collectEdge(const PaneLayout &node, SplitOrientation across, bool last, std::vector<Uuid> &out)
{
    if (const PaneLayout::Leaf *leaf = node.asLeaf()) {
        out.push_back(leaf->paneID);
        return;
    }
    const PaneLayout::Split &split = *node.asSplit();
    if (split.children.empty()) return;
    if (split.axis == across) {
        collectEdge(last ? split.children.back() : split.children.front(), across, last, out);
        return;
    }
    for (const PaneLayout &child : split.children) collectEdge(child, across, last, out);
}

} // namespace

std::vector<Uuid> bottomEdgePaneIDs(const PaneLayout &layout)
{
    std::vector<Uuid> ids;
    collectEdge(layout, SplitOrientation::Vertical, true, ids);
    return ids;
}

std::vector<Uuid> leadingEdgePaneIDs(const PaneLayout &layout)
{
    std::vector<Uuid> ids;
    collectEdge(layout, SplitOrientation::Horizontal, false, ids);
    return ids;
}

// One pane's leaf: its host, the column inside it and the placeholder that
// covers the column while the pane is collapsed.
struct DetailView::Leaf {
    QPointer<PaneHostView> host;
    QPointer<QWidget> body;
    QPointer<EditorColumn> column;
    QPointer<TinyPaneView> placeholder;
};

namespace {

// The host's content: the column, with the placeholder on top of it.
class LeafBody final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        for (QObject *child : children())
            if (child->isWidgetType()) static_cast<QWidget *>(child)->setGeometry(rect());
    }
};

} // namespace

DetailView::DetailView(std::shared_ptr<AppModel> model, const DefaultsStore &defaults, PaneContentFactories factories,
                       QWidget *parent)
    : QWidget(parent), m_model(std::move(model)), m_defaults(defaults), m_factories(std::move(factories))
{
    m_settings = EditorColumnSettings::read(m_defaults, forceBlameFlag());
    m_changed = m_model->changed.connect([this](AppModel::Property property) {
        switch (property) {
        case AppModel::Property::Panes:
        case AppModel::Property::ActivePaneID:
            if (!m_containerFactory) showFallback();
            refreshLeaves();
            break;
        case AppModel::Property::Layout:
            refreshLeaves();
            refreshTopEdge();
            break;
        case AppModel::Property::CollapsedPanes:
        case AppModel::Property::PaneDropTarget:
        case AppModel::Property::SidebarCollapsed:
            refreshLeaves();
            break;
        default:
            break;
        }
    });
    showFallback();
    refreshTopEdge();
}

DetailView::~DetailView()
{
    m_changed = Connection();
}

void DetailView::setPaneContainerFactory(PaneContainerFactory factory)
{
    m_containerFactory = std::move(factory);
    delete m_container.data();
    m_leaves.clear();
    if (m_containerFactory) m_container = m_containerFactory(*this, this);
    if (m_container) {
        m_container->setGeometry(rect());
        m_container->show();
    } else {
        showFallback();
    }
}

void DetailView::showFallback()
{
    if (m_containerFactory) return;
    const std::shared_ptr<EditorPane> pane = m_model->activePane() ? m_model->activePane()
                                             : m_model->panes().empty() ? nullptr
                                                                        : m_model->panes().front();
    if (!pane) return;
    if (PaneHostView *current = host(pane->id); current && current == m_container.data()) return;
    delete m_container.data();
    m_leaves.clear();
    m_container = makeHost(pane->id, this);
    if (m_container) {
        m_container->setGeometry(rect());
        m_container->show();
    }
}

PaneHostView *DetailView::makeHost(const Uuid &paneID, QWidget *parent)
{
    const std::shared_ptr<EditorPane> pane = m_model->pane(paneID);
    if (!pane) return nullptr;
    auto leaf = std::make_unique<Leaf>();
    auto *body = new LeafBody;
    auto *column = new EditorColumn(m_model, pane, m_factories, body);
    column->setSettings(m_settings);
    column->setDarkOverride(m_darkOverride);
    column->recordFrame = [this](const Uuid &id, const FrameRect &frame) { m_paneWindowFrames[id] = frame; };
    auto *host = new PaneHostView(body, parent);
    std::weak_ptr<AppModel> weakModel = m_model;
    std::weak_ptr<EditorPane> weakPane = pane;
    host->onActivate = [weakModel, weakPane] {
        auto model = weakModel.lock();
        auto strongPane = weakPane.lock();
        if (model && strongPane && model->activePaneID() != strongPane->id) model->activatePane(strongPane);
    };
    leaf->host = host;
    leaf->body = body;
    leaf->column = column;
    m_leaves[paneID] = std::move(leaf);
    refreshLeaves();
    return host;
}

void DetailView::refreshLeaves()
{
    const PaneLayout &layout = m_model->layout();
    const std::vector<Uuid> top = layout.topEdgeLeafIDs();
    const std::vector<Uuid> bottom = bottomEdgePaneIDs(layout);
    for (auto it = m_leaves.begin(); it != m_leaves.end();) {
        Leaf &leaf = *it->second;
        if (!leaf.host || !m_model->pane(it->first)) {
            it = m_leaves.erase(it);
            continue;
        }
        const Uuid &id = it->first;
        const bool chromeAtTop = std::find(top.begin(), top.end(), id) != top.end();
        const bool collapsed = m_model->collapsedPanes().contains(id);
        const bool dropTarget = m_model->paneDropTarget() && m_model->paneDropTarget()->paneID == id;
        if (leaf.column) {
            leaf.column->setChromeAtTop(chromeAtTop);
            leaf.column->setDividerBelow(std::find(bottom.begin(), bottom.end(), id) == bottom.end());
        }
        leaf.host->setInert(collapsed);
        if (collapsed) {
            if (!leaf.placeholder) {
                leaf.placeholder = new TinyPaneView(leaf.body);
                leaf.placeholder->setGeometry(leaf.body->rect());
                leaf.placeholder->show();
            }
            leaf.placeholder->setDarkOverride(m_darkOverride);
            leaf.placeholder->setContent(TinyPaneContent::of(*m_model->pane(id)));
            leaf.placeholder->setLabelInset(chromeAtTop ? 40 : 0);
            leaf.placeholder->setLabelHidden(dropTarget);
            leaf.placeholder->raise();
        } else if (leaf.placeholder) {
            delete leaf.placeholder.data();
        }
        ++it;
    }
}

void DetailView::refreshTopEdge()
{
    const size_t count = m_model->layout().topEdgeLeafIDs().size();
    if (m_topEdgeCount == count) return;
    m_topEdgeCount = count;
    if (repositionTitles) repositionTitles();
}

void DetailView::reloadSettings()
{
    const EditorColumnSettings settings = EditorColumnSettings::read(m_defaults, forceBlameFlag());
    if (settings == m_settings) return;
    m_settings = settings;
    for (auto &[id, leaf] : m_leaves)
        if (leaf->column) leaf->column->setSettings(m_settings);
}

void DetailView::setDarkOverride(std::optional<bool> dark)
{
    m_darkOverride = dark;
    for (auto &[id, leaf] : m_leaves) {
        if (leaf->column) leaf->column->setDarkOverride(dark);
        if (leaf->placeholder) leaf->placeholder->setDarkOverride(dark);
    }
}

EditorColumn *DetailView::column(const Uuid &paneID) const
{
    const auto found = m_leaves.find(paneID);
    return found == m_leaves.end() ? nullptr : found->second->column.data();
}

PaneHostView *DetailView::host(const Uuid &paneID) const
{
    const auto found = m_leaves.find(paneID);
    return found == m_leaves.end() ? nullptr : found->second->host.data();
}

TinyPaneView *DetailView::placeholder(const Uuid &paneID) const
{
    const auto found = m_leaves.find(paneID);
    return found == m_leaves.end() ? nullptr : found->second->placeholder.data();
}

void DetailView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_container) m_container->setGeometry(rect());
}

} // namespace tamb
