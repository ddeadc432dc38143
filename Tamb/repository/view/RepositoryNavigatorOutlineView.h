#pragma once

#include <QtGui/QStandardItem>
#include <QtGui/QStandardItemModel>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "repository/view/RepositoryNavigatorCell.h"
#include "sidebar/view/SidebarListView.h"

namespace tamb {

struct RepositoryNode;

// The navigator's outline: the sidebar's shared list (its keyboard map,
// focus bookkeeping and glide) over a tree of rows with no disclosure
// triangles, no indentation and no selection highlight of its own, whose
// rows each cell draws whole (RepositoryNavigatorCell) from the node the
// owner names for an item. Folds animate. A row whose context menu is
// open shows the menu's outline until the menu closes.
//
// The room above the first row scrolls with the rows: it is a row of its
// own that holds no node and never takes the selection or a click. The
// first layout with rows places the list at its top once. Main thread only.
class RepositoryNavigatorOutlineView final : public SidebarListView {
public:
    // One row. Its fold and visibility are the view's; an item asks the
    // view that shows it.
    class Item final : public QStandardItem {
    public:
        Item() = default;
        Item *parent() const { return static_cast<Item *>(QStandardItem::parent()); }
        Item *child(int row) const { return static_cast<Item *>(QStandardItem::child(row)); }
        int childCount() const { return rowCount(); }
        int indexOfChild(const Item *child) const { return child && child->parent() == this ? child->row() : -1; }
        bool isExpanded() const;
        void setExpanded(bool open);
        bool isHidden() const;
        void setHidden(bool hidden);

    private:
        RepositoryNavigatorOutlineView *view() const;
    };

    explicit RepositoryNavigatorOutlineView(QWidget *parent = nullptr);
    ~RepositoryNavigatorOutlineView() override;

    // The node a row shows; none for rows the owner adds for a moment.
    std::function<const RepositoryNode *(Item *)> nodeOf;

    // The top-level rows, the room above them left out.
    int topLevelItemCount() const;
    Item *topLevelItem(int index) const;
    int indexOfTopLevelItem(const Item *item) const;
    void insertTopLevelItem(int index, Item *item);
    void insertTopLevelItems(int index, const QList<Item *> &items);
    // Every row but the room above them.
    void clear();
    // Every row in pre-order, folded ones too.
    std::vector<Item *> allItems() const;
    Item *itemFromIndex(const QModelIndex &index) const;
    QModelIndex indexFromItem(const Item *item) const;
    Item *itemAt(const QPoint &point) const;
    Item *itemAtFlatRow(int row) const;
    Item *currentItem() const;
    // Selects exactly the row (none clears the selection).
    void setCurrentItem(Item *item);
    QRect visualItemRect(const Item *item) const;
    void scrollToItem(const Item *item);
    void setItemWidget(Item *item, QWidget *widget);
    // The room row: the only row that holds no node and is not the owner's.
    bool isTopInsetRow(const QModelIndex &index) const;

    // The row whose context menu is open, marked until the menu closes.
    // Held by the row's id: a reload while the menu is open keeps it.
    void setContextItem(Item *item);
    const std::string &contextID() const { return m_contextID; }
    // The cell as the outline draws a row now.
    RepositoryNavigatorCell cellFor(Item *item) const;
    // The outline level of a row: 0 for top-level rows.
    static int depthOf(const Item *item);
    const RepositoryNavigatorCell::Fonts &fonts() const { return m_fonts; }
    // The room above the first row that puts its text's baseline at
    // `firstRowBaseline` points from the list's top (none below 0).
    static double topInsetFor(double firstRowBaseline, const QFont &rowFont);
    // The room above the first row without a baseline to meet.
    void setTopInset(int inset);
    void setFirstRowBaseline(double baseline);
    int topInset() const { return topRoom(); }
    // Whether the first layout with rows has placed the list at its top.
    bool isParked() const { return m_parked; }
    // How long a fold animates.
    static constexpr int foldMilliseconds = 150;

protected:
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void drawBranches(QPainter *, const QRect &, const QModelIndex &) const override {}
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;
    void updateGeometries() override;
    int contentHeight() const override;

private:
    void applyTopInset();
    Item *topInsetItem() const;

    QStandardItemModel *m_rows = nullptr;
    std::string m_contextID;
    RepositoryNavigatorCell::Fonts m_fonts;
    std::optional<double> m_firstRowBaseline;
    int m_plainTopInset = 0;
    bool m_parked = false;
    bool m_parking = false;
};

} // namespace tamb
