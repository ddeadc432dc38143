#include "window/view/root/EditorColumn.h"

#include <algorithm>

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "editor/model/TabContent.h"
#include "editor/find/view/PaneFindOverlay.h"
#include "foundation/ChangedField.h"
#include "window/root/EditorColumnMetrics.h"
#include "window/root/PaneActivity.h"
#include "window/root/PaneTitleRules.h"
#include "window/tabs/TabBarRules.h"
#include "window/view/root/TambMarkView.h"
#include "look/palette/EditorPalette.h"
#include "look/palette/WindowCanvas.h"
#include "window/view/root/WindowFrameReader.h"
#include "foundation/view/WindowGround.h"
#include "editor/view/DocMenu.h"
#include "window/view/panes/OuterDropPreviewView.h"
#include "window/view/tabs/TabBarView.h"
#include "window/view/titles/PaneTitleView.h"
#include "window/view/titles/TopBarScrim.h"
#include "workspace/AppModel.h"
#include "workspace/WorkspaceFeatures.h"


namespace tamb {

namespace {

bool isPreviewing(const EditorPane &pane, const EditorTab *tab)
{
    if (!tab || tab->kind != TabKind::Document || !tab->previewing || pane.isBinary()) return false;
    const std::optional<std::string> url = pane.urlForTab(*tab);
    return url && previewKind(*url) != 2;
}

// A veil of the window's canvas over content, letting clicks through: `alpha`
// of canvas over the content looks as the content drawn at 1 - `alpha` over
// the canvas, without an opacity effect, under which Qt leaves the content's
// own opaque children unpainted beneath and a partial repaint blends into
// stale pixels.
void syncVeil(QWidget *&veil, QWidget *parent, std::optional<double> alpha, bool dark)
{
    if (!alpha || *alpha <= 0) {
        delete veil;
        veil = nullptr;
        return;
    }
    if (!veil) {
        veil = new QWidget(parent);
        veil->setAttribute(Qt::WA_TransparentForMouseEvents);
        veil->setAutoFillBackground(true);
    }
    QColor colour = EditorPalette::background(dark);
    colour.setAlphaF(float(*alpha));
    QPalette colours = veil->palette();
    colours.setColor(QPalette::Window, colour);
    veil->setPalette(colours);
    veil->show();
}

} // namespace

EditorColumn::EditorColumn(std::shared_ptr<AppModel> model, std::shared_ptr<EditorPane> pane, PaneContentFactories factories,
                           QWidget *parent)
    : QWidget(parent), m_model(std::move(model)), m_pane(std::move(pane)), m_factories(std::move(factories))
{
    WindowGround::stand(*this);
    // What the window's report names when the empty pane holds the keyboard.
    setObjectName(QStringLiteral("paneColumn"));
    m_frameReader = new WindowFrameReader(this);
    m_findOverlay = std::make_unique<PaneFindOverlay>(m_pane->find, this);
    m_frameReader->setOnChange([this](const FrameRect &frame) {
        if (recordFrame) recordFrame(m_pane->id, frame);
    });
    m_modelChanged = m_model->changed.connect([this](AppModel::Property property) {
        switch (property) {
        case AppModel::Property::Panes:
        case AppModel::Property::ActivePaneID:
        case AppModel::Property::ActiveDocumentPaneID:
        case AppModel::Property::Layout:
        case AppModel::Property::LaunchOpenSettled:
            rebuild();
            break;
        case AppModel::Property::PaneDropTarget:
        case AppModel::Property::SidebarCollapsed:
            syncDropPreview();
            break;
        default:
            break;
        }
    });
    m_tabsChanged = m_pane->tabsChanged.connect([this] { rebuild(); });
    m_activeTabChanged = m_pane->activeTabChanged.connect([this] { rebuild(); });
    m_documentChanged = m_pane->documentChanged.connect([this] { documentChanged(); });
    rebuild();
}

EditorColumn::~EditorColumn() = default;

void EditorColumn::setChromeAtTop(bool chromeAtTop)
{
    if (storeIfChanged(m_chromeAtTop, chromeAtTop)) rebuild();
}

void EditorColumn::setBottomInset(double inset)
{
    if (storeIfChanged(m_bottomInset, inset)) rebuild();
}

void EditorColumn::setDividerBelow(bool dividerBelow)
{
    if (storeIfChanged(m_dividerBelow, dividerBelow)) rebuild();
}

void EditorColumn::setSettings(const EditorColumnSettings &settings)
{
    if (storeIfChanged(m_settings, settings)) rebuild();
}

void EditorColumn::setDarkOverride(std::optional<bool> dark)
{
    m_darkOverride = dark;
    rebuild();
}

bool EditorColumn::dark() const { return m_darkOverride.value_or(isDarkScheme(*this)); }

double EditorColumn::topInset() const
{
    return EditorColumnMetrics::contentTopInset(m_chromeAtTop, m_pane->activeTab() != nullptr, int(m_pane->tabs().size()));
}

std::vector<EditorColumn::Layer> EditorColumn::layers() const { return m_layers; }

double EditorColumn::contentOpacity() const { return m_content && m_dimVeil ? m_contentOpacity : 1.0; }

PaneContentRequest EditorColumn::request() const
{
    PaneContentRequest request;
    request.model = m_model;
    request.pane = m_pane;
    request.tab = m_pane->activeTab();
    request.dark = dark();
    request.topInset = topInset();
    request.bottomInset = m_bottomInset;
    request.dividerBelow = m_dividerBelow;
    request.settings = m_settings;
    return request;
}

const PaneContentKind *EditorColumn::kindFor(Layer layer) const
{
    switch (layer) {
    case Layer::Document: return &m_factories.document;
    case Layer::Preview: return &m_factories.preview;
    case Layer::Terminal: return &m_factories.terminal;
    case Layer::Chat: return &m_factories.chat;
    case Layer::Diff: return &m_factories.diff;
    case Layer::Binary: return &m_factories.binary;
    case Layer::EmptyMark: return nullptr;
    }
    return nullptr;
}

EditorColumn::ShownDocument EditorColumn::shownDocument() const
{
    const std::shared_ptr<EditorTab> tab = m_pane->activeTab();
    ShownDocument shown;
    if (tab) shown.tab = tab->id;
    shown.hasDocument = m_pane->hasDocument();
    shown.documentActive = m_pane->isDocumentActive();
    shown.binary = m_pane->isBinary();
    shown.previewing = isPreviewing(*m_pane, tab.get());
    shown.openedURL = m_pane->openedURL();
    return shown;
}

void EditorColumn::documentChanged()
{
    // A typed key changes the document's text, which the editor follows on
    // its own; content that shows the text otherwise (the read-only view)
    // is brought up to date.
    if (m_shownDocument && *m_shownDocument == shownDocument()) {
        const PaneContentKind *kind = m_contentKey ? kindFor(m_contentKey->layer) : nullptr;
        if (!m_content || !kind || !kind->followsDocument || !kind->refresh) return;
        kind->refresh(m_content, request());
        return;
    }
    rebuild();
}

void EditorColumn::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_builtDark && *m_builtDark != dark()) rebuild();
}

void EditorColumn::rebuild()
{
    ++m_rebuilds;
    m_builtDark = dark();
    m_shownDocument = shownDocument();
    const std::shared_ptr<EditorTab> tab = m_pane->activeTab();
    const bool previewing = isPreviewing(*m_pane, tab.get());
    if (tab != m_observedTab.lock()) {
        m_observedTab = tab;
        m_tabChanged = tab ? tab->changed.connect([this] {
            if (m_shownDocument && m_shownDocument->previewing != isPreviewing(*m_pane, m_pane->activeTab().get())) rebuild();
        })
                           : Connection();
    }
    std::optional<ContentKey> wanted;
    if (tab) {
        switch (tab->kind) {
        case TabKind::Document:
            wanted = previewing ? ContentKey{Layer::Preview, tab->id, m_pane->previewKind(*tab)} : ContentKey{Layer::Document, m_pane->id};
            break;
        case TabKind::Terminal:
            if (tab->terminalSession) wanted = ContentKey{Layer::Terminal, tab->id};
            break;
        case TabKind::Assistant:
            // A chat tab restored without its chat gets one the first time
            // it is shown; it stays with the tab after.
            if (!tab->assistantState && m_model->chats) tab->assistantState = m_model->chats->newChat();
            wanted = ContentKey{Layer::Chat, tab->id};
            break;
        case TabKind::Diff: wanted = ContentKey{Layer::Diff, tab->id}; break;
        }
    }

    const PaneContentRequest current = request();
    if (wanted != m_contentKey) {
        // The outgoing content is taken out before it goes: its teardown
        // hands its last edits to the pane, whose observers can come back
        // here, and must find it already gone rather than free it twice.
        QWidget *outgoing = std::exchange(m_content, nullptr);
        const bool outgoingChat = m_contentKey && m_contentKey->layer == Layer::Chat;
        m_contentKey = wanted;
        if (outgoing && outgoingChat) {
            // A chat goes once the event that asked for the change is over:
            // an entry of a menu its transcript shows (Open in Editor, a
            // link) lands here while that menu's own event loop still runs
            // inside the chat's widgets.
            // Hidden with the keyboard, it would hand the keyboard on to the
            // next widget of the window's chain, another pane's chat, say,
            // whose composer makes its own pane the active one: this pane
            // keeps it for its new content instead.
            if (QWidget *focus = QApplication::focusWidget(); focus && outgoing->isAncestorOf(focus)) keepKeyboardForNewContent();
            outgoing->hide();
            outgoing->deleteLater();
        } else {
            delete outgoing;
        }
        if (wanted) {
            const PaneContentKind *kind = kindFor(wanted->layer);
            if (kind && kind->make) m_content = kind->make(current, this);
            if (m_content) m_content->show();
            if (m_content && wanted->layer == Layer::Chat && tab->assistantState) tab->assistantState->screenShown();
        }
    } else if (m_content && wanted) {
        const PaneContentKind *kind = kindFor(wanted->layer);
        if (kind && kind->refresh) kind->refresh(m_content, current);
    }

    m_layers.clear();
    if (m_contentKey && m_content) m_layers.push_back(m_contentKey->layer);
    if (!tab) {
        syncEmptyPaneKeyboard(m_model->panes().size() > 1);
    } else {
        setFocusPolicy(Qt::NoFocus);
        // The empty pane that held the keyboard shows a tab now.
        if (QApplication::focusWidget() == this) passKeyboardToContentLater();
    }

    // The binary-file view lies over the document editor and hides it.
    const bool binary = m_pane->isBinary() && m_pane->isDocumentActive() && !previewing;
    // A file that turns binary on disk (or text again) while the keyboard
    // is in this pane: the keys go to the view that now shows it, not to
    // the editor hidden beneath, whose text is no longer the file's, nor to
    // nothing once the binary view is gone.
    QWidget *keys = QApplication::focusWidget();
    if (binary && !m_binary) {
        m_binary = m_factories.binary.make ? m_factories.binary.make(current, this) : nullptr;
        if (m_binary) m_binary->show();
        if (m_binary && keys && isAncestorOf(keys)) m_pane->focusActiveTab();
    } else if (!binary && m_binary) {
        const bool binaryHadKeys = keys && (keys == m_binary || m_binary->isAncestorOf(keys));
        delete m_binary;
        m_binary = nullptr;
        if (binaryHadKeys && m_pane->isDocumentActive()) m_pane->focusActiveTab();
    } else if (m_binary && m_factories.binary.refresh) {
        m_factories.binary.refresh(m_binary, current);
    }

    EditorColumnMetrics::MarkInputs mark;
    mark.hasDocument = m_pane->hasDocument();
    mark.isDocumentActive = m_pane->isDocumentActive();
    mark.previewing = previewing;
    mark.launchOpenSettled = m_model->launchOpenSettled();
    mark.paneCount = int(m_model->panes().size());
    const bool showsMark = EditorColumnMetrics::showsEmptyMark(mark);
    if (showsMark) {
        if (!m_mark) m_mark = new EmptyWindowMarkView(this);
        m_mark->setDarkOverride(dark());
        m_mark->setInsets(topInset(), m_bottomInset);
        m_mark->show();
        m_layers.push_back(Layer::EmptyMark);
    } else if (m_mark) {
        delete m_mark;
        m_mark = nullptr;
    }
    if (m_binary) m_layers.push_back(Layer::Binary);

    // Inactive panes: dimmed editor, preview and diff content; a scrim over
    // a terminal that lets the clicks through.
    const double opacity = PaneActivity::focusOpacity(m_model->activePaneID(), m_pane->id);
    const bool dims = m_contentKey && (m_contentKey->layer == Layer::Document || m_contentKey->layer == Layer::Preview ||
                                       m_contentKey->layer == Layer::Diff);
    m_contentOpacity = dims ? opacity : 1.0;
    syncVeil(m_dimVeil, this, dims && opacity < 1 ? std::optional<double>(1 - opacity) : std::nullopt, dark());
    const std::optional<double> scrim = m_contentKey && m_contentKey->layer == Layer::Terminal
                                            ? PaneActivity::scrimOpacity(m_model->activePaneID(), m_pane->id)
                                            : std::nullopt;
    syncVeil(m_scrim, this, scrim, dark());
    syncCornerPills();
    syncTitleChrome();
    syncTabBar();
    // The find bar shows over anything that can be searched: a terminal, a
    // chat, a diff, or a document that is not binary.
    const bool searchable = tab && (tab->kind != TabKind::Document || !m_pane->isBinary());
    m_findOverlay->setSearchable(searchable);
    m_findOverlay->setInsets(topInset(), m_bottomInset);
    placeLayers();
}

// A pane with no tab beside others has no content to hold the keyboard, so
// it holds it itself (a click into it, a split of a document no second view
// can follow, the next pane's key): the keys go where the user looks, the
// next Ctrl+N or Quick Open fills this pane, and a typed key lands nowhere.
// Its editor's place is its own: the pane's call for its editor comes here
// until an editor stands again and takes the call back. The only pane of a
// window, empty, leaves the keyboard to the sidebar, as a window without a
// document does. With content, a click on a part of it that takes no
// keyboard leaves the keyboard where it was.
void EditorColumn::syncEmptyPaneKeyboard(bool besideOthers)
{
    setFocusPolicy(besideOthers ? Qt::ClickFocus : Qt::NoFocus);
    if (!besideOthers) {
        m_pane->focusEditor = nullptr;
        return;
    }
    QPointer<EditorColumn> self = this;
    m_pane->focusEditor = [self] {
        if (self && self->window()) self->setFocus(Qt::OtherFocusReason);
    };
}

void EditorColumn::keepKeyboardForNewContent() { setFocus(Qt::OtherFocusReason); }

// Given the keyboard while it shows a tab (kept while its content changed,
// handed back by a popup that closed over it), or holding it as its tab
// comes, the column passes it on to what the tab shows once the change is
// over, unless something took it meanwhile.
void EditorColumn::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    if (m_pane->activeTab()) passKeyboardToContentLater();
}

void EditorColumn::passKeyboardToContentLater()
{
    QTimer::singleShot(0, this, [this] {
        if (QApplication::focusWidget() == this && m_pane->activeTab() && m_model->activePane() == m_pane) m_pane->focusActiveTab();
    });
}

// The warning pill on the active pane, the status pills on the pane of the
// active document; the row goes when the pane shows neither.
void EditorColumn::syncCornerPills()
{
    const PaneActivity::CornerPills shows = PaneActivity::cornerPills(
        m_pane->id, m_pane->isDocumentActive(), m_model->activePaneID(), m_model->activeDocumentPaneID());
    const PaneCornerPillsKind &kind = m_factories.cornerPills;
    if (!shows.any() || !kind.make) {
        delete m_cornerPills;
        m_cornerPills = nullptr;
        return;
    }
    const PaneCornerPillsRequest request{m_model, m_pane, m_bottomInset, shows.showsLSP, shows.showsWarning};
    if (!m_cornerPills) {
        m_cornerPills = kind.make(request, this);
        if (m_cornerPills) m_cornerPills->show();
    } else if (kind.refresh) {
        kind.refresh(m_cornerPills, request);
    }
}

PaneTitleView *EditorColumn::titleStrip() const
{
    return m_title && m_title->isVisibleTo(this) ? m_title : nullptr;
}

void EditorColumn::setModeDrag(ModeDragFactory factory)
{
    if (!m_title) {
        std::weak_ptr<EditorPane> pane = m_pane;
        m_title = new PaneTitleView(m_model, [pane] { return pane.lock(); }, PaneTitleView::Placement::Strip, this);
        m_title->hide();
    }
    m_title->setModeDrag(std::move(factory));
}

// The band behind the pane's top chrome, the lower pane's own title, and
// the split zones of content that takes no drops itself.
void EditorColumn::syncTitleChrome()
{
    const std::shared_ptr<EditorTab> tab = m_pane->activeTab();
    const double strip = EditorColumnMetrics::stripInset(m_chromeAtTop, tab != nullptr);
    if (strip > 0) {
        if (!m_topScrim) m_topScrim = new TopBarScrim(m_model, m_pane, this);
        m_topScrim->setDarkOverride(m_darkOverride);
        m_topScrim->setDraggableHeight(m_chromeAtTop && m_pane->tabs().size() <= 1 ? 52 : strip);
        m_topScrim->show();
    } else if (m_topScrim) {
        m_topScrim->hide();
    }
    if (EditorColumnMetrics::showsOwnTitle(m_chromeAtTop, tab != nullptr)) {
        if (!m_title) {
            std::weak_ptr<EditorPane> pane = m_pane;
            m_title = new PaneTitleView(m_model, [pane] { return pane.lock(); }, PaneTitleView::Placement::Strip, this);
        }
        m_title->refresh();
        m_title->show();
    } else if (m_title) {
        m_title->hide();
    }
    const bool previewing = isPreviewing(*m_pane, tab.get());
    const bool zonesOn = !tab || previewing || tab->kind == TabKind::Assistant || tab->kind == TabKind::Terminal;
    // The split limits change as panes come and go: told on every rebuild.
    if (setSplitZones)
        setSplitZones(zonesOn, tab && tab->kind == TabKind::Terminal,
                      tab && tab->kind == TabKind::Assistant ? tab : std::shared_ptr<EditorTab>());
}

// The preview of a drop on this pane, over every other layer and the
// whole column: a target naming an outer node is the container's to show.
void EditorColumn::syncDropPreview()
{
    const std::optional<PaneDropTarget> target = m_model->panesAndTabs().paneDropTarget();
    const bool shown = target && target->paneID == m_pane->id && !target->outerNode;
    if (!shown && !m_dropPreview) return;
    if (!m_dropPreview) {
        m_dropPreview = new OuterDropPreviewView(this, false);
        m_dropPreview->setObjectName(QStringLiteral("paneDropPreview"));
        m_dropPreview->setGeometry(rect());
        m_dropPreview->show();
    }
    if (!shown) {
        m_dropPreview->setContent(std::nullopt, false);
        return;
    }
    const std::vector<Uuid> leading = m_model->layout().leadingEdgeLeafIDs();
    const bool fades = !m_model->sidebarCollapsed() && std::find(leading.begin(), leading.end(), m_pane->id) != leading.end();
    m_dropPreview->setGeometry(rect());
    m_dropPreview->raise();
    m_dropPreview->setContent(target->zone, fades);
}

TabBarView *EditorColumn::tabBar() const { return m_tabBar && m_tabBar->isVisibleTo(this) ? m_tabBar : nullptr; }

// The bar comes with a second tab and goes (hidden, keeping its state for a
// drag on its way) when one is left.
void EditorColumn::syncTabBar()
{
    const bool multiTab = m_pane->tabs().size() > 1;
    if (!multiTab) {
        if (m_tabBar) m_tabBar->hide();
        return;
    }
    if (!m_tabBar) {
        TabBarView::Services services;
        std::weak_ptr<AppModel> model = m_model;
        std::weak_ptr<EditorPane> pane = m_pane;
        services.tabMenu = [model, pane](const std::shared_ptr<EditorTab> &tab, QWidget *parent) -> QMenu * {
            const auto strongModel = model.lock();
            const auto strongPane = pane.lock();
            if (!strongModel || !strongPane) return nullptr;
            return makeDocMenu(strongModel->panesAndTabs().tabMenuEntries(strongPane, tab, true), parent);
        };
        m_tabBar = new TabBarView(m_model, m_pane, services, this);
    }
    m_tabBar->setDarkOverride(m_darkOverride);
    m_tabBar->show();
}

void EditorColumn::placeLayers()
{
    m_frameReader->setGeometry(rect());
    m_frameReader->lower();
    // Content views draw their own inset when they know one (the terminal);
    // the others start below the chrome.
    const int top = int(topInset());
    const QRect below(0, top, width(), std::max(0, height() - top - int(m_bottomInset)));
    // The layers over the frame reader, bottom to top; raised only when
    // they do not stand so already (a rebuild comes with every key in some
    // documents, and a raise that reorders draws the whole layer).
    std::vector<QWidget *> front;
    // The document editor reaches up under the pane's top band: its text
    // starts below the band and scrolls on under it.
    const QRect underBand(0, 0, width(), std::max(0, height() - int(m_bottomInset)));
    if (m_content) {
        const Layer layer = m_contentKey ? m_contentKey->layer : Layer::Document;
        m_content->setGeometry(layer == Layer::Terminal ? rect() : layer == Layer::Document ? underBand : below);
        front.push_back(m_content);
    }
    if (m_scrim) {
        m_scrim->setGeometry(rect());
        front.push_back(m_scrim);
    }
    if (m_dimVeil && m_content) {
        m_dimVeil->setGeometry(m_content->geometry());
        front.push_back(m_dimVeil);
    }
    if (m_mark) {
        m_mark->setGeometry(rect());
        front.push_back(m_mark);
    }
    if (m_binary) {
        m_binary->setGeometry(below);
        front.push_back(m_binary);
    }
    const double stripInset = EditorColumnMetrics::stripInset(m_chromeAtTop, m_pane->activeTab() != nullptr);
    if (m_topScrim) {
        m_topScrim->setGeometry(0, 0, width(), stripInset > 0 ? std::max(0, top - 6) : 0);
        front.push_back(m_topScrim);
    }
    if (m_title) {
        m_title->setGeometry(0, 0, width(), int(PaneTitleRules::stripHeight));
        front.push_back(m_title);
    }
    if (m_tabBar) {
        const double strip = stripInset;
        m_tabBar->setGeometry(0, int(strip), width(), int(TabBarRules::bandHeight));
        front.push_back(m_tabBar);
    }
    if (m_cornerPills) {
        m_cornerPills->setGeometry(rect());
        front.push_back(m_cornerPills);
    }
    for (QWidget *widget : m_findOverlay->frontWidgets()) front.push_back(widget);
    if (m_dropPreview) {
        m_dropPreview->setGeometry(rect());
        front.push_back(m_dropPreview);
    }
    raiseInOrder(front);
    m_findOverlay->place();
    m_frameReader->report();
}

std::optional<std::string> activeFileURL(const EditorPane &pane)
{
    const std::shared_ptr<EditorTab> tab = pane.activeTab();
    if (!tab) return std::nullopt;
    if (std::optional<std::string> url = pane.urlForTab(*tab)) return url;
    return tab->fileURL();
}

void EditorColumn::paintEvent(QPaintEvent *event) { WindowGround::paint(*this, event->region()); }

void EditorColumn::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeLayers();
}

} // namespace tamb
