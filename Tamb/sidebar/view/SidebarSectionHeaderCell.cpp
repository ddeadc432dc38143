/*
 * Lays out and paints one section heading and answers its button. Rectangles are worked out from
 * the cell's own top left corner: paint moves the painter there, while accessoryHit and
 * accessoryClicked add the corner back, so the button is hit where it is drawn. Heights hang on
 * the label's middle line, counted from the cell's bottom, and horizontal places on the trailing
 * inset of the list kind. Set `columns` and call configure before asking for geometry.
 */
#include "sidebar/view/SidebarSectionHeaderCell.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidget>

#include <algorithm>

#include "look/lists/SidebarStyle.h"
#include "look/glyphs/FileGlyphs.h"
#include "foundation/view/AppFont.h"

namespace tamb {

namespace {

constexpr double buttonSize = 20;
constexpr double chevronSize = 10;

QFont labelFont()
{
    return appFontInPixels(11, QFont::DemiBold);
}

} // namespace

// Replaces the section's state only; `columns` and `accessoryHovered` keep their values, so
// whoever owns the cell sets those separately.
void SidebarSectionHeaderCell::configure(std::string newTitle, bool isCollapsed, bool isCollapsible, Accessory newAccessory)
{
    title = std::move(newTitle);
    collapsed = isCollapsed;
    collapsible = isCollapsible;
    accessory = std::move(newAccessory);
}

double SidebarSectionHeaderCell::trailingInset(const QRectF &cell, double rowRight) const
{
    switch (columns) {
    case Columns::Assistant: return 3.25;
    case Columns::Tasks: return 6.25;
    // The cell may end past the row or short of it, so the gap is added to keep the distance from
    // the row's edge: a cell ending at 250 in a row ending at 240 gives 10 + 22.5 = 32.5. It never
    // goes below zero.
    case Columns::SourceControl: return std::max(0.0, cell.right() - rowRight + 22.5);
    }
    return 0;
}

double SidebarSectionHeaderCell::labelLeading(const QRectF &cell) const
{
    // The source-control label stands 16 from the row's edge wherever the cell begins. The result
    // may be negative; paint raises it to zero.
    return columns == Columns::SourceControl ? 16 - cell.left() : -2.5;
}

double SidebarSectionHeaderCell::labelMidY(const QRectF &cell) const
{
    const QFontMetricsF metrics(labelFont());
    // Must agree with the baseline in paint, which leaves the same 3 free under the text.
    return cell.height() - 3 - metrics.height() / 2;
}

std::optional<QRectF> SidebarSectionHeaderCell::accessoryRect(const QRectF &cell, double rowRight) const
{
    if (accessory.kind == Accessory::Kind::None) return std::nullopt;
    const double width = cell.width();
    // Half the button's width is taken off, so its centre falls on the trailing inset: 240 wide
    // with Tasks' 6.25 gives a left edge of 223.75 and a centre of 233.75.
    double x = width - trailingInset(cell, rowRight) - 10;
    // Here the 11 wide glyph, not its box, is aligned: at width 240 the box starts at 228, the
    // glyph's centre is 238 and its right edge 243.5, which is 3.5 past the cell.
    if (accessory.kind == Accessory::Kind::Add && columns == Columns::Assistant) x = (width + 3.5 - buttonSize) + std::max(0.0, (buttonSize - 11) / 2);
    // Centred on the label but held inside the cell; a cell lower than the button puts it at 0.
    const double y = std::min(std::max(0.0, cell.height() - buttonSize), std::max(0.0, labelMidY(cell) - 10));
    return QRectF(x, y, buttonSize, buttonSize);
}

QRectF SidebarSectionHeaderCell::chevronRect(const QRectF &cell, double rowRight) const
{
    const double x = cell.width() - trailingInset(cell, rowRight) - chevronSize / 2 - (collapsed ? 0.75 : 0);
    return QRectF(x, labelMidY(cell) - chevronSize / 2, chevronSize, chevronSize);
}

std::optional<std::string> SidebarSectionHeaderCell::chevronSymbol() const
{
    if (!collapsible) return std::nullopt;
    return std::string(collapsed ? "chevron.right" : "chevron.down");
}

std::optional<std::string> SidebarSectionHeaderCell::toolTip() const
{
    if (!collapsible) return std::nullopt;
    return (collapsed ? "Show " : "Hide ") + title;
}

std::string SidebarSectionHeaderCell::accessoryToolTip() const
{
    switch (accessory.kind) {
    case Accessory::Kind::Add: return accessory.toolTip;
    case Accessory::Kind::Menu: return "More actions";
    case Accessory::Kind::None: return {};
    }
    return {};
}

bool SidebarSectionHeaderCell::accessoryHit(const QRectF &cell, double rowRight, QPointF point) const
{
    // The button is placed within the cell, which lies where the row does.
    const auto rect = accessoryRect(cell, rowRight);
    return rect && rect->translated(cell.topLeft()).contains(point);
}

void SidebarSectionHeaderCell::accessoryClicked(const QRectF &cell, double rowRight, QWidget *view) const
{
    if (accessory.kind == Accessory::Kind::Add) {
        if (accessory.add) accessory.add();
    } else if (accessory.kind == Accessory::Kind::Menu && accessory.menu) {
        if (QMenu *menu = accessory.menu()) {
            const auto rect = accessoryRect(cell, rowRight);
            // popup returns at once, so the menu deletes itself when closed. The builder must
            // therefore make a new menu on each call.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            // The rectangle exists here because the kind is Menu. Without a view there is nothing
            // to map from, and the menu opens at the screen's origin.
            menu->popup(view ? view->mapToGlobal(QPointF(cell.left() + rect->left(), cell.top() + rect->bottom()).toPoint()) : QPoint());
        }
    }
}

void SidebarSectionHeaderCell::paint(QPainter &painter, const QRectF &cell, double rowRight, const QPalette &palette) const
{
    // The delegate's painter is shared between rows; save and restore undo the translation, pen,
    // brush and render hint set below.
    painter.save();
    painter.translate(cell.topLeft());
    const QColor heading = SidebarStyle::sectionHeading(palette);
    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(heading);
    const double leading = std::max(0.0, labelLeading(cell));
    painter.drawText(QPointF(leading, cell.height() - 3 - metrics.descent()), QString::fromStdString(title));
    if (auto symbol = chevronSymbol())
        FileGlyphs::paintSymbol(painter, *symbol, chevronRect(cell, rowRight).center(), chevronSize, FileIcon::Weight::Semibold,
                                SidebarStyle::secondaryLabel(palette));
    if (auto rect = accessoryRect(cell, rowRight)) {
        if (accessoryHovered) {
            QColor backdrop = SidebarStyle::secondaryLabel(palette);
            backdrop.setAlphaF(0.12f);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(backdrop);
            painter.drawRoundedRect(*rect, 4, 4);
        }
        FileGlyphs::paintSymbol(painter, accessory.kind == Accessory::Kind::Add ? "plus" : "ellipsis", rect->center(), 11,
                                FileIcon::Weight::Semibold, heading);
    }
    painter.restore();
}

} // namespace tamb
