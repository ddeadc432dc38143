/*
 * Applies an opacity gradient, and optionally a blur, to the top and bottom edges of a view.
 * Setting a band stores its shape and asks for a repaint only when something changed. Drawing
 * takes the view as a pixmap, passes the plain rows through and hands each band's rows, with the
 * context its blur needs, to be blurred and then masked. Each band keeps its last input and
 * result, so unchanged rows cost only a comparison.
 */
#include "look/fades/FadingBandEffect.h"

#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include <algorithm>
#include <cmath>

namespace tamb {

bool FadingBandEffect::Band::take(double newHeight, std::vector<Stop> newStops, std::optional<FadingBlur> newBlur)
{
    const bool sameStops = newStops.size() == stops.size() &&
                           std::equal(newStops.begin(), newStops.end(), stops.begin(),
                                      [](const Stop &a, const Stop &b) { return a.location == b.location && a.opacity == b.opacity; });
    const bool sameBlur = newBlur.has_value() == blur.has_value() &&
                          (!newBlur || (newBlur->maxRadius == blur->maxRadius && newBlur->flipped == blur->flipped &&
                                        newBlur->ramp.kind == blur->ramp.kind && newBlur->ramp.value == blur->ramp.value));
    if (newHeight == height && sameStops && sameBlur) return false;
    // Dropping the kept images forces the next fade to work afresh: its own check compares the
    // frame and the pixels, but not the height, stops or blur.
    drawnRows = faded = QImage();
    height = newHeight;
    stops = std::move(newStops);
    blur = newBlur;
    return true;
}

void FadingBandEffect::set(double height, std::vector<Stop> stops, std::optional<FadingBlur> blur)
{
    if (m_top.take(height, std::move(stops), blur)) update();
}

void FadingBandEffect::setBottom(double height, std::vector<Stop> stops, std::optional<FadingBlur> blur)
{
    if (m_bottom.take(height, std::move(stops), blur)) update();
}

namespace {

QLinearGradient bandGradient(double from, double to, const std::vector<FadingBandEffect::Stop> &stops)
{
    QLinearGradient gradient(0, from, 0, to);
    // Only the alpha matters, as the mask leaves the colours beneath alone: an opacity of 0.5
    // becomes lround(127.5) = 128.
    for (const FadingBandEffect::Stop &stop : stops)
        gradient.setColorAt(std::clamp(stop.location, 0.0, 1.0), QColor(0, 0, 0, int(std::lround(255 * stop.opacity))));
    return gradient;
}

} // namespace

const QImage &FadingBandEffect::Band::fade(QImage rows, double frame, bool downwards)
{
    if (frame == drawnFrame && rows == drawnRows) return faded;
    drawnFrame = frame;
    // Kept before the blur and the mask change `rows`, which detaches it from this copy, so that
    // the next call compares untouched input with untouched input.
    drawnRows = rows;
    const double scale = rows.devicePixelRatio();
    if (blur) blur->draw(rows, frame, height);
    QPainter mask(&rows);
    // Multiplies what is there by the gradient's alpha, within the band only; the context rows
    // beside it are not drawn. The bottom gradient runs upwards, so location 0 is the outer edge
    // of either band.
    mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    mask.fillRect(QRectF(0, frame, rows.width() / scale, height),
                  downwards ? bandGradient(frame, frame + height, stops) : bandGradient(frame + height, frame, stops));
    mask.end();
    faded = std::move(rows);
    return faded;
}

void FadingBandEffect::draw(QPainter *painter)
{
    if (!m_top.shown() && !m_bottom.shown()) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull()) return;
    // Only the bands' rows (and the few beside them the blur reads) are
    // worked on; the rest of the view is drawn as it is.
    const double scale = pixmap.devicePixelRatio();
    const int rows = pixmap.height();
    // Starts round down and ends round up, so a band takes in rows it only partly covers: at scale
    // 1.5, a y of 25 is row 37 as a start and 38 as an end.
    const auto rowAt = [&](double y, bool up) { return std::clamp(int(up ? std::ceil(y * scale) : std::floor(y * scale)), 0, rows); };
    const double top = -offset.y();
    const double bottom = top + sourceBoundingRect(Qt::LogicalCoordinates).height();
    const int firstRow = rowAt(top, false);
    const int topEnd = m_top.shown() ? std::max(rowAt(top + m_top.height, true), firstRow) : firstRow;
    const int bottomEnd = m_bottom.shown() ? std::max(rowAt(bottom, true), topEnd) : rows;
    // Where the bands would overlap, the top one keeps its rows: in a view of 60 rows with two
    // bands of 40 at scale 1, the bottom band starts at row 40, not 20, and its gradient still
    // spans the full 40.
    const int bottomStart = m_bottom.shown() ? std::clamp(rowAt(bottom - m_bottom.height, false), topEnd, bottomEnd) : rows;
    const auto drawRows = [&](const auto &image, int imageTop, int from, int to) {
        if (to <= from) return;
        const QRectF shown(0, from - imageTop, image.width(), to - from);
        painter->drawImage(QRectF(offset.x(), offset.y() + from / scale, shown.width() / scale, shown.height() / scale), image, shown);
    };
    const auto drawPlain = [&](int from, int to) {
        if (to <= from) return;
        const QRectF part(0, from, pixmap.width(), to - from);
        painter->drawPixmap(QRectF(offset.x(), offset.y() + from / scale, part.width() / scale, part.height() / scale), pixmap, part);
    };
    drawPlain(topEnd, bottomStart);
    drawPlain(bottomEnd, rows);
    if (topEnd > firstRow) {
        const int workEnd = std::max(rowAt(top + m_top.height + (m_top.blur ? m_top.blur->reach() : 0), true), topEnd);
        QImage band = pixmap.copy(0, firstRow, pixmap.width(), workEnd - firstRow).toImage();
        band.setDevicePixelRatio(scale);
        drawRows(m_top.fade(std::move(band), top - firstRow / scale, true), firstRow, firstRow, topEnd);
    }
    if (bottomEnd > bottomStart) {
        // The blur reads the rows above the band (a flipped blur is
        // strongest at its top).
        const int workStart = std::min(rowAt(bottom - m_bottom.height - (m_bottom.blur ? m_bottom.blur->reach() : 0), false), bottomStart);
        QImage band = pixmap.copy(0, workStart, pixmap.width(), bottomEnd - workStart).toImage();
        band.setDevicePixelRatio(scale);
        // The frame is the band's top within the copied rows, in logical units: with scale 2,
        // bottom 100, height 20 and reach 5, the copy starts at row 150, so the frame is 80 - 75 =
        // 5.
        drawRows(m_bottom.fade(std::move(band), bottom - m_bottom.height - workStart / scale, false), workStart, bottomStart, bottomEnd);
    }
}

} // namespace tamb
