#include "window/view/root/EditorSplit.h"

#include <QtWidgets/QApplication>

#include "window/view/root/DetailView.h"
#include "window/view/root/SidebarView.h"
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

    std::weak_ptr<AppModel> weak = m_model;
    m_model->setSplitController(this);
    // A window opened on a file alone may have collapsed its sidebar before
    // the split existed.
    if (m_model->sidebarCollapsed()) setSizes({0, std::max(1, width())});
    // A drag on the divider.
    connect(this, &QSplitter::splitterMoved, this, [this, weak] {
        auto model = weak.lock();
        if (!model) return;
        const int width = sizes().value(0);
        if (width > 0) m_sidebarWidth = width;
        model->sidebarLayoutChanged();
    });
}

EditorSplit::~EditorSplit()
{
    if (m_model->splitController() == this) m_model->setSplitController(nullptr);
}

void EditorSplit::setSidebarCollapsed(bool collapsed)
{
    const bool before = sidebarCollapsed();
    const int total = std::max(width(), m_sidebarWidth + 1);
    if (collapsed) setSizes({0, total});
    else setSizes({m_sidebarWidth, std::max(1, total - m_sidebarWidth)});
    if (before != sidebarCollapsed()) m_model->sidebarLayoutChanged();
    m_model->setSidebarCollapsed(collapsed);
}

bool EditorSplit::sidebarCollapsed() const { return sizes().value(0) == 0; }

void EditorSplit::placeDivider(double width)
{
    m_sidebarWidth = std::max(1, int(width));
    if (sidebarCollapsed()) return;
    const int before = sizes().value(0);
    setSizes({m_sidebarWidth, std::max(1, this->width() - m_sidebarWidth)});
    if (sizes().value(0) != before) m_model->sidebarLayoutChanged();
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
    return focus && m_sidebar && (focus == m_sidebar || m_sidebar->isAncestorOf(focus));
}

} // namespace tamb
