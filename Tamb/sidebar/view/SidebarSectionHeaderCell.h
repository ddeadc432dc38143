#pragma once

#include <QtCore/QRectF>
#include <QtGui/QPalette>

#include <functional>
#include <optional>
#include <string>

class QMenu;
class QPainter;

namespace tamb {

// A section heading row of the shared sidebar lists ("Skills", a chat
// list's sections, the source-control groups): a small title, a fold
// chevron when the section folds, and an add or menu button. Its trailing
// metrics follow the list it serves so the chevron and the button line up
// with the rows. Painted by the list's delegate; only the button takes
// clicks, the rest falls through to the list, which folds.
struct SidebarSectionHeaderCell {
    enum class Columns { Assistant, Tasks, SourceControl };
    struct Accessory {
        enum class Kind { None, Add, Menu };
        Kind kind = Kind::None;
        std::string toolTip; // the add button's
        std::function<void()> add;
        std::function<QMenu *()> menu;
    };

    Columns columns = Columns::Tasks;
    std::string title;
    bool collapsed = false;
    bool collapsible = false;
    Accessory accessory;
    // The pointer rests on the button: it shows its rounded backdrop.
    bool accessoryHovered = false;

    void configure(std::string newTitle, bool isCollapsed, bool isCollapsible, Accessory newAccessory);

    // `cell` in the row's coordinates; `rowRight` is the row's right edge.
    double trailingInset(const QRectF &cell, double rowRight) const;
    double labelLeading(const QRectF &cell) const;
    std::optional<QRectF> accessoryRect(const QRectF &cell, double rowRight) const;
    QRectF chevronRect(const QRectF &cell, double rowRight) const;
    // "chevron.right" folded, "chevron.down" open; none when it cannot fold.
    std::optional<std::string> chevronSymbol() const;
    // "Show <title>" / "Hide <title>" on a folding heading, else none.
    std::optional<std::string> toolTip() const;
    std::string accessoryToolTip() const;
    bool accessoryHit(const QRectF &cell, double rowRight, QPointF point) const;
    // Runs the button: the add action, or the menu at the button.
    void accessoryClicked(const QRectF &cell, double rowRight, QWidget *view) const;

    void paint(QPainter &painter, const QRectF &cell, double rowRight, const QPalette &palette) const;

private:
    double labelMidY(const QRectF &cell) const;
};

} // namespace tamb
