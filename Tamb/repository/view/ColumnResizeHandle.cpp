/*
 * Draws a thin rule in the middle of a draggable strip and turns left-button gestures into
 * callbacks. A press arms the drag, moves then report a distance through onDrag, and a release
 * disarms it; a double-click calls onReset instead. The widget stores no column size: whoever sets
 * the callbacks applies the distance.
 */
#include "repository/view/ColumnResizeHandle.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include "foundation/ChangedField.h"
#include "look/palette/EditorPalette.h"
#include "look/palette/WindowCanvas.h"

namespace tamb {

namespace {

// Only the left button moves or resets a column; any other press goes on to
// the view below.
bool takenHere(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) return true;
    event->ignore();
    return false;
}

} // namespace

ColumnResizeHandle::ColumnResizeHandle(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("columnResizeHandle"));
    setAttribute(Qt::WA_NoMousePropagation);
    setCursor(shape());
}

void ColumnResizeHandle::setHorizontal(bool horizontal)
{
    // An unchanged direction needs neither a new cursor nor a repaint.
    if (!storeIfChanged(m_horizontal, horizontal)) return;
    setCursor(shape());
    update();
}

std::optional<Qt::CursorShape> ColumnResizeHandle::cursorAt(QPointF) const { return shape(); }

// Gives a one-pixel line through the centre: a strip 8 wide has it from 3.5 to 4.5. In a dark
// scheme, an end that touches the window's edge is pulled in by one pixel.
QRectF ColumnResizeHandle::ruleRect() const
{
    const QRectF bounds = rect();
    QRectF rule = m_horizontal ? QRectF(0, bounds.center().y() - 0.5, bounds.width(), 1)
                               : QRectF(bounds.center().x() - 0.5, 0, 1, bounds.height());
    const QWidget *top = window();
    // A handle that is its own window has no surrounding edge to compare with.
    if (!top || top == this) return rule;
    const double inset = isDarkScheme(*this) ? 1 : 0;
    // Mapped to the window's coordinates so that both rectangles compare directly; the half pixel
    // below absorbs rounding.
    const QRectF handle(mapTo(top, QPoint(0, 0)), QSizeF(size()));
    const QRectF content = top->rect();
    if (m_horizontal) {
        if (handle.left() <= content.left() + 0.5) rule.adjust(inset, 0, 0, 0);
        if (handle.right() >= content.right() - 0.5) rule.adjust(0, 0, -inset, 0);
    } else {
        if (handle.top() <= content.top() + 0.5) rule.adjust(0, inset, 0, 0);
        if (handle.bottom() >= content.bottom() - 0.5) rule.adjust(0, 0, 0, -inset);
    }
    return rule;
}

void ColumnResizeHandle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF rule = ruleRect();
    // Between columns the translucent rule gets an opaque base.
    if (!m_horizontal) painter.fillRect(rule, EditorPalette::background(isDarkScheme(*this)));
    painter.fillRect(rule, palette().color(QPalette::Mid));
}

void ColumnResizeHandle::mousePressEvent(QMouseEvent *event)
{
    if (!takenHere(event)) return;
    m_dragging = true;
    event->accept();
}

// Qt sends the second press of a double-click here and not to mousePressEvent, so the drag stays
// off even if the button is held and moved.
void ColumnResizeHandle::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!takenHere(event)) return;
    // A double-click resets and never starts a drag.
    m_dragging = false;
    event->accept();
    if (onReset) onReset();
}

void ColumnResizeHandle::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging) return;
    // Measured from the handle's present centre, not from the press: at x = 11 in a strip 8 wide
    // the distance is 7. Once the handle has moved under the pointer, it is back to 0.
    const QPointF at = event->position();
    const QRectF bounds = rect();
    // Qt's coordinates run downwards, so a positive distance is downwards
    // (or rightwards) on screen.
    const double distance = m_horizontal ? at.y() - bounds.height() / 2 : at.x() - bounds.width() / 2;
    event->accept();
    if (onDrag) onDrag(distance);
}

void ColumnResizeHandle::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    event->accept();
}

void ColumnResizeHandle::changeEvent(QEvent *event)
{
    // The rule's colours are read while painting, so a new palette or style shows only after a
    // repaint.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) update();
    QWidget::changeEvent(event);
}

} // namespace tamb
