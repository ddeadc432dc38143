#include "window/view/root/DetailView.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "editor/model/TabContent.h"
#include "foundation/ChangedField.h"
#include "window/view/panes/PaneContainerView.h"
#include "window/view/panes/SplitZoneDrop.h"
#include "window/view/root/EditorColumn.h"
#include "window/view/root/PaneHostView.h"
#include "window/view/root/TinyPaneView.h"
#include "workspace/AppModel.h"

#include <algorithm>

namespace tamb {

// One pane's leaf: its host, the column inside it and the placeholder that
// covers the column while the pane is collapsed.
struct DetailView::Leaf {
    QPointer<PaneHostView> host;
    QPointer<QWidget> body;
    QPointer<EditorColumn> column;
    QPointer<TinyPaneView> placeholder;
    // While it shows: the pane's tab changes, which it follows.
    std::vector<Connection> paneWatch;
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
    m_container = new PaneContainerView(this);
    m_changed = m_model->changed.connect([this](AppModel::Property property) {
        switch (property) {
        case AppModel::Property::Panes:
        case AppModel::Property::PaneDropTarget:
        case AppModel::Property::SidebarCollapsed:
            configureContainer();
            refreshLeaves();
            break;
        case AppModel::Property::Layout:
            configureContainer();
            refreshLeaves();
            refreshTopEdge();
            break;
        case AppModel::Property::CollapsedPanes:
            refreshLeaves();
            break;
        default:
            break;
        }
    });
    configureContainer();
    refreshTopEdge();
}

DetailView::~DetailView()
{
    m_changed = Connection();
}

void DetailView::configureContainer()
{
    // Only a drop on an outer edge is the container's to show; a drop on a
    // pane is shown by that pane.
    std::optional<PaneDropTarget> outer = m_model->panesAndTabs().paneDropTarget();
    if (outer && !outer->outerNode) outer.reset();
    const bool fades = !m_model->sidebarCollapsed() && !(outer && outer->zone.edge == SplitEdge::Right);
    PaneContainerView::HostFactory factory;
    factory.make = [this](const std::shared_ptr<EditorPane> &pane, const LeafInfo &info) -> QWidget * {
        PaneHostView *host = makeHost(pane->id, nullptr);
        if (EditorColumn *column = this->column(pane->id)) {
            column->setChromeAtTop(info.chromeAtTop);
            column->setBottomInset(info.inset);
        }
        return host;
    };
    factory.update = [this](QWidget *, const std::shared_ptr<EditorPane> &pane, const LeafInfo &info) {
        if (EditorColumn *column = this->column(pane->id)) {
            column->setChromeAtTop(info.chromeAtTop);
            column->setBottomInset(info.inset);
        }
    };
    factory.setInert = [](QWidget *host, bool inert) {
        if (auto *paneHost = dynamic_cast<PaneHostView *>(host)) paneHost->setInert(inert);
    };
    m_container->configure(m_model, m_model->layout(), 0, outer, fades, std::move(factory));
}


void DetailView::bindPaneDrops(PaneHostView &host, const std::shared_ptr<EditorPane> &pane)
{
    // The pane's own split-zone controller, bound to the model; its zones
    // stay off until the pane's drop overlay turns them on, so a drop lands
    // in the pane itself.
    auto zones = std::make_shared<SplitZoneDrop>();
    zones->bind(m_model, pane);
    QPointer<PaneHostView> guarded(&host);
    const auto drag = [guarded](const QMimeData &data, QPointF at) {
        SplitZoneDrop::Drag each;
        each.data = &data;
        each.position = at;
        if (guarded) each.windowPosition = guarded->mapTo(guarded->window(), at.toPoint());
        return each;
    };
    host.splitDrop.hasPayload = [](const QMimeData &data) { return SplitZoneDrop::hasPaneDropPayload(data); };
    host.splitDrop.update = [zones, drag](const QMimeData &data, QPointF at, QSizeF size) {
        const SplitZoneDrop::Drag each = drag(data, at);
        return dropActionOf(zones->draggingUpdated(each, zones->landing(each, QRectF(QPointF(), size), 0)));
    };
    host.splitDrop.perform = [zones, drag](const QMimeData &data, QPointF at, QSizeF size) {
        const SplitZoneDrop::Drag each = drag(data, at);
        return zones->performDrop(each, zones->landing(each, QRectF(QPointF(), size), 0));
    };
    host.splitDrop.end = [zones](bool finished) { zones->endDrag(finished); };
    host.splitDrop.resetZone = [zones] { zones->resetZone(); };
    // The composer of the chat the pane shows tells what a drop would do.
    std::weak_ptr<AppModel> weakModel = m_model;
    std::weak_ptr<EditorPane> weakPane = pane;
    host.onComposerHover = [weakModel, weakPane](const std::optional<PaneHostView::ComposerDrop> &drop) {
        const auto strong = weakPane.lock();
        const std::shared_ptr<EditorTab> tab = strong ? strong->activeTab() : nullptr;
        if (tab && tab->assistantState) tab->assistantState->setComposerDrop(drop);
    };
    const auto chatOf = [weakPane]() -> AssistantTabChat * {
        const auto strong = weakPane.lock();
        const std::shared_ptr<EditorTab> tab = strong ? strong->activeTab() : nullptr;
        return tab && tab->kind == TabKind::Assistant ? tab->assistantState.get() : nullptr;
    };
    host.takesComposerDrops = [chatOf] { return chatOf() != nullptr; };
    host.enablePaneDrops();
    // Content that takes no drops of its own (a chat, a terminal, a preview,
    // an empty pane) lets the pane's split zones take them; a terminal's
    // files fall through to the terminal.
    if (EditorColumn *col = column(pane->id)) {
        std::weak_ptr<AppModel> weakModel = m_model;
        std::weak_ptr<EditorPane> weakPane = pane;
        col->setSplitZones = [zones, guarded, weakModel, weakPane](bool on, bool filesFallThrough,
                                                                   const std::shared_ptr<EditorTab> &chat) {
            const auto model = weakModel.lock();
            const auto strong = weakPane.lock();
            zones->splitZoneFraction = on ? 0.25 : 0;
            zones->canSplitHorizontally = on && model && strong && model->panesAndTabs().canSplitPane(*strong, SplitOrientation::Horizontal);
            zones->canSplitVertically = on && model && strong && model->panesAndTabs().canSplitPane(*strong, SplitOrientation::Vertical);
            if (!guarded) return;
            guarded->filesFallThrough = filesFallThrough;
            if (!chat) {
                guarded->onDropImage = nullptr;
                guarded->onDropPaths = nullptr;
                return;
            }
            // The chat's composer takes dropped pictures (its own limit
            // leaves out what is past 8) and mentions dropped files.
            std::weak_ptr<EditorTab> weakChat = chat;
            const auto chatOf = [weakModel, weakChat]() -> std::shared_ptr<AssistantTabChat> {
                const auto model = weakModel.lock();
                const auto tab = weakChat.lock();
                if (!model || !tab) return nullptr;
                if (!tab->assistantState && model->chats) tab->assistantState = model->chats->newChat();
                return tab->assistantState;
            };
            // Like dropped paths, dropped pictures leave the keyboard in the
            // composer they went to: it stayed where the drag began (the
            // file tree), so the next keys would rename or open a file.
            guarded->onDropImage = [chatOf, weakModel, weakPane](const std::vector<std::string> &encoded) {
                const auto state = chatOf();
                if (!state) return;
                for (const std::string &image : encoded) state->attachImage(image);
                const auto model = weakModel.lock();
                const auto strong = weakPane.lock();
                if (!model || !strong) return;
                if (model->activePaneID() != strong->id) model->activatePane(strong);
                state->focusComposer();
            };
            guarded->onDropPaths = [chatOf, weakModel, weakPane](const std::vector<QString> &paths) {
                const auto state = chatOf();
                const auto model = weakModel.lock();
                const auto strong = weakPane.lock();
                if (!state || !model || !strong) return;
                // As the window shows them: relative to the workspace for
                // its own files, whole for others.
                std::vector<std::string> mentioned;
                for (const QString &path : paths) mentioned.push_back(model->relativePath(path.toStdString()));
                state->insertPaths(mentioned);
                if (model->activePaneID() != strong->id) model->activatePane(strong);
                state->focusComposer();
            };
        };
        col->rebuild();
    }
}

PaneHostView *DetailView::makeHost(const Uuid &paneID, QWidget *parent)
{
    const std::shared_ptr<EditorPane> pane = m_model->panesAndTabs().pane(paneID);
    if (!pane) return nullptr;
    auto leaf = std::make_unique<Leaf>();
    auto *body = new LeafBody;
    auto *column = new EditorColumn(m_model, pane, m_factories, body);
    column->setSettings(m_settings);
    column->setDarkOverride(m_darkOverride);
    std::weak_ptr<AppModel> frames = m_model;
    column->recordFrame = [frames](const Uuid &id, const FrameRect &frame) {
        if (auto model = frames.lock()) model->panesAndTabs().setPaneWindowFrame(id, WindowRect{frame.x, frame.y, frame.width, frame.height});
    };
    if (m_factories.modeDrag) column->setModeDrag(m_factories.modeDrag);
    auto *host = new PaneHostView(body, parent);
    std::weak_ptr<AppModel> weakModel = m_model;
    std::weak_ptr<EditorPane> weakPane = pane;
    host->onActivate = [weakModel, weakPane] {
        auto model = weakModel.lock();
        auto strongPane = weakPane.lock();
        if (model && strongPane && model->activePaneID() != strongPane->id) model->activatePane(strongPane);
    };
    // A click that made the pane the active one on a part of it that takes
    // no keyboard, or a menu such a press opened that closed unused, hands
    // the keyboard to the tab it shows, as a click on the tab's title does:
    // else the keys would go on to another pane while the window acts on
    // this one.
    host->onClickLeftKeyboardOutside = [weakModel, weakPane] {
        auto model = weakModel.lock();
        auto strongPane = weakPane.lock();
        if (model && strongPane && model->activePaneID() == strongPane->id && strongPane->activeTab()) strongPane->focusActiveTab();
    };
    leaf->host = host;
    leaf->body = body;
    leaf->column = column;
    m_leaves[paneID] = std::move(leaf);
    bindPaneDrops(*host, pane);
    refreshLeaves();
    return host;
}

void DetailView::refreshLeaves()
{
    const PaneLayout &layout = m_model->layout();
    const std::vector<Uuid> top = layout.topEdgeLeafIDs();
    const std::vector<Uuid> bottom = layout.bottomEdgeLeafIDs();
    for (auto it = m_leaves.begin(); it != m_leaves.end();) {
        Leaf &leaf = *it->second;
        if (!leaf.host || !m_model->panesAndTabs().pane(it->first)) {
            it = m_leaves.erase(it);
            continue;
        }
        const Uuid &id = it->first;
        const bool chromeAtTop = std::find(top.begin(), top.end(), id) != top.end();
        const bool collapsed = m_model->collapsedPanes().contains(id);
        // The container decides which panes are too small; the model
        // learns it a turn later. Until then the container's word counts.
        const bool inert = collapsed || m_container->collapsedLeaves().contains(id);
        const bool dropTarget = m_model->panesAndTabs().paneDropTarget() && m_model->panesAndTabs().paneDropTarget()->paneID == id;
        if (leaf.column) {
            leaf.column->setChromeAtTop(chromeAtTop);
            leaf.column->setDividerBelow(std::find(bottom.begin(), bottom.end(), id) == bottom.end());
        }
        leaf.host->setInert(inert);
        if (collapsed) {
            const std::shared_ptr<EditorPane> shown = m_model->panesAndTabs().pane(id);
            if (!leaf.placeholder) {
                leaf.placeholder = new TinyPaneView(leaf.body);
                leaf.placeholder->setGeometry(leaf.body->rect());
                leaf.placeholder->show();
                // It names the pane's active tab: a tab brought forward or
                // added while the pane is collapsed (Ctrl+` onto its
                // terminal) is the one it names from then on.
                const auto follow = [placeholder = leaf.placeholder, weakPane = std::weak_ptr<EditorPane>(shown)] {
                    if (const auto pane = weakPane.lock(); pane && placeholder) placeholder->setContent(TinyPaneContent::of(*pane));
                };
                leaf.paneWatch.clear();
                leaf.paneWatch.push_back(shown->activeTabChanged.connect(follow));
                leaf.paneWatch.push_back(shown->tabsChanged.connect(follow));
                leaf.paneWatch.push_back(shown->documentChanged.connect(follow));
            }
            leaf.placeholder->setDarkOverride(m_darkOverride);
            leaf.placeholder->setContent(TinyPaneContent::of(*shown));
            leaf.placeholder->setLabelInset(chromeAtTop ? 40 : 0);
            leaf.placeholder->setLabelHidden(dropTarget);
            leaf.placeholder->raise();
        } else if (leaf.placeholder) {
            leaf.paneWatch.clear();
            delete leaf.placeholder.data();
        }
        ++it;
    }
}

void DetailView::refreshTopEdge()
{
    const size_t count = m_model->layout().topEdgeLeafIDs().size();
    if (storeIfChanged(m_topEdgeCount, count)) if (repositionTitles) repositionTitles();
}

void DetailView::reloadSettings()
{
    const EditorColumnSettings settings = EditorColumnSettings::read(m_defaults, forceBlameFlag());
    if (!storeIfChanged(m_settings, settings)) return;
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
    m_container->setGeometry(rect());
}

} // namespace tamb
