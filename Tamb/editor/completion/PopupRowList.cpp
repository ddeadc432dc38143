/*
 * Provides the parts of a popup list: a row that lays out and paints itself, a rounded card of
 * tinted glass, and a scrolling list of equally high rows. The list knows nothing of what its rows
 * contain; it holds a count, a selected index and a pressed index, and calls `paintRow` and
 * `onTap` with row numbers. Its hidden vertical scroll bar holds the scroll position, which
 * painting, hit testing and scrolling into view all use to convert between content and viewport
 * coordinates.
 */
#include "editor/completion/PopupRowList.h"

#include "foundation/ChangedField.h"
#include "look/palette/EditorPalette.h"
#include "look/glass/TambGlass.h"
#include "foundation/view/AppFont.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tamb {

QFont PopupRow::secondaryFont()
{
    // `layout` measures with this font and `paint` draws with it; they must agree or the text
    // won't fit its rectangle.
    return appFontInPixels(int(secondaryFontSize));
}

PopupRow::Layout PopupRow::layout(const QRectF &row) const
{
    Layout out;
    // Works inwards from both ends: the badge takes from the left, the secondary text from the
    // right, and the label gets what remains.
    const QRectF inner = row.adjusted(padding, 0, -padding, 0);
    double left = inner.left();
    if (badge) {
        out.badge = QRectF(left, inner.center().y() - badgeWidth / 2, badgeWidth, badgeWidth);
        left += badgeWidth + spacing;
    }
    double right = inner.right();
    if (secondary) {
        const QFontMetricsF metrics(secondaryFont());
        // One line: a text of several lines shows its first, shortened.
        QString text = *secondary;
        // The ellipsis is added even when the first line fits, to show that more follows:
        // "int\nfoo" becomes "int…".
        if (const qsizetype end = text.indexOf(QLatin1Char('\n')); end >= 0) text = text.left(end) + QChar(0x2026);
        // On a narrow row the label keeps at least half the room.
        const double room = std::max(0.0, std::min(secondaryMaxWidth, (right - left - spacing) / 2));
        // With a maximum of 130, a row with 250 left after the spacing gives 125 to this text; one
        // with 300 gives the full 130.
        out.secondaryText = metrics.elidedText(text, secondaryTruncation, room);
        // A short text takes just its own width, rounded up so that its last pixels aren't lost,
        // and leaves the rest to the label.
        const double width = std::min(room, std::ceil(metrics.horizontalAdvance(out.secondaryText)));
        out.secondary = QRectF(right - width, inner.top(), width, inner.height());
        right -= width + spacing;
    }
    // On a very narrow row the two ends can meet; the width then stops at 0 and `paint` leaves the
    // label out.
    out.label = QRectF(left, inner.top(), std::max(0.0, right - left), inner.height());
    return out;
}

void PopupRow::paint(QPainter &painter, const QRectF &row, bool dark) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Painted first, since the badge and the texts lie on top of it.
    if (active) {
        QPainterPath highlight;
        highlight.addRoundedRect(row, selectionRadius, selectionRadius);
        painter.fillPath(highlight, EditorPalette::accentColor(dark));
    }
    const Layout parts = layout(row);
    if (badge) badge(painter, parts.badge);
    if (label && parts.label.width() > 0) {
        // The clip is undone before the secondary text is drawn, which lies outside the label's
        // rectangle.
        painter.save();
        painter.setClipRect(parts.label);
        label(painter, parts.label);
        painter.restore();
    }
    // An empty secondary text has a rectangle of no width and is skipped.
    if (secondary && !parts.secondary.isEmpty()) {
        painter.setFont(secondaryFont());
        painter.setPen(active ? QColor::fromRgbF(1, 1, 1, 0.85f) : EditorPalette::secondaryLabelColor(dark));
        painter.drawText(parts.secondary, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, parts.secondaryText);
    }
    painter.restore();
}

QColor PopupCardBackground::borderColor(bool dark)
{
    QColor color = EditorPalette::resolvedLabelColor(dark);
    color.setAlphaF(dark ? 0.14f : 0.07f);
    return color;
}

QColor PopupCardBackground::fillColor(bool dark)
{
    QColor color = EditorPalette::background(dark);
    color.setAlphaF(float(canvasOpacity));
    return color;
}

QColor PopupCardBackground::glassTint(bool dark)
{
    QColor color = EditorPalette::background(dark);
    color.setAlphaF(float(glassTintOpacity));
    return color;
}

PopupCardBackground::PopupCardBackground(QWidget *host, double cornerRadius, bool dark)
    : m_host(host), m_cornerRadius(cornerRadius), m_dark(dark)
{
    buildGlass();
}

PopupCardBackground::~PopupCardBackground() = default;

void PopupCardBackground::setDark(bool dark)
{
    // The glass gets its tint when it is made, so another scheme needs a new one.
    if (storeIfChanged(m_dark, dark)) buildGlass();
}

void PopupCardBackground::buildGlass()
{
    delete m_glass;
    // Cleared before the host is looked at, so that without a host `paint` finds null and draws
    // just the fill and the border.
    m_glass = nullptr;
    if (m_host)
        m_glass = new TambGlass(m_host, Glass::tinted(glassTint(m_dark)), GlassShape::roundedRectangle(m_cornerRadius), "popupCard", false);
}

void PopupCardBackground::paint(QPainter &painter, const QRectF &bounds) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(bounds, m_cornerRadius, m_cornerRadius);
    // The clip and the antialiasing stay on the painter after the return; the save and restore
    // below cover just the border's pen and brush.
    painter.setClipPath(card);
    if (m_glass) m_glass->paint(painter, bounds);
    painter.fillPath(card, fillColor(m_dark));
    // The border's outer edge on the card's edge: the shape inset by half
    // the line width.
    const double inset = borderWidth / 2;
    QPainterPath border;
    // A pen is centred on its path, so a border on the card's own edge would lose its outer half
    // to the clip. The radius shrinks by the same inset to keep the curves parallel.
    border.addRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), m_cornerRadius - inset, m_cornerRadius - inset);
    painter.save();
    painter.setPen(QPen(borderColor(m_dark), borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(border);
    painter.restore();
}

PopupRowList::PopupRowList(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The card behind shows through.
    viewport()->setAutoFillBackground(false);
    viewport()->setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
    // One scroll step moves by one row.
    verticalScrollBar()->setSingleStep(int(PopupRow::height));
}

void PopupRowList::setRowCount(int count)
{
    m_count = std::max(0, count);
    // A press begun on the old rows is forgotten, because its index may now stand for another row.
    m_pressed.reset();
    // An index that still fits is kept, even if the row behind it is a different one.
    if (m_selected && *m_selected >= m_count) m_selected.reset();
    updateScrollRange();
    viewport()->update();
}

void PopupRowList::setSelectedRow(std::optional<int> row)
{
    // An index outside the rows counts as no selection.
    if (row && (*row < 0 || *row >= m_count)) row.reset();
    if (row == m_selected) return;
    // The old and the new row are both repainted, the old one to lose its highlight.
    if (m_selected) updateRow(*m_selected);
    m_selected = row;
    if (m_selected) updateRow(*m_selected);
}

void PopupRowList::scrollRowIntoView(int row)
{
    if (row < 0 || row >= m_count) return;
    QScrollBar *bar = verticalScrollBar();
    // The first and the last row bring their margin along.
    const int top = row == 0 ? 0 : int(std::floor(margin + row * PopupRow::height));
    const int bottom = row == m_count - 1 ? int(std::ceil(contentHeight())) : int(std::ceil(margin + (row + 1) * PopupRow::height));
    const int height = viewport()->height();
    // Scrolls no further than needed. With rows of 22, a margin of 4, a viewport of 272 and 20
    // rows, row 12 ends at 290, so from the top the list scrolls to 18.
    if (top < bar->value()) bar->setValue(top);
    else if (bottom > bar->value() + height) bar->setValue(bottom - height);
}

QRectF PopupRowList::rowRect(int row) const
{
    const double width = viewport()->width() - 2 * margin;
    // In viewport coordinates, so a row scrolled off the top has a negative position. In the
    // example above, row 12 now starts at 250.
    return QRectF(margin, margin + row * PopupRow::height - verticalScrollBar()->value(), std::max(0.0, width), PopupRow::height);
}

std::optional<int> PopupRowList::rowAt(const QPointF &point) const
{
    const double y = point.y() + verticalScrollBar()->value() - margin;
    // The conversion to `int` below rounds towards zero and would turn a point in the top margin
    // into row 0, so negatives are caught first. The side margins do count as part of the row.
    if (y < 0 || point.x() < 0 || point.x() >= viewport()->width()) return std::nullopt;
    const int row = int(y / PopupRow::height);
    if (row >= m_count) return std::nullopt;
    return row;
}

void PopupRowList::paintRows(QPainter &painter, const QRectF &exposed) const
{
    m_rowsPainted = 0;
    if (!paintRow || m_count == 0) return;
    const double scroll = verticalScrollBar()->value();
    // Rounds down with `floor`, then limits to the existing rows, because the margins give numbers
    // outside them. Unscrolled, an exposed strip from 50 to 100 paints rows 2 to 4.
    const int first = std::max(0, int(std::floor((exposed.top() + scroll - margin) / PopupRow::height)));
    const int last = std::min(m_count - 1, int(std::floor((exposed.bottom() + scroll - margin) / PopupRow::height)));
    for (int row = first; row <= last; ++row) {
        paintRow(painter, rowRect(row), row);
        ++m_rowsPainted;
    }
}

void PopupRowList::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    paintRows(painter, event->rect());
}

void PopupRowList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The reach of the scroll bar depends on the viewport's height, which has just changed.
    updateScrollRange();
}

void PopupRowList::mousePressEvent(QMouseEvent *event)
{
    // Another button, or a press beside the rows, clears an earlier press.
    m_pressed = event->button() == Qt::LeftButton ? rowAt(event->position()) : std::nullopt;
    event->accept();
}

void PopupRowList::mouseReleaseEvent(QMouseEvent *event)
{
    // Cleared before `onTap` runs, since the callback may change the rows. A tap needs press and
    // release on the same row, so dragging off a row cancels it.
    const std::optional<int> pressed = std::exchange(m_pressed, std::nullopt);
    event->accept();
    if (event->button() != Qt::LeftButton || !pressed || rowAt(event->position()) != pressed) return;
    if (onTap) onTap(*pressed);
}

void PopupRowList::updateScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // Setting the range also pulls the scroll position back inside it when rows have gone; if
    // everything fits, the range is 0 to 0.
    bar->setRange(0, std::max(0, int(std::ceil(contentHeight())) - viewport()->height()));
}

void PopupRowList::updateRow(int row)
{
    // Rounds outwards to whole pixels, so that no edge of the row keeps its old colours.
    viewport()->update(rowRect(row).toAlignedRect());
}

} // namespace tamb
