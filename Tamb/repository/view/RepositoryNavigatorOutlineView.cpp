/*
 * A tree list that shows nodes it does not own, built on an item model whose row 0 is a blank
 * spacer above the owner's rows. Top-level positions taken and returned here count from the first
 * real row, so they are shifted by one against the model's, and lookups turn the spacer into null.
 * To paint, the view builds a cell from an item's node plus the current selection, focus and fold,
 * and lets the cell draw the row. State that such a cell reads must ask for a repaint when it
 * changes. The spacer has to exist before its inset is applied, both at construction and after a
 * clear.
 */
#include "repository/view/RepositoryNavigatorOutlineView.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyledItemDelegate>

#include "foundation/ChangedField.h"
#include "repository/RepositoryNode.h"

#include <algorithm>
#include <cmath>

namespace tamb {

namespace {

// Rows are 24 points tall, the room above them too (most of it out of
// sight): rows of one height cost a tree of thousands no measuring. The
// cells paint the rows, so the delegate only sizes them.
class RowHeightDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return {option.rect.width(), RepositoryNavigatorCell::rowHeight};
    }
};

} // namespace

// Null until the item is in a model, so fold and visibility calls on a detached item do nothing
// and read as false. Insert an item first, then expand or hide it.
RepositoryNavigatorOutlineView *RepositoryNavigatorOutlineView::Item::view() const
{
    return model() ? static_cast<RepositoryNavigatorOutlineView *>(model()->parent()) : nullptr;
}

bool RepositoryNavigatorOutlineView::Item::isExpanded() const
{
    const RepositoryNavigatorOutlineView *shown = view();
    return shown && shown->isExpanded(index());
}

void RepositoryNavigatorOutlineView::Item::setExpanded(bool open)
{
    if (RepositoryNavigatorOutlineView *shown = view()) shown->setExpanded(index(), open);
}

bool RepositoryNavigatorOutlineView::Item::isHidden() const
{
    const RepositoryNavigatorOutlineView *shown = view();
    return shown && shown->isRowHidden(row(), index().parent());
}

void RepositoryNavigatorOutlineView::Item::setHidden(bool hidden)
{
    if (RepositoryNavigatorOutlineView *shown = view()) shown->setRowHidden(row(), index().parent(), hidden);
}

RepositoryNavigatorOutlineView::RepositoryNavigatorOutlineView(QWidget *parent)
    : SidebarListView(parent), m_fonts(RepositoryNavigatorCell::Fonts::from(font()))
{
    // The model's parent is this view: an item finds its view through it.
    m_rows = new QStandardItemModel(this);
    // The spacer goes in first: the next line dereferences model row 0. Without item flags it can
    // be neither selected nor enabled.
    m_rows->appendRow(new Item);
    topInsetItem()->setFlags(Qt::NoItemFlags);
    setTopRoomRows(RepositoryNavigatorCell::rowHeight, TopRoom::Open, 1);
    applyTopInset();
    setModel(m_rows);
    setItemDelegate(new RowHeightDelegate(this));
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setAnimated(true);
}

RepositoryNavigatorOutlineView::~RepositoryNavigatorOutlineView() = default;

RepositoryNavigatorOutlineView::Item *RepositoryNavigatorOutlineView::topInsetItem() const
{
    return static_cast<Item *>(m_rows->item(0));
}

bool RepositoryNavigatorOutlineView::isTopInsetRow(const QModelIndex &index) const
{
    // The parent test matters because the first child of any item also has row 0.
    return index.isValid() && !index.parent().isValid() && index.row() == 0;
}

int RepositoryNavigatorOutlineView::topLevelItemCount() const { return m_rows->rowCount() - 1; }

RepositoryNavigatorOutlineView::Item *RepositoryNavigatorOutlineView::topLevelItem(int index) const
{
    // Without the lower bound, -1 would become model row 0 and hand out the spacer as a real item.
    if (index < 0 || index >= topLevelItemCount()) return nullptr;
    return static_cast<Item *>(m_rows->item(index + 1));
}

int RepositoryNavigatorOutlineView::indexOfTopLevelItem(const Item *item) const
{
    // Nested items and items of other models give -1. The spacer does too, as its row 0 less one.
    if (!item || item->model() != m_rows || item->parent()) return -1;
    return item->row() - 1;
}

void RepositoryNavigatorOutlineView::insertTopLevelItem(int index, Item *item)
{
    // Positions out of range are pulled to the nearest end. With three rows, 9 becomes 3 and then
    // model row 4, an append; -5 becomes model row 1, just below the spacer.
    m_rows->insertRow(std::clamp(index, 0, topLevelItemCount()) + 1, item);
}

void RepositoryNavigatorOutlineView::insertTopLevelItems(int index, const QList<Item *> &items)
{
    // One at a time: inserting a list of rows at once leaves the rows'
    // own children without their model. The top level holds a handful of
    // rows; their subtrees come with them.
    int at = std::clamp(index, 0, topLevelItemCount()) + 1;
    for (Item *item : items) m_rows->insertRow(at++, item);
}

// The model deletes its items here, so Item pointers held from before are dead. The context mark
// survives because it is an id, and the list is not placed at its top a second time.
void RepositoryNavigatorOutlineView::clear()
{
    // One reset, then the room row again: cheaper than removing thousands
    // of rows one by one.
    m_rows->clear();
    m_rows->appendRow(new Item);
    topInsetItem()->setFlags(Qt::NoItemFlags);
    applyTopInset();
}

std::vector<RepositoryNavigatorOutlineView::Item *> RepositoryNavigatorOutlineView::allItems() const
{
    std::vector<Item *> items;
    // A std::function because the walk calls itself. For A with child a1, followed by B, the
    // result is A, a1, B.
    std::function<void(QStandardItem *)> walk = [&](QStandardItem *parent) {
        for (int row = 0; row < parent->rowCount(); ++row) {
            auto *item = static_cast<Item *>(parent->child(row));
            items.push_back(item);
            walk(item);
        }
    };
    for (int row = 0; row < topLevelItemCount(); ++row) {
        Item *item = topLevelItem(row);
        items.push_back(item);
        walk(item);
    }
    return items;
}

RepositoryNavigatorOutlineView::Item *RepositoryNavigatorOutlineView::itemFromIndex(const QModelIndex &index) const
{
    if (!index.isValid() || isTopInsetRow(index)) return nullptr;
    return static_cast<Item *>(m_rows->itemFromIndex(index));
}

QModelIndex RepositoryNavigatorOutlineView::indexFromItem(const Item *item) const
{
    // The model check keeps a detached or foreign item from yielding an index that this view would
    // misread.
    return item && item->model() == m_rows ? item->index() : QModelIndex();
}

RepositoryNavigatorOutlineView::Item *RepositoryNavigatorOutlineView::itemAt(const QPoint &point) const
{
    return itemFromIndex(indexAt(point));
}

RepositoryNavigatorOutlineView::Item *RepositoryNavigatorOutlineView::itemAtFlatRow(int row) const
{
    return itemFromIndex(indexForFlatRow(row));
}

RepositoryNavigatorOutlineView::Item *RepositoryNavigatorOutlineView::currentItem() const
{
    // Answers from the selection, not from the selection model's current index, which can stay on
    // a row after the selection is cleared.
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : itemFromIndex(rows.first());
}

void RepositoryNavigatorOutlineView::setCurrentItem(Item *item)
{
    const QModelIndex index = indexFromItem(item);
    if (!index.isValid()) {
        selectionModel()->clearSelection();
        return;
    }
    // Rows is needed as well as ClearAndSelect, since currentItem() finds only rows that are
    // selected whole.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QRect RepositoryNavigatorOutlineView::visualItemRect(const Item *item) const { return visualRect(indexFromItem(item)); }

void RepositoryNavigatorOutlineView::scrollToItem(const Item *item)
{
    const QModelIndex index = indexFromItem(item);
    if (index.isValid()) scrollTo(index);
}

void RepositoryNavigatorOutlineView::setItemWidget(Item *item, QWidget *widget) { setIndexWidget(indexFromItem(item), widget); }


int RepositoryNavigatorOutlineView::depthOf(const Item *item)
{
    int depth = 0;
    // QStandardItem reports no parent for a top-level item, so the count stops there; null also
    // gives 0.
    for (const Item *up = item ? item->parent() : nullptr; up; up = up->parent()) ++depth;
    return depth;
}

double RepositoryNavigatorOutlineView::topInsetFor(double firstRowBaseline, const QFont &rowFont)
{
    const QFontMetricsF metrics(rowFont);
    const double line = std::ceil(metrics.ascent() + metrics.descent());
    // The text line is centred in the row. With ascent 12 and descent 3 the line is 15, leaving
    // 4.5 above it, so the baseline sits 16.5 into the row; a wanted baseline of 30 needs 13.5 of
    // room, which applyTopInset() rounds to 14.
    return std::max(0.0, firstRowBaseline - (metrics.ascent() + (RepositoryNavigatorCell::rowHeight - line) * 0.5));
}

void RepositoryNavigatorOutlineView::setTopInset(int inset)
{
    m_plainTopInset = std::max(0, inset);
    applyTopInset();
}

void RepositoryNavigatorOutlineView::setFirstRowBaseline(double baseline)
{
    m_firstRowBaseline = baseline;
    applyTopInset();
}

void RepositoryNavigatorOutlineView::applyTopInset()
{
    // A baseline, once set, wins over the plain inset, which is still stored but has no effect.
    // Either way the result is limited to one row's height, 0 to 24.
    const int wanted = m_firstRowBaseline ? int(std::lround(topInsetFor(*m_firstRowBaseline, m_fonts.row))) : m_plainTopInset;
    // The room is one row whose upper part lies above the list's top.
    setTopRoom(std::clamp(wanted, 0, int(RepositoryNavigatorCell::rowHeight)));
}

int RepositoryNavigatorOutlineView::contentHeight() const { return RepositoryNavigatorCell::rowHeight * rowCountFlat(); }

void RepositoryNavigatorOutlineView::updateGeometries()
{
    SidebarListView::updateGeometries();
    // The first layout that has rows and room to show them puts the list
    // at its top, once; later placement follows the selection.
    // It comes after whatever the pass that laid them out scrolled to.
    if (!m_parked && !m_parking && topLevelItemCount() > 0 && viewport()->height() > 0) {
        // Set at once, while m_parked waits for the timer, so further layout passes before it
        // fires queue no second scroll. The timer is bound to this view and dies with it.
        m_parking = true;
        QTimer::singleShot(0, this, [this] {
            m_parked = true;
            verticalScrollBar()->setValue(0);
        });
    }
}

void RepositoryNavigatorOutlineView::setContextItem(Item *item)
{
    // No item, no nodeOf or no node all give an empty id, which removes the mark.
    const RepositoryNode *node = item && nodeOf ? nodeOf(item) : nullptr;
    std::string id = node ? node->id : std::string();
    if (storeIfChanged(m_contextID, std::move(id))) viewport()->update();
}

RepositoryNavigatorCell RepositoryNavigatorOutlineView::cellFor(Item *item) const
{
    RepositoryNavigatorCell cell;
    cell.node = item && nodeOf ? nodeOf(item) : nullptr;
    cell.depth = depthOf(item);
    cell.isCollapsed = item && !item->isExpanded();
    cell.isSelected = item && selectionModel()->isRowSelected(item->row(), indexFromItem(item).parent());
    // Depends on keyboard focus and window activation together, which is why the handlers for both
    // repaint the viewport.
    cell.isFocusedSelection = hasFocus() && isActiveWindow();
    // The empty check keeps a node with an empty id from being outlined when no menu is open.
    cell.showsContextOutline = cell.node && !m_contextID.empty() && cell.node->id == m_contextID;
    return cell;
}

void RepositoryNavigatorOutlineView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Item *item = itemFromIndex(index);
    // The room above the rows draws nothing; a row with a widget of its
    // own (the naming row) shows that widget.
    if (!item || indexWidget(index)) return;
    // Only the top and height come from the option; the cell gets the viewport's full width from x
    // 0, so selection bands are not cut by the tree's own column geometry.
    cellFor(item).draw(*painter, QRectF(0, option.rect.top(), viewport()->width(), option.rect.height()), m_fonts, palette());
}

void RepositoryNavigatorOutlineView::mousePressEvent(QMouseEvent *event)
{
    // The room above the rows takes no clicks.
    if (isTopInsetRow(indexAt(event->position().toPoint()))) {
        // The press stops here and never reaches the base class, so the selection stays as it was.
        event->accept();
        return;
    }
    SidebarListView::mousePressEvent(event);
}

void RepositoryNavigatorOutlineView::focusInEvent(QFocusEvent *event)
{
    SidebarListView::focusInEvent(event);
    viewport()->update();
}

void RepositoryNavigatorOutlineView::focusOutEvent(QFocusEvent *event)
{
    SidebarListView::focusOutEvent(event);
    viewport()->update();
}

void RepositoryNavigatorOutlineView::changeEvent(QEvent *event)
{
    SidebarListView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_fonts = RepositoryNavigatorCell::Fonts::from(font());
        // Must follow the new fonts, because the inset is measured from m_fonts.row.
        applyTopInset();
    }
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::PaletteChange) viewport()->update();
}

bool RepositoryNavigatorOutlineView::event(QEvent *event)
{
    // update() only schedules painting, so the rows are drawn after the base class has handled the
    // event.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) viewport()->update();
    return SidebarListView::event(event);
}

} // namespace tamb
