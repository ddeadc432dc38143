#include "window/view/chrome/TitleBandView.h"

#include "editor/model/EditorPane.h"
#include "foundation/view/PressDrag.h"
#include "window/root/PaneTitleRules.h"
#include "window/view/chrome/WindowServices.h"
#include "window/view/panes/PaneContainerView.h"
#include "window/view/root/DetailView.h"
#include "window/view/titles/PaneTitleView.h"
#include "workspace/AppModel.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QRegion>

#include <cmath>

namespace tamb {

TitleBandView::TitleBandView(std::shared_ptr<AppModel> model, DetailView *detail, ModeDragFactory modeDrag, QWidget *parent)
    : QWidget(parent), m_model(std::move(model)), m_detail(detail), m_modeDrag(std::move(modeDrag))
{
    setAttribute(Qt::WA_NoSystemBackground);
    m_toggle = new SidebarToggleButton(m_model, this);
    m_changed = m_model->changed.connect([this](AppModel::Property property) {
        switch (property) {
        case AppModel::Property::Layout:
        case AppModel::Property::Panes:
        case AppModel::Property::SidebarCollapsed:
        case AppModel::Property::Root:
        case AppModel::Property::CollapsedPanes:
            relayout();
            break;
        default:
            break;
        }
    });
    if (m_detail) {
        m_detail->repositionTitles = [this] { relayout(); };
        if (PaneContainerView *container = m_detail->container()) container->repositionTitles = [this] { relayout(); };
    }
    relayout();
}

TitleBandView::~TitleBandView()
{
    m_changed = Connection();
    if (m_detail) {
        m_detail->repositionTitles = nullptr;
        if (PaneContainerView *container = m_detail->container()) container->repositionTitles = nullptr;
    }
}

std::vector<double> TitleBandView::columnOrigins() const
{
    const std::vector<std::shared_ptr<EditorPane>> columns = m_model->panesAndTabs().topEdgePanes();
    std::vector<double> origins;
    PaneContainerView *container = m_detail ? m_detail->container() : nullptr;
    if (container) {
        for (size_t i = 0; i < columns.size(); ++i) {
            const std::optional<double> x = container->topEdgeLeafX(int(i), this);
            if (!x) break;
            origins.push_back(*x);
        }
    }
    // While the panes are mid-layout their hosts may be out of order: the
    // layout's fractions of the detail column place the titles instead.
    bool ordered = origins.size() == columns.size();
    for (size_t i = 1; ordered && i < origins.size(); ++i) ordered = origins[i - 1] < origins[i];
    if (ordered) return origins;
    origins.clear();
    const double detailX = m_detail ? m_detail->mapTo(parentWidget() ? parentWidget() : m_detail, QPoint(0, 0)).x() : 0;
    const double detailWidth = m_detail ? m_detail->width() : width();
    const std::vector<double> fractions = m_model->layout().topEdgeOffsets();
    for (size_t i = 0; i < columns.size(); ++i)
        origins.push_back(detailX + std::round((i < fractions.size() ? fractions[i] : 0) * detailWidth));
    return origins;
}

void TitleBandView::relayout()
{
    if (m_relaying) return;
    m_relaying = true;
    const bool hasFolder = m_model->root() != nullptr;
    const int sidebar = sidebarWidth ? sidebarWidth() : 0;
    const bool sidebarShown = hasFolder && !m_model->sidebarCollapsed() && sidebar > 0;
    // The toggle stands at the sidebar's end while it shows, at the
    // band's start while it is collapsed; only with a folder.
    m_toggle->setVisible(hasFolder);
    m_toggle->move(sidebarShown ? sidebar - 38 : 8, 5);
    // Its look follows the sidebar's state; a pass that leaves that as it
    // was (most do: every layout pass of the panes places the band again)
    // draws it no more than its move does.
    if (const bool collapsed = m_model->sidebarCollapsed(); m_toggleDrawnCollapsed != collapsed) {
        m_toggleDrawnCollapsed = collapsed;
        m_toggle->update();
    }

    const std::vector<std::shared_ptr<EditorPane>> columns = m_model->panesAndTabs().topEdgePanes();
    std::vector<double> origins = columnOrigins();
    const double right = m_detail ? m_detail->mapTo(this->parentWidget() ? parentWidget() : m_detail, QPoint(m_detail->width(), 0)).x()
                                  : width();
    const std::vector<std::shared_ptr<EditorPane>> panes = m_model->panes();
    for (size_t i = 0; i < columns.size(); ++i) {
        while (m_slots.size() <= i) {
            const size_t index = m_slots.size();
            std::weak_ptr<AppModel> weak = m_model;
            // A slot shows the pane of its column, whichever that is now.
            auto *slot = new PaneTitleView(
                m_model,
                [weak, index]() -> std::shared_ptr<EditorPane> {
                    const auto model = weak.lock();
                    if (!model) return nullptr;
                    const auto top = model->panesAndTabs().topEdgePanes();
                    return index < top.size() ? top[index] : nullptr;
                },
                PaneTitleView::Placement::Band, this);
            slot->setModeDrag(m_modeDrag);
            slot->titleBarDoubleClick = [this] { maximizeOrRestore(); };
            m_slots.push_back(slot);
        }
        PaneTitleView *slot = m_slots[i];
        if (i >= origins.size() || m_model->collapsedPanes().contains(columns[i]->id)) {
            slot->hide();
            continue;
        }
        // The first column's title starts at the sidebar toggle when the
        // sidebar is collapsed.
        double x = origins[i];
        const double next = i + 1 < origins.size() ? origins[i + 1] : right;
        if (i == 0 && hasFolder && !sidebarShown) x = std::max(x, double(m_toggle->geometry().right() + 1));
        const bool first = !panes.empty() && panes.front()->id == columns[i]->id;
        slot->setNameInset(PaneTitleRules::bandNameInset(first, m_model->sidebarCollapsed(), hasFolder));
        slot->setContainer(m_detail ? m_detail->container() : nullptr);
        slot->setGeometry(int(std::round(x)), 0, std::max(0, int(std::round(next - x))), height);
        slot->refresh();
        slot->show();
    }
    for (size_t i = columns.size(); i < m_slots.size(); ++i) m_slots[i]->hide();
    // Over the sidebar only the toggle belongs to the band: the sidebar's
    // own top stays the sidebar's.
    QRegion region(QRect(sidebarShown ? sidebar : 0, 0, std::max(0, width() - (sidebarShown ? sidebar : 0)), height));
    if (m_toggle->isVisibleTo(this)) region += m_toggle->geometry();
    setMask(region);
    raise();
    m_relaying = false;
}

std::vector<PaneTitleView *> TitleBandView::shownSlots() const
{
    std::vector<PaneTitleView *> shown;
    for (PaneTitleView *slot : m_slots)
        if (slot->isVisibleTo(this)) shown.push_back(slot);
    return shown;
}

void TitleBandView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void TitleBandView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() == Qt::LeftButton) m_pressAt = event->position();
}

void TitleBandView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressAt || !(event->buttons() & Qt::LeftButton)) return;
    if (!movedPastPressSlop(*m_pressAt, event->position())) return;
    m_pressAt.reset();
    // The empty band moves the window, as a title bar does.
    startWindowMove(this);
}

void TitleBandView::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    m_pressAt.reset();
    if (event->button() == Qt::LeftButton) maximizeOrRestore();
}

void TitleBandView::maximizeOrRestore()
{
    if (doubleClick) {
        doubleClick();
        return;
    }
    performTitleBarDoubleClick(window());
}

} // namespace tamb
