#include "window/view/root/EditorSplit.h"

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QSplitterHandle>

#include "window/view/root/DetailView.h"
#include "window/view/root/SidebarView.h"
#include "editor/model/EditorPane.h"
#include "workspace-tools/FileNode.h"
#include "workspace/AppModel.h"

namespace tamb {

EditorSplit::EditorSplit(std::shared_ptr<AppModel> model, SidebarView *sidebar, DetailView *detail, QWidget *parent)
    : QSplitter(Qt::Horizontal, parent), m_model(std::move(model)), m_sidebar(sidebar), m_detail(detail)
{
    setChildrenCollapsible(true);
    setHandleWidth(1);
    addWidget(m_sidebar);
    addWidget(m_detail);
    setCollapsible(0, true);
    setCollapsible(1, false);
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    setSizes({m_sidebarWidth, std::max(1, width() - m_sidebarWidth)});

    m_sidebar->setMinimumWidth(minimumSidebarWidth);
    m_sidebar->setMaximumWidth(maximumSidebarWidth);
    if (QSplitterHandle *divider = handle(1)) divider->installEventFilter(this);
    std::weak_ptr<AppModel> weak = m_model;
    m_model->sidebar().setSplitController(this);
    std::weak_ptr<EditorSplit *> self = m_self;
    m_model->hooks.syncSidebarPresence = [self] {
        if (const auto split = self.lock()) (*split)->syncSidebarItem();
    };
    syncSidebarItem();
    // A window opened on a file alone may have collapsed its sidebar before
    // the split existed.
    if (m_model->sidebarCollapsed()) setSizes({0, std::max(1, width())});
    // A drag on the divider.
    connect(this, &QSplitter::splitterMoved, this, [this, weak] {
        auto model = weak.lock();
        if (!model) return;
        const int width = sizes().value(0);
        if (width > 0) m_sidebarWidth = width;
        model->sidebar().sidebarLayoutChanged();
        const bool collapsed = sidebarCollapsed();
        if (collapsed && !m_wasCollapsed) scheduleFocusHandOff(20);
        m_wasCollapsed = collapsed;
    });
    m_wasCollapsed = sidebarCollapsed();
}

bool EditorSplit::hasSidebarItem() const { return m_sidebar && m_model->root() != nullptr; }

void EditorSplit::syncSidebarItem()
{
    if (!m_sidebar) return;
    m_sidebar->setVisible(m_model->root() != nullptr);
}

void EditorSplit::resetSidebarWidth()
{
    if (!hasSidebarItem()) return;
    m_sidebarWidth = standardSidebarWidth;
    setSizes({standardSidebarWidth, std::max(1, width() - standardSidebarWidth)});
    m_model->sidebar().sidebarLayoutChanged();
}

void EditorSplit::paintEvent(QPaintEvent *event)
{
    if (frameShape() == QFrame::NoFrame) return;
    QSplitter::paintEvent(event);
}

bool EditorSplit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == handle(1) && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && !sidebarCollapsed()) {
        resetSidebarWidth();
        return true;
    }
    return QSplitter::eventFilter(watched, event);
}

void EditorSplit::scheduleFocusHandOff(int retries)
{
    std::weak_ptr<EditorSplit *> self = m_self;
    QTimer::singleShot(20, this, [self, retries] {
        if (const auto split = self.lock()) (*split)->handOffFocus(retries);
    });
}

// A collapsed sidebar keeps no keyboard: a column of no width would hold
// it unseen, so the editor takes it, as it does when the focus sits outside
// the split. Focus elsewhere in the panes stays. An editor not ready yet is
// asked again 0.02 s later, 20 times at most.
void EditorSplit::handOffFocus(int retries)
{
    if (!window()) return;
    QWidget *focus = QApplication::focusWidget();
    const bool inPanes = focus && m_detail && m_detail->isAncestorOf(focus);
    if (inPanes) return;
    const std::shared_ptr<EditorPane> pane = m_model->activeDocumentPane();
    if (pane && pane->focusEditor) {
        pane->focusEditor();
        return;
    }
    if (retries > 0) scheduleFocusHandOff(retries - 1);
}

EditorSplit::~EditorSplit()
{
    if (m_model->sidebar().splitController() == this) m_model->sidebar().setSplitController(nullptr);
    m_model->hooks.syncSidebarPresence = nullptr;
}

void EditorSplit::setSidebarCollapsed(bool collapsed)
{
    const bool before = sidebarCollapsed();
    const int total = std::max(width(), m_sidebarWidth + 1);
    if (collapsed) setSizes({0, total});
    else setSizes({m_sidebarWidth, std::max(1, total - m_sidebarWidth)});
    if (before != sidebarCollapsed()) m_model->sidebar().sidebarLayoutChanged();
    m_model->setSidebarCollapsed(collapsed);
    if (collapsed && !before) scheduleFocusHandOff(20);
    m_wasCollapsed = sidebarCollapsed();
}

bool EditorSplit::sidebarCollapsed() const { return sizes().value(0) == 0; }

void EditorSplit::placeDivider(double width)
{
    m_sidebarWidth = std::max(1, int(width));
    if (sidebarCollapsed()) return;
    const int before = sizes().value(0);
    setSizes({m_sidebarWidth, std::max(1, this->width() - m_sidebarWidth)});
    if (sizes().value(0) != before) m_model->sidebar().sidebarLayoutChanged();
}

void EditorSplit::layoutNow()
{
    // QSplitter applies sizes as they are set; a pending layout of the
    // columns' own contents is brought forward.
    if (m_sidebar) m_sidebar->updateGeometry();
    refresh();
}

void EditorSplit::toggleSidebar() { setSidebarCollapsed(!sidebarCollapsed()); }

bool EditorSplit::sidebarHasFocus() const
{
    QWidget *focus = QApplication::focusWidget();
    // A question over the window (Move to Trash, a discard) holds the
    // keyboard for a moment; it goes back to the window's own holder when
    // the question goes, so that is the one asked about.
    if (m_sidebar && (!focus || focus->window() != m_sidebar->window())) focus = m_sidebar->window()->focusWidget();
    return focus && m_sidebar && (focus == m_sidebar || m_sidebar->isAncestorOf(focus));
}

} // namespace tamb
