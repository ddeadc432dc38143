/*
 * Shows one image in a scroll area and lets buttons, pinch, wheel, double click and drag change
 * its zoom and position. Each zoom goes through setZoom, which limits the value, resets the scroll
 * bars, keeps the middle in place and reports through onZoomChange. The scroll bars hold the
 * position, and imageRect turns their values and the magnification into the rectangle that is
 * painted. Two flags record whether the zoom was fitted or chosen by hand, and they are set before
 * setZoom so that a listener sees them up to date.
 */
#include "preview/view/ZoomableImageView.h"

#include "preview/ImageZoom.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

namespace tamb {

ZoomableImageView::ZoomableImageView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("imagePreviewZoom"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents, false);
    viewport()->grabGesture(Qt::PinchGesture);
}

// The magnification stays as it was, and the scroll position is kept as far as the new ranges
// allow.
void ZoomableImageView::setImage(QImage image)
{
    m_image = std::move(image);
    updateScrollBars();
    viewport()->update();
}

// The size in logical units: 800 × 600 pixels at a device pixel ratio of 2 give 400 × 300. A null
// image gives an invalid size, which imageRect treats as empty and updateScrollBars turns into
// zero ranges.
QSizeF ZoomableImageView::imageSize() const
{
    if (m_image.isNull()) return {};
    return QSizeF(m_image.size()) / std::max(1.0, m_image.devicePixelRatio());
}

double ZoomableImageView::fitMagnification(bool upscales) const
{
    const QSizeF size = imageSize();
    // Measures the whole widget and not the viewport, so scroll bars that happen to be showing do
    // not make the fit smaller.
    return ImageZoom::fitMagnification(width(), height(), size.width(), size.height(), upscales);
}

void ZoomableImageView::setZoom(double magnification)
{
    const double next = ImageZoom::clamped(magnification);
    // The image point at the middle of the view stays at the middle.
    const QSizeF room = viewport()->size();
    const QRectF before = imageRect();
    const QPointF middle(room.width() / 2, room.height() / 2);
    // Must divide by the old magnification, so it comes before the assignment below. In a view 400
    // wide, an image scrolled to 300 at zoom 1 has its point 500 in the middle.
    const QPointF atMiddle = before.isEmpty() ? QPointF() : QPointF((middle.x() - before.left()) / m_magnification, (middle.y() - before.top()) / m_magnification);
    m_magnification = next;
    // The ranges must grow first, or setValue would be cut to the old maximum. Going on with the
    // example, zoom 2 asks for 500 * 2 - 200 = 800.
    updateScrollBars();
    if (!before.isEmpty()) {
        horizontalScrollBar()->setValue(int(std::lround(atMiddle.x() * next - room.width() / 2)));
        verticalScrollBar()->setValue(int(std::lround(atMiddle.y() * next - room.height() / 2)));
    }
    viewport()->update();
    // Needed even though scrolling reports too, since a zoom that moves neither scroll bar would
    // otherwise go untold.
    tellZoom();
}

void ZoomableImageView::byHand()
{
    isAutoZoomed = false;
    fitUpscales = false;
}

void ZoomableImageView::zoomIn()
{
    byHand();
    setZoom(ImageZoom::zoomInStop(m_magnification));
}

void ZoomableImageView::zoomOut()
{
    byHand();
    setZoom(ImageZoom::zoomOutStop(m_magnification));
}

void ZoomableImageView::zoomToFit()
{
    fitUpscales = true;
    const double fit = fitMagnification(true);
    isAutoZoomed = true;
    setZoom(fit);
}

void ZoomableImageView::toggleActualSize()
{
    // The tolerance counts a zoom such as 0.995, left by a pinch or the wheel, as actual size;
    // 0.98 goes to 1 first.
    if (std::abs(m_magnification - 1) < 0.01) return zoomToFit();
    byHand();
    setZoom(1);
}

QRectF ZoomableImageView::imageRect() const
{
    const QSizeF size = imageSize() * m_magnification;
    if (size.isEmpty()) return {};
    const QSizeF room = viewport()->size();
    // Smaller than the view along an axis: centred on it; else scrolled.
    const double x = size.width() < room.width() ? (room.width() - size.width()) / 2 : -horizontalScrollBar()->value();
    const double y = size.height() < room.height() ? (room.height() - size.height()) / 2 : -verticalScrollBar()->value();
    return QRectF(QPointF(x, y), size);
}

void ZoomableImageView::updateScrollBars()
{
    const QSizeF size = imageSize() * m_magnification;
    const QSize room = viewport()->size();
    // Rounded up so that the last part of a pixel can be reached: a width of 1000.4 in a view of
    // 400 gives a range of 0 to 601.
    const int width = int(std::ceil(size.width())), height = int(std::ceil(size.height()));
    horizontalScrollBar()->setRange(0, std::max(0, width - room.width()));
    horizontalScrollBar()->setPageStep(room.width());
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setRange(0, std::max(0, height - room.height()));
    verticalScrollBar()->setPageStep(room.height());
    verticalScrollBar()->setSingleStep(20);
}

void ZoomableImageView::tellZoom()
{
    if (onZoomChange) onZoomChange(m_magnification);
}

void ZoomableImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    // A factor under 100 makes darker() lighten, so a dark theme gets a lighter backdrop and a
    // light theme a slightly darker one.
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Window).darker(palette().color(QPalette::Window).lightness() < 128 ? 80 : 106));
    if (m_image.isNull()) return;
    // Smoothing is for shrinking only; an enlarged image keeps its hard pixel edges.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, m_magnification < 1);
    painter.drawImage(imageRect(), m_image);
}

// Only the ranges follow the new size; the magnification is left alone here.
void ZoomableImageView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

// Runs whenever a scroll bar's value changes, also from within setZoom, so onZoomChange may be
// called several times with the same magnification.
void ZoomableImageView::scrollContentsBy(int, int)
{
    viewport()->update();
    tellZoom();
}

void ZoomableImageView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        toggleActualSize();
        return;
    }
    QAbstractScrollArea::mouseDoubleClickEvent(event);
}

// A drag moves an image larger than the view.
void ZoomableImageView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    m_dragging = true;
    m_dragFrom = event->position();
}

void ZoomableImageView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging) return QAbstractScrollArea::mouseMoveEvent(event);
    const QPointF moved = event->position() - m_dragFrom;
    m_dragFrom = event->position();
    // Subtracted so that the image follows the pointer: a move of 10 to the right takes the value
    // from 300 to 290. An axis on which the image fits has a range of zero and stays put.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - int(std::lround(moved.x())));
    verticalScrollBar()->setValue(verticalScrollBar()->value() - int(std::lround(moved.y())));
}

void ZoomableImageView::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void ZoomableImageView::keyPressEvent(QKeyEvent *event)
{
    // Left, Right and Escape belong to the window (stepping and closing).
    if (event->modifiers() == Qt::NoModifier && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right || event->key() == Qt::Key_Escape)) {
        // An ignored key goes on to the parent widget; the base class would use the arrows to
        // scroll.
        event->ignore();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void ZoomableImageView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = contextMenu ? contextMenu() : nullptr;
    if (!menu) return QAbstractScrollArea::contextMenuEvent(event);
    // popup returns at once, so the menu deletes itself on closing; contextMenu must therefore
    // hand over a new heap menu for each call.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool ZoomableImageView::viewportEvent(QEvent *event)
{
    // A pinch on a touchpad zooms by hand.
    if (event->type() == QEvent::NativeGesture) {
        const auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            byHand();
            // The gesture's value is a change relative to the current zoom: 0.1 at zoom 2 gives
            // 2.2.
            setZoom(m_magnification * (1 + gesture->value()));
            return true;
        }
    }
    // Ctrl and the wheel zoom as a pinch does.
    if (event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            byHand();
            // One usual wheel notch of 120 multiplies the zoom by about 1.2, and a notch back
            // divides by the same, so the two cancel out within the limits.
            setZoom(m_magnification * std::pow(1.0015, wheel->angleDelta().y()));
            // Returning here keeps the base class from scrolling with the same wheel turn.
            return true;
        }
    }
    return QAbstractScrollArea::viewportEvent(event);
}

} // namespace tamb
