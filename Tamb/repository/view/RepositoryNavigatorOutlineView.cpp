#include "repository/view/RepositoryNavigatorOutlineView.h"

#include <QtCore/QEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QStyledItemDelegate>

#include "repository/RepositoryNode.h"

#include <algorithm>
#include <cmath>

namespace tamb {

namespace {

// Rows are 24 points tall; the cells paint them, so the delegate only
// sizes them.
class RowHeightDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return {option.rect.width(), RepositoryNavigatorCell::rowHeight};
    }
};

} // namespace

RepositoryNavigatorOutlineView::RepositoryNavigatorOutlineView(QWidget *parent)
    : QTreeWidget(parent), m_fonts(RepositoryNavigatorCell::Fonts::from(font()))
{
    setHeaderHidden(true);
    setIndentation(0);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemDelegate(new RowHeightDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setAnimated(true);
}

int RepositoryNavigatorOutlineView::depthOf(const QTreeWidgetItem *item)
{
    int depth = 0;
    for (const QTreeWidgetItem *up = item ? item->parent() : nullptr; up; up = up->parent()) ++depth;
    return depth;
}

double RepositoryNavigatorOutlineView::topInsetFor(double firstRowBaseline, const QFont &rowFont)
{
    const QFontMetricsF metrics(rowFont);
    const double line = std::ceil(metrics.ascent() + metrics.descent());
    return std::max(0.0, firstRowBaseline - (metrics.ascent() + (RepositoryNavigatorCell::rowHeight - line) * 0.5));
}

void RepositoryNavigatorOutlineView::setFirstRowBaseline(double baseline)
{
    m_firstRowBaseline = baseline;
    updateGeometries();
}

void RepositoryNavigatorOutlineView::updateGeometries()
{
    QTreeWidget::updateGeometries();
    const int inset = m_firstRowBaseline ? int(std::lround(topInsetFor(*m_firstRowBaseline, m_fonts.row))) : 0;
    m_topInset = inset;
    if (viewportMargins().top() != inset) setViewportMargins(0, inset, 0, 0);
}

void RepositoryNavigatorOutlineView::setContextItem(QTreeWidgetItem *item)
{
    const RepositoryNode *node = item && nodeOf ? nodeOf(item) : nullptr;
    std::string id = node ? node->id : std::string();
    if (id == m_contextID) return;
    m_contextID = std::move(id);
    viewport()->update();
}

RepositoryNavigatorCell RepositoryNavigatorOutlineView::cellFor(QTreeWidgetItem *item) const
{
    RepositoryNavigatorCell cell;
    cell.node = item && nodeOf ? nodeOf(item) : nullptr;
    cell.depth = depthOf(item);
    cell.isCollapsed = item && !item->isExpanded();
    cell.isSelected = item && item->isSelected();
    cell.isFocusedSelection = hasFocus() && isActiveWindow();
    cell.showsContextOutline = cell.node && !m_contextID.empty() && cell.node->id == m_contextID;
    return cell;
}

void RepositoryNavigatorOutlineView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QTreeWidgetItem *item = itemFromIndex(index);
    // A row with a widget of its own (the naming row) shows that widget.
    if (!item || itemWidget(item, 0)) return;
    cellFor(item).draw(*painter, QRectF(0, option.rect.top(), viewport()->width(), option.rect.height()), m_fonts, palette());
}

void RepositoryNavigatorOutlineView::focusInEvent(QFocusEvent *event)
{
    QTreeWidget::focusInEvent(event);
    viewport()->update();
}

void RepositoryNavigatorOutlineView::focusOutEvent(QFocusEvent *event)
{
    QTreeWidget::focusOutEvent(event);
    viewport()->update();
}

void RepositoryNavigatorOutlineView::changeEvent(QEvent *event)
{
    QTreeWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) m_fonts = RepositoryNavigatorCell::Fonts::from(font());
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::PaletteChange) viewport()->update();
}

bool RepositoryNavigatorOutlineView::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) viewport()->update();
    return QTreeWidget::event(event);
}

} // namespace tamb
