#pragma once

#include <QtWidgets/QTreeWidget>

#include <functional>
#include <optional>
#include <string>

#include "repository/view/RepositoryNavigatorCell.h"

namespace tamb {

struct RepositoryNode;

// The navigator's outline: a tree with no disclosure triangles, no
// indentation and no selection highlight of its own, whose rows each cell
// draws whole (RepositoryNavigatorCell) from the node the owner names for
// an item. Folds animate. A row whose context menu is open shows the
// menu's outline until the menu closes. Main thread only.
class RepositoryNavigatorOutlineView final : public QTreeWidget {
public:
    explicit RepositoryNavigatorOutlineView(QWidget *parent = nullptr);

    // The node a row shows; none for rows the owner adds for a moment.
    std::function<const RepositoryNode *(QTreeWidgetItem *)> nodeOf;

    // The row whose context menu is open, marked until the menu closes.
    // Held by the row's id: a reload while the menu is open keeps it.
    void setContextItem(QTreeWidgetItem *item);
    const std::string &contextID() const { return m_contextID; }
    // The cell as the outline draws a row now.
    RepositoryNavigatorCell cellFor(QTreeWidgetItem *item) const;
    // The outline level of a row: 0 for top-level rows.
    static int depthOf(const QTreeWidgetItem *item);
    const RepositoryNavigatorCell::Fonts &fonts() const { return m_fonts; }
    // The room above the first row that puts its text's baseline at
    // `firstRowBaseline` points from the list's top (none below 0).
    static double topInsetFor(double firstRowBaseline, const QFont &rowFont);
    void setFirstRowBaseline(double baseline);
    int topInset() const { return m_topInset; }
    // How long a fold animates.
    static constexpr int foldMilliseconds = 150;

protected:
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void drawBranches(QPainter *, const QRect &, const QModelIndex &) const override {}
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    // The tree sets its viewport margins for its header on each geometry
    // pass: the top inset goes back after it.
    void updateGeometries() override;

private:
    std::string m_contextID;
    RepositoryNavigatorCell::Fonts m_fonts;
    std::optional<double> m_firstRowBaseline;
    int m_topInset = 0;
};

} // namespace tamb
