#include "window/view/root/EditorSplit.h"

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
    m_model->hooks.setSidebarCollapsed = [this](bool collapsed) { setSidebarCollapsed(collapsed); };
    m_model->hooks.setSidebarWidth = [this](double width) { setSidebarWidth(width); };
    connect(this, &QSplitter::splitterMoved, this, [this, weak] {
        auto model = weak.lock();
        if (!model) return;
        const int width = sizes().value(0);
        if (width > 0) m_sidebarWidth = width;
        model->setSidebarCollapsed(width == 0);
        model->saveSidebarLayout();
    });
}

EditorSplit::~EditorSplit()
{
    m_model->hooks.setSidebarCollapsed = nullptr;
    m_model->hooks.setSidebarWidth = nullptr;
}

void EditorSplit::setSidebarCollapsed(bool collapsed)
{
    const int total = std::max(width(), m_sidebarWidth + 1);
    if (collapsed) setSizes({0, total});
    else setSizes({m_sidebarWidth, std::max(1, total - m_sidebarWidth)});
    m_model->setSidebarCollapsed(collapsed);
}

bool EditorSplit::sidebarCollapsed() const { return sizes().value(0) == 0; }

void EditorSplit::setSidebarWidth(double width)
{
    m_sidebarWidth = std::max(1, int(width));
    if (!sidebarCollapsed()) setSizes({m_sidebarWidth, std::max(1, this->width() - m_sidebarWidth)});
}

} // namespace tamb
